// The toolbar's list commands (Load Files, Load Folders, Clear List, Stop)
// and its settings-profile, preview and CSV commands, per page in front.

#include "bates/gui/batesscreen.h"
#include "convert/gui/conversionscreen.h"
#include "mainwindow/windowfixture.h"
#include "optimizer/gui/optimizerscreen.h"
#include "rename/gui/renamescreen.h"

#include <QMenu>
#include <QProgressBar>
#include <QTest>

// Checks, page by page, which feature a toolbar command ends up in. Each test drives a TestWindow
// through the same path: the window is opened, a page is put in front with tabbar_DidSelectTab,
// the recorded calls are cleared, one command's action is called directly, and the call log and
// widgets are compared. Pages 0, 1 and 5 share the conversion list and its features, while pages
// 2, 3 and 4 each have their own. The command tests depend on that order, because calls logged
// before the clearing would otherwise count as the command's own.
class tst_listcommands : public QObject
{
    Q_OBJECT
private slots:
    void loadCommandsReachThePageInFront_data();
    void loadCommandsReachThePageInFront();
    void folderTypeMenuOffersFiveRows();
    void folderTypeMenuChoiceOrDismissal_data();
    void folderTypeMenuChoiceOrDismissal();
    void clearListEmptiesThePageInFront_data();
    void clearListEmptiesThePageInFront();
    void commandsHoldBackWhileARunIsMarked();
    void stopOnlyAsksTheRunToStop();
    void previewCommand_data();
    void previewCommand();
};

// Qt Test runs this before the test of the same name and then repeats that test once per row. An
// empty folders column does not mean that nothing loads: it marks the pages where a filter menu
// comes before the folder load.
void tst_listcommands::loadCommandsReachThePageInFront_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("files");
    QTest::addColumn<QString>("folders");
    QTest::newRow("Control Center") << 0 << "loadfiles"
                                    << "";
    QTest::newRow("Preferences") << 1 << "loadfiles"
                                 << "";
    QTest::newRow("PDF Optimizer") << 2 << "loadfiles1"
                                   << "loadfolders1";
    QTest::newRow("Filename Changer") << 3 << "loadfiles2"
                                      << "loadfolders2";
    QTest::newRow("Bates Numbering") << 4 << "batesloadfiles"
                                     << "batesloadfolders";
    QTest::newRow("PDF to TIFF Automator") << 5 << "loadfiles"
                                           << "";
}

void tst_listcommands::loadCommandsReachThePageInFront()
{
    QFETCH(int, page);
    QFETCH(QString, files);
    QFETCH(QString, folders);
    TestWindow window;
    window.Event_Opening();
    window.tabbar_DidSelectTab(page);
    window.calls.clear();
    window.NSToolbarLoadFiles_Action();
    // Comparing the whole list, not just looking for the name, also fails when a second page's
    // loader runs as well.
    QCOMPARE(window.calls, QStringList{files});

    window.calls.clear();
    window.NSToolbarLoadFolders_Action();
    if (folders.isEmpty()) { // the conversion pages ask for a filter first
        QVERIFY(window.folderTypeMenu());
        QVERIFY(window.calls.isEmpty());
        window.folderTypeMenu()->hide();
        // Hiding the menu without a choice still leads to the load. The call may arrive only after
        // hide() has returned, so the check keeps the event loop running until it does.
        QTRY_COMPARE(window.calls, QStringList{"loadfolders"});
    } else {
        QCOMPARE(window.calls, QStringList{folders});
        QVERIFY(!window.folderTypeMenu());
    }
}

// The order of the rows matters as well as their texts, since the choice test below picks its rows
// by index.
void tst_listcommands::folderTypeMenuOffersFiveRows()
{
    TestWindow window;
    window.Event_Opening();
    window.NSToolbarLoadFolders_Action();
    QMenu *menu = window.folderTypeMenu();
    QVERIFY(menu);
    QStringList rows;
    for (QAction *action : menu->actions())
        rows << action->text();
    QCOMPARE(rows, (QStringList{"Include All Supported File Types", "Include Only TIFF Documents",
                                "Include Only PDF Documents", "Include Only JPEG Images",
                                "Include Only PNG Images"}));
    // Closing the menu sets off the folder load, so the test waits for it here and does not leave
    // it pending when the window is destroyed.
    menu->hide();
    QTRY_VERIFY(window.called("loadfolders"));
}

void tst_listcommands::folderTypeMenuChoiceOrDismissal_data()
{
    QTest::addColumn<int>("row"); // -1: dismissed
    QTest::addColumn<QString>("filter");
    // Dismissal has to fall back to all types rather than keep the previous choice. Row 3, JPEG,
    // has no entry here: the test presets that very filter, so choosing it would look the same as
    // no change at all.
    QTest::newRow("dismissed") << -1 << "Include All Supported File Types";
    QTest::newRow("TIFF") << 1 << "Include Only TIFF Documents";
    QTest::newRow("PDF") << 2 << "Include Only PDF Documents";
    QTest::newRow("PNG") << 4 << "Include Only PNG Images";
}

void tst_listcommands::folderTypeMenuChoiceOrDismissal()
{
    QFETCH(int, row);
    QFETCH(QString, filter);
    TestWindow window;
    window.Event_Opening();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.loadfoldertype = "Include Only JPEG Images"; // the last folder load's choice
    window.tabbar_DidSelectTab(5);
    window.NSToolbarLoadFolders_Action();
    QMenu *menu = window.folderTypeMenu();
    QVERIFY(menu);
    // The click below is aimed with actionGeometry, so the menu must be laid out and on screen
    // before a row's position can be used.
    QTRY_VERIFY(menu->isVisible());
    if (row < 0) {
        QTest::keyClick(menu, Qt::Key_Escape);
    } else {
        QAction *choice = menu->actions().at(row);
        // A real click at the row's centre makes the menu both trigger the action and close
        // itself, which is the combination the single-call check below is about.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(choice).center());
    }
    QTRY_VERIFY(window.called("loadfolders"));
    // Choosing a row also closes the menu, and closing alone is enough to start a load, as the
    // dismissed row shows. One choice must still give one load, not two.
    QCOMPARE(window.calls.count("loadfolders"), 1);
    QCOMPARE(window.loadfoldertype, filter);
    // The menu has to be gone afterwards, because the other tests read a null folderTypeMenu() as
    // "no filter is being asked for".
    QTRY_VERIFY(!window.folderTypeMenu());
}

// Each row names the one list that may be emptied and what happens around it. On the Bates page,
// for example, the bar stays at its preset 40, updateCount is called once and the dirty mark is
// dropped; on the conversion pages the bar goes to 0, nothing is called and the mark stays.
void tst_listcommands::clearListEmptiesThePageInFront_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("progressAfter");
    QTest::addColumn<QString>("counter"); // empty: the conversion list counts itself
    QTest::addColumn<bool>("dirtyAfter");
    QTest::newRow("Control Center") << 0 << "Listbox1" << 0 << "" << true;
    QTest::newRow("Preferences") << 1 << "Listbox1" << 0 << "" << true;
    QTest::newRow("PDF Optimizer") << 2 << "Listbox2" << 0 << "updateCount" << false;
    QTest::newRow("Filename Changer") << 3 << "Listbox3" << 0 << "docount" << false;
    QTest::newRow("Bates Numbering") << 4 << "bateslist" << 40 << "updateCount" << false;
    QTest::newRow("PDF to TIFF Automator") << 5 << "Listbox1" << 0 << "" << true;
}

void tst_listcommands::clearListEmptiesThePageInFront()
{
    QFETCH(int, page);
    QFETCH(QString, list);
    QFETCH(int, progressAfter);
    QFETCH(QString, counter);
    QFETCH(bool, dirtyAfter);
    TestWindow window;
    // Pairs each list with the status box of the same page; both must be emptied together or left
    // alone together.
    const QList<std::pair<QString, QString>> lists{{"Listbox1", "statustext"},
                                                   {"Listbox2", "statustext1"},
                                                   {"Listbox3", "statustext2"},
                                                   {"bateslist", "batesstatus"}};
    for (const auto &[listName, statusName] : lists) {
        auto *rows = window.findChild<QTreeWidget *>(listName);
        // All four lists get three rows, whichever page is in front, so that clearing a wrong list
        // shows up as a 0 where 3 is expected.
        for (int row = 0; row < 3; ++row)
            rows->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("file %1").arg(row)}));
        window.findChild<QPlainTextEdit *>(statusName)->setPlainText("a status line");
    }
    QPixmap picture(20, 20);
    picture.fill(Qt::red);
    window.findChild<QLabel *>("previewpic")->setPixmap(picture);
    auto *fileName = window.findChild<QLabel *>("selectedFilename");
    window.Event_Opening();
    window.tabbar_DidSelectTab(page);
    // These values are set after the opening and the page switch, so they are what the command
    // finds. Each is chosen to differ from its cleared state; otherwise an untouched value could
    // not be told from a reset one.
    fileName->setText("The Current Selected File Name is a.pdf");
    window.ProgressBar1->setValue(40);
    window.totalCount->setText("Total Files On List : 3");
    window.conversionScreen->conversionRun.settexttoadd("All Done\n");
    window.renameScreen->isdirty = true;
    window.calls.clear();

    window.NSToolbarClearList_Action();

    // Exactly one of the four pairs matches the row's list. For page 3 that is Listbox3 with
    // statustext2, and the other three lists must still hold 3 rows and their status line.
    for (const auto &[listName, statusName] : lists) {
        const bool cleared = listName == list;
        QCOMPARE(window.findChild<QTreeWidget *>(listName)->topLevelItemCount(), cleared ? 0 : 3);
        QCOMPARE(window.findChild<QPlainTextEdit *>(statusName)->toPlainText().isEmpty(), cleared);
    }
    QCOMPARE(window.ProgressBar1->value(), progressAfter);
    QCOMPARE(window.calls, counter.isEmpty() ? QStringList() : QStringList{counter});
    QCOMPARE(window.renameScreen->isdirty, dirtyAfter);
    // The total, the pending status text, the preview picture and the selected file name belong to
    // the conversion list. The last three are compared in both directions: emptied with Listbox1,
    // kept when another list is cleared.
    const bool conversion = list == "Listbox1";
    if (conversion)
        QCOMPARE(window.totalCount->text(), QString("Total Files On List : 0"));
    QCOMPARE(window.conversionScreen->conversionRun.texttoadd().isEmpty(), conversion);
    QCOMPARE(window.findChild<QLabel *>("previewpic")->pixmap().isNull(), conversion);
    QCOMPARE(fileName->text().isEmpty(), conversion);
}

// A marked conversion or optimizer run silences the load, clear and settings commands: no call, no
// menu, no lost rows and no message box.
void tst_listcommands::commandsHoldBackWhileARunIsMarked()
{
    DialogLog dialogs;
    TestWindow window;
    window.fillList("Listbox1", 2);
    window.Event_Opening();
    // Each run is closed at the end of its turn, so the second pass shows that the optimizer run
    // holds the commands back on its own.
    for (RunState *run : {&window.conversionScreen->conversionRun, &window.optimizerScreen->optimizerRun}) {
        QVERIFY(run->begin());
        window.calls.clear();
        window.NSToolbarLoadFiles_Action();
        window.NSToolbarLoadFolders_Action();
        window.NSToolbarClearList_Action();
        window.NSToolbarSaveSettings_Action();
        window.NSToolbarLoadSettings_Action();
        QVERIFY(window.calls.isEmpty());
        QVERIFY(!window.folderTypeMenu());
        QCOMPARE(window.findChild<QTreeWidget *>("Listbox1")->topLevelItemCount(), 2);
        run->close();
    }
    // A Bates run marks no running for these commands: they act.
    QVERIFY(window.batesScreen->batesRun.begin());
    window.calls.clear();
    window.NSToolbarLoadFiles_Action();
    window.NSToolbarSaveSettings_Action();
    window.NSToolbarLoadSettings_Action();
    QCOMPARE(window.calls, (QStringList{"loadfiles", "savetoxml", "loadfromxml"}));
    // Covers both halves: neither the refused commands nor the ones that acted showed a message.
    QVERIFY(dialogs.messages.isEmpty());
}

// The optimizer run is the only one marked running, yet the request lands on the conversion run
// and the optimizer's own flag stays unset. Stop asks through a flag and calls no feature.
void tst_listcommands::stopOnlyAsksTheRunToStop()
{
    DialogLog dialogs;
    TestWindow window;
    window.Event_Opening();
    QVERIFY(window.optimizerScreen->optimizerRun.begin());
    window.calls.clear();
    window.NSToolbarStop_Action();
    QVERIFY(window.conversionScreen->conversionRun.stopRequested());
    QVERIFY(!window.optimizerScreen->optimizerRun.stopRequested());
    QVERIFY(window.calls.isEmpty());
    QVERIFY(dialogs.messages.isEmpty());
    // The next conversion run starts afresh.
    window.optimizerScreen->optimizerRun.close();
    QVERIFY(window.conversionScreen->conversionRun.begin());
    // begin() drops a stop request left from earlier; otherwise the new run would start out
    // already asked to stop.
    QVERIFY(!window.conversionScreen->conversionRun.stopRequested());
}

// The keep-names box decides first. When it is ticked, the case box chooses between changecaseonly
// and a plain "All Done", and the row count plays no part: even an empty list reaches
// changecaseonly. When it is not ticked, the case box is ignored and only the row count matters,
// so 1 row gives dopreview and 0 rows give "Nothing to Process".
void tst_listcommands::previewCommand_data()
{
    QTest::addColumn<bool>("keepNames");
    QTest::addColumn<bool>("caseOnly");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("message");
    QTest::newRow("kept names, case only") << true << true << 2 << "changecaseonly"
                                           << "";
    QTest::newRow("kept names, case only, empty list") << true << true << 0 << "changecaseonly"
                                                       << "";
    QTest::newRow("kept names") << true << false << 2 << ""
                                << "All Done";
    QTest::newRow("pattern") << false << false << 2 << "dopreview"
                             << "";
    QTest::newRow("pattern, case box ignored") << false << true << 1 << "dopreview"
                                               << "";
    QTest::newRow("pattern, empty list") << false << false << 0 << ""
                                         << "Nothing to Process";
}

void tst_listcommands::previewCommand()
{
    QFETCH(bool, keepNames);
    QFETCH(bool, caseOnly);
    QFETCH(int, rows);
    QFETCH(QString, call);
    QFETCH(QString, message);
    DialogLog dialogs;
    TestWindow window;
    window.fillList("Listbox3", rows);
    window.tick("dontmesswiththelist", keepNames);
    window.tick("justcheckthefilecase", caseOnly);
    window.Event_Opening();
    window.tabbar_DidSelectTab(3);
    window.calls.clear();
    window.NSToolbarPreview_Action();
    // Both logs are compared in full, so a row with a call also proves that no message appeared,
    // and a row with a message that no feature ran.
    QCOMPARE(window.calls, call.isEmpty() ? QStringList() : QStringList{call});
    QCOMPARE(dialogs.messages, message.isEmpty() ? QStringList() : QStringList{message});
}

// QTEST_MAIN supplies main() with an application object and runs the private slots. The include
// after it is needed because a Q_OBJECT class defined in a .cpp file has its generated code
// compiled in here.
QTEST_MAIN(tst_listcommands)
#include "tst_listcommands.moc"
