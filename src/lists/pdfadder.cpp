/*
 * Picks the PDFs out of dropped or chosen files by name and passes each usable one to a callback
 * that appends it. The drop functions turn URLs into pairs of path and name. PdfAdder::add() then
 * probes such files on pool threads and finishes them one after another on the calling thread,
 * where a password may be asked for.
 */
#include "lists/pdfadder.h"

#include <QFileInfo>
#include <QMimeData>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>

namespace lists
{

bool isPdfName(const QString &name)
{
    return name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

bool carriesLocalFiles(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); });
}

std::vector<DropBufferRow> droppedFiles(const QList<QUrl> &urls, const std::function<bool(const QString &)> &accepts)
{
    std::vector<DropBufferRow> accepted;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo item(url.toLocalFile());
        if (item.isDir() || !accepts(item.fileName()))
            continue;
        accepted.push_back({item.absoluteFilePath(), item.fileName()});
    }
    return accepted;
}

std::vector<DropBufferRow> droppedPdfs(const QList<QUrl> &urls)
{
    return droppedFiles(urls, isPdfName);
}

QString pdfsAddedLine(int added)
{
    return QString::number(added) + (added < 2 ? " PDF added to the list" : " PDFs added to the list");
}

int PdfAdder::add(const std::vector<DropBufferRow> &files) const
{
    std::vector<DropBufferRow> pdfs;
    for (const DropBufferRow &file : files) {
        if (!file.name.startsWith(QLatin1Char('.')) && isPdfName(file.name))
            pdfs.push_back(file);
    }
    int added = 0;
    // A batch bounds how many probes run ahead of the password prompts.
    constexpr size_t batch = 64;
    // 130 PDFs are taken as slices of 64, 64 and 2; std::min keeps the last slice inside the
    // vector.
    for (size_t start = 0; start < pdfs.size(); start += batch) {
        const std::vector<DropBufferRow> slice(
            pdfs.begin() + qsizetype(start), pdfs.begin() + qsizetype(std::min(pdfs.size(), start + batch)));
        // The call waits for the whole slice and keeps its order, so facts[k] belongs to slice[k].
        const QList<FileFacts> facts = QtConcurrent::blockingMapped<QList<FileFacts>>(
            slice, [](const DropBufferRow &file) { return probeFile(file, AddSource::FileDialogOrDrop); });
        for (qsizetype k = 0; k < facts.size(); ++k) {
            const DropBufferRow &file = slice[size_t(k)];
            QString password;
            // Under MissingFile::List a file that is gone bypasses the PDF check and is appended
            // with an empty password. All others must get a row from finishRow() that is marked as
            // a PDF.
            if (missing == MissingFile::Skip || QFileInfo::exists(file.path)) {
                const std::optional<FileListRow> row =
                    finishRow(facts[k], AddSource::FileDialogOrDrop, QString(), askPassword);
                if (!row || row->cells[IsPdfCell] != QLatin1String("yes"))
                    continue;
                password = row->cells[UnlockPasswordCell];
            }
            if (!append || !append(file, password))
                continue;
            ++added;
            const size_t index = start + size_t(k);
            // The index counts the PDFs from 0, skipped ones included, so progress is called at
            // 100, 200 and so on, and only if that file was appended.
            if (index > 0 && index % 100 == 0 && progress)
                progress();
        }
    }
    return added;
}

} // namespace lists
