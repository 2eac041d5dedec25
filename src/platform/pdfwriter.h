#pragma once
// The writing side of PDF documents, over libqpdf: sources opened once with a
// checked password, output documents built page by page (copied pages, pages
// scaled through a form XObject, pictures as pages, overlays laid over a page)
// and saved with document information, encryption and a version.
//
// Ownership: a PdfSource is shared (std::shared_ptr) by every output that took
// a page from it, because copied page content is read from the source file when
// the output is written, not when the page is copied; the source file is open
// only while it is read. A PdfBuilder owns its document; nothing is shared
// between builders but sources.
//
// Threads: a source or a builder is used by one thread at a time. No call
// throws: failures come back as a platform::Result with a kind and the user's
// words.
// Passwords are taken as values for the call and not kept, except by a source
// opened with one (the library holds its key while the source lives).

#include "platform/publisher.h"
#include "platform/result.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <memory>

namespace platform
{

// The sides a PDF page may have, in points.
inline constexpr double minPdfPageSide = 3;
inline constexpr double maxPdfPageSide = 14400;

// A page's media box in its own user space and its /Rotate, normalised to 0,
// 90, 180 or 270.
struct PdfPageGeometry {
    QRectF mediaBox;
    int rotate = 0;

    // The size as the page is shown, rotation applied.
    QSizeF displayedSize() const;
};

class PdfSource
{
public:
    // Opens `path` with `password` (tried as UTF-8, then in PDF's own
    // single-byte encoding; a file that needs no password opens whatever is
    // given). WrongPassword when it neither works nor is unnecessary.
    static Result<std::shared_ptr<PdfSource>> open(const QString &path, const QString &password);

    ~PdfSource();
    // The file stays open from open() until this call, so copying pages reads
    // it without reopening; afterwards it is opened only while a write reads it.
    void closeFile();
    int pageCount() const;
    QString version() const; // "1.4"
    PdfPageGeometry pageGeometry(int index) const;

    struct Impl;

private:
    PdfSource();
    std::unique_ptr<Impl> d;
    friend class PdfBuilder;
};

struct PdfSaveOptions {
    QString title, subject, keywords, author, creator, producer;
    QString userPassword, ownerPassword; // both empty: no encryption
    bool allowCopy = false;
    bool allowPrint = false;
    bool aes256 = false;    // else AES-128
    QString version;        // the header version, "1.4" ... "2.0"; empty: the writer's choice
    int expectedPages = -1; // the reopened file must hold this many pages (-1: what was built)
};

class PdfBuilder
{
public:
    PdfBuilder();
    ~PdfBuilder();
    PdfBuilder(const PdfBuilder &) = delete;
    PdfBuilder &operator=(const PdfBuilder &) = delete;

    int pageCount() const;
    PdfPageGeometry pageGeometry(int page) const;

    // Each adds one page at the end and answers its index, or why not.

    // The source's page as a page, content untouched.
    Result<int> addSourcePage(const std::shared_ptr<PdfSource> &source, int index);
    // The source's page drawn through `userToPage` (from the page's own user
    // space) on a new page of `size` points, /Rotate 0.
    Result<int> addTransformedSourcePage(const std::shared_ptr<PdfSource> &source, int index,
                                         const QSizeF &size, const QTransform &userToPage);
    // A JPEG file's own bytes as a page of `size` points (empty: one point per
    // pixel); read from the file when the document is written. The file is
    // decoded once first (at a small scale, its working memory capped), so a
    // damaged JPEG, or one whose header states a size its data does not
    // hold, fails here instead of in every reader of the document; so does a
    // page outside PDF's page sides.
    Result<int> addJpegFilePage(const QString &path, const QSizeF &size = QSizeF());
    // A picture as a page of `size` points (empty: one point per pixel),
    // JPEG-coded at `jpegQuality` (1 to 100), or lossless when 0.
    Result<int> addImagePage(const QImage &image, const QSizeF &size, int jpegQuality);

    // Lays the first page of the PDF `overlay` over `page`: the overlay's
    // top-left corner on the top-left corner of a box `shownHeight` high,
    // which `shownToUser` draws onto the page. The page's own content is
    // wrapped so that its graphics state cannot leak into the overlay.
    // Overlays with the same `shareKey` are stored once per document.
    Status addOverlay(int page, const QByteArray &overlay, const QString &shareKey,
                      const QTransform &shownToUser, double shownHeight);

    // The saved document keeps the string entries of the source's document
    // information that the save does not set itself (its dates, custom keys).
    void keepInfoOf(const std::shared_ptr<PdfSource> &source);
    // The saved document opens as the source does: its page layout, page
    // mode, viewer preferences and language. Entries that point at pages or
    // describe the content (outlines, page labels, forms, structure, XMP) are
    // not carried, since the saved document's pages are new objects.
    void keepViewingOf(const std::shared_ptr<PdfSource> &source);

    // Drops resources no page draws (the single-page outputs of a big source).
    void pruneResources();

    // Writes to the publisher's temporary file beside `path`, reopens it and
    // counts its pages, then publishes it as `publishing` says; where it now
    // stands. Nothing is left under any name when this fails.
    Result<QString> save(const QString &path, const PdfSaveOptions &options,
                         const PublishOptions &publishing = {});
    // The same write and check into `file` as it stands (a file the caller
    // publishes); `name` is the output's name for messages.
    Status writeTo(const QString &file, const QString &name, const PdfSaveOptions &options);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// Whether `password` can be written in PDF's single-byte encoding (the older
// encryption takes no other).
bool pdfDocEncodable(const QString &password);

} // namespace platform
