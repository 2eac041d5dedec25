#pragma once
// The optimizer run: compresses every listed PDF into the save folder at the
// chosen level and version, and reports each new size.
//
// Per file, in order: the source's dates are read first; a missing source
// gets "<name> Not Found"; "Compressing <name>"; above level 5 the pictures
// are re-encoded (qpdfencryptor::compresspdf) into a private work file; qpdf's
// job rewrites the smaller of source and work file; when its result is larger
// than what went in, or it fails, that input is copied instead (its header
// patched when a version was chosen). The result is written under a unique
// name in the save folder, checked (it opens with the row's password, has the
// source's pages and is encrypted when the source was), given the source's
// modification date when asked, and only then renamed onto its output name.
// No source is ever written: see planoutputs.
//
// Threads: run() works on the calling thread with a pool of its own (at most
// the cores, one file per thread); it reports through the RunState (status
// lines, the count of files done, the stop request between files) and the
// results collector. Though files are worked at once, each file's lines and
// result are reported together and in list order, and the count of files
// done counts them in that order. Nothing throws.

#include "optimizer/optimizeroptions.h"

#include <QMutex>
#include <QString>
#include <vector>

class RunState;

namespace pdfoptimizer
{

// What became of one job: the size text of its output, and the output's path
// (empty when none was written).
struct RowResult {
    qint64 rowid = 0;
    QString newsize;
    QString output;
};

// Finished rows, handed from the run to the screen side. Any thread.
class OptimizerResults
{
public:
    void add(const RowResult &row);
    // The rows finished since the last take.
    std::vector<RowResult> take();

private:
    QMutex m_mutex;
    std::vector<RowResult> m_rows;
};

void run(const OptimizerOptions &options, const OptimizerJobs &jobs, RunState &state,
         OptimizerResults &results);

} // namespace pdfoptimizer
