// The main window's own events: opening, closing (with and without a run in
// progress) and resizing.

#include "app/runworker.h"
#include "mainwindow/windowfixture.h"
#include "platform/gui/anchor.h"
#include "ui/mainwindow/toolbar.h"

#include <QDate>
#include <QDir>
#include <QFile>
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
    void closingAsksAndNoKeepsTheWindow();
    void closingWithoutARun();
    void closingDuringARunStopsItFirst();
    void splittersFollowTheirGroupsWhenResized();
    void narrowListGroupIsWidened();
};

void tst_lifecycle::openingPreparesTheWindow()
{
    TestWindow window;
    auto *endTimer = new QTimer(&window);
    endTimer->setObjectName("batesendtimer");
    endTimer->setSingleShot(true);
    endTimer->start(50);
    window.addLabel(0, "selectedFilename", "The Current Selected File Name is x.pdf");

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
    QCOMPARE(window.extractcolorbwtext, QString("Extract to Multiple Single Page (Custom Page Format)"));
    QVERIFY(!endTimer->isActive());
    QCOMPARE(window.calls, (QStringList{"loadsettings", "upisnew", "startengine"}));
}

void tst_lifecycle::openingMasksThePasswordsByTheirShowBoxes()
{
    TestWindow window;
    QLineEdit *master = window.addField(1, "pdfmasterpassword", "owner");
    QLineEdit *user = window.addField(1, "pdfuserpassword", "user");
    QCheckBox *showMaster = window.addCheckBox(1, "showmasterpassword", false);
    window.addCheckBox(1, "showuserpassword", false);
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

void tst_lifecycle::closingAsksAndNoKeepsTheWindow()
{
    DialogLog dialogs;
    dialogs.answerYes = false;
    TestWindow window;
    window.Event_Opening();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.calls.clear();
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QCOMPARE(dialogs.questions, QStringList{"Did You Want to Exit ?"});
    QCOMPARE(window.calls, QStringList{"savesettings"}); // saved whatever the answer
}

void tst_lifecycle::closingWithoutARun()
{
    DialogLog dialogs;
    dialogs.answerYes = true;
    TestWindow window;
    window.Event_Opening();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.calls.clear();
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QCOMPARE(window.calls, QStringList{"savesettings"});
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
    RunState &run = window.conversionRun;
    QSemaphore started;
    window.processallthread->setBody([&run, &started, workFile] {
        QFile file(workFile);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the work file");
        started.release();
        while (!run.pleasestop) {
            file.write("page\n");
            QThread::msleep(5);
        }
        file.close();
        QFile::remove(workFile);
    });
    QVERIFY(run.begin());
    QVERIFY(window.processallthread->launch());
    started.acquire();
    QVERIFY(QFile::exists(workFile));

    QVERIFY(window.close());

    QVERIFY(!window.processallthread->isRunning());
    QVERIFY(run.boliao());
    QVERIFY(!QFile::exists(workFile));
    QVERIFY(!window.isVisible());
}

namespace
{

// Groups and splitters of "Control Center" and "Preferences" where the pages
// place them, anchored as the pages anchor them.
struct SplitPages {
    QWidget *groupBox4, *groupBox1, *ws, *groupBox8, *splitter1;

    explicit SplitPages(TestWindow &window)
    {
        using platform::Edge;
        groupBox4 = window.addWidget(0, "GroupBox4");
        platform::place(groupBox4, 12, 33, 786, 349, platform::AllEdges);
        groupBox1 = window.addWidget(0, "GroupBox1");
        platform::place(groupBox1, 12, 385, 786, 219, Edge::Left | Edge::Right | Edge::Bottom);
        ws = window.addWidget(0, "ws");
        platform::place(ws, 803, 33, 14, 564, platform::LeftTop | Edge::Bottom);
        groupBox8 = window.addWidget(1, "GroupBox8");
        platform::place(groupBox8, 12, 33, 514, 180, platform::LeftTop | Edge::Right);
        splitter1 = window.addWidget(1, "WindowSplitter1");
        platform::place(splitter1, 538, 29, 20, 579, platform::LeftTop | Edge::Bottom);
    }
};

int windowLeft(QWidget *control)
{
    return control->mapTo(control->window()->findChild<QWidget *>("content"), QPoint(0, 0)).x();
}

} // namespace

void tst_lifecycle::splittersFollowTheirGroupsWhenResized()
{
    TestWindow window;
    SplitPages pages(window);
    window.Event_Opening();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(windowLeft(pages.ws), 803);
    QCOMPARE(windowLeft(pages.splitter1), 538);

    window.resize(window.width() + 200, window.height() + 50);
    QTRY_COMPARE(pages.groupBox4->width(), 986);
    QCOMPARE(windowLeft(pages.ws), 12 + 986 + 5);

    // The hidden page follows once it comes to the front.
    window.tabbar_DidSelectTab(1);
    QTRY_COMPARE(pages.groupBox8->width(), 714);
    QCOMPARE(windowLeft(pages.splitter1), 12 + 714 + 12);
}

void tst_lifecycle::narrowListGroupIsWidened()
{
    TestWindow window;
    SplitPages pages(window);
    window.Event_Opening();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    pages.groupBox4->resize(600, pages.groupBox4->height());
    pages.groupBox1->resize(600, pages.groupBox1->height());
    window.Event_Resizing();
    QCOMPARE(pages.groupBox4->width(), 700);
    QCOMPARE(pages.groupBox1->width(), 700);
    QCOMPARE(windowLeft(pages.ws), 12 + 700 + 5);
}

QTEST_MAIN(tst_lifecycle)
#include "tst_lifecycle.moc"
