#pragma once
// The row texts of the tool pages' pop-up menus. Runs compare these texts
// without regard to case, or use the row index where that is said.

#include <QStringList>

namespace toolpage
{

// "1" .. "9": the optimizer's compression level, read from the row's text.
QStringList compressionLevels();
// "As Is", "PDF 1.4" .. "PDF/A 3u": used by row index.
QStringList pdfVersions();
// "None" .. "LZW Grayscale": the TIFF compressions, by row text.
QStringList tiffCompressions();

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

// PDF to TIFF automator.
QStringList automatorResolutions();
QStringList afterProcessing(); // used by row index

} // namespace toolpage
