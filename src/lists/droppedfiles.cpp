#include "lists/droppedfiles.h"

#include "platform/filenames.h"

#include <QDir>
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
        // The URL's bytes, not Qt's reading of them: a name that is not
        // UTF-8 would come out with U+FFFD in place of its bytes.
        // A folder among them is passed over where the files are probed,
        // off the window's thread: nothing here asks the file system, whose
        // share may not answer.
        const QString path = QDir::cleanPath(platform::localPathOfUrl(url));
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        if (path.isEmpty() || !accepts(name))
            continue;
        accepted.push_back({path, name});
    }
    return accepted;
}

std::vector<DropBufferRow> droppedPdfs(const QList<QUrl> &urls)
{
    return droppedFiles(urls, isPdfName);
}

FolderWalk withoutFolders(std::vector<DropBufferRow> items)
{
    FolderWalk taken;
    for (DropBufferRow &item : items)
        if (!platform::pathFacts(item.path).isFolder)
            taken.files.push_back(std::move(item));
    return taken;
}

QString pdfsAddedLine(int added)
{
    return QString::number(added) + (added < 2 ? " PDF added to the list" : " PDFs added to the list");
}

} // namespace lists
