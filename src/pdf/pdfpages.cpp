/*
 * Adds one JPEG, PNG or TIFF picture as a page at the end of a PdfBuilder's document. One path
 * sizes the page by pixels and resamples the picture when a resize is asked for; the other sizes
 * it by the stated dpi and applies the resize to the page alone. Both go by the file type first,
 * and a JPEG whose pixels stay as they are goes in as its own bytes, without being decoded.
 * Whatever needs decoding depends on the page reader, so it fails once the run has given the
 * reader up, while a JPEG's facts can still be read in this process.
 */
#include "pdf/pdfpages.h"

#include "convert/colortest.h"
#include "convert/sourcedocument.h"
#include "platform/filenames.h"
#include "platform/imageprobe.h"
#include "platform/jpegreader.h"
#include "platform/pngreader.h"
#include "run/readerfailures.h"

#include <QFileInfo>
#include <cmath>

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

// The picture's page as the page reader decodes it, unless the run no longer
// asks the reader.
platform::Result<convert::SourcePage> decoded(const convert::SourceDocument &source, qint64 page,
                                              const std::atomic<bool> *abandon, bool readerGivenUp)
{
    // Checked before the source is touched: pixels have no second way in, unlike the JPEG facts
    // below.
    if (readerGivenUp)
        return Error{ErrorKind::ReaderFailed, run::readerFailedLine(source.name())};
    return source.page(static_cast<int>(page), 72, abandon, platform::pagehelper::Shape::Colour,
                       /*colourTest=*/false);
}

// What a JPEG states of itself (`scan`: and how far its first scan's data
// reaches) as the page reader reads it: its marker segments alone may reach
// far into the file. A JPEG kept as its own bytes needs no page reader: where
// the reader failed or is no longer asked, this process reads them, as it
// always has (`byReader` false then).
platform::Result<platform::JpegFacts> jpegFacts(const convert::SourceDocument &source, bool scan,
                                                const std::atomic<bool> *abandon, bool readerGivenUp,
                                                bool &byReader)
{
    byReader = !readerGivenUp;
    if (byReader) {
        platform::Result<platform::JpegFacts> read = source.jpegFacts(scan, abandon);
        // Only a failed reader leads to the second attempt. Any other error is an answer about the
        // file or the run, and goes back as it is.
        if (read || read.kind() != ErrorKind::ReaderFailed)
            return read;
        // Must be cleared before falling through, or the caller would record a reading by the
        // reader that had failed.
        byReader = false;
    }
    return source.jpegFactsWithoutReader(scan);
}

} // namespace

// Settles size before decoding where it can: a JPEG that keeps its size leaves early with its
// bytes copied, and everything else is decoded, scaled if needed and coded again. Errors found
// here return before the builder is called, so they add no page.
platform::Result<PicturePage> addpicturepage(pdf::PdfBuilder &builder, const convert::SourceDocument &source,
                                             qint64 page, const ResizeRequest &resize,
                                             const std::atomic<bool> *abandon, bool readerGivenUp)
{
    const QString path = source.path();
    const QString kind = getfiletype(path);
    if (kind != QLatin1String("jpg") && kind != QLatin1String("png") && kind != QLatin1String("tif"))
        return notSupported(path);

    PicturePage made;
    QSize own;
    if (kind == QLatin1String("jpg")) {
        bool byReader = false;
        const platform::Result<platform::JpegFacts> facts =
            jpegFacts(source, false, abandon, readerGivenUp, byReader);
        // Failures to read keep their own kind and words; only what remains is reported as
        // Damaged, so the order of these two tests matters.
        if (!facts && convert::SourceDocument::isReadFailure(facts.kind()))
            return facts.error();
        if (!facts)
            return Error{ErrorKind::Damaged, QFileInfo(path).fileName() + QStringLiteral(": ") +
                                                 platform::unreadPictureWords(path)};
        made.readByReader = byReader;
        own = facts->size;
    } else if (kind == QLatin1String("png")) {
        const platform::ImageProbe probe = platform::probeImage(path);
        if (!probe.ok && platform::bytesNotRead(probe.kind))
            return Error{probe.kind, platform::couldNotBeRead(QFileInfo(path).fileName(), probe.error)};
        if (!probe.ok)
            return Error{probe.kind, QFileInfo(path).fileName() + QStringLiteral(": ") + probe.error};
        own = probe.size;
    }
    if (kind == QLatin1String("jpg") || kind == QLatin1String("png")) {
        QSize target = resizedsize(own, resize);
        // An empty size means that no resize applies. A request that works out to the picture's
        // present size does not set keptsize, yet a JPEG still takes the copying path below.
        if (target.isEmpty()) {
            made.keptsize = true;
            target = own;
        }
        if (kind == QLatin1String("jpg") && target == own) {
            // A second reading, now with the scan, is made only once the bytes are known to be
            // kept. This flag is local: readByReader stays as the first reading set it.
            bool byReader = false;
            const platform::Result<platform::JpegFacts> scanned =
                jpegFacts(source, true, abandon, readerGivenUp, byReader);
            if (!scanned)
                return scanned.error();
            platform::Result<int> added =
                builder.addJpegFilePage(path, scanned.value(), source.openedState().size);
            if (!added)
                return added.error();
            made.index = added.value();
            return made;
        }
    }

    platform::Result<convert::SourcePage> picture = decoded(source, page, abandon, readerGivenUp);
    if (!picture)
        return picture.error();
    made.readByReader = true;
    QImage image = std::move(picture).value().image;
    // Worked out again from the decoded image, since its size can differ from the one the file
    // states.
    QSize target = resizedsize(image.size(), resize);
    if (target.isEmpty()) {
        made.keptsize = true;
        target = image.size();
    }
    // Four bytes a pixel, tested before scaling allocates them. The cast keeps the product out of
    // int: 30,000 x 30,000 x 4 is 3,600,000,000, past a 32-bit int's 2,147,483,647.
    if (static_cast<qint64>(target.width()) * target.height() * 4 > maxResizedPictureBytes)
        return Error{ErrorKind::TooLarge,
                     QFileInfo(path).fileName() + QStringLiteral(" would be too large at the chosen size")};
    if (target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A resized JPEG stays a JPEG, at a quality of its own; other pictures
    // keep their pixels. The output's compression level decides the rest.
    constexpr int resizedJpegQuality = 92;
    // The empty size makes the page one point per pixel, so the resized pixels alone decide how
    // large it is.
    platform::Result<int> added =
        builder.addImagePage(image, QSizeF(), kind == QLatin1String("jpg") ? resizedJpegQuality : 0);
    if (!added)
        return added.error();
    made.index = added.value();
    return made;
}

QSizeF picturepagesize(const QSize &pixels, double dpi)
{
    // A dpi that is missing (0), below 1, infinite or NaN counts as 72, one point per pixel, which
    // also keeps the division sound. At 300 dpi, 2480 x 3508 pixels give 595.2 x 841.92 points.
    const double perInch = std::isfinite(dpi) && dpi >= 1 ? dpi : 72.0;
    return QSizeF(pixels.width() * 72.0 / perInch, pixels.height() * 72.0 / perInch);
}

// Here a resize changes the page's points and never the pixels, so a JPEG is copied even when
// resized.
platform::Result<PicturePage> addpictureaspage(pdf::PdfBuilder &builder,
                                               const convert::SourceDocument &source, qint64 page,
                                               const ResizeRequest &resize, const std::atomic<bool> *abandon,
                                               bool readerGivenUp)
{
    const QString path = source.path();
    const QString name = QFileInfo(path).fileName();
    const QString kind = getfiletype(path);
    if (kind != QLatin1String("jpg") && kind != QLatin1String("png") && kind != QLatin1String("tif"))
        return notSupported(path);

    QSize pixels;
    double dpi = 0;
    QImage image;
    bool read = false;
    if (kind == QLatin1String("jpg")) {
        const platform::Result<platform::JpegFacts> facts =
            jpegFacts(source, false, abandon, readerGivenUp, read);
        if (!facts && convert::SourceDocument::isReadFailure(facts.kind()))
            return facts.error();
        if (!facts)
            return Error{facts.kind(), name + QStringLiteral(": ") + facts.message()};
        pixels = facts->size;
        dpi = facts->dpi;
    } else {
        platform::Result<convert::SourcePage> picture = decoded(source, page, abandon, readerGivenUp);
        if (!picture)
            return picture.error();
        read = true;
        // Taken before the next line moves the value out of the result.
        dpi = picture->dpi;
        image = std::move(picture).value().image;
        pixels = image.size();
        if (kind == QLatin1String("png")) {
            // A picture shrunk while it was decoded keeps the page of its own size.
            const platform::ImageProbe probe = platform::probeImage(path);
            if (probe.ok)
                pixels = probe.size;
            // Replaces the dpi that came with the decoded page; a TIFF keeps that one.
            dpi = platform::readPngDpi(path);
        }
    }

    const QSizeF own = picturepagesize(pixels, dpi);
    // Tested on the size before any resize, and ahead of the casts to int below, which need values
    // in range.
    const auto fits = [](double side) { return side >= kMinPageSide && side <= kMaxPageSide; };
    if (!fits(own.width()) || !fits(own.height()))
        return Error{
            // The sides are cut, not rounded: 2.7 points shows as 2, where rounding would show 3,
            // a side the same line allows.
            ErrorKind::TooLarge,
            QStringLiteral("%1 states %2 dpi, which makes its page %3 x %4 points: a PDF page measures "
                           "3 to 14,400 points a side")
                .arg(name)
                .arg(dpi, 0, 'g', 6)
                .arg(std::trunc(own.width()), 0, 'f', 0)
                .arg(std::trunc(own.height()), 0, 'f', 0)};

    // Resized as a page is: its sides cut to whole points, the same page kept
    // when that size does not change.
    PicturePage made;
    made.readByReader = read;
    QSizeF size = own;
    // 595.2 x 841.92 becomes 595 x 841. If the resize answers 595 x 841 too, the page keeps its
    // exact 595.2 x 841.92; only a different answer replaces it.
    const QSize whole(static_cast<int>(own.width()), static_cast<int>(own.height()));
    const QSize target = resizedsize(whole, resize);
    if (target.isEmpty())
        made.keptsize = true;
    else if (target != whole)
        size = QSizeF(target);

    // Runs after the size is accepted, so a refused JPEG never has its scan read. PNG and TIFF go
    // in lossless, at quality 0, with the pixels as decoded.
    const auto add = [&]() -> platform::Result<int> {
        if (kind != QLatin1String("jpg"))
            return builder.addImagePage(image, size, 0);
        bool byReader = false;
        const platform::Result<platform::JpegFacts> scanned =
            jpegFacts(source, true, abandon, readerGivenUp, byReader);
        if (!scanned)
            return scanned.error();
        return builder.addJpegFilePage(path, scanned.value(), source.openedState().size, size);
    };
    const platform::Result<int> added = add();
    if (!added)
        return added.error();
    made.index = added.value();
    return made;
}

// Leaves the verdict to the conversion code's own test, so both agree on what counts as colour.
bool PDFisColor(const QImage &rendering)
{
    return convert::isColorPicture(rendering);
}

} // namespace PDFCaption
