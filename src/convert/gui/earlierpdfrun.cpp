// The earlier PDF output run and the earlier options snapshot. Nothing in the
// window starts them: they stand beside Start's own, and run the same engine
// and snapshot under their earlier policies.

#include "convert/gui/conversionscreen.h"

#include "convert/runsnapshot.h"
#include "pdf/pdfrun.h"
#include "run/runworker.h"
#include "settings/gui/preferencespage.h"

void ConversionScreen::mpdfcompress()
{
    populatesettings(convert::SnapshotPolicy::earlier());
    // The swatch holds the caption colour; the snapshot takes it from there,
    // as Start does.
    const QColor colour = preferences->captionColor();
    options.mtextred = colour.red();
    options.mtextgreen = colour.green();
    options.mtextblue = colour.blue();
}

void ConversionScreen::processallpdf1()
{
    const std::shared_ptr<const ConversionRun> run = conversionRunFromWindow(filelist);
    // The run holds its own copy; the window keeps no password once it is taken.
    options.mpdfuserpassword.clear();
    options.mpdfmasterpassword.clear();
    runOnCallingThread(conversionRun,
                       [&] { pdfoutput::processallpdf(*run, conversionRun, pdf::PdfRunPolicy::earlier()); });
}
