#include "lists/droppedfiles.h"

#include <QFileInfo>
#include <QMimeData>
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

std::vector<DropBufferRow> droppedFiles(const QList<QUrl> &urls,
                                        const std::function<bool(const QString &)> &accepts)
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

} // namespace lists
