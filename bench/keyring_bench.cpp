// The window thread's longest pause while the window opens, starts and closes,
// with the keyring in the state that keyring-session.sh made (answering,
// paused, locked, without a collection, absent), and the opening's own time.
// Run by run_keyring_bench.sh; prints one line per state.
#include "platform/gui/dialogs.h"
#include "platform/secrets.h"
#include "settings/domain.h"
#include "support/pauseprobe.h"
#include "ui/mainwindow/mainwindow.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <signal.h>

namespace
{

// Stores both passwords and waits up to 8 seconds for the callback. The wait runs the event loop,
// so an asynchronous answer can arrive. True only when two keys are reported as taken; no answer
// or a partial one gives false.
bool store()
{
    std::optional<QStringList> taken;
    platform::secrets::writeAll(settings::secretService(),
                                {{"pdfuserpassword", "user one"}, {"pdfmasterpassword", "master one"}}, 3000,
                                nullptr, [&](const QStringList &keys) { taken = keys; });
    return QTest::qWaitFor([&] { return taken.has_value(); }, 8000) && taken->size() == 2;
}

// Asks the session bus which process owns the Secret Service name; 0 when there is no such owner.
uint daemonPid()
{
    const QDBusReply<uint> pid =
        QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.secrets"));
    return pid.isValid() ? pid.value() : 0;
}

void lockLogin()
{
    QDBusInterface service(QStringLiteral("org.freedesktop.secrets"),
                           QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"));
    // The list is typed as object paths because the Lock method takes an array of those, not of
    // strings. The call blocks until the reply or an error.
    service.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(
                                             QStringLiteral("/org/freedesktop/secrets/collection/login"))}));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString state = qEnvironmentVariable("FOLVANE_TEST_KEYRING_STATE", "answering");
    // Every dialog is answered at once, so none can wait for a user and hold the bench.
    platform::dialogs::setResponder([](const platform::dialogs::Request &) { return QVariant(true); });
    uint paused = 0;
    // The entries go in before the keyring is locked or stopped, while it can still answer. Other
    // states skip this and go straight to the rounds.
    if (state == "paused" || state == "locked" || state == "answering") {
        if (!store()) {
            std::fprintf(stderr, "the keyring took no entries\n");
            return 1;
        }
        if (state == "locked")
            lockLogin();
        // A stopped process keeps its bus name, so calls to it hang instead of failing at once.
        // The test for 0 matters: kill with pid 0 would signal this bench's whole process group.
        if (state == "paused" && (paused = daemonPid()))
            ::kill(pid_t(paused), SIGSTOP);
    }

    constexpr int kRounds = 5;
    qint64 longest = 0;
    qint64 opening = 0;
    for (int round = 0; round < kRounds; ++round) {
        mainWindow window;
        // Created after the window, so the constructor's time is in neither figure.
        testsupport::PauseProbe probe;
        QElapsedTimer clock;
        clock.start();
        window.Event_Opening();
        opening += clock.elapsed();
        QTest::qWait(50);
        window.NSToolbarStart_Action();
        QTest::qWait(50);
        // The text differs each round, "typed 0" to "typed 4", so the field never closes with the
        // value of the round before.
        if (auto *user = window.findChild<QLineEdit *>("pdfuserpassword"))
            user->setText(QStringLiteral("typed %1").arg(round));
        window.Event_CancelClosing(false);
        longest = std::max(longest, probe.longestMs());
    }
    // Without this the daemon would stay stopped after the bench ends.
    if (paused)
        ::kill(pid_t(paused), SIGCONT);
    std::printf("%-12s longest pause %4lld ms   opening %4lld ms (mean of %d)\n", qPrintable(state),
                static_cast<long long>(longest), static_cast<long long>(opening / kRounds), kRounds);
    return 0;
}
