// The image conversion run of the window: it hands the run value that Start
// took to the engine and reports through the conversion run's state.

#include "ui/mainwindow/mainwindow.h"

void mainWindow::processall()
{
    const std::shared_ptr<const ConversionRun> run = conversionRunValue;
    if (run && conversionEngines.processall)
        conversionEngines.processall(*run, conversionRun);
}
