// The earlier image conversion run, reached from no control: the current
// engine under the earlier policy, on the calling thread.

#include "ui/mainwindow/mainwindow.h"

#include "convert/image/imagerun.h"
#include "pdf/papersize.h"
#include "run/runworker.h"

void mainWindow::getpaperdimension()
{
    const qpdfencryptor::pagedimensions paper = qpdfencryptor::getpagesize(mpapersize);
    paperwidth = paper.width;
    paperheight = paper.height;
}

void mainWindow::processallorg()
{
    if (mresizingmethod.compare(QLatin1String("By Paper Size"), Qt::CaseInsensitive) == 0 &&
        mpapersize.compare(QLatin1String("As Is"), Qt::CaseInsensitive) != 0)
        getpaperdimension();
    const std::shared_ptr<const ConversionRun> run = conversionRunFromWindow(filelist);
    // A run in progress keeps the run state to itself; however this one
    // leaves, it ends finished and no longer marked running.
    runOnCallingThread(conversionRun, [&] {
        convert::image::processall(*run, conversionRun, convert::ImageRunPolicy::earlier());
    });
}
