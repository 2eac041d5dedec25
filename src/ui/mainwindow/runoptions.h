#pragma once
// The option snapshots the window is made of. The conversion run's snapshot
// lives with its engines; the others wait here until theirs move too.

#include "convert/runoptions.h"

#include <QtGlobal>

// The snapshot of a "PDF Optimizer" run; its save folder and compression
// level go into msavein and mquality of OutputOptions.
struct OptimizerOptions {
    qint64 mpdfversionnumber1 = 0; // row index in the PDF version list
    bool mretaindate = false;      // outputs keep the source's file dates
};
