#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport
{

QString fixture(const QString &name)
{
    return QDir(QString::fromLocal8Bit(qgetenv("FOLVANE_FIXTURES"))).filePath(name);
}

platform::ProcessResult runTool(const QString &name, const QStringList &arguments,
                                const QByteArray &standardInput)
{
    const QString path = platform::findProgram(name);
    if (path.isEmpty())
        return {};
    return platform::runProgram(path, arguments, standardInput, 120000);
}

QMap<QString, QString> exiftoolTags(const QString &path)
{
    QMap<QString, QString> tags;
    const auto r = runTool("exiftool", {"-a", "-G1", "-s", "-s", path});
    for (const QString &line : QString::fromUtf8(r.standardOutput).split('\n', Qt::SkipEmptyParts)) {
        // "[Group]      Tag: value"
        const qsizetype close = line.indexOf(']');
        const qsizetype colon = line.indexOf(": ", close);
        if (close > 0 && colon > 0)
            tags[line.mid(1, close - 1) + ":" + line.mid(close + 1, colon - close - 1).trimmed()] =
                line.mid(colon + 2);
    }
    return tags;
}

QByteArray checksum(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QString shownEncryption(const QString &path, const QString &password)
{
    const auto r = runTool("qpdf", {"--show-encryption", "--password=" + password, path});
    QStringList lines;
    for (const QString &line : QString::fromUtf8(r.standardOutput).split('\n'))
        if (!line.contains("password", Qt::CaseInsensitive))
            lines << line;
    return lines.join('\n');
}

char processState(int pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() ? text[close + 2] : '?';
}

bool holdStill(int pid)
{
    if (::kill(pid, SIGSTOP) != 0)
        return false;
    for (int i = 0; i < 500000 && processState(pid) != 'T'; ++i)
        std::this_thread::yield();
    return processState(pid) == 'T';
}

std::thread askAndWaitForAnswer(std::function<void()> ask, bool &polling)
{
    auto tid = std::make_shared<std::atomic<pid_t>>(0);
    std::thread asking([tid, ask = std::move(ask)] {
        *tid = static_cast<pid_t>(::syscall(SYS_gettid));
        ask();
    });
    const auto waitsForTheAnswer = [&] {
        const pid_t thread = *tid;
        if (thread == 0)
            return false;
        QFile task(QString("/proc/self/task/%1/syscall").arg(thread));
        if (!task.open(QIODevice::ReadOnly))
            return false;
        return task.readAll().split(' ').value(0).toInt() == SYS_poll && processState(thread) == 'S';
    };
    for (int i = 0; i < 5000000 && !waitsForTheAnswer(); ++i)
        std::this_thread::yield();
    polling = waitsForTheAnswer();
    return asking;
}

qint64 peakMemoryMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    return -1;
}

bool restartPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

FullDisk::FullDisk(qint64 bytes)
{
    struct rlimit limit {
    };
    ::getrlimit(RLIMIT_FSIZE, &limit);
    m_previous[0] = qint64(limit.rlim_cur);
    m_previous[1] = qint64(limit.rlim_max);
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FullDisk::~FullDisk()
{
    struct rlimit limit {
    };
    limit.rlim_cur = rlim_t(m_previous[0]);
    limit.rlim_max = rlim_t(m_previous[1]);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_handler);
}

} // namespace testsupport
