#include "lists/fileprobe.h"

#include "lists/endings.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/filenames.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace lists
{

namespace
{

QString leftOutLine(const QString &fileName, const QString &reason);
QString reasonOf(const platform::Error &error);

// A document open for reading while it is probed.
class OpenedFile
{
public:
    OpenedFile(const QString &path, const QString &name, platform::FolderFile *prepared = nullptr)
        : m_name(name),
          m_opened(prepared && prepared->opened ? std::move(*std::exchange(prepared->opened, std::nullopt))
                                                : platform::openDocument(path, platform::shownName(name)))
    {
    }
    ~OpenedFile()
    {
        if (m_opened)
            ::close(m_opened->fd);
    }
    OpenedFile(const OpenedFile &) = delete;
    OpenedFile &operator=(const OpenedFile &) = delete;

    bool ok() const { return m_opened.ok(); }
    // Why it is not listed; nothing for a load that was stopped.
    QString refusal() const
    {
        switch (m_opened.kind()) {
        case platform::ErrorKind::Stopped:
            return {};
        case platform::ErrorKind::Unanswered:
            return leftOutLine(m_name,
                               reasonOf({platform::ErrorKind::Unanswered, platform::unansweredWords()}));
        default:
            return m_opened.message();
        }
    }
    bool unanswered() const { return !ok() && m_opened.kind() == platform::ErrorKind::Unanswered; }
    int fd() const { return m_opened->fd; }
    const platform::FileState &state() const { return m_opened->state; }
    bool empty() const { return m_opened->state.size == 0; }

private:
    QString m_name;
    platform::Result<platform::OpenedDocument> m_opened;
};

platform::PageHelperPool &helpersOf(const PdfReader &reader)
{
    return reader.helpers ? *reader.helpers : platform::PageHelperPool::forRuns();
}

platform::Result<platform::PageHelperPool::PdfFacts> readPdf(const QString &path, const OpenedFile &file,
                                                             const QString &password, const PdfReader &reader)
{
    const platform::OpenedState opened(file.fd(), file.state());
    return helpersOf(reader).pdfFacts(path, password, reader.abandon, file.fd());
}

void takePdfInfo(const platform::PageHelperPool::PdfFacts &info, FileFacts &facts, bool withCreator)
{
    facts.isPdf = true;
    facts.title = info.title;
    facts.subject = info.subject;
    facts.keywords = info.keywords;
    facts.author = info.author;
    if (withCreator)
        facts.creator = info.creator;
    facts.pageCount = info.pageCount;
}

// The line of a file that is not listed, for the reason given.
QString leftOutLine(const QString &fileName, const QString &reason)
{
    return platform::shownName(fileName) + QStringLiteral(" could not be added to the list: ") + reason;
}

// Why the page reader could not give a document's facts, in the user's
// words: a limit of ours says which it is.
QString reasonOf(const platform::Error &error)
{
    switch (error.kind) {
    case platform::ErrorKind::TooLarge:
    case platform::ErrorKind::OutOfMemory:
        return QStringLiteral("it is too large to be read (it needs more memory than a document may have)");
    case platform::ErrorKind::TimedOut:
        return QStringLiteral("it is too large to be read (it takes more work than a document may take)");
    case platform::ErrorKind::ReaderFailed:
        return QStringLiteral("the page reader of Folvane failed");
    case platform::ErrorKind::NotFound:
        return QStringLiteral("it could not be found");
    case platform::ErrorKind::Unreadable:
    case platform::ErrorKind::Unanswered:
        return QStringLiteral("it could not be read: ") + platform::inSentence(error.message);
    default:
        return QStringLiteral("it is damaged");
    }
}

QString emptyReason()
{
    return QStringLiteral("it is empty");
}

QString noPagesReason()
{
    return QStringLiteral("it has no pages");
}

void readerFailed(FileFacts &facts)
{
    facts.reader = ReaderOutcome::Failed;
    facts.refusal = readerFailedRefusal(facts.file.name);
}

// Whether the reader may be asked for the file; once the load has given it
// up, the file is left out at once as one it failed on.
bool mayAsk(const PdfReader &reader, FileFacts &facts)
{
    if (reader.givenUp || (reader.failures && reader.failures->givenUp())) {
        readerFailed(facts);
        return false;
    }
    return true;
}

// Takes how the reader did on the file; true when what it answered (facts,
// or why the file cannot be listed) is the file's to take. A file abandoned
// before its answer says nothing of the reader, nor of itself: the load it
// belongs to is over. The reader's own failure tells nothing of the file:
// the user is told whose it is.
template <typename T>
bool answered(const platform::Result<T> &read, const PdfReader &reader, FileFacts &facts)
{
    const bool stopped = !read && read.kind() == platform::ErrorKind::Stopped;
    const bool failed = !read && read.kind() == platform::ErrorKind::ReaderFailed;
    if (reader.failures && !stopped)
        reader.failures->note(failed);
    if (stopped)
        return false;
    if (failed) {
        readerFailed(facts);
        return false;
    }
    facts.reader = ReaderOutcome::Answered;
    return true;
}

// A TIFF's directory chain reaches the file's end: it is walked by the
// reader, as a PDF is read, never in this process.
void probeTiff(const QString &path, const OpenedFile &file, FileFacts &facts, const PdfReader &reader)
{
    if (file.empty()) {
        facts.refusal = leftOutLine(facts.file.name, emptyReason());
        return;
    }
    if (!mayAsk(reader, facts))
        return;
    const platform::OpenedState opened(file.fd(), file.state());
    const auto read = helpersOf(reader).tiffFacts(path, reader.abandon, file.fd());
    if (!answered(read, reader, facts))
        return;
    if (!read) {
        facts.refusal = leftOutLine(facts.file.name, reasonOf(read.error()));
        return;
    }
    facts.title = read->documentName;
    facts.subject = read->imageDescription;
    // A tiled file keeps the count of all its images, so that every page
    // stays reachable; its tag tells the readers how it is stored.
    facts.pageCount = read->pageCount;
    facts.tiled = read->tiled;
    facts.accepted = facts.pageCount >= 1;
    if (!facts.accepted)
        facts.refusal =
            leftOutLine(facts.file.name, read->noImages ? noPagesReason() : QStringLiteral("it is damaged"));
}

void probePdf(const QString &path, const OpenedFile &file, AddSource source, FileFacts &facts,
              const PdfReader &reader)
{
    if (file.empty()) {
        facts.refusal = leftOutLine(facts.file.name, emptyReason());
        return;
    }
    if (!mayAsk(reader, facts))
        return;
    const auto read = readPdf(path, file, {}, reader);
    if (!answered(read, reader, facts))
        return;
    if (!read) {
        // A locked document has nothing more to give until its password comes.
        if (read.kind() == platform::ErrorKind::Locked) {
            facts.locked = true;
            facts.accepted = true;
            return;
        }
        facts.refusal = leftOutLine(facts.file.name, reasonOf(read.error()));
        return;
    }
    takePdfInfo(read.value(), facts, source == AddSource::FileDialogOrDrop);
    if (source == AddSource::FileDialogOrDrop && facts.pageCount < 1) {
        facts.refusal = leftOutLine(facts.file.name, noPagesReason());
        return;
    }
    facts.pageCount = std::max(facts.pageCount, 1);
    facts.accepted = true;
}

// Passed over by the list's own rule, and so without a line.
bool passedOver(const DropBufferRow &file, AddSource source)
{
    return source == AddSource::FileDialogOrDrop && file.name.startsWith('.');
}

QString rangeFor(int pageCount)
{
    return pageCount == 1 ? QStringLiteral("1") : "1-" + QString::number(pageCount);
}

} // namespace

FileFacts probeFile(const DropBufferRow &file, AddSource source, const PdfReader &reader,
                    platform::FolderFile *prepared)
{
    FileFacts facts;
    facts.file = file;
    if (passedOver(file, source))
        return facts;
    facts.folder = QFileInfo(file.path).absolutePath();
    const QString path = QDir(facts.folder).filePath(file.name);
    const FileKind kind = kindOfName(file.name);
    if (kind == FileKind::Tiff || kind == FileKind::Pdf) {
        const OpenedFile opened(path, file.name, prepared);
        if (!opened.ok()) {
            facts.refusal = opened.refusal();
            facts.unanswered = opened.unanswered();
            return facts;
        }
        if (kind == FileKind::Tiff)
            probeTiff(path, opened, facts, reader);
        else
            probePdf(path, opened, source, facts, reader);
        return facts;
    }
    // Pictures are listed with one page without being opened; only what is
    // no file at all (a pipe, a device, a folder), or one whose share does
    // not answer, is left out.
    const platform::PathFacts found =
        prepared && prepared->facts ? *prepared->facts : platform::pathFacts(path);
    if (found.stopped)
        return facts;
    if (found.unanswered) {
        facts.refusal =
            leftOutLine(file.name, reasonOf({platform::ErrorKind::Unanswered, platform::unansweredWords()}));
        facts.unanswered = true;
        return facts;
    }
    if (found.exists && !found.isFile) {
        facts.refusal = platform::checkDocumentFile(path, platform::shownName(file.name)).message();
        return facts;
    }
    facts.pageCount = 1;
    facts.accepted = true;
    return facts;
}

std::vector<std::vector<size_t>> probeGroups(const std::vector<DropBufferRow> &files, AddSource source)
{
    std::map<std::pair<QString, bool>, std::vector<size_t>> groups;
    for (size_t k = 0; k < files.size(); ++k) {
        const DropBufferRow &file = files[k];
        if (passedOver(file, source))
            continue;
        const FileKind kind = kindOfName(file.name);
        groups[{QFileInfo(file.path).absolutePath(), kind == FileKind::Tiff || kind == FileKind::Pdf}]
            .push_back(k);
    }
    std::vector<std::vector<size_t>> found;
    found.reserve(groups.size());
    for (auto &[key, group] : groups)
        found.push_back(std::move(group));
    return found;
}

std::vector<platform::FolderFile> prepareProbes(const std::vector<DropBufferRow> &files, AddSource source)
{
    std::vector<platform::FolderFile> prepared(files.size());
    for (const std::vector<size_t> &group : probeGroups(files, source)) {
        QStringList names, shown;
        for (const size_t k : group) {
            names << files[k].name;
            shown << platform::shownName(files[k].name);
        }
        const FileKind kind = kindOfName(files[group.front()].name);
        std::vector<platform::FolderFile> answered =
            platform::filesInFolder(QFileInfo(files[group.front()].path).absolutePath(), names, shown,
                                    kind == FileKind::Tiff || kind == FileKind::Pdf);
        for (size_t k = 0; k < group.size(); ++k)
            prepared[group[k]] = std::move(answered[k]);
    }
    return prepared;
}

QString readerFailedRefusal(const QString &fileName)
{
    return leftOutLine(fileName, reasonOf({platform::ErrorKind::ReaderFailed, {}}));
}

std::optional<FileListRow> finishRow(const FileFacts &probed, AddSource source, const QString &importRoot,
                                     const PasswordAsker &askPassword, const PdfReader &reader,
                                     LeftOut *leftOut)
{
    const auto leaveOut = [leftOut](const QString &line, bool readerFailed = false) {
        if (leftOut)
            *leftOut = {line, readerFailed};
        return std::nullopt;
    };
    if (!probed.accepted)
        return leaveOut(probed.refusal, probed.reader == ReaderOutcome::Failed);
    FileFacts facts = probed;
    QString unlockPassword;
    if (facts.locked) {
        const QString &name = facts.file.name;
        // No password is asked for a file that could not be read with it.
        if (reader.givenUp)
            return leaveOut(readerFailedRefusal(name), true);
        const QString noPassword =
            platform::shownName(name) + QStringLiteral(" was not added to the list: no password was given");
        const QString path = QDir(facts.folder).filePath(name);
        // A wrong password brings the question back; only giving up, or a
        // file that is gone or can no longer be read, ends it.
        while (true) {
            if (!askPassword)
                return leaveOut(noPassword);
            if (const auto there = platform::checkDocumentFile(path, platform::shownName(name)); !there)
                return leaveOut(there.message());
            const std::optional<QString> password = askPassword(name);
            if (!password)
                return leaveOut(noPassword);
            const OpenedFile opened(path, name);
            if (!opened.ok())
                return leaveOut(opened.refusal());
            const auto read = readPdf(path, opened, *password, reader);
            if (read) {
                unlockPassword = *password;
                takePdfInfo(read.value(), facts, false);
                break;
            }
            if (read.kind() == platform::ErrorKind::ReaderFailed)
                return leaveOut(readerFailedRefusal(name), true);
            // The load was cancelled while the password was tried.
            if (read.kind() == platform::ErrorKind::Stopped)
                return leaveOut({});
            // An empty answer is no password: the document stays locked.
            if (read.kind() != platform::ErrorKind::WrongPassword &&
                read.kind() != platform::ErrorKind::Locked)
                return leaveOut(leftOutLine(name, reasonOf(read.error())));
        }
        facts.pageCount = std::max(facts.pageCount, 1);
    }
    if (facts.pageCount < 1)
        return leaveOut(leftOutLine(facts.file.name, noPagesReason()));

    FileListRow row;
    auto &c = row.cells;
    c[NameCell] = facts.file.name;
    c[PageCountCell] = QString::number(facts.pageCount);
    c[PageRangeCell] = rangeFor(facts.pageCount);
    c[TitleCell] = facts.title;
    c[SubjectCell] = facts.subject;
    c[KeywordsCell] = facts.keywords;
    c[AuthorCell] = facts.author;
    c[FolderCell] = QDir::toNativeSeparators(facts.folder);
    c[UnlockPasswordCell] = unlockPassword;
    c[IsPdfCell] = facts.isPdf ? "yes" : "no";
    c[AllPagesCell] = "yes";
    c[ImportRootCell] = importRoot;
    if (source == AddSource::FileDialogOrDrop)
        c[CreatorCell] = facts.creator;
    row.tag = facts.tiled ? tiledYes : tiledNo;
    return row;
}

void sortByPath(std::vector<DropBufferRow> &files)
{
    std::stable_sort(files.begin(), files.end(), [](const DropBufferRow &a, const DropBufferRow &b) {
        const int folded = a.path.compare(b.path, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a.path < b.path;
    });
}

} // namespace lists
