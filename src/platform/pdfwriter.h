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
// throws: failures come back as a PdfProblem with a kind and the user's words.
// Passwords are taken as values for the call and not kept, except by a source
// opened with one (the library holds its key while the source lives).

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <memory>

namespace platform
{

struct PdfProblem {
    enum class Kind { None, NotFound, WrongPassword, Damaged, NoPages, TooLarge, Unsupported, WriteFailed };
    Kind kind = Kind::None;
    QString message; // the user's words; empty when kind is None

    bool failed() const { return kind != Kind::None; }
};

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
    static std::shared_ptr<PdfSource> open(const QString &path, const QString &password, PdfProblem &problem);

    ~PdfSource();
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

    // Each adds one page at the end and answers its index, or -1 and why.

    // The source's page as a page, content untouched.
    int addSourcePage(const std::shared_ptr<PdfSource> &source, int index, PdfProblem &problem);
    // The source's page drawn through `userToPage` (from the page's own user
    // space) on a new page of `size` points, /Rotate 0.
    int addTransformedSourcePage(const std::shared_ptr<PdfSource> &source, int index, const QSizeF &size,
                                 const QTransform &userToPage, PdfProblem &problem);
    // A JPEG file's own bytes as a page of one point per pixel; read from the
    // file when the document is written.
    int addJpegFilePage(const QString &path, PdfProblem &problem);
    // A picture as a page of `size` points (empty: one point per pixel),
    // JPEG-coded at `jpegQuality` (1 to 100), or lossless when 0.
    int addImagePage(const QImage &image, const QSizeF &size, int jpegQuality, PdfProblem &problem);

    // Lays the first page of the PDF `overlay` over `page`, drawn through
    // `overlayToUser`; the page's own content is wrapped so that its graphics
    // state cannot leak into the overlay. Overlays with the same `shareKey`
    // are stored once per document.
    bool addOverlay(int page, const QByteArray &overlay, const QString &shareKey,
                    const QTransform &overlayToUser, PdfProblem &problem);

    // Drops resources no page draws (the single-page outputs of a big source).
    void pruneResources();

    // Writes to a temporary name in the destination folder, reopens that file
    // and counts its pages, then renames it over `path`. Nothing is left under
    // either name when this fails.
    bool save(const QString &path, const PdfSaveOptions &options, PdfProblem &problem);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// Whether `password` can be written in PDF's single-byte encoding (the older
// encryption takes no other).
bool pdfDocEncodable(const QString &password);

} // namespace platform
