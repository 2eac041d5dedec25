#include "automator/hotfolderloop.h"

#include "automator/publish.h"
#include "automator/wakeup.h"
#include "convert/rgb48.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/apppaths.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/filestate.h"
#include "platform/noreplace.h"
#include "platform/tiffreader.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace automator
{

namespace
{

// Below this much free space a save folder counts as full.
constexpr qint64 kLeastFreeBytes = 1024 * 1024;

// The file this thread works on, as its ticket in the loop's block writer; -1
// outside a file.
thread_local int t_ticket = -1;

enum class Ending { Finished, Unfinished, Unread };

// Whether the file read through `fd` ends as a finished PDF does: its last
// "%%EOF", followed by nothing but line ends or blanks. A file still being
// written has its end marker only once its last chunk is in (a cut through an
// earlier marker of an update is caught by the pages it cannot read). Its end
// is read by a page reader, as all its bytes are: on a share that stopped
// answering, a read here could never be ended. Unread, and why in `unread`,
// when its share failed or stopped answering.
Ending endOf(platform::PageHelperPool &reader, const QString &path, int fd, const std::atomic<bool> &stop,
             platform::Error &unread)
{
    constexpr int kTail = 1024;
    const platform::Result<QByteArray> read = reader.tail(path, kTail, &stop, fd);
    if (!read && platform::bytesNotRead(read.kind())) {
        unread = read.error();
        return Ending::Unread;
    }
    if (!read)
        return Ending::Unfinished;
    QByteArray tail = read.value();
    while (!tail.isEmpty() && (std::strchr(" \t\r\n\f", tail.back()) || tail.back() == '\0'))
        tail.chop(1);
    return tail.endsWith("%%EOF") ? Ending::Finished : Ending::Unfinished;
}

QByteArray folderPath(const QString &text)
{
    QByteArray path = platform::nativePath(text.trimmed());
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// A name or path as a line shows it: bytes that are no UTF-8 and line ends
// escaped.
QString shown(const QByteArray &bytes)
{
    return platform::shownName(platform::pathFromNative(bytes));
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Why the name in the hot folder of a PDF moved out of it stays (an errno of
// its removal, Published::sourceKept), in the user's words.
QString whyNameStays(int why)
{
    if (why == 0)
        return platform::unansweredWords();
    if (why == EEXIST)
        return QStringLiteral("it may name another file now, so it was not removed");
    const QString error = systemError(why & ~platform::kNamesNotToldApart);
    if (why & platform::kNamesNotToldApart)
        return QStringLiteral(
                   "it could not be removed (%1), and this share cannot tell whether that name still "
                   "holds this file")
            .arg(error);
    return QStringLiteral("it could not be removed (%1)").arg(error);
}

// Whether a folder can take new files now, and why not.
struct FolderState {
    QString why; // empty when it can
    bool stopped = false;
    platform::PathFacts facts;
};

// Why a folder cannot take new files, or nothing when it can; a missing one
// is made first when `make` says so. Asked by the file-call helper: one that
// does not answer "stopped answering". Beyond the common test, a nearly full
// folder counts as unusable too: the loop writes unattended and would
// otherwise fail on every PDF that arrives.
FolderState folderState(const QByteArray &folder, bool make)
{
    FolderState state;
    const QString path = platform::pathFromNative(folder);
    platform::FolderRoom room = platform::folderRoom(path);
    if (make && !room.facts.exists && !room.facts.unanswered && !room.facts.stopped) {
        platform::makeFolders(path);
        room = platform::folderRoom(path);
    }
    state.facts = room.facts;
    state.stopped = room.facts.stopped;
    if (room.facts.stopped)
        return state;
    state.why = platform::whyFolderCannotTakeFiles(room);
    if (state.why.isEmpty() && room.freeBytes >= 0 && room.freeBytes < kLeastFreeBytes)
        state.why = QStringLiteral("it is full");
    return state;
}

// The page sizes the TIFF must have: each page's media box at the resolution,
// as the writer's page reader measured it, or else the page's box as the
// page reader read it before the conversion.
QString checkTiff(const QString &path, const QList<QSizeF> &pagePoints, int dpi, const QList<QSize> &expected)
{
    // The work file this process wrote, read here as it was written here.
    const platform::filecalls::OwnFiles own;
    const platform::TiffProbe probe = platform::probeTiff(path);
    if (!probe.ok)
        return probe.error;
    const int pages = int(pagePoints.size());
    if (probe.pageCount != pages)
        return QStringLiteral("it holds %1 pages instead of %2").arg(probe.pageCount).arg(pages);
    const bool measured = expected.size() == pages;
    for (int index = 0; index < pages; ++index) {
        const QSizeF points = pagePoints[index];
        const QSizeF want = measured ? QSizeF(expected[index])
                                     : QSizeF(points.width() * dpi / 72.0, points.height() * dpi / 72.0);
        const QSize have = probe.pageSizes.value(index);
        if (std::abs(have.width() - want.width()) > 1.5 || std::abs(have.height() - want.height()) > 1.5)
            return QStringLiteral("page %1 has the wrong size").arg(index + 1);
    }
    return {};
}

// The size and SHA-256 of the work file this process wrote, read here as it
// was written here; false where it cannot be read.
bool workFileProof(const QString &path, qint64 &size, QByteArray &digest)
{
    const platform::filecalls::OwnFiles own;
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return false;
    size = file.size();
    digest = hash.result();
    return true;
}

enum class PdfCheck { Readable, Locked, Faulty, Later, NoReader, ReaderFailed, OverLimit, Unread };

struct CheckedPdf {
    PdfCheck check = PdfCheck::Faulty;
    QString why; // OverLimit: which limit; Unread: why it could not be read; in the user's words
    QString title;
    QString subject;
    QList<QSizeF> pagePoints; // each page's box, in page order
    QList<int> pageNumbers;   // the PDF's index of each of them
    QList<int> missing;       // the pages the reader cannot find, left out
};

PdfCheck checkOf(platform::ErrorKind kind)
{
    switch (kind) {
    case platform::ErrorKind::NotFound:
    case platform::ErrorKind::Stopped:
        return PdfCheck::Later;
    case platform::ErrorKind::Locked:
    case platform::ErrorKind::WrongPassword:
        return PdfCheck::Locked;
    case platform::ErrorKind::ReaderFailed:
        return PdfCheck::ReaderFailed;
    case platform::ErrorKind::Unreadable:
    case platform::ErrorKind::Unanswered:
        return PdfCheck::Unread;
    case platform::ErrorKind::TooLarge:
    case platform::ErrorKind::TimedOut:
    case platform::ErrorKind::OutOfMemory:
        return PdfCheck::OverLimit;
    default:
        return PdfCheck::Faulty;
    }
}

CheckedPdf refused(const platform::Error &error)
{
    CheckedPdf checked;
    checked.check = checkOf(error.kind);
    // The reader's words begin a sentence; here they follow the file's name.
    checked.why = platform::inSentence(error.message);
    if (error.kind == platform::ErrorKind::Unreadable)
        checked.why = QStringLiteral("it could not be read: ") + checked.why;
    return checked;
}

// Whether the PDF behind `fd` opens without a password and has pages, and
// what its TIFF needs to know of it, as the page reader finds it: this
// process parses no PDF, and a document that would end the process that
// parses it ends only the reader, and is faulty.
CheckedPdf checkPdf(platform::PageHelperPool &reader, const QString &path, int fd,
                    const std::atomic<bool> &stop, const std::function<void()> &answered)
{
    CheckedPdf checked;
    if (!reader.available()) {
        checked.check = PdfCheck::NoReader;
        return checked;
    }
    // The reader keeps the document open from one look to the next: a long
    // document is read once for all its pages, not once for each.
    const auto held = reader.hold();
    const auto facts = reader.pdfFacts(path, {}, &stop, fd);
    answered();
    if (!facts)
        return refused(facts.error());
    if (facts->pageCount <= 0)
        return checked;
    for (int index = 0; index < facts->pageCount; ++index) {
        const auto box = reader.pageBox(path, {}, index, &stop, fd);
        // A page the tree counts that cannot be found is left out of the
        // TIFF with its line; the pages beside it are converted.
        if (!box && box.error().kind == platform::ErrorKind::Damaged) {
            checked.missing.append(index);
            continue;
        }
        if (!box)
            return refused(box.error());
        if (box->pageCount != facts->pageCount)
            return checked; // changed between the two looks: faulty while young
        checked.pagePoints.append(box->points);
        checked.pageNumbers.append(index);
    }
    // None of its pages can be found: damaged.
    if (checked.pagePoints.isEmpty())
        return checked;
    checked.check = PdfCheck::Readable;
    checked.title = facts->title;
    checked.subject = facts->subject;
    return checked;
}

} // namespace

HotFolderLoop::HotFolderLoop(AutomatorOptions options, TiffWriter writer, Report report,
                             const std::atomic<bool> &stop, Wakeup &wakeup, LoopTiming timing)
    : m_options(std::move(options)), m_writer(std::move(writer)), m_report(std::move(report)), m_stop(stop),
      m_wakeup(wakeup), m_timing(timing), m_hot(folderPath(m_options.ahotfolder)), m_kept(m_hot)
{
    m_save = folderPath(m_options.asavein.trimmed().isEmpty() ? m_options.ahotfolder : m_options.asavein);
    m_move = folderPath(m_options.amovefolder);
    m_errorFolder = joinPath(m_hot, "Automator_Error");
}

void HotFolderLoop::run()
{
    while (!m_stop) {
        const int wait = look();
        if (m_stop)
            break;
        m_wakeup.wait(wait, wait >= m_timing.periodMs, m_stop);
    }
    m_threads.waitForDone();
}

int HotFolderLoop::pass()
{
    const int wait = look();
    m_threads.waitForDone();
    return wait;
}

HotFolderLoop::Turns::Turn::Turn(Turns &turns, const std::atomic<bool> &stop)
{
    std::unique_lock lock(turns.m_mutex);
    // The stop is set without a word to this wait: it is looked at now and then.
    while (turns.m_taken) {
        if (stop || platform::filecalls::StopScope::stopRequested())
            return;
        turns.m_free.wait_for(lock, std::chrono::milliseconds(20));
    }
    turns.m_taken = true;
    m_turns = &turns;
}

void HotFolderLoop::Turns::Turn::release()
{
    if (!m_turns)
        return;
    {
        std::lock_guard lock(m_turns->m_mutex);
        m_turns->m_taken = false;
    }
    m_turns->m_free.notify_one();
    m_turns = nullptr;
}

int HotFolderLoop::look()
{
    // A look that waits on a folder ends at the run's stop.
    const platform::filecalls::StopScope stopScope(&m_stop);
    m_wakeup.watch(m_hot);
    const FolderLook look = lookAt(m_hot);
    if (look.stopped)
        return m_timing.periodMs;
    if (look.unanswered) {
        // Said once: while its share is held gone each look is answered at
        // once, and once it answers again the PDFs are taken as they settle.
        clearReported("hot");
        reportOnce(
            "hot-unanswered",
            QStringLiteral("The Hot Folder %1 stopped answering. Its PDFs are taken once it answers again")
                .arg(shown(m_hot)));
        m_tracker.reset();
        return m_timing.periodMs;
    }
    clearReported("hot-unanswered");
    if (!look.found) {
        reportOnce("hot", QStringLiteral("The Hot Folder %1 cannot be found").arg(shown(m_hot)));
        m_tracker.reset();
        return m_timing.periodMs;
    }
    clearReported("hot");
    sayNotDocuments(look.notDocuments);
    takeUpKept(look.files);

    QMutexLocker lock(&m_stateMutex);
    // What is remembered is bounded by what the folder holds.
    QSet<FileSignature> present;
    for (const Candidate &file : look.files)
        present.insert(file.signature);
    for (auto it = m_memory.begin(); it != m_memory.end();)
        it = present.contains(it.key()) ? std::next(it) : m_memory.erase(it);
    // A folder that could not take a file is tried again once nothing is left
    // of the files taken with it.
    if (m_inFlight.isEmpty())
        m_folderProblem = false;

    m_threads.setMaxThreadCount(filesAtOnce());
    for (const Candidate &file : m_tracker.settled(look.files, now())) {
        const Memory memory = m_memory.value(file.signature);
        if (m_inFlight.contains(file.name) || memory.leaveAlone || (memory.waitForQuiet && young(file)) ||
            memory.tryAgainAt > now())
            continue;
        // Taken in the order of the list; each file's lines go out as one
        // block once it is done. A file that arrives while others are
        // converted is taken at once beside them.
        m_inFlight.insert(file.name);
        const int ticket = m_lines.open();
        m_threads.start([this, file, ticket] {
            // A call on a file that waits ends at the run's stop; a TIFF
            // already written is put in its save folder all the same,
            // unless that folder stopped answering.
            const platform::filecalls::StopScope stopScope(&m_stop, platform::pathFromNative(m_save));
            if (m_stop || m_folderProblem)
                m_lines.close(ticket);
            else if (takeFile(file, ticket) == Outcome::FolderProblem)
                m_folderProblem = true;
            QMutexLocker done(&m_stateMutex);
            m_inFlight.remove(file.name);
        });
    }
    return m_tracker.waiting() ? m_timing.settleMs : m_timing.periodMs;
}

int HotFolderLoop::renderThreads() const
{
    // Every render thread of a file opens the file and waits on a page reader
    // of the one pool: more of them than cores only hold memory.
    QMutexLocker lock(&m_stateMutex);
    const int files = std::min<int>(filesAtOnce(), int(m_inFlight.size()));
    return files > 1 ? std::max(1, QThread::idealThreadCount() / files) : 0;
}

HotFolderLoop::Outcome HotFolderLoop::takeFile(const Candidate &file, int ticket)
{
    t_ticket = ticket;
    Outcome outcome = Outcome::Later;
    try {
        outcome = processFile(file);
    } catch (const std::exception &error) {
        leaveAlone(file, QStringLiteral("%1 cannot be processed: %2")
                             .arg(shown(file.name), QString::fromLocal8Bit(error.what())));
    } catch (...) {
        leaveAlone(file, QStringLiteral("%1 cannot be processed").arg(shown(file.name)));
    }
    m_lines.close(t_ticket);
    t_ticket = -1;
    return outcome;
}

HotFolderLoop::Outcome HotFolderLoop::processFile(const Candidate &file)
{
    const QString name = shown(file.name);
    const QString path = platform::pathFromNative(file.path);
    Memory memory;
    {
        QMutexLocker lock(&m_stateMutex);
        memory = m_memory.value(file.signature);
    }
    // The files of the hot folder's share make their first calls one at a
    // time, until the page reader first answered: should the share have gone
    // away, one of them finds it out in the stuck stretch and the others are
    // answered at once.
    Turns::Turn firstCalls(m_firstCalls, m_stop);
    if (!firstCalls.held())
        return Outcome::Later;
    // Opened once, without following a link, by the file-call helper, and read
    // through that descriptor, so the file read is the file listed even if its
    // name is swapped now.
    const auto opened = platform::openDocument(path, QStringLiteral("it"), platform::LastLink::NotFollowed);
    if (!opened) {
        switch (opened.kind()) {
        case platform::ErrorKind::Unanswered:
            unanswered(file, name);
            break;
        case platform::ErrorKind::Stopped:
            break;
        case platform::ErrorKind::Unreadable:
            // Its disk or share failed: tried again once it may answer.
            tryAgainLater(file, QStringLiteral("%1 cannot be converted now: %2. It stays in the Hot Folder "
                                               "and is tried again later.")
                                    .arg(name, opened.message()));
            break;
        default:
            // Gone since the look, swapped for a link or for what is no file:
            // nothing to say, the next look tells. A file that is there and
            // may not be read is said once and left where it is.
            if (platform::pathFacts(path, platform::LastLink::NotFollowed).isFile)
                leaveAlone(file, QStringLiteral("%1 cannot be converted: %2. It stays in the Hot Folder.")
                                     .arg(name, opened.message()));
            break;
        }
        return Outcome::Later;
    }
    const int fd = opened->fd;
    SourceFile held;
    held.path = file.path;
    held.fd = fd;
    held.mode = opened->mode;
    held.size = opened->state.size;
    held.modifiedNs = opened->state.modifiedNs;
    held.device = opened->state.device;
    held.inode = opened->state.inode;
    held.changedNs = opened->state.changedNs;
    const bool same = S_ISREG(opened->mode) && held.inode == quint64(file.signature.ino) &&
                      held.device == quint64(file.signature.dev) && held.size == file.signature.size;
    Outcome outcome = Outcome::Later;
    // Still open for writing: the closing wakes the loop.
    if (same && platform::openForWriting(fd)) {
        ::close(fd);
        return outcome;
    }
    if (memory.converted) {
        // Its TIFF stands: only its removal or move is left, where its bytes
        // are the ones converted.
        firstCalls.release();
        KeptRecord::Kept kept;
        const Proven proven = same ? provenConverted(file, held, name, kept) : Proven::Later;
        if (proven != Proven::No) {
            if (proven == Proven::Yes && afterConversion(file, held, name, kept.proof))
                outcome = Outcome::Done;
            ::close(fd);
            return outcome;
        }
        // Another PDF under its name, standing as the one converted did (a
        // copy over it, its time put back), or one whose TIFF was never
        // placed: a new drop.
        sayRecord(m_kept.forget(file));
        QMutexLocker lock(&m_stateMutex);
        m_memory[file.signature] = Memory{};
    }
    platform::PageHelperPool &reader = this->reader();
    platform::Error unread;
    const bool endFirst = same && young(file);
    const Ending end = endFirst ? endOf(reader, path, fd, m_stop, unread) : Ending::Finished;
    if (endFirst)
        firstCalls.release();
    if (end == Ending::Unfinished) {
        // Most likely a writer that paused between chunks: not opened before
        // it is complete or has stayed as it is for the quiet time.
        waitForQuiet(file);
    } else if (same) {
        const CheckedPdf pdf = end == Ending::Unread ? refused(unread)
                                                     : checkPdf(reader, path, fd, m_stop,
                                                                [&firstCalls] { firstCalls.release(); });
        firstCalls.release();
        switch (pdf.check) {
        case PdfCheck::Later:
            outcome = Outcome::Later;
            break;
        case PdfCheck::NoReader:
            leaveAlone(file,
                       QStringLiteral("%1 cannot be converted: the page reader of Folvane is missing. It "
                                      "stays in the Hot Folder.")
                           .arg(name));
            outcome = Outcome::Later;
            break;
        case PdfCheck::ReaderFailed:
            // Not the file's fault: it is neither parked nor converted now.
            tryAgainLater(file, QStringLiteral("%1 cannot be converted now: the page reader of Folvane "
                                               "failed. It stays in the Hot Folder and is tried again later.")
                                    .arg(name));
            outcome = Outcome::Later;
            break;
        case PdfCheck::Unread:
            // Its disk or share failed or stopped answering: neither the
            // file's fault nor the reader's. It is tried again once the share
            // may answer, and said once.
            tryAgainLater(file, QStringLiteral("%1 cannot be converted now: %2. It stays in the Hot Folder "
                                               "and is tried again later.")
                                    .arg(name, pdf.why));
            outcome = Outcome::Later;
            break;
        case PdfCheck::OverLimit:
            leaveAlone(
                file,
                QStringLiteral("%1 cannot be converted: %2. It stays in the Hot Folder.").arg(name, pdf.why));
            outcome = Outcome::Later;
            break;
        case PdfCheck::Locked:
            park(file, held, name,
                 QStringLiteral(" is password protected and cannot be processed and moved to "));
            outcome = Outcome::Done;
            break;
        case PdfCheck::Faulty:
            if (young(file))
                waitForQuiet(file);
            else
                park(file, held, name, QStringLiteral(" is faulty and cannot be processed and moved to "));
            outcome = Outcome::Later;
            break;
        case PdfCheck::Readable:
            for (const int missing : pdf.missing)
                say(QStringLiteral("Page %1 of %2 cannot be found in the PDF and is left out of its TIFF")
                        .arg(missing + 1)
                        .arg(name));
            outcome = convert(file, held, name, pdf.title, pdf.subject, pdf.pagePoints, pdf.pageNumbers);
            break;
        }
    }
    ::close(fd);
    return outcome;
}

HotFolderLoop::Outcome HotFolderLoop::convert(const Candidate &file, const SourceFile &opened,
                                              const QString &name, const QString &title,
                                              const QString &subject, const QList<QSizeF> &pagePoints,
                                              const QList<int> &pageNumbers)
{
    if (!saveFolderReady() || !moveFolderReady())
        return Outcome::FolderProblem;

    // The digest of the bytes converted, read through the descriptor the
    // pages are read through; that the file keeps them until its TIFF is
    // placed, its change time tells (no one can set it back).
    const QString sourcePath = platform::pathFromNative(file.path);
    const std::optional<QByteArray> digest =
        digestOf(file, opened, name,
                 QStringLiteral(
                     "%1 cannot be converted now: %2. It stays in the Hot Folder and is tried again later."));
    if (!digest)
        return Outcome::Later;

    const QByteArray tiffName = freeName(m_save, tiffNameFor(file.name));
    // The save folder stopped answering since it was looked at, or the loop
    // is being stopped: the PDF waits in the hot folder.
    if (tiffName.isEmpty())
        return saveFolderReady() ? Outcome::Later : Outcome::FolderProblem;
    say(QStringLiteral("Converting %1 to %2").arg(name, shown(tiffName)));

    TiffRequest request;
    request.dpi = qBound(1, m_options.adpi.trimmed().toInt(), 100000);
    request.compression = compressionCode(m_options.atiffcompression);
    request.jpegQuality = int(qBound<qint64>(0, m_options.aquality, qint64(100)));
    request.rgb48 = m_options.a48bitcolor;
    request.documentName = title;
    request.imageDescription = subject;
    request.software = QStringLiteral("Folvane v") + QStringLiteral(FOLVANE_VERSION);
    request.started = QDateTime::currentDateTime();
    request.sourcePath = sourcePath;
    request.sourceFd = opened.fd;
    request.pagePoints = pagePoints;
    request.pageNumbers = pageNumbers;
    request.renderThreads = renderThreads();

    // The work file is the publisher's: it is removed on every way out of
    // here unless it was put in place, and its name tells the cleanup of
    // leftovers which process wrote it.
    platform::PendingFile pending(joinPath(m_save, tiffName));
    // The TIFF is written in the temporary folder, which the reason names:
    // the save folder's own trouble is told by its check.
    const auto notWritten = [&](const QString &why) {
        reportOnce("save",
                   QStringLiteral("The TIFF of %1 cannot be written: %2. The PDFs stay in the Hot Folder.")
                       .arg(name, why));
        return Outcome::FolderProblem;
    };
    if (const platform::Status made = pending.create(); !made) {
        if (!saveFolderReady())
            return Outcome::FolderProblem;
        return notWritten(platform::failureReason(made.error()));
    }
    const QString tempPath = pending.temporaryPath();
    // Begun and left unwritten by the stop: its line names it.
    const auto stopped = [&](const QString &why = QStringLiteral("the run was stopped")) {
        say(QStringLiteral("The TIFF of %1 is not saved: %2. The PDF stays in the Hot Folder.")
                .arg(name, why));
        return Outcome::Later;
    };
    const TiffWriteResult written = m_writer(tempPath, request, m_stop);
    if (!written.ok) {
        if (written.stopped || m_stop)
            return stopped();
        if (!saveFolderReady())
            return Outcome::FolderProblem;
        if (written.fileProblem)
            return notWritten(written.error);
        // A page that cannot be read in a file that changed a moment ago: the
        // rest of it may be on its way.
        if (written.damaged && young(file)) {
            waitForQuiet(file);
            return Outcome::Later;
        }
        if (written.readerFailed) {
            tryAgainLater(file, QStringLiteral("%1 cannot be converted now: %2. It stays in the Hot Folder "
                                               "and is tried again later.")
                                    .arg(name, written.error));
            return Outcome::Later;
        }
        leaveAlone(file, QStringLiteral("%1 cannot be converted: %2. It stays in the Hot Folder.")
                             .arg(name, written.error));
        return Outcome::Later;
    }
    // The 16-bit form is made of the finished work file, before its check and
    // its name, so a file it cannot make is dropped like any failed TIFF and
    // the PDF stays where it is.
    if (request.rgb48) {
        const platform::Status wide = convert::writergb48(tempPath, &m_stop);
        if (!wide.ok()) {
            if (m_stop || wide.kind() == platform::ErrorKind::Stopped)
                return stopped();
            if (!saveFolderReady())
                return Outcome::FolderProblem;
            const QString why = QString(wide.message()).replace(tempPath, shown(tiffName));
            if (wide.kind() == platform::ErrorKind::WriteFailed)
                return notWritten(why);
            leaveAlone(file,
                       QStringLiteral("The TIFF of %1 cannot be given 48-bit colour: %2. The PDF stays in "
                                      "the Hot Folder.")
                           .arg(name, why));
            return Outcome::Later;
        }
        if (m_stop)
            return stopped();
    }
    const QString wrong = checkTiff(tempPath, request.pagePoints, request.dpi, written.pageSizes);
    if (!wrong.isEmpty()) {
        leaveAlone(file,
                   QStringLiteral("The TIFF of %1 failed its check (%2). The PDF stays in the Hot Folder.")
                       .arg(name, wrong));
        return Outcome::Later;
    }
    // A writer that went on writing after the looks: this TIFF holds part of
    // the file, so it is dropped and the finished file converted later. One
    // that cannot be told now is converted again once its share answers.
    const std::optional<FileSignature> looked = signatureOf(file.path);
    if (!looked) {
        if (m_stop)
            return stopped();
        unanswered(file, name);
        return Outcome::Later;
    }
    const FileSignature after = *looked;
    if (!(after == file.signature)) {
        if (after.size < 0)
            say(QStringLiteral("%1 was renamed or removed while it was converted: its TIFF is not kept")
                    .arg(name));
        else
            say(QStringLiteral("%1 changed while it was converted and will be converted again").arg(name));
        return Outcome::Later;
    }
    // Rewritten in place, its modification time put back: its bytes are not
    // the ones its digest was taken of. Asked of the descriptor, which holds
    // the file converted (a share may show it another number than its name).
    const platform::FileState now = platform::fileStateOf(opened.fd);
    if (!now.known()) {
        if (m_stop)
            return stopped();
        unanswered(file, name);
        return Outcome::Later;
    }
    if (now.size != opened.size || now.modifiedNs != opened.modifiedNs || now.changedNs != opened.changedNs) {
        say(QStringLiteral("%1 changed while it was converted and will be converted again").arg(name));
        return Outcome::Later;
    }
    KeptRecord::Proof proof;
    proof.digest = *digest;
    proof.tiffName = tiffName;
    if (!workFileProof(tempPath, proof.tiffSize, proof.tiffDigest))
        return notWritten(QStringLiteral("it could not be read back"));
    // Kept before it is placed, so that a kill at any moment from here leaves
    // the record holding the PDF; a later start takes it for converted only
    // where the save folder holds this TIFF.
    sayRecord(m_kept.keep(file, KeptRecord::Left::Placing, proof));
    const Published tiff = publishInto(platform::nativePath(tempPath), m_save, tiffName);
    if (!tiff.ok) {
        // Not placed; a placement handed over to finish alone may still be,
        // which a later start tells.
        if (!tiff.stopped)
            sayRecord(m_kept.forget(file));
        // A placement handed over to finish alone says so.
        if (tiff.stopped)
            return stopped(tiff.error.isEmpty() ? QStringLiteral("the run was stopped") : tiff.error);
        // A save folder that stopped answering meanwhile is said to be so.
        if (tiff.unanswered && !saveFolderReady())
            return Outcome::FolderProblem;
        reportOnce("save", QStringLiteral(
                               "The TIFF of %1 cannot be saved in %2: %3. The PDFs stay in the Hot Folder.")
                               .arg(name, shown(m_save), tiff.error));
        return Outcome::FolderProblem;
    }
    clearReported("save");
    if (baseName(tiff.path) != tiffName)
        say(QStringLiteral("%1 was taken: the TIFF is saved as %2")
                .arg(shown(tiffName), shown(baseName(tiff.path))));
    // Its TIFF stands: however this start ends from here (a stop, a quit, a
    // crash), a later one only takes it out of the hot folder.
    proof.tiffName = baseName(tiff.path);
    sayRecord(m_kept.keep(file, KeptRecord::Left::Converted, proof));
    {
        QMutexLocker lock(&m_stateMutex);
        // Its bytes are the ones converted while it stands as it was opened.
        m_memory[file.signature].proven = {opened.device, opened.inode, opened.size, opened.modifiedNs,
                                           opened.changedNs};
    }
    return afterConversion(file, opened, name, proof) ? Outcome::Done : Outcome::Later;
}

platform::PageHelperPool &HotFolderLoop::reader() const
{
    return m_timing.reader ? *m_timing.reader : platform::PageHelperPool::forRuns();
}

HotFolderLoop::Proven HotFolderLoop::provenConverted(const Candidate &file, const SourceFile &opened,
                                                     const QString &name, KeptRecord::Kept &kept)
{
    const std::optional<KeptRecord::Kept> found = m_kept.find(file);
    if (!found)
        return Proven::No;
    kept = *found;
    const platform::FileState state{opened.device, opened.inode, opened.size, opened.modifiedNs,
                                    opened.changedNs};
    {
        QMutexLocker lock(&m_stateMutex);
        if (kept.left != KeptRecord::Left::Placing && m_memory.value(file.signature).proven == state)
            return Proven::Yes;
    }
    const std::optional<QByteArray> digest = digestOf(
        file, opened, name,
        QStringLiteral("%1 cannot be read now: %2. It stays in the Hot Folder and is tried again later."));
    if (!digest)
        return Proven::Later;
    if (*digest != kept.proof.digest)
        return Proven::No;
    const auto proven = [&] {
        QMutexLocker lock(&m_stateMutex);
        m_memory[file.signature].proven = state;
        return Proven::Yes;
    };
    if (kept.left != KeptRecord::Left::Placing)
        return proven();
    // Kept as its TIFF was being placed: converted only where it stands.
    const Found tiff = findCopy(m_save, kept.proof.tiffName, kept.proof.tiffSize, kept.proof.tiffDigest);
    if (!tiff.looked) {
        // The save folder's line says why.
        if (!m_stop)
            saveFolderReady();
        tryAgainLater(file, {});
        return Proven::Later;
    }
    if (tiff.file.name.isEmpty())
        return Proven::No;
    kept.left = KeptRecord::Left::Converted;
    kept.proof.tiffName = tiff.file.name;
    sayRecord(m_kept.keep(file, kept.left, kept.proof));
    return proven();
}

std::optional<QByteArray> HotFolderLoop::digestOf(const Candidate &file, const SourceFile &opened,
                                                  const QString &name, const QString &unread)
{
    const platform::Result<QByteArray> digest =
        reader().digest(platform::pathFromNative(file.path), &m_stop, opened.fd);
    if (digest)
        return digest.value();
    if (!m_stop && digest.kind() != platform::ErrorKind::Stopped)
        tryAgainLater(file, unread.arg(name, platform::inSentence(digest.message())));
    return std::nullopt;
}

HotFolderLoop::Found HotFolderLoop::findCopy(const QByteArray &dir, const QByteArray &name, qint64 size,
                                             const QByteArray &digest)
{
    Found found;
    const platform::Result<QList<NumberedFile>> files = numberedFiles(dir, name);
    const auto unanswered = [](platform::ErrorKind kind) {
        return kind == platform::ErrorKind::Unanswered || kind == platform::ErrorKind::Stopped;
    };
    found.looked = files || !unanswered(files.kind());
    if (!files || name.isEmpty() || digest.isEmpty())
        return found;
    for (const NumberedFile &each : files.value()) {
        if (each.size != size)
            continue;
        const platform::Result<QByteArray> read =
            reader().digest(platform::pathFromNative(joinPath(dir, each.name)), &m_stop);
        // One that cannot be read proves nothing.
        if (!read && (m_stop || unanswered(read.kind()))) {
            found.looked = false;
            return found;
        }
        if (read && read.value() == digest) {
            found.file = each;
            return found;
        }
    }
    return found;
}

bool HotFolderLoop::afterConversion(const Candidate &file, const SourceFile &opened, const QString &name,
                                    const KeptRecord::Proof &proof)
{
    // What the conversion began is finished: a stop spares the calls that
    // take the PDF out, as it spares those that save its TIFF, but for one
    // that sleeps on a share that stopped answering.
    const platform::filecalls::SparedScope spared;
    // Converted at a former look or start: taken out again now.
    bool before = false;
    bool said = false;
    {
        QMutexLocker lock(&m_stateMutex);
        const Memory memory = m_memory.value(file.signature);
        before = memory.converted;
        // A start that takes up what the record kept says one line of it.
        said = memory.converted && (memory.triedAgain > 0 || memory.fromRecord);
    }
    // A try whose failure was said says what it does only once it is done.
    QString doneLine;
    const auto doing = [&](const QString &line) {
        if (said)
            doneLine = line;
        else
            say(line);
    };
    const auto done = [&] {
        if (!doneLine.isEmpty())
            say(doneLine);
        sayRecord(m_kept.forget(file));
        return true;
    };
    // What did not get an answer is tried again later, alone: the TIFF stands.
    const auto unanswered = [&](const QString &what, KeptRecord::Left left) {
        keepLeft(file, left, proof);
        tryAgainLater(file, QStringLiteral("%1 was converted but cannot be %2 now: %3. It stays in the Hot "
                                           "Folder and is %2 once it answers.")
                                .arg(name, what, platform::unansweredWords()));
        return false;
    };
    // What the share refused is tried again at later looks, and at later
    // starts where the record keeps it.
    const auto refused = [&](const QString &line, const QString &what, KeptRecord::Left left) {
        const bool kept = keepLeft(file, left, proof);
        tryAgainLater(
            file,
            line + QStringLiteral(" It will not be converted again%1, and %2 is tried again later.")
                       .arg(kept ? QString() : QStringLiteral(" until the process is started again"), what));
        return false;
    };
    // The run's stop ended the wait: the call may still go through.
    const auto stopped = [&](const QString &what, const QString &does, KeptRecord::Left left) {
        const bool kept = keepLeft(file, left, proof);
        say(QStringLiteral("%1 was converted, but the process was stopped before it was %2. ")
                .arg(name, what) +
            (kept ? QStringLiteral(
                        "Where it stays in the Hot Folder, the next start %1 it without converting it "
                        "again.")
                        .arg(does)
                  : QStringLiteral("It may be converted again at the next start.")));
        return false;
    };
    const QString removal = QStringLiteral("its removal");
    if (m_options.aafterprocessing != 0) {
        const QString move = QStringLiteral("its move");
        if (before) {
            // A file moved whose name stays, or whose move got no answer or
            // was stopped and went through after all, stands in the move
            // folder already: only its name here goes.
            // The record holds it already; the folder's line says why not now.
            if (!moveFolderReady()) {
                tryAgainLater(file, {});
                return false;
            }
            // Where a move put it, under its name or a numbered one, whatever
            // names between are free now: a file whose bytes are the ones
            // converted is it (a second name of it, or the copy made of it).
            // One changed since is not: the PDF here may be the only copy.
            const Found standing = findCopy(m_move, file.name, file.signature.size, proof.digest);
            if (!standing.looked)
                return m_stop ? stopped(QStringLiteral("moved"), QStringLiteral("moves"),
                                        KeptRecord::Left::Converted)
                              : unanswered(QStringLiteral("moved"), KeptRecord::Left::Converted);
            if (!standing.file.name.isEmpty()) {
                const QByteArray path = joinPath(m_move, standing.file.name);
                doing(QStringLiteral("Removing %1: it stands in %2 already").arg(name, shown(path)));
                const platform::NameChange removed =
                    platform::removeName(platform::pathFromNative(file.path));
                if (removed.stopped)
                    return stopped(QStringLiteral("removed"), QStringLiteral("removes"),
                                   KeptRecord::Left::Alone);
                if (removed.unanswered)
                    return unanswered(QStringLiteral("removed"), KeptRecord::Left::Alone);
                if (!removed.made() && removed.error != ENOENT)
                    return refused(
                        QStringLiteral("%1 was %2 to %3, but its name in the Hot Folder stays too: %4.")
                            .arg(name,
                                 // On its own disk, as a second name of it.
                                 standing.file.device == quint64(file.signature.dev)
                                     ? QStringLiteral("moved")
                                     : QStringLiteral("copied"),
                                 shown(path), whyNameStays(removed.error)),
                        removal, KeptRecord::Left::Alone);
                return done();
            }
        }
        const QByteArray target = freeName(m_move, file.name);
        if (target.isEmpty())
            return m_stop ? stopped(QStringLiteral("moved"), QStringLiteral("moves"),
                                    KeptRecord::Left::Converted)
                          : unanswered(QStringLiteral("moved"), KeptRecord::Left::Converted);
        if (target == file.name)
            doing(QStringLiteral("Moving %1 to %2/").arg(name, shown(m_move)));
        else
            doing(QStringLiteral("Moving %1 to %2").arg(name, shown(joinPath(m_move, target))));
        const Published moved = moveUserFile(opened, m_move, file.name);
        if (moved.stopped || (!moved.ok && m_stop))
            return stopped(QStringLiteral("moved"), QStringLiteral("moves"), KeptRecord::Left::Converted);
        if (moved.unanswered)
            return unanswered(QStringLiteral("moved"), KeptRecord::Left::Converted);
        if (!moved.ok)
            return refused(QStringLiteral("%1 was converted but cannot be moved: %2.").arg(name, moved.error),
                           move, KeptRecord::Left::Converted);
        clearReported("move");
        // Where the file stands in the move folder as a second name of
        // itself, it was not copied.
        if (moved.sourceRemains) {
            // Half done where a try before was refused: that is new, and said.
            if (said) {
                say(doneLine);
                QMutexLocker lock(&m_stateMutex);
                m_memory[file.signature].triedAgain = 0;
            }
            return refused(QStringLiteral("%1 was %2 to %3, but its name in the Hot Folder stays too: %4.")
                               .arg(name, moved.linked ? QStringLiteral("moved") : QStringLiteral("copied"),
                                    shown(moved.path), whyNameStays(moved.sourceKept)),
                           removal, KeptRecord::Left::Alone);
        }
        return done();
    }
    doing(QStringLiteral("Removing %1").arg(name));
    const platform::NameChange removed = platform::removeName(platform::pathFromNative(file.path));
    if (removed.stopped)
        return stopped(QStringLiteral("removed"), QStringLiteral("removes"), KeptRecord::Left::Converted);
    if (removed.unanswered)
        return unanswered(QStringLiteral("removed"), KeptRecord::Left::Converted);
    if (!removed.made() && removed.error != ENOENT)
        return refused(QStringLiteral("%1 was converted but cannot be removed: %2.")
                           .arg(name, systemError(removed.error)),
                       removal, KeptRecord::Left::Converted);
    return done();
}

void HotFolderLoop::park(const Candidate &file, const SourceFile &opened, const QString &name,
                         const QString &why)
{
    const QString errors = platform::pathFromNative(m_errorFolder);
    platform::PathFacts folder = platform::pathFacts(errors, platform::LastLink::NotFollowed);
    if (!folder.exists && !folder.link && !folder.unanswered && !folder.stopped) {
        // The hot folder around it answered just now.
        platform::makeFolders(errors);
        folder = platform::pathFacts(errors, platform::LastLink::NotFollowed);
    }
    if (folder.stopped)
        return;
    if (folder.unanswered) {
        unanswered(file, name);
        return;
    }
    // Only a real folder: a link under that name could lead anywhere.
    if (!folder.isFolder) {
        leaveAlone(file, QStringLiteral("%1 cannot be moved to %2: it is not a folder that can be used")
                             .arg(name, shown(m_errorFolder)));
        return;
    }
    const Published parked = moveUserFile(opened, m_errorFolder, file.name);
    if (parked.stopped || (!parked.ok && m_stop))
        return;
    if (parked.unanswered) {
        unanswered(file, name);
        return;
    }
    if (!parked.ok) {
        leaveAlone(file, name + why + shown(m_errorFolder) + QStringLiteral(" failed: ") + parked.error);
        return;
    }
    {
        QMutexLocker lock(&m_stateMutex);
        m_memory.remove(file.signature);
    }
    const bool renamed = baseName(parked.path) != file.name;
    say(name + why + shown(renamed ? parked.path : m_errorFolder));
}

bool HotFolderLoop::saveFolderReady()
{
    return folderReady(true);
}

bool HotFolderLoop::moveFolderReady()
{
    return m_options.aafterprocessing == 0 || folderReady(false);
}

bool HotFolderLoop::folderReady(bool save)
{
    const QByteArray &folder = save ? m_save : m_move;
    const QString key = save ? QStringLiteral("save") : QStringLiteral("move");
    // One look at a time: a folder on a share that went away costs the stuck
    // stretch once, whichever file asks.
    Turns::Turn turn(m_folderLooks, m_stop);
    if (!turn.held())
        return false;
    const FolderState state = folderState(folder, save);
    if (state.stopped)
        return false;
    // The report stays until a TIFF is saved (or a PDF moved): a folder that
    // takes the check but not the file would otherwise be reported at every
    // look.
    if (!state.why.isEmpty()) {
        reportOnce(
            key,
            QStringLiteral("The %1 Folder %2 cannot be used: %3. The PDFs stay in the Hot Folder.")
                .arg(save ? QStringLiteral("Save In") : QStringLiteral("Move In"), shown(folder), state.why));
        return false;
    }
    if (save)
        return true;
    // The start checks could not tell it while the folders did not answer,
    // and a folder may be put in the other's place meanwhile: a PDF moved
    // into the hot folder would be converted again and again.
    const platform::PathFacts hot = platform::pathFacts(platform::pathFromNative(m_hot));
    if (hot.isFolder && hot.device == state.facts.device && hot.inode == state.facts.inode) {
        reportOnce(key, QStringLiteral("The Hot Folder and the Move In Folder cannot be the same. The PDFs "
                                       "stay in the Hot Folder."));
        return false;
    }
    return true;
}

void HotFolderLoop::unanswered(const Candidate &file, const QString &name)
{
    tryAgainLater(file,
                  QStringLiteral("%1 cannot be converted now: %2. It stays in the Hot Folder and is tried "
                                 "again later.")
                      .arg(name, platform::unansweredWords()));
}

void HotFolderLoop::leaveAlone(const Candidate &file, const QString &message)
{
    QMutexLocker lock(&m_stateMutex);
    Memory &memory = m_memory[file.signature];
    if (!memory.leaveAlone)
        say(message);
    memory.leaveAlone = true;
}

bool HotFolderLoop::keepLeft(const Candidate &file, KeptRecord::Left left, const KeptRecord::Proof &proof)
{
    {
        // Said once more: what is left of it is new.
        QMutexLocker lock(&m_stateMutex);
        Memory &memory = m_memory[file.signature];
        if (!memory.converted)
            memory.triedAgain = 0;
        memory.converted = true;
    }
    const platform::Status kept = m_kept.keep(file, left, proof);
    sayRecord(kept);
    return kept.ok();
}

void HotFolderLoop::sayRecord(const platform::Status &status)
{
    if (status.ok())
        return;
    const bool read = status.kind() == platform::ErrorKind::Unreadable;
    const QString record = platform::shownName(m_kept.file());
    if (read)
        reportOnce(
            "kept-read",
            QStringLiteral("The record of the converted PDFs that stay in the Hot Folder, %1, cannot be "
                           "read: %2. It is not written over, and such a PDF may be converted again.")
                .arg(record, status.message()));
    else
        reportOnce(
            "kept-write",
            QStringLiteral("The record of the converted PDFs that stay in the Hot Folder, %1, cannot be "
                           "written: %2. Such a PDF may be converted again at the next start.")
                .arg(record, status.message()));
}

void HotFolderLoop::takeUpKept(const QList<Candidate> &files)
{
    // Read at the first look that lists the folder; one that cannot be read
    // now (a home on a share that stopped answering) is read at a later one.
    if (!m_kept.loaded()) {
        const platform::Status loaded = m_kept.load();
        sayRecord(loaded);
        if (!loaded)
            return;
    }
    // What is kept of a file gone from the folder, or changed, goes: a file
    // that changes is a new drop.
    sayRecord(m_kept.keepOnly(files));
    QList<Candidate> kept;
    for (const Candidate &file : files)
        if (m_kept.find(file))
            kept.append(file);
    QMutexLocker lock(&m_stateMutex);
    for (const Candidate &file : kept) {
        // Known in this start already.
        if (m_memory.contains(file.signature))
            continue;
        // Its TIFF stands: only its removal or move is left, once its
        // bytes show it is the PDF converted; that says what it does.
        Memory &memory = m_memory[file.signature];
        memory.converted = true;
        memory.fromRecord = true;
    }
}

void HotFolderLoop::tryAgainLater(const Candidate &file, const QString &message)
{
    QMutexLocker lock(&m_stateMutex);
    Memory &memory = m_memory[file.signature];
    if (memory.triedAgain == 0 && !message.isEmpty())
        say(message);
    // From a few periods to a few minutes: a reader that fails for a while
    // is not asked at every look, nor a file forgotten.
    constexpr qint64 longestPauseMs = 5 * 60 * 1000;
    const int doublings = std::min(memory.triedAgain, 8);
    memory.tryAgainAt =
        now() + std::min<qint64>(longestPauseMs, qint64(std::max(m_timing.periodMs, 1)) * 2 << doublings);
    ++memory.triedAgain;
}

void HotFolderLoop::waitForQuiet(const Candidate &file)
{
    QMutexLocker lock(&m_stateMutex);
    m_memory[file.signature].waitForQuiet = true;
}

bool HotFolderLoop::young(const Candidate &file) const
{
    return now() - file.unchangedSince < std::max(m_timing.quietMs, m_timing.periodMs);
}

qint64 HotFolderLoop::now() const
{
    if (m_timing.clock)
        return m_timing.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int HotFolderLoop::filesAtOnce() const
{
    if (m_timing.filesAtOnce > 0)
        return m_timing.filesAtOnce;
    // Each file already renders its pages on several threads; a few files at
    // once keep the page readers busy while a file waits on its slowest page
    // or its disk, and the writer's byte budget bounds what they hold.
    return std::clamp(QThread::idealThreadCount() / 2, 1, 4);
}

void HotFolderLoop::sayNotDocuments(QList<NotADocument> entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const NotADocument &a, const NotADocument &b) { return a.name < b.name; });
    QSet<NotADocument> present;
    for (const NotADocument &entry : entries) {
        if (!m_notDocuments.contains(entry))
            say(entry.what == NotADocument::What::Nothing
                    ? shown(entry.name) + QStringLiteral(" is a link that leads to no file")
                    : platform::notADocument(shown(entry.name), entry.what == NotADocument::What::Folder));
        present.insert(entry);
    }
    m_notDocuments = std::move(present);
}

void HotFolderLoop::say(const QString &message)
{
    if (t_ticket >= 0)
        m_lines.say(t_ticket, message);
    else
        m_report(message);
}

void HotFolderLoop::reportOnce(const QString &key, const QString &message)
{
    QMutexLocker lock(&m_stateMutex);
    if (m_reported.contains(key))
        return;
    m_reported.insert(key);
    say(message);
}

void HotFolderLoop::clearReported(const QString &key)
{
    QMutexLocker lock(&m_stateMutex);
    m_reported.remove(key);
}

} // namespace automator
