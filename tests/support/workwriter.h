#pragma once
// The writer of tests/platform/workwriter.cpp: started, it holds a work name of
// ours until it is killed with SIGKILL, and what it leaves then is what a
// crashed process of ours leaves.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{

// A process id that no process has now.
inline pid_t finishedPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

inline QString workWriterProgram()
{
    return QStringLiteral(FOLVANE_WORK_WRITER);
}

class WorkWriter
{
public:
    // Starts the writer and waits until its work name is on disk.
    explicit WorkWriter(const QStringList &arguments)
    {
        m_process.start(workWriterProgram(), arguments);
        m_ready = m_process.waitForStarted(10000);
        QByteArray said;
        while (m_ready && !said.contains("ready")) {
            m_ready = m_process.waitForReadyRead(10000);
            said += m_process.readAllStandardOutput();
        }
    }
    ~WorkWriter() { kill(); }
    WorkWriter(const WorkWriter &) = delete;
    WorkWriter &operator=(const WorkWriter &) = delete;

    bool ready() const { return m_ready; }

    // Kills it with SIGKILL and reaps it; true when it held its name then.
    bool kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return false;
        m_process.kill();
        return m_process.waitForFinished(10000) && m_ready && m_process.exitStatus() == QProcess::CrashExit;
    }

private:
    QProcess m_process;
    bool m_ready = false;
};

// A writer killed while it held its work name; true when it got that far.
inline bool killWorkWriter(const QStringList &arguments)
{
    WorkWriter writer(arguments);
    return writer.kill();
}

} // namespace testsupport
