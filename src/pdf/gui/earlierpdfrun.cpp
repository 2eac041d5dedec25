// The earlier PDF output run and the earlier options snapshot. Nothing in the
// window starts them: they stand beside Start's own, and run the same engine
// and snapshot under their earlier policies.

#include "ui/mainwindow/mainwindow.h"

#include "app/runworker.h"
#include "convert/runsnapshot.h"
#include "pdf/pdfrun.h"
#include "settings/gui/preferencespage.h"

void mainWindow::mpdfcompress()
{
    populatesettings(convert::SnapshotPolicy::earlier());
    // The swatch holds the caption colour; the snapshot takes it from there,
    // as Start does.
    const QColor colour = preferences->captionColor();
    mtextred = colour.red();
    mtextgreen = colour.green();
    mtextblue = colour.blue();
}

void mainWindow::processallpdf1()
{
    const std::shared_ptr<const ConversionRun> run = conversionRunFromWindow(filelist);
    // The run holds its own copy; the window keeps no password once it is taken.
    mpdfuserpassword.clear();
    mpdfmasterpassword.clear();
    runOnCallingThread(conversionRun,
                       [&] { pdfoutput::processallpdf(*run, conversionRun, pdf::PdfRunPolicy::earlier()); });
}
