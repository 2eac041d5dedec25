// The toolbar's Start: its refusals per page, the hand-over to each page's run
// starter, the running guard, and the run marked running from the moment
// Start accepts it.

#include "app/runworker.h"
#include "bates/gui/batesscreen.h"
#include "mainwindow/windowfixture.h"
#include "optimizer/gui/optimizerscreen.h"

#include <QSemaphore>
#include <QTest>
#include <QTimer>
#include <stdexcept>

namespace
{

// What a page must hold before Start is pressed. Test rows carry it as a single column, and
// build() turns it into widget contents, so a row states only the values that matter for its case.
struct PageSetup {
    int page = 0;
    int rows = 0;
    QString folder;         // savein or savein1
    QString pattern;        // filenameformat
    bool keepNames = false; // dontmesswiththelist
};

// The defaults keep the rows short: at(4, 1) is a Bates page with one file, no folder, no pattern
// and the keep-names box off.
PageSetup at(int page, int rows, const QString &folder = {}, const QString &pattern = {},
             bool keepNames = false)
{
    PageSetup setup;
    setup.page = page;
    setup.rows = rows;
    setup.folder = folder;
    setup.pattern = pattern;
    setup.keepNames = keepNames;
    return setup;
}

// Pages 0, 1 and 5 all fall to the default, since they work on the same conversion list.
const char *listOf(int page)
{
    switch (page) {
    case 2:
        return "Listbox2";
    case 3:
        return "Listbox3";
    case 4:
        return "bateslist";
    default:
        return "Listbox1";
    }
}

// Sets the controls that Start reads, on the pages where they live.
void build(TestWindow &window, const PageSetup &setup)
{
    window.fillList(listOf(setup.page), setup.rows);
    // The folder goes only into the field of the page under test and the other field is blanked.
    // With at(2, 1, "/out") savein stays empty, so a Start that checked the wrong field would
    // refuse and fail the row.
    window.setText("savein", setup.page == 2 ? QString() : setup.folder);
    window.setText("savein1", setup.page == 2 ? setup.folder : QString());
    // A line already in the status box lets the tests tell replaced text from added text.
    window.setText("statustext1", "earlier line");
    window.setText("filenameformat", setup.pattern);
    window.tick("dontmesswiththelist", setup.keepNames);
    window.setText("statustext2", "earlier line");
    // Comes after the controls are filled, so the window opens with them in place; the page is
    // chosen last, as Start acts on the page in front.
    window.Event_Opening();
    window.tabbar_DidSelectTab(setup.page);
}

} // namespace

// Makes the struct known to Qt's meta-type system, so that addColumn and QFETCH can carry it in a
// QVariant. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(PageSetup)

class tst_startcommand : public QObject
{
    Q_OBJECT
private slots:
    void refusalsAndHandOvers_data();
    void refusalsAndHandOvers();
    void refusedFocusGoesToTheFolderControl_data();
    void refusedFocusGoesToTheFolderControl();
    void optimizerStartShowsItsFirstLineAndTheWheel();
    void eachPatternRefusalAddsOneStatusLine();
    void runningRunsHoldStartBack_data();
    void runningRunsHoldStartBack();
    void secondStartBeforeTheWorkerRunsIsRefused();
    void refusedStarterLeavesNoRunMarked();
    void workerThatThrowsFinishesItsRun();
};

// In each row either message or starter is empty: Start refuses with one message or hands over to
// one starter.
void tst_startcommand::refusalsAndHandOvers_data()
{
    QTest::addColumn<PageSetup>("setup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("starter");

    const QString nothing = "There is Nothing to Process";
    const QString noFolder = "Please Enter the Save In Folder Details before proceeding";
    const QString notUnique =
        "The Filenames would need to be unique or else they will be overwritten by the last file";

    QTest::newRow("control center, empty list") << at(0, 0, "/out") << nothing << "";
    QTest::newRow("empty list is reported before the folder") << at(0, 0, "") << nothing << "";
    QTest::newRow("control center, no folder") << at(0, 2, "") << noFolder << "";
    // Spaces alone count as no folder, just as they count as no pattern in the renaming rows.
    QTest::newRow("control center, blank folder") << at(0, 2, "   ") << noFolder << "";
    QTest::newRow("control center, ready") << at(0, 2, "/out") << ""
                                           << "dostart";
    QTest::newRow("preferences, empty list") << at(1, 0, "/out") << nothing << "";
    QTest::newRow("preferences, ready") << at(1, 1, "/out") << ""
                                        << "dostart";
    QTest::newRow("automator, no folder") << at(5, 1, "") << noFolder << "";
    QTest::newRow("automator, ready") << at(5, 1, "/out") << ""
                                      << "dostart";
    QTest::newRow("optimizer, empty list") << at(2, 0, "/out") << nothing << "";
    QTest::newRow("optimizer, no folder") << at(2, 1, " ") << "Please Select A Folder to Save the PDFs In"
                                          << "";
    QTest::newRow("optimizer, ready") << at(2, 1, "/out") << ""
                                      << "populatelist1";
    QTest::newRow("renaming, empty list") << at(3, 0, "", "{Filename}") << nothing << "";
    // {Prefix} and {Suffix} do not make names differ from file to file, so a pattern built from
    // them alone is refused. {filename} and {DATE2} in the rows below are accepted, which also
    // shows that the case of a token does not matter.
    QTest::newRow("renaming, no unique token") << at(3, 2, "", "{Prefix} x {Suffix}") << notUnique << "";
    QTest::newRow("renaming, blank pattern") << at(3, 2, "", "   ") << notUnique << "";
    QTest::newRow("renaming, lower-case token") << at(3, 2, "", "{filename}") << ""
                                                << "processnamechange";
    QTest::newRow("renaming, date token") << at(3, 2, "", "a {DATE2}") << ""
                                          << "processnamechange";
    // With names kept the pattern is not used, so even an empty one passes.
    QTest::newRow("renaming, kept names skip the pattern") << at(3, 2, "", "", true) << ""
                                                           << "processnamechange";
    QTest::newRow("bates, empty list") << at(4, 0) << nothing << "";
    QTest::newRow("bates, no folder check") << at(4, 1) << ""
                                            << "batespopulatelist";
}

void tst_startcommand::refusalsAndHandOvers()
{
    QFETCH(PageSetup, setup);
    QFETCH(QString, message);
    QFETCH(QString, starter);
    DialogLog dialogs;
    TestWindow window;
    build(window, setup);
    // A leftover from an earlier run, there to show that Start empties the list even when it then
    // refuses.
    window.conversionRun.seterrorlist("failures of the last run\n");
    window.calls.clear();

    window.NSToolbarStart_Action();

    QCOMPARE(dialogs.messages, message.isEmpty() ? QStringList() : QStringList{message});
    // The options are stored and the error list emptied before any check.
    QVERIFY(!window.calls.isEmpty());
    // Only the first call is pinned to savesettings; the starter, if there is one, comes later in
    // the log.
    QCOMPARE(window.calls.first(), QString("savesettings"));
    QCOMPARE(window.conversionRun.errorlist(), QString());
    // Checks all four starters, so that a hand-over to the wrong page's starter fails too. In a
    // refusal row starter is empty and equals none of the names, so none may have been called.
    for (const char *name : {"dostart", "populatelist1", "processnamechange", "batespopulatelist"})
        QCOMPARE(window.called(name), starter == name);
}

void tst_startcommand::refusedFocusGoesToTheFolderControl_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("focus");
    QTest::newRow("control center") << 0 << "savein";
    QTest::newRow("optimizer") << 2 << "selectfolderbtm";
}

void tst_startcommand::refusedFocusGoesToTheFolderControl()
{
    QFETCH(int, page);
    QFETCH(QString, focus);
    DialogLog dialogs;
    TestWindow window;
    build(window, at(page, 1, ""));
    window.show();
    // Qt reports a focus widget only while one of the application's windows is active, so showing
    // the window is not enough.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.NSToolbarStart_Action();
    QCOMPARE(dialogs.messages.size(), 1);
    // The focus may settle only after Start has returned, hence the retry. A null focus widget is
    // read as an empty name, so the check goes on trying and nothing is dereferenced.
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), focus);
}

void tst_startcommand::optimizerStartShowsItsFirstLineAndTheWheel()
{
    DialogLog dialogs;
    TestWindow window;
    build(window, at(2, 1, "/out"));
    window.show();
    window.NSToolbarStart_Action();
    // The whole text is compared: the "earlier line" put there by build() must be gone, unlike on
    // the renaming page, where new lines join the old ones.
    QCOMPARE(window.findChild<QPlainTextEdit *>("statustext1")->toPlainText(),
             QString("Starting the Compression Engine ...."));
    QVERIFY(!window.findChild<QWidget *>("ProgressWheel1")->isHidden());
    // Nothing in this test ends the run, so the mark Start set is still there to be seen.
    QVERIFY(window.optimizerScreen->optimizerRun.isrunning());
}

// Two presses give two lines above "earlier line", so the newest goes on top. The second press
// gets as far as the pattern check only because the first refusal left no run marked.
void tst_startcommand::eachPatternRefusalAddsOneStatusLine()
{
    DialogLog dialogs;
    TestWindow window;
    build(window, at(3, 1, "", "{Prefix}"));
    window.NSToolbarStart_Action();
    window.NSToolbarStart_Action();
    const QString line =
        "The Filename Format need to contain unique strings such as the Filename, Running No or Date";
    QCOMPARE(window.findChild<QPlainTextEdit *>("statustext2")->toPlainText(),
             line + "\n" + line + "\nearlier line");
    QVERIFY(!window.renameRun.isrunning());
}

void tst_startcommand::runningRunsHoldStartBack_data()
{
    QTest::addColumn<QString>("run");
    QTest::newRow("conversion") << "conversion";
    QTest::newRow("optimizer") << "optimizer";
    QTest::newRow("bates") << "bates";
    QTest::newRow("renaming") << "renaming";
}

void tst_startcommand::runningRunsHoldStartBack()
{
    QFETCH(QString, run);
    DialogLog dialogs;
    TestWindow window;
    // An empty list and no folder would normally bring up a message. That none appears shows the
    // running guard comes before the page checks.
    build(window, at(0, 0, ""));
    // Bound by reference, so begin() marks the window's own run and not a copy. The page in front
    // is always the conversion page, so a run on any of the four pages blocks Start there.
    RunState &state = run == "conversion"  ? window.conversionRun
                      : run == "optimizer" ? window.optimizerScreen->optimizerRun
                      : run == "bates"     ? window.batesScreen->batesRun
                                           : window.renameRun;
    QVERIFY(state.begin());
    window.conversionRun.seterrorlist("kept\n");
    window.calls.clear();

    window.NSToolbarStart_Action();

    QVERIFY(window.calls.isEmpty()); // not even the options are stored
    QVERIFY(dialogs.messages.isEmpty());
    // The guard must also come before the emptying of the error list, or a refused press would
    // wipe the failures of the run still going on.
    QCOMPARE(window.conversionRun.errorlist(), QString("kept\n"));
}

void tst_startcommand::secondStartBeforeTheWorkerRunsIsRefused()
{
    DialogLog dialogs;
    TestWindow window;
    build(window, at(0, 3, "/out"));
    // The starter starts a worker that has not yet begun its work when the
    // second press comes.
    QSemaphore go;
    // The worker blocks here until the test releases the semaphore, which holds open the gap
    // between the accepted press and the end of the work.
    window.processallthread->setBody([&go] { go.acquire(); });
    window.onStart = [&window] { window.processallthread->launch(); };

    window.NSToolbarStart_Action();
    window.NSToolbarStart_Action();

    QCOMPARE(window.calls.count("dostart"), 1);
    QVERIFY(window.conversionRun.isrunning());
    go.release();
    // Two separate states: boliao() turns true once the worker is done, while isrunning() stays
    // true until close() is called. Start remains blocked in between.
    QTRY_VERIFY(window.conversionRun.boliao());
    QVERIFY(window.conversionRun.isrunning()); // until the screen side has shown the end
    window.conversionRun.close();
    // The same thread object is launched again below, so its first round has to be over by then.
    window.processallthread->wait();

    window.NSToolbarStart_Action();
    QCOMPARE(window.calls.count("dostart"), 2);
    go.release();
    // The body holds a reference to go, and go is destroyed before the window when this function
    // ends, so the worker must have finished first.
    window.processallthread->wait();
}

// A starter that reports failure must get its mark taken back. The count of 2 proves it: with the
// mark left in place, the second press would stop at the guard and the count would stay at 1.
void tst_startcommand::refusedStarterLeavesNoRunMarked()
{
    DialogLog dialogs;
    TestWindow window;
    build(window, at(0, 1, "/out"));
    window.startersSucceed = false;
    window.NSToolbarStart_Action();
    QVERIFY(!window.conversionRun.isrunning());
    QVERIFY(!window.isrunning());
    window.NSToolbarStart_Action();
    QCOMPARE(window.calls.count("dostart"), 2);
}

// An exception in the worker must not leave the run marked for good. It is turned into a status
// text and the run is marked finished, so that the timer can close it as it would a normal one.
void tst_startcommand::workerThatThrowsFinishesItsRun()
{
    DialogLog dialogs;
    TestWindow window;
    build(window, at(0, 1, "/out"));
    window.processallthread->setBody([] { throw std::runtime_error("the disk is full"); });
    window.onStart = [&window] {
        window.processallthread->launch();
        window.updatetimer->start();
    };
    // The screen side as a run's screen timer does it: close the run once the
    // worker has marked it finished.
    window.onUpdateTimer = [&window] {
        if (window.conversionRun.boliao()) {
            window.conversionRun.close();
            window.updatetimer->stop();
        }
    };

    window.NSToolbarStart_Action();
    // The window's isrunning() falls only after the worker has finished and a timer tick has
    // closed the run, so the event loop has to keep turning.
    QTRY_VERIFY(!window.isrunning());
    QVERIFY(window.conversionRun.texttoadd().startsWith(
        "The run stopped because of an unexpected error: the disk is full\n"));

    // The toolbar is free again.
    window.calls.clear();
    window.NSToolbarLoadFiles_Action();
    QVERIFY(window.called("loadfiles"));
    // An empty body replaces the throwing one. The start hook and the timer hook are still in
    // place, so this second run closes by the same path.
    window.processallthread->setBody({});
    window.NSToolbarStart_Action();
    QVERIFY(window.called("dostart"));
    // Waits for the second run to be closed too, so that it does not end while the window is being
    // torn down.
    QTRY_VERIFY(!window.isrunning());
}

QTEST_MAIN(tst_startcommand)
#include "tst_startcommand.moc"
