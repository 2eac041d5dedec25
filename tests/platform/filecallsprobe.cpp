// A stand-in for the application, to be killed by its test: it leaves a
// file-call helper as the application may leave one when it ends, asleep on
// its Save In folder on a share that stopped answering (the test's
// FailingShare, which every helper started here inherits), and an idle one
// beside it. The one asleep (one call at a time goes into a share) is
//   handed   placing a file that the application handed over to it (a run's
//            Stop, which spares its own Save In folder, found it asleep);
//   placing  placing a file, which the application waits for;
//   looking  looking a name up there.
// Each is started afresh, by a call of its own, and told by the helpers
// this process had before. It prints "ready <asleep> <idle>" once they stand.
//
// filecallsprobe handed|placing|looking <the share's folder> <a folder that answers>

#include "platform/child.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/publisher.h"
#include "support/testsupport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>
#include <unistd.h>

namespace
{

// This process's file-call helpers.
std::set<int> helpers()
{
    const std::vector<int> found = testsupport::children("filecalls");
    return {found.begin(), found.end()};
}

// The helper that `call` starts: a fresh one, as the idle ones go first.
// With `sleeps`, once it sleeps on the share (the FailingShare's word).
template <typename Call> int helperOf(Call call, bool sleeps)
{
    platform::filecalls::dropIdleHelpers();
    const std::set<int> before = helpers();
    const QString stalled = QFile::decodeName(qgetenv("FOLVANE_FAIL_READS_RELEASE")) + ".stalled";
    QFile::remove(stalled);
    call();
    while (sleeps && !QFile::exists(stalled))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int started = 0;
    for (const int pid : helpers())
        if (!before.count(pid))
            started = started == 0 ? pid : -1;
    return started;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QByteArray mode = argv[1];
    const QString share = QFile::decodeName(argv[2]);
    const QString answers = QFile::decodeName(argv[3]);
    const QString target = share + '/' + QString::fromLatin1(mode) + ".pdf";
    const QByteArray bytes("a whole output");

    int asleep = 0;
    if (mode == "handed") {
        std::atomic<bool> stop{false};
        std::thread handing;
        helperOf(
            [&] {
                handing = std::thread([&] {
                    platform::filecalls::StopScope scope(&stop, share);
                    platform::writeFile(target, bytes);
                });
            },
            true);
        stop = true;
        handing.join();
        const std::vector<pid_t> letGo = platform::childrenLetGo();
        asleep = letGo.size() == 1 ? int(letGo.front()) : -1;
    } else if (mode == "placing") {
        asleep = helperOf([&] { std::thread([&] { platform::writeFile(target, bytes); }).detach(); }, true);
    } else if (mode == "looking") {
        asleep = helperOf([&] { std::thread([&] { platform::pathFacts(target); }).detach(); }, true);
    }
    const int idle = helperOf([&] { platform::pathFacts(answers); }, false);
    if (asleep <= 0 || idle <= 0)
        return 3;
    std::printf("ready %d %d\n", asleep, idle);
    std::fflush(stdout);
    for (;;)
        ::pause();
}
