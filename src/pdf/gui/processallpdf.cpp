// The window's side of the PDF output run: hands the run value to the engine
// of the engines table, on the run's worker thread.

#include "ui/mainwindow/mainwindow.h"

void mainWindow::processallpdf()
{
    const std::shared_ptr<const ConversionRun> run = conversionRunValue;
    if (run && conversionEngines.processallpdf)
        conversionEngines.processallpdf(*run, conversionRun);
}
