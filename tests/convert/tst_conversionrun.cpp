// A conversion run from Start to "All Done" with stand-in engines: the checks
// of Start, the engine each mode calls, what the run value holds, the status
// lines and progress on screen, the error list, and every way an engine ends.

#include "convert/gui/conversionscreen.h"
#include "lists/filelistrow.h"
#include "lists/gui/listrows.h"
#include "mainwindow/windowfixture.h"
#include "settings/gui/controlaccess.h"
#include "settings/gui/preferencespage.h"
#include "settings/gui/preferencesscreen.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QProgressBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <stdexcept>
#include <unistd.h>

namespace
{

// Puts a real main window through conversion runs in which lambdas take the place of the engines.
// A test fills the list and the fields, sets conversionEngines, presses Start, then waits on
// finished() while the event loop brings the engine's lines and progress to the screen. The engine
// works off the window's thread, so a test that needs a fixed moment inside a run holds the engine
// with a semaphore. Status text grows from the top, so expected strings read newest line first.
// The order of this list matters, since an index here is also the row that setMode() selects in
// the combo box.
const QStringList kModes = {"Merge All Documents to a Single Multipages TIFF",
                            "Extract One File to One Multipages TIFF",
                            "Extract to Multiple Single Page TIFF",
                            "Merge All Documents to a Single PDF File",
                            "Extract One File to One PDF File",
                            "Extract to Multiple Single Page PDF Files",
                            "Extract to Multiple Single Page JPEG",
                            "Extract to Multiple Single Page PNG",
                            "Extract to Multiple Single Page (Custom Page Format)",
                            "Extract to Multiple Text Files",
                            "Extract to Multiple Single Page HEIC"};

// The real window with the real Start, list and screen side; only the settings
// store stays out of it.
class RunWindow : public mainWindow
{
public:
    void savesettings() override {}
    void loadsettings() override {}
};

// The unlock password is built from the name, so a test can tell which row a password came from:
// "a.tif" gets "unlock-a.tif". An empty name list adds nothing, and equal names give separate
// rows.
void addRows(mainWindow &window, const QStringList &names, const QString &folder)
{
    auto *list = window.findChild<QTreeWidget *>("Listbox1");
    for (const QString &name : names) {
        lists::FileListRow row;
        row.cells[lists::NameCell] = name;
        row.cells[lists::PageCountCell] = "1";
        row.cells[lists::PageRangeCell] = "1";
        row.cells[lists::FolderCell] = folder;
        row.cells[lists::UnlockPasswordCell] = "unlock-" + name;
        row.tag = lists::tiledNo;
        lists::gui::appendRow(list, row);
    }
}

void setMode(mainWindow &window, int row)
{
    window.findChild<QComboBox *>("imageformat")->setCurrentIndex(row);
}

QString status(const mainWindow &window)
{
    return controls::text(&window, "statustext");
}

// This also holds before a first run, so it says something only after Start or begin() has marked
// the run as running. Waiting on it before that would succeed at once.
bool finished(const mainWindow &window)
{
    return !window.conversionScreen->conversionRun.isrunning();
}

} // namespace

class tst_conversionrun : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void refusals_data();
    void refusals();
    void aSaveFolderThatCannotTakeFilesIsRefused();
    void eachModeCallsItsEngine();
    void aStandInRunsFromStartToAllDoneWithItsErrorList();
    void everyEndingReachesAllDone_data();
    void everyEndingReachesAllDone();
    void theRunKeepsWhatStoodAtStart();
    void anUnwritableErrorListStillEndsTheRun();
    void aSecondRunShowsTheFirstRunsLinesBelowItsOwn();
    void manyLinesArriveInOrderAcrossTicks();
    void aBurstIsShownAFewDozenLinesATick();

private:
    std::unique_ptr<RunWindow> window;
    std::unique_ptr<DialogLog> dialogs;
    std::unique_ptr<QTemporaryDir> out;
};

// Qt Test calls this before each test function and each data row, so no row sees the window,
// messages or save folder of the one before. The window goes first and the old temporary folder
// last, which keeps the folder in place while the old window is torn down.
void tst_conversionrun::init()
{
    // The last test's responder goes before the new one comes.
    window.reset();
    dialogs.reset();
    dialogs = std::make_unique<DialogLog>();
    window = std::make_unique<RunWindow>();
    out = std::make_unique<QTemporaryDir>();
    controls::setText(window.get(), "savein", out->path() + "/");
}

// A refused row has one fault and is otherwise fit to start, so the message can only come from the
// check it names. Modes 3 and 4 form a pair: the first merges and needs a name, the second ignores
// an empty one. Fields of blanks only count as empty.
void tst_conversionrun::refusals_data()
{
    QTest::addColumn<QString>("savein");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("mergeName");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("engines");
    QTest::addColumn<QString>("message"); // empty: the run starts
    QTest::newRow("no save folder") << "  " << 0 << "Combine.tif" << 1 << true
                                    << "Please Enter the Save In Folder Details Before Proceeding";
    QTest::newRow("merge mode, blank merge name")
        << "/tmp/" << 3 << "   " << 1 << true << "Please Enter the MultiTIFF/PDF Filename Before Proceeding";
    QTest::newRow("other mode, empty merge name") << "/tmp/" << 4 << "" << 1 << true << "";
    QTest::newRow("empty list") << "/tmp/" << 1 << "x" << 0 << true << "There is no file to process";
    QTest::newRow("no engine for the mode")
        << "/tmp/" << 6 << "x" << 1 << false << "This page cannot do that yet.";
}

void tst_conversionrun::refusals()
{
    QFETCH(QString, savein);
    QFETCH(int, mode);
    QFETCH(QString, mergeName);
    QFETCH(int, rows);
    QFETCH(bool, engines);
    QFETCH(QString, message);
    setMode(*window, mode);
    controls::setText(window.get(), "combinefilename", mergeName);
    controls::setText(window.get(), "savein", savein);
    // The list constructor repeats the name, so a count of 0 gives an empty list and leaves the
    // window without rows.
    addRows(*window, QStringList(rows, "a.tif"), out->path());
    int calls = 0;
    // Both engines raise the same counter, so a count of 1 means that one engine ran and the other
    // did not.
    if (engines)
        window->conversionScreen->conversionEngines = {[&](const ConversionRun &, RunState &) { ++calls; },
                                                       [&](const ConversionRun &, RunState &) { ++calls; }};
    else
        window->conversionScreen->conversionEngines = {};
    // The test does by itself what Start does around dostart(), marking the run first, so that the
    // return value can be checked.
    QVERIFY(window->conversionScreen->conversionRun.begin());
    const bool started = window->dostart();
    // After a refusal nothing else will end the run that begin() opened, so it is closed here. A
    // started run ends by itself and must not be closed from outside.
    if (!started)
        window->conversionScreen->conversionRun.close();
    QCOMPARE(started, message.isEmpty());
    if (message.isEmpty()) {
        QTRY_VERIFY(finished(*window));
        QCOMPARE(calls, 1);
        QVERIFY(dialogs->messages.isEmpty());
    } else {
        QCOMPARE(dialogs->messages, QStringList{message});
        QCOMPARE(calls, 0);
        // A refused start must leave no trace: no timer ticking for a run that does not exist, and
        // no run value holding passwords.
        QVERIFY(!window->conversionScreen->updatetimer->isActive());
        QVERIFY(!window->conversionScreen->conversionRunValue);
    }
}

void tst_conversionrun::aSaveFolderThatCannotTakeFilesIsRefused()
{
    const QString readOnly = out->path() + "/read-only";
    QVERIFY(QDir().mkpath(readOnly));
    // Reading and entering stay allowed, so the folder is found and is a folder, and only the
    // write check can refuse it.
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    // Permissions do not stop the superuser; a folder of the process table
    // cannot be written by anyone.
    const bool rootLike = ::access(QFile::encodeName(readOnly).constData(), W_OK) == 0;
    const QString file = out->path() + "/file";
    QVERIFY(QFile(file).open(QIODevice::WriteOnly));
    const struct {
        QString folder, why;
    } cases[] = {
        {out->path() + "/gone/", "it cannot be found"},
        {file + "/", "it is not a folder"},
        {rootLike ? QString("/proc/self/") : readOnly + "/", "it cannot be written to"},
    };
    addRows(*window, {"a.tif"}, out->path());
    int calls = 0;
    window->conversionScreen->conversionEngines = {[&](const ConversionRun &, RunState &) { ++calls; },
                                                   [&](const ConversionRun &, RunState &) { ++calls; }};
    for (const auto &c : cases) {
        // The log gathers messages over the whole test, so it is emptied to let the comparison
        // below see this case alone.
        dialogs->messages.clear();
        controls::setText(window.get(), "savein", c.folder);
        QVERIFY(window->conversionScreen->conversionRun.begin());
        // The folder is asked off the window's thread, the window busy
        // meanwhile; its refusal closes the run that Start marked running.
        QVERIFY(window->dostart());
        // The test itself runs no events between dostart() and these two checks. The wait below
        // lets the answer arrive, after which the cursor must be gone again.
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        QTRY_VERIFY(!window->conversionScreen->conversionRun.isrunning());
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(dialogs->messages,
                 QStringList{"Please Enter the Save In Folder Details Before Proceeding\n\nThe folder " +
                             c.folder + " cannot be used: " + c.why + "."});
        QVERIFY(!window->conversionScreen->updatetimer->isActive());
    }
    // The counter runs through all the cases, so 0 here means that none of the refused folders
    // reached an engine.
    QCOMPARE(calls, 0);
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Walks through the modes in one window, one complete run after another. The merge name is filled
// in because a merge mode such as 3 is refused without it.
void tst_conversionrun::eachModeCallsItsEngine()
{
    addRows(*window, {"a.tif"}, out->path());
    controls::setText(window.get(), "combinefilename", "Combine");
    QString called;
    window->conversionScreen->conversionEngines = {
        [&](const ConversionRun &, RunState &) { called = "image"; },
        [&](const ConversionRun &, RunState &) { called = "pdf"; }};
    for (int mode = 0; mode < kModes.size(); ++mode) {
        // Cleared each round, or the name left by the previous mode could hide an engine that was
        // not called.
        called.clear();
        setMode(*window, mode);
        // Ties kModes to the combo box: an entry moved or renamed in the window fails here and not
        // in some later, less clear check.
        QCOMPARE(window->findChild<QComboBox *>("imageformat")->currentText(), kModes[mode]);
        window->NSToolbarStart_Action();
        QTRY_VERIFY(finished(*window));
        // Rows 3, 4 and 5 have "PDF" in their text and go to the second engine. The other eight,
        // the text file mode among them, go to the first.
        QCOMPARE(called, kModes[mode].contains("PDF") ? QString("pdf") : QString("image"));
        QCOMPARE(window->ProgressBar1->maximum(), 1);
    }
}

// The engine fails rows 1 and 3 of four, so the error list and the status text have to keep good
// and bad files apart. Names with a blank show that paths are written whole.
void tst_conversionrun::aStandInRunsFromStartToAllDoneWithItsErrorList()
{
    addRows(*window, {"a.tif", "bad one.jpg", "c.png", "worse.pdf"}, "/in");
    setMode(*window, 2);
    std::vector<QString> seen;
    window->conversionScreen->conversionEngines.processall = [&](const ConversionRun &run, RunState &state) {
        for (size_t row = 0; row < run.jobs.size(); ++row) {
            state.setnowvalue(qint64(row));
            const lists::ConversionJobRow &job = run.jobs[row];
            seen.push_back(job.unlockpassword);
            if (job.name.startsWith("bad") || job.name.startsWith("worse")) {
                state.prependtexttoadd("There is an error loading " + job.name +
                                       ". Please Check that it is not faulty.");
                state.addfailedfile(job.folder, job.name);
            } else {
                state.prependtexttoadd(job.name + " has been Saved");
            }
        }
        state.setnowvalue(2);
    };
    window->NSToolbarStart_Action();
    QTRY_VERIFY(finished(*window));

    // The passwords are gathered on the engine's side and compared here only once the run has
    // ended, when nothing writes to the vector any more.
    QCOMPARE(seen, (std::vector<QString>{"unlock-a.tif", "unlock-bad one.jpg", "unlock-c.png",
                                         "unlock-worse.pdf"}));
    const QStringList lists = QDir(out->path()).entryList({"FOLV Error List *.txt"}, QDir::Files);
    QCOMPARE(lists.size(), 1);
    QVERIFY(
        QRegularExpression("^FOLV Error List \\d{4}-\\d\\d-\\d\\d \\d{6}\\.txt$").match(lists[0]).hasMatch());
    const QString listPath = QDir(out->path()).filePath(lists[0]);
    QFile file(listPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The list keeps run order, with a line break before the first path and after the last. Folder
    // and name are joined by a slash: "/in" and "worse.pdf" give "/in/worse.pdf".
    QCOMPARE(file.readAll(), QByteArray("\n/in/bad one.jpg\n/in/worse.pdf\n"));
    // The reverse of the order of writing: the closing lines came last and stand on top, while
    // a.tif, saved first, is at the bottom.
    QCOMPARE(status(*window),
             "\nAll Done\nThere are some files which cannot be processed. You can find the list at " +
                 listPath +
                 "\nThere is an error loading worse.pdf. Please Check that it is not faulty.\n"
                 "c.png has been Saved\n"
                 "There is an error loading bad one.jpg. Please Check that it is not faulty.\n"
                 "a.tif has been Saved\n");
    QCOMPARE(window->ProgressBar1->value(), 4); // full, although the engine ended at 2
    QVERIFY(!window->findChild<QWidget *>("ProgressWheel1")->isVisible());
    QVERIFY(!window->conversionScreen->updatetimer->isActive());
    QVERIFY(window->conversionScreen->conversionRun.errorlist().isEmpty());
    QVERIFY(!window->conversionScreen->conversionRunValue); // passwords and pictures dropped
    QVERIFY(window->conversionScreen->filelist.empty());
}

void tst_conversionrun::everyEndingReachesAllDone_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("returns") << 0 << "";
    QTest::newRow("throws") << 1 << "The run stopped because of an unexpected error: disk on fire";
    QTest::newRow("throws something else") << 2 << "The run stopped because of an unexpected error.";
}

// However the engine ends, the screen must reach "All Done" and keep the line written before the
// end. For the thrown runtime_error the text is "All Done", then the reason with "disk on fire",
// then "working".
void tst_conversionrun::everyEndingReachesAllDone()
{
    QFETCH(int, how);
    QFETCH(QString, firstLine);
    addRows(*window, {"a.pdf"}, "/in");
    setMode(*window, 5);
    window->conversionScreen->conversionEngines.processallpdf = [how](const ConversionRun &,
                                                                      RunState &state) {
        state.prependtexttoadd("working");
        if (how == 1)
            throw std::runtime_error("disk on fire");
        // An int carries no what() text, so the message for it ends in a full stop where the other
        // has a colon and the reason.
        if (how == 2)
            throw 7;
    };
    window->NSToolbarStart_Action();
    QTRY_VERIFY(finished(*window));
    const QString expected =
        "\nAll Done\n" + (firstLine.isEmpty() ? QString() : firstLine + "\n") + "working\n";
    QCOMPARE(status(*window), expected);
    QVERIFY(!window->isrunning());
}

// Shows that the run value is a copy taken at Start. The engine is held inside the call while the
// window's settings change, and reads its run value only afterwards.
void tst_conversionrun::theRunKeepsWhatStoodAtStart()
{
    addRows(*window, {"a.tif"}, "/in");
    setMode(*window, 8);
    controls::setText(window.get(), "pdfuserpassword", " user pw ");
    window->preferencesScreen->preferences->setCaptionColor(QColor(10, 20, 30));
    window->conversionScreen->options.extractcolorbwtext =
        "Extract to Multiple Single Page (Custom Page Format)";
    // One semaphore tells the test that the engine has been entered, the other keeps the engine
    // there. Without them the settings might change before Start had taken them, or after the
    // engine had already read them. Both live on this stack frame, so the run has to finish before
    // the test returns.
    QSemaphore started, release;
    ConversionRun copy;
    window->conversionScreen->conversionEngines.processall = [&](const ConversionRun &run, RunState &) {
        started.release();
        release.acquire();
        copy = run;
    };
    window->NSToolbarStart_Action();
    QTRY_VERIFY(started.available() > 0);
    // Changed while the run works: the run keeps its own.
    window->preferencesScreen->preferences->setCaptionColor(QColor(200, 0, 0));
    window->conversionScreen->options.extractcolorbwtext = "changed";
    // The password goes into the run's own options and not into the window's, so it lasts no
    // longer than the run.
    QVERIFY(window->conversionScreen->options.mpdfuserpassword.isEmpty());
    release.release();
    QTRY_VERIFY(finished(*window));
    QCOMPARE(copy.captionColor, QColor(10, 20, 30));
    // The green part of the caption colour at Start, QColor(10, 20, 30); the later colour would
    // give 0.
    QCOMPARE(copy.options.mtextgreen, qint64(20));
    QCOMPARE(copy.extractcolorbwtext, QString("Extract to Multiple Single Page (Custom Page Format)"));
    // The field held " user pw ": the outer blanks are cut and the inner one stays.
    QCOMPARE(copy.options.mpdfuserpassword, QString("user pw"));
    QCOMPARE(copy.options.mimageformat, kModes[8]);
    QCOMPARE(copy.version, QString(FOLVANE_VERSION));
    QCOMPARE(copy.jobs.size(), size_t(1));
}

void tst_conversionrun::anUnwritableErrorListStillEndsTheRun()
{
    addRows(*window, {"a.tif"}, "/in");
    setMode(*window, 2);
    // A folder below the temporary one, so that the engine can remove it and leave the temporary
    // folder itself in place.
    const QString folder = out->path() + "/sub/";
    QVERIFY(QDir().mkpath(folder));
    controls::setText(window.get(), "savein", folder);
    window->conversionScreen->conversionEngines.processall = [folder](const ConversionRun &,
                                                                      RunState &state) {
        state.addfailedfile("/in", "a.tif");
        QDir(folder).removeRecursively(); // the save folder goes during the run
    };
    window->NSToolbarStart_Action();
    QTRY_VERIFY(finished(*window));
    // With nowhere to save the list, the paths must go into the status text, or the user would not
    // learn which files failed. What stands between the folder and "They are:" is not compared.
    QVERIFY(status(*window).startsWith(
        "\nAll Done\nThere are some files which cannot be processed. Their list could "
        "not be saved in " +
        folder));
    QVERIFY(status(*window).contains("They are:\n/in/a.tif\n"));
}

// The screen keeps the lines of the first run but not its "All Done", which appears once, above
// the lines of the second run.
void tst_conversionrun::aSecondRunShowsTheFirstRunsLinesBelowItsOwn()
{
    addRows(*window, {"a.tif"}, "/in");
    setMode(*window, 2);
    int run = 0;
    window->conversionScreen->conversionEngines.processall = [&run](const ConversionRun &, RunState &state) {
        state.prependtexttoadd(QString("run %1").arg(++run));
    };
    window->NSToolbarStart_Action();
    QTRY_VERIFY(finished(*window));
    window->NSToolbarStart_Action();
    QTRY_VERIFY(finished(*window));
    QCOMPARE(status(*window), QString("\nAll Done\nrun 2\nrun 1\n"));
}

void tst_conversionrun::manyLinesArriveInOrderAcrossTicks()
{
    addRows(*window, {"a.tif"}, "/in");
    setMode(*window, 2);
    QSemaphore half;
    window->conversionScreen->conversionEngines.processall = [&half](const ConversionRun &, RunState &state) {
        for (int line = 0; line < 10000; ++line) {
            state.prependtexttoadd(QString("line %1").arg(line));
            // 5000 lines, 0 to 4999, are out when the engine stops here, so the top line on screen
            // shows that the first half has fully arrived.
            if (line == 4999)
                half.acquire(); // the screen shows the first half before the rest comes
        }
    };
    window->NSToolbarStart_Action();
    // A burst is shown a few dozen lines a tick: generous waits for a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(status(*window).startsWith("line 4999\n"), 60000);
    half.release();
    QTRY_VERIFY_WITH_TIMEOUT(finished(*window), 60000);
    const QStringList lines = status(*window).split('\n');
    QCOMPARE(lines.size(), 10000 + 3); // "", "All Done", the lines, a last ""
    QCOMPARE(lines[2], QString("line 9999"));
    QCOMPARE(lines[10001], QString("line 0"));
    QCOMPARE(lines.mid(2, 10000).count("line 5000"), 1);
}

void tst_conversionrun::aBurstIsShownAFewDozenLinesATick()
{
    addRows(*window, {"a.tif"}, "/in");
    setMode(*window, 2);
    QSemaphore more;
    std::atomic<bool> written{false};
    window->conversionScreen->conversionEngines.processall = [&](const ConversionRun &, RunState &state) {
        for (int line = 0; line < 5000; ++line)
            state.prependtexttoadd(QString("line %1").arg(line));
        // Set after the last line, so the test measures a tick against the full burst. It is
        // atomic because the engine sets it on another thread.
        written = true;
        // Holds the run open, so that its closing lines cannot be counted among those the tick
        // adds.
        more.acquire();
    };
    window->NSToolbarStart_Action();
    QTRY_VERIFY(written.load());
    // No event runs between the two counts, so only this tick adds lines.
    const qsizetype before = status(*window).count('\n');
    window->updatetimer_Action();
    const qsizetype added = status(*window).count('\n') - before;
    // At 32 lines a tick the 5000 lines need at least 157 ticks, so plenty must still be waiting
    // here for the lower bound to hold.
    QVERIFY2(added > 0 && added <= 32, qPrintable(QString::number(added)));
    more.release();
    QTRY_VERIFY_WITH_TIMEOUT(finished(*window), 60000);
    const QStringList lines = status(*window).split('\n');
    QCOMPARE(lines[2], QString("line 4999"));
    QCOMPARE(lines[5001], QString("line 0"));
}

QTEST_MAIN(tst_conversionrun)
#include "tst_conversionrun.moc"
