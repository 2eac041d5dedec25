// A stand-in for the application, to be killed by its test: it starts page
// helpers and qf as the application does, from worker threads, and leaves
// them at work or idle, then waits to be killed. Two helpers, each started by
// a thread that has ended since: one drawing a page that takes long, one
// idle; and a qf reading a file that takes long. It prints
// "ready <busy helper> <idle helper> <qf>" once they stand.
//
// deathprobe <slow PDF> <plain PDF> <PDF that takes qf long>

#include "pagehelper/pagehelperpool.h"
#include "pdf/qfprocess.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace
{

// The process id of this process's child running `name`, or 0.
int childNamed(const QByteArray &name)
{
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (line.mid(open + 1, close - open - 1) == name && fields.size() > 1 &&
            fields[1].toInt() == int(::getpid()))
            return entry.toInt();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString slow = QFile::decodeName(argv[1]), plain = QFile::decodeName(argv[2]),
                  heavy = QFile::decodeName(argv[3]);
    using namespace std::chrono_literals;
    platform::PageHelperPool pool({platform::PageHelperPool::bundledProgram(), 2});

    // The first helper is started by a thread that ends, then draws the slow page for another.
    std::thread([&] { pool.pageCount(plain, {}); }).join();
    if (pool.runningHelpers().size() != 1)
        return 3;
    const int busy = pool.runningHelpers().front();
    std::thread([&] { pool.page(slow, {}, 0, 72, 20000); }).detach();
    std::this_thread::sleep_for(500ms);
    // The second is started while the first is at work, by a thread that ends.
    std::thread([&] { pool.pageCount(plain, {}); }).join();
    int idle = 0;
    for (const int pid : pool.runningHelpers())
        if (pid != busy)
            idle = pid;

    std::thread([&] {
        pdf::QfJob job;
        job.task = pdf::QfJob::Task::Facts;
        job.input = heavy;
        pdf::runQf(job);
    }).detach();
    int qf = 0;
    for (int i = 0; i < 200 && qf == 0; ++i) {
        std::this_thread::sleep_for(20ms);
        qf = childNamed("qf");
    }
    if (idle == 0 || qf == 0)
        return 4;
    std::printf("ready %d %d %d\n", busy, idle, qf);
    std::fflush(stdout);
    for (;;)
        ::pause();
}
