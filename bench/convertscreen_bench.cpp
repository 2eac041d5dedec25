// The screen side of a conversion run while 10,000 status lines arrive: the
// time of each tick of the window's screen timer, and the window thread's
// longest pause, with the real window, its Start and its screen timer; a
// stand-in engine writes the lines on the worker thread.
//   convertscreen_bench [--lines=N] [--pace-us=U]
// U microseconds between two lines (0: as fast as the worker can write them).
// Prints one line of figures. Run by run_convert_bench.sh.
#include "lists/filelistrow.h"
#include "lists/gui/listrows.h"
#include "platform/gui/dialogs.h"
#include "support/pauseprobe.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/shared/controlaccess.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

// The real window, Start and screen side; each tick of the screen timer is
// timed, and the settings store stays out of it.
class TimedWindow : public mainWindow
{
public:
    std::vector<qint64> tickNs;

    void savesettings() override {}
    void loadsettings() override {}
    void updatetimer_Action() override
    {
        QElapsedTimer clock;
        clock.start();
        mainWindow::updatetimer_Action();
        tickNs.push_back(clock.nsecsElapsed());
    }
};

double loadAverage()
{
    QFile file("/proc/loadavg");
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

int intArgument(int argc, char **argv, const char *key, int fallback)
{
    const size_t length = std::strlen(key);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], key, length) == 0)
            return std::atoi(argv[i] + length);
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int lines = intArgument(argc, argv, "--lines=", 10000);
    const int paceUs = intArgument(argc, argv, "--pace-us=", 200);
    platform::dialogs::setResponder([](const platform::dialogs::Request &) { return QVariant(true); });

    QTemporaryDir out;
    TimedWindow window;
    window.show();
    controls::setText(&window, "savein", out.path() + "/");
    window.findChild<QComboBox *>("imageformat")->setCurrentIndex(2); // one TIFF per page
    auto *list = window.findChild<QTreeWidget *>("Listbox1");
    const int files = 100;
    for (int n = 0; n < files; ++n) {
        lists::FileListRow row;
        row.cells[lists::NameCell] = QString("scan %1.tif").arg(n);
        row.cells[lists::PageCountCell] = "100";
        row.cells[lists::PageRangeCell] = "1-100";
        row.cells[lists::FolderCell] = out.path();
        row.tag = lists::tiledNo;
        lists::gui::appendRow(list, row);
    }
    // The stand-in writes a run's lines: a line per page, the progress per file.
    window.conversionEngines.processall = [&](const ConversionRun &, RunState &state) {
        const int perFile = std::max(1, lines / files);
        for (int line = 0; line < lines; ++line) {
            if (line % perFile == 0)
                state.setnowvalue(line / perFile);
            state.prependtexttoadd(QString("Page %1 of scan %2.tif converted to scan %2_%1.tif")
                                       .arg(line % perFile + 1)
                                       .arg(line / perFile));
            if (paceUs > 0)
                QThread::usleep(static_cast<unsigned long>(paceUs));
        }
    };

    // The window thread's longest pause while nothing runs, for comparison:
    // on a loaded machine the scheduler alone holds a thread for a while.
    qint64 idlePause = 0;
    {
        QElapsedTimer settle; // the window's first paint goes before
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        testsupport::PauseProbe idle;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        idlePause = idle.longestMs();
    }

    // A tick looks the status text up by its name; what that costs alone.
    QElapsedTimer lookup;
    lookup.start();
    for (int i = 0; i < 1000; ++i)
        if (!window.findChild<QPlainTextEdit *>(QStringLiteral("statustext")))
            return 1;
    const double lookupUs = double(lookup.nsecsElapsed()) / 1000.0 / 1000.0;

    const double loadBefore = loadAverage();
    QElapsedTimer run;
    run.start();
    window.NSToolbarStart_Action();
    const qint64 startMs = run.elapsed();
    // The pauses of the run itself, from the moment Start has returned.
    testsupport::PauseProbe probe;
    while (window.conversionRun.isrunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 runMs = run.elapsed();
    const qint64 longestPause = probe.longestMs();
    // Whether a tick costs more as the text grows: the first and the last
    // tenth of the ticks, in the order they came.
    const auto meanMs = [](auto from, auto to) {
        double total = 0;
        for (auto t = from; t != to; ++t)
            total += double(*t);
        return from == to ? 0.0 : total / double(to - from) / 1e6;
    };
    const size_t tenth = std::max<size_t>(1, window.tickNs.size() / 10);
    const double firstTenth = meanMs(window.tickNs.begin(), window.tickNs.begin() + long(tenth));
    const double lastTenth = meanMs(window.tickNs.end() - long(tenth), window.tickNs.end());

    const QString status = window.findChild<QPlainTextEdit *>("statustext")->toPlainText();
    const bool allShown = status.count('\n') >= lines && status.contains("All Done");
    std::vector<qint64> ticks = window.tickNs;
    std::sort(ticks.begin(), ticks.end());
    double sum = 0;
    for (qint64 t : ticks)
        sum += double(t);
    const auto ms = [](qint64 ns) { return double(ns) / 1e6; };
    const auto at = [&](double q) { return ticks.empty() ? 0 : ticks[size_t(q * double(ticks.size() - 1))]; };
    std::printf("%d lines, %d us apart: Start %lld ms, run %lld ms, %zu ticks; tick mean %.3f ms, median %.3f, "
                "p99 %.3f, max %.3f (first tenth %.3f, last tenth %.3f; %.1f us a line); longest pause of the "
                "window thread during the run %lld ms (idle %lld ms); the status text found by name in %.0f us; all lines shown: %s; load %.2f -> %.2f\n",
                lines, paceUs, static_cast<long long>(startMs), static_cast<long long>(runMs), ticks.size(),
                ticks.empty() ? 0 : sum / double(ticks.size()) / 1e6, ms(at(0.5)), ms(at(0.99)),
                ms(ticks.empty() ? 0 : ticks.back()), firstTenth, lastTenth, sum / 1e3 / std::max(1, lines),
                static_cast<long long>(longestPause), static_cast<long long>(idlePause), lookupUs, allShown ? "yes" : "NO", loadBefore, loadAverage());
    platform::dialogs::setResponder({});
    return allShown ? 0 : 1;
}
