#include "convert/sourcedocument.h"

#include "convert/colortest.h"
#include "lists/runtable.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/exifsource.h"
#include "platform/filecalls.h"
#include "platform/filekinds.h"
#include "platform/filenames.h"
#include "platform/handedfiles.h"
#include "platform/jpegreader.h"
#include "platform/mounttable.h"
#include "run/readerfailures.h"

#include <QDir>
#include <cmath>
#include <unistd.h>

namespace convert
{

using platform::ErrorKind;
using platform::Result;

namespace
{

constexpr int kTooSmallSide = 50;
constexpr int kDefaultDpi = 72; // a picture that states no resolution

int wholeDpi(double value, int unit)
{
    // A resolution per centimetre is turned into one per inch.
    const double perInch = unit == 3 ? value * 2.54 : value;
    if (!std::isfinite(perInch) || perInch < 1)
        return kDefaultDpi;
    return int(std::min(perInch, 1.0e6));
}

QString blankAsSpace(const QString &text)
{
    return text.trimmed().isEmpty() ? QStringLiteral(" ") : text;
}

// The line of a file that could not be read or drawn, of the kind the reader
// gave; `why`, the reader's words, where the kind takes them.
Result<SourcePage> fail(ErrorKind kind, const QString &name, const QString &why = {})
{
    switch (kind) {
    case ErrorKind::NotFound:
        return Result<SourcePage>::failure(kind, name + " could not be found");
    case ErrorKind::TooLarge:
        return Result<SourcePage>::failure(kind, name + " is too large to be loaded");
    case ErrorKind::Stopped:
        return Result<SourcePage>::failure(kind, name + " was not loaded: the run was stopped");
    case ErrorKind::Locked:
        return Result<SourcePage>::failure(kind, name + " is locked and no password was given for it");
    case ErrorKind::WrongPassword:
        return Result<SourcePage>::failure(kind, "The password stored for " + name + " does not open it");
    case ErrorKind::Damaged:
        return Result<SourcePage>::failure(kind, SourceDocument::damagedLine(name));
    case ErrorKind::TimedOut:
        return Result<SourcePage>::failure(kind, name + " took too long to open and was given up");
    case ErrorKind::OutOfMemory:
        return Result<SourcePage>::failure(kind, name + " needs more memory than a document may have");
    case ErrorKind::ReaderFailed:
        return Result<SourcePage>::failure(kind, run::readerFailedLine(name));
    case ErrorKind::Unreadable:
    case ErrorKind::Unanswered:
        return Result<SourcePage>::failure(kind, platform::couldNotBeRead(name, why));
    default:
        return Result<SourcePage>::failure(kind, SourceDocument::unsupportedLine(name));
    }
}

} // namespace

// The row's file, open for as long as the document: every page is read from
// the same file, even when another takes its name meanwhile.
struct SourceDocument::Opened {
    int fd = -1;
    platform::FileState state; // as it was opened
    QString password;
    ~Opened()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

SourceKind sourceKind(const QString &name)
{
    switch (platform::fileKind(name)) {
    case platform::FileKind::Jpeg:
        return SourceKind::Jpeg;
    case platform::FileKind::Tiff:
        return SourceKind::Tiff;
    case platform::FileKind::Png:
        return SourceKind::Png;
    case platform::FileKind::Pdf:
        return SourceKind::Pdf;
    case platform::FileKind::Other:
        break;
    }
    return SourceKind::Unknown;
}

bool failedInReading(ErrorKind kind)
{
    return kind == ErrorKind::Damaged || kind == ErrorKind::TooLarge || kind == ErrorKind::TimedOut ||
           kind == ErrorKind::OutOfMemory || kind == ErrorKind::ReaderFailed;
}

QString SourceDocument::unsupportedLine(const QString &name)
{
    return name + " is not a Supported Image Format";
}

QString SourceDocument::damagedLine(const QString &name)
{
    return name + " is damaged and cannot be read";
}

QString SourceDocument::unableToExtractLine(qint64 n, const QString &name, const QString &cause)
{
    const QString line = QStringLiteral("Unable to Extract Page %1 of %2").arg(n).arg(name);
    return cause.isEmpty() ? line : line + QStringLiteral(": ") + cause;
}

SourceDocument::SourceDocument(SourceDocument &&) noexcept = default;
SourceDocument &SourceDocument::operator=(SourceDocument &&) noexcept = default;
SourceDocument::~SourceDocument() = default;

Result<SourceDocument> SourceDocument::open(const lists::ConversionJobRow &row,
                                            const std::atomic<bool> *abandon)
{
    return open(row.folder, row.name, row.unlockpassword, abandon);
}

Result<SourceDocument> SourceDocument::open(const QString &folder, const QString &name,
                                            const QString &unlockPassword, const std::atomic<bool> *abandon)
{
    using R = Result<SourceDocument>;
    SourceDocument doc;
    doc.m_name = name;
    doc.m_path = QDir(QDir::fromNativeSeparators(folder)).filePath(name);
    doc.m_kind = sourceKind(name);
    if (doc.m_kind == SourceKind::Unknown)
        return R::failure(ErrorKind::Unsupported, unsupportedLine(name));
    // Only a regular file is read: a pipe, a device or a folder under a
    // document's name gets its line at once instead of holding the run.
    platform::Result<platform::OpenedDocument> opened =
        platform::openDocument(doc.m_path, platform::shownName(name));
    if (!opened)
        return opened.error();
    doc.m_file = std::make_unique<Opened>();
    doc.m_file->fd = opened->fd;
    doc.m_file->state = opened->state;
    doc.m_file->password = unlockPassword;

    platform::PageHelperPool &reader = platform::PageHelperPool::forRuns();
    if (!reader.available())
        return R::failure(ErrorKind::Unsupported,
                          name + " could not be loaded: the page reader of Folvane is missing");

    if (doc.m_kind == SourceKind::Tiff || doc.m_kind == SourceKind::Pdf) {
        const platform::OpenedState state(doc.m_file->fd, doc.m_file->state);
        auto count = reader.pageCount(doc.m_path, unlockPassword, abandon, doc.m_file->fd);
        if (!count)
            return fail(count.kind(), name, count.message()).error();
        doc.m_pageCount = count.value();
        // A PDF that opens and holds no page is listed with one page all the
        // same: that page is the one that cannot be had, not the file.
        if (doc.m_pageCount < 1 && doc.m_kind == SourceKind::Tiff)
            return R::failure(ErrorKind::Damaged, damagedLine(name));
    } else {
        doc.m_pageCount = 1;
    }
    return doc;
}

platform::FileState SourceDocument::openedState() const
{
    return m_file ? m_file->state : platform::FileState{};
}

Result<SourcePage> SourceDocument::page(int n, double pdfDpi, const std::atomic<bool> *abandon,
                                        platform::pagehelper::Shape shape, bool colourTest) const
{
    if (abandon && *abandon)
        return fail(ErrorKind::Stopped, m_name);
    // A PDF that opens and holds no page is listed with one page all the
    // same: that page is named with why it cannot be had.
    if (m_kind == SourceKind::Pdf && m_pageCount < 1)
        return Result<SourcePage>::failure(
            ErrorKind::NotFound, unableToExtractLine(n, m_name, QStringLiteral("the PDF has no pages")));
    if (n < 1 || n > m_pageCount)
        return Result<SourcePage>::failure(ErrorKind::NotFound,
                                           QStringLiteral("%1 has no page %2").arg(m_name).arg(n));
    // A JPEG that could not be decoded within the decoder's working memory is
    // told by its header, with its size, before a reader is asked to decode it.
    if (m_kind == SourceKind::Jpeg) {
        const auto facts = jpegFacts(false, abandon);
        if (!facts && isReadFailure(facts.kind()))
            return facts.error();
        if (facts) {
            if (const platform::Status decodable =
                    platform::checkJpegDecodable(facts.value(), platform::shownName(m_name));
                !decodable)
                return decodable.error();
        }
    }
    // Every page is read in the page reader's process, so that no file can
    // take this one's memory or end it. The reader's pool knows the file by
    // the state it was opened with, as every request of this document does
    // here: asked again, a share that stopped answering would hold the
    // request a stuck stretch, and name the file apart from the requests of
    // it that the pool has already found asleep there.
    const platform::OpenedState opened(m_file->fd, m_file->state);
    auto read = platform::PageHelperPool::forRuns().page(m_path, m_file->password, n - 1, pdfDpi,
                                                         kMaxPageSide, abandon, m_file->fd, shape);
    if (!read) {
        if (abandon && *abandon)
            return fail(ErrorKind::Stopped, m_name);
        const ErrorKind why = read.kind();
        // What the reader could not do for a PDF's page costs that page alone,
        // in one line: the page that could not be extracted, then why in the
        // reader's words (it could not read it, ended or ran out of time or
        // memory while drawing it, the page passes a limit of ours).
        if (m_kind == SourceKind::Pdf && failedInReading(why))
            return Result<SourcePage>::failure(
                why, unableToExtractLine(n, m_name, platform::inSentence(read.message())));
        // A TIFF's page that ran out or passes a limit is named, not its
        // whole file; a picture is its file's one page.
        if (m_kind == SourceKind::Tiff &&
            (why == ErrorKind::TimedOut || why == ErrorKind::OutOfMemory || why == ErrorKind::TooLarge)) {
            const QString what = why == ErrorKind::TooLarge ? QStringLiteral("is too large to be read")
                                 : why == ErrorKind::TimedOut
                                     ? QStringLiteral("took too long to draw and was given up")
                                     : QStringLiteral("needs more memory than a page may have");
            return Result<SourcePage>::failure(why,
                                               QStringLiteral("%1: page %2 %3").arg(m_name).arg(n).arg(what));
        }
        if (why == ErrorKind::TimedOut || why == ErrorKind::OutOfMemory)
            return Result<SourcePage>::failure(
                why, m_name + (why == ErrorKind::TimedOut
                                   ? QStringLiteral(" took too long to decode and was given up")
                                   : QStringLiteral(" needs more memory than a picture may have")));
        return fail(why, m_name, read.message());
    }
    const platform::pagehelper::Answer &facts = read->facts;
    SourcePage page;
    page.image = std::move(read.value().image);
    page.ocopyright = blankAsSpace(facts.copyright);
    switch (m_kind) {
    case SourceKind::Jpeg:
        page.dpi = facts.xResolution > 0 ? wholeDpi(facts.xResolution, 2) : kDefaultDpi;
        page.ispdfcolor = colourTest && isColorPicture(page.image);
        break;
    case SourceKind::Png:
        page.ispdfcolor = colourTest && isColorPicture(page.image);
        break;
    case SourceKind::Tiff:
        page.dpi = facts.xResolution > 0 ? wholeDpi(facts.xResolution, facts.resolutionUnit) : kDefaultDpi;
        page.ispdfcolor = facts.bitsPerSample > 1;
        page.toosmall = facts.sourceWidth < kTooSmallSide || facts.sourceHeight < kTooSmallSide;
        break;
    case SourceKind::Pdf:
        page.dpi = int(pdfDpi);
        page.ispdfcolor = colourTest && isColorPicture(page.image);
        break;
    case SourceKind::Unknown:
        return fail(ErrorKind::Unsupported, m_name);
    }
    return page;
}

bool SourceDocument::onShare() const
{
    return m_file && (platform::handed::isHandle(m_file->fd) ||
                      platform::readerWaits(platform::mountOfDescriptor(m_file->fd)) ==
                          platform::ChildWork::Waits::FileSystemsToo);
}

Result<bool> SourceDocument::writeExifSource(int out, const QString &outPath) const
{
    const int fd = m_file ? m_file->fd : -1;
    // The lines name the file already: the reads' words say "it".
    const platform::ByteReader read = [fd](qint64 offset, qint64 length) {
        return platform::readFileBytes(fd, offset, length, QStringLiteral("it"));
    };
    return platform::writeExifSource(read, m_file ? m_file->state.size : 0, out, outPath);
}

bool SourceDocument::isReadFailure(ErrorKind kind)
{
    return platform::bytesNotRead(kind) || kind == ErrorKind::Stopped || kind == ErrorKind::ReaderFailed;
}

Result<platform::JpegFacts> SourceDocument::jpegFacts(bool scan, const std::atomic<bool> *abandon) const
{
    // The reader reads the header or the scan through the descriptor, and
    // keeps nothing of it: the file it is given is the one opened here, as
    // the open found it, not asked again.
    const platform::OpenedState opened(m_file->fd, m_file->state);
    auto facts = platform::PageHelperPool::forRuns().jpegFacts(m_path, scan, abandon, m_file->fd);
    if (facts || !isReadFailure(facts.kind()))
        return facts;
    if (abandon && *abandon)
        return fail(ErrorKind::Stopped, m_name).error();
    return fail(facts.kind(), m_name, facts.message()).error();
}

Result<platform::JpegFacts> SourceDocument::jpegFactsWithoutReader(bool scan) const
{
    const QString opened = QStringLiteral("/proc/self/fd/%1").arg(m_file->fd);
    return scan ? platform::inspectJpeg(opened, platform::shownName(QFileInfo(m_path).fileName()))
                : platform::readJpegFacts(opened);
}

Result<QSizeF> SourceDocument::pageBox(int n, const std::atomic<bool> *abandon) const
{
    if (m_kind != SourceKind::Pdf || n < 1 || n > m_pageCount)
        return Result<QSizeF>::failure(ErrorKind::NotFound,
                                       QStringLiteral("%1 has no page %2").arg(m_name).arg(n));
    const platform::OpenedState opened(m_file->fd, m_file->state);
    auto box =
        platform::PageHelperPool::forRuns().pageBox(m_path, m_file->password, n - 1, abandon, m_file->fd);
    if (!box)
        return box.error();
    return box->points;
}

Result<QString> SourceDocument::pageText(int n, const std::atomic<bool> *abandon) const
{
    if (m_kind != SourceKind::Pdf || n < 1 || n > m_pageCount)
        return Result<QString>::failure(ErrorKind::NotFound,
                                        QStringLiteral("%1 has no page %2").arg(m_name).arg(n));
    const platform::OpenedState opened(m_file->fd, m_file->state);
    return platform::PageHelperPool::forRuns().pageText(m_path, m_file->password, n - 1, abandon, m_file->fd);
}

} // namespace convert
