/*
 * Tests what the user sees of an update check: which message appears, whether the browser is
 * opened, and that the window is not blocked meanwhile. checkForUpdates starts a check and
 * returns, so each test keeps its server alive and waits, mostly with allChecksDone(), before it
 * looks at the results. Messages are caught by a responder that records them in shown and gives
 * the answer, and opened addresses end in the BrowserStandIn. Both hooks are set for each test in
 * SetUp() and removed in TearDown().
 */
#include "app/gui/updatecheckui.h"
#include "platform/gui/dialogs.h"
#include "support/qstringprint.h"
#include "testhttpserver.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

namespace
{

// Stands in for the browser: remembers every address the application opens.
class BrowserStandIn : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Called by its name, "open", which SetUp() hands to QDesktopServices.
    void open(const QUrl &url) { opened << url; }
};

// Compared with the shown messages word for word, so a changed wording in the application has to
// be changed here as well.
const QString upToDate = "You are currently up to date";
const QString unreachable = "Our Update Server cannot be reached at the moment. Please try again later";

QString newerQuestion(const QString &version)
{
    return "There is an Updated Version " + version + " available. Do You Want to Download It Now ?";
}

// GoogleTest builds a new fixture for each test, so the lists start empty and the answer starts as
// no. Within one test they add up over several checks.
class UpdateCheckUi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::dialogs::setResponder([this](const platform::dialogs::Request &r) {
            shown << r;
            // answerYes decides only yes/no questions; any other message is simply confirmed.
            return QVariant(r.kind == platform::dialogs::Request::YesNo ? answerYes : true);
        });
        for (const char *scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(scheme, &browser, "open");
    }

    void TearDown() override
    {
        // The responder and the URL handlers refer to this fixture, so they have to go before it
        // is destroyed.
        platform::dialogs::setResponder({});
        for (const char *scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(scheme);
    }

    updatecheck::Config configFor(const TestHttpServer &server) const
    {
        updatecheck::Config config;
        config.server = server.address();
        config.localVersion = "4.8.1";
        config.limits = {2000, 500, 4096};
        return config;
    }

    // Waits until every check has reported and gone.
    static bool allChecksDone()
    {
        // A running check is a child of the application object, and the wait is over when none is
        // left. That is also true if no check was ever started, so the tests look at the server's
        // requests or the shown messages too.
        return QTest::qWaitFor(
            [] {
                return QCoreApplication::instance()->findChildren<updatecheck::UpdateCheckRun *>().isEmpty();
            },
            10000);
    }

    QStringList shownTexts() const
    {
        QStringList texts;
        for (const auto &r : shown)
            texts << r.text;
        return texts;
    }

    QWidget window;
    BrowserStandIn browser;
    QList<platform::dialogs::Request> shown;
    bool answerYes = false;
};

} // namespace

TEST_F(UpdateCheckUi, ReportsEachOutcomeOnlyWhenItShould)
{
    struct Case {
        const char *name;
        TestHttpServer::Reply reply;
        bool showResult;
        QStringList expected;
    };
    // With showResult every outcome gives one message. Without it, as at launch, only a newer
    // version does, and being up to date or not reaching the server passes silently. The question
    // is answered with no here, so the browser must stay unused in all cases.
    const QList<Case> cases = {
        {"equal, asked", {200, "4.8.1\n"}, true, {upToDate}},
        {"equal, at launch", {200, "4.8.1\n"}, false, {}},
        {"older, asked", {200, "4.7.9"}, true, {upToDate}},
        {"older, at launch", {200, "4.7.9"}, false, {}},
        {"newer, asked", {200, "4.10.0"}, true, {newerQuestion("4.10.0")}},
        {"newer, at launch", {200, "4.10.0"}, false, {newerQuestion("4.10.0")}},
        {"empty body, asked", {200, ""}, true, {unreachable}},
        {"empty body, at launch", {200, ""}, false, {}},
        {"404, asked", {404, "9.9.9"}, true, {unreachable}},
        {"404, at launch", {404, "9.9.9"}, false, {}},
        {"error page, asked", {200, "<html>gone</html>"}, true, {unreachable}},
        {"no answer, asked", TestHttpServer::noAnswer(), true, {unreachable}},
        {"no answer, at launch", TestHttpServer::noAnswer(), false, {}},
    };
    for (const Case &c : cases) {
        // One fixture serves all the cases, so the messages of the previous one have to be
        // dropped.
        shown.clear();
        TestHttpServer server;
        server.setReply(c.reply);
        checkForUpdates(&window, c.showResult, configFor(server));
        ASSERT_TRUE(allChecksDone()) << c.name;
        EXPECT_EQ(shownTexts(), c.expected) << c.name;
        EXPECT_TRUE(browser.opened.isEmpty()) << c.name;
        EXPECT_EQ(server.requests(), QStringList{"/ver/folvane.txt"}) << c.name;
    }
}

TEST_F(UpdateCheckUi, YesOpensTheDownloadPageAndSaysNothingMore)
{
    TestHttpServer server;
    server.setReply({200, "4.8.10"});
    answerYes = true;
    checkForUpdates(&window, true, configFor(server));
    ASSERT_TRUE(allChecksDone());
    EXPECT_EQ(shownTexts(), QStringList{newerQuestion("4.8.10")});
    ASSERT_EQ(browser.opened.size(), 1);
    // The download address is built on the server that was asked, not on a fixed one.
    EXPECT_EQ(browser.opened[0], QUrl(server.address() + "/download/folvane.dmg"));
}

TEST_F(UpdateCheckUi, TheWindowStaysResponsiveWhileTheServerIsSlow)
{
    // The server answers only once the test lets it: a check that waited for
    // it would not return before its deadline, and then as unreachable.
    TestHttpServer server;
    server.setReply(TestHttpServer::heldUntilReleased(200, "4.8.1"));
    updatecheck::Config config = configFor(server);
    // Far longer than the waits of 20 seconds below, so the deadline cannot end the check and pass
    // for an answer.
    config.limits.transferTimeoutMs = 60000;
    checkForUpdates(&window, true, config);
    EXPECT_TRUE(shown.isEmpty());

    // The window's event loop runs while the request waits on the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests().isEmpty(); }, 20000));
    // The request has arrived but its reply is still held, so no message may be there yet.
    EXPECT_TRUE(shown.isEmpty());
    server.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 20000));
    EXPECT_EQ(shownTexts(), QStringList{upToDate});
    EXPECT_TRUE(allChecksDone());
}

TEST_F(UpdateCheckUi, TakesServerAndVersionFromTheBundle)
{
    TestHttpServer server;
    server.setReply({200, "4.8.2"});
    QTemporaryDir bundle;
    ASSERT_TRUE(bundle.isValid());
    ASSERT_TRUE(QDir(bundle.path()).mkpath("Contents"));
    QFile plist(bundle.filePath("Contents/Info.plist"));
    ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
    // Key and value stand on separate lines because the plist reader takes the value from the line
    // after the key. The version has a fourth part and the server address a trailing slash, and
    // neither may disturb the comparison or the path asked for.
    plist.write("<dict>\n\t<key>CFBundleVersion</key>\n\t<string>4.8.1.789</string>\n"
                "\t<key>FOLUpdateServer</key>\n\t<string>" +
                server.address().toUtf8() + "/</string>\n</dict>\n");
    // Closed here so that the content is on disk before checkForUpdates reads it.
    plist.close();

    const QByteArray realBundle = qgetenv("FOLVANE_BUNDLE_DIR");
    qputenv("FOLVANE_BUNDLE_DIR", bundle.path().toLocal8Bit());
    checkForUpdates(&window, false);
    // Put back right after the call, while the check may still be running, so server and version
    // have to be read before checkForUpdates returns. Doing it before the assertion also keeps a
    // failure from leaving the changed variable to later tests.
    qputenv("FOLVANE_BUNDLE_DIR", realBundle);

    ASSERT_TRUE(allChecksDone());
    EXPECT_EQ(server.requests(), QStringList{"/ver/folvane.txt"});
    EXPECT_EQ(shownTexts(), QStringList{newerQuestion("4.8.2")});
}

TEST_F(UpdateCheckUi, AWindowClosedDuringTheCheckDoesNotStopTheAnswer)
{
    TestHttpServer server;
    // The delay of 300 ms keeps the request open while the window is deleted.
    server.setReply({200, "4.8.1", 300});
    auto *closing = new QWidget;
    checkForUpdates(closing, true, configFor(server));
    delete closing;
    ASSERT_TRUE(allChecksDone());
    EXPECT_EQ(shownTexts(), QStringList{upToDate});
}

TEST_F(UpdateCheckUi, OneCheckAtATime)
{
    TestHttpServer server;
    server.setReply(TestHttpServer::noAnswer());
    updatecheck::Config config = configFor(server);
    // Asked again while the message of the first check is shown.
    platform::dialogs::setResponder([&](const platform::dialogs::Request &r) {
        shown << r;
        // Asking again from within the message tries the moment when the answer is in but the
        // first check is not yet over. A check started here would add a second request and a
        // second message.
        checkForUpdates(&window, true, config);
        return QVariant(true);
    });
    checkForUpdates(&window, true, config);
    checkForUpdates(&window, true, config); // while the first waits for the server
    checkForUpdates(&window, false, config);
    ASSERT_TRUE(allChecksDone());
    EXPECT_EQ(shownTexts(), QStringList{unreachable});
    EXPECT_EQ(server.requests(), QStringList{"/ver/folvane.txt"});

    // Once it is over, the next request checks again.
    shown.clear();
    // The server can answer again although it never replied before: a silent connection is set
    // aside and the next one is served.
    server.setReply({200, "4.8.1"});
    // Replaces the responder that asks again, which would otherwise go on calling checkForUpdates
    // from this message too.
    platform::dialogs::setResponder([&](const platform::dialogs::Request &r) {
        shown << r;
        return QVariant(true);
    });
    checkForUpdates(&window, true, config);
    ASSERT_TRUE(allChecksDone());
    EXPECT_EQ(shownTexts(), QStringList{upToDate});
}

#include "updatecheckui_test.moc"
