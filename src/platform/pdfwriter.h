#pragma once
// The writing side of PDF documents, over libqpdf: sources opened once with a
// checked password, output documents built page by page (copied pages, pages
// scaled through a form XObject, pictures as pages, overlays laid over a page)
// and saved with document information, encryption and a version.
//
// Only the bundled qf uses this: it replays a build plan that the application
// recorded (platform/pdfbuildplan.h, pdf/pdfbuilder.h), so no user's PDF is
// parsed in the application's process. A source's pages are the pages a
// reader shows (platform/pagetree.h), a page whose box has no room is copied
// with the box a reader shows it in, and a failed write says why (the disk
// is full, a source changed, the written file does not read back).
//
// A source's pages go into an output only as the source held them when the
// run first read it: a source that changed since (its state, the time its
// inode changed included, compared before its pages are taken and after the
// output is written) is left out of the output whole. What libqpdf warns of
// while a source's pages are taken or written, and a page that does not read
// back from the written file as it drew when taken, are signs to look again:
// the file changed when its state or its bytes (a digest taken when the run
// first read it) differ; a file damaged alike at every read is taken as
// libqpdf mends it, and only a page the copy does not give back as libqpdf
// read it from that file leaves it out ("could not be read whole").
//
// Ownership: a PdfSource is shared (std::shared_ptr) by every output that took
// a page from it, because copied page content is read from the source file when
// the output is written, not when the page is copied; a source read by its
// path has its file open only while it is read, one read through the run's
// descriptor leaves that descriptor to the caller. A PdfBuilder owns its
// document; nothing is shared between builders but sources.
//
// Threads: a source or a builder is used by one thread at a time. No call
// throws: failures come back as a platform::Result with a kind and the user's
// words.
// Passwords are taken as values for the call and not kept, except by a source
// opened with one (the library holds its key while the source lives).

#include "platform/pdfbuildplan.h"
#include "platform/pdfpictures.h"
#include "platform/result.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <functional>
#include <memory>
#include <vector>

namespace platform
{

class PdfSource
{
public:
    // Opens the source's file with its password (tried as UTF-8, then in
    // PDF's own single-byte encoding; a file that needs no password opens
    // whatever is given). WrongPassword when it neither works nor is
    // unnecessary; Unsupported when no password was given and the encryption
    // asks for one (a reader opened it without). The file is read through
    // the source's descriptor when it has one (which stays the caller's),
    // else by its path; only a regular file is read, and only while it
    // stands as the source's state says (unknown: as it stood when first
    // read): a file replaced or changed since is refused with
    // changedSourceWords(), however late the read.
    //
    // `room` (> 0) is the memory the source may take in this process: one
    // that says it holds more (memory::openDocumentBytes() of the entries
    // its cross-reference streams declare, read before libqpdf reads them,
    // then of the objects and pages it lists) is refused with OutOfMemory
    // before it takes it.
    static Result<std::shared_ptr<PdfSource>> open(const PdfBuildSource &source, qint64 room = 0);

    ~PdfSource();
    // The file stays open from open() until this call, so copying pages reads
    // it without reopening; afterwards it is opened only while a write reads it.
    void closeFile();
    // Holds the file open (or lets it go) while pages are copied from it.
    void holdFile(bool open);
    int pageCount() const;
    QString version() const; // "1.4"
    // The media box (a box with no room: the one readers show the page in,
    // platform/pagebox.h) and the turn.
    PdfPageGeometry pageGeometry(int index) const;
    QString path() const;
    // The file as it was first read.
    FileState state() const;
    // Whether the file stands as it was first read now (its state, the time
    // its inode changed included); once it does not, it never does again.
    bool unchanged();
    // As unchanged(), and the file's bytes read again match the digest of
    // the first read: asked only where the file gave a sign of change.
    bool sameBytes();
    // The digest of the file's bytes as the run first read them.
    QByteArray digest() const;

    struct Impl;

private:
    PdfSource();
    std::unique_ptr<Impl> d;
    friend class PdfBuilder;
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
    // A JPEG file's own bytes as a page of `page.shown` points, read from the
    // file when the document is written (checked first by checkJpegPage).
    Result<int> addJpegPage(const QString &path, const JpegPage &page);
    // A coded picture (codePicture), read from `bytes` of `file` when the
    // document is written, as a page of `size` points (empty: one point per
    // pixel).
    Result<int> addCodedPicturePage(const QString &file, const PdfPictureBytes &bytes, int width, int height,
                                    bool grey, bool jpeg, const QSizeF &size);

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

    // A source whose pages the written file cannot hold as the source held
    // them when they were taken: it changed since it was first read
    // (`changed`: its state, or, where libqpdf warned of it or a page did not
    // read back, its bytes), or a page taken from it does not read back as
    // it drew then though the file is the same.
    struct SourceFailure {
        std::shared_ptr<PdfSource> source;
        bool changed = false;
        Error error;
    };

    // Writes into `file` as it stands (a file the caller publishes), reopens
    // it, counts its pages and reads back each page taken from a source; a
    // source that failed (see SourceFailure) fails the write, and each such
    // source goes into `failed` when given, so the caller can write again
    // without them. `name` is the output's name for messages.
    Status writeTo(const QString &file, const QString &name, const PdfSaveOptions &options,
                   std::vector<SourceFailure> *failed = nullptr);
    // Told of each source as its state is read again in a write, then of
    // none (nullptr): a read that does not return is known to be that
    // source's.
    void onSourceCheck(std::function<void(const std::shared_ptr<PdfSource> &)> checking);

    struct Impl;

private:
    std::vector<SourceFailure> failedSources(const std::vector<bool> &notGivenBack);
    std::unique_ptr<Impl> d;
};

// What came of replaying a plan: the steps that failed, each with why (a
// later step on a page that failed is dropped without a word), the sources
// left out whole, and the write.
struct PdfReplay {
    std::vector<std::pair<int, Error>> failedSteps; // step index, why
    struct LeftOut {
        int source = -1;      // the plan's
        bool changed = false; // it changed since the run first read it
        Error error;
    };
    std::vector<LeftOut> leftOut;
    Status written;
    // The document written, with the sources it read, let go with the
    // replay: freeing the objects of a long document takes a while, which
    // whoever answers for the replay need not wait for before answering.
    std::shared_ptr<void> held;
};
// Opens the plan's sources (through `open` when given, else each afresh, as
// their recorded state says), takes its steps in order and writes the
// document into `file`. A source that does not open, is no longer the file
// that was read, or fails the write (PdfBuilder::SourceFailure) is left out
// with all its pages, and the rest is written without it; an output with no
// page left is not written. A source the plan leaves out is not read, and
// said nothing of. `reading` is told the source (the plan's index) before it
// is opened and before its pages are taken, and -1 before the document is
// written.
using PdfSourceOpener = std::function<Result<std::shared_ptr<PdfSource>>(const PdfBuildSource &)>;
PdfReplay replayPdfBuild(const PdfBuildPlan &plan, const QString &file, const PdfSourceOpener &open = {},
                         const std::function<void(int)> &reading = {});

// Where a test changes a source at a known step of qf's: qf stops itself
// (SIGSTOP) at the first step FOLVANE_QF_STOP_AT names, "<step> <file name>
// [<page>]", for the test to go on with it. The steps: "read" (a source job,
// before it reads the file), "take" (a build, after it took that page, from
// 1), "write" (before it writes) and "check" (before it reads its file back).
void stopAtStep(const char *step, const QString &path, int page = 0);

} // namespace platform
