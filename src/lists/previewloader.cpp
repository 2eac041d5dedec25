#include "lists/previewloader.h"

#include "convert/largetiff.h"
#include "platform/imageprobe.h"
#include "platform/pdfdocument.h"

#include <QFileInfo>

namespace lists
{

namespace
{

QImage renderPdfPage(const QString &path, int pageNumber, const QString &password, double dpi)
{
    platform::PdfDocument doc = platform::PdfDocument::open(path);
    if (!doc.isOpen())
        return {};
    if (doc.isLocked() && !doc.unlock(password))
        return {};
    return doc.renderPage(pageNumber - 1, dpi);
}

PreviewPicture tiffPage(const QString &path, int pageNumber, int limit)
{
    PreviewPicture picture;
    picture.image = largetiff::loadtiff(path, limit, pageNumber).image;
    picture.tiffUnreadable = picture.image.isNull();
    return picture;
}

} // namespace

PreviewPicture loadPreviewPage(const QString &path, int pageNumber, const QString &password, int viewerWidth)
{
    const QString name = QFileInfo(path).fileName();
    switch (previewKindOfName(name)) {
    case PreviewKind::Jpeg:
        return {platform::readImage(path, std::max(1, 2 * viewerWidth)).image};
    case PreviewKind::Tiff:
        return tiffPage(path, pageNumber, smallPreviewTiffLimit);
    case PreviewKind::Png:
        return {platform::readImage(path, 0).image};
    case PreviewKind::Pdf:
        return {renderPdfPage(path, pageNumber, password, 72)};
    case PreviewKind::None:
        break;
    }
    return {};
}

PreviewPicture loadFullPage(const QString &path, int pageNumber, const QString &password)
{
    const QString name = QFileInfo(path).fileName();
    switch (previewKindOfName(name)) {
    case PreviewKind::Tiff:
        return tiffPage(path, pageNumber, fullPageTiffLimit);
    case PreviewKind::Pdf:
        return {renderPdfPage(path, pageNumber, password, 144)};
    case PreviewKind::Jpeg:
    case PreviewKind::Png:
        return {platform::readImage(path, 0).image};
    case PreviewKind::None:
        break;
    }
    return {};
}

} // namespace lists
