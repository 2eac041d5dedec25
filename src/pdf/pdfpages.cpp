#include "pdf/pdfpages.h"

#include "convert/colortest.h"
#include "convert/sourcedocument.h"
#include "platform/imageprobe.h"
#include "platform/pdfdocument.h"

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

} // namespace

platform::Result<PicturePage> addpicturepage(platform::PdfBuilder &builder,
                                             const convert::SourceDocument &source, qint64 page,
                                             const ResizeRequest &resize, qint64 jpegquality)
{
    const QString path = source.path();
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

    platform::Result<convert::SourcePage> picture = source.page(static_cast<int>(page));
    if (!picture)
        return picture.error();
    QImage image = std::move(picture).value().image;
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
    return convert::isColorPicture(rendering);
}

bool PDFisColor(const platform::PdfDocument &document, int index)
{
    return PDFisColor(document.renderPage(index, 72));
}

} // namespace PDFCaption
