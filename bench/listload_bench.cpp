// The driver of run_filecalls_bench.sh: the conversion list's "Load Folders"
// and "Load Files" as the window runs them, the Filename Changer's renaming
// and plain calls on files, one job per process, so that the script times
// the whole process (its start, its file-call and page helpers) and compares
// what each side did.
//
//   listload_bench --make <folder> <mixed|pdfs|jpegs|window> <files>   makes the files once
//   listload_bench --folders <folder> <rows file>   Load Folders over the folder (not its sub folders)
//   listload_bench --files <folder> <rows file>     Load Files with every file of the folder chosen
//   listload_bench --window <folder> <rows file>    Load Folders of the real window's toolbar on
//                                                   Control Center, a reader asking for the list's
//                                                   rows every 0.1 s meanwhile, as a screen reader does
//   listload_bench --rename <folder> <files>        renames the files "f<i>.txt" (made once) to
//                                                   "new_f<i>.txt" and back, as a renaming run does
//   listload_bench --calls <folder> <calls>         looks at those files, one call each, in turn
//   listload_bench --rename-list <folder> <files> <calls file>
//                                                   the Filename Changer of the real window over the
//                                                   files "f<i>.txt" (made once): Load Folders,
//                                                   Preview and Start to "new_f<i>.txt", then Load
//                                                   Files of those, Preview and Start back by the
//                                                   running number; the calls file gets how many
//                                                   calls of each kind went to file-call helpers
//
// The rows file gets one line per row of the list, its shown cells in order,
// and last the list's status line.
#include "lists/docmaker.h"
#include "lists/gui/conversionlistcontroller.h"
#include "lists/testpage.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/gui/dialogs.h"
#include "rename/gui/renamelistcontroller.h"
#include "rename/gui/renamepage.h"
#include "rename/gui/renamescreen.h"
#include "rename/renameplan.h"
#include "ui/mainwindow/mainwindow.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <functional>

#include <cstdio>

namespace
{

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One file of each kind, made once; the set copies their bytes.
struct Samples {
    QByteArray pdf, jpeg, png, tiff;
};

bool makeSamples(const QString &folder, Samples &samples, int pictureWidth = 320, int pictureHeight = 240)
{
    const QString pdf = QDir(folder).filePath(".sample.pdf");
    const QString jpeg = QDir(folder).filePath(".sample.jpg");
    const QString png = QDir(folder).filePath(".sample.png");
    const QString tiff = QDir(folder).filePath(".sample.tif");
    docmaker::TiffPageSpec page;
    page.width = 200;
    page.height = 150;
    const bool made = docmaker::makePdf(pdf, 1) && docmaker::makeImage(jpeg, pictureWidth, pictureHeight, Qt::darkCyan, "JPG") &&
                      docmaker::makeImage(png, pictureWidth, pictureHeight, Qt::darkYellow, "PNG") &&
                      docmaker::makeTiff(tiff, {page});
    samples = {bytesOf(pdf), bytesOf(jpeg), bytesOf(png), bytesOf(tiff)};
    for (const QString &path : {pdf, jpeg, png, tiff})
        QFile::remove(path);
    return made && !samples.pdf.isEmpty() && !samples.jpeg.isEmpty() && !samples.png.isEmpty() &&
           !samples.tiff.isEmpty();
}

// The set: `mixed` is, of every ten files, five JPEGs, two PNGs, two PDFs and
// a TIFF; `window`, of every six, three one-page PDFs, a JPEG and a PNG of
// 64 x 48 and a text file the list passes over; the others are of one kind.
// A set already made is kept.
int make(const QString &folder, const QString &kind, int files)
{
    if (!QDir().mkpath(folder))
        return 1;
    Samples samples;
    const bool window = kind == "window";
    if (!makeSamples(folder, samples, window ? 64 : 320, window ? 48 : 240))
        return 1;
    const QByteArray text("not a document\n");
    for (int i = 0; i < files; ++i) {
        const QByteArray *bytes = &samples.jpeg;
        const char *ending = "jpg";
        if (window) {
            const int k = i % 6;
            bytes = k < 3 ? &samples.pdf : k == 3 ? &samples.jpeg : k == 4 ? &samples.png : &text;
            ending = k < 3 ? "pdf" : k == 3 ? "jpg" : k == 4 ? "png" : "txt";
        } else if (kind == "pdfs" || (kind == "mixed" && (i % 10 == 5 || i % 10 == 6))) {
            bytes = &samples.pdf;
            ending = "pdf";
        } else if (kind == "mixed" && (i % 10 == 7 || i % 10 == 8)) {
            bytes = &samples.png;
            ending = "png";
        } else if (kind == "mixed" && i % 10 == 9) {
            bytes = &samples.tiff;
            ending = "tif";
        }
        const QString path =
            QDir(folder).filePath(QStringLiteral("file%1.%2").arg(i, 5, 10, QChar('0')).arg(ending));
        if (QFile::exists(path))
            continue;
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size() || !out.commit())
            return 1;
    }
    return 0;
}

void writeRows(QSaveFile &out, const QTreeWidget *rows)
{
    for (int i = 0; i < rows->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int column = 0; column < rows->columnCount(); ++column)
            cells << rows->topLevelItem(i)->text(column);
        out.write(cells.join('\t').toUtf8() + '\n');
    }
}

// The dialogs answered as a user would: the folder and the files given, and
// no to every question.
void answerDialogs(const QString &folder, const QStringList &chosen)
{
    platform::dialogs::setResponder([folder, chosen](const platform::dialogs::Request &request) -> QVariant {
        switch (request.kind) {
        case platform::dialogs::Request::ChooseFolder:
            return folder;
        case platform::dialogs::Request::OpenFiles:
            return chosen;
        case platform::dialogs::Request::YesNo:
            return false;
        default:
            return {};
        }
    });
}

int load(const QString &folder, const QString &rowsFile, bool folders)
{
    const QDir dir(folder);
    QStringList chosen;
    if (!folders)
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
            chosen << dir.filePath(name);
    answerDialogs(folder, chosen);
    TestPage page;
    lists::gui::ConversionListController list(&page.root);
    if (folders)
        list.loadfolders();
    else
        list.loadfiles();
    while (list.isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();

    QSaveFile out(rowsFile);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    writeRows(out, page.Listbox1);
    out.write(page.statusLines().value(0).toUtf8() + '\n');
    platform::dialogs::setResponder({});
    return out.commit() ? 0 : 1;
}

int windowLoad(const QString &folder, const QString &rowsFile)
{
    platform::dialogs::setResponder([&](const platform::dialogs::Request &request) -> QVariant {
        switch (request.kind) {
        case platform::dialogs::Request::ChooseFolder:
            return folder;
        case platform::dialogs::Request::YesNo:
            return false;
        default:
            return {};
        }
    });
    mainWindow window;
    window.show();
    auto *rows = window.findChild<QTreeWidget *>("Listbox1");
    auto *status = window.findChild<QPlainTextEdit *>("statustext");
    if (!rows || !status)
        return 1;
    // A screen reader asks for the list's rows as they come.
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [rows] {
        if (QAccessibleInterface *list = QAccessible::queryAccessibleInterface(rows))
            (void)list->childCount();
        (void)rows->topLevelItemCount();
    });
    reader.start(100);
    window.NSToolbarLoadFolders_Action();
    // The file-type menu dismissed: every supported type.
    if (auto *menu = window.findChild<QMenu *>("loadfoldertypemenu"))
        menu->hide();
    // A load that never ends, or ends in other words, fails the bench
    // rather than holding it (ten minutes are far beyond any load timed).
    QElapsedTimer waited;
    waited.start();
    while (!status->toPlainText().contains("added to the list")) {
        if (waited.elapsed() > 600000)
            return 1;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    QCoreApplication::processEvents();
    QSaveFile out(rowsFile);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    writeRows(out, rows);
    out.write(status->toPlainText().section('\n', 0, 0).toUtf8() + '\n');
    platform::dialogs::setResponder({});
    return out.commit() ? 0 : 1;
}

QString renamedName(int i, bool renamed)
{
    return QStringLiteral("%1f%2.txt").arg(renamed ? "new_" : "").arg(i);
}

// The files "f<i>.txt" of the folder, made when missing.
bool makePlainFiles(const QString &folder, int files)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < files; ++i) {
        QFile file(QDir(folder).filePath(renamedName(i, false)));
        if (!file.exists() && !file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

int renameForthAndBack(const QString &folder, int files)
{
    if (!makePlainFiles(folder, files))
        return 1;
    const std::atomic<bool> stop{false};
    for (const bool forth : {true, false}) {
        std::vector<renamer::RenameWorkRow> work;
        for (int i = 0; i < files; ++i)
            work.push_back({renamedName(i, !forth), renamedName(i, forth),
                            QDir(folder).filePath(renamedName(i, !forth))});
        // Every step made, each way: a side whose steps all failed would
        // leave the same names behind.
        for (const renamer::RowOutcome &outcome : renamer::carryOut(work, stop))
            if (!outcome.done)
                return 1;
    }
    // Every file has its first name again, and no other is there.
    const QStringList names = QDir(folder).entryList(QDir::Files);
    if (names.size() != files)
        return 1;
    for (int i = 0; i < files; ++i)
        if (!QFile::exists(QDir(folder).filePath(renamedName(i, false))))
            return 1;
    return 0;
}

// Waits while `busy` holds, for ten minutes at most (far beyond any step
// timed): false when it still holds then.
bool waitWhile(const std::function<bool()> &busy)
{
    QElapsedTimer waited;
    waited.start();
    while (busy()) {
        if (waited.elapsed() > 600000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    QCoreApplication::processEvents();
    return true;
}

// Whether the folder holds `files` files "<prefix><i>.txt", each with its
// first name "f<i>" in it, and nothing else.
bool holdsRenamed(const QString &folder, int files, const QString &prefix)
{
    if (QDir(folder).entryList(QDir::Files | QDir::Hidden).size() != files)
        return false;
    for (int i = 0; i < files; ++i) {
        QFile file(QDir(folder).filePath(QStringLiteral("%1%2.txt").arg(prefix).arg(i)));
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != QStringLiteral("f%1").arg(i).toUtf8())
            return false;
    }
    return true;
}

// The calls of each kind that went to file-call helpers, one "<kind> <count>"
// line each.
bool writeCallCounts(const QString &path)
{
    namespace fc = platform::filecall;
    const std::pair<fc::Op, const char *> kinds[] = {
        {fc::Op::Facts, "Facts"},
        {fc::Op::FactsOf, "FactsOf"},
        {fc::Op::Open, "Open"},
        {fc::Op::List, "List"},
        {fc::Op::Read, "Read"},
        {fc::Op::Rename, "Rename"},
        {fc::Op::Remove, "Remove"},
        {fc::Op::Canonical, "Canonical"},
        {fc::Op::ListFacts, "ListFacts"},
        {fc::Op::Place, "Place"},
        {fc::Op::MakeFolders, "MakeFolders"},
        {fc::Op::Room, "Room"},
        {fc::Op::FactsEach, "FactsEach"},
        {fc::Op::OpenEach, "OpenEach"},
        {fc::Op::RenameEach, "RenameEach"},
        {fc::Op::LookEach, "LookEach"},
    };
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    std::uint64_t named = 0;
    for (const auto &[op, name] : kinds) {
        named += platform::filecalls::sentToHelpers(op);
        out.write(QByteArray(name) + ' ' + QByteArray::number(platform::filecalls::sentToHelpers(op)) + '\n');
    }
    std::uint64_t all = 0;
    for (int op = 0; op < 256; ++op)
        all += platform::filecalls::sentToHelpers(fc::Op(op));
    out.write("other " + QByteArray::number(all - named) + '\n');
    return out.commit();
}

int renameList(const QString &folder, int files, const QString &callsFile)
{
    if (!QDir().mkpath(folder))
        return 1;
    // Made afresh from whatever an earlier run that failed left.
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(QDir(folder).filePath(name));
    for (int i = 0; i < files; ++i) {
        QFile file(QDir(folder).filePath(QStringLiteral("f%1.txt").arg(i)));
        if (!file.open(QIODevice::WriteOnly) || file.write(QStringLiteral("f%1").arg(i).toUtf8()) <= 0)
            return 1;
    }
    QStringList chosen;
    for (int i = 0; i < files; ++i)
        chosen << QDir(folder).filePath(QStringLiteral("new_f%1.txt").arg(i));
    answerDialogs(folder, chosen);
    mainWindow window;
    window.Event_Opening();
    window.tabbar_DidSelectTab(3);
    RenameScreen *screen = window.renameScreen;
    RenamePage *page = screen->renamer;
    page->dontmesswiththelist->setChecked(false);
    page->filecase->setCurrentIndex(0);
    page->noofdigits->setCurrentIndex(0);
    page->suffix->clear();
    const auto previewAndStart = [&] {
        window.dopreview();
        if (!waitWhile([screen] { return screen->renameList->isLoading(); }))
            return false;
        window.NSToolbarStart_Action();
        return waitWhile([screen] { return screen->renameRun.isrunning(); });
    };
    // Forth: the folder, each file to "new_" and its name.
    page->filenameformat->setPlainText("{Prefix}{Filename}");
    page->prefix->setText("new_");
    window.loadfolders2();
    if (!waitWhile([screen] { return screen->renameList->isLoading(); }) ||
        screen->renameList->rowCount() != files || !previewAndStart() ||
        !holdsRenamed(folder, files, "new_f"))
        return 1;
    // Back: the files as chosen, in order, each to "f" and its row's number.
    screen->clearList();
    page->filenameformat->setPlainText("f{RunningNo}");
    page->prefix->clear();
    page->startno->setText("0");
    window.loadfiles2();
    if (!waitWhile([screen] { return screen->renameList->isLoading(); }) ||
        screen->renameList->rowCount() != files || !previewAndStart() || !holdsRenamed(folder, files, "f"))
        return 1;
    platform::dialogs::setResponder({});
    return writeCallCounts(callsFile) ? 0 : 1;
}

int lookAtFiles(const QString &folder, int calls)
{
    const int files = 1000;
    if (!makePlainFiles(folder, files))
        return 1;
    for (int k = 0; k < calls; ++k)
        if (!platform::pathFacts(QDir(folder).filePath(renamedName(k % files, false))).isFile)
            return 1;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 4 && args[0] == "--make")
        return make(args[1], args[2], args[3].toInt());
    if (args.size() == 3 && (args[0] == "--folders" || args[0] == "--files"))
        return load(args[1], args[2], args[0] == "--folders");
    if (args.size() == 3 && args[0] == "--window")
        return windowLoad(args[1], args[2]);
    if (args.size() == 3 && args[0] == "--rename")
        return renameForthAndBack(args[1], args[2].toInt());
    if (args.size() == 3 && args[0] == "--calls")
        return lookAtFiles(args[1], args[2].toInt());
    if (args.size() == 4 && args[0] == "--rename-list")
        return renameList(args[1], args[2].toInt(), args[3]);
    std::fprintf(stderr, "usage: listload_bench --make <folder> <mixed|pdfs|jpegs|window> <files>\n"
                         "       listload_bench --folders|--files|--window <folder> <rows file>\n"
                         "       listload_bench --rename <folder> <files>\n"
                         "       listload_bench --calls <folder> <calls>\n"
                         "       listload_bench --rename-list <folder> <files> <calls file>\n");
    return 2;
}
