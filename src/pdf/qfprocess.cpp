#include "pdf/qfprocess.h"

#include "platform/filecalls.h"
#include "platform/mounttable.h"

#include "pagehelper/helperbudget.h"
#include "platform/apppaths.h"
#include "platform/childwork.h"
#include "platform/filenames.h"
#include "platform/process.h"
#include "platform/publisher.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <limits>
#include <unistd.h>

namespace pdf
{

namespace
{

using qpdfencryptor::Method;

const std::array<std::pair<Method, const char *>, 5> kMethods{{
    {Method::None, "none"},
    {Method::Unknown, "unknown"},
    {Method::Rc4, "rc4"},
    {Method::Aes, "aes"},
    {Method::Aesv3, "aesv3"},
}};

QByteArray methodword(Method method)
{
    for (const auto &[known, word] : kMethods)
        if (known == method)
            return word;
    return "unknown";
}

// The protection of a facts line's last six words.
qpdfencryptor::Protection protectionfromwords(const QList<QByteArray> &words)
{
    const auto method = [](const QByteArray &word) {
        for (const auto &[known, name] : kMethods)
            if (word == name)
                return known;
        return Method::Unknown;
    };
    return {words[0].toInt(), words[1].toInt(), words[2].toInt(),
            method(words[3]), method(words[4]), method(words[5])};
}

struct Said {
    QfOutcome outcome;
    const char *word;
    int exitcode;
};
// The outcomes qf gives itself; the others are the caller's view of its end.
constexpr std::array<Said, 7> kSaid{{{QfOutcome::Smaller, "smaller", 0},
                                     {QfOutcome::NoGain, "nogain", 1},
                                     {QfOutcome::Refused, "refused", 3},
                                     {QfOutcome::Damaged, "damaged", 4},
                                     {QfOutcome::WrongPassword, "wrongpassword", 5},
                                     {QfOutcome::Failed, "failed", 6},
                                     {QfOutcome::TimedOut, "timedout", 7}}};

const char *const kTasks[] = {"compress", "optimize", "facts", "source", "build", "serve", "stamp", "copy"};

} // namespace

QByteArray qfOutcomeWord(QfOutcome outcome)
{
    for (const Said &s : kSaid)
        if (s.outcome == outcome)
            return s.word;
    return "failed";
}

int qfExitCode(QfOutcome outcome)
{
    for (const Said &s : kSaid)
        if (s.outcome == outcome)
            return s.exitcode;
    return 6;
}

QString qfReason(QfOutcome outcome)
{
    switch (outcome) {
    case QfOutcome::Smaller:
    case QfOutcome::NoGain:
        return {};
    case QfOutcome::Refused:
        return QStringLiteral("its compressed data unpacks to more than can be rewritten safely");
    case QfOutcome::Damaged:
        return QStringLiteral("it is not a PDF that can be read");
    case QfOutcome::WrongPassword:
        return QStringLiteral("the password does not open it");
    case QfOutcome::Failed:
        return QStringLiteral("qpdf could not rewrite it");
    case QfOutcome::TimedOut:
        return QStringLiteral("its rewrite needed more processor time than a file may take");
    case QfOutcome::Ended:
        return QStringLiteral("its rewrite ended before it was done");
    case QfOutcome::Stopped:
        return QStringLiteral("the run was stopped");
    case QfOutcome::Missing:
    case QfOutcome::SaidTooMuch:
    case QfOutcome::Stuck:
    case QfOutcome::Unanswered:
        return qfEndedReason(outcome, QStringLiteral("rewrites"));
    }
    return {};
}

bool qfTriedAgain(QfOutcome outcome)
{
    return outcome == QfOutcome::Ended || outcome == QfOutcome::Missing;
}

QString qfEndedReason(QfOutcome outcome, const QString &does)
{
    switch (outcome) {
    case QfOutcome::Refused:
        return QStringLiteral("it needs more memory than a file may take");
    case QfOutcome::TimedOut:
        return QStringLiteral("it needs more processor time than a file may take");
    case QfOutcome::Stopped:
        return QStringLiteral("the run was stopped");
    case QfOutcome::Missing:
        return QStringLiteral("the program that %1 PDFs cannot be started").arg(does);
    case QfOutcome::SaidTooMuch:
        return QStringLiteral("the program that %1 it said more than it may and was ended").arg(does);
    case QfOutcome::Stuck:
        return QStringLiteral("the program that %1 it stopped working and was ended").arg(does);
    case QfOutcome::Unanswered:
        return platform::unansweredWords();
    default:
        return QStringLiteral("the program that %1 it ended before it was done").arg(does);
    }
}

QByteArray qfFactsLine(const QByteArray &label, const QfFacts &facts)
{
    const QByteArray floor = facts.versionfloor.isEmpty() ? QByteArray("-") : facts.versionfloor.toLatin1();
    QByteArray line = label + ' ' + QByteArray::number(facts.pages) + ' ' + (facts.encrypted ? '1' : '0') +
                      ' ' + (facts.version.isEmpty() ? QByteArray("-") : facts.version.toLatin1()) + ' ' +
                      floor;
    if (const auto &p = facts.protection)
        line += ' ' + QByteArray::number(p->V) + ' ' + QByteArray::number(p->R) + ' ' +
                QByteArray::number(p->P) + ' ' + methodword(p->stream) + ' ' + methodword(p->string) + ' ' +
                methodword(p->file);
    return line;
}

// A path's bytes go as they are (platform/filenames.h), a text's as UTF-8.
QByteArray qfWords(const QString &words)
{
    return '=' + platform::nativePath(words).toPercentEncoding();
}

QString qfWordsText(const QByteArray &word)
{
    return word.startsWith('=') ? platform::pathFromNative(QByteArray::fromPercentEncoding(word.mid(1)))
                                : QString();
}

QStringList qfArguments(const QfJob &job)
{
    QStringList args{QStringLiteral("--job"), QString::fromLatin1(kTasks[int(job.task)])};
    if (job.memoryMb > 0)
        args << QStringLiteral("--memory-mb") << QString::number(job.memoryMb);
    if (job.cpuSeconds > 0)
        args << QStringLiteral("--cpu-seconds") << QString::number(job.cpuSeconds);
    args << QStringLiteral("--level") << job.level;
    if (job.task == QfJob::Task::Optimize)
        args << QStringLiteral("--version-index") << QString::number(job.versionindex);
    if (!job.work.isEmpty())
        args << QStringLiteral("--work") << job.work;
    if (job.inputfd >= 0)
        args << QStringLiteral("--input-fd") << QString::number(job.inputfd);
    else
        args << QStringLiteral("--input") << job.input;
    if (!job.output.isEmpty())
        args << QStringLiteral("--output") << job.output;
    return args;
}

QByteArray qfStandardInput(const QfJob &job)
{
    return job.ownerpassword.toUtf8().toPercentEncoding() + '\n' +
           job.userpassword.toUtf8().toPercentEncoding() + '\n' + job.plan;
}

std::optional<QfJob> parseQfArguments(int argc, const char *const *argv)
{
    if (argc < 3 || QByteArray(argv[1]) != "--job")
        return std::nullopt;
    QfJob job;
    const QByteArray task(argv[2]);
    const auto known = std::find(std::begin(kTasks), std::end(kTasks), task);
    if (known == std::end(kTasks))
        return std::nullopt;
    job.task = QfJob::Task(known - std::begin(kTasks));
    for (int i = 3; i + 1 < argc; i += 2) {
        const QByteArray key(argv[i]);
        const QString value = platform::pathFromNative(argv[i + 1]);
        if (key == "--memory-mb")
            job.memoryMb = value.toLong();
        else if (key == "--cpu-seconds")
            job.cpuSeconds = value.toDouble();
        else if (key == "--level")
            job.level = value;
        else if (key == "--version-index")
            job.versionindex = value.toInt();
        else if (key == "--work")
            job.work = value;
        else if (key == "--input")
            job.input = value;
        else if (key == "--input-fd")
            job.inputfd = value.toInt();
        else if (key == "--output")
            job.output = value;
        else
            return std::nullopt;
    }
    const bool readsInput =
        job.task != QfJob::Task::Build && job.task != QfJob::Task::Source && job.task != QfJob::Task::Serve;
    const bool writesOutput =
        job.task != QfJob::Task::Facts && job.task != QfJob::Task::Source && job.task != QfJob::Task::Serve;
    if ((readsInput && job.input.isEmpty() && job.inputfd < 0) || (writesOutput && job.output.isEmpty()))
        return std::nullopt;
    return job;
}

void readQfPasswords(QfJob &job, const QByteArray &standardInput)
{
    const qsizetype first = standardInput.indexOf('\n');
    const qsizetype second = first < 0 ? -1 : standardInput.indexOf('\n', first + 1);
    const QByteArray owner = first < 0 ? standardInput : standardInput.left(first);
    const QByteArray user = first < 0    ? QByteArray()
                            : second < 0 ? standardInput.mid(first + 1)
                                         : standardInput.mid(first + 1, second - first - 1);
    job.ownerpassword = QString::fromUtf8(QByteArray::fromPercentEncoding(owner));
    job.userpassword = QString::fromUtf8(QByteArray::fromPercentEncoding(user));
    job.plan = second < 0 ? QByteArray() : standardInput.mid(second + 1);
}

QfResult parseQfResult(const platform::ProcessResult &process)
{
    QfResult result;
    if (!process.started)
        return result;
    // What came before the limit is no answer, and is not worth reading.
    if (process.overflowed && !process.abandoned) {
        result.outcome = QfOutcome::SaidTooMuch;
        return result;
    }
    result.said = process.standardOutput;
    bool said = false;
    for (const QByteArray &line : process.standardOutput.split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if ((words.size() == 5 || words.size() == 11) && (words[0] == "facts" || words[0] == "output")) {
            QfFacts &facts = words[0] == "facts" ? result.facts : result.output;
            facts.known = true;
            facts.pages = words[1].toInt();
            facts.encrypted = words[2] == "1";
            facts.version = words[3] == "-" ? QString() : QString::fromLatin1(words[3]);
            facts.versionfloor = words[4] == "-" ? QString() : QString::fromLatin1(words[4]);
            if (words.size() == 11)
                facts.protection = protectionfromwords(words.mid(5));
        } else if (words.size() == 1 && words[0] == "work") {
            result.workused = true;
        } else if (words.size() == 2 && words[0] == "result") {
            for (const Said &s : kSaid)
                if (words[1] == s.word && process.exitCode == s.exitcode) {
                    result.outcome = s.outcome;
                    said = true;
                }
        }
    }
    if (process.abandoned)
        result.outcome = QfOutcome::Stopped;
    else if (process.stuck && process.letGo) {
        result.outcome = QfOutcome::Unanswered;
        result.letGoPid = process.pid;
    } else if (process.stuck)
        result.outcome = QfOutcome::Stuck;
    else if (process.timedOut)
        result.outcome = QfOutcome::TimedOut;
    else if (!said)
        result.outcome = QfOutcome::Ended;
    return result;
}

std::optional<platform::Error> qfSaidError(const QByteArray &said)
{
    for (const QByteArray &line : said.split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() != 3 || words[0] != "error")
            continue;
        if (const std::optional<platform::ErrorKind> kind = qfSaidKind(words[1]))
            return platform::Error{*kind, qfWordsText(words[2])};
    }
    return std::nullopt;
}

std::optional<platform::ErrorKind> qfSaidKind(const QByteArray &word)
{
    using platform::ErrorKind;
    bool ok = false;
    const int kind = word.toInt(&ok);
    if (!ok || kind < 0 || (kind > int(ErrorKind::Stopped) && kind != int(ErrorKind::Unreadable)))
        return std::nullopt;
    return ErrorKind(kind);
}

QString qfProgram()
{
    return platform::resourcesDir() + QStringLiteral("/qf");
}

QProcessEnvironment qfEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString tunables = environment.value(QStringLiteral("GLIBC_TUNABLES"));
    if (!tunables.contains(QLatin1String("glibc.malloc.hugetlb="))) {
        const QString wish = QStringLiteral("glibc.malloc.hugetlb=1");
        environment.insert(QStringLiteral("GLIBC_TUNABLES"),
                           tunables.isEmpty() ? wish : tunables + QLatin1Char(':') + wish);
    }
    return environment;
}

namespace
{

// A job's processor time grows with what it reads: the input file, or the
// bytes a build or source job names; qf adds what the pages it finds ask.
double cpuSecondsOf(const QfJob &job, const QfLimits &limits)
{
    const qint64 bytes =
        job.inputbytes >= 0 ? job.inputbytes : std::max<qint64>(0, platform::fileSize(job.input));
    return limits.cpuSeconds + double(bytes) / (1024 * 1024) * limits.cpuSecondsPerMegabyte;
}

// A job whose qf ended without its answer is tried once more (qfTriedAgain()),
// unless qf gave its result line, whatever came after, or the run stopped.
bool triedAgain(const QfResult &result, const std::function<bool()> &stopped)
{
    const bool answered = result.said.startsWith("result ") || result.said.contains("\nresult ");
    return qfTriedAgain(result.outcome) && !answered && !(stopped && stopped());
}

// The temporary files a qf that is gone left beside what it wrote (named
// after it, so only a gone writer's go).
void removeTemporariesBeside(const QStringList &paths)
{
    for (const QString &path : paths)
        if (!path.isEmpty())
            platform::removeStaleTemporaries(QFileInfo(path).absolutePath());
}

// A qf that did not end by itself may have left its own temporary files.
void removeLeftovers(const QfJob &job, QfOutcome outcome)
{
    if (outcome != QfOutcome::Refused && outcome < QfOutcome::TimedOut)
        return;
    removeTemporariesBeside({job.output, job.work});
}

// Before a job is tried again, the half of a work file the first qf may have
// written goes too (it is qf's own until it says it went in); its temporary
// files went as it ended.
void clearForRetry(const QfJob &job)
{
    if (!job.work.isEmpty())
        QFile::remove(job.work);
}

} // namespace

QfResult runQf(QfJob job, const std::function<bool()> &stopped, const QfLimits &limits)
{
    return runQf(std::move(job), stopped, limits, platform::HelperBudget::process());
}

QfResult runQf(QfJob job, const std::function<bool()> &stopped, const QfLimits &limits,
               platform::HelperBudget &budget)
{
    // Its address space is a share of the budget, held while it runs.
    constexpr qint64 mb = 1024 * 1024;
    struct Share {
        platform::HelperBudget &budget;
        qint64 bytes = 0;
        ~Share() { budget.give(bytes); }
    } share{budget};
    const auto hold = [&](qint64 bytes) {
        budget.give(std::exchange(share.bytes, 0));
        share.bytes = std::max<qint64>(0, budget.take(bytes, stopped));
        job.memoryMb = long(std::max<qint64>(1, share.bytes / mb));
        return share.bytes > 0;
    };
    if (!hold(job.wholeBudget ? budget.total() : std::max<qint64>(limits.memoryMb, 1) * mb)) {
        QfResult result;
        result.outcome = QfOutcome::Stopped;
        return result;
    }
    job.cpuSeconds = cpuSecondsOf(job, limits);
    platform::ProcessOptions options;
    options.readsFromMount = job.inputfd >= 0 ? platform::mountOfDescriptor(job.inputfd) : job.inputMount;
    // A qf let go on a file of the same share sleeps there still: so would this one.
    if (platform::goneshares::holds(options.readsFromMount)) {
        QfResult result;
        result.outcome = QfOutcome::Unanswered;
        return result;
    }
    options.abandoned = stopped;
    options.limits.standardOutput = limits.answerBytes;
    options.inheritedDescriptors = job.descriptors;
    options.environment = qfEnvironment();
    if (job.inputfd >= 0)
        options.inheritedDescriptors.push_back(job.inputfd);
    // One a stop kills may take longer than the stop waits to end (a busy
    // machine) and is let go: what it was writing goes once it is reaped.
    options.whenReaped = [paths = QStringList{job.output, job.work}] { removeTemporariesBeside(paths); };
    const auto attempt = [&] {
        options.standardInput = qfStandardInput(job);
        const platform::ProcessResult ran = platform::runProgram(qfProgram(), qfArguments(job), options);
        const QfResult result = parseQfResult(ran);
        // One this call ended is cleared after once it is reaped.
        if (!ran.abandoned && !ran.stuck && !ran.timedOut)
            removeLeftovers(job, result.outcome);
        return result;
    };
    QfResult result = attempt();
    if (job.oneAttempt)
        return result;
    if (triedAgain(result, stopped)) {
        clearForRetry(job);
        result = attempt();
    }
    // A file that needs more than a share (a long document whose every page
    // carries its own boxes and resources) is tried once more alone, with
    // the whole budget, as a page is: whether it is read depends on it alone.
    if (result.outcome == QfOutcome::Refused && share.bytes < budget.total() && !(stopped && stopped())) {
        clearForRetry(job);
        if (!hold(budget.total())) {
            result = {};
            result.outcome = QfOutcome::Stopped;
            return result;
        }
        result = attempt();
    }
    return result;
}

struct QfSession::Impl {
    std::function<bool()> stopped;
    QfLimits limits;
    std::unique_ptr<platform::ChildProgram> process;
    std::vector<int> handed;    // what every qf of the session inherits
    std::vector<int> inherited; // what the running one did

    // Killed and reaped, or let go (platform/child.h); true when let go.
    // A stopped job's qf is waited for by nobody.
    bool end(bool patient = true, std::function<void()> whenReaped = {})
    {
        const bool letGo = process && process->end(patient, std::move(whenReaped));
        process.reset();
        return letGo;
    }
};

QfSession::QfSession(std::function<bool()> stopped, const QfLimits &limits) : d(std::make_unique<Impl>())
{
    d->stopped = std::move(stopped);
    d->limits = limits;
}

QfSession::~QfSession()
{
    // No more jobs: qf ends at the end of its input, within moments.
    if (d->process)
        d->process->finish(2000);
    d->end();
}

void QfSession::handDown(const std::vector<int> &descriptors)
{
    for (const int fd : descriptors)
        if (fd >= 0 && std::find(d->handed.begin(), d->handed.end(), fd) == d->handed.end())
            d->handed.push_back(fd);
}

QfResult QfSession::run(const QfJob &job)
{
    QfResult result = attempt(job);
    // The qf that failed was ended: a fresh one takes the job again.
    if (triedAgain(result, d->stopped)) {
        clearForRetry(job);
        result = attempt(job);
    }
    return result;
}

QfResult QfSession::attempt(const QfJob &job)
{
    QfResult result;
    handDown(job.descriptors);
    const bool lacks = std::any_of(job.descriptors.begin(), job.descriptors.end(), [this](int fd) {
        return std::find(d->inherited.begin(), d->inherited.end(), fd) == d->inherited.end();
    });
    if (d->process && lacks)
        d->end();
    if (!d->process || !d->process->running()) {
        d->end();
        d->inherited = d->handed;
        d->process = std::make_unique<platform::ChildProgram>();
        // Nobody reads what qf prints on its error channel.
        const bool started = d->process->start(
            qfProgram(),
            {QStringLiteral("--job"), QStringLiteral("serve"), QStringLiteral("--memory-mb"),
             QString::number(d->limits.memoryMb)},
            {d->inherited, qfEnvironment(), platform::OutputLimits{d->limits.answerBytes}, true});
        if (!started) {
            d->process.reset();
            return result; // Missing
        }
    }
    d->process->restartLimits();
    const QByteArray input = qfStandardInput(job);
    d->process->write(QByteArray(kTasks[int(job.task)]) + ' ' + QByteArray::number(input.size()) + ' ' +
                      qfWords(job.output) + ' ' + QByteArray::number(cpuSecondsOf(job, d->limits)) + '\n' +
                      input);
    // qf holds itself to the job's processor time; here only a qf that is
    // stuck is looked for.
    // A qf that reads a source on a share waits on it as a page helper does.
    platform::ChildWork work(pid_t(d->process->pid()), platform::readerWaits(-1, job.descriptors));
    QByteArray said;
    qsizetype scanned = 0; // what was looked through for the result line
    qsizetype at = -1;     // where the result line starts
    std::optional<QfOutcome> outcome;
    bool ended = false;
    while (!outcome) {
        if (d->stopped && d->stopped()) {
            outcome = QfOutcome::Stopped;
            break;
        }
        if (work.lookWhenDue() == platform::ChildWork::State::Stuck) {
            outcome = QfOutcome::Stuck;
            break;
        }
        d->process->pump(20);
        said += d->process->takeOutput();
        if (d->process->overflowed()) {
            // What came before the limit is no answer.
            said.clear();
            outcome = QfOutcome::SaidTooMuch;
            break;
        }
        // The result line ends the job's answer; only what came since the
        // last look is looked through.
        if (at < 0) {
            at = said.startsWith("result ") ? 0
                                            : said.indexOf("\nresult ", std::max<qsizetype>(0, scanned - 8));
            scanned = said.size();
        }
        const qsizetype end = at < 0 ? -1 : said.indexOf('\n', at + 1);
        if (end >= 0) {
            const QByteArray word =
                said.mid(said.indexOf(' ', at + 1) + 1, end - said.indexOf(' ', at + 1) - 1);
            for (const Said &s : kSaid)
                if (word == s.word)
                    outcome = s.outcome;
            if (!outcome)
                outcome = QfOutcome::Ended;
            // qf ends itself after a refusal on memory.
            ended = *outcome == QfOutcome::Refused;
            break;
        }
        if (!d->process->running()) {
            said += d->process->takeOutput();
            // qf ends itself after a refusal on memory or on its time.
            outcome = QfOutcome::Ended;
            for (const QfOutcome own : {QfOutcome::Refused, QfOutcome::TimedOut}) {
                const QByteArray line = "result " + qfOutcomeWord(own);
                if (said.startsWith(line) || said.contains('\n' + line))
                    outcome = own;
            }
            ended = true;
        }
    }
    const int pid = d->process->pid();
    if ((ended || *outcome >= QfOutcome::TimedOut) &&
        d->end(*outcome != QfOutcome::Stopped,
               [paths = QStringList{job.output, job.work}] { removeTemporariesBeside(paths); }) &&
        *outcome == QfOutcome::Stuck) {
        outcome = QfOutcome::Unanswered;
        result.letGoPid = pid;
    }
    result.outcome = *outcome;
    result.said = said;
    // One this session ended is cleared after once it is reaped.
    if (ended)
        removeLeftovers(job, result.outcome);
    return result;
}

bool qfMayTakeMore(const QfLimits &limits)
{
    return std::max<qint64>(limits.memoryMb, 1) * 1024 * 1024 < platform::HelperBudget::process().total();
}

int qfFilesAtOnce(const QfLimits &limits)
{
    if (limits.memoryMb <= 0)
        return 1;
    const qint64 megabytes = platform::HelperBudget::process().total() / (1024 * 1024);
    return int(std::max<qint64>(1, megabytes / limits.memoryMb));
}

} // namespace pdf
