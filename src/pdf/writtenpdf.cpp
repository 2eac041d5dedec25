#include "pdf/writtenpdf.h"

#include "pagehelper/pagehelperpool.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace pdf
{
namespace
{
// How far from each end of the file the header and the end of file are
// looked for.
constexpr qint64 kEndBytes = 1024;

// The file's bytes from `offset`, at most kEndBytes of them.
QByteArray bytesAt(int fd, qint64 offset)
{
    QByteArray bytes(kEndBytes, '\0');
    ssize_t got = -1;
    do
        got = ::pread(fd, bytes.data(), size_t(bytes.size()), off_t(offset));
    while (got < 0 && errno == EINTR);
    bytes.truncate(got < 0 ? 0 : qsizetype(got));
    return bytes;
}

// A header "%PDF-" at the start and "%%EOF" at the end, past any white space.
bool framedAsPdf(const QString &file)
{
    // A work file of this process's own, read here as it was written here.
    const platform::filecalls::OwnFiles own;
    const platform::Result<int> opened = platform::openDocumentFile(file, QString());
    if (!opened)
        return false;
    const int fd = opened.value();
    struct stat info {
    };
    const bool sized = ::fstat(fd, &info) == 0;
    const QByteArray head = sized ? bytesAt(fd, 0) : QByteArray();
    QByteArray tail =
        sized ? bytesAt(fd, std::max<qint64>(0, qint64(info.st_size) - kEndBytes)) : QByteArray();
    ::close(fd);
    while (!tail.isEmpty() && (QByteArrayView(" \t\r\n\f").contains(tail.back()) || tail.back() == '\0'))
        tail.chop(1);
    return head.startsWith("%PDF-") && tail.endsWith("%%EOF");
}

// Whether a page count that failed says nothing of the file: the reader
// failed itself, or had no room or time for the document.
bool readerCouldNotTell(platform::ErrorKind kind)
{
    using platform::ErrorKind;
    return kind == ErrorKind::ReaderFailed || kind == ErrorKind::TooLarge || kind == ErrorKind::TimedOut ||
           kind == ErrorKind::OutOfMemory;
}

// Why a written file is not the PDF the run put together.
platform::Error unreadable()
{
    return {platform::ErrorKind::WriteFailed,
            QStringLiteral("the written file does not read back with every page")};
}

platform::Error stopped()
{
    return {platform::ErrorKind::Stopped, QStringLiteral("the run was stopped")};
}
} // namespace

platform::Result<std::optional<qint64>> pagesAsListed(const QString &file, const QString &password,
                                                      int descriptor, const std::atomic<bool> *stop)
{
    // Read as the PDF it is, whatever its name says: an output is looked at
    // under its work name, which ends as the name the user typed does, if
    // at all.
    const platform::Result<int> counted = platform::PageHelperPool::forRuns().pageCount(
        file, password, stop, descriptor, platform::FileKind::Pdf);
    if (counted)
        return std::optional<qint64>(counted.value());
    if (readerCouldNotTell(counted.kind()))
        return std::optional<qint64>();
    return counted.error();
}

platform::Status checkWrittenPdf(const QString &file, const QString &password, qint64 pages,
                                 const std::atomic<bool> *stop)
{
    return checkWrittenCopy(file, password, pages, QString(), -1, stop);
}

platform::Status checkWrittenCopy(const QString &file, const QString &password, qint64 pages,
                                  const QString &source, int sourceDescriptor, const std::atomic<bool> *stop)
{
    if (!framedAsPdf(file))
        return unreadable();
    const platform::Result<std::optional<qint64>> counted = pagesAsListed(file, password, -1, stop);
    if (!counted)
        return counted.kind() == platform::ErrorKind::Stopped ? stopped() : unreadable();
    if (!counted.value() || *counted.value() == pages)
        return {};
    if (source.isEmpty())
        return unreadable();
    // The source may lie on a share that stopped answering: only a helper
    // sleeps on it, and a stop ends the wait.
    const platform::Result<std::optional<qint64>> read =
        pagesAsListed(source, password, sourceDescriptor, stop);
    if (!read && read.kind() == platform::ErrorKind::Stopped)
        return stopped();
    return read && read.value() && *read.value() == *counted.value() ? platform::Status() : unreadable();
}

} // namespace pdf
