// The driver of run_filecalls_bench.sh: the conversion list's "Load Folders"
// and "Load Files" as the window runs them, one load per process, so that the
// script times the whole process (its start, its file-call and page helpers)
// and compares what each side listed.
//
//   listload_bench --make <folder> <mixed|pdfs|jpegs> <files>   makes the files once
//   listload_bench --folders <folder> <rows file>   Load Folders over the folder (not its sub folders)
//   listload_bench --files <folder> <rows file>     Load Files with every file of the folder chosen
//
// The rows file gets one line per row of the list, its shown cells in order,
// and last the list's status line.
#include "lists/docmaker.h"
#include "lists/gui/conversionlistcontroller.h"
#include "lists/testpage.h"
#include "platform/gui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTreeWidget>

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

bool makeSamples(const QString &folder, Samples &samples)
{
    const QString pdf = QDir(folder).filePath(".sample.pdf");
    const QString jpeg = QDir(folder).filePath(".sample.jpg");
    const QString png = QDir(folder).filePath(".sample.png");
    const QString tiff = QDir(folder).filePath(".sample.tif");
    docmaker::TiffPageSpec page;
    page.width = 200;
    page.height = 150;
    const bool made = docmaker::makePdf(pdf, 1) && docmaker::makeImage(jpeg, 320, 240, Qt::darkCyan, "JPG") &&
                      docmaker::makeImage(png, 320, 240, Qt::darkYellow, "PNG") &&
                      docmaker::makeTiff(tiff, {page});
    samples = {bytesOf(pdf), bytesOf(jpeg), bytesOf(png), bytesOf(tiff)};
    for (const QString &path : {pdf, jpeg, png, tiff})
        QFile::remove(path);
    return made && !samples.pdf.isEmpty() && !samples.jpeg.isEmpty() && !samples.png.isEmpty() &&
           !samples.tiff.isEmpty();
}

// The set: `mixed` is, of every ten files, five JPEGs, two PNGs, two PDFs and
// a TIFF; the others are of one kind. A set already made is kept.
int make(const QString &folder, const QString &kind, int files)
{
    if (!QDir().mkpath(folder))
        return 1;
    Samples samples;
    if (!makeSamples(folder, samples))
        return 1;
    for (int i = 0; i < files; ++i) {
        const QByteArray *bytes = &samples.jpeg;
        const char *ending = "jpg";
        if (kind == "pdfs" || (kind == "mixed" && (i % 10 == 5 || i % 10 == 6))) {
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

int load(const QString &folder, const QString &rowsFile, bool folders)
{
    const QDir dir(folder);
    QStringList chosen;
    if (!folders)
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
            chosen << dir.filePath(name);
    platform::dialogs::setResponder([&](const platform::dialogs::Request &request) -> QVariant {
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
    QTreeWidget *rows = page.Listbox1;
    for (int i = 0; i < rows->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int column = 0; column < rows->columnCount(); ++column)
            cells << rows->topLevelItem(i)->text(column);
        out.write(cells.join('\t').toUtf8() + '\n');
    }
    out.write(page.statusLines().value(0).toUtf8() + '\n');
    platform::dialogs::setResponder({});
    return out.commit() ? 0 : 1;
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
    std::fprintf(stderr, "usage: listload_bench --make <folder> <mixed|pdfs|jpegs> <files>\n"
                         "       listload_bench --folders|--files <folder> <rows file>\n");
    return 2;
}
