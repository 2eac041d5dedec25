#pragma once
// One row through a whole image or PDF run, for tests that look only at the
// files a run leaves.

#include "convert/image/imagerun.h"
#include "convert/imagerunfixture.h"
#include "pdf/pdfrun.h"

namespace outputrunfixture
{

// Page 1 of `name` in `folder` through an image run of `mode`; the status text.
inline QString imageRun(const char *mode, const QString &folder, const QString &name, const QString &saveIn)
{
    ConversionRun run = imagerunfixture::conversion(QString::fromLatin1(mode), saveIn);
    run.jobs = {imagerunfixture::job(folder, name, 1, "1")};
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());
    return state.texttoadd();
}

// Pages `range` of the PDF `name` in `folder` through the one-file PDF run at
// compression `level`.
inline void pdfRun(const QString &folder, const QString &name, const QString &saveIn, const char *level = "1",
                   const char *range = "1")
{
    ConversionRun run;
    run.options.mimageformat = QStringLiteral("Extract One File to One PDF File");
    run.options.msavein = saveIn;
    run.options.mresizingmethod = QStringLiteral("As Is");
    run.options.mtextalignment = QStringLiteral("None");
    run.options.mwatermarkalignment = QStringLiteral("None");
    run.options.mpdfpasswordoptions = QStringLiteral("None");
    run.options.mpdfversionnumber = 4;
    run.options.mpdfcompressionlevel = QString::fromLatin1(level);
    lists::ConversionJobRow row;
    row.folder = folder;
    row.name = name;
    row.pagerange = QString::fromLatin1(range);
    row.ispdf = true;
    run.jobs = {row};
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
}

} // namespace outputrunfixture
