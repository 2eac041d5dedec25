#pragma once
// The options snapshot and the job rows of a "PDF Optimizer" run: values the
// run's starter copies from the page when Start is pressed, so the run never
// reads a control or a list cell while it works.

#include <QString>
#include <QtGlobal>
#include <vector>

struct OptimizerOptions {
    QString msavein;               // the save folder, trimmed
    qint64 mquality = 1;           // compression level 1 to 9
    qint64 mpdfversionnumber1 = 0; // row index in the PDF version list
    bool mretaindate = false;      // outputs keep the source's modification date
};

namespace pdfoptimizer
{

// One listed PDF. The row id names the list row the result goes back to; a
// row deleted meanwhile simply finds no row.
struct OptimizerJob {
    qint64 rowid = 0;
    QString path;
    QString password; // the unlock password, "" when none; held for the run only
};
using OptimizerJobs = std::vector<OptimizerJob>;

} // namespace pdfoptimizer
