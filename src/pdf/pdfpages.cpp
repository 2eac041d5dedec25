#include "pdf/pdfpages.h"

#include "platform/imageprobe.h"
#include "platform/pdfdocument.h"
#include "platform/tiffreader.h"

#include <QFileInfo>

namespace PDFCaption
{
namespace
{
using platform::Error;
using platform::ErrorKind;

Error notSupported(const QString &path)
{
    return Error{ErrorKind::Unsupported,
                 QFileInfo(path).fileName() + QStringLiteral(" is not a Supported Image Format")};
}

platform::Result<QImage> decoded(const QString &path, const QString &kind, qint64 page)
{
    if (kind == QLatin1String("tif")) {
        platform::TiffPage read = platform::readTiffPage(path, static_cast<int>(page - 1), 0);
        if (read.image.isNull())
            return Error{ErrorKind::Damaged, QFileInfo(path).fileName() + QStringLiteral(": ") + read.error};
        return read.image;
    }
    platform::ImageRead read = platform::readImage(path, 0);
    if (read.image.isNull())
        return Error{ErrorKind::Damaged, QFileInfo(path).fileName() + QStringLiteral(": ") + read.error};
    return read.image;
}
} // namespace

platform::Result<int> picturepagecount(const QString &path)
{
    const QString kind = getfiletype(path);
    if (kind == QLatin1String("tif")) {
        const platform::TiffProbe probe = platform::probeTiff(path);
        if (!probe.ok)
            return Error{ErrorKind::Damaged, QFileInfo(path).fileName() + QStringLiteral(": ") + probe.error};
        return probe.pageCount;
    }
    if (kind == QLatin1String("jpg") || kind == QLatin1String("png"))
        return 1;
    return notSupported(path);
}

platform::Result<PicturePage> addpicturepage(platform::PdfBuilder &builder, const QString &path, qint64 page,
                                             const ResizeRequest &resize, qint64 jpegquality)
{
    const QString kind = getfiletype(path);
    if (kind != QLatin1String("jpg") && kind != QLatin1String("png") && kind != QLatin1String("tif"))
        return notSupported(path);

    PicturePage made;
    QSize own;
    if (kind == QLatin1String("jpg") || kind == QLatin1String("png")) {
        const platform::ImageProbe probe = platform::probeImage(path);
        if (!probe.ok)
            return Error{ErrorKind::Damaged, QFileInfo(path).fileName() + QStringLiteral(": ") + probe.error};
        own = probe.size;
        QSize target = resizedsize(own, resize);
        if (target.isEmpty()) {
            made.keptsize = true;
            target = own;
        }
        if (kind == QLatin1String("jpg") && target == own) {
            platform::Result<int> added = builder.addJpegFilePage(path);
            if (!added)
                return added.error();
            made.index = added.value();
            return made;
        }
    }

    platform::Result<QImage> picture = decoded(path, kind, page);
    if (!picture)
        return picture.error();
    QImage image = std::move(picture).value();
    QSize target = resizedsize(image.size(), resize);
    if (target.isEmpty()) {
        made.keptsize = true;
        target = image.size();
    }
    if (static_cast<qint64>(target.width()) * target.height() * 4 > maxResizedPictureBytes)
        return Error{ErrorKind::TooLarge,
                     QFileInfo(path).fileName() + QStringLiteral(" would be too large at the chosen size")};
    if (target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int quality =
        kind == QLatin1String("jpg") ? static_cast<int>(std::clamp<qint64>(jpegquality, 1, 100)) : 0;
    platform::Result<int> added = builder.addImagePage(image, QSizeF(), quality);
    if (!added)
        return added.error();
    made.index = added.value();
    return made;
}

bool PDFisColor(const QImage &rendering)
{
    if (rendering.isNull())
        return false;
    const QImage rgb = rendering.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = line[x];
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                return true;
        }
    }
    return false;
}

bool PDFisColor(const platform::PdfDocument &document, int index)
{
    return PDFisColor(document.renderPage(index, 72));
}

} // namespace PDFCaption
