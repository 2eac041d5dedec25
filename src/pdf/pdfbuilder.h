#pragma once
// Output PDFs of a run, built without parsing a PDF in this process: a
// PdfBuilder records what the output is made of (platform/pdfbuildplan.h) and
// its save has the bundled qf replay the record with libqpdf, under qf's
// memory limit and deadline, into the publisher's temporary file. What a
// build needs to know of a source PDF beforehand (its pages, version and page
// boxes, whether its password opens it) comes from qf too, read by the same
// code the replay opens it with. A hostile source can end only a qf.
//
// Pictures are checked and coded here (libjpeg-turbo, zlib), and wait with
// the overlays in a private work file (mode 0600) until the replay has read
// them; the file goes with the builder or its write. Passwords reach qf only
// on its standard input.
//
// Threads: a source or a builder is used by one thread at a time; any number
// of builders at once. No call throws: failures come back as a
// platform::Result with a kind and the user's words.

#include "platform/jpegreader.h"
#include "platform/pdfbuildplan.h"
#include "platform/publisher.h"
#include "platform/result.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QTemporaryFile;

namespace pdf
{
class QfSession;
struct QfResult;

class PdfSource
{
public:
    // Opens `path` with `password` in qf (tried as UTF-8, then in PDF's own
    // single-byte encoding; a file that needs no password opens whatever is
    // given). WrongPassword when it neither works nor is unnecessary; a qf
    // that ends without an answer fails the file with a line naming it.
    // `stopped` is asked while qf reads.
    static platform::Result<std::shared_ptr<PdfSource>> open(const QString &path, const QString &password,
                                                             const std::function<bool()> &stopped = {});
    // The same for several sources, read one after another in one qf; a
    // source that ends it fails alone, and the rest are read in another.
    // The answers come in the order asked.
    //
    // Each file is opened here once, and its descriptor, which qf inherits,
    // is what every later read of it goes through for as long as the source
    // lives: a file renamed over its name afterwards is not read. (Past half
    // the descriptors a process may hold, a source is read by its path.) A
    // file changed in place since it was opened here, or, read by path,
    // replaced, is refused with platform::leftOutWords().
    static std::vector<platform::Result<std::shared_ptr<PdfSource>>>
    openAll(const std::vector<platform::PdfBuildSource> &sources, const std::function<bool()> &stopped = {});

    ~PdfSource();
    PdfSource(const PdfSource &) = delete;
    PdfSource &operator=(const PdfSource &) = delete;

    // Nothing is read here; kept for the builders' callers.
    void closeFile() {}
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    QString version() const { return m_version; } // "1.4"
    platform::PdfPageGeometry pageGeometry(int index) const;
    // Why the file is no longer read as it was opened at the start, in its
    // line: it changed (the same file changed, or, read by path, another file
    // under its name: its pages and sizes no longer hold), its share stopped
    // answering, or it could not be read (the disk or the share failed), or
    // the run's stop ended the look (Stopped); nothing when it stands as it
    // was. A builder's write refuses a changed source in qf as well, and
    // leaves it out.
    std::optional<platform::Error> notAsRead() const;
    // The descriptor qf reads the file through; -1 when it reads the path.
    int descriptor() const { return m_descriptor; }

private:
    PdfSource() = default;
    friend class PdfBuilder;
    QString m_path;
    QString m_password;
    QString m_version;
    platform::FileState m_state; // the file as it was opened
    QByteArray m_digest;         // of its bytes as qf first read them
    int m_descriptor = -1;       // owned
    std::vector<platform::PdfPageGeometry> m_pages;
};

class PdfBuilder
{
public:
    // `compressionlevel` ("1" to "9") is zlib's level for the pictures coded
    // here and for what the writer compresses.
    explicit PdfBuilder(QString compressionlevel = {});
    ~PdfBuilder();
    PdfBuilder(const PdfBuilder &) = delete;
    PdfBuilder &operator=(const PdfBuilder &) = delete;

    int pageCount() const { return static_cast<int>(m_geometry.size()); }
    platform::PdfPageGeometry pageGeometry(int page) const;

    // Each adds one page at the end and answers its index, or why not.

    // The source's page as a page, content untouched.
    platform::Result<int> addSourcePage(const std::shared_ptr<PdfSource> &source, int index);
    // The source's page drawn through `userToPage` (from the page's own user
    // space) on a new page of `size` points, /Rotate 0.
    platform::Result<int> addTransformedSourcePage(const std::shared_ptr<PdfSource> &source, int index,
                                                   const QSizeF &size, const QTransform &userToPage);
    // A JPEG file's own bytes as a page of `size` points (empty: one point per
    // pixel), checked as platform::checkJpegPage says by what the file states
    // of itself (`facts`, as the page reader reads them); read from the file
    // when the document is written. `fileBytes`: its size, as the caller
    // found it when it opened the file.
    platform::Result<int> addJpegFilePage(const QString &path, const platform::JpegFacts &facts,
                                          qint64 fileBytes, const QSizeF &size = QSizeF());
    // A picture as a page of `size` points (empty: one point per pixel),
    // JPEG-coded at `jpegQuality` (1 to 100), or lossless when 0.
    platform::Result<int> addImagePage(const QImage &image, const QSizeF &size, int jpegQuality);

    // Lays the first page of the PDF `overlay` over `page`: the overlay's
    // top-left corner on the top-left corner of a box `shownHeight` high,
    // which `shownToUser` draws onto the page. The page's own content is
    // wrapped so that its graphics state cannot leak into the overlay.
    // Overlays with the same `shareKey` are stored once per document.
    platform::Status addOverlay(int page, const QByteArray &overlay, const QString &shareKey,
                                const QTransform &shownToUser, double shownHeight);

    // The saved document keeps the string entries of the source's document
    // information that the save does not set itself (its dates, custom keys).
    void keepInfoOf(const std::shared_ptr<PdfSource> &source);
    // The saved document opens as the source does: its page layout, page
    // mode, viewer preferences and language (see platform/pdfwriter.h).
    void keepViewingOf(const std::shared_ptr<PdfSource> &source);
    // Drops resources no page draws (the single-page outputs of a big source).
    void pruneResources();

    // What the write could not do that the recording could not know: a page
    // whose source could not be read there (the page is left out, and
    // overlays on it with it), an overlay that could not be laid, or a
    // source left out whole (`leftOut`: all its pages; `page` is the first
    // of them), because it changed while it was read or did not read back.
    struct Failure {
        int page = -1;
        bool overlay = false;
        bool leftOut = false;
        platform::Error error;
    };
    void onFailure(std::function<void(const Failure &)> report) { m_report = std::move(report); }
    // The run's Stop or Quit: once it turns true, the qf that writes is
    // killed (one of the builder's own; a session asks its own) and the look
    // at the written file ends, and the write fails as Stopped.
    void stopWhen(const std::atomic<bool> *stop) { m_stop = stop; }
    // Writes through the run's qf rather than a qf of its own; the session
    // outlives the builder's writes and asks its own Stop.
    void writeThrough(QfSession *session) { m_session = session; }

    // Writes to the publisher's temporary file beside `path`, reopened and
    // page-counted by qf and then here (pdf/writtenpdf.h: a PDF with every
    // page that went in but those qf said it could not take), then publishes
    // it as `publishing` says; where it now stands. Nothing is left under
    // any name when this fails.
    platform::Result<QString> save(const QString &path, const platform::PdfSaveOptions &options,
                                   const platform::PublishOptions &publishing = {});
    // The same write and check into `file` as it stands (a file the caller
    // publishes); `name` is the output's name for messages.
    platform::Status writeTo(const QString &file, const QString &name,
                             const platform::PdfSaveOptions &options);
    // The pages of the file the last write wrote.
    qint64 writtenPages() const { return m_writtenPages; }

private:
    int sourceIndex(const std::shared_ptr<PdfSource> &source);
    platform::Result<platform::PdfPictureBytes> setAside(const QByteArray &bytes);
    platform::Result<int> addPage(platform::PdfBuildStep step, const platform::PdfPageGeometry &geometry);
    // qf's line "left <source> ...": the source's pages are not in the
    // output, and go into `lacked`.
    void reportLeftOut(const QList<QByteArray> &words, std::set<int> &lacked);
    // The source's pages are not in the output: they go into `lacked`, and
    // the line `why` (when there is one) goes with the first.
    void leaveOut(int source, const std::optional<platform::Error> &why, std::set<int> &lacked);
    // The source a build's qf was reading when it ended without its answer
    // (its memory or time ran out, it was stuck, it died); -1 for none (it
    // answered, or ended while it wrote).
    int sourceReadAtEnd(const QfResult &result) const;

    QString m_level;
    std::vector<std::shared_ptr<PdfSource>> m_sources;
    std::vector<platform::PdfBuildStep> m_steps;
    std::vector<platform::PdfPageGeometry> m_geometry;                     // of each page added
    std::vector<int> m_stepPage;                                           // each step's page, -1 for none
    std::vector<std::pair<QString, platform::PdfPictureBytes>> m_overlays; // stored once by key
    std::unique_ptr<QTemporaryFile> m_pictures;
    qint64 m_fileBytes = 0; // of the JPEG files read at the write
    std::function<void(const Failure &)> m_report;
    const std::atomic<bool> *m_stop = nullptr;
    QfSession *m_session = nullptr;
    qint64 m_writtenPages = 0;
};

} // namespace pdf
