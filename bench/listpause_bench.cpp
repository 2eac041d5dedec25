// The window thread's longest pause while "Load Folders" adds 2,000 one-page
// PDFs to the Bates list, and the rows added per second. A 10 ms timer records
// its own lateness; the load counts as done once the count line is shown.
//   listpause_bench <data folder> [files] [--window] [--reader] [--trace]
// (the PDFs are made on first use)
//   --window  the real main window, shown, its Bates page in front, loading
//             through the toolbar's Load Folders (else the Bates page alone)
//   --reader  each tick also asks what a screen reader asks of the list as
//             it fills: its accessible rows and the cells of its last row
//             (under a platform whose accessibility is on, the list's model
//             changes reach the accessibility bridge too)
//   --trace   names on stderr each event of the window's thread that takes
//             over 20 ms, with the processor time it took
// Each load's rows are checked (every file once, in the files' order) before
// its line is printed; the line also gives how many insertions the list's
// model made (rowsInserted), each of which the view and a screen reader hear.
#include "bates/gui/bateslistcontroller.h"
#include "bates/gui/batespage.h"
#include "lists/docmaker.h"
#include "platform/gui/dialogs.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/shared/pagegeometry.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

namespace
{

// What a screen reader asks of a list as rows come: how many there are, and
// what the last row's cells say.
void askAsAReader(QTreeWidget *list)
{
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list);
    if (!table)
        return;
    (void)table->childCount();
    if (QAccessibleTableInterface *cells = table->tableInterface()) {
        const int rows = cells->rowCount();
        for (int column = 0; rows > 0 && column < cells->columnCount(); ++column)
            if (QAccessibleInterface *cell = cells->cellAt(rows - 1, column))
                (void)cell->text(QAccessible::Name);
    }
}

// Every file once, in the files' order; else what is wrong.
QString wrongRows(const QTreeWidget *list, int files)
{
    if (list->topLevelItemCount() != files)
        return QStringLiteral("%1 rows, not %2").arg(list->topLevelItemCount()).arg(files);
    for (int i = 0; i < files; ++i) {
        const QString wanted = QString("doc%1.pdf").arg(i, 5, 10, QChar('0'));
        if (list->topLevelItem(i)->text(0) != wanted)
            return QStringLiteral("row %1 is %2, not %3").arg(i).arg(list->topLevelItem(i)->text(0), wanted);
    }
    return {};
}

// The application, naming each event of the window's thread that takes
// longer than 20 ms (--trace), with the time it took and the processor time
// the thread spent on it: a long event on little processor time waited.
class TracingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool tracing = false;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!tracing || m_depth > 0)
            return QApplication::notify(receiver, event);
        const int type = event->type();
        const QByteArray to =
            QByteArray(receiver->metaObject()->className()) + ' ' + receiver->objectName().toUtf8();
        QElapsedTimer wall;
        wall.start();
        const double cpuBefore = threadCpuMs();
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        const double ms = double(wall.nsecsElapsed()) / 1e6;
        if (ms > 20)
            std::fprintf(stderr, "event %d to %s: %.1f ms, %.1f ms of processor time\n", type, to.constData(),
                         ms, threadCpuMs() - cpuBefore);
        return handled;
    }

private:
    static double threadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    int m_depth = 0;
};

} // namespace

int main(int argc, char **argv)
{
    TracingApplication app(argc, argv);
    QStringList positional;
    bool inWindow = false, reader = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0)
            inWindow = true;
        else if (std::strcmp(argv[i], "--reader") == 0)
            reader = true;
        else if (std::strcmp(argv[i], "--trace") == 0)
            app.tracing = true;
        else
            positional << QString::fromLocal8Bit(argv[i]);
    }
    if (positional.isEmpty()) {
        std::fprintf(stderr,
                     "usage: listpause_bench <data folder> [files] [--window] [--reader] [--trace]\n");
        return 2;
    }
    const QString folder = positional[0];
    const int files = positional.size() > 1 ? positional[1].toInt() : 2000;
    QDir().mkpath(folder);
    for (int i = 0; i < files; ++i) {
        const QString path = QDir(folder).filePath(QString("doc%1.pdf").arg(i, 5, 10, QChar('0')));
        if (!QFile::exists(path) && !docmaker::makePdf(path, 1))
            return 1;
    }
    platform::dialogs::setResponder([folder](const platform::dialogs::Request &request) -> QVariant {
        return request.kind == platform::dialogs::Request::ChooseFolder ? QVariant(folder) : QVariant();
    });

    std::unique_ptr<mainWindow> window;
    std::unique_ptr<BatesPage> page;
    std::unique_ptr<bates::gui::BatesListController> controller;
    QTreeWidget *list = nullptr;
    QPlainTextEdit *status = nullptr;
    std::function<void()> loadFolders;
    if (inWindow) {
        window = std::make_unique<mainWindow>();
        window->Event_Opening();
        window->show();
        window->tabbar_DidSelectTab(pagegeometry::kBatesPage);
        list = window->findChild<QTreeWidget *>(QStringLiteral("bateslist"));
        status = window->findChild<QPlainTextEdit *>(QStringLiteral("batesstatus"));
        loadFolders = [&] { window->NSToolbarLoadFolders_Action(); };
    } else {
        page = std::make_unique<BatesPage>(nullptr);
        controller = std::make_unique<bates::gui::BatesListController>(page.get(), page.get());
        list = page->bateslist;
        status = page->batesstatus;
        loadFolders = [&] { controller->batesloadfolders(); };
    }
    if (!list || !status) {
        std::fprintf(stderr, "no Bates list\n");
        return 1;
    }
    int insertions = 0;
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, [&] { ++insertions; });

    constexpr qint64 period = 10;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.restart() - period);
        if (reader)
            askAsAReader(list);
    });

    // Twice: the first load starts the page readers that read the PDFs, the
    // second finds them running, as every later load of a session does.
    // Whatever the count, so that a folder holding other PDFs fails the check
    // of the rows rather than waits for ever.
    const QString countLine = QStringLiteral(" added to the list");
    sinceTick.start();
    probe.start(period);
    int failed = 0;
    for (const char *load : {"first load", "second load"}) {
        list->clear();
        status->clear();
        QElapsedTimer wall;
        QTimer::singleShot(20, [&] {
            longest = 0;
            insertions = 0;
            wall.start();
            loadFolders();
        });
        while (!status->toPlainText().contains(countLine))
            app.processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 ms = wall.elapsed();
        longest = std::max(longest, sinceTick.elapsed() - period);
        const QString wrong = wrongRows(list, files);
        if (!wrong.isEmpty()) {
            std::printf("bates list, %d PDFs, %s: WRONG ROWS: %s\n", files, load, qPrintable(wrong));
            ++failed;
            continue;
        }
        std::printf("bates list, %d PDFs, %s%s%s%s: %d rows in %lld ms (%.0f rows/s), %d insertions, "
                    "longest window pause %lld ms\n",
                    files, load, inWindow ? ", window" : "", reader ? ", reader" : "",
                    QAccessible::isActive() ? ", accessibility on" : "", list->topLevelItemCount(),
                    static_cast<long long>(ms), files * 1000.0 / double(std::max<qint64>(ms, 1)), insertions,
                    static_cast<long long>(longest));
        std::fflush(stdout);
    }
    if (window)
        window->stopRunsAndWait();
    platform::dialogs::setResponder({});
    return failed == 0 ? 0 : 1;
}
