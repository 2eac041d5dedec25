#pragma once
// The run rows and the plain run value the image run's tests start from.

#include "convert/conversionrun.h"
#include "run/runstate.h"

#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace imagerunfixture
{

// A run's status lines, oldest first.
inline QStringList lines(const RunState &state)
{
    QStringList all = state.texttoadd().split(u'\n', Qt::SkipEmptyParts);
    std::reverse(all.begin(), all.end());
    return all;
}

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

// Every document into one PDF, "All.pdf", saved in `saveIn`: as it comes, no
// caption, watermark or password, at PDF 1.7 with the lightest compression.
inline ConversionRun mergedPdfRun(const QString &saveIn)
{
    ConversionRun run;
    RunOptions &o = run.options;
    o.mimageformat = QStringLiteral("Merge All Documents to a Single PDF File");
    o.msavein = saveIn;
    o.mcombinefilename = QStringLiteral("All.pdf");
    o.mresizingmethod = QStringLiteral("As Is");
    o.mtextalignment = QStringLiteral("None");
    o.mwatermarkalignment = QStringLiteral("None");
    o.mpdfpasswordoptions = QStringLiteral("None");
    o.mpdfversionnumber = 4;
    o.mpdfcompressionlevel = QStringLiteral("1");
    return run;
}

// A PDF whose pages carry the given texts as a real text layer.
inline bool makeTextPdf(const QString &path, const QStringList &pageTexts)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    for (int i = 0; i < pageTexts.size(); ++i) {
        if (i > 0)
            writer.newPage();
        if (!pageTexts[i].isEmpty())
            painter.drawText(QRectF(40, 40, 500, 600), Qt::TextWordWrap, pageTexts[i]);
    }
    return painter.end();
}

} // namespace imagerunfixture
