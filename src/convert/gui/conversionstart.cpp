// Starting a conversion run: the checks of the page, the options snapshot,
// the run table and the run value, the worker; and the run's worker bodies,
// which hand the run value to the engine of the mode.

#include "convert/gui/conversionscreen.h"

#include "convert/gui/controlcenterpage.h"
#include "convert/runsnapshot.h"
#include "platform/apppaths.h"
#include "platform/exiftool.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/gui/dialogs.h"
#include "platform/process.h"
#include "run/runworker.h"
#include "settings/gui/controlaccess.h"
#include "settings/gui/preferencespage.h"
#include "ui/shared/controlaccess.h"
#include "ui/shared/offwindow.h"
#include "ui/shared/statusline.h"

#include <QDir>
#include <QProgressBar>
#include <QStackedWidget>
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

void ConversionScreen::populatesettings(const convert::SnapshotPolicy &policy)
{
    convert::applyRunControls(readRunControls(m_frame.window), options, policy);
}

bool ConversionScreen::dostart()
{
    const QString savein = controls::text(m_frame.window, "savein");
    if (savein.trimmed().isEmpty()) {
        platform::dialogs::message(m_frame.window,
                                   "Please Enter the Save In Folder Details Before Proceeding");
        controls::giveFocus(m_frame.window, "saveinbtn");
        return false;
    }
    const QString mode =
        settings::ControlAccess(m_frame.window).rowText(QLatin1StringView("imageformat")).value_or(QString());
    if (mode.contains(QLatin1String("Merge"), Qt::CaseInsensitive) &&
        controls::text(m_frame.window, "combinefilename").trimmed().isEmpty()) {
        platform::dialogs::message(m_frame.window,
                                   "Please Enter the MultiTIFF/PDF Filename Before Proceeding");
        controls::giveFocus(m_frame.window, "combinefilename");
        return false;
    }
    if (controls::rowCount(m_frame.window, "Listbox1") == 0) {
        platform::dialogs::message(m_frame.window, "There is no file to process");
        return false;
    }
    const bool pdfRun = mode.contains(QLatin1String("PDF"), Qt::CaseInsensitive);
    if (!(pdfRun ? conversionEngines.processallpdf : conversionEngines.processall)) {
        notYet();
        return false;
    }
    askThenStart(savein);
    return true;
}

void ConversionScreen::askThenStart(const QString &savein)
{
    // A folder that cannot take the outputs would fail every file of the run.
    // It is asked off the window's thread, as its share may have stopped
    // answering; the run, marked running meanwhile, starts once it answers.
    offwindow::ask(
        this,
        [savein, stop = &conversionRun.stopFlag()] {
            const platform::filecalls::StopScope scope(stop);
            return platform::folderRoom(savein);
        },
        [this, savein](const platform::FolderRoom &room) {
            if (!startIn(savein, room))
                conversionRun.close();
        });
}

bool ConversionScreen::startIn(const QString &savein, const platform::FolderRoom &room)
{
    if (room.facts.stopped)
        return false;
    // Save In was changed while it was asked: the folder the run will take
    // is asked in turn.
    if (const QString now = controls::text(m_frame.window, "savein"); now != savein) {
        if (now.trimmed().isEmpty())
            return false;
        askThenStart(now);
        return true;
    }
    if (const QString why = platform::whyFolderCannotTakeFiles(room); !why.isEmpty()) {
        platform::dialogs::message(m_frame.window,
                                   QStringLiteral("Please Enter the Save In Folder Details Before "
                                                  "Proceeding\n\nThe folder %1 cannot be used: %2.")
                                       .arg(QDir::toNativeSeparators(savein), why));
        controls::giveFocus(m_frame.window, "saveinbtn");
        return false;
    }
    const QString mode =
        settings::ControlAccess(m_frame.window).rowText(QLatin1StringView("imageformat")).value_or(QString());
    const bool pdfRun = mode.contains(QLatin1String("PDF"), Qt::CaseInsensitive);
    const int rows = controls::rowCount(m_frame.window, "Listbox1");

    populatesettings(convert::SnapshotPolicy::current());
    populatelist();
    conversionRunValue = conversionRunFromWindow(std::move(filelist));
    filelist.clear();
    llistcount = -1;
    // The run holds its own copy; the window keeps no password once it is taken.
    options.mpdfuserpassword.clear();
    options.mpdfmasterpassword.clear();

    controls::setVisible(m_frame.window, "ProgressWheel1", true);
    // The status text starts as the run state keeps it, the lines of earlier
    // runs below this one's; the ticks then add only what comes. No worker of
    // this run state is running yet: the kept text stands still meanwhile.
    lists::gui::showNewestFirst(controlCenter ? controlCenter->statustext : nullptr,
                                conversionRun.linesSince(0).lines, true);
    conversionLines.skipToNewest();
    updatetimer->start();
    m_frame.ProgressBar1->setValue(0);
    m_frame.ProgressBar1->setMaximum(rows);
    RunWorker *worker = pdfRun ? processallpdfthread : processallthread;
    // The worker runs the engine chosen now on the run value taken now.
    const auto engine = pdfRun ? conversionEngines.processallpdf : conversionEngines.processall;
    const auto body = [engine, run = conversionRunValue, &state = conversionRun] { engine(*run, state); };
    if (!worker->launch(body, kWorkerPriority)) {
        updatetimer->stop();
        conversionRunValue.reset();
        controls::setVisible(m_frame.window, "ProgressWheel1", false);
        return false;
    }
    return true;
}

std::shared_ptr<ConversionRun> ConversionScreen::conversionRunFromWindow(lists::JobList jobs) const
{
    auto run = std::make_shared<ConversionRun>();
    run->options = options;
    run->jobs = std::move(jobs);
    run->version = QStringLiteral(FOLVANE_VERSION);
    // Read live by nothing: the run keeps what stood when it was taken.
    run->captionColor = preferences->captionColor();
    run->options.mtextred = run->captionColor.red();
    run->options.mtextgreen = run->captionColor.green();
    run->options.mtextblue = run->captionColor.blue();
    run->watermark = preferences->watermarkImage();
    run->extractcolorbwtext = options.extractcolorbwtext;
    return run;
}

void ConversionScreen::notYet()
{
    platform::dialogs::message(m_frame.window, "This page cannot do that yet.");
}

void ConversionScreen::upisnew()
{
    for (const char *name : {"Label24", "colorformat", "Label44", "bwformat"})
        controls::setVisible(m_frame.window, name, true);
    controls::setText(m_frame.window, "Label22", "JPG/PNG Quality (%)");
}

void ConversionScreen::startengine()
{
    // Warms the program up (its first start reads its modules) without
    // holding the window: nothing waits for it.
    const QString program = platform::ExifTool::bundledProgram();
    if (!program.isEmpty())
        platform::startDetached(program, {QStringLiteral("-ver")});
}
