// The screen side of a conversion run: the status lines and the progress the
// worker reports, and the end of the run with its error list.
//
// Main thread. The timer ticks every 10 ms while a run is going; the end of
// the worker also calls the handler once, so a run closes even when no tick
// comes after its end.

#include "ui/mainwindow/mainwindow.h"

#include "convert/errorlist.h"
#include "lists/gui/statusline.h"
#include "ui/mainwindow/controlaccess.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>

using lists::gui::insertAtTop;

void mainWindow::updatetimer_Action()
{
    if (!conversionRun.isrunning()) {
        updatetimer->stop();
        return;
    }
    auto *status = findChild<QPlainTextEdit *>(QStringLiteral("statustext"));
    // The end mark is read before the lines: the worker sets it after its
    // last line, so a run seen ended has all its lines copied below.
    const bool ended = conversionRun.boliao();
    const qint64 changes = conversionRun.changes();
    if (changes != conversionChangesShown) {
        conversionChangesShown = changes;
        // A new run shows the whole status text afresh once (-1), as the
        // start of a run leaves the text of earlier runs below its own.
        const bool afresh = conversionLinesShown < 0;
        const RunState::StatusLines fresh =
            conversionRun.linesSince(std::max<qint64>(conversionLinesShown, 0));
        conversionLinesShown = fresh.last;
        // Newest first: the lines come oldest first.
        QString top;
        for (auto line = fresh.lines.crbegin(); line != fresh.lines.crend(); ++line)
            top += *line;
        if ((afresh || fresh.restart) && status) {
            // The text the run keeps replaces what is shown, the end lines of
            // the last run among them.
            status->setPlainText(top);
        } else {
            insertAtTop(status, top);
        }
        ProgressBar1->setValue(int(std::clamp<qint64>(conversionRun.nowvalue(), 0, ProgressBar1->maximum())));
    }
    if (!ended)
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
