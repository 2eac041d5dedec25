/*
 * Tests the update check from the bottom up: comparing version texts, fetching over HTTP, turning
 * an answer into an Outcome, and running all that in the background. The network tests talk to a
 * TestHttpServer on the loopback address, whose reply is set before the request and whose list of
 * paths shows what was asked. Time-outs are kept short where a test waits for one to expire, and
 * long where something else has to end the request. UpdateCheckRun reports through its finished
 * signal, so its tests must keep the event loop turning while they wait.
 */
#include "app/updatecheck.h"
#include "platform/http.h"
#include "support/qstringprint.h"
#include "testhttpserver.h"

#include <QElapsedTimer>
#include <QTest>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using updatecheck::Outcome;

namespace
{

// The last number limits the body to 4096 bytes. The middle one ends a transfer after 500 ms,
// which keeps the cases with a silent server quick.
platform::http::Limits shortLimits()
{
    return {2000, 500, 4096};
}

// Every check made with this configuration runs as version 4.8.1, so the cases below are to be
// read against that number.
updatecheck::Config configFor(const TestHttpServer &server)
{
    updatecheck::Config config;
    config.server = server.address();
    config.localVersion = "4.8.1";
    config.limits = shortLimits();
    return config;
}

// Why a request ended, as the transfer says it.
QString endedBy(CURLcode code)
{
    // Taking the text from libcurl itself keeps the expected errors independent of its exact
    // wording.
    return QString::fromUtf8(curl_easy_strerror(code));
}

} // namespace

TEST(UpdateVersions, CutsTheRunningVersionBeforeItsThirdDot)
{
    const QList<std::pair<QString, QString>> cases = {
        {"4.8.1.789", "4.8.1"}, {"4.8.1", "4.8.1"},         {"4.8", "4.8"},
        {"1.2.3.4.5", "1.2.3"}, {"Not Found", "Not Found"}, {"", ""},
    };
    for (const auto &[running, cut] : cases)
        EXPECT_EQ(updatecheck::cutversion(running), cut) << running.toStdString();
}

TEST(UpdateVersions, ComparesVersionsAsNumbers)
{
    struct Case {
        QString server;
        QString local;
        bool newer;
    };
    const QList<Case> cases = {
        {"4.8.1", "4.8.1", false},
        {"4.8.10", "4.8.1", true},
        {"4.10.0", "4.8.1", true}, // later, although "1" sorts before "8" as text
        {"4.8.0", "4.8.1", false},
        {"3.9.9", "4.8.1", false},
        {"10.0.0", "9.9.9", true},
        {"5", "4.8.1", true},
        {"4.8", "4.8.0", false},
        {"4.8.1.1", "4.8.1", true},
        {"04.08.02", "4.8.1", true},
        {" 4.9.0\r\n", "4.8.1", true},
        // what is not a version is never newer
        {"", "4.8.1", false},
        {"<html><body>Not Found</body></html>", "4.8.1", false},
        {"4.9.0-beta", "4.8.1", false},
        {"v4.9.0", "4.8.1", false},
        {"4..9", "4.8.1", false},
        {"4.9.", "4.8.1", false},
        {"+4.9.0", "4.8.1", false},
        {"99999999999.0.0", "4.8.1", false},
        {"4.9.0", "Not Found", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(updatecheck::isnewer(c.server, c.local), c.newer)
            << c.server.toStdString() << " against " << c.local.toStdString();
}

TEST(UpdateVersions, ConfigComesFromTheBundle)
{
    const updatecheck::Config config = updatecheck::configfrombundle();
    EXPECT_EQ(config.server, "https://updates.brindlecote.example");
    EXPECT_EQ(config.localVersion, QStringLiteral(FOLVANE_VERSION));
    // The added slash must not double the one that joins address and path.
    EXPECT_EQ(updatecheck::serverurl(config.server + "/", updatecheck::downloadpath),
              "https://updates.brindlecote.example/download/folvane.dmg");
}

TEST(HttpGet, ReturnsStatusAndBody)
{
    TestHttpServer server;
    server.setReply({200, "4.8.1\n"});
    auto response = platform::http::get(server.address() + "/ver/folvane.txt", shortLimits());
    EXPECT_TRUE(response.ok());
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "4.8.1\n");
    EXPECT_EQ(server.requests(), QStringList{"/ver/folvane.txt"});

    server.setReply({404, "4.9.0"});
    response = platform::http::get(server.address() + "/x", shortLimits());
    // An answer with an error status was still transferred. Only ok() takes the status into
    // account, so callers need that one before they trust the body.
    EXPECT_TRUE(response.transferred);
    EXPECT_EQ(response.status, 404);
    EXPECT_FALSE(response.ok()) << "an error page is no answer";
}

TEST(HttpGet, RefusesABodyOverTheLimit)
{
    // With the length announced, the excess is known before the body arrives. Without it, it shows
    // only as the bytes come in, so both ways need a case.
    for (const bool announced : {true, false}) {
        TestHttpServer server;
        TestHttpServer::Reply reply{200, QByteArray(5000, '1')};
        reply.withLength = announced;
        server.setReply(reply);
        // The longer transfer time-out leaves the size, 5000 bytes against 4096, as the reason for
        // the refusal.
        const auto response = platform::http::get(server.address() + "/big", {2000, 2000, 4096});
        EXPECT_FALSE(response.ok()) << "length announced: " << announced;
        EXPECT_TRUE(response.body.isEmpty()) << "length announced: " << announced;

        // Exactly 4096 bytes still pass: the limit itself is allowed. The server holds its own
        // copy of the reply, so the shortened one has to be set again.
        reply.body.truncate(4096);
        server.setReply(reply);
        EXPECT_TRUE(platform::http::get(server.address() + "/fits", {2000, 2000, 4096}).ok())
            << "length announced: " << announced;
    }
}

TEST(HttpGet, GivesUpOnASilentServerAfterTheTransferTimeOut)
{
    TestHttpServer server;
    server.setReply(TestHttpServer::noAnswer());
    const auto response = platform::http::get(server.address() + "/ver/folvane.txt", {2000, 400, 4096});
    EXPECT_FALSE(response.transferred);
    // No status line ever arrived, so the status keeps the value 0.
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.error, endedBy(CURLE_OPERATION_TIMEDOUT));
}

// Refused, not left to its connection time-out.
TEST(HttpGet, FailsAtOnceWhenNothingListens)
{
    // Takes the address of a server that is destroyed at the end of the block. Its port was free a
    // moment ago and no longer has a listener, so the connection is refused.
    QString gone;
    {
        TestHttpServer server;
        gone = server.address();
    }
    const auto response = platform::http::get(gone + "/x", shortLimits());
    EXPECT_FALSE(response.transferred);
    EXPECT_EQ(response.error, endedBy(CURLE_COULDNT_CONNECT));
}

TEST(HttpGet, TakesOnlyHttpAndHttpsAddresses)
{
    // "Not Found/ver/folvane.txt" is what results when the bundle names no server and the
    // missing-entry text is used as the address. The last one has an accepted scheme but no host.
    for (const QString &url : QStringList{"file:///etc/hostname", "ftp://127.0.0.1/x",
                                          "Not Found/ver/folvane.txt", "", "http:///nohost"}) {
        const auto response = platform::http::get(url, shortLimits());
        EXPECT_FALSE(response.transferred) << url.toStdString();
        EXPECT_TRUE(response.body.isEmpty()) << url.toStdString();
    }
}

TEST(HttpGet, StopsWhenCancelledFromAnotherThread)
{
    TestHttpServer server;
    server.setReply(TestHttpServer::noAnswer());
    std::atomic<bool> cancel{false};
    std::atomic<bool> returned{false};
    // Cancelled while it waits for the answer, far within its time-outs.
    std::thread canceller([&] {
        // The second condition ends the loop if the request returns without ever reaching the
        // server. Otherwise the thread would wait forever and the join below with it.
        while (server.requests().isEmpty() && !returned)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cancel = true;
    });
    const auto response = platform::http::get(server.address() + "/x", {20000, 20000, 4096}, &cancel);
    returned = true;
    // Joined before the checks, since the thread uses the server and both flags by reference.
    canceller.join();
    EXPECT_FALSE(response.transferred);
    EXPECT_EQ(response.error, endedBy(CURLE_ABORTED_BY_CALLBACK));
}

TEST(UpdateCheck, TellsWhatTheServersAnswerMeans)
{
    struct Case {
        const char *name;
        TestHttpServer::Reply reply;
        Outcome outcome;
        QString serverVersion;
    };
    // The server's version is expected for every readable answer, even an older one, and stays
    // empty for Unreachable. For "4.8.10" against 4.8.1 the third parts decide, 10 being greater
    // than 1. The body of 10000 bytes is over the 4096 allowed by shortLimits().
    const QList<Case> cases = {
        {"equal", {200, "4.8.1"}, Outcome::UpToDate, "4.8.1"},
        {"equal with line end", {200, "4.8.1\n"}, Outcome::UpToDate, "4.8.1"},
        {"newer", {200, "4.10.0\n"}, Outcome::Newer, "4.10.0"},
        {"newer by its fourth number", {200, "4.8.10"}, Outcome::Newer, "4.8.10"},
        {"older", {200, "4.7.9"}, Outcome::UpToDate, "4.7.9"},
        {"empty body", {200, ""}, Outcome::Unreachable, ""},
        {"blank body", {200, " \r\n"}, Outcome::Unreachable, ""},
        {"error page with a version in it", {404, "9.9.9"}, Outcome::Unreachable, ""},
        {"server error", {500, "Internal error"}, Outcome::Unreachable, ""},
        {"page that is not a version", {200, "<html>moved</html>"}, Outcome::Unreachable, ""},
        {"body over the limit", {200, QByteArray(10000, '9')}, Outcome::Unreachable, ""},
        {"no answer within the time-out", TestHttpServer::noAnswer(), Outcome::Unreachable, ""},
    };
    for (const Case &c : cases) {
        TestHttpServer server;
        server.setReply(c.reply);
        const updatecheck::Result result = updatecheck::check(configFor(server));
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(result.serverVersion, c.serverVersion) << c.name;
        // Exactly one request, also after a failure: a check does not try again by itself.
        EXPECT_EQ(server.requests(), QStringList{"/ver/folvane.txt"}) << c.name;
    }
}

TEST(UpdateCheck, AsksTheSamePathWhateverTheServerAddressEndsWith)
{
    TestHttpServer server;
    server.setReply({200, "4.8.1"});
    updatecheck::Config config = configFor(server);
    config.server += "//";
    EXPECT_EQ(updatecheck::check(config).outcome, Outcome::UpToDate);
    EXPECT_EQ(server.requests(), QStringList{"/ver/folvane.txt"});
}

TEST(UpdateCheck, NoServerAddressMeansUnreachable)
{
    updatecheck::Config config;
    config.server = "Not Found";
    config.localVersion = "4.8.1";
    EXPECT_EQ(updatecheck::check(config).outcome, Outcome::Unreachable);
}

TEST(UpdateCheckRun, ReportsOnTheThreadItLivesOn)
{
    TestHttpServer server;
    // The 200 ms delay keeps the answer away while start() returns. The run is declared after the
    // server and so is destroyed before it.
    server.setReply({200, "5.0.0", 200});
    updatecheck::UpdateCheckRun run(configFor(server));
    std::optional<updatecheck::Result> result;
    Qt::HANDLE reportedOn = nullptr;
    // Connected without a receiver object, the lambda runs on whichever thread emits the signal.
    // The recorded thread is therefore the one the run reports from.
    QObject::connect(&run, &updatecheck::UpdateCheckRun::finished, [&](const updatecheck::Result &r) {
        result = r;
        reportedOn = QThread::currentThreadId();
    });
    run.start();
    EXPECT_FALSE(result) << "start() must not wait for the server";
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(result->outcome, Outcome::Newer);
    EXPECT_EQ(reportedOn, QThread::currentThreadId());
}

TEST(UpdateCheckRun, DestroyingItStopsTheRequestPromptly)
{
    TestHttpServer server;
    server.setReply(TestHttpServer::noAnswer());
    updatecheck::Config config = configFor(server);
    // With a minute for each time-out, a quick end can come only from the destructor and not from
    // a deadline.
    config.limits = {60000, 60000, 4096};
    bool reported = false;
    QElapsedTimer clock;
    {
        auto run = std::make_unique<updatecheck::UpdateCheckRun>(config);
        QObject::connect(run.get(), &updatecheck::UpdateCheckRun::finished, [&] { reported = true; });
        run->start();
        // Destroying the run before its request has reached the server would not test stopping one
        // under way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests().isEmpty(); }, 5000));
        // Started last in the block, so the time measured is that of the run's destructor.
        clock.start();
    }
    // Stopped within about a second, however busy the machine: far from the
    // request's own deadline, which is all that ends it otherwise.
    EXPECT_LT(clock.elapsed(), config.limits.transferTimeoutMs / 2);
    // Lets the event loop run a little longer, so that a report still queued would show up.
    QTest::qWait(50);
    EXPECT_FALSE(reported);
}
