// The earlier image conversion run, reached from no control: the current
// engine under the earlier policy, on the calling thread.

#include "convert/gui/conversionscreen.h"

#include "convert/image/imagerun.h"
#include "pdf/papersize.h"
#include "run/runworker.h"

void ConversionScreen::getpaperdimension()
{
    const qpdfencryptor::pagedimensions paper = qpdfencryptor::getpagesize(options.mpapersize);
    paperwidth = paper.width;
    paperheight = paper.height;
}

void ConversionScreen::processallorg()
{
    if (options.mresizingmethod.compare(QLatin1String("By Paper Size"), Qt::CaseInsensitive) == 0 &&
        options.mpapersize.compare(QLatin1String("As Is"), Qt::CaseInsensitive) != 0)
        getpaperdimension();
    const std::shared_ptr<const ConversionRun> run = conversionRunFromWindow(filelist);
    // A run in progress keeps the run state to itself; however this one
    // leaves, it ends finished and no longer marked running.
    runOnCallingThread(conversionRun, [&] {
        convert::image::processall(*run, conversionRun, convert::ImageRunPolicy::earlier());
    });
}
