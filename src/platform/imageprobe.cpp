#include "platform/imageprobe.h"

#include "platform/filenames.h"
#include "platform/imagedownsampler.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

namespace platform
{

namespace
{

QString missingOrEmpty(const QString &path)
{
    const PathFacts file = pathFacts(path);
    if (!file.exists || !file.isFile)
        return QStringLiteral("The file does not exist");
    if (file.size == 0)
        return QStringLiteral("The file is empty");
    return {};
}

QString notAReadablePicture()
{
    return QStringLiteral("The file is not a readable picture");
}

} // namespace

QString unreadPictureWords(const QString &path)
{
    const QString missing = missingOrEmpty(path);
    return missing.isEmpty() ? notAReadablePicture() : missing;
}

QImage opaqueOnWhite(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
    painter.end();
    return opaque;
}

ImageProbe probeImage(const QString &path)
{
    ImageProbe probe;
    probe.error = missingOrEmpty(path);
    if (!probe.error.isEmpty())
        return probe;
    // Read through a descriptor: Qt's own opening of the path would lose a
    // name that is not UTF-8.
    QFile file;
    if (!openDocumentFile(file, path)) {
        probe.error = QStringLiteral("The file does not exist");
        return probe;
    }
    QImageReader reader(&file);
    probe.format = reader.format();
    probe.size = reader.size();
    if (!reader.canRead() || !probe.size.isValid() || probe.size.isEmpty()) {
        probe.error = notAReadablePicture();
        return probe;
    }
    probe.ok = true;
    return probe;
}

ImageRead readImage(const QString &path, int maxSide)
{
    ImageRead result;
    const ImageProbe probe = probeImage(path);
    if (!probe.ok) {
        result.error = probe.error;
        return result;
    }
    const QSize target = fitWithin(probe.size, maxSide);
    // JPEG decoders shrink by up to eight while they decode; every other format
    // is decoded whole before it is shrunk.
    const bool shrinksWhileDecoding = probe.format == "jpeg";
    const qint64 divisor = shrinksWhileDecoding && target != probe.size ? 64 : 1;
    const qint64 decodedBytes = qint64(probe.size.width()) * probe.size.height() * 4 / divisor;
    if (decodedBytes > maxDecodedImageBytes ||
        qint64(target.width()) * target.height() * 4 > maxDecodedImageBytes) {
        result.error = QStringLiteral("The picture is too large to be read (%1 x %2 pixels)")
                           .arg(probe.size.width())
                           .arg(probe.size.height());
        return result;
    }
    QFile file;
    if (!openDocumentFile(file, path)) {
        result.error = QStringLiteral("The file does not exist");
        return result;
    }
    QImageReader reader(&file);
    if (target != probe.size)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull()) {
        result.error = QStringLiteral("The picture could not be decoded");
        return result;
    }
    result.image = opaqueOnWhite(image);
    return result;
}

} // namespace platform
