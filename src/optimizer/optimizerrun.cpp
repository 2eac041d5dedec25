#include "optimizer/optimizerrun.h"

#include "optimizer/naming.h"
#include "optimizer/workfolder.h"
#include "pdf/compress.h"
#include "pdf/qfprocess.h"
#include "pdf/writtenpdf.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/mounttable.h"
#include "platform/publisher.h"
#include "run/blockwriter.h"
#include "run/runstate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <atomic>
#include <numeric>
#include <optional>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pdfoptimizer
{

void OptimizerResults::add(const RowResult &row)
{
    QMutexLocker lock(&m_mutex);
    m_rows.push_back(row);
}

std::vector<RowResult> OptimizerResults::take()
{
    QMutexLocker lock(&m_mutex);
    std::vector<RowResult> rows;
    rows.swap(m_rows);
    return rows;
}

namespace
{

// Files are compressed several at once, but each file's lines and result
// reach the screen together and in list order: a file is a block of the run's
// lines, opened in list order before any file starts. The progress value is
// the number of files finished in order.
class InOrder
{
public:
    InOrder(RunState &state, OptimizerResults &results, size_t count)
        : m_state(state), m_results(results), m_lines(state)
    {
        for (size_t i = 0; i < count; ++i)
            m_lines.open();
    }

    void line(size_t index, const QString &text) { m_lines.say(int(index), text); }

    void finished(size_t index, std::optional<RowResult> result = std::nullopt)
    {
        m_lines.close(int(index), [this, index, result = std::move(result)] {
            if (result)
                m_results.add(*result);
            m_state.setnowvalue(qint64(index) + 1);
        });
    }

private:
    RunState &m_state;
    OptimizerResults &m_results;
    run::BlockWriter m_lines; // ticket i: the file at index i
};

struct Context {
    const OptimizerOptions &options;
    RunState &state;
    InOrder &report;
    QString workfolder; // private to this run
    QString level;
    std::atomic<qint64> skippedbystop{0};
};

// Copies the document `from` over the staged file `to`. Only a regular file
// is read (a pipe swapped in for a listed file would hold the run for good),
// and by qf, as every byte of a document is: a copy whose reads never return
// ends only qf. A failure is the file's whole line, naming it by `shown`.
platform::Status copydocument(const QString &from, const QString &to, const QString &shown,
                              const std::function<bool()> &stopped)
{
    const platform::Result<platform::OpenedDocument> readable = platform::openDocument(from, shown);
    if (!readable)
        return readable.error();
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{readable->fd};
    // A qf let go on it holds its share gone.
    pdf::QfJob copy;
    copy.task = pdf::QfJob::Task::Copy;
    copy.input = from;
    copy.inputMount = platform::mountOfDescriptor(readable->fd);
    copy.output = to;
    // A copy holds a piece of the file at a time.
    pdf::QfLimits limits;
    limits.memoryMb = 256;
    const pdf::QfResult copied = pdf::runQf(copy, stopped, limits);
    switch (copied.outcome) {
    case pdf::QfOutcome::Smaller:
        return {};
    case pdf::QfOutcome::Stopped:
        return platform::Status::failure(platform::ErrorKind::Stopped, {});
    case pdf::QfOutcome::Unanswered:
        return platform::Status::failure(platform::ErrorKind::Unanswered,
                                         platform::couldNotBeRead(shown, platform::unansweredWords()));
    default:
        break;
    }
    const std::optional<platform::Error> said = pdf::qfSaidError(copied.said);
    if (said && said->kind == platform::ErrorKind::WriteFailed)
        return platform::Status::failure(said->kind,
                                         shown + QStringLiteral(" could not be saved: ") + said->message);
    if (said)
        return platform::Status::failure(said->kind, platform::couldNotBeRead(shown, said->message));
    return platform::Status::failure(platform::ErrorKind::WriteFailed,
                                     shown + QStringLiteral(" could not be copied: ") +
                                         pdf::qfReason(copied.outcome));
}

// A plain name replaces an earlier file of that name; a name the plan chose to
// avoid a source or another row's output ("Compressed_", "(2)") replaces
// nothing and moves on to "(3)", "(4)" … should it be taken.
platform::PublishOptions publishingfor(const OptimizerJob &job, const OutputPlan &plan,
                                       const QDateTime &modified)
{
    platform::PublishOptions options;
    options.modified = modified;
    if (QFileInfo(plan.output).fileName() != QFileInfo(job.path).fileName()) {
        options.placement = platform::Placement::NoReplace;
        const QByteArray output = platform::nativePath(plan.output);
        options.nextName = [output](int n) { return platform::numberedPath(output, n); };
    }
    return options;
}

// The version qpdf is asked for, as it writes it: "1.7" means 1.7 at
// extension level 8.
QString aswritten(const QString &version)
{
    return version == QLatin1String("1.7") ? QStringLiteral("1.7.8") : version;
}

// Copies what went in onto the staged output when the rewrite gave nothing
// better; a chosen version goes into its header. A copy is checked by its
// size: only the header's three digits may differ from what went in.
platform::Status copyunchanged(const QString &input, const QString &staged, int versionindex,
                               const pdf::QfFacts &facts, const QString &shown,
                               const std::function<bool()> &stopped)
{
    if (platform::Status copied = copydocument(input, staged, shown, stopped); !copied)
        return copied;
    if (versionindex > 0 && facts.known)
        qpdfencryptor::perlpdfversionoptimize(staged, versionindex, facts.version, facts.versionfloor);
    if (platform::fileSize(staged) != platform::fileSize(input))
        return platform::Status::failure(platform::ErrorKind::WriteFailed,
                                         shown +
                                             QStringLiteral(" could not be saved: its copy is not whole"));
    return {};
}

// "<name> could not be saved: <reason>", from an error of the publisher,
// whichever name of the output it gave.
QString savefailure(const QString &shown, const platform::Error &error)
{
    return shown + QStringLiteral(" could not be saved: ") + platform::failureReason(error);
}

// The row's result when an output was written. The file itself is only ever
// opened and rewritten by qf, under its memory limit and deadline.
std::optional<RowResult> processone(Context &c, const OptimizerJob &job, const OutputPlan &plan,
                                    qsizetype index)
{
    const auto say = [&c, index](const QString &line) { c.report.line(size_t(index), line); };
    const platform::PathFacts source = platform::pathFacts(job.path);
    const QString name = platform::shownName(QFileInfo(job.path).fileName());
    // Read before anything is written: the source may be the output's neighbour.
    const QDateTime modified = c.options.mretaindate ? source.modified : QDateTime();
    if (source.stopped) {
        ++c.skippedbystop;
        return std::nullopt;
    }
    if (!source.exists) {
        say(source.unanswered ? platform::unansweredFile(name).message : platform::notFound(name));
        return std::nullopt;
    }
    if (plan.output.isEmpty()) {
        say(plan.line);
        return std::nullopt;
    }
    // A pipe, a device or a folder under the document's name is never read.
    // The share it lies on is known by its descriptor: a qf let go on it
    // holds that share gone.
    int mount = -1;
    if (const platform::Result<platform::OpenedDocument> readable = platform::openDocument(job.path, name);
        !readable) {
        if (readable.kind() == platform::ErrorKind::Stopped)
            ++c.skippedbystop;
        else
            say(readable.message());
        return std::nullopt;
    } else {
        mount = platform::mountOfDescriptor(readable->fd);
        ::close(readable->fd);
    }
    say(QStringLiteral("Compressing ") + name);
    if (!plan.line.isEmpty())
        say(plan.line);

    // Stop and abandon kill a qf at work at once.
    const auto stopped = [&c] { return c.state.stopRequested(); };
    const QString password = job.password.trimmed();
    const QString savefolder = c.options.msavein;
    platform::PendingFile output(plan.output);
    if (!platform::makeFolders(savefolder)) {
        // One on a share that stopped answering is there, unseen; one whose
        // making or look the run's Stop or Quit ended is no fault of the
        // folder's.
        const platform::PathFacts there = platform::pathFacts(savefolder);
        const bool stopped = there.stopped || (c.state.stopRequested() && !there.exists);
        if (stopped)
            ++c.skippedbystop;
        say(name + QStringLiteral(" could not be saved: ") +
            (there.unanswered ? platform::folderStoppedAnswering()
             : stopped        ? QStringLiteral("the run was stopped")
                              : QStringLiteral("the save folder cannot be made")));
        return std::nullopt;
    }
    if (const platform::Status made = output.create(); !made) {
        say(savefailure(name, made.error()));
        return std::nullopt;
    }
    const QString staged = output.temporaryPath();
    const QString work = QDir(c.workfolder).filePath(QStringLiteral("work-%1.pdf").arg(index));
    pdf::QfJob rewrite;
    rewrite.task = pdf::QfJob::Task::Optimize;
    rewrite.input = job.path;
    rewrite.output = staged;
    rewrite.work = c.options.mquality > 5 ? work : QString();
    rewrite.level = c.level;
    rewrite.versionindex = int(c.options.mpdfversionnumber1);
    rewrite.ownerpassword = password;
    rewrite.inputMount = mount;
    const pdf::QfResult rewritten = pdf::runQf(rewrite, stopped);
    const QString input = rewritten.workused ? work : job.path;
    const pdf::QfFacts &facts = rewritten.facts;
    const auto cleanup = [&] {
        QFile::remove(work);
        output.discard();
    };
    // Begun and not written: its line says so, beside the count of the
    // files the stop left.
    const auto stoppedHere = [&] {
        cleanup();
        ++c.skippedbystop;
        say(name + QStringLiteral(" could not be saved: the run was stopped"));
        return std::nullopt;
    };
    if (rewritten.outcome == pdf::QfOutcome::Stopped)
        return stoppedHere();
    if (rewritten.outcome == pdf::QfOutcome::Damaged || rewritten.outcome == pdf::QfOutcome::WrongPassword) {
        cleanup();
        const bool nopassword = rewritten.outcome == pdf::QfOutcome::WrongPassword && password.isEmpty();
        say(name + QStringLiteral(" could not be opened: ") +
            (nopassword ? QStringLiteral("it is locked and no password was given")
                        : pdf::qfReason(rewritten.outcome)));
        return std::nullopt;
    }
    // No copy either where qf could not be started (a copy is made by qf), or
    // where it was found stuck: it slept the whole stuck stretch on the
    // file's reads (a share that stopped answering, or one that drips) or on
    // the save folder, where the qf of a copy would sleep another stretch.
    if (rewritten.outcome == pdf::QfOutcome::Missing || rewritten.outcome == pdf::QfOutcome::Stuck) {
        cleanup();
        say(name + QStringLiteral(" could not be optimised: ") + pdf::qfReason(rewritten.outcome));
        return std::nullopt;
    }
    // A file whose reads do not return is not copied either: the copy would
    // wait on the same share.
    if (rewritten.outcome == pdf::QfOutcome::Unanswered) {
        cleanup();
        say(platform::couldNotBeRead(name, platform::unansweredWords()));
        return std::nullopt;
    }
    // qf's own reason when it could not rewrite the file; when that is the
    // save folder (a full disk), a copy would meet the same wall, and so
    // would a copy of a file whose bytes could not be read.
    const std::optional<platform::Error> said = pdf::qfSaidError(rewritten.said);
    if (rewritten.outcome == pdf::QfOutcome::Failed && said &&
        (said->kind == platform::ErrorKind::WriteFailed || said->kind == platform::ErrorKind::Unreadable)) {
        cleanup();
        say(said->kind == platform::ErrorKind::Unreadable
                ? platform::couldNotBeRead(name, said->message)
                : name + QStringLiteral(" could not be saved: ") + said->message);
        return std::nullopt;
    }

    const int versionindex = int(c.options.mpdfversionnumber1);
    // The version the protection needs when the one asked for is too low for
    // it; only said of a file written at that version.
    QString kept;
    if (facts.known) {
        const QString wanted = aswritten(qpdfencryptor::pdfversionforindex(versionindex, facts.version));
        if (const QString needed = qpdfencryptor::higherversion(wanted, facts.versionfloor); needed != wanted)
            kept = needed;
    }

    // What qf wrote stands once it opens with the row's password and has the
    // source's pages and protection (the same revision, permissions and
    // method), as qf read it back from its file, and opens here as a PDF of
    // those pages (or of as many as readers find in the source).
    const bool stands =
        rewritten.outcome == pdf::QfOutcome::Smaller && rewritten.output.known &&
        rewritten.output.pages == facts.pages && rewritten.output.encrypted == facts.encrypted &&
        qpdfencryptor::keepsprotection(facts.protection, rewritten.output.protection) &&
        pdf::checkWrittenCopy(staged, password, facts.pages, job.path, -1, &c.state.stopFlag()).ok();
    QString copiedline; // said once the copy stands under its name
    if (!stands) {
        // Without its facts (qf ended while it opened the file) the source
        // goes as it is, its header too.
        if (const platform::Status copied = copyunchanged(input, staged, versionindex, facts, name, stopped);
            !copied) {
            if (copied.kind() == platform::ErrorKind::Stopped)
                return stoppedHere();
            cleanup();
            say(copied.message());
            return std::nullopt;
        }
        // A copy is at the version its header says: a source copied as it
        // came keeps its own, whatever its protection needs.
        if (kept.left(3) != qpdfencryptor::headerversion(staged))
            kept.clear();
        if (rewritten.outcome != pdf::QfOutcome::NoGain) {
            const QString reason = rewritten.outcome == pdf::QfOutcome::Smaller
                                       ? QStringLiteral("its rewrite did not read back as it should")
                                   : rewritten.outcome == pdf::QfOutcome::Failed
                                       ? (said ? said->message : QStringLiteral("it could not be rewritten"))
                                       : pdf::qfReason(rewritten.outcome);
            copiedline = name + QStringLiteral(" could not be optimised and was copied unchanged: ") + reason;
        }
    }
    if (!kept.isEmpty())
        say(qpdfencryptor::keptprotectionline(name, kept));
    QFile::remove(work);
    const platform::Result<QString> placed = output.publish(publishingfor(job, plan, modified));
    if (!placed) {
        output.discard();
        say(savefailure(name, placed.error()));
        return std::nullopt;
    }
    if (!copiedline.isEmpty())
        say(copiedline);
    return RowResult{job.rowid, getfilesize(placed.value()), placed.value()};
}

} // namespace

void run(const OptimizerOptions &options, const OptimizerJobs &jobs, RunState &state,
         OptimizerResults &results)
{
    // A call on a file that waits (platform/filecalls.h) ends with the run's
    // Stop or Quit; what the run writes into its folder only with a Quit.
    const platform::filecalls::StopScope stop(&state.stopFlag(), options.msavein);
    // Recorded as this process's, so that the next start of the application
    // clears it when this run is killed (optimizer/workfolder.h).
    const WorkFolder workfolder(QDir::tempPath());
    InOrder report(state, results, jobs.size());
    Context c{options, state, report, workfolder.path(), QString::number(options.mquality), {}};
    if (!workfolder.isValid()) {
        state.prependtexttoadd(
            QStringLiteral("The compression cannot start: its work files cannot be made: ") +
            platform::temporaryFolderReason(workfolder.error()));
        return;
    }
    const std::vector<OutputPlan> plans = planoutputs(options.msavein, jobs);
    std::vector<qsizetype> order(jobs.size());
    std::iota(order.begin(), order.end(), 0);
    QThreadPool pool;
    // Each file is rewritten by a qf of its own: as many at once as their
    // memory limits allow together.
    pool.setMaxThreadCount(
        std::max(1, std::min({QThread::idealThreadCount(), int(jobs.size()), pdf::qfFilesAtOnce()})));
    QtConcurrent::blockingMap(&pool, order, [&](qsizetype i) {
        const platform::filecalls::StopScope stop(&state.stopFlag(), options.msavein);
        if (state.stopRequested()) {
            ++c.skippedbystop;
            report.finished(size_t(i));
            return;
        }
        report.finished(size_t(i), processone(c, jobs[size_t(i)], plans[size_t(i)], i));
    });
    const qint64 left = c.skippedbystop;
    if (left > 0)
        state.prependtexttoadd(QStringLiteral("The run was stopped: %1 %2 not compressed")
                                   .arg(left)
                                   .arg(left == 1 ? QStringLiteral("PDF was") : QStringLiteral("PDFs were")));
}

} // namespace pdfoptimizer
