// The window thread's longest pause while its lists fill and its runs start
// and stop, in the real main window: a timer due every 10 ms records how late
// each of its ticks comes; the longest lateness during a step is that step's
// pause. Steps:
//   - 2,000 PDFs added to the Bates list and to the optimizer list (Add Files);
//   - 2,000 files to the conversion list: 1,000 mixed files dropped on it and
//     a folder tree of 1,000 more added with Add Folder (all sub folders);
//   - 10,000 files added to the renamer, then its preview;
//   - Start and Stop of each run (conversion, optimizer, renaming, Bates,
//     automator).
// The window is driven only through its toolbar handlers, its pages' buttons
// and drops on its lists, with every dialog answered by the responder, and a
// step ends when its rows are all there (or its run is over), so that the
// figures hold whether the lists load on the window thread or off it.
//   window_pause_bench --data=DIR
// Prints one line per step. Run by run_window_pause_bench.sh, which gives it
// a private home.
#include "lists/docmaker.h"
#include "platform/gui/dialogs.h"
#include "ui/mainwindow/mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace
{

// The pages by their place in the tab bar.
enum Page { ControlCenter = 0, Optimizer = 2, Renaming = 3, Bates = 4, Automator = 5 };

constexpr qint64 kPeriodMs = 10;
constexpr qint64 kGoalMs = 100;

// A timer due every 10 ms that records its own lateness.
class LatenessProbe : public QObject
{
public:
    LatenessProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, m_clock.restart() - kPeriodMs);
            ++m_ticks;
        });
        m_clock.start();
        m_timer.start(kPeriodMs);
    }
    // A pause still going on counts too.
    qint64 longestMs() const { return std::max(m_longest, m_clock.elapsed() - kPeriodMs); }
    qint64 ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    qint64 m_ticks = 0;
};

struct Dialogs {
    QStringList files; // the answer of an open panel
    QString folder;    // the answer of a folder panel
    QStringList said;  // every message shown
};

void pump(qint64 ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Pumps events until `done` holds or `limitMs` have passed; the time taken.
qint64 pumpUntil(const std::function<bool()> &done, qint64 limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return clock.elapsed();
}

int rows(mainWindow &window, const char *list)
{
    auto *tree = window.findChild<QTreeWidget *>(QLatin1String(list));
    return tree ? tree->topLevelItemCount() : -1;
}

// What every status area of the window shows, to tell when a run has gone quiet.
QString statusTexts(mainWindow &window)
{
    QString all;
    for (const char *name : {"statustext", "statustext1", "statustext2", "batesstatus", "autostatus"}) {
        if (auto *plain = window.findChild<QPlainTextEdit *>(QLatin1String(name)))
            all += plain->toPlainText();
        else if (auto *rich = window.findChild<QTextEdit *>(QLatin1String(name)))
            all += rich->toPlainText();
    }
    return all;
}

// Pumps events until nothing the window shows has changed for `quietMs` (or
// `limitMs` have passed); the time until the last change.
qint64 pumpUntilQuiet(mainWindow &window, qint64 quietMs, qint64 limitMs)
{
    QElapsedTimer clock, still;
    clock.start();
    still.start();
    QString last = statusTexts(window);
    qint64 lastChange = 0;
    while (clock.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const QString now = statusTexts(window);
        if (now != last) {
            last = now;
            lastChange = clock.elapsed();
            still.restart();
        } else if (still.elapsed() >= quietMs && !window.isrunning()) {
            break;
        }
    }
    return lastChange;
}

void setField(mainWindow &window, const char *name, const QString &text)
{
    if (auto *field = window.findChild<QLineEdit *>(QLatin1String(name)))
        field->setText(text);
    else
        std::fprintf(stderr, "no field %s\n", name);
}

void drop(QWidget *target, const QList<QUrl> &urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

int failures = 0;

void report(const char *step, qint64 pauseMs, qint64 ms, int rowsAdded = -1, int rowsWanted = -1)
{
    const bool met = pauseMs <= kGoalMs && (rowsWanted < 0 || rowsAdded >= rowsWanted);
    failures += met ? 0 : 1;
    if (rowsWanted >= 0)
        std::printf("%-52s longest pause %6lld ms   %6lld ms   %6d of %6d rows   %8.0f rows/s   %s\n", step,
                    static_cast<long long>(pauseMs), static_cast<long long>(ms), rowsAdded, rowsWanted,
                    ms > 0 ? rowsAdded * 1000.0 / double(ms) : 0.0, met ? "ok" : "OVER");
    else
        std::printf("%-52s longest pause %6lld ms   %6lld ms   %s\n", step, static_cast<long long>(pauseMs),
                    static_cast<long long>(ms), met ? "ok" : "OVER");
    std::fflush(stdout);
}

// Adds through a toolbar handler with the open panel answering `files`, and
// waits for the rows.
void addFiles(mainWindow &window, Dialogs &dialogs, Page page, const char *list, const QStringList &files,
              const char *step)
{
    window.tabbar_DidSelectTab(page);
    pump(200);
    const int before = rows(window, list);
    dialogs.files = files;
    LatenessProbe probe;
    QElapsedTimer clock;
    clock.start();
    window.NSToolbarLoadFiles_Action();
    pumpUntil([&] { return rows(window, list) - before >= files.size(); }, 600000);
    const qint64 ms = clock.elapsed();
    report(step, probe.longestMs(), ms, rows(window, list) - before, int(files.size()));
}

// Start, then Stop after half a second; the pauses of each.
void startAndStop(mainWindow &window, Page page, const char *run, const std::function<void()> &start,
                  const std::function<void()> &stop)
{
    window.tabbar_DidSelectTab(page);
    pump(300);
    QString step = QStringLiteral("%1: Start").arg(QLatin1String(run));
    {
        LatenessProbe probe;
        QElapsedTimer clock;
        clock.start();
        start();
        pump(500);
        report(qPrintable(step), probe.longestMs(), clock.elapsed());
    }
    step = QStringLiteral("%1: Stop, until the run is over").arg(QLatin1String(run));
    LatenessProbe probe;
    QElapsedTimer clock;
    clock.start();
    stop();
    pumpUntilQuiet(window, 1500, 120000);
    report(qPrintable(step), probe.longestMs(), clock.elapsed());
}

bool copyMany(const QString &source, const QString &folder, const QString &pattern, int count,
              QStringList *made = nullptr)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(folder).filePath(pattern.arg(i, 5, 10, QLatin1Char('0')));
        if (!QFile::exists(path) && !QFile::copy(source, path))
            return false;
        if (made)
            *made << path;
    }
    return true;
}

QString argument(int argc, char **argv, const char *key, const QString &fallback)
{
    const size_t length = std::strlen(key);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], key, length) == 0)
            return QString::fromLocal8Bit(argv[i] + length);
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QDir data(argument(argc, argv, "--data=", QStringLiteral("/tmp/folvane-window-pause-bench")));
    QDir().mkpath(data.path());

    // The documents: one of each kind, copied.
    const QString pdf = data.filePath("one.pdf"), tif = data.filePath("one.tif"),
                  jpg = data.filePath("one.jpg"), png = data.filePath("one.png");
    if (!QFile::exists(pdf) && !docmaker::makePdf(pdf, 1))
        return 2;
    if (!QFile::exists(tif) && !docmaker::makeTiff(tif, {docmaker::TiffPageSpec{}}))
        return 2;
    if (!QFile::exists(jpg) && !docmaker::makeImage(jpg, 64, 64, Qt::red, "JPEG"))
        return 2;
    if (!QFile::exists(png) && !docmaker::makeImage(png, 64, 64, Qt::blue, "PNG"))
        return 2;
    QStringList pdfs, mixed, renamed;
    if (!copyMany(pdf, data.filePath("pdfs"), QStringLiteral("doc %1.pdf"), 2000, &pdfs))
        return 2;
    const QString kinds[] = {pdf, tif, jpg, png};
    const char *endings[] = {"pdf", "tif", "jpg", "png"};
    for (int k = 0; k < 4; ++k) {
        if (!copyMany(kinds[k], data.filePath("mixed"), QStringLiteral("file %1.") + endings[k], 250, &mixed))
            return 2;
        for (int f = 0; f < 5; ++f)
            if (!copyMany(kinds[k], data.filePath(QStringLiteral("tree/folder %1/sub").arg(k * 5 + f)),
                          QStringLiteral("file %1.") + endings[k], 50))
                return 2;
    }
    // The renamer's files are renamed by its run: a fresh set each time.
    QTemporaryDir work(data.filePath("work-XXXXXX"));
    if (!copyMany(jpg, QDir(work.path()).filePath("rename"), QStringLiteral("photo %1.jpg"), 10000, &renamed))
        return 2;
    const QString out = QDir(work.path()).filePath("out"), hot = QDir(work.path()).filePath("hot");
    QDir().mkpath(out);
    QDir().mkpath(hot);

    Dialogs dialogs;
    platform::dialogs::setResponder([&dialogs](const platform::dialogs::Request &request) -> QVariant {
        using platform::dialogs::Request;
        switch (request.kind) {
        case Request::OpenFiles:
            return dialogs.files;
        case Request::ChooseFolder:
            return dialogs.folder;
        case Request::YesNo:
            return true;
        case Request::Message:
            dialogs.said << request.text;
            return true;
        default:
            return QVariant();
        }
    });

    mainWindow window;
    window.Event_Opening();
    window.show();
    pump(500);
    {
        LatenessProbe idle;
        pump(2000);
        report("idle window, for comparison", idle.longestMs(), 2000);
    }

    addFiles(window, dialogs, Bates, "bateslist", pdfs, "Bates: Add Files, 2,000 PDFs");
    addFiles(window, dialogs, Optimizer, "Listbox2", pdfs, "optimizer: Add Files, 2,000 PDFs");

    // The conversion list: a drop of 1,000 mixed files, then Add Folder.
    window.tabbar_DidSelectTab(ControlCenter);
    pump(200);
    {
        QList<QUrl> urls;
        for (const QString &file : mixed)
            urls << QUrl::fromLocalFile(file);
        auto *list = window.findChild<QTreeWidget *>(QStringLiteral("Listbox1"));
        LatenessProbe probe;
        QElapsedTimer clock;
        clock.start();
        drop(list->viewport(), urls);
        pumpUntil([&] { return rows(window, "Listbox1") >= 1000; }, 600000);
        report("conversion: drop of 1,000 mixed files", probe.longestMs(), clock.elapsed(),
               rows(window, "Listbox1"), 1000);
    }
    {
        dialogs.folder = data.filePath("tree");
        const int before = rows(window, "Listbox1");
        LatenessProbe probe;
        QElapsedTimer clock;
        clock.start();
        window.NSToolbarLoadFolders_Action();
        // The kind menu: closed without a choice, which loads every kind.
        pumpUntil([&] { return window.findChild<QMenu *>(QStringLiteral("loadfoldertypemenu")) != nullptr; },
                  1000);
        if (auto *menu = window.findChild<QMenu *>(QStringLiteral("loadfoldertypemenu")))
            menu->hide();
        pumpUntil([&] { return rows(window, "Listbox1") - before >= 1000; }, 600000);
        report("conversion: Add Folder, 1,000 files in 20 folders", probe.longestMs(), clock.elapsed(),
               rows(window, "Listbox1") - before, 1000);
    }

    addFiles(window, dialogs, Renaming, "Listbox3", renamed, "renamer: Add Files, 10,000 files");
    {
        LatenessProbe probe;
        QElapsedTimer clock;
        clock.start();
        window.NSToolbarPreview_Action();
        const qint64 last = pumpUntilQuiet(window, 1500, 600000);
        report("renamer: Preview of 10,000 rows", probe.longestMs(), std::max<qint64>(last, 1));
    }

    // The runs. Each gets a folder to write into; Stop comes half a second in.
    setField(window, "savein", out + "/");
    setField(window, "savein1", out);
    setField(window, "batessavein", out);
    // The toolbar's Start and Stop, on each page that has them.
    const std::pair<Page, const char *> toolbarRuns[] = {
        {ControlCenter, "conversion"}, {Optimizer, "optimizer"}, {Renaming, "renaming"}, {Bates, "Bates"}};
    for (const auto &[page, run] : toolbarRuns)
        startAndStop(
            window, page, run, [&] { window.NSToolbarStart_Action(); },
            [&] { window.NSToolbarStop_Action(); });
    for (int i = 0; i < 20; ++i)
        QFile::copy(pdf, QDir(hot).filePath(QStringLiteral("hot %1.pdf").arg(i)));
    setField(window, "AutoHotFolder", hot);
    auto *autoStart = window.findChild<QAbstractButton *>(QStringLiteral("autoStartbtn"));
    startAndStop(
        window, Automator, "automator", [&] { autoStart->click(); }, [&] { autoStart->click(); });

    if (!dialogs.said.isEmpty())
        std::printf("messages shown: %s\n", qPrintable(dialogs.said.join(" | ")));
    std::printf("%d of the steps over %lld ms\n", failures, static_cast<long long>(kGoalMs));
    window.stopRunsAndWait();
    platform::dialogs::setResponder({});
    return failures == 0 ? 0 : 1;
}
