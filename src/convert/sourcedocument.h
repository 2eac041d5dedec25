#pragma once
// The pages of one input file of a conversion run. A run opens each row's
// file once (its folder, name, row tag and unlock password) and asks for its
// pages by number; each page comes as a value with the facts the engines need
// (resolution, colour, too small, copyright), or as an error with a kind and
// the user's words.
//
// Input kinds by the end of the name, in any letter case: .jpg .jpeg .jpe
// .jfif (JPEG), .tif .tiff (TIFF), .png, .pdf. Every page is read in the runs'
// page reader process (platform::PageHelperPool::forRuns()), where a hostile
// file can take neither this process's memory nor its life: PDF pages are
// rendered by poppler, pictures decoded by libjpeg, libpng and libtiff under
// our own size checks. A page larger than 20000 pixels on a side is shrunk
// while it is decoded; transparent parts go over white; a 1-bit TIFF page
// stays 1-bit. A page that ends or outlasts its reader fails alone.
//
// Threads: a SourceDocument is used by one thread at a time; two documents may
// be used on two threads at once. Nothing throws. Move-only.

#include "pagehelper/pagehelperprotocol.h"
#include "platform/filestate.h"
#include "platform/jpegreader.h"
#include "platform/result.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <atomic>
#include <memory>

namespace lists
{
struct ConversionJobRow;
}

namespace convert
{

enum class SourceKind { Jpeg, Tiff, Png, Pdf, Unknown };

// The reader took the page up and could not give it: it could not read or
// draw it, ended or ran out of time or memory on it, found it over a limit of
// ours, or failed itself. Such a failure has its cause said with the page.
bool failedInReading(platform::ErrorKind kind);

// The kind a file name gives; both engines choose by it.
SourceKind sourceKind(const QString &name);

// Pages larger than this on a side are shrunk while they are decoded.
inline constexpr int kMaxPageSide = 20000;

struct SourcePage {
    QImage image;            // RGB32, Grayscale8 (grey JPEG) or Mono (1-bit TIFF)
    int dpi = 150;           // resolution of the page; the outputs' when the run keeps it "As Is"
    bool ispdfcolor = false; // the page counts as a colour page
    bool toosmall = false;   // a TIFF page narrower or lower than 50 pixels
    // The file's copyright, the same on every page (a TIFF's first image's);
    // " " when none.
    QString ocopyright = QStringLiteral(" ");
};

class SourceDocument
{
public:
    // Pages are read by their own number, tiled TIFF pages too.
    // `unlockPassword` opens an encrypted PDF; a locked PDF without it, or
    // with one that does not open it, fails with Locked or WrongPassword.
    // Fails with Stopped once `abandon` turns true while its pages are counted.
    static platform::Result<SourceDocument> open(const QString &folder, const QString &name,
                                                 const QString &unlockPassword = {},
                                                 const std::atomic<bool> *abandon = nullptr);
    static platform::Result<SourceDocument> open(const lists::ConversionJobRow &row,
                                                 const std::atomic<bool> *abandon = nullptr);

    SourceDocument(SourceDocument &&) noexcept;
    SourceDocument &operator=(SourceDocument &&) noexcept;
    ~SourceDocument();

    SourceKind kind() const { return m_kind; }
    QString path() const { return m_path; }
    QString name() const { return m_name; }
    int pageCount() const { return m_pageCount; }
    // The file as it stood when it was opened here.
    platform::FileState openedState() const;

    // Page n (from 1); a PDF that opens and holds no page has none to give.
    // A PDF's page that the reader could not give, or that is not there
    // because the PDF holds none, fails with its one line: "Unable to Extract
    // Page <n> of <name>: <why>"; a TIFF's page that ran out or passes a
    // limit names that page ("<name>: page <n> ...").
    // PDF pages are rendered on white at pdfDpi (the run's 72 unless the
    // engine renders at its own). `abandon`, when given, ends a
    // read early with the kind Stopped (the reader working on it is stopped).
    // `shape` Grey or Bilevel brings the page as Grayscale8 or Mono (a Mono
    // page stays Mono), as the writers of such outputs would make it; the
    // colour test of a JPEG, PNG or PDF page then sees no colour. Without
    // `colourTest` that test (a pass over the whole picture) is not made and
    // `ispdfcolor` stays false.
    platform::Result<SourcePage> page(int n, double pdfDpi = 72, const std::atomic<bool> *abandon = nullptr,
                                      platform::pagehelper::Shape shape = platform::pagehelper::Shape::Colour,
                                      bool colourTest = true) const;

    // What a JPEG's header states and, with `scan`, how far its first scan's
    // data reaches (platform/jpegreader.h), read by the page reader from the
    // file this document holds open: its marker segments alone may reach far
    // into the file, and a read of it that never returns ends only a helper.
    // A failure that is no word on what the file holds (isReadFailure()) comes
    // as the file's line, as the runs say it (its bytes could not be read,
    // its reads stopped answering, the run was stopped, the page reader
    // failed); the reader's word on the file itself (damaged, too large)
    // comes in its own words, for the caller to say as it says them.
    platform::Result<platform::JpegFacts> jpegFacts(bool scan,
                                                    const std::atomic<bool> *abandon = nullptr) const;
    // The same read by this process, for a run whose page reader failed or
    // is no longer asked: a JPEG kept as its own bytes needs no reader.
    platform::Result<platform::JpegFacts> jpegFactsWithoutReader(bool scan) const;
    static bool isReadFailure(platform::ErrorKind kind);

    // A PDF page's shown box in points (rotation applied), and its text layer
    // in reading order ("" when it has none), page n from 1; both read in the
    // page reader's process like the pages themselves.
    platform::Result<QSizeF> pageBox(int n, const std::atomic<bool> *abandon = nullptr) const;
    platform::Result<QString> pageText(int n, const std::atomic<bool> *abandon = nullptr) const;

    // Whether the file lies where a program that read it by its name could
    // sleep for good (a share that may stop answering): such a program is
    // given what it needs of the file, read here through the file opened.
    bool onShare() const;
    // Writes into `out` what exiftool needs of the file to copy its EXIF
    // data (platform/exifsource.h), read through the file opened here: a
    // read that does not return is a file-call helper's, let go after the
    // stuck stretch, and a stop ends it at once. False: the file holds no
    // EXIF data to copy.
    platform::Result<bool> writeExifSource(int out, const QString &outPath) const;

    // The status line of a file of a kind that is not read at all.
    static QString unsupportedLine(const QString &name);
    // The status line of a file of a known kind whose contents cannot be read.
    static QString damagedLine(const QString &name);
    // The status line of a page that gave no picture: "Unable to Extract Page
    // <n> of <name>", followed by ": <cause>" when the cause is known.
    static QString unableToExtractLine(qint64 n, const QString &name, const QString &cause = {});

private:
    SourceDocument() = default;

    struct Opened;
    SourceKind m_kind = SourceKind::Unknown;
    QString m_path;
    QString m_name;
    int m_pageCount = 0;
    std::unique_ptr<Opened> m_file;
};

} // namespace convert
