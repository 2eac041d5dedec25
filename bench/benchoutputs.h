#pragma once
// What the benchmarks that run over a mount share: a listed row of a file,
// and what they print: their lines as they come, and what each output holds
// (a TIFF's pages as our reader counts them, a PDF's as qpdf counts them),
// for their scripts to check.

#include "lists/listloader.h"
#include "lists/runtable.h"
#include "platform/tiffreader.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace benchsupport
{

// The row of `file` as the conversion list has it, its pages 1 to `pages`.
inline lists::ConversionJobRow row(const QString &file, qint64 pages)
{
    const QFileInfo info(file);
    lists::ConversionJobRow job;
    job.folder = info.absolutePath();
    job.name = info.fileName();
    job.pagecount = pages;
    job.pagerange = pages == 1 ? QStringLiteral("1") : QStringLiteral("1-%1").arg(pages);
    job.ispdf = info.suffix() == QLatin1String("pdf");
    return job;
}

// The rows the conversion list makes of `files`, as Load Files lists them
// (on the list's own thread, this thread's events served meanwhile); the
// lines of what it left out go to `notes`.
inline std::vector<lists::LoadedFile> listed(std::vector<lists::DropBufferRow> files, QStringList &notes,
                                             bool sortByPath = false)
{
    lists::ListLoader loader;
    lists::LoadJob job;
    job.files = std::move(files);
    job.sortByPath = sortByPath;
    std::vector<lists::LoadedFile> rows;
    bool done = false;
    job.rows = [&](std::vector<lists::LoadedFile> &&batch) {
        // A row made ahead of rows before it in the files' order says how
        // many of them it comes before.
        for (lists::LoadedFile &row : batch)
            rows.insert(rows.end() - qsizetype(row.later), std::move(row));
        return int(rows.size());
    };
    job.done = [&](int, const QStringList &said) {
        notes = said;
        done = true;
    };
    QEventLoop wait;
    QObject::connect(&loader, &lists::ListLoader::idle, &wait, &QEventLoop::quit);
    loader.load(std::move(job));
    if (!done)
        wait.exec();
    return rows;
}

inline void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// What a program found on PATH prints on its standard output.
inline QString tool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(-1);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// "output <name> pages <n>" for each file of the folder, hidden ones too.
inline void sayOutputs(const QString &folder)
{
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString path = QDir(folder).filePath(name);
        if (name.endsWith(QLatin1String(".tif")))
            say(QStringLiteral("output %1 pages %2").arg(name).arg(platform::probeTiff(path).pageCount));
        else if (name.endsWith(QLatin1String(".pdf")))
            say(QStringLiteral("output %1 pages %2").arg(name, tool("qpdf", {"--show-npages", path})));
        else
            say(QStringLiteral("output %1").arg(name));
    }
}

} // namespace benchsupport
