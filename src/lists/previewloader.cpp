#include "lists/previewloader.h"

#include "platform/filecalls.h"
#include "platform/filestate.h"

#include <QFileInfo>
#include <unistd.h>

namespace lists
{

PreviewFile::~PreviewFile()
{
    if (m_opened)
        ::close(m_opened->fd);
}

platform::Result<platform::OpenedDocument> PreviewFile::opened()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_opened)
            return *m_opened;
    }
    // Handed to the helper open: a pipe is never waited on, and a name that
    // is not UTF-8 is read by its bytes. Two pages asked at once may each
    // open it; the first kept is the file's.
    platform::Result<platform::OpenedDocument> opened = platform::openDocument(m_path, {});
    if (!opened)
        return opened;
    std::lock_guard lock(m_mutex);
    if (m_opened) {
        ::close(opened->fd);
        return *m_opened;
    }
    m_opened = opened.value();
    return opened;
}

platform::Result<platform::HelperPage> PreviewFile::render(const QString &password, int page, int maxWidth,
                                                           int maxHeight, double maxDpi,
                                                           const std::atomic<bool> *cancel)
{
    // A call on the file that waits (platform/filecalls.h) ends with the request.
    const platform::filecalls::StopScope stop(cancel);
    const platform::Result<platform::OpenedDocument> file = opened();
    if (!file)
        return file.error();
    // The helpers know the file by the state it was opened with: asked
    // again, a share that stopped answering would hold the page for a stuck
    // stretch.
    const platform::OpenedState state(file->fd, file->state);
    return platform::PageHelperPool::shared().render(m_path, password, page, maxWidth, maxHeight, maxDpi,
                                                     cancel, file->fd);
}

namespace
{

PreviewPicture load(PreviewFile &file, int pageNumber, const QString &password, const QSize &box, double dpi,
                    const std::atomic<bool> *cancel)
{
    const QString &path = file.path();
    const PreviewKind kind = previewKindOfName(QFileInfo(path).fileName());
    if (kind == PreviewKind::None || box.isEmpty())
        return {};
    // JPEG and PNG files hold one picture, whatever page is asked for.
    const int page = kind == PreviewKind::Tiff || kind == PreviewKind::Pdf ? pageNumber - 1 : 0;
    PreviewPicture picture;
    if (page < 0) {
        picture.tiffUnreadable = kind == PreviewKind::Tiff;
        return picture;
    }
    const platform::filecalls::StopScope stop(cancel);
    const platform::Result<platform::OpenedDocument> opened = file.opened();
    if (!opened && opened.kind() != platform::ErrorKind::Stopped &&
        opened.kind() != platform::ErrorKind::Unanswered) {
        const platform::PathFacts there = platform::pathFacts(path);
        picture.missing = !there.isFile && !there.unanswered && !there.stopped;
    }
    const platform::Result<platform::HelperPage> rendered =
        opened ? file.render(password, page, box.width(), box.height(), dpi, cancel)
               : platform::Result<platform::HelperPage>(opened.error());
    if (rendered.ok()) {
        picture.image = rendered->image;
        return picture;
    }
    picture.stopped = rendered.kind() == platform::ErrorKind::Stopped;
    picture.tiffUnreadable = kind == PreviewKind::Tiff && !picture.stopped;
    return picture;
}

} // namespace

PreviewPicture loadPreviewPage(PreviewFile &file, int pageNumber, const QString &password, const QSize &box,
                               const std::atomic<bool> *cancel)
{
    return load(file, pageNumber, password, box, 72, cancel);
}

PreviewPicture loadFullPage(PreviewFile &file, int pageNumber, const QString &password,
                            const std::atomic<bool> *cancel)
{
    return load(file, pageNumber, password, QSize(fullPageSide, fullPageSide), 144, cancel);
}

PreviewPicture loadPreviewPage(const QString &path, int pageNumber, const QString &password, const QSize &box,
                               const std::atomic<bool> *cancel)
{
    PreviewFile file(path);
    return loadPreviewPage(file, pageNumber, password, box, cancel);
}

PreviewPicture loadFullPage(const QString &path, int pageNumber, const QString &password,
                            const std::atomic<bool> *cancel)
{
    PreviewFile file(path);
    return loadFullPage(file, pageNumber, password, cancel);
}

} // namespace lists
