#pragma once
// The run rows and the plain run value the image run's tests start from.

#include "convert/conversionrun.h"

#include <QString>

namespace imagerunfixture
{

inline lists::ConversionJobRow job(const QString &folder, const QString &name, qint64 pages,
                                   const QString &range)
{
    lists::ConversionJobRow row;
    row.folder = folder;
    row.name = name;
    row.pagecount = pages;
    row.pagerange = range;
    return row;
}

// Pages as they come, 72 dpi, LZW, no caption or watermark; saved in `saveIn`
// when one is given.
inline ConversionRun conversion(const QString &mode, const QString &saveIn = {})
{
    ConversionRun run;
    run.options.mimageformat = mode;
    if (!saveIn.isEmpty())
        run.options.msavein = saveIn + u'/';
    run.options.mresizingmethod = QStringLiteral("As Is");
    run.options.mdotperinch = 72;
    run.options.mzoomfactor = 1;
    run.options.mtiffcompression = 5;
    run.options.mquality = 80;
    run.options.mjpegcolorspace = QStringLiteral("Color");
    run.options.msinglenameformat = QStringLiteral("{Filename} Page {PageNo}");
    run.options.mzeropadding = 1;
    run.options.mmultitiffilename = QStringLiteral("All.tif");
    run.options.mtextalignment = QStringLiteral("None");
    run.options.mwatermarkalignment = QStringLiteral("None");
    run.version = QStringLiteral(FOLVANE_VERSION);
    return run;
}

} // namespace imagerunfixture
