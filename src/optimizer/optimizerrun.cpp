#include "optimizer/optimizerrun.h"

#include "app/runstate.h"
#include "optimizer/naming.h"
#include "pdf/compress.h"
#include "platform/allocator.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <atomic>
#include <cstdio>
#include <numeric>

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

struct Context {
    const OptimizerOptions &options;
    RunState &state;
    OptimizerResults &results;
    QString workfolder; // private to this run
    QString level;
    std::atomic<qint64> done{0};
    std::atomic<qint64> skippedbystop{0};
};

// A unique, still empty file in the save folder that a finished output is
// built under before it takes its real name.
QString stagingname(const QString &folder)
{
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral(".folvane-XXXXXX.pdf")));
    file.setAutoRemove(false);
    return file.open() ? file.fileName() : QString();
}

bool copyonto(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

bool setmodified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.setFileTime(when, QFileDevice::FileModificationTime);
}

// The version qpdf is asked for, as it writes it: "1.7" means 1.7 at
// extension level 8.
QString aswritten(const QString &version)
{
    return version == QLatin1String("1.7") ? QStringLiteral("1.7.8") : version;
}

void processone(Context &c, const OptimizerJob &job, const OutputPlan &plan, qsizetype index)
{
    const QFileInfo source(job.path);
    const QString name = source.fileName();
    // Read before anything is written: the source may be the output's neighbour.
    const QDateTime modified = c.options.mretaindate ? source.lastModified() : QDateTime();
    if (!source.exists()) {
        c.state.prependtexttoadd(name + QStringLiteral(" Not Found"));
        return;
    }
    if (plan.output.isEmpty()) {
        c.state.prependtexttoadd(plan.line);
        return;
    }
    c.state.prependtexttoadd(QStringLiteral("Compressing ") + name);
    if (!plan.line.isEmpty())
        c.state.prependtexttoadd(plan.line);

    const QString password = job.password.trimmed();
    const qpdfencryptor::PdfFacts facts = qpdfencryptor::readpdffacts(job.path, password);
    if (!facts.opened) {
        c.state.prependtexttoadd(name + QStringLiteral(" could not be opened"));
        return;
    }
    const QString savefolder = c.options.msavein;
    if (!QDir().mkpath(savefolder)) {
        c.state.prependtexttoadd(name +
                                 QStringLiteral(" could not be saved: the save folder cannot be made"));
        return;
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
        c.state.prependtexttoadd(name + QStringLiteral(" keeps its password protection as PDF ") +
                                 kept.left(3));

    const QString staged = stagingname(savefolder);
    bool written = false;
    if (!staged.isEmpty()) {
        const qpdfencryptor::OptimizeResult optimized =
            qpdfencryptor::OptimizePDF(input, wanted, password, c.level, staged);
        if (!optimized.ok())
            c.state.prependtexttoadd(name +
                                     QStringLiteral(" could not be optimised and was copied unchanged"));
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
    if (written && c.options.mretaindate)
        setmodified(staged, modified);
    if (written)
        written = std::rename(QFile::encodeName(staged).constData(),
                              QFile::encodeName(plan.output).constData()) == 0;
    if (!written) {
        if (!staged.isEmpty())
            QFile::remove(staged);
        c.state.prependtexttoadd(name + QStringLiteral(" could not be saved in the save folder"));
        return;
    }
    c.results.add({job.rowid, getfilesize(plan.output), plan.output});
}

} // namespace

void run(const OptimizerOptions &options, const OptimizerJobs &jobs, RunState &state,
         OptimizerResults &results)
{
    QTemporaryDir workfolder;
    Context c{options, state, results, workfolder.path(), QString::number(options.mquality), {}, {}};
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
            return;
        }
        processone(c, jobs[size_t(i)], plans[size_t(i)], i);
        state.setnowvalue(++c.done);
    });
    const qint64 left = c.skippedbystop;
    if (left > 0)
        state.prependtexttoadd(QStringLiteral("The run was stopped: %1 %2 not compressed")
                                   .arg(left)
                                   .arg(left == 1 ? QStringLiteral("PDF was") : QStringLiteral("PDFs were")));
}

} // namespace pdfoptimizer
