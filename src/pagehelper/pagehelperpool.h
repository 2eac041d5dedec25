#pragma once
// A small pool of page helper processes: documents are opened, and pages
// rendered or decoded, in a process of our own, so that no file can take the
// application's memory or end it. The processes are reused from request to
// request; one that dies, or that is killed because it was stuck or its
// request was overtaken, is replaced by a fresh one.
//
// Bounds. Every helper of every pool draws its memory from one budget
// (HelperBudget::process()): a request is given what its page asks (its
// pictures at the size asked, and room for its work), and waits for room
// when the helpers at work hold the rest; a page that runs out of what it was
// given is tried once more alone with the whole budget before it fails with
// OutOfMemory, as is one that would fit but for what its helper keeps from
// earlier pages (by a fresh helper); one that asks for more than the budget
// fails so at once. A
// document is opened and read within room for a request's work beside what
// its helper keeps, or fails with OutOfMemory. A helper's processor
// time is bounded for each request and each page by what the page asks (its
// pixels and its drawing); past it the request fails with TimedOut. Nothing
// here counts the clock: a busy machine, or a helper held up from outside,
// makes a request slower, never a failure.
//
// A document's requests go to the helpers that hold it open, and no more of
// them are at work at once than the budget holds of what one took, opening
// the document or reading it open (the first alone): helpers beyond would
// each open the document, wait for room the others hold and make them give
// it up, and every page of a long document would pay for opening it again.
//
// Failures say whose they are. A helper that cannot be started, that ends
// before it has drawn a page of its own, that ends on a request, or that is
// stuck (asleep without any work for long, platform/childwork.h) is
// replaced, and its request tried once more in a fresh helper. Only when that
// fresh helper fails too does the request fail: with ReaderFailed when it
// could not be started or was stuck, with Damaged when it started and then
// ended on the document.
//
// A stuck helper that does not end when it is killed sleeps on a read of the
// document that does not return (its share stopped answering): it is let go
// (platform/child.h) and its request fails at once with Unanswered, the
// document's fault, not tried again. Until that helper ends (its read
// returned), every request of the document fails so at once, without a
// helper: a document whose every page would cost the stuck stretch costs it
// once. Nothing the helper was lent is lent again, and its share of the
// budget is given back: a process that cannot be ended holds nothing the
// pool could reclaim, and counting it would let dead shares starve a run.
// A helper closing a document of a share waits for that share as a reader
// does: one that holds such a document open lets go of it (of it alone: its
// picture memory stays) in a request of its own before it reads another, so
// that a helper asleep there is that
// document's, never the next one's (whose disk answers), and one whose
// share is gone already is let go at once. When a hold ends, such a helper is
// asked to let go of it without anybody waiting: the pool's own thread
// awaits its answer, and it is kept for the next request as a helper of a
// local document is; one found stuck there is let go, its share held gone.
// A request that finds every helper at work waits for one that lets go so
// rather than start another, unless it sleeps on its share.
//
// A request stopped while its helper reads a share, whose helper does not
// end at once when killed, leaves that helper the share's turn
// (platform::goneshares::holdTurn()): the calls on files that go into the
// share one at a time wait for it, and find the share gone should it be
// stuck. A pool whose requests take their turn in a share's mount as those
// calls do (Settings::sharesInTurn, the previews') has one helper asleep on
// a share that stopped answering, whatever it is asked.
//
// Thread-safe: any thread may ask; each call blocks the thread that asks until
// the answer or the cancel flag. Never call it on the window
// thread.

#include "pagehelper/helperbudget.h"
#include "pagehelper/pagehelperprotocol.h"
#include "pagehelper/pictureregions.h"
#include "platform/childwork.h"
#include "platform/filecalls.h"
#include "platform/result.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace platform
{

struct HelperPage {
    QImage image; // render(): RGB32 within the box; page(): the page's own format
    int pageCount = 0;
    pagehelper::Answer facts; // page(): resolution, copyright and size as the file states them
};

class PageHelperPool
{
public:
    struct Settings {
        QString program;   // the helper's absolute path
        int processes = 2; // at most this many at once
        // A budget of this pool's own, in megabytes (tests); 0: the one that
        // all the application's helpers share.
        int budgetMb = 0;
        // A request of a document of a share, and a helper letting go of one,
        // takes its turn in the share's mount (platform::filecalls::MountTurn).
        bool sharesInTurn = false;
    };

    explicit PageHelperPool(Settings settings);
    ~PageHelperPool();
    PageHelperPool(const PageHelperPool &) = delete;
    PageHelperPool &operator=(const PageHelperPool &) = delete;

    // The application's pool for previews, with the helper that lies beside
    // the program.
    static PageHelperPool &shared();
    // The runs' own pool: a helper for each thread a run works on. Previews
    // never wait on it for a helper, only, like every pool, for memory.
    static PageHelperPool &forRuns();
    static QString bundledProgram();

    // Page `page` (0-based) fitted into maxWidth x maxHeight pixels, a PDF page
    // never finer than maxDpi. Fails with Stopped when `cancel` becomes true,
    // TimedOut when the page takes more work than it may, OutOfMemory when it
    // needs more memory than a page may have, TooLarge when the helper refuses
    // it by its size, Damaged when a fresh helper ends on it too, ReaderFailed
    // when the helper itself fails, Unanswered when a read of the file does
    // not return.
    Result<HelperPage> render(const QString &path, const QString &password, int page, int maxWidth,
                              int maxHeight, double maxDpi, const std::atomic<bool> *cancel = nullptr,
                              int openDocument = -1);

    // `openDocument`, when >= 0, is a descriptor of the file already open in
    // this process: the helper reads that (a file moved or deleted since it was
    // opened still reads), and `path` only tells its kind by its name.

    // A run's page `page` (0-based): a PDF page on white at `dpi` over the box
    // asked for, a picture at its own size and in its own format (RGB32,
    // Grayscale8 or Mono), either shrunk only when a side passes maxSide, and
    // in the shape its output needs (Grayscale8 or Mono for a grey or 1-bit
    // output). Fails as render() does. With `bandRows` > 0 a PDF page too
    // large to be drawn whole comes as its rows from `bandTop` on, at most
    // `bandRows` of them (facts.pageRows > 0 then tells the page's height).
    Result<HelperPage> page(const QString &path, const QString &password, int page, double dpi, int maxSide,
                            const std::atomic<bool> *cancel = nullptr, int openDocument = -1,
                            pagehelper::Shape shape = pagehelper::Shape::Colour,
                            pagehelper::Box box = pagehelper::Box::Crop, int bandTop = 0, int bandRows = 0);

    // The document's page count. Requests for the same path go to the helper
    // that last read it when it is free, which keeps the document open. The
    // file is read as `kind` when one is given, else by its name's ending.
    Result<int> pageCount(const QString &path, const QString &password,
                          const std::atomic<bool> *cancel = nullptr, int openDocument = -1,
                          std::optional<FileKind> kind = std::nullopt);

    // While a run or a preview queue holds the pool, its helpers keep their
    // open document and picture memory from request to request, however long
    // the pause between them; when the last hold goes, every helper is let go
    // of what it kept (one that holds a document of a share open lets go of it
    // on the pool's own thread: that may sleep on the share; nobody waits for
    // it). Without a hold a helper keeps nothing after its answer.
    class Hold
    {
    public:
        Hold(Hold &&other) noexcept : m_pool(std::exchange(other.m_pool, nullptr)) {}
        Hold &operator=(Hold &&) = delete;
        ~Hold()
        {
            if (m_pool)
                m_pool->endHold();
        }

    private:
        friend class PageHelperPool;
        explicit Hold(PageHelperPool *pool) : m_pool(pool) {}
        PageHelperPool *m_pool;
    };
    [[nodiscard]] Hold hold();
    // Whether a run or a preview queue holds the pool now (for tests).
    bool held() const;

    // A PDF page's box in points (rotation applied; the crop box unless the
    // media box is asked for) and the document's page count; a page's text
    // layer in reading order ("" when it has none).
    // Both fail as pageCount() does, and with Damaged when there is no such
    // page. The helper keeps the document open for the next request of it.
    struct PageBox {
        QSizeF points;
        int pageCount = 0;
    };
    Result<PageBox> pageBox(const QString &path, const QString &password, int page,
                            const std::atomic<bool> *cancel = nullptr, int openDocument = -1,
                            pagehelper::Box box = pagehelper::Box::Crop);
    Result<QString> pageText(const QString &path, const QString &password, int page,
                             const std::atomic<bool> *cancel = nullptr, int openDocument = -1);

    // A PDF's page count and document information (title and subject as the
    // automator's TIFFs carry them; all of it as the lists show it). Fails as
    // pageCount() does: a document that needs a password fails with Locked
    // when none is given, WrongPassword when the one given does not open it.
    struct PdfFacts : pagehelper::InfoTexts {
        int pageCount = 0;
    };
    Result<PdfFacts> pdfFacts(const QString &path, const QString &password,
                              const std::atomic<bool> *cancel = nullptr, int openDocument = -1);

    // The last `bytes` of the file (at most pagehelper::maxTailBytes): what a
    // writer appended last. Read by a helper, as every byte of a document
    // is: a read that never returns ends in Unanswered, not in a thread of
    // this process that can never end. Fails as pageCount() does.
    Result<QByteArray> tail(const QString &path, int bytes, const std::atomic<bool> *cancel = nullptr,
                            int openDocument = -1);
    // The SHA-256 of every byte the file holds, read by a helper as the tail
    // is, whose processor time grows with the file's size. Fails as tail().
    Result<QByteArray> digest(const QString &path, const std::atomic<bool> *cancel = nullptr,
                              int openDocument = -1);

    // What a file states of itself, read by a helper as the tail is: a
    // TIFF's pages, tiling and tags (the directory chain reaches the file's
    // end), a JPEG's header and, with `scan`, how far its first scan's data
    // reaches (its marker segments alone may pass any bound). Fail as
    // pageCount() does; a TIFF that cannot be read as one with Damaged, a
    // JPEG as platform::readJpegFacts() and platform::inspectJpeg() fail,
    // in their words (the scan's naming the file as platform::shownName()
    // shows the name of `path`).
    Result<pagehelper::TiffFacts> tiffFacts(const QString &path, const std::atomic<bool> *cancel = nullptr,
                                            int openDocument = -1);
    Result<JpegFacts> jpegFacts(const QString &path, bool scan, const std::atomic<bool> *cancel = nullptr,
                                int openDocument = -1);

    // Whether the helper program is there to be started.
    bool available() const;

    // The budget the pool's helpers draw from.
    HelperBudget &budget() const { return m_budget; }

    // The process ids now alive (for diagnostics and tests).
    std::vector<int> runningHelpers() const;
    // Whether a helper let go on the document of `path` has not ended yet (for tests).
    bool unanswering(const QString &path, int openDocument = -1) const;
    // The picture memory waiting to be lent again (for tests).
    const PictureRegions &regions() const { return m_regions; }

private:
    struct Helper {
        int pid = -1;
        int socket = -1;
        bool busy = false;
        QString lastPath;   // the document it read last, and may still hold open (documentOf())
        bool keeps = false; // asked something since it was last let go
        // The document of its request in work, and whether that opens it
        // (both set and read under the pool's lock only).
        QString atWork;
        bool opening = false;
        qint64 lease = 0; // its share of the budget
        qint64 kept = 0;  // what it said it holds beyond its program, after its last answer
        // The document it read last when that lies where a call may not
        // return (it came as a handle, or its mount may stop answering), and
        // that mount: closing it may wait on the share.
        QString shareDocument;
        int shareMount = -1;
        // Taken by a hold's end to let go of what it keeps, or asked to let
        // go of its share document, its answer awaited by the pool's own
        // thread: the slot is held until it is released (under the lock).
        bool lettingGo = false;
    };

    // How a request ended in the helper's hands.
    enum class Ending {
        Answered,    // the answer is in
        Stopped,     // the cancel flag: the helper was killed
        TimedOut,    // the helper's own processor time ran out
        OutOfMemory, // the helper ended because its memory ran out
        Died,        // the helper ended on it some other way
        Stuck,       // the helper slept without any work for long: it was killed
        LetGo,       // stuck, and it did not end when killed: it was let go
        NotStarted,  // no helper could be started, or it does not work
    };
    // How a helper went: its wait status when it ended by itself, and
    // whether it was let go rather than reaped.
    struct Gone {
        std::optional<int> status;
        bool letGo = false;
        int pid = -1;
    };
    // The documents of helpers let go and not ended yet, shared with the
    // reaper's thread (which may outlive the pool).
    struct Unanswering;
    struct Exchange {
        Ending ending = Ending::Died;
        pagehelper::Answer answer;
    };

    Result<HelperPage> picture(const pagehelper::Request &request, const std::atomic<bool> *cancel,
                               int openDocument);
    // The helper's answer; with `picture`, also the picture it handed back
    // (null when the answer describes none that can be read); with
    // `attached`, the file that came with a good answer (-1 when none; the
    // caller closes it).
    Result<pagehelper::Answer> ask(const pagehelper::Request &request, const std::atomic<bool> *cancel,
                                   int openDocument, QImage *picture, int *attached = nullptr);
    // The helper's answer and the text that came with it (empty when none).
    struct TextAnswer {
        pagehelper::Answer answer;
        QByteArray text;
    };
    // `unreadable`: the failure's words when the text cannot be read.
    Result<TextAnswer> askText(const pagehelper::Request &request, const std::atomic<bool> *cancel,
                               int openDocument, const char *unreadable);
    QImage receivedPicture(int slot, const pagehelper::Answer &answer, int fd, PictureRegions::Region *lent,
                           quint64 freshId);
    // `turnMount`: the share whose turn the request holds (sharesInTurn), or -1.
    Exchange exchange(int slot, const QString &document, pagehelper::Request &asked,
                      const std::atomic<bool> *cancel, int openDocument, bool lendRegion,
                      PictureRegions::Region *&lent, QImage *picture, int *attached, int turnMount);
    // Before the helper in `slot` reads `document`, it lets go of another
    // it holds open on a share, in a request of its own: a helper found
    // asleep there sleeps on that document's share, not on `document`'s.
    // One found so is replaced (the request goes to a fresh helper), and so
    // is one that sleepsLettingGo(), at once, or (sharesInTurn) one whose
    // share's turn another holds. Stopped when `cancel` turned true first.
    Ending closeShareDocument(int slot, const QString &document, const std::atomic<bool> *cancel,
                              int turnMount);
    // Whether the helper, letting go of the document it holds open, would
    // sleep on its share: that share is held gone, a child stopped there may
    // sleep on it (its turn is held), or the document's requests fail at
    // once (a helper was found stuck on it). Nobody waits for such a helper:
    // it is let go at once.
    bool sleepsLettingGo(const Helper &helper) const;
    // The helper in `slot` did not answer (`waited`) a request of `document`,
    // on `mount`, a share's when `onShare`: it is replaced, and a stuck one
    // that is let go holds the document unanswering and its share gone until
    // it ends (LetGo); a stopped one of a share that is let go holds the
    // share's turn.
    Ending unansweredBy(int slot, Ending waited, const QString &document, int mount, bool onShare = false);
    // A slot for a request of `document` (documentOf()), marked busy;
    // `holds` when its helper read the document last.
    int acquire(const QString &document, bool &holds);
    // Whether one more request of the document, whose helper `opens` it or
    // holds it open, fits the budget beside the `atWork` at work (`opening`
    // of them opening it), each taking what such a request took at the most;
    // one at a time until one has ended.
    bool fitsBeside(const QString &document, int atWork, int opening, bool opens) const;
    // A request of `document` took `share` of the budget at the most, its
    // helper having `opened` the document or held it open.
    void noteShare(const QString &document, qint64 share, bool opened);
    void release(int slot);
    // Starts the slot's helper and sees it draw its own page, with
    // `allowance` to do it in: Answered when it did; else NotStarted (or
    // Stopped, by `cancel`), nothing running.
    Ending start(int slot, qint64 allowance, const std::atomic<bool> *cancel);
    // Waits until the helper says something or ends (Answered: its socket can
    // be read), is stuck, or `cancel` turns true.
    // `waits`: as platform::readerWaits() tells them for the request's file.
    static Ending awaitAnswer(const Helper &helper, const std::atomic<bool> *cancel,
                              ChildWork::Waits waits = ChildWork::Waits::AsleepOnly);
    // Makes sure the slot's share covers `allowance` beyond its program,
    // waiting for room; false when `cancel` turned true first.
    bool reserve(int slot, qint64 allowance, const std::atomic<bool> *cancel);
    // The slot's share once its request is over: what its helper holds.
    void settle(int slot);
    // A request that carries no file either way (a let-go), answered within
    // `ms`; a helper that is not is replaced, which costs nothing but its start.
    static bool askBriefly(const Helper &helper, const pagehelper::Request &request, int ms,
                           pagehelper::Answer &answer);
    // The answer the helper has sent to a request that carries no file
    // either way; false when it sent none that says ok.
    static bool takeAnswer(const Helper &helper, pagehelper::Answer &answer);
    // Ends a helper (platform/child.h): reaped, or let go when it does not
    // end; when it is `dying` already, given a moment to end by itself first;
    // `patient` false when nobody waits for how it ends (a stop), so that one
    // that does not end at once is let go at once. `document`: the one it
    // read, which stays unanswering until it ends, when it is let go.
    Gone stop(Helper &helper, bool dying = false, bool patient = true, const QString &document = {},
              int mount = -1);
    static bool idleAndAlive(const Helper &helper);
    // Stops the slot's process (the next request starts another; the share
    // stays the slot's until settle()), as stop() does.
    Gone replace(int slot, bool dying = false, bool patient = true, const QString &document = {},
                 int mount = -1);
    // Ends the slot's helper at once, nobody waiting: one that does not end
    // may sleep on its share, `mount`, letting go of its document there, and
    // holds the share's turn (platform::goneshares::holdTurn()).
    void endAtOnce(int slot, int mount);
    // Idle helpers end and give back their share (the budget asks it).
    void shed();
    // The helper in `slot` (taken by this thread) keeps nothing for later.
    void letGo(int slot);
    // The same, and the slot released: a helper that holds a document of a
    // share open is asked to let go of it, and the pool's own thread awaits
    // its answer (settles and releases the slot). `turn`: the share's turn
    // the caller holds (sharesInTurn), which that wait takes over when it is
    // the document's share.
    void endWork(int slot, std::optional<filecalls::MountTurn> *turn = nullptr);
    void endHold();
    // A helper asked to let go of its share's document, awaited by the
    // pool's own thread (watchLettingGo()).
    struct LettingGo;
    // Sends the slot's helper its let-go and hands it to that thread; false
    // when it cannot be (it has gone: replaced; or its share's turn is
    // another's: it is ended), the slot still the caller's.
    bool beginLettingGo(int slot, std::optional<filecalls::MountTurn> *turn);
    void watchLettingGo();
    // How a helper letting go ended.
    enum class LetGoEnd { Answered, Stuck, ShareGone };
    void finishLettingGo(LettingGo &gone, LetGoEnd end);

    Settings m_settings;
    std::unique_ptr<HelperBudget> m_ownBudget;
    HelperBudget &m_budget;
    int m_shedder = -1;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<Helper> m_helpers;
    int m_holds = 0;
    // What a request of each document read last took of the budget at the
    // most, opening it and reading it open.
    struct Shares {
        qint64 opening = 0;
        qint64 working = 0;
    };
    std::map<QString, Shares> m_shares;
    std::shared_ptr<Unanswering> m_unanswering;
    PictureRegions m_regions;
    // The helpers letting go (under m_mutex), and the thread that awaits them.
    std::list<LettingGo> m_lettingGo;
    std::condition_variable m_moreLettingGo;
    std::thread m_watcher;
    bool m_ending = false;
};

} // namespace platform
