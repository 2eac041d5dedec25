#pragma once
// Rewriting a user's PDF in the bundled filter runner `qf` rather than in the
// application: libqpdf holds a stream many times over while it rewrites it,
// and an object stream is unpacked as soon as a file is opened, so a small
// hostile file could otherwise take the application's memory. Each file gets
// a `qf` process of its own, started by absolute path with an argument list
// (never a shell), under an address-space limit and a share of processor
// time that qf holds itself to (platform/cpulimit.h: a share by the bytes it
// reads, and more by the pages it finds); the passwords go on its standard
// input, never on its command line or in its environment. Nothing here counts
// the clock: a busy machine makes a file slower, never a failure. A qf that
// sleeps without any work for long is stuck and is killed.
//
// The application keeps what a user sees: qf writes only the path it is
// given (a publisher's pending file, or a work file of the run), and the
// caller validates, publishes or falls back to an unchanged copy.
//
// What qf says on standard output, one line each, in this order:
//   facts <pages> <0|1 encrypted> <version> <version floor, "-" for none>
//         [<V> <R> <P> <stream method> <string method> <file method>]
//                            (optimize and facts: as soon as the file opened;
//                            the protection when it is encrypted, each method
//                            "none", "unknown", "rc4", "aes" or "aesv3")
//   work                     (optimize: the work file was compressed and went in)
//   output <pages> <0|1> <version> <floor> [<protection>]
//                            (optimize: the facts of the rewrite, read back from
//                            its file, when it stands)
//   source <n> <pages> <version> <device> <inode> <size> <modified ns> <changed ns> <digest>
//                            (source: the n-th source (from 0) opened, and the
//                            file as it was read, its bytes' digest in hex;
//                            then a line each page, and "done <n>")
//   page <llx> <lly> <urx> <ury> <rotate>
//                            (source: a page's media box and turn, in order)
//   unopened <n> <kind> <words>
//                            (source: the n-th source did not open; "done <n>")
//   failed <step> <kind> <words>
//                            (build: a step that could not be taken, and why)
//   left <source> changed | left <source> <kind> <words>
//                            (build: the n-th source of the plan is left out of
//                            the output, all its pages, because it changed
//                            while it was read, or why else)
//   stamped <pages> <version or ->
//                            (stamp: the copy stands, read back; the version
//                            it was raised to, bates/stamprequest.h)
//   error <kind> <words>     (source, build, stamp, optimize, facts: why the
//                            file is not there, or could not be read)
//   result <word>            the outcome, as its exit status says it too
// <words> are the user's words, percent-encoded UTF-8 after an "=".
// What qf says is read up to a limit (QfLimits::answerBytes): a qf that says
// more is killed, and its job answers SaidTooMuch.
//
// Threads: any thread, several calls at once; runQf blocks its caller.

#include "pdf/protection.h"
#include "platform/result.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform
{
class HelperBudget;
struct ProcessResult;
} // namespace platform

namespace pdf
{

enum class QfOutcome {
    Smaller,       // the output stands and is smaller (facts: the file opened)
    NoGain,        // nothing smaller came of it
    Refused,       // its data unpacks past the budget or the memory limit
    Damaged,       // it does not open as a PDF
    WrongPassword, // the passwords do not open it
    Failed,        // it opened but could not be rewritten
    TimedOut,      // it spent the processor time it was given
    Ended,         // ended without a result (killed, crashed)
    Stopped,       // killed because the run was stopped
    Missing,       // qf could not be started
    SaidTooMuch,   // killed because it said more than any answer holds
    Stuck,         // killed because it slept without any work for long
    Unanswered,    // stuck, and it did not end when killed: asleep on a read of the file that does not
                   // return (its share stopped answering); let go (platform/child.h), never tried again
};

// The word of a result line and the exit status of each outcome qf gives
// itself ("smaller" 0, "nogain" 1, "refused" 3, "damaged" 4, "wrongpassword"
// 5, "failed" 6, "timedout" 7); 2 is a wrong command line.
QByteArray qfOutcomeWord(QfOutcome outcome);
int qfExitCode(QfOutcome outcome);
// Why a file was not rewritten, in the user's words ("" for Smaller, NoGain).
QString qfReason(QfOutcome outcome);
// Why a job ended without an answer of qf's own, in the user's words, for a
// line about the file qf `does` something to ("reads", "writes", "stamps"):
// "it needs more processor time than a file may take", "the program that stamps it ended
// before it was done".
QString qfEndedReason(QfOutcome outcome, const QString &does);
// Whether a job that ended so is tried once more in a fresh qf: one that could
// not be started, or ended without saying how its job went (killed from
// outside, crashed), may have met something of the machine's rather than of
// the file's. One found stuck is not: it slept the whole stuck stretch
// without work, waiting on the file's reads (a share that stopped answering
// or drips) or on the folder it writes in, where another qf, to try the job
// again or to copy the file, would wait another stretch. An answer of qf's
// own (a refusal, its time spent, a damaged file) stands, as does a stop.
bool qfTriedAgain(QfOutcome outcome);

struct QfFacts {
    bool known = false; // qf said them
    int pages = 0;
    bool encrypted = false;
    QString version;      // "1.7", "1.7.8"
    QString versionfloor; // "" when not encrypted
    // What a reader is told of its encryption; none when it is not encrypted
    // (or qf did not say).
    std::optional<qpdfencryptor::Protection> protection;
};
// The line "<label> <pages> <0|1> <version> <floor> [<protection>]".
QByteArray qfFactsLine(const QByteArray &label, const QfFacts &facts);

struct QfJob {
    enum class Task {
        Compress, // compresspdf(input, output, level, owner, user), the input kept
        Optimize, // the optimizer's rewrite: facts; above level 5 compresspdf into
                  // `work`; OptimizePDF at the version row's version into output
        Facts,    // facts only (owner password)
        Source,   // what a build needs of each source of standard input (a
                  // line each: path and password, as qfWords, then the
                  // descriptor qf inherits, or -1, and the file's state as
                  // platform::fileStateWords says it): its pages and boxes
        Build,    // replays the build plan of standard input into output
        Serve,    // takes source and build jobs one after another (QfSession)
        Stamp,    // Bates numbers into the input, written into output (the
                  // request of bates/stamprequest.h follows the passwords)
        Copy,     // the input's bytes as they are, into output (which exists): a
                  // copy whose reads may never return is made where that ends
                  // only qf
    };
    Task task = Task::Compress;
    QString input;
    int inputfd = -1; // the input as a descriptor qf inherits, rather than by name
    // Source and build jobs: the sources' descriptors that qf inherits under
    // the same numbers, which their lines name (platform/pdfbuildplan.h).
    std::vector<int> descriptors;
    QString output;
    QString work; // Optimize: the work file of the picture pass; "" for none
    QString level = QStringLiteral("2");
    int versionindex = 0;  // Optimize: the row of the PDF version list
    long memoryMb = 0;     // set by runQf from its limits
    double cpuSeconds = 0; // set by runQf and QfSession from the limits and the input; 0: no limit
    QString ownerpassword;
    QString userpassword;
    QByteArray plan; // Build: the plan's bytes; Source: the sources; Stamp: the request; after the passwords
    qint64 inputbytes = -1; // what the processor time counts; -1: the input's size
    // runQf tries a job once more itself (see there). A caller that goes on
    // from where a job's qf ended (the sources it read stand) asks for one
    // attempt, and for the whole budget when the job is to have it alone.
    bool oneAttempt = false;
    bool wholeBudget = false;
    // The mount of the input named by path (platform/mounttable.h), which a
    // qf let go on it holds gone; an input given as a descriptor is known by
    // it. -1: none known.
    int inputMount = -1;
};

// The user's words, or a path, as one word of a line ("=" and percent-encoded
// UTF-8; a path's bytes as the file system holds them), and back.
QByteArray qfWords(const QString &words);
QString qfWordsText(const QByteArray &word);

// The argument list of a job (never a password), and what goes on qf's
// standard input: each password as one percent-encoded UTF-8 line, then a
// build's plan.
QStringList qfArguments(const QfJob &job);
QByteArray qfStandardInput(const QfJob &job);
// qf's side: the job of a "--job" command line (none for any other), and the
// passwords from its standard input.
std::optional<QfJob> parseQfArguments(int argc, const char *const *argv);
void readQfPasswords(QfJob &job, const QByteArray &standardInput);

struct QfLimits {
    // The address space of each qf: the heaviest good file (a 64 MB content
    // stream, a 256 MB picture) fits. A qf of one file (runQf) takes it from
    // the memory budget the page helpers share (pagehelper/helperbudget.h),
    // at most the whole of it, and waits for room, so that no number of files
    // at once passes that budget.
    long memoryMb = 1024;
    // The processor time of a job: cpuSeconds, plus cpuSecondsPerMegabyte
    // for each megabyte of its input, plus what the pages it finds add
    // (platform/cpulimit.h), so a small bomb ends in seconds while a large
    // scan or a long document has its time.
    double cpuSeconds = 25;
    double cpuSecondsPerMegabyte = 2;
    // The most qf may say about one job: a source job says a line a page.
    qint64 answerBytes = 64LL * 1024 * 1024;
};

struct QfResult {
    QfOutcome outcome = QfOutcome::Missing;
    QfFacts facts;         // of the input
    QfFacts output;        // Optimize: of the rewrite as read back from its file
    bool workused = false; // Optimize: the work file went into the rewrite
    QByteArray said;       // all qf said, for the lines a task has of its own
    // Unanswered: the qf let go, asleep on what it read until it ends (the
    // caller that knows which source that was holds its share gone while it
    // sleeps, platform/filecalls.h).
    int letGoPid = -1;
};
// The outcome of a finished qf: its result line, else how it ended.
QfResult parseQfResult(const platform::ProcessResult &process);
// qf's own reason, "error <kind> <words>", when it gave one.
std::optional<platform::Error> qfSaidError(const QByteArray &said);
// The kind of failure a word of qf's names: one qf may give of a file
// itself (up to Stopped, and Unreadable: its bytes could not be read), none
// for any other word; what ran out or failed in reading it is the
// application's own view of how qf ended.
std::optional<platform::ErrorKind> qfSaidKind(const QByteArray &word);

// The bundled program: Contents/Resources/qf.
QString qfProgram();
// The environment every qf starts with: this process's, and glibc's wish
// for a heap on huge pages (glibc.malloc.hugetlb=1, beside any tunables
// already set, unless they set that one). qf reads and builds documents of
// hundreds of megabytes object by object, and its heap grows as it reads;
// where the system gives huge pages on request (transparent huge pages in
// "madvise" mode) that growth costs a page fault for every 2 MB rather than
// every 4 KB.
QProcessEnvironment qfEnvironment();
// Runs one job under `limits`. `stopped` is asked every few milliseconds; when
// it says yes, qf is killed and the answer is Stopped. A qf that could not be
// started or ended without its result (killed, crashed) is replaced and the
// job tried once more before that is its answer (qfTriedAgain(); never after
// a stop); one found stuck is its answer at once. A qf that ended in any way but its own leaves no temporary
// file of its own beside `output`, nor a work file.
QfResult runQf(QfJob job, const std::function<bool()> &stopped = {}, const QfLimits &limits = {});
// The same, its memory a share of `budget` rather than of the one all the
// application's helpers share (tests: that one is made once a process).
QfResult runQf(QfJob job, const std::function<bool()> &stopped, const QfLimits &limits,
               platform::HelperBudget &budget);
// One qf that takes a run's source and build jobs one after another, so a
// run that writes many outputs starts one process, not one an output. Each
// job has its processor time; a qf that dies, overruns, is stuck or is
// stopped answers that job as runQf would (a job it did not answer is tried
// once more in a fresh qf where runQf's would be) and is replaced at the next
// job.
// Jobs go on qf's standard input as a line "<task> <bytes> <output, as
// qfWords> <processor seconds>" and the bytes runQf would send; qf answers each as runQf's qf does, ending
// with its result line. Used by one thread; not for the optimizer's or the compression's jobs.
class QfSession
{
public:
    explicit QfSession(std::function<bool()> stopped = {}, const QfLimits &limits = {});
    ~QfSession();
    QfSession(const QfSession &) = delete;
    QfSession &operator=(const QfSession &) = delete;

    QfResult run(const QfJob &job);
    // Descriptors every qf of the session inherits (a run's sources, open
    // for the whole run), besides those a job names; a qf that lacks one a
    // job names is replaced by one that has them all.
    void handDown(const std::vector<int> &descriptors);

private:
    QfResult attempt(const QfJob &job);

    struct Impl;
    std::unique_ptr<Impl> d;
};

// How many qf may run at once with these limits: their address spaces
// together within the page helpers' memory budget, at least one.
int qfFilesAtOnce(const QfLimits &limits = {});
// Whether a job refused for memory under these limits may be given more:
// the whole budget, alone.
bool qfMayTakeMore(const QfLimits &limits = {});

} // namespace pdf
