#pragma once
// Everything one conversion run works from, taken when Start is pressed: the
// options snapshot, the run table, the application's version and the few
// values that stay on the window otherwise (the caption colour, the watermark
// picture, the custom page format mode's text). The run owns its copy; nothing
// the user changes afterwards reaches it. The table's passwords live as long
// as the run value does.
//
// An engine is a function of the run value and the run's state; it reads no
// window member and touches no widget. The window calls the entries of one
// table, which the engines fill; an empty entry is a mode that cannot run yet.

#include "convert/runoptions.h"
#include "lists/runtable.h"
#include "run/runstate.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <functional>

struct ConversionRun {
    RunOptions options;
    lists::JobList jobs;
    QString version;              // the application's version text
    QColor captionColor{0, 0, 0}; // opaque
    QImage watermark;             // null when none is chosen
    QString extractcolorbwtext;   // the custom page format mode's row text
};

namespace convert
{

using ConversionEngine = std::function<void(const ConversionRun &, RunState &)>;

// The two engines of a conversion run: the image outputs and the PDF outputs.
struct ConversionEngines {
    ConversionEngine processall;
    ConversionEngine processallpdf;
};

// The engines this build has; the window takes its table from here.
ConversionEngines builtInEngines();

} // namespace convert
