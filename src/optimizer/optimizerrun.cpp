#include "optimizer/optimizerrun.h"

#include "optimizer/naming.h"
#include "pdf/compress.h"
#include "platform/allocator.h"
#include "platform/publisher.h"
#include "run/blockwriter.h"
#include "run/runstate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <atomic>
#include <numeric>
#include <optional>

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

bool copyonto(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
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
        const QByteArray output = QFile::encodeName(plan.output);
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

// The row's result when an output was written.
std::optional<RowResult> processone(Context &c, const OptimizerJob &job, const OutputPlan &plan,
                                    qsizetype index)
{
    const auto say = [&c, index](const QString &line) { c.report.line(size_t(index), line); };
    const QFileInfo source(job.path);
    const QString name = source.fileName();
    // Read before anything is written: the source may be the output's neighbour.
    const QDateTime modified = c.options.mretaindate ? source.lastModified() : QDateTime();
    if (!source.exists()) {
        say(name + QStringLiteral(" Not Found"));
        return std::nullopt;
    }
    if (plan.output.isEmpty()) {
        say(plan.line);
        return std::nullopt;
    }
    say(QStringLiteral("Compressing ") + name);
    if (!plan.line.isEmpty())
        say(plan.line);

    const QString password = job.password.trimmed();
    const qpdfencryptor::PdfFacts facts = qpdfencryptor::readpdffacts(job.path, password);
    if (!facts.opened) {
        say(name + QStringLiteral(" could not be opened"));
        return std::nullopt;
    }
    const QString savefolder = c.options.msavein;
    if (!QDir().mkpath(savefolder)) {
        say(name + QStringLiteral(" could not be saved: the save folder cannot be made"));
        return std::nullopt;
    }

    QString input = job.path;
    const QString work = QDir(c.workfolder).filePath(QStringLiteral("work-%1.pdf").arg(index));
    if (c.options.mquality > 5 &&
        qpdfencryptor::compresspdf(job.path, work, c.level, password, password, true))
        input = work;

    const int versionindex = int(c.options.mpdfversionnumber1);
    const QString wanted = qpdfencryptor::pdfversionforindex(versionindex, facts.version);
    const QString kept = qpdfencryptor::higherversion(aswritten(wanted), facts.versionfloor);
    if (kept != aswritten(wanted))
        say(qpdfencryptor::keptprotectionline(name, kept));

    platform::PendingFile output(plan.output);
    const QString staged = output.create() ? output.temporaryPath() : QString();
    bool written = false;
    if (!staged.isEmpty()) {
        const qpdfencryptor::OptimizeResult optimized =
            qpdfencryptor::OptimizePDF(input, wanted, password, c.level, staged);
        if (!optimized.ok())
            say(name + QStringLiteral(" could not be optimised and was copied unchanged"));
        // What went in stays when qpdf made it no smaller or failed.
        if (!optimized.ok() || QFileInfo(input).size() < QFileInfo(staged).size()) {
            written = copyonto(input, staged);
            if (written && versionindex > 0)
                qpdfencryptor::perlpdfversionoptimize(staged, versionindex, facts.version,
                                                      facts.versionfloor);
        } else {
            written = true;
        }
    }
    QFile::remove(work);
    if (written) {
        const qpdfencryptor::PdfFacts result = qpdfencryptor::readpdffacts(staged, password);
        written = result.opened && result.pages == facts.pages && result.encrypted == facts.encrypted;
    }
    QString published;
    if (written) {
        const platform::Result<QString> placed = output.publish(publishingfor(job, plan, modified));
        written = placed.ok();
        if (written)
            published = placed.value();
    }
    if (!written) {
        output.discard();
        say(name + QStringLiteral(" could not be saved in the save folder"));
        return std::nullopt;
    }
    return RowResult{job.rowid, getfilesize(published), published};
}

} // namespace

void run(const OptimizerOptions &options, const OptimizerJobs &jobs, RunState &state,
         OptimizerResults &results)
{
    QTemporaryDir workfolder;
    InOrder report(state, results, jobs.size());
    Context c{options, state, report, workfolder.path(), QString::number(options.mquality), {}};
    if (!workfolder.isValid()) {
        state.prependtexttoadd(QStringLiteral("The compression cannot start: no room for its work files"));
        return;
    }
    const std::vector<OutputPlan> plans = planoutputs(options.msavein, jobs);
    // zlib's level is one for the whole process: set before any file starts.
    qpdfencryptor::setcompressionlevel(c.level);
    // Every stream libqpdf recompresses frees a few hundred kilobytes of zlib
    // state; under glibc's defaults each free hands the top of the worker's
    // heap back to the system, and that trimming took half the run's time.
    platform::keepLargeBuffersInHeap();

    std::vector<qsizetype> order(jobs.size());
    std::iota(order.begin(), order.end(), 0);
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, std::min(QThread::idealThreadCount(), int(jobs.size()))));
    QtConcurrent::blockingMap(&pool, order, [&](qsizetype i) {
        if (state.pleasestop) {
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
