#pragma once
// The automator's run: watches the hot folder and turns every PDF that has
// finished arriving into one multipage TIFF in the save folder; only once that
// TIFF is written, checked and under its own name is the PDF deleted or moved.
// PDFs that need a password are parked in "Automator_Error" inside the hot
// folder at once; a PDF that does not open, or whose pages cannot be read, may
// still be arriving (writers that close the file between chunks), so it is
// looked at again while it changes and parked, once, only when it has stayed
// the same for the quiet time. A PDF refused for a reason of ours is never
// called faulty: one that asks for more than a limit of ours stays where it
// is with its line, and one the page reader failed on is tried again later.
// Nothing is ever replaced: taken names are numbered (see publish.h).
//
// Several files are converted at once; each file's lines reach the log as one
// block once the file is done, never held behind a file still at work (one
// whose share stopped answering holds its own lines for the stuck stretch,
// not the others').
//
// The run works on its own copy of the options. It reports every step in the
// user's words through `report` (the status log), catches every failure per
// file, and remembers files it must not touch again (not parkable, refused
// by the writer) by device, inode, size and modification time, so it never
// loops on them; a file that changes is new. A file converted and not taken
// out of the hot folder yet (its removal or move refused, unanswered or
// stopped, or its name left there by a move) is only taken out at later
// looks, each after a longer pause, and at later starts: from just before
// its TIFF takes its name until it is taken out, it is kept in the
// application's record (automator/keptrecord.h), read at the first look,
// so that however a start ends, even killed, no later one converts it
// again, and one whose TIFF never took its name is converted. It is taken
// out, or left to a copy in the move folder, only where the bytes read then
// are the ones converted (their digest, read by a page reader): another PDF
// put in its place as it stood is a new drop. A start says one line of each
// such PDF: what came of its try. Where that record cannot be read or
// written, one line says so and why, and the lines of such files promise
// only what this start keeps.
//
// Every call on the hot folder, its files, the move folder and the error
// folder is made by the file-call helper (platform/filecalls.h), and the
// bytes of a PDF are read by page readers and qf, never in this process: a
// share that stopped answering holds no thread here for good. A file whose
// calls do not return stays where it is with one line and is tried again
// later; a folder that does not answer is said once and looked at again
// while the run goes on. The files of one share make their first calls one
// after another, and the loop's looks at its save and move folders too, so
// that a share that went away costs one stuck stretch and one helper asleep
// on it, not one each.
//
// Threading: run() and pass() on one worker thread, which hands the files to a
// few threads of its own; `stop` and the Wakeup may be set from any thread and
// end every wait at once, a call on a file that waits too. A stop during a
// file removes its temporary TIFF and leaves the PDF where it was; once its
// TIFF is saved, the calls that take the PDF out and those of the record are
// spared as the TIFF's own are, but for one asleep on a share that stopped
// answering, and a PDF left so says that the next start takes it out.
// `report` and the TIFF writer are called from several threads at once.

#include "automator/automatoroptions.h"
#include "automator/hotfolder.h"
#include "automator/keptrecord.h"
#include "automator/publish.h"
#include "platform/filestate.h"
#include "run/blockwriter.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace platform
{
class PageHelperPool;
}

namespace automator
{

class Wakeup;

struct LoopTiming {
    int periodMs = 1500; // a look at the folder at least this often
    int settleMs = 300;  // between the two looks at a new or changed file
    // A PDF that does not open is parked only once it has not changed for this
    // long, and for a period at least.
    int quietMs = 30000;
    int filesAtOnce = 0; // files converted at once; 0: as many as the cores suit
    // Milliseconds of a steady clock; empty: the system's.
    std::function<qint64()> clock;
    // The page reader that checks each PDF and reads its facts; null: the
    // runs' own.
    platform::PageHelperPool *reader = nullptr;
};

// What the TIFF writer is asked for one PDF.
struct TiffRequest {
    int dpi = 300;
    int compression = 5; // code of the compression list; 55 grey LZW
    int jpegQuality = 70;
    bool rgb48 = false;   // the loop rewrites the finished file at 16 bits per channel
    QString documentName; // empty: the tag is left out
    QString imageDescription;
    QString software;
    QDateTime started; // of the file's conversion: the DateTime tag of every page
    // The PDF, for the requests the writer passes to the page reader: its
    // path, and the descriptor the loop holds it open by (-1: none; the writer
    // opens `sourcePath` then).
    QString sourcePath;
    int sourceFd = -1;
    // Each page's box in points (rotation applied), as the page reader read
    // it, in page order.
    QList<QSizeF> pagePoints;
    // The PDF's page index of each of them; empty: 0, 1, 2 … (every page of
    // the PDF). A page the reader cannot find is none of them.
    QList<int> pageNumbers;
    // Threads that render this file's pages ahead; 0: as many as the cores. The
    // files converted at once share the cores.
    int renderThreads = 0;
};

struct TiffWriteResult {
    bool ok = false;
    bool stopped = false;
    // The pages were made but the file could not be written (a full or failing
    // disk): the save folder's trouble, not the PDF's, so the PDF is tried again.
    bool fileProblem = false;
    // A page could not be read: the PDF may be still arriving, so it is tried
    // again once it has stayed the same for a while.
    bool damaged = false;
    // The page reader failed, or the file stopped answering, not the PDF: it
    // is tried again later.
    bool readerFailed = false;
    QString error; // the user's words, when neither ok nor stopped
    // When ok: the size each page must have, as the page reader measured the
    // page's media box apart from drawing it; empty when the writer cannot
    // tell, and then the document's own page sizes are the measure.
    QList<QSize> pageSizes;
};

// Writes every page of the request's PDF as one multipage TIFF at `path`
// (a temporary name: the loop checks it and gives it its name). Tests `stop`
// between pages.
using TiffWriter = std::function<TiffWriteResult(const QString &path, const TiffRequest &request,
                                                 const std::atomic<bool> &stop)>;

class HotFolderLoop
{
public:
    using Report = std::function<void(const QString &message)>;

    HotFolderLoop(AutomatorOptions options, TiffWriter writer, Report report, const std::atomic<bool> &stop,
                  Wakeup &wakeup, LoopTiming timing = {});

    // Looks until `stop` is set; files are taken as they settle, beside the
    // files still in flight. Returns once the files in flight are done.
    void run();

    // One look at the hot folder and the work on every file that has settled,
    // done when it returns. Returns how long to wait before the next look (ms).
    int pass();

private:
    enum class Outcome { Done, Later, FolderProblem };
    struct Memory {
        bool waitForQuiet = false; // unreadable while young: looked at again once quiet
        bool leaveAlone = false;
        // Its TIFF is saved; what is left is its removal or its move, which
        // was refused or did not get an answer: only that is tried again.
        bool converted = false;
        // Taken up from the record of an earlier start: its first try in
        // this start says only what comes of it.
        bool fromRecord = false;
        // How the file stood, change time included, when its bytes were
        // last found to be the ones converted: while it stands so, they are
        // (no one can set a change time back), and are not read again.
        platform::FileState proven;
        // Failed for a reason of ours (the page reader failed): tried again
        // from then on (now()), each time after a longer pause.
        qint64 tryAgainAt = 0;
        int triedAgain = 0;
    };

    // One at a time: a turn is waited for until it is free or the run stops.
    class Turns
    {
    public:
        class Turn
        {
        public:
            Turn(Turns &turns, const std::atomic<bool> &stop);
            ~Turn() { release(); }
            Turn(const Turn &) = delete;
            Turn &operator=(const Turn &) = delete;
            bool held() const { return m_turns != nullptr; }
            void release();

        private:
            Turns *m_turns = nullptr;
        };

    private:
        std::mutex m_mutex;
        std::condition_variable m_free;
        bool m_taken = false;
    };

    // One look: starts the work on every file that has settled and is not in
    // flight. Returns how long to wait before the next look (ms).
    int look();
    int renderThreads() const;
    // Works on the file; its lines go under `ticket`, which it closes.
    Outcome takeFile(const Candidate &file, int ticket);
    Outcome processFile(const Candidate &file);
    Outcome convert(const Candidate &file, const SourceFile &opened, const QString &name,
                    const QString &title, const QString &subject, const QList<QSizeF> &pagePoints,
                    const QList<int> &pageNumbers);
    // Whether the PDF kept as converted is the one converted: its bytes, read
    // now, have the digest kept (and, for one whose TIFF was being placed,
    // the save folder holds that TIFF). Later where it cannot be told now.
    enum class Proven { Yes, No, Later };
    Proven provenConverted(const Candidate &file, const SourceFile &opened, const QString &name,
                           KeptRecord::Kept &kept);
    // Where among `name` and its numbered names in `dir` a file of `size`
    // whose bytes have `digest` stands: its name (empty when none), and
    // whether the folder could be looked through (false: unanswered or
    // stopped). A folder that is not there holds none.
    struct Found {
        bool looked = false;
        NumberedFile file;
    };
    Found findCopy(const QByteArray &dir, const QByteArray &name, qint64 size, const QByteArray &digest);
    platform::PageHelperPool &reader() const;
    // The SHA-256 of the PDF's bytes, read by a page reader through the
    // descriptor it was opened by; none where they cannot be read now, which
    // `unread` says once (its %1 the file's name, %2 why), the file being
    // tried again later.
    std::optional<QByteArray> digestOf(const Candidate &file, const SourceFile &opened, const QString &name,
                                       const QString &unread);
    // Removes or moves the converted PDF, whose `proof` the record keeps;
    // true when it is done with. A PDF converted before may stand in the
    // move folder already: only its name in the hot folder goes then.
    bool afterConversion(const Candidate &file, const SourceFile &opened, const QString &name,
                         const KeptRecord::Proof &proof);
    void park(const Candidate &file, const SourceFile &opened, const QString &name, const QString &why);
    bool saveFolderReady();
    bool moveFolderReady();
    // Whether the save folder (`save`) or the move folder can take files now;
    // says once why not.
    bool folderReady(bool save);
    // Says once that the file's calls did not return; it is tried again later.
    void unanswered(const Candidate &file, const QString &name);
    void leaveAlone(const Candidate &file, const QString &message);
    // Remembers that what is left of the converted file is its removal or
    // move, in this start and in the record; whether the record holds it.
    bool keepLeft(const Candidate &file, KeptRecord::Left left, const KeptRecord::Proof &proof);
    // Says once why the record could not be read, or written, where it could not.
    void sayRecord(const platform::Status &status);
    // Takes up what the record of an earlier start kept of the files the look
    // saw (the looking thread's).
    void takeUpKept(const QList<Candidate> &files);
    // Says `message` the first time only, and takes the unchanged file again
    // after a pause that grows with each try.
    void tryAgainLater(const Candidate &file, const QString &message);
    // Remembers that the unchanged file is to be looked at again only once quiet.
    void waitForQuiet(const Candidate &file);
    bool young(const Candidate &file) const;
    qint64 now() const;
    int filesAtOnce() const;
    // Says once what each folder, FIFO, device or socket under a PDF's name
    // is, while it stays; it is left where it is.
    void sayNotDocuments(QList<NotADocument> entries);
    // A line of the file this thread works on, or of the loop.
    void say(const QString &message);
    // Logs `message` once until `key` is cleared.
    void reportOnce(const QString &key, const QString &message);
    void clearReported(const QString &key);

    AutomatorOptions m_options;
    TiffWriter m_writer;
    Report m_report;
    const std::atomic<bool> &m_stop;
    Wakeup &m_wakeup;
    LoopTiming m_timing;

    QByteArray m_hot;
    QByteArray m_save;
    QByteArray m_move;
    QByteArray m_errorFolder;
    SettleTracker m_tracker;
    // What is kept of the converted files across starts; read at the first
    // look that lists the hot folder.
    KeptRecord m_kept;
    // The lines of the files in flight, one block per file as each is done.
    run::BlockWriter m_lines{m_report, run::BlockWriter::Order::Done};
    mutable QMutex m_stateMutex; // guards m_memory, m_reported and m_inFlight
    QHash<FileSignature, Memory> m_memory;
    QSet<QString> m_reported;
    QSet<QByteArray> m_inFlight;       // names of the files taken and not done yet
    QSet<NotADocument> m_notDocuments; // said, and still there; the looking thread's
    std::atomic<bool> m_folderProblem{false};
    // A file's first calls on the hot folder's share, from its open to the
    // first answer of the page reader; and the looks at the save and move
    // folders.
    Turns m_firstCalls;
    Turns m_folderLooks;
    // Last: its end waits for the files in flight, which use the members above.
    QThreadPool m_threads;
};

} // namespace automator
