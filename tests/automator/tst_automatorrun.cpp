// The automator on its page: the start checks, start and stop, the log, the
// run's own copy of the options, and quitting in the middle of a file.

#include "automator/gui/automatorpage.h"
#include "automator/gui/automatorscreen.h"
#include "mainwindow/windowfixture.h"
#include "platform/child.h"
#include "platform/gui/progresswheel.h"
#include "run/runworker.h"
#include "stubwriter.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class tst_automatorrun : public QObject
{
    Q_OBJECT

    static void prepare(TestWindow &window, StubWriter &stub)
    {
        window.automatorScreen->autotiffwriter = stub.writer();
        window.automatorScreen->autotiming = {100, 10, 100, 0, {}};
    }
    static QString logText(TestWindow &window)
    {
        return window.automatorScreen->automator->autostatus->toPlainText();
    }

private slots:
    void failedChecksShowTheirMessagesAndStartNothing_data()
    {
        QTest::addColumn<QString>("hot");
        QTest::addColumn<QString>("move");
        QTest::addColumn<int>("after");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("focus");
        QTest::newRow("no hot folder") << ""
                                       << "" << 0 << QStringList{"The Hot Folder is not set"} << "ahotbtn";
        QTest::newRow("move without folders")
            << ""
            << "" << 1
            << QStringList{"The Hot Folder is not set", "The Move In Folder is not set",
                           "The Hot Folder and the Move In Folder cannot be the same"}
            << "amovebtn";
        QTest::newRow("hot through a link")
            << "hot"
            << "link" << 1 << QStringList{"The Hot Folder and the Move In Folder cannot be the same"} << "";
    }
    void failedChecksShowTheirMessagesAndStartNothing()
    {
        QFETCH(QString, hot);
        QFETCH(QString, move);
        QFETCH(int, after);
        QFETCH(QStringList, messages);
        QFETCH(QString, focus);
        QTemporaryDir root;
        QDir(root.path()).mkpath("hot");
        QFile::link(root.filePath("hot"), root.filePath("link"));
        DialogLog dialogs;
        TestWindow window;
        AutomatorPage &page = *window.automatorScreen->automator;
        page.AutoHotFolder->setText(hot.isEmpty() ? "" : root.filePath(hot) + "/");
        page.autoMovetoFolder->setText(move.isEmpty() ? "" : root.filePath(move) + "/");
        page.AutoAfterProcessing->setCurrentIndex(after);
        page.autoStartbtn->click();
        // Whether two folders are one is told once they have answered, off
        // the window's thread.
        QTRY_COMPARE(dialogs.messages, messages);
        if (!focus.isEmpty())
            QCOMPARE(window.focusWidget() ? window.focusWidget()->objectName() : QString(), focus);
        QVERIFY(!window.automatorScreen->autostart);
        QVERIFY(!window.automatorScreen->autothread->isRunning());
        QCOMPARE(page.autoStartbtn->text(), QString("Start Process"));
        QVERIFY(window.automatorScreen->options.ahotfolder.isEmpty()); // the refused press took no snapshot
    }

    void startConvertsStopKeepsTheLogAndANewStartClearsIt()
    {
        QTemporaryDir root;
        QDir hot(root.path());
        DialogLog dialogs;
        StubWriter stub;
        TestWindow window;
        prepare(window, stub);
        AutomatorPage &page = *window.automatorScreen->automator;
        page.AutoHotFolder->setText(root.path() + "/");
        page.autoDPI->setCurrentText("72");

        page.autoStartbtn->click();
        QVERIFY(dialogs.messages.isEmpty());
        QVERIFY(window.automatorScreen->autostart);
        QCOMPARE(page.autoStartbtn->text(), QString("Stop Process"));
        QVERIFY(!page.autostartwheel->isHidden());
        // The folders as the run takes them, once they have answered.
        QTRY_COMPARE(window.automatorScreen->options.asavein,
                     QDir(root.path()).canonicalPath()); // blank save folder: the hot folder
        QCOMPARE(window.automatorScreen->options.adpi, QString("72"));
        QCOMPARE(window.automatorScreen->options.aquality, 70);

        QVERIFY(docmaker::makePdf(hot.filePath("a.pdf"), 2));
        QTRY_VERIFY_WITH_TIMEOUT(hot.exists("a.tif"), 10000);
        QTRY_VERIFY(logText(window).contains("Removing a.pdf"));
        const QStringList lines = logText(window).split('\n');
        QVERIFY(lines.last().endsWith(" Starting Engine ...."));
        QVERIFY(lines.first().endsWith(" Removing a.pdf"));
        QVERIFY(logText(window).contains(" Converting a.pdf to a.tif"));

        page.autoStartbtn->click();
        QVERIFY(!window.automatorScreen->autostart);
        QCOMPARE(page.autoStartbtn->text(), QString("Start Process"));
        QVERIFY(page.autostartwheel->isHidden());
        QTRY_VERIFY(!window.automatorScreen->autothread->isRunning());
        QTRY_VERIFY(!window.automatorScreen->automatorRun.isrunning());
        QTRY_VERIFY(logText(window).split('\n').first().endsWith(" Stopping Engine ...."));
        QVERIFY(logText(window).contains("Removing a.pdf")); // kept after the stop

        page.autoStartbtn->click();
        QVERIFY(window.automatorScreen->autostart);
        QTRY_COMPARE(window.automatorScreen->automatorRun.linesSince(0).lines.size(), 1);
        QTRY_VERIFY(logText(window).endsWith(" Starting Engine ...."));
        QVERIFY(!logText(window).contains("Removing"));
        page.autoStartbtn->click();
        QTRY_VERIFY(!window.automatorScreen->autothread->isRunning());
    }

    void aRefusedPressWhileRunningChangesNothing()
    {
        QTemporaryDir root;
        DialogLog dialogs;
        StubWriter stub;
        TestWindow window;
        prepare(window, stub);
        AutomatorPage &page = *window.automatorScreen->automator;
        page.AutoHotFolder->setText(root.path() + "/");
        page.autoStartbtn->click();
        QVERIFY(window.automatorScreen->autostart);
        QTRY_VERIFY(window.automatorScreen->autothread->isRunning());

        page.AutoAfterProcessing->setCurrentIndex(1); // "Move Original" without a move folder
        page.autoDPI->setCurrentText("600");
        page.autoStartbtn->click();
        QCOMPARE(dialogs.messages, QStringList{"The Move In Folder is not set"});
        QVERIFY(window.automatorScreen->autostart);
        QVERIFY(window.automatorScreen->autothread->isRunning());
        QCOMPARE(window.automatorScreen->options.aafterprocessing, 0);
        QCOMPARE(window.automatorScreen->options.adpi, QString("300"));

        // The running loop still deletes, as it was started to.
        QVERIFY(docmaker::makePdf(QDir(root.path()).filePath("b.pdf"), 1));
        QTRY_VERIFY_WITH_TIMEOUT(logText(window).contains("Removing b.pdf"), 10000);
        page.AutoAfterProcessing->setCurrentIndex(0);
        page.autoStartbtn->click();
        QTRY_VERIFY(!window.automatorScreen->autothread->isRunning());
    }

    void stopAndStartAgainWhileAFileEndsStartsTheNewRunAfterIt()
    {
        QTemporaryDir root;
        DialogLog dialogs;
        StubWriter stub;
        std::atomic<bool> release{false};
        stub.whileWriting = [&release] {
            while (!release)
                QThread::yieldCurrentThread();
        };
        TestWindow window;
        prepare(window, stub);
        AutomatorPage &page = *window.automatorScreen->automator;
        page.AutoHotFolder->setText(root.path() + "/");
        QVERIFY(docmaker::makePdf(QDir(root.path()).filePath("a.pdf"), 1));
        page.autoStartbtn->click();
        QTRY_COMPARE(stub.totalCalls(), 1);
        page.autoStartbtn->click(); // stop: the file in work ends first
        page.autoStartbtn->click(); // start again at once
        QVERIFY(window.automatorScreen->autostart);
        release = true;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(root.path()).filePath("a.tif")), 10000);
        QVERIFY(window.automatorScreen->autothread->isRunning()); // the second run took over
        QCOMPARE(page.autoStartbtn->text(), QString("Stop Process"));
        page.autoStartbtn->click();
        QTRY_VERIFY(!window.automatorScreen->autothread->isRunning());
    }

    // The run works with the writer and pace it took at Start: what the
    // screen's fields say later is for the next run.
    void aRunKeepsTheWriterAndPaceItStartedWith()
    {
        QTemporaryDir root;
        DialogLog dialogs;
        StubWriter stub;
        StubWriter later;
        TestWindow window;
        prepare(window, stub);
        AutomatorPage &page = *window.automatorScreen->automator;
        page.AutoHotFolder->setText(root.path() + "/");
        page.autoStartbtn->click();
        window.automatorScreen->autotiffwriter = later.writer();
        window.automatorScreen->autotiming = {600000, 600000, 600000, 0, {}};
        QVERIFY(docmaker::makePdf(QDir(root.path()).filePath("a.pdf"), 1));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(root.path()).filePath("a.tif")), 10000);
        QCOMPARE(stub.totalCalls(), 1);
        QCOMPARE(later.totalCalls(), 0);
        page.autoStartbtn->click();
        QTRY_VERIFY(!window.automatorScreen->autothread->isRunning());
    }

    // A worker deaf to every request (stuck in a call that never returns):
    // stopping all runs gives up at its own deadline instead of hanging; the
    // worker ends only once the test lets it, so the wait cannot have ended
    // any other way.
    void stoppingEveryRunGivesUpOnAWorkerThatDoesNotEnd()
    {
        QTemporaryDir root;
        DialogLog dialogs;
        StubWriter stub;
        std::atomic<bool> release{false};
        stub.whileWriting = [&release] {
            while (!release)
                QThread::msleep(5);
        };
        TestWindow window;
        prepare(window, stub);
        window.automatorScreen->automator->AutoHotFolder->setText(root.path() + "/");
        QVERIFY(docmaker::makePdf(QDir(root.path()).filePath("a.pdf"), 1));
        window.automatorScreen->automator->autoStartbtn->click();
        QTRY_COMPARE(stub.totalCalls(), 1);

        QVERIFY(!window.stopRunsAndWait());
        QVERIFY(window.automatorScreen->autothread->isRunning());
        QVERIFY(window.isEnabled());
        release = true;
        QTRY_VERIFY_WITH_TIMEOUT(!window.automatorScreen->autothread->isRunning(), 10000);
    }

    // A loop whose look at its hot folder does not return (its share stopped
    // answering) is ended by Stop Process, and by the window's quit, at once:
    // the stuck stretch is far longer than the test, so only they can end it.
    // The press itself asks nothing that waits here. The loop started again
    // waits for the helper the Stop left asleep on the share rather than put
    // another to sleep beside it, and the quit ends that wait.
    void stopAndQuitEndALoopWhoseFolderDoesNotAnswer()
    {
        testsupport::ShareFolder share;
        if (!share.valid())
            QSKIP("no mount apart from the home to stand for a share");
        const QString hot = share.path() + "/hot";
        QVERIFY(QDir().mkpath(hot));
        QVERIFY(docmaker::makePdf(hot + "/stalled.pdf", 1));
        qputenv("FOLVANE_STUCK_MS", "3600000");
        qputenv("FOLVANE_LET_GO_MS", "300");
        {
            testsupport::FailingShare failing("/stalled", 0, true, testsupport::FailingCalls::All);
            DialogLog dialogs;
            StubWriter stub;
            TestWindow window;
            prepare(window, stub);
            AutomatorPage &page = *window.automatorScreen->automator;
            page.AutoHotFolder->setText(hot + "/");
            page.autoStartbtn->click();
            QVERIFY(window.automatorScreen->autostart);
            QTRY_VERIFY_WITH_TIMEOUT(failing.stalled(), 20000);
            page.autoStartbtn->click(); // Stop Process
            QTRY_VERIFY_WITH_TIMEOUT(!window.automatorScreen->autothread->isRunning(), 20000);

            failing.forgetStalled();
            page.autoStartbtn->click();
            QTRY_VERIFY_WITH_TIMEOUT(platform::filecalls::callsWaitingForAShare() > 0, 20000);
            QVERIFY(window.stopRunsAndWait());
            QVERIFY(!failing.stalled());
            QVERIFY(!window.automatorScreen->autothread->isRunning());
            QCOMPARE(stub.totalCalls(), 0);
            QCOMPARE(QDir(hot).entryList(QDir::Files | QDir::Hidden), QStringList{"stalled.pdf"});
            failing.release();
            QVERIFY(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
        }
        qunsetenv("FOLVANE_STUCK_MS");
        qunsetenv("FOLVANE_LET_GO_MS");
    }

    void quittingDuringAFileLeavesNoTiffAndKeepsThePdf()
    {
        QTemporaryDir root;
        DialogLog dialogs;
        StubWriter stub;
        QDir hot(root.path());
        QVERIFY(docmaker::makePdf(hot.filePath("a.pdf"), 3));
        // The window goes only once its worker has ended: one that did not
        // end within the window's bound would end this process with it.
        {
            TestWindow window;
            prepare(window, stub);
            window.automatorScreen->automator->AutoHotFolder->setText(root.path() + "/");
            // The writer is in the file when the window goes.
            stub.whileWriting = [&window] {
                while (!window.automatorScreen->automatorRun.stopRequested())
                    QThread::yieldCurrentThread();
            };
            window.automatorScreen->automator->autoStartbtn->click();
            QTRY_COMPARE(stub.totalCalls(), 1);
        }
        QCOMPARE(hot.entryList(QDir::Files | QDir::Hidden), QStringList{"a.pdf"});
    }
};

QTEST_MAIN(tst_automatorrun)
#include "tst_automatorrun.moc"
