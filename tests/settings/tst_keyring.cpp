// The default PDF passwords against a real Secret Service in the states a
// desktop's keyring can be in: answering, paused, locked, without a
// collection, and not there at all. In each, what the service holds and what
// the fields show before and after launch, Start and close, and the longest
// the window thread slept in one go, measured by a timer that records its own
// lateness less the time the thread ran or waited for a processor.
//
// The sessions are made by keyring-session.sh (see extra.cmake), which names
// the state in FOLVANE_TEST_KEYRING_STATE; without it every case is skipped.
#include "formroot.h"
#include "platform/gui/dialogs.h"
#include "platform/secrets.h"
#include "settings/domain.h"
#include "settings/gui/passwordkeeper.h"
#include "settings/gui/settingsstore.h"
#include "support/pauseprobe.h"
#include "ui/mainwindow/mainwindow.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QFile>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <optional>
#include <signal.h>

using namespace settings;

namespace
{

const QString kUser = QStringLiteral("pdfuserpassword");
const QString kMaster = QStringLiteral("pdfmasterpassword");

QString state()
{
    return qEnvironmentVariable("FOLVANE_TEST_KEYRING_STATE");
}

// The window's budget of 100 ms is measured by the benchmark on a quiet
// machine (bench/run_keyring_bench.sh). Here the bound only has to tell a wait
// on the keyring (its deadlines: 1.5 s at the least) from anything else the
// window thread sleeps on. Only its sleep counts: a loaded machine stretches
// the thread's own work and its wait for a processor, not that.
constexpr qint64 kLongestSleepMs = 1000;
constexpr int kShortReadTimeoutMs = 1500;

// What the service holds now; nullopt when it does not answer in time.
std::optional<QHash<QString, QString>> kept(int timeoutMs = 3000)
{
    std::optional<platform::secrets::ReadResult> read;
    platform::secrets::readAll(secretService(), {kUser, kMaster}, timeoutMs, nullptr,
                               [&](const platform::secrets::ReadResult &result) { read = result; });
    if (!QTest::qWaitFor([&] { return read.has_value(); }, timeoutMs + 5000) || !read->available)
        return std::nullopt;
    return read->values;
}

bool store(const QString &user, const QString &master)
{
    std::optional<QStringList> taken;
    platform::secrets::writeAll(secretService(), {{kUser, user}, {kMaster, master}}, 3000, nullptr,
                                [&](const QStringList &keys) { taken = keys; });
    return QTest::qWaitFor([&] { return taken.has_value(); }, 8000) && taken->size() == 2;
}

// The keyring daemon's process, found through the bus.
uint daemonPid()
{
    const QDBusReply<uint> pid =
        QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.secrets"));
    return pid.isValid() ? pid.value() : 0;
}

bool lockLogin()
{
    QDBusInterface service(QStringLiteral("org.freedesktop.secrets"),
                           QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"));
    const QList<QDBusObjectPath> collections = {
        QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))};
    const QDBusMessage reply = service.call(QStringLiteral("Lock"), QVariant::fromValue(collections));
    return reply.type() == QDBusMessage::ReplyMessage;
}

struct Window {
    std::unique_ptr<formroot::Root> root = formroot::make();
    QPlainTextEdit *status = nullptr;

    Window()
    {
        status = new QPlainTextEdit(root->widget.get());
        status->setObjectName("statustext");
    }
    QLineEdit *field(const QString &name) const { return root->find<QLineEdit>(name); }
    void launch() { SettingsStore::loadsettings(root->widget.get(), root->helpers()); }
    void start() { SettingsStore::savesettings(root->widget.get()); }
    // True when no request of the keyring is left as it returns.
    bool close(int waitMs = 1000)
    {
        SettingsStore::savesettings(root->widget.get());
        PasswordKeeper::finishWrites(waitMs);
        return platform::secrets::waitForPending(0);
    }
    bool reading() const { return PasswordKeeper::of(root->widget.get())->reading(); }
};

// Pauses the keyring daemon (SIGSTOP) for its lifetime.
struct Paused {
    uint pid = daemonPid();
    Paused()
    {
        if (pid)
            ::kill(pid_t(pid), SIGSTOP);
    }
    ~Paused() { resume(); }
    void resume()
    {
        if (pid)
            ::kill(pid_t(pid), SIGCONT);
        pid = 0;
    }
};

// The daemon's file of the "login" keyring: it changes with every entry
// written or removed.
QByteArray keyringFile()
{
    QFile file(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/keyrings/login.keyring"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using Passwords = QHash<QString, QString>;

const Passwords kStored = {{kUser, QStringLiteral("user one")}, {kMaster, QStringLiteral("master one")}};

} // namespace

class KeyringTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Listing the fonts the first time takes a while; that is no keyring wait.
        QVERIFY(!QFontDatabase::families().isEmpty());
    }

    void init()
    {
        PasswordKeeper::readTimeoutMs = 30000;
        PasswordKeeper::writeTimeoutMs = 5000;
        QFile::remove(preferencesPath());
    }

    // The issue of a slow desktop: the service answers late, or after the
    // read's deadline, or the user types meanwhile.
    void pausedDuringLaunch_data()
    {
        QTest::addColumn<int>("readTimeoutMs");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("resumeBeforeStart");
        QTest::newRow("answers after Start") << 30000 << QString() << false;
        QTest::newRow("answers after its deadline") << kShortReadTimeoutMs << QString() << false;
        QTest::newRow("typed into while paused") << 30000 << QStringLiteral("typed") << false;
        QTest::newRow("answers before Start") << 30000 << QString() << true;
    }

    void pausedDuringLaunch()
    {
        if (state() != "paused")
            QSKIP("needs the paused keyring session");
        QFETCH(int, readTimeoutMs);
        QFETCH(QString, typed);
        QFETCH(bool, resumeBeforeStart);
        QVERIFY(store(kStored[kUser], kStored[kMaster]));
        PasswordKeeper::readTimeoutMs = readTimeoutMs;

        Window window;
        testsupport::PauseProbe probe;
        {
            Paused paused;
            QVERIFY(paused.pid);
            window.launch();
            QVERIFY(window.reading());
            QCOMPARE(window.field(kUser)->text(), QString());
            if (!typed.isEmpty())
                QTest::keyClicks(window.field(kUser), typed);
            if (readTimeoutMs == kShortReadTimeoutMs)
                QTRY_VERIFY(!window.reading());
            if (resumeBeforeStart) {
                paused.resume();
                QTRY_COMPARE(window.field(kMaster)->text(), kStored[kMaster]);
            }
            window.start();
        }
        const QString user = typed.isEmpty() ? kStored[kUser] : typed;
        if (readTimeoutMs == kShortReadTimeoutMs) {
            // Too late for the fields; later requests are answered.
            QCOMPARE(kept(), kStored);
            QCOMPARE(window.field(kMaster)->text(), QString());
        } else {
            QTRY_COMPARE(window.field(kMaster)->text(), kStored[kMaster]);
            QCOMPARE(window.field(kUser)->text(), user);
        }
        window.close();
        QCOMPARE(kept(), (Passwords{{kUser, user}, {kMaster, kStored[kMaster]}}));
        QVERIFY2(probe.longestAsleepMs() < kLongestSleepMs, QByteArray::number(probe.longestAsleepMs()));
        QCOMPARE(window.status->toPlainText(), QString());
    }

    // The window's own paths: opening, Start and closing with the daemon
    // paused until after Start.
    void windowPausedAtLaunch()
    {
        if (state() != "paused")
            QSKIP("needs the paused keyring session");
        QVERIFY(store(kStored[kUser], kStored[kMaster]));
        platform::dialogs::setResponder([](const platform::dialogs::Request &) {
            return QVariant(true); // "Yes" to leaving; every message closed
        });
        mainWindow window;
        auto *user = window.findChild<QLineEdit *>(kUser);
        auto *master = window.findChild<QLineEdit *>(kMaster);
        QVERIFY(user && master);
        testsupport::PauseProbe probe;
        {
            Paused paused;
            window.Event_Opening();
            QCOMPARE(user->text(), QString());
            window.NSToolbarStart_Action();
        }
        QTRY_COMPARE(user->text(), kStored[kUser]);
        QCOMPARE(master->text(), kStored[kMaster]);
        master->setText("changed master");
        QVERIFY(!window.Event_CancelClosing(false)); // answered Yes: closes
        platform::dialogs::setResponder({});
        QVERIFY2(probe.longestAsleepMs() < kLongestSleepMs, QByteArray::number(probe.longestAsleepMs()));
        QCOMPARE(kept(), (Passwords{{kUser, kStored[kUser]}, {kMaster, QStringLiteral("changed master")}}));
    }

    // The daemon dies with a write in its hands: the write counts as refused,
    // said once, and what the keyring kept stays as it was.
    void daemonKilledDuringAWrite()
    {
        if (state() != "paused")
            QSKIP("needs the paused keyring session");
        QVERIFY(store(kStored[kUser], kStored[kMaster]));
        const QByteArray before = keyringFile();
        QVERIFY(!before.isEmpty());
        Window window;
        window.launch();
        QTRY_COMPARE(window.field(kMaster)->text(), kStored[kMaster]);

        testsupport::PauseProbe probe;
        {
            Paused paused;
            QVERIFY(paused.pid);
            window.field(kMaster)->setText("new master");
            window.start();
            ::kill(pid_t(paused.pid), SIGKILL);
            paused.pid = 0;
        }
        QTRY_COMPARE(window.status->toPlainText(), PasswordKeeper::notKeptLine() + '\n');
        QCOMPARE(window.field(kMaster)->text(), QStringLiteral("new master"));
        window.close();
        QCOMPARE(window.status->toPlainText(), PasswordKeeper::notKeptLine() + '\n');
        QVERIFY2(probe.longestAsleepMs() < kLongestSleepMs, QByteArray::number(probe.longestAsleepMs()));
        QCOMPARE(keyringFile(), before);
    }

    // A locked keyring reads as holding nothing and refuses writes.
    void lockedKeyring()
    {
        if (state() != "locked")
            QSKIP("needs the locked keyring session");
        QVERIFY(store(kStored[kUser], kStored[kMaster]));
        QVERIFY(lockLogin());
        const QByteArray lockedFile = keyringFile();
        QVERIFY(!lockedFile.isEmpty());

        Window window;
        testsupport::PauseProbe probe;
        window.launch();
        QTRY_VERIFY(!window.reading());
        window.start();
        window.close();
        QCOMPARE(window.field(kUser)->text(), QString());
        QCOMPARE(window.status->toPlainText(), QString());

        // Typed passwords are refused, said once.
        window.field(kMaster)->setText("new master");
        window.start();
        QTRY_COMPARE(window.status->toPlainText(), PasswordKeeper::notKeptLine() + '\n');
        window.close();
        QCOMPARE(window.status->toPlainText(), PasswordKeeper::notKeptLine() + '\n');
        QVERIFY2(probe.longestAsleepMs() < kLongestSleepMs, QByteArray::number(probe.longestAsleepMs()));

        // Nothing was removed or rewritten.
        QCOMPARE(keyringFile(), lockedFile);
    }

    // A service that cannot keep anything: started on demand without a
    // keyring, or not there at all.
    void nothingKept()
    {
        if (state() != "nocollection" && state() != "absent")
            QSKIP("needs a session whose keyring keeps nothing");
        Window window;
        testsupport::PauseProbe probe;
        window.launch();
        QTRY_VERIFY(!window.reading());
        QCOMPARE(window.field(kUser)->text(), QString());
        window.start();
        window.field(kUser)->setText("user secret");
        window.start();
        QTRY_COMPARE(window.status->toPlainText(), PasswordKeeper::notKeptLine() + '\n');
        QVERIFY2(probe.longestAsleepMs() < kLongestSleepMs, QByteArray::number(probe.longestAsleepMs()));
        // Closing waits for the keyring within its own deadline; given all
        // the time it needs (a loaded machine answers late), every request
        // is refused, none is left, and the refusal is not said again.
        QVERIFY(window.close(60000));
        QCOMPARE(window.status->toPlainText(), PasswordKeeper::notKeptLine() + '\n');
        QCOMPARE(window.field(kUser)->text(), QStringLiteral("user secret"));
    }
};

QTEST_MAIN(KeyringTest)
#include "tst_keyring.moc"
