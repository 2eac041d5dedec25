// The main window's own events: opening, closing (with and without a run in
// progress) and resizing.

#include "convert/gui/controlcenterpage.h"
#include "convert/gui/conversionscreen.h"
#include "convert/image/imagerun.h"
#include "convert/image/naming.h"
#include "convert/imagerunfixture.h"
#include "lists/docmaker.h"
#include "mainwindow/windowfixture.h"
#include "platform/child.h"
#include "platform/filecalls.h"
#include "platform/gui/windowsplitter.h"
#include "run/runworker.h"
#include "settings/gui/preferencespage.h"
#include "settings/gui/preferencesscreen.h"
#include "support/testsupport.h"
#include "ui/mainwindow/toolbar.h"

#include <QApplication>
#include <QDate>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <stdexcept>

class tst_lifecycle : public QObject
{
    Q_OBJECT
private slots:
    void openingPreparesTheWindow();
    void openingMasksThePasswordsByTheirShowBoxes();
    void noticeEndsInTheCurrentYear();
    void windowKeepsItsMinimumSize();
    void closingAsksFirst_data();
    void closingAsksFirst();
    void closingDuringARunStopsItFirst();
    void closingWhileAReaderSleepsOnAStalledShareEndsAtOnce();
    void closingWhileACallWaitsOnAGoneShareEndsAtOnce();
    void splittersFollowTheirGroupsWhenResized();
    void listGroupStaysAtLeast700Wide();
};

void tst_lifecycle::openingPreparesTheWindow()
{
    TestWindow window;
    auto *endTimer = window.control<QTimer>("batesendtimer");
    endTimer->start();
    window.setText("selectedFilename", "The Current Selected File Name is x.pdf");

    window.Event_Opening();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.centralWidget()->height(), 652);
    QCOMPARE(window.centralWidget()->width(), 1110);
    QCOMPARE(window.windowTitle(), QString("Folvane"));
    QVERIFY(window.maintoolbar);
    QVERIFY(window.maintoolbar->item("stop"));
    QVERIFY(!window.maintoolbar->item("preview"));
    QVERIFY(!window.maintoolbar->item("loadcsv"));
    QCOMPARE(window.findChild<QLabel *>("selectedFilename")->text(), QString());
    QCOMPARE(window.conversionScreen->options.extractcolorbwtext,
             QString("Extract to Multiple Single Page (Custom Page Format)"));
    QVERIFY(!endTimer->isActive());
    QCOMPARE(window.calls, (QStringList{"loadsettings", "upisnew", "startengine"}));
}

void tst_lifecycle::openingMasksThePasswordsByTheirShowBoxes()
{
    TestWindow window;
    auto *master = window.control<QLineEdit>("pdfmasterpassword");
    auto *user = window.control<QLineEdit>("pdfuserpassword");
    QCheckBox *showMaster = window.tick("showmasterpassword", false);
    window.tick("showuserpassword", false);
    master->setEchoMode(QLineEdit::Password);
    user->setEchoMode(QLineEdit::Normal);
    // The stored options tick the master password's box.
    window.onLoadSettings = [showMaster] { showMaster->setChecked(true); };
    window.Event_Opening();
    QCOMPARE(master->echoMode(), QLineEdit::Normal);
    QCOMPARE(user->echoMode(), QLineEdit::Password);
}

void tst_lifecycle::noticeEndsInTheCurrentYear()
{
    TestWindow window;
    const QString notice = window.Label1->text();
    QVERIFY(notice.contains("Brindlecote"));
    QVERIFY2(notice.endsWith(QDate::currentDate().toString("yyyy") + " Brindlecote. All rights reserved."),
             qPrintable(notice));
}

void tst_lifecycle::windowKeepsItsMinimumSize()
{
    TestWindow window;
    window.Event_Opening();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(400, 300);
    QTRY_VERIFY(window.centralWidget()->width() >= 1110);
    QVERIFY(window.centralWidget()->height() >= 650);
}

void tst_lifecycle::closingAsksFirst_data()
{
    QTest::addColumn<bool>("answerYes");
    QTest::newRow("no keeps the window") << false;
    QTest::newRow("yes closes it") << true;
}

void tst_lifecycle::closingAsksFirst()
{
    QFETCH(bool, answerYes);
    DialogLog dialogs;
    dialogs.answerYes = answerYes;
    TestWindow window;
    window.Event_Opening();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.calls.clear();
    QCOMPARE(window.close(), answerYes);
    QCOMPARE(window.isVisible(), !answerYes);
    QCOMPARE(dialogs.questions, QStringList{"Did You Want to Exit ?"});
    QCOMPARE(window.calls, QStringList{"savesettings"}); // saved whatever the answer
}

void tst_lifecycle::closingDuringARunStopsItFirst()
{
    DialogLog dialogs;
    dialogs.answerYes = true;
    TestWindow window;
    window.Event_Opening();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A run that writes a work file and keeps working until it is asked to
    // stop; on its way out it removes the work file.
    QTemporaryDir folder;
    const QString workFile = QDir(folder.path()).filePath("work.tmp");
    RunState &run = window.conversionScreen->conversionRun;
    QSemaphore started;
    window.conversionScreen->processallthread->setBody([&run, &started, workFile] {
        QFile file(workFile);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the work file");
        started.release();
        while (!run.stopRequested()) {
            file.write("page\n");
            QThread::msleep(5);
        }
        file.close();
        QFile::remove(workFile);
    });
    QVERIFY(run.begin());
    QVERIFY(window.conversionScreen->processallthread->launch());
    started.acquire();
    QVERIFY(QFile::exists(workFile));

    QVERIFY(window.close());

    QVERIFY(!window.conversionScreen->processallthread->isRunning());
    QVERIFY(run.boliao());
    QVERIFY(!QFile::exists(workFile));
    QVERIFY(!window.isVisible());
}

// Quit while a run's page reader sleeps on a share that stopped answering,
// before it is found stuck: the window closes, the run ends and the reader
// is let go; nothing is left under a real name or as a work file, and the
// reader is reaped once the share answers.
void tst_lifecycle::closingWhileAReaderSleepsOnAStalledShareEndsAtOnce()
{
    DialogLog dialogs;
    dialogs.answerYes = true;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString in = QDir(folder.path()).filePath("in");
    const QString out = QDir(folder.path()).filePath("out");
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
    QVERIFY(docmaker::makePdf(QDir(in).filePath("stalled.pdf"), 600));
    QVERIFY(docmaker::makePdf(QDir(in).filePath("good.pdf"), 2));
    // Never found stuck while the test runs: only the quit ends the wait.
    qputenv("FOLVANE_STUCK_MS", "3600000");
    const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_STUCK_MS"); });
    testsupport::FailingShare share(QStringLiteral("/in/stalled.pdf"), 65536, true);

    TestWindow window;
    window.Event_Opening();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    RunState &run = window.conversionScreen->conversionRun;
    ConversionRun conversion = imagerunfixture::conversion(convert::image::modes::merged, out);
    for (const char *name : {"stalled.pdf", "good.pdf"})
        conversion.jobs.push_back(imagerunfixture::job(in, name, 1, "1"));
    window.conversionScreen->processallthread->setBody([&run, conversion] {
        convert::image::processall(conversion, run, convert::ImageRunPolicy::current());
    });
    QVERIFY(run.begin());
    QVERIFY(window.conversionScreen->processallthread->launch());
    QTRY_VERIFY_WITH_TIMEOUT(share.stalled(), 60000);

    QVERIFY(window.close());

    QVERIFY(!window.conversionScreen->processallthread->isRunning());
    QVERIFY(run.boliao());
    QVERIFY(!window.isVisible());
    // The reader still sleeps: nothing waited for it.
    QVERIFY(!platform::childrenLetGo().empty());
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
    share.release();
    QTRY_VERIFY_WITH_TIMEOUT(platform::childrenLetGo().empty(), 60000);
}

// Quit while the list waits in the open() of a dropped file on a share
// whose server went away (every call on its files waits), and a run waits to
// look at another file of that share: the window closes, its threads end
// (the list's too, which the window's end joins), and the helper asleep on
// the share is let go; nothing waited for the share, which is released only
// afterwards.
void tst_lifecycle::closingWhileACallWaitsOnAGoneShareEndsAtOnce()
{
    DialogLog dialogs;
    dialogs.answerYes = true;
    testsupport::ShareFolder gone;
    if (!gone.valid())
        QSKIP("no mount apart from the home to stand for a share");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString out = QDir(folder.path()).filePath("out");
    QVERIFY(QDir().mkpath(out));
    QVERIFY(docmaker::makePdf(gone.filePath("listed.pdf"), 2));
    QVERIFY(docmaker::makePdf(gone.filePath("stated.pdf"), 2));
    // Never found stuck while the test runs: only the quit ends the waits.
    qputenv("FOLVANE_STUCK_MS", "3600000");
    const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_STUCK_MS"); });
    testsupport::FailingShare share(gone.path(), 0, true, testsupport::FailingCalls::All);
    {
        TestWindow window;
        window.Event_Opening();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto *list = window.findChild<QTreeWidget *>("Listbox1");
        QVERIFY(list);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(gone.filePath("listed.pdf"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &drop);
        QTRY_VERIFY_WITH_TIMEOUT(share.stalled(), 60000);

        RunState &run = window.conversionScreen->conversionRun;
        ConversionRun conversion = imagerunfixture::conversion(convert::image::modes::merged, out);
        conversion.jobs.push_back(imagerunfixture::job(gone.path(), "stated.pdf", 1, "1"));
        window.conversionScreen->processallthread->setBody([&run, conversion] {
            convert::image::processall(conversion, run, convert::ImageRunPolicy::current());
        });
        QVERIFY(run.begin());
        QVERIFY(window.conversionScreen->processallthread->launch());
        // The run's call waits for the share behind the list's, which sleeps.
        QTRY_COMPARE_WITH_TIMEOUT(platform::filecalls::callsWaitingForAShare(), 1, 60000);

        QVERIFY(window.close());
        QVERIFY(!window.conversionScreen->processallthread->isRunning());
        QVERIFY(run.boliao());
        QVERIFY(!window.isVisible());
    }
    // The list's helper still sleeps: nobody waited for it; the run's call
    // never reached the share.
    QCOMPARE(platform::childrenLetGo().size(), size_t(1));
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
    share.release();
    QTRY_VERIFY_WITH_TIMEOUT(platform::childrenLetGo().empty(), 60000);
}

namespace
{

int windowLeft(QWidget *control)
{
    return control->mapTo(control->window()->findChild<QWidget *>("content"), QPoint(0, 0)).x();
}

int windowRight(QWidget *control)
{
    return windowLeft(control) + control->width();
}

} // namespace

void tst_lifecycle::splittersFollowTheirGroupsWhenResized()
{
    TestWindow window;
    window.Event_Opening();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ControlCenterPage *center = window.conversionScreen->controlCenter;
    PreferencesPage *preferences = window.preferencesScreen->preferences;
    QCOMPARE(windowLeft(center->ws), 803);
    QCOMPARE(windowLeft(preferences->WindowSplitter1), 538);
    const int previewWidth = center->GroupBox3->width();
    const int statusWidth = center->GroupBox2->width();

    window.resize(window.width() + 200, window.height() + 50);
    // The left groups stretch, the splitter follows the list group, and the
    // right-hand column keeps its width against the window's right edge.
    QTRY_COMPARE(center->GroupBox4->width(), 986);
    QCOMPARE(center->GroupBox1->width(), 986);
    QCOMPARE(windowLeft(center->ws), 12 + 986 + 5);
    QCOMPARE(center->GroupBox3->width(), previewWidth);
    QCOMPARE(center->GroupBox2->width(), statusWidth);
    QCOMPARE(windowRight(center->GroupBox3), 1101 + 200);

    // The hidden page follows once it comes to the front.
    window.tabbar_DidSelectTab(1);
    QTRY_COMPARE(preferences->GroupBox8->width(), 714);
    QCOMPARE(windowLeft(preferences->WindowSplitter1), 12 + 714 + 12);
    QCOMPARE(preferences->GroupBox5->width(), 520);
    QCOMPARE(windowRight(preferences->GroupBox5), 1090 + 200);
}

void tst_lifecycle::listGroupStaysAtLeast700Wide()
{
    TestWindow window;
    window.Event_Opening();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ControlCenterPage *center = window.conversionScreen->controlCenter;
    // The splitter dragged as far left as it goes, then the window at its
    // smallest: the list and options groups stay wider than 700, side by side
    // with the splitter.
    center->ws->moveBy(-1000);
    window.resize(400, 300);
    QTRY_COMPARE(window.centralWidget()->width(), 1110);
    QVERIFY2(center->GroupBox4->width() >= 700, qPrintable(QString::number(center->GroupBox4->width())));
    QCOMPARE(center->GroupBox1->width(), center->GroupBox4->width());
    QCOMPARE(windowLeft(center->ws), windowRight(center->GroupBox4) + 5);
    QVERIFY(windowLeft(center->GroupBox3) > windowLeft(center->ws));
}

QTEST_MAIN(tst_lifecycle)
#include "tst_lifecycle.moc"
