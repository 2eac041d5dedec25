// Starting a conversion run: the checks of the page, the options snapshot,
// the run table and the run value, the worker; and the run's worker bodies,
// which hand the run value to the engine of the mode.

#include "ui/mainwindow/mainwindow.h"

#include "app/gui/App.h"
#include "app/runworker.h"
#include "convert/gui/controlcenterpage.h"
#include "convert/runsnapshot.h"
#include "lists/gui/statusline.h"
#include "platform/apppaths.h"
#include "platform/exiftool.h"
#include "platform/gui/dialogs.h"
#include "platform/process.h"
#include "settings/gui/controlaccess.h"
#include "settings/gui/preferencespage.h"
#include "ui/shared/controlaccess.h"

#include <QDir>
#include <QProgressBar>
#include <QTimer>

namespace
{

constexpr QThread::Priority kWorkerPriority = QThread::NormalPriority;

// What the option controls hold, read as the user sees it.
convert::RunControls readRunControls(QWidget *root)
{
    const settings::ControlAccess a(root);
    auto rowText = [&](const char *name) { return a.rowText(QLatin1StringView(name)).value_or(QString()); };
    auto row = [&](const char *name) { return a.row(QLatin1StringView(name)).value_or(0); };
    auto text = [&](const char *name) { return a.text(QLatin1StringView(name)).value_or(QString()); };
    auto ticked = [&](const char *name) { return a.checked(QLatin1StringView(name)).value_or(false); };
    auto slider = [&](const char *name) { return a.sliderValue(QLatin1StringView(name)).value_or(0); };
    convert::RunControls c;
    c.imageformat = rowText("imageformat");
    c.combinefilename = text("combinefilename");
    c.savein = text("savein");
    c.keepsubfolderstructure = ticked("keepsubfolderstructure");
    c.resizingmethod = rowText("resizingmethod");
    c.papersize = rowText("papersize");
    c.picwidth = text("picwidth");
    c.picheight = text("picheight");
    c.keepaspectratio = ticked("keepaspectratio");
    c.percentageslider = slider("percentageslider");
    c.qualityslider = slider("qualityslider");
    c.onefileonefolder = ticked("onefileonefolder");
    c.pdfpasswordoptions = rowText("pdfpasswordoptions");
    c.useforallmeta = ticked("useforallmeta");
    c.texttransparency = text("texttransparency");
    c.pdfcreatortag = text("pdfcreatortag");
    c.watermarkalignment = rowText("watermarkalignment");
    c.watermarkappearon = rowText("watermarkappearon");
    c.watermarkresizetoRow = row("watermarkresizeto");
    c.watermarkresizeto = rowText("watermarkresizeto");
    c.watermarktransparency = text("watermarktransparency");
    c.includeexif = ticked("includeexif");
    c.watermarkxalignment = text("watermarkxalignment");
    c.watermarkyalignment = text("watermarkyalignment");
    c.textxalignment = text("textxalignment");
    c.textyalignment = text("textyalignment");
    c.keeptree = ticked("keeptree");
    c.jpegcolorspace = rowText("jpegcolorspace");
    c.dotperinch = rowText("dotperinch");
    c.colordepth48 = ticked("colordepth48");
    c.pdfversionnumberRow = row("pdfversionnumber");
    c.pdfversionnumber = rowText("pdfversionnumber");
    c.tiffcompression = rowText("tiffcompression");
    c.colorformat = rowText("colorformat");
    c.bwformat = rowText("bwformat");
    c.copyrighttag = text("copyrighttag");
    c.textcaption = text("textcaption");
    c.textfonttype = rowText("textfonttype");
    c.textsize = rowText("textsize");
    c.textalignment = rowText("textalignment");
    c.textappearon = rowText("textappearon");
    c.pdfcompressionlevel = rowText("pdfcompressionlevel");
    c.pdfuserpassword = text("pdfuserpassword");
    c.pdfmasterpassword = text("pdfmasterpassword");
    c.pdfauthorname = text("pdfauthorname");
    c.pdftitle = text("pdftitle");
    c.pdfsubject = text("pdfsubject");
    c.pdfkeywords = text("pdfkeywords");
    c.allowcopy = ticked("allowcopy");
    c.allowprint = ticked("allowprint");
    c.allowannotation = ticked("allowannotation");
    c.zoomfactor = rowText("zoomfactor");
    c.singlenameformat = text("singlenameformat");
    c.zeropadding = rowText("zeropadding");
    return c;
}

} // namespace

void mainWindow::populatesettings(const convert::SnapshotPolicy &policy)
{
    convert::applyRunControls(readRunControls(this), *this, policy);
}

bool mainWindow::dostart()
{
    const QString savein = controls::text(this, "savein");
    if (savein.trimmed().isEmpty()) {
        platform::dialogs::message(this, "Please Enter the Save In Folder Details Before Proceeding");
        controls::giveFocus(this, "saveinbtn");
        return false;
    }
    // A folder that cannot take the outputs would fail every file of the run.
    if (const QString why = platform::whyFolderCannotTakeFiles(savein); !why.isEmpty()) {
        platform::dialogs::message(this, QStringLiteral("Please Enter the Save In Folder Details Before "
                                                        "Proceeding\n\nThe folder %1 cannot be used: %2.")
                                             .arg(QDir::toNativeSeparators(savein), why));
        controls::giveFocus(this, "saveinbtn");
        return false;
    }
    const QString mode =
        settings::ControlAccess(this).rowText(QLatin1StringView("imageformat")).value_or(QString());
    if (mode.contains(QLatin1String("Merge"), Qt::CaseInsensitive) &&
        controls::text(this, "combinefilename").trimmed().isEmpty()) {
        platform::dialogs::message(this, "Please Enter the MultiTIFF/PDF Filename Before Proceeding");
        controls::giveFocus(this, "combinefilename");
        return false;
    }
    const int rows = controls::rowCount(this, "Listbox1");
    if (rows == 0) {
        platform::dialogs::message(this, "There is no file to process");
        return false;
    }
    const bool pdfRun = mode.contains(QLatin1String("PDF"), Qt::CaseInsensitive);
    if (!(pdfRun ? conversionEngines.processallpdf : conversionEngines.processall)) {
        notYet();
        return false;
    }

    populatesettings(convert::SnapshotPolicy::current());
    populatelist();
    conversionRunValue = conversionRunFromWindow(std::move(filelist));
    filelist.clear();
    llistcount = -1;
    // The run holds its own copy; the window keeps no password once it is taken.
    mpdfuserpassword.clear();
    mpdfmasterpassword.clear();

    controls::setVisible(this, "ProgressWheel1", true);
    // The status text starts as the run state keeps it, the lines of earlier
    // runs below this one's; the ticks then add only what comes.
    const RunState::StatusLines kept = conversionRun.linesSince(0);
    lists::gui::showNewestFirst(controlCenter ? controlCenter->statustext : nullptr, kept.lines, true);
    conversionLinesShown = kept.last;
    conversionChangesShown = -1;
    updatetimer->start();
    ProgressBar1->setValue(0);
    ProgressBar1->setMaximum(rows);
    RunWorker *worker = pdfRun ? processallpdfthread : processallthread;
    if (!worker->launch(kWorkerPriority)) {
        updatetimer->stop();
        conversionRunValue.reset();
        controls::setVisible(this, "ProgressWheel1", false);
        return false;
    }
    return true;
}

std::shared_ptr<ConversionRun> mainWindow::conversionRunFromWindow(lists::JobList jobs) const
{
    auto run = std::make_shared<ConversionRun>();
    run->options = static_cast<const RunOptions &>(*this);
    run->jobs = std::move(jobs);
    run->version = App::Version();
    // Read live by nothing: the run keeps what stood when it was taken.
    run->captionColor = preferences->captionColor();
    run->options.mtextred = run->captionColor.red();
    run->options.mtextgreen = run->captionColor.green();
    run->options.mtextblue = run->captionColor.blue();
    run->watermark = preferences->watermarkImage();
    run->extractcolorbwtext = extractcolorbwtext;
    run->options.extractcolorbwtext = extractcolorbwtext;
    return run;
}

void mainWindow::processall()
{
    // The value is set before the worker starts and dropped only once the
    // end has been shown, after the worker ended.
    const std::shared_ptr<const ConversionRun> run = conversionRunValue;
    if (run && conversionEngines.processall)
        conversionEngines.processall(*run, conversionRun);
}

void mainWindow::upisnew()
{
    for (const char *name : {"Label24", "colorformat", "Label44", "bwformat"})
        controls::setVisible(this, name, true);
    controls::setText(this, "Label22", "JPG/PNG Quality (%)");
}

void mainWindow::startengine()
{
    // Warms the program up (its first start reads its modules) without
    // holding the window: nothing waits for it.
    const QString program = platform::ExifTool::bundledProgram();
    if (!program.isEmpty())
        platform::startDetached(program, {QStringLiteral("-ver")});
}
