// The window thread's longest pause while "Load Folders" adds 2,000 one-page
// PDFs to the Bates list, and the rows added per second. A 10 ms timer records
// its own lateness; the load counts as done once the count line is shown.
//   listpause_bench <data folder> [files]   (the PDFs are made on first use)
#include "bates/gui/bateslistcontroller.h"
#include "lists/docmaker.h"
#include "platform/gui/dialogs.h"
#include "bates/gui/batespage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: listpause_bench <data folder> [files]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int files = argc > 2 ? std::atoi(argv[2]) : 2000;
    QDir().mkpath(folder);
    for (int i = 0; i < files; ++i) {
        const QString path = QDir(folder).filePath(QString("doc%1.pdf").arg(i, 5, 10, QChar('0')));
        if (!QFile::exists(path) && !docmaker::makePdf(path, 1))
            return 1;
    }
    platform::dialogs::setResponder([folder](const platform::dialogs::Request &request) -> QVariant {
        return request.kind == platform::dialogs::Request::ChooseFolder ? QVariant(folder) : QVariant();
    });

    BatesPage page(nullptr);
    bates::gui::BatesListController list(&page, &page);

    constexpr qint64 period = 10;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout,
                     [&] { longest = std::max(longest, sinceTick.restart() - period); });

    // Twice: the first load starts the page readers that read the PDFs, the
    // second finds them running, as every later load of a session does.
    const QString countLine = QString::number(files) + " PDFs added to the list";
    sinceTick.start();
    probe.start(period);
    for (const char *load : {"first load", "second load"}) {
        page.bateslist->clear();
        page.batesstatus->clear();
        longest = 0;
        QElapsedTimer wall;
        QTimer::singleShot(20, [&] {
            wall.start();
            list.batesloadfolders();
        });
        while (!page.batesstatus->toPlainText().contains(countLine))
            app.processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 ms = wall.elapsed();
        longest = std::max(longest, sinceTick.elapsed() - period);
        std::printf(
            "bates list, %d PDFs, %s: %d rows in %lld ms (%.0f rows/s), longest window pause %lld ms\n",
            files, load, page.bateslist->topLevelItemCount(), ms, files * 1000.0 / std::max<qint64>(ms, 1),
            longest);
    }
    platform::dialogs::setResponder({});
    return 0;
}
