#pragma once
// A PDF document opened for reading: lock test and unlock, page count, document
// information, page sizes and page rendering, over poppler.
//
// Each PdfDocument owns its own poppler document; it may be used on any one
// thread at a time, and two documents may be used on two threads at once. No
// call throws. Passwords are taken as values; the one that unlocked a
// document is kept while it is open, to draw its grey and 1-bit pages.
//
// Pages are drawn in the shape asked for: colour (RGB32), or grey and 1-bit
// by the renderer itself (its grey and 1-bit modes), so that no colour page
// is drawn only to be cut down after. The renderer's 1-bit drawing keeps
// hairlines, small text and grey fills (as a dither) that a cut of a smoothed
// page at a grey level loses.
//
// Order matters with encrypted files: test isLocked() first, unlock, and only
// then ask for the page count. A locked document reports no pages, no
// information and renders nothing.

#include <QImage>
#include <QSizeF>
#include <QString>
#include <atomic>
#include <memory>

namespace Poppler
{
class Document;
}

namespace poppler
{
class document;
}

namespace platform
{

// What a page is drawn as: RGB32; Grayscale8; Mono with white 0 and black 1.
enum class PageDrawing { Colour, Grey, Bilevel };

struct PdfInfo {
    QString title;
    QString subject;
    QString keywords; // the keywords joined with "," and no blank
    QString author;
    QString creator;
};

class PdfDocument
{
public:
    enum class Status { Opened, Missing, Unreadable };

    static PdfDocument open(const QString &path);
    // A document held in memory (an already decrypted copy, for one).
    static PdfDocument fromData(const QByteArray &data);

    PdfDocument(PdfDocument &&) noexcept;
    PdfDocument &operator=(PdfDocument &&) noexcept;
    ~PdfDocument();

    Status status() const { return m_status; }
    bool isOpen() const { return m_status == Status::Opened; }
    bool isLocked() const;

    // Tries the password as the user or owner password (as UTF-8 and, for the
    // older encryption that takes single-byte passwords, as Latin-1). True when
    // the document is unlocked afterwards.
    bool unlock(const QString &password);

    // What the page tree says it holds.
    int pageCount() const;
    // The pages the renderer finds of them, by its own walk of the tree: the
    // first pagesFound() (its walk ends where the tree goes wrong for it).
    int pagesFound() const;
    PdfInfo info() const;

    // The visible page box of page `index` (0-based) in points, rotation applied;
    // an empty size when there is no such page.
    QSizeF pageSize(int index) const;

    // Renders page `index` at `dpi` on white, as `drawing` says. A null picture
    // when the document is locked, the page does not exist, the picture would
    // exceed maxRenderBytes, or rendering fails. When `abandon` is given and
    // becomes true, poppler stops drawing at its next check and the picture
    // is null (colour pages; grey and 1-bit pages are drawn to the end).
    QImage renderPage(int index, double dpi, const std::atomic<bool> *abandon = nullptr,
                      PageDrawing drawing = PageDrawing::Colour) const;

    // The rows `top` to `top + rows` of page `index` as renderPage() would draw
    // them at `dpi`, full width, for pages too large to be held whole: the
    // whole page may be up to maxSliceSide pixels a side, the slice up to
    // maxRenderBytes. The page's size at `dpi` is slicedPageSize().
    QImage renderRows(int index, double dpi, int top, int rows, const std::atomic<bool> *abandon = nullptr,
                      PageDrawing drawing = PageDrawing::Colour) const;
    // The size in pixels of page `index` drawn at `dpi`; empty when there is no such page.
    QSize slicedPageSize(int index, double dpi) const;
    static constexpr int maxSliceSide = 65000;

    // The text layer of page `index` (0-based) in reading order; "" when the
    // page has none, does not exist, or the document is locked.
    QString pageText(int index) const;

    static constexpr qint64 maxRenderBytes = 1024LL * 1024 * 1024;

    // The renderer sets up its shared tables (character maps, the list of
    // fonts) when its first document opens and drops them when its last one
    // closes; a process that reads one document after another keeps them for
    // its life with this, called before any other document is opened.
    static void keepRendererTables();

private:
    PdfDocument() = default;
    void prepareOpened();
    // The grey and 1-bit renderer's view of the document, opened when first needed.
    poppler::document *shapedDocument() const;
    QImage drawnInShape(int index, double dpi, int x, int y, int w, int h, PageDrawing drawing) const;

    Status m_status = Status::Unreadable;
    std::unique_ptr<Poppler::Document> m_doc;
    QString m_path;    // the file opened, or
    QByteArray m_data; // the document held in memory
    QByteArray m_unlockedWith;
    mutable std::shared_ptr<poppler::document> m_shaped;
};

} // namespace platform
