// The screen side of a conversion run: the status lines and the progress the
// worker reports, and the end of the run with its error list.
//
// Main thread. The timer ticks every 10 ms while a run is going; the end of
// the worker also calls the handler once, so a run closes even when no tick
// comes after its end.

#include "ui/mainwindow/mainwindow.h"

#include "convert/errorlist.h"
#include "convert/gui/controlcenterpage.h"
#include "lists/gui/statusline.h"
#include "ui/shared/controlaccess.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>

using lists::gui::insertAtTop;
using lists::gui::showNewestFirst;

namespace
{
constexpr qsizetype kStatusLinesPerTick = 24;
}

void mainWindow::updatetimer_Action()
{
    if (!conversionRun.isrunning()) {
        updatetimer->stop();
        return;
    }
    QPlainTextEdit *status = controlCenter ? controlCenter->statustext : nullptr;
    // The end mark is read before the lines: the worker sets it after its
    // last line, so a run seen ended has all its lines copied below.
    const bool ended = conversionRun.boliao();
    const qint64 changes = conversionRun.changes();
    bool linesLeft = false;
    if (changes != conversionChangesShown) {
        RunState::StatusLines fresh = conversionRun.linesSince(conversionLinesShown);
        // A burst of lines is shown over several ticks, so that no tick holds
        // the window up for long; the rest waits for the next tick. Lines the
        // run state no longer keeps (its text was replaced) give the whole
        // text afresh.
        const qsizetype waiting = fresh.lines.size();
        linesLeft = !fresh.restart && waiting > kStatusLinesPerTick;
        if (linesLeft) {
            fresh.lines.resize(kStatusLinesPerTick);
            fresh.last -= waiting - kStatusLinesPerTick;
        } else {
            conversionChangesShown = changes;
        }
        conversionLinesShown = fresh.last;
        showNewestFirst(status, fresh.lines, fresh.restart);
        ProgressBar1->setValue(int(std::clamp<qint64>(conversionRun.nowvalue(), 0, ProgressBar1->maximum())));
    }
    if (linesLeft && !updatetimer->isActive())
        updatetimer->start(); // the worker's last call comes with lines still to show
    if (!ended || linesLeft)
        return;

    QString end = QStringLiteral("\nAll Done\n");
    const QString errors = conversionRun.errorlist();
    if (!errors.trimmed().isEmpty()) {
        const QString folder = conversionRunValue ? conversionRunValue->options.msavein : msavein;
        const auto written = convert::writeErrorList(folder, errors, QDateTime::currentDateTime());
        end += written ? convert::errorListLine(written.value())
                       : convert::errorListFailedLines(folder, written.message(), errors);
        end += '\n';
        conversionRun.seterrorlist(QString());
    }
    insertAtTop(status, end);
    ProgressBar1->setValue(ProgressBar1->maximum());
    controls::setVisible(this, "ProgressWheel1", false);
    conversionRunValue.reset();
    conversionRun.close();
    updatetimer->stop();
}
