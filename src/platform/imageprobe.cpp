/*
 * Finds a picture's format and size from the start of its file, and decodes it, shrunk if asked,
 * into an opaque image. Reading always probes first, so the size stated in the header can be held
 * against the memory limit before any pixel is decoded. Failures come back as words for the user:
 * those about the path are settled before the file is opened, those about the content after.
 */
#include "platform/imageprobe.h"

#include "platform/filenames.h"
#include "platform/imagedownsampler.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <QPainter>
#include <cerrno>
#include <unistd.h>

namespace platform
{

namespace
{

// An empty string means neither case applies; callers test for that.
QString missingOrEmpty(const PathFacts &file)
{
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

// Explains a failure after the fact by looking at the path anew. Only a file that answers, exists
// and has content is blamed for its content.
QString unreadPictureWords(const QString &path)
{
    const PathFacts facts = pathFacts(path);
    if (facts.unanswered)
        return unansweredWords();
    const QString missing = missingOrEmpty(facts);
    return missing.isEmpty() ? notAReadablePicture() : missing;
}

// Converting a picture with alpha straight to RGB32 would show whatever colour its transparent
// pixels carry, so it is painted over white instead.
QImage opaqueOnWhite(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
    // Painting must have ended before the image it draws on is handed out.
    painter.end();
    return opaque;
}

ImageProbe probeImage(const QString &path)
{
    ImageProbe probe;
    // Turns an error into the probe's kind and words; a stopped call keeps its own message.
    const auto failed = [&probe](const Error &error) {
        probe.kind = error.kind;
        probe.error = error.kind == ErrorKind::Unanswered   ? unansweredWords()
                      : error.kind == ErrorKind::Unreadable ? readErrorWords(EIO)
                      : error.kind == ErrorKind::Stopped    ? error.message
                                                            : QStringLiteral("The file does not exist");
        return probe;
    };
    const PathFacts facts = pathFacts(path);
    if (facts.unanswered)
        return failed(unansweredFile(path));
    if (facts.stopped)
        return failed(stoppedFile(path));
    probe.error = missingOrEmpty(facts);
    if (!probe.error.isEmpty())
        return probe;
    // Read through a descriptor: Qt's own opening of the path would lose a
    // name that is not UTF-8.
    const Result<OpenedDocument> opened = openDocument(path, path);
    if (!opened)
        return failed(opened.error());
    const int fd = opened->fd;
    // Closes the descriptor on each way out below, the returns from inside the loop included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // A header states the size in its first bytes; markers and chunks before
    // it may reach further, once in a while.
    for (const qint64 bytes :
         {qint64(4 * 1024), qint64(256 * 1024), std::min<qint64>(opened->state.size, 4 * 1024 * 1024)}) {
        const Result<QByteArray> head = readFileBytes(fd, 0, std::min(bytes, opened->state.size), path);
        if (!head)
            return failed(head.error());
        QBuffer buffer;
        buffer.setData(head.value());
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        probe.format = reader.format();
        probe.size = reader.size();
        // The format alone is not enough: a header cut short may be recognised without yielding a
        // size, and then the next round reads further.
        if (reader.canRead() && probe.size.isValid() && !probe.size.isEmpty()) {
            probe.ok = true;
            probe.error.clear();
            return probe;
        }
        probe.error = notAReadablePicture();
        // The whole file has been seen, so a further round would only read the same bytes.
        if (head->size() >= opened->state.size)
            break;
    }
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
    // An eighth on each side is a 64th of the pixels: a JPEG of 8000 x 6000 counts as 3,000,000
    // bytes instead of 192,000,000. Without shrinking the full size counts.
    const qint64 divisor = shrinksWhileDecoding && target != probe.size ? 64 : 1;
    const qint64 decodedBytes = qint64(probe.size.width()) * probe.size.height() * 4 / divisor;
    // The target is tested too: shrinking that JPEG by a single pixel also divides the estimate by
    // 64, yet the result would need nearly the full 192,000,000 bytes.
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
    // Set before read(), so that the decoder itself can shrink; a picture that fits is decoded as
    // it is.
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
