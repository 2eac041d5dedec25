#pragma once
// The documents the conversion benchmarks load, made once into a folder and
// kept between runs. Counts follow FOLVANE_BENCH_DIVISOR (default 1: the full
// set; 10: a tenth of every set, for a quick look).

#include <QString>

namespace convertfixtures
{

struct Counts {
    int tiffPages = 50;  // A4 at 300 dpi, one document of RGB LZW and one of G4
    int jpegs = 200;     // 4000 x 3000
    int pngs = 100;      // A4 at 200 dpi, RGB
    int pdfs = 200;      // three pages each, the first one loaded
    int pdfPages = 36;   // one document loaded whole at 300 dpi
    int exifFiles = 100; // sources with camera EXIF and outputs without
};
Counts counts();

QString rgbTiff(const QString &folder);
QString g4Tiff(const QString &folder);
QString jpegFolder(const QString &folder);
QString pngFolder(const QString &folder);
QString pdfFolder(const QString &folder);
QString longPdf(const QString &folder);
QString exifSources(const QString &folder);
QString exifOutputs(const QString &folder);
// The pages of the memory figures: 20000 x 20000 1-bit G4, and 60000 x 60000
// G4 (shrunk while decoding). The 20000 x 20000 RGB page is benchdata's.
QString bilevel20000(const QString &folder);
QString bilevel60000(const QString &folder);

// Makes whatever is missing; `exiftool` writes the sources' camera EXIF.
bool generate(const QString &folder, const QString &exiftool);

} // namespace convertfixtures
