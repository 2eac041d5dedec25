#pragma once
// The documents the list benchmarks work on, made once into a folder.

#include <QString>

namespace benchdata
{

// 1,000 PDFs of 1 to 50 pages and 1,000 TIFFs of 1 to 5 pages under
// folder/files, a 200-page PDF and a 20000 x 20000 TIFF page beside them.
// Files already there are kept.
bool generate(const QString &folder);
// Only the 20000 x 20000 TIFF page, unless it is there already.
bool generateBigTiff(const QString &folder);

QString filesFolder(const QString &folder);
QString bigPdf(const QString &folder);
QString bigTiff(const QString &folder);

} // namespace benchdata
