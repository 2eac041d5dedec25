/*
 * Drives the About window through showAboutWindow and checks its frame, its contents and how it
 * goes away. Every test gets a new main window from init(), opens the About window over it with
 * shown(), and loses both in cleanup(), since the About window is a child of the main one. Two
 * ways of leaving are told apart: a click on the background hides the window and keeps it for the
 * next showing, while closing destroys it. For the whole run https addresses go to openUrl(),
 * which records them in m_opened instead of starting a browser.
 */
#include "app/gui/about.h"

#include <QDate>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QtTest>

class tst_About : public QObject
{
    Q_OBJECT
public slots:
    // QDesktopServices calls this by the name given in initTestCase(), so it has to stay a slot
    // that takes one QUrl.
    void openUrl(const QUrl &url) { m_opened << url; }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void opensModalOverItsParentWithItsFixedFrame();
    void showsPictureNameVersionNoticeAndAddress();
    void backgroundClickHidesAndTheSameWindowComesBack();
    void clickOnAControlDoesNotHide();
    void webAddressOpensTheBrowserAndKeysChangeNothing();
    void closeDestroysAndTheNextShowingBuildsAnew();

private:
    About *shown();
    QWidget *m_main = nullptr;
    QList<QUrl> m_opened;
};

void tst_About::initTestCase()
{
    // Set before any About window is built, as the tests compare the version label with the same
    // macro.
    QCoreApplication::setApplicationVersion(FOLVANE_VERSION);
    QDesktopServices::setUrlHandler("https", this, "openUrl");
}

void tst_About::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler("https");
}

void tst_About::init()
{
    // A new parent for each test, so a hidden About window of an earlier test cannot be found
    // again.
    m_main = new QWidget;
    m_main->resize(800, 600);
    m_main->show();
    m_opened.clear();
}

void tst_About::cleanup()
{
    delete m_main; // takes the About window with it
}

// Returns null when the window does not get onto the screen in time, so callers verify the pointer
// first. QVERIFY cannot be used in here because it returns without a value. Called again while the
// window still exists, it brings back the same one.
About *tst_About::shown()
{
    showAboutWindow(m_main);
    About *about = About::instance(m_main);
    if (!QTest::qWaitForWindowExposed(about))
        return nullptr;
    return about;
}

void tst_About::opensModalOverItsParentWithItsFixedFrame()
{
    About *about = shown();
    QVERIFY(about);
    QCOMPARE(about->windowTitle(), QString("About Folvane"));
    QCOMPARE(about->size(), QSize(320, 366));
    // Equal minimum and maximum sizes keep the user from resizing the window.
    QCOMPARE(about->minimumSize(), about->maximumSize());
    // Modal over the main window: it blocks its parent, not every window.
    QCOMPARE(about->windowModality(), Qt::WindowModal);
    QCOMPARE(QGuiApplication::modalWindow(), about->windowHandle());
    QCOMPARE(about->parentWidget(), m_main);
    const Qt::WindowFlags flags = about->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowFullscreenButtonHint));
}

void tst_About::showsPictureNameVersionNoticeAndAddress()
{
    About *about = shown();
    QVERIFY(about);

    auto *picture = about->findChild<QLabel *>("ImageMBS1");
    QVERIFY(picture);
    QCOMPARE(picture->geometry(), QRect(60, 10, 200, 192));
    const QPixmap pixmap = picture->pixmap();
    QVERIFY(!pixmap.isNull());
    // Measured in logical pixels, so the check holds on dense screens too: a 400 x 384 pixmap with
    // a device pixel ratio of 2 counts as 200 x 192.
    const QSizeF shownSize = pixmap.deviceIndependentSize();
    QVERIFY(shownSize.width() <= 200 && shownSize.height() <= 192);
    // One side near the frame is enough, since a picture that keeps its proportions may leave room
    // on the other: 200 x 150 passes, 150 x 150 does not.
    QVERIFY(shownSize.width() >= 190 || shownSize.height() >= 182); // fitted, not left small

    auto *name = about->findChild<QLabel *>("Label1");
    QVERIFY(name);
    QCOMPARE(name->text(), QString("Folvane"));
    QCOMPARE(name->geometry(), QRect(68, 203, 192, 20));

    auto *version = about->findChild<QLabel *>("version");
    QVERIFY(version);
    QCOMPARE(version->text(), QString("v" FOLVANE_VERSION));
    QVERIFY(version->alignment() & Qt::AlignRight);
    QCOMPARE(version->geometry(), QRect(240, 222, 69, 20));

    auto *notice = about->findChild<QLabel *>("Label2");
    QVERIFY(notice);
    QVERIFY2(notice->text().endsWith(QString::number(QDate::currentDate().year())),
             qPrintable(notice->text()));
    QVERIFY(notice->text().contains("Brindlecote"));

    auto *address = about->findChild<QLabel *>("Label3");
    QVERIFY(address);
    QCOMPARE(address->text(), About::webaddress);
}

void tst_About::backgroundClickHidesAndTheSameWindowComesBack()
{
    // QPointer becomes null when its object is destroyed, which lets the check after the click
    // tell a hidden window from a deleted one.
    QPointer<About> about = shown();
    QVERIFY(about);
    QTest::mouseClick(about, Qt::LeftButton, {}, QPoint(20, 260)); // bare background
    QVERIFY(!about->isVisible());
    QVERIFY(about); // hidden, not destroyed

    QCOMPARE(shown(), about.data());
    QVERIFY(about->isVisible());
    // Showing the window again must not add a second backdrop on top of the first.
    QCOMPARE(about->findChildren<QWidget *>("backdrop", Qt::FindDirectChildrenOnly).size(), 1);
}

void tst_About::clickOnAControlDoesNotHide()
{
    About *about = shown();
    QVERIFY(about);
    // Label3 is left out because a click on it opens the web address, which the next test covers.
    for (const char *control : {"ImageMBS1", "Label1", "version"}) {
        auto *label = about->findChild<QLabel *>(control);
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
        QVERIFY2(about->isVisible(), control);
    }
}

void tst_About::webAddressOpensTheBrowserAndKeysChangeNothing()
{
    About *about = shown();
    QVERIFY(about);
    auto *address = about->findChild<QLabel *>("Label3");
    QTest::mouseClick(address, Qt::LeftButton, {}, address->rect().center());
    QCOMPARE(m_opened, QList<QUrl>{QUrl(About::webaddress)});
    QVERIFY(about->isVisible());

    address->setFocus();
    QTest::keyClicks(address, "abc");
    QTest::keyClick(address, Qt::Key_Backspace);
    QCOMPARE(address->text(), About::webaddress);
    // Still the one address from the click, so typing has opened nothing either.
    QCOMPARE(m_opened.size(), 1);
}

void tst_About::closeDestroysAndTheNextShowingBuildsAnew()
{
    QPointer<About> first = shown();
    QVERIFY(first);
    first->close();
    // The deletion may come only with a later pass of the event loop, hence the repeated check. It
    // also has to be over before the next showing, or that could find the old window.
    QTRY_VERIFY(first.isNull());

    About *second = shown();
    QVERIFY(second);
    QCOMPARE(second->findChild<QLabel *>("version")->text(), QString("v" FOLVANE_VERSION));
}

QTEST_MAIN(tst_About)
#include "tst_about.moc"
