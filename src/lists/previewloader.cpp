#include "lists/previewloader.h"

#include "pagehelper/pagehelperpool.h"
#include "platform/filenames.h"

#include <QFileInfo>
#include <unistd.h>

namespace lists
{

namespace
{

PreviewPicture load(const QString &path, int pageNumber, const QString &password, const QSize &box,
                    double dpi, const std::atomic<bool> *cancel)
{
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
    // Handed to the helper open: a pipe is never waited on, and a name that
    // is not UTF-8 is read by its bytes.
    const platform::Result<int> opened = platform::openDocumentFile(path, {});
    if (!opened && opened.kind() != platform::ErrorKind::Stopped &&
        opened.kind() != platform::ErrorKind::Unanswered) {
        const platform::PathFacts there = platform::pathFacts(path);
        picture.missing = !there.isFile && !there.unanswered && !there.stopped;
    }
    const int fd = opened ? opened.value() : -1;
    const auto rendered = opened ? platform::PageHelperPool::shared().render(
                                       path, password, page, box.width(), box.height(), dpi, cancel, fd)
                                 : platform::Result<platform::HelperPage>(opened.error());
    if (fd >= 0)
        ::close(fd);
    if (rendered.ok()) {
        picture.image = rendered->image;
        return picture;
    }
    picture.stopped = rendered.kind() == platform::ErrorKind::Stopped;
    picture.tiffUnreadable = kind == PreviewKind::Tiff && !picture.stopped;
    return picture;
}

} // namespace

PreviewPicture loadPreviewPage(const QString &path, int pageNumber, const QString &password, const QSize &box,
                               const std::atomic<bool> *cancel)
{
    return load(path, pageNumber, password, box, 72, cancel);
}

PreviewPicture loadFullPage(const QString &path, int pageNumber, const QString &password,
                            const std::atomic<bool> *cancel)
{
    return load(path, pageNumber, password, QSize(fullPageSide, fullPageSide), 144, cancel);
}

} // namespace lists
