#include "platform/exiftool.h"

#include "platform/apppaths.h"
#include "platform/childwork.h"
#include "platform/filenames.h"
#include "platform/process.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <csignal>
#include <sys/wait.h>

namespace platform
{

namespace
{
constexpr int kPollMs = 20;

bool holdsLineEnd(const QString &text)
{
    return text.contains('\n') || text.contains('\r');
}

// An option as a line of exiftool's argument input, where a single space after
// the "=" of "-TAG=VALUE" is dropped: a value that begins with a space gets
// one more, so it arrives exactly as given (" " stays a space instead of
// deleting the tag).
QString exactLine(const QString &option)
{
    static const QRegularExpression assignment(QStringLiteral("^-[-:\\w]+#?[-+<]?="));
    const QRegularExpressionMatch match = assignment.match(option);
    if (!match.hasMatch() || !option.mid(match.capturedEnd()).startsWith(u' '))
        return option;
    QString line = option;
    line.insert(match.capturedEnd(), u' ');
    return line;
}

// The line exiftool puts its complaint on, for the user's words.
QString lastErrorLine(const QByteArray &errors)
{
    const QList<QByteArray> lines = errors.trimmed().split('\n');
    return lines.isEmpty() ? QString() : QString::fromUtf8(lines.last().trimmed());
}

// Whether exiftool ended for want of memory: perl says so as it ends when it
// could not have more, and a stack that cannot grow past the bound ends it
// with a segmentation fault, which it says nothing of.
bool ranOutOfMemory(const QByteArray &errors, int signal)
{
    return errors.contains("Out of memory") || signal == SIGSEGV;
}

QString outOfMemory()
{
    return QStringLiteral("exiftool took more memory than it may and was ended");
}

QString notWritten()
{
    return QStringLiteral("the metadata could not be written");
}

// A command that did not end with status 0: exiftool's own complaint where
// it made one; else, for a write, what did not happen, and otherwise the status.
Error failed(const QByteArray &errors, const QString &status, bool writes)
{
    const QString complaint = lastErrorLine(errors);
    if (!complaint.isEmpty())
        return {ErrorKind::WriteFailed, complaint};
    return {ErrorKind::WriteFailed,
            writes ? notWritten() : QStringLiteral("exiftool ended with status ") + status};
}

// Whether exiftool's summary of a write says its file was written, or held
// already what was asked ("    1 image files updated", "... unchanged"),
// and no file was left out for its errors.
bool saysWritten(const QByteArray &output)
{
    static const QRegularExpression done(QStringLiteral("^\\s*([0-9]+) image files (updated|unchanged)\\s*$"),
                                         QRegularExpression::MultilineOption);
    static const QRegularExpression refused(QStringLiteral("^\\s*[0-9]+ files? weren't updated"),
                                            QRegularExpression::MultilineOption);
    const QString text = QString::fromUtf8(output);
    qint64 files = 0;
    for (auto it = done.globalMatch(text); it.hasNext();)
        files += it.next().captured(1).toLongLong();
    return files > 0 && !refused.match(text).hasMatch();
}

Result<QByteArray> confirmed(const QByteArray &output, bool writes)
{
    if (writes && !saysWritten(output))
        return Error{ErrorKind::WriteFailed, notWritten()};
    return output;
}
} // namespace

QString ExifTool::bundledProgram()
{
    const QString path = QDir(resourcesDir()).filePath(QStringLiteral("exiftool/exiftool"));
    const QFileInfo info(path);
    return info.exists() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

ExifTool::ExifTool(QString program, double cpuSeconds)
    : m_program(std::move(program)), m_cpuSeconds(cpuSeconds)
{
}

ExifTool::~ExifTool()
{
    stop();
}

QString ExifTool::oneLine(const QString &value)
{
    QString line = value;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace('\n', ' ');
    line.replace('\r', ' ');
    return line;
}

qint64 ExifTool::memoryBytes()
{
    bool set = false;
    const qint64 megabytes = qEnvironmentVariableIntValue("FOLVANE_EXIFTOOL_MEMORY_MB", &set);
    return (set && megabytes > 0 ? megabytes : 1024) * 1024 * 1024;
}

bool ExifTool::ensureStarted()
{
    if (m_process && m_process->running())
        return true;
    stop();
    m_process = std::make_unique<ChildProgram>();
    ChildProgram::Options options;
    options.addressSpaceBytes = memoryBytes();
    if (!m_process->start(
            m_program,
            {QStringLiteral("-stay_open"), QStringLiteral("True"), QStringLiteral("-@"), QStringLiteral("-")},
            options)) {
        m_process.reset();
        return false;
    }
    return true;
}

void ExifTool::stop()
{
    if (!m_process)
        return;
    // Asked to end, it ends within moments.
    m_process->write("-stay_open\nFalse\n");
    m_process->finish(2000);
    m_process.reset();
}

Result<QByteArray> ExifTool::run(const QStringList &options, const QStringList &files)
{
    return execute(options, files, false);
}

Result<QByteArray> ExifTool::write(const QStringList &options, const QStringList &files)
{
    return execute(options, files, true);
}

Result<QByteArray> ExifTool::execute(const QStringList &options, const QStringList &files, bool writes)
{
    using R = Result<QByteArray>;
    if (!available())
        return R::failure(ErrorKind::NotFound,
                          QStringLiteral("exiftool is not installed with the application"));
    QStringList arguments;
    for (const QString &option : options)
        arguments << exactLine(oneLine(option));
    if (std::any_of(files.begin(), files.end(), holdsLineEnd)) {
        // The options come on its standard input, in the place of "-@ -",
        // the files after them on its command line: it reads nothing before
        // its input ends, which is after its memory is bounded.
        ProcessOptions run;
        for (const QString &argument : arguments)
            run.standardInput += argument.toUtf8() + '\n';
        run.cpuSeconds = m_cpuSeconds;
        run.abandoned = [this] { return m_abandon && *m_abandon; };
        run.addressSpaceBytes = memoryBytes();
        const ProcessResult r =
            runProgram(m_program, QStringList{QStringLiteral("-@"), QStringLiteral("-")} + files, run);
        if (!r.started)
            return R::failure(ErrorKind::NotFound, QStringLiteral("exiftool could not be started"));
        if (r.abandoned)
            return R::failure(ErrorKind::Stopped, QStringLiteral("exiftool was stopped with the run"));
        if (r.timedOut || r.stuck || r.overflowed)
            return R::failure(ErrorKind::WriteFailed,
                              r.overflowed ? QStringLiteral("exiftool said more than it may and was ended")
                              : r.stuck    ? QStringLiteral("exiftool stopped working")
                                        : QStringLiteral("exiftool worked longer than it may and was ended"));
        if (r.exitCode != 0 && ranOutOfMemory(r.standardError, r.signal))
            return R::failure(ErrorKind::WriteFailed, outOfMemory());
        if (r.exitCode != 0)
            return failed(r.standardError, QString::number(r.exitCode), writes);
        return confirmed(r.standardOutput, writes);
    }
    return runOnce(arguments + files, writes);
}

Result<QByteArray> ExifTool::runOnce(const QStringList &arguments, bool writes)
{
    using R = Result<QByteArray>;
    if (!ensureStarted())
        return R::failure(ErrorKind::NotFound, QStringLiteral("exiftool could not be started"));
    const int number = ++m_command;
    QByteArray input;
    // A path goes as the file system's bytes (its text as UTF-8 otherwise).
    for (const QString &argument : arguments)
        input += nativePath(argument) + '\n';
    input += "-echo3\n${status}\n-execute" + QByteArray::number(number) + '\n';
    m_process->restartLimits();
    m_process->write(input);

    const QByteArray ready = "{ready" + QByteArray::number(number) + "}";
    QByteArray output;
    // The command's work is counted from here.
    ChildWork work(pid_t(m_process->pid()));
    bool stuck = false;
    // Only what arrived since the last look is looked through for the marker.
    qsizetype looked = 0;
    while (output.indexOf(ready, std::max<qsizetype>(0, looked - ready.size())) < 0) {
        looked = output.size();
        stuck = work.lookWhenDue() == ChildWork::State::Stuck;
        const bool overWorked = stuck || work.spentSeconds() > m_cpuSeconds;
        if ((m_abandon && *m_abandon) || overWorked || m_process->overflowed() || !m_process->running()) {
            const bool abandoned = m_abandon && *m_abandon;
            const bool overflowed = m_process->overflowed();
            const bool ended = !m_process->running();
            m_process->end(!abandoned);
            const std::optional<int> status = m_process->status();
            const bool starved =
                ended && ranOutOfMemory(m_process->takeErrors(),
                                        status && WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
            m_process.reset();
            if (abandoned)
                return R::failure(ErrorKind::Stopped, QStringLiteral("exiftool was stopped with the run"));
            return R::failure(ErrorKind::WriteFailed,
                              overflowed ? QStringLiteral("exiftool said more than it may and was ended")
                              : starved  ? outOfMemory()
                              : ended    ? QStringLiteral("exiftool ended unexpectedly")
                              : stuck    ? QStringLiteral("exiftool stopped working")
                                      : QStringLiteral("exiftool worked longer than it may and was ended"));
        }
        m_process->pump(kPollMs);
        output += m_process->takeOutput();
    }
    const QByteArray errors = m_process->takeErrors();
    output.truncate(output.indexOf(ready));
    // The last line before the marker is the status "-echo3" printed.
    QByteArray body = output;
    if (body.endsWith('\n'))
        body.chop(1);
    const qsizetype cut = body.lastIndexOf('\n');
    const QByteArray status = body.mid(cut + 1).trimmed();
    body = cut < 0 ? QByteArray() : body.left(cut + 1);
    if (status != "0")
        return failed(errors, QString::fromUtf8(status), writes);
    return confirmed(body, writes);
}

} // namespace platform
