#pragma once
// The optimizer run: compresses every listed PDF into the save folder at the
// chosen level and version, and reports each new size.
//
// Per file, in order: the source's dates are read first; a missing source
// gets "<name> Not Found"; "Compressing <name>"; then the file is rewritten in
// the bundled qf (pdf::runQf: its own process, memory limit and deadline, the
// password on its standard input), which reads the file's facts, above level
// 5 re-encodes the pictures (qpdfencryptor::compresspdf) into a private work
// file, and lets qpdf's job rewrite the smaller of source and work file into
// the output's staged file. When that result is larger than what went in, or
// qf fails, is refused, killed or times out, that input is copied instead
// (its header patched when a version was chosen) with a line that says why.
// The result is written under a unique name in the save folder, checked (qf
// read it back: it opens with the row's password, has the source's pages and
// is encrypted when the source was; a copy has its source's size), given the
// source's modification date when asked, and only then renamed onto its
// output name. The application itself never opens a file with libqpdf.
// No source is ever written: see planoutputs.
//
// Threads: run() works on the calling thread with a pool of its own (at most
// the cores, and no more qf at once than their memory limits allow, one file
// per thread); Stop and abandon kill a qf at work at once. It reports through the RunState (status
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
