#pragma once
// The row texts of the pages' pop-up menus that more than one page offers, and
// those of the tool pages. Runs compare these texts without regard to case, or
// use the row index where that is said.

#include <QStringList>

namespace pagelists
{

// "first" to "last" as decimal texts, every `step`.
QStringList numberRows(int first, int last, int step = 1);

// "As Is", "PDF 1.4" .. "PDF/A 3u": used by row index ("Preferences" and the optimizer).
QStringList pdfVersions();
// "None" .. "LZW Grayscale": the TIFF compressions, by row text ("Preferences"
// and the automator).
QStringList tiffCompressions();
// The output resolutions of "Preferences": "As Is", then automatorResolutions().
QStringList resolutions();

// "1" .. "9": the PDF compression levels ("Preferences" and the optimizer),
// read from the row's text.
QStringList compressionLevels();

// Renaming: case rules, digit counts "1" .. "15", the file date to use, and
// the 27 ready-made date patterns.
QStringList fileCases();
QStringList renameDigitCounts();
QStringList datesToUse();
QStringList datePresets();

// Bates numbering.
QStringList batesCorners();
QStringList batesDigitCounts();
QStringList batesFonts();
QStringList batesFontSizes();
QStringList batesPageHandling(); // used by row index

// PDF to TIFF automator. The resolutions in dots per inch: "72", "96", "100",
// then "150" to "2400" in steps of 50.
QStringList automatorResolutions();
QStringList afterProcessing(); // used by row index

} // namespace pagelists
