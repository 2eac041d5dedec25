// Click to file dialog shown, in the real main window on a real X display:
// each dialog as shipped (in a dialog process that waited for the click)
// against the same build showing it in the window's own process (the
// application's way where the dialog program is missing: the bundle given
// for that side lacks it). The sides alternate, open by open.
//
// A click is the dialog's own control, pressed from the window's thread;
// the dialog is shown once its window has been drawn: its first exposure
// handled, in the process that draws it, on the machine's monotonic clock
// (the dialog's process tells the moment it drew, not the moment the
// window heard of it). Each dialog is then closed:
// cancelled in the window's process, its process ended on the shipped side.
// Between two clicks the machine is left until the dialog process started
// after the last one has settled (spent no processor time for 300 ms), as a
// user's pace would leave it.
//
// Then Select Folder is opened five times in a row, each time as the last
// one closes (closed as a window manager closes it, its process keeping
// what it remembers first), with no pause between: the last four opens are
// timed; once with each dialog closed half a second after it showed (a
// quick user), once closed at once.
//
// Before a figure is printed, every open is checked: shown, cancelled, on the
// side asked (the shipped one shown by a process of its own that was there
// before the click, under the application's window class as xprop reads it
// from the display; the other by a dialog of the window's own process).
//   dialog_bench --shipped=BUNDLE --inprocess=BUNDLE [--rounds=N]
// Run by run_dialog_bench.sh, which starts the display and gives it a home.
#include "platform/gui/dialogs.h"
#include "platform/gui/filedialogs.h"
#include "support/xclient.h"
#include "ui/mainwindow/mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <signal.h>
#include <vector>

namespace
{

QString argument(int argc, char **argv, const char *name, const QString &fallback = {})
{
    for (int i = 1; i < argc; ++i)
        if (qstrncmp(argv[i], name, qstrlen(name)) == 0)
            return QString::fromLocal8Bit(argv[i] + qstrlen(name));
    return fallback;
}

void pump(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The dialog programs this process started that have not ended.
std::vector<int> dialogProcesses()
{
    std::vector<int> found;
    const QString parent = QString::number(QCoreApplication::applicationPid());
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/status");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromLatin1(stat.readAll());
        if (text.startsWith("Name:\tfiledialog\n") && text.contains("\nPPid:\t" + parent + "\n") &&
            !text.contains("\nState:\tZ"))
            found.push_back(pid.toInt());
    }
    return found;
}

// The processor ticks a process has spent; -1 when it is gone.
long long ticks(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QString line = QString::fromLatin1(stat.readAll());
    const QStringList after = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return after.size() > 13 ? after[11].toLongLong() + after[12].toLongLong() : -1;
}

// Waits until every dialog process has spent nothing for 300 ms.
void settle()
{
    std::map<int, long long> spent;
    QElapsedTimer still;
    still.start();
    QElapsedTimer bound;
    bound.start();
    while (bound.elapsed() < 120000) {
        pump(50);
        bool moved = false;
        for (const int pid : dialogProcesses()) {
            const long long now = ticks(pid);
            moved = moved || spent[pid] != now;
            spent[pid] = now;
        }
        if (moved)
            still.restart();
        else if (still.elapsed() >= 300)
            return;
    }
}

struct Dialog {
    const char *name;
    int page;
    QString title;
    std::function<void(mainWindow &)> click;
};

QString windowClass(const QString &title)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {"-name", title, "WM_CLASS"});
    xprop.waitForFinished(30000);
    return QString::fromLatin1(xprop.readAllStandardOutput()).trimmed();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString shipped = argument(argc, argv, "--shipped=");
    const QString inProcess = argument(argc, argv, "--inprocess=");
    const int rounds = argument(argc, argv, "--rounds=", "5").toInt();
    if (shipped.isEmpty() || inProcess.isEmpty() || rounds < 1)
        return 2;
    const QString program = shipped + "/Contents/MacOS/filedialog";
    if (!QFile::exists(program) || QFile::exists(inProcess + "/Contents/MacOS/filedialog")) {
        std::fprintf(stderr, "the shipped bundle needs the dialog program, the other must lack it\n");
        return 2;
    }
    const QString expectedClass = QStringLiteral("WM_CLASS(STRING) = \"%1\", \"Folvane\"")
                                      .arg(QFileInfo(QCoreApplication::arguments().value(0)).fileName());

    qputenv("FOLVANE_BUNDLE_DIR", QFile::encodeName(shipped));
    mainWindow window;
    window.Event_Opening();
    window.move(0, 0);
    window.show();
    platform::dialogs::keepOneReady(&window);
    pump(500);
    settle();

    const auto button = [](const char *name) {
        return [name](mainWindow &w) {
            if (auto *pressed = w.findChild<QAbstractButton *>(QString::fromLatin1(name)))
                pressed->click();
        };
    };
    const std::vector<Dialog> dialogs = {
        {"Control Center: Select Folder", 0, "Save Files in ...", button("saveinbtn")},
        {"Control Center: Load Files", 0, "Add PDFs, TIFFs, JPG & PNG to List",
         [](mainWindow &w) { w.loadfiles(); }},
        {"Preferences: Select PNG Watermark", 1, "Select PNG Watermark Picture",
         button("selectwatermarkbtn")},
        {"Load Settings Profile", 0, "Select Settings Profile File (QLB)",
         [](mainWindow &w) { w.loadfromxml(); }},
        {"Save Settings Profile", 0, "Save Settings Profile File (QLB)",
         [](mainWindow &w) { w.savetoxml(); }},
    };

    // One open: the click, the dialog shown, closed. Its time in ms, or -1
    // when it did not show as it should.
    QString fault;
    const auto open = [&](const Dialog &dialog, bool asShipped, bool checkClass) -> double {
        qputenv("FOLVANE_BUNDLE_DIR", QFile::encodeName(asShipped ? shipped : inProcess));
        window.tabbar_DidSelectTab(dialog.page);
        pump(100);
        const int waiting = platform::dialogs::readyProcess();
        if (asShipped && waiting <= 0) {
            fault = "no dialog process waited for the click";
            return -1;
        }
        qint64 clickedNs = 0;
        qint64 shownNs = -1;
        bool ownDialog = false;
        QString seenClass;
        platform::dialogs::setShownListener([&](qint64 drawnNs) {
            shownNs = drawnNs - clickedNs;
            QTimer::singleShot(0, [&] {
                if (!asShipped) {
                    for (QWidget *top : QApplication::topLevelWidgets())
                        if (auto *shown = qobject_cast<QFileDialog *>(top); shown && shown->isVisible()) {
                            ownDialog = shown->windowTitle() == dialog.title;
                            shown->reject();
                        }
                    return;
                }
                if (checkClass)
                    seenClass = windowClass(dialog.title);
                ::kill(waiting, SIGKILL);
            });
        });
        clickedNs = platform::dialogs::monotonicNs();
        dialog.click(window);
        platform::dialogs::setShownListener({});
        if (shownNs < 0)
            fault = "the dialog was not shown";
        else if (!asShipped && !ownDialog)
            fault = "the window's own process did not show it";
        else if (checkClass && seenClass != expectedClass)
            fault = "its window's class reads " + seenClass;
        if (!fault.isEmpty())
            return -1;
        // Back to the shipped bundle, whose next dialog process starts now.
        qputenv("FOLVANE_BUNDLE_DIR", QFile::encodeName(shipped));
        platform::dialogs::keepOneReady(nullptr);
        pump(50);
        settle();
        return shownNs / 1e6;
    };

    // Opens in a row, each as the last closes, with no pause between; the
    // times of all but the first, in ms, or nothing when one did not show
    // as it should.
    testsupport::XClient display(qgetenv("DISPLAY"));
    const auto openInARow = [&](const Dialog &dialog, bool asShipped, int count,
                                int shownMs) -> std::vector<double> {
        qputenv("FOLVANE_BUNDLE_DIR", QFile::encodeName(asShipped ? shipped : inProcess));
        window.tabbar_DidSelectTab(dialog.page);
        pump(100);
        std::vector<double> times;
        for (int i = 0; i < count; ++i) {
            qint64 clickedNs = 0;
            qint64 shownNs = -1;
            platform::dialogs::setShownListener([&](qint64 drawnNs) {
                shownNs = drawnNs - clickedNs;
                QTimer::singleShot(shownMs, [&] {
                    for (QWidget *top : QApplication::topLevelWidgets())
                        if (auto *shown = qobject_cast<QFileDialog *>(top); shown && shown->isVisible())
                            shown->reject();
                    for (const int pid : dialogProcesses())
                        display.closeWindowsOf(pid);
                });
            });
            clickedNs = platform::dialogs::monotonicNs();
            dialog.click(window);
            platform::dialogs::setShownListener({});
            if (shownNs < 0) {
                fault = "a dialog opened as the last closed was not shown";
                return {};
            }
            if (i > 0)
                times.push_back(shownNs / 1e6);
        }
        qputenv("FOLVANE_BUNDLE_DIR", QFile::encodeName(shipped));
        platform::dialogs::keepOneReady(nullptr);
        pump(50);
        settle();
        return times;
    };

    std::map<QString, std::vector<double>> asShippedMs, inProcessMs;
    // The first open of each dialog on each side makes what any first open
    // makes (the window's process builds its first dialog): left out.
    for (int round = 0; round <= rounds; ++round) {
        for (const Dialog &dialog : dialogs) {
            for (int side = 0; side < 2; ++side) {
                const bool asShipped = (round + side) % 2 == 0;
                const double ms = open(dialog, asShipped, asShipped && round <= 1);
                if (ms < 0) {
                    std::printf("FAILED: %s (%s): %s\n", dialog.name, asShipped ? "shipped" : "in-process",
                                qPrintable(fault));
                    return 1;
                }
                if (round > 0)
                    (asShipped ? asShippedMs : inProcessMs)[dialog.name].push_back(ms);
            }
        }
    }

    std::vector<double> ratios;
    std::vector<double> allShipped, allInProcess;
    std::printf("%-36s %12s %12s %7s\n", "dialog (median of opens, ms)", "as shipped", "in-process", "ratio");
    for (const Dialog &dialog : dialogs) {
        const double a = median(asShippedMs[dialog.name]);
        const double b = median(inProcessMs[dialog.name]);
        allShipped.insert(allShipped.end(), asShippedMs[dialog.name].begin(), asShippedMs[dialog.name].end());
        allInProcess.insert(allInProcess.end(), inProcessMs[dialog.name].begin(),
                            inProcessMs[dialog.name].end());
        std::printf("%-36s %12.1f %12.1f %7.2f\n", dialog.name, a, b, a / b);
    }
    const double a = median(allShipped), b = median(allInProcess);
    std::printf("%-36s %12.1f %12.1f %7.2f\n", "all dialogs", a, b, a / b);

    if (!display.valid()) {
        std::printf("FAILED: no connection to the display to close dialogs as a window manager does\n");
        return 1;
    }
    for (const int shownMs : {500, 0}) {
        std::vector<double> inARowShipped, inARowInProcess;
        for (int round = 0; round < rounds; ++round)
            for (int side = 0; side < 2; ++side) {
                const bool asShipped = (round + side) % 2 == 0;
                const std::vector<double> times = openInARow(dialogs.front(), asShipped, 5, shownMs);
                if (times.empty()) {
                    std::printf("FAILED: %s in a row (%s): %s\n", dialogs.front().name,
                                asShipped ? "shipped" : "in-process", qPrintable(fault));
                    return 1;
                }
                auto &all = asShipped ? inARowShipped : inARowInProcess;
                all.insert(all.end(), times.begin(), times.end());
            }
        const double c = median(inARowShipped), d = median(inARowInProcess);
        const QString name = QStringLiteral("Select Folder as the last closes (%1)")
                                 .arg(shownMs ? QStringLiteral("shown %1 ms").arg(shownMs) : QStringLiteral("at once"));
        std::printf("%-36s %12.1f %12.1f %7.2f\n", qPrintable(name), c, d, c / d);
    }
    return 0;
}
