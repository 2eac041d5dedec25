#include "pagehelper/pagehelperpool.h"

#include "platform/apppaths.h"
#include "platform/child.h"
#include "platform/childwork.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/filestate.h"
#include "platform/handedfiles.h"
#include "platform/mounttable.h"

#include <QCryptographicHash>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform
{

namespace
{

// How often a waiting request looks at its cancel flag.
constexpr int cancelPollMs = 10;
using pagehelper::programCharge;

Error failure(ErrorKind kind, const char *words)
{
    return Error{kind, QString::fromUtf8(words)};
}

Error readerFailed()
{
    return failure(ErrorKind::ReaderFailed, "The page reader of Folvane failed");
}

Error unanswered()
{
    QString words = platform::unansweredWords();
    words[0] = words[0].toUpper();
    return Error{ErrorKind::Unanswered, words};
}

bool drawsPicture(pagehelper::Op op)
{
    return op == pagehelper::Op::Render || op == pagehelper::Op::Page;
}

Error tooMuchMemory(const pagehelper::Request &request)
{
    return drawsPicture(request.op)
               ? failure(ErrorKind::OutOfMemory, "The page needs more memory than a page may have")
               : failure(ErrorKind::OutOfMemory, "The document needs more memory than a document may have");
}

// What a request is given at first beyond what its helper holds: room for its
// work and, for a picture, the pictures of a Letter page at the resolution
// asked (a preview: of its box). A PDF page that asks for more says so before
// it is drawn, and gets it; a picture that needs more runs out, and is tried
// again alone.
qint64 firstAllowance(const pagehelper::Request &request, qint64 kept)
{
    qint64 pixels = 0;
    if (request.op == pagehelper::Op::Render) {
        pixels = qint64(request.maxWidth) * request.maxHeight;
    } else if (request.op == pagehelper::Op::Page) {
        const double inches = 8.5 * 11;
        const double dpi = std::max(request.maxDpi, 1.0);
        pixels = qint64(std::min(inches * dpi * dpi, double(request.maxWidth) * request.maxHeight));
        if (request.bandRows > 0)
            pixels = std::min<qint64>(pixels, qint64(request.bandRows) * pagehelper::maxBandedSide);
    }
    return kept + pagehelper::workingBytes + pagehelper::drawingBytes(pixels);
}

// The mount of the file open as `openDocument` when it lies where a call may
// not return (it came as a handle, or its mount may stop answering); -1 when
// it does not.
int shareMountOf(int openDocument)
{
    const int mount = mountOfDescriptor(openDocument);
    return mount >= 0 &&
                   (handed::isHandle(openDocument) || readerWaits(mount) == ChildWork::Waits::FileSystemsToo)
               ? mount
               : -1;
}

// The file a request reads, as its pages are sent to the helpers that hold
// it: its path, and the file behind it (a file put in its place since is
// another document).
QString documentOf(const QString &path, int openDocument)
{
    const FileState info = fileStateOf(openDocument, path);
    if (!info.known())
        return path;
    return QStringLiteral("%1\n%2:%3:%4:%5.%6")
        .arg(path)
        .arg(info.device)
        .arg(info.inode)
        .arg(info.size)
        .arg(info.modifiedNs / 1000000000)
        .arg(info.modifiedNs % 1000000000);
}

} // namespace

struct PageHelperPool::LettingGo {
    LettingGo(int inSlot, const Helper &helper, QString ofDocument, int onMount,
              std::optional<filecalls::MountTurn> inTurn)
        : slot(inSlot), pid(helper.pid), socket(helper.socket), document(std::move(ofDocument)),
          mount(onMount), turn(std::move(inTurn)), work(helper.pid, readerWaits(onMount))
    {
    }
    int slot; // -1 once acquire() has given its slot to a fresh helper
    int pid;
    int socket;
    QString document; // the share's document it lets go of
    int mount;
    std::optional<filecalls::MountTurn> turn;
    ChildWork work;
    // Since when it is seen asleep, and whether that has lasted (under the lock).
    std::optional<std::chrono::steady_clock::time_point> asleepSince;
    bool dozing = false;
};

struct PageHelperPool::Unanswering {
    std::mutex mutex;
    std::map<int, QString> helpers; // the helpers let go, by process id, and their documents
    // The documents a helper was found stuck on and ended when killed, while
    // a run or a preview queue holds the pool: the share they lie on may
    // answer a killed reader's wait (a page's lock) and none of its reads,
    // and each of their requests would cost the stuck stretch again.
    std::set<QString> stuck;

    bool holds(const QString &document)
    {
        std::lock_guard lock(mutex);
        return stuck.contains(document) ||
               std::any_of(helpers.begin(), helpers.end(),
                           [&](const auto &helper) { return helper.second == document; });
    }
};

PageHelperPool::PageHelperPool(Settings settings)
    : m_settings(std::move(settings)),
      m_ownBudget(m_settings.budgetMb > 0 ? std::make_unique<HelperBudget>(qint64(m_settings.budgetMb) << 20)
                                          : nullptr),
      m_budget(m_ownBudget ? *m_ownBudget : HelperBudget::process()),
      m_unanswering(std::make_shared<Unanswering>()),
      m_regions(std::max(1, m_settings.processes), PictureRegions::Limits{})
{
    m_helpers.resize(size_t(std::max(1, m_settings.processes)));
    m_shedder = m_budget.addShedder([this] { shed(); });
}

PageHelperPool::~PageHelperPool()
{
    m_budget.removeShedder(m_shedder);
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_moreLettingGo.notify_all();
    if (m_watcher.joinable())
        m_watcher.join();
    // A helper letting go whose slot went to another is ended here; the
    // others with their slots.
    for (LettingGo &each : m_lettingGo) {
        if (each.slot >= 0)
            continue;
        Helper alone;
        alone.pid = each.pid;
        alone.socket = each.socket;
        stop(alone, false, false);
    }
    // No request can be in flight while the pool goes, and nobody waits for
    // how its helpers end.
    for (Helper &helper : m_helpers) {
        stop(helper, false, false);
        m_budget.give(std::exchange(helper.lease, 0));
    }
}

QString PageHelperPool::bundledProgram()
{
    return contentsDir() + "/MacOS/pagehelper";
}

PageHelperPool &PageHelperPool::shared()
{
    // The previews ask in turns on a share: a page chosen after another on
    // a share that stopped answering waits for the helper asleep there.
    static PageHelperPool pool(Settings{bundledProgram(), 2, 0, true});
    return pool;
}

PageHelperPool &PageHelperPool::forRuns()
{
    static PageHelperPool pool(Settings{bundledProgram(), std::max(2, QThread::idealThreadCount())});
    return pool;
}

bool PageHelperPool::available() const
{
    return ::access(QFile::encodeName(m_settings.program).constData(), X_OK) == 0;
}

PageHelperPool::Ending PageHelperPool::start(int slot, qint64 allowance, const std::atomic<bool> *cancel)
{
    Helper &helper = m_helpers[size_t(slot)];
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return Ending::NotStarted;
    // The helper's end becomes its standard input and output. The most a
    // request may ever be given: the whole budget.
    ChildSetup setup;
    setup.standardInput = pair[1];
    setup.standardOutput = pair[1];
    const pid_t pid = spawnChild(
        m_settings.program, {QStringLiteral("--memory-mb"), QString::number(m_budget.total() >> 20)}, setup);
    ::close(pair[1]);
    if (pid <= 0) {
        ::close(pair[0]);
        return Ending::NotStarted;
    }
    {
        std::lock_guard lock(m_mutex);
        helper.pid = pid;
        helper.socket = pair[0];
        helper.kept = 0;
    }
    // Its first request: a page of its own. However long a busy machine
    // takes to start it, a helper that draws it works; one that ends first,
    // cannot draw it, or is stuck, does not.
    pagehelper::Request check;
    check.op = pagehelper::Op::Check;
    check.memoryBytes = allowance;
    pagehelper::Answer answer;
    Ending ending = pagehelper::sendPacket(helper.socket, pagehelper::encode(check))
                        ? awaitAnswer(helper, cancel)
                        : Ending::NotStarted;
    if (ending == Ending::Answered)
        ending = takeAnswer(helper, answer) ? Ending::Answered : Ending::NotStarted;
    if (ending != Ending::Answered) {
        replace(slot, ending == Ending::NotStarted, ending != Ending::Stopped);
        return ending == Ending::Stopped ? Ending::Stopped : Ending::NotStarted;
    }
    helper.kept = answer.keptBytes;
    return Ending::Answered;
}

PageHelperPool::Ending PageHelperPool::awaitAnswer(const Helper &helper, const std::atomic<bool> *cancel,
                                                   ChildWork::Waits waits)
{
    ChildWork work(helper.pid, waits);
    for (;;) {
        if (cancel && cancel->load())
            return Ending::Stopped;
        pollfd watch{helper.socket, POLLIN, 0};
        const int ready = ::poll(&watch, 1, cancel ? cancelPollMs : ChildWork::lookMs);
        if (ready < 0 && errno != EINTR)
            return Ending::Died;
        // An answer, or the helper's end (its socket closed).
        if (ready > 0)
            return Ending::Answered;
        if (work.lookWhenDue() == ChildWork::State::Stuck)
            return Ending::Stuck;
    }
}

bool PageHelperPool::askBriefly(const Helper &helper, const pagehelper::Request &request, int ms,
                                pagehelper::Answer &answer)
{
    pollfd watch{helper.socket, POLLIN, 0};
    return pagehelper::sendPacket(helper.socket, pagehelper::encode(request)) && ::poll(&watch, 1, ms) == 1 &&
           takeAnswer(helper, answer);
}

bool PageHelperPool::takeAnswer(const Helper &helper, pagehelper::Answer &answer)
{
    QByteArray reply;
    int fd = -1;
    const bool answered = pagehelper::receivePacket(helper.socket, reply, fd) && fd < 0 &&
                          pagehelper::decode(reply, answer) && answer.ok;
    if (fd >= 0)
        ::close(fd);
    return answered;
}

PageHelperPool::Gone PageHelperPool::stop(Helper &helper, bool dying, bool patient, const QString &document,
                                          int mount)
{
    if (helper.socket >= 0)
        ::close(helper.socket);
    Gone gone;
    if (helper.pid > 0) {
        const int pid = helper.pid;
        // Its document stays unanswering until it ends, should it be let go;
        // the reaper may tell of its end before this thread reads the answer.
        if (!document.isEmpty()) {
            std::lock_guard lock(m_unanswering->mutex);
            m_unanswering->helpers[pid] = document;
        }
        const std::weak_ptr<Unanswering> unanswering = m_unanswering;
        // A helper let go on a document holds the share it lies on gone too.
        const ChildEnd end = endShareReader(pid, patient ? mount : -1, patient, dying, [unanswering, pid] {
            if (const std::shared_ptr<Unanswering> known = unanswering.lock()) {
                std::lock_guard lock(known->mutex);
                known->helpers.erase(pid);
            }
        });
        gone.status = end.status;
        gone.letGo = end.letGo;
        gone.pid = pid;
    }
    helper.pid = -1;
    helper.socket = -1;
    helper.shareDocument.clear();
    helper.shareMount = -1;
    return gone;
}

bool PageHelperPool::idleAndAlive(const Helper &helper)
{
    // An idle helper has nothing to say; a closed or readable socket, or a
    // process that has ended, means it went while it waited.
    pollfd watch{helper.socket, POLLIN | POLLRDHUP, 0};
    if (::poll(&watch, 1, 0) != 0)
        return false;
    return ::waitpid(helper.pid, nullptr, WNOHANG) == 0;
}

PageHelperPool::Gone PageHelperPool::replace(int slot, bool dying, bool patient, const QString &document,
                                             int mount)
{
    Helper &helper = m_helpers[size_t(slot)];
    Helper gone;
    {
        std::lock_guard lock(m_mutex);
        std::swap(gone.pid, helper.pid);
        std::swap(gone.socket, helper.socket);
        helper.kept = 0;
    }
    // Reaped first, or let go: either way none of the regions it was lent is
    // lent again, as it may still write in them until it ends.
    const Gone ended = stop(gone, dying, patient, document, mount);
    m_regions.helperReplaced(slot);
    return ended;
}

bool PageHelperPool::reserve(int slot, qint64 allowance, const std::atomic<bool> *cancel)
{
    Helper &helper = m_helpers[size_t(slot)];
    const qint64 wanted = std::min(programCharge + allowance, m_budget.total());
    if (helper.lease >= wanted)
        return true;
    if (m_budget.tryTake(wanted - helper.lease)) {
        helper.lease = wanted;
        return true;
    }
    // Waiting with a share in hand could hold up a request that needs it:
    // the helper goes (and whatever it kept), and the whole share is waited for.
    if (helper.pid > 0)
        replace(slot);
    m_budget.give(std::exchange(helper.lease, 0));
    const qint64 taken = m_budget.take(wanted, cancel);
    if (taken < 0)
        return false;
    helper.lease = taken;
    return true;
}

void PageHelperPool::settle(int slot)
{
    Helper &helper = m_helpers[size_t(slot)];
    const qint64 holds = helper.pid > 0 ? std::min(helper.lease, programCharge + helper.kept) : 0;
    m_budget.give(helper.lease - holds);
    helper.lease = holds;
}

void PageHelperPool::shed()
{
    std::vector<int> taken;
    {
        std::lock_guard lock(m_mutex);
        for (size_t slot = 0; slot < m_helpers.size(); ++slot) {
            Helper &helper = m_helpers[slot];
            if (!helper.busy && helper.lease > 0) {
                helper.busy = true;
                taken.push_back(int(slot));
            }
        }
    }
    for (const int slot : taken) {
        m_helpers[size_t(slot)].lastPath.clear();
        m_helpers[size_t(slot)].keeps = false;
        replace(slot);
        settle(slot);
        release(slot);
    }
}

bool PageHelperPool::fitsBeside(const QString &document, int atWork, int opening, bool opens) const
{
    // Until a request has shown what the document takes, one at a time.
    const auto known = m_shares.find(document);
    if (known == m_shares.end())
        return atWork == 0;
    const qint64 open = known->second.opening > 0 ? known->second.opening : known->second.working;
    const qint64 work = known->second.working > 0 ? known->second.working : open;
    opening += opens ? 1 : 0;
    const qint64 needed = qint64(opening) * open + qint64(atWork + 1 - opening) * work;
    return atWork == 0 || needed <= m_budget.total();
}

int PageHelperPool::acquire(const QString &document, bool &holds)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The helper that read this document last holds it open; otherwise a
        // running one that waits; a new one only when every running one is
        // at work, so that there are never more helpers than pages in flight.
        int chosen = -1;
        int rank = 4;
        int atWork = 0;
        int opening = 0;
        for (size_t slot = 0; slot < m_helpers.size(); ++slot) {
            const Helper &helper = m_helpers[slot];
            if (helper.busy) {
                if (helper.atWork == document) {
                    ++atWork;
                    opening += helper.opening ? 1 : 0;
                }
                continue;
            }
            const int r = helper.pid <= 0               ? 3
                          : helper.lastPath == document ? 0
                          : helper.lastPath.isEmpty()   ? 1
                                                        : 2;
            if (r < rank) {
                rank = r;
                chosen = int(slot);
            }
        }
        // A helper letting go of a share's document is kept for the next
        // request as one of a local document is: rather than start another,
        // a request waits for it, unless it sleeps on its share (then, with
        // no slot left, its slot goes to a fresh helper, and the pool's own
        // thread ends it however it ends).
        if (rank >= 3) {
            LettingGo *dozing = nullptr;
            std::set<int> dozingSlots;
            for (LettingGo &each : m_lettingGo) {
                if (each.slot < 0 || !each.dozing)
                    continue;
                dozingSlots.insert(each.slot);
                if (!dozing)
                    dozing = &each;
            }
            // Still letting go once its answer is in, while the pool's own
            // thread takes it, and before the hold's end has asked it: it is
            // free within moments.
            bool awake = false;
            for (size_t slot = 0; slot < m_helpers.size(); ++slot)
                awake = awake || (m_helpers[slot].busy && m_helpers[slot].lettingGo &&
                                  !dozingSlots.contains(int(slot)));
            if (awake) {
                m_freed.wait(lock);
                continue;
            }
            if (chosen < 0 && dozing) {
                Helper &helper = m_helpers[size_t(std::exchange(dozing->slot, -1))];
                helper.lettingGo = false;
                helper.busy = false;
                helper.pid = -1;
                helper.socket = -1;
                helper.kept = 0;
                // It may still hold what it was lent until it ends.
                m_regions.helperReplaced(int(&helper - m_helpers.data()));
                continue;
            }
        }
        // A document is read by no more helpers at once than the budget
        // holds of it, opening it or reading it open: past that, each would
        // wait for room the others hold, or make them give the document up,
        // and every page would pay for opening it again. Its requests beyond
        // wait for one at work.
        if (chosen >= 0 && fitsBeside(document, atWork, opening, rank != 0)) {
            Helper &helper = m_helpers[size_t(chosen)];
            holds = rank == 0;
            helper.busy = true;
            helper.opening = rank != 0;
            helper.lastPath = document;
            helper.atWork = document;
            return chosen;
        }
        m_freed.wait(lock);
    }
}

void PageHelperPool::noteShare(const QString &document, qint64 share, bool opened)
{
    std::lock_guard lock(m_mutex);
    // A bounded memory of the documents read last.
    constexpr size_t mostDocuments = 64;
    if (m_shares.size() >= mostDocuments && !m_shares.contains(document))
        m_shares.clear();
    Shares &known = m_shares[document];
    qint64 &taken = opened ? known.opening : known.working;
    taken = std::max(taken, share);
}

PageHelperPool::Hold PageHelperPool::hold()
{
    std::lock_guard lock(m_mutex);
    if (m_holds++ == 0)
        m_regions.setHeld(true);
    return Hold(this);
}

bool PageHelperPool::held() const
{
    std::lock_guard lock(m_mutex);
    return m_holds > 0;
}

void PageHelperPool::endHold()
{
    std::vector<int> taken;
    {
        std::lock_guard lock(m_mutex);
        if (--m_holds > 0)
            return;
        m_regions.setHeld(false);
        {
            std::lock_guard unanswering(m_unanswering->mutex);
            m_unanswering->stuck.clear();
        }
        // A helper at work now lets go when it answers, as no hold is left.
        for (size_t slot = 0; slot < m_helpers.size(); ++slot) {
            Helper &helper = m_helpers[slot];
            if (!helper.busy && helper.keeps) {
                helper.busy = true;
                helper.lettingGo = true;
                taken.push_back(int(slot));
            }
        }
    }
    // One that holds a document of a share open may sleep there as it lets
    // go of it: nobody waits for it here.
    for (const int slot : taken)
        endWork(slot);
}

void PageHelperPool::endWork(int slot, std::optional<filecalls::MountTurn> *turn)
{
    const Helper &helper = m_helpers[size_t(slot)];
    if (helper.pid > 0 && !helper.shareDocument.isEmpty() && !sleepsLettingGo(helper) &&
        beginLettingGo(slot, turn))
        return;
    letGo(slot);
    release(slot);
}

bool PageHelperPool::beginLettingGo(int slot, std::optional<filecalls::MountTurn> *turn)
{
    Helper &helper = m_helpers[size_t(slot)];
    const QString document = helper.shareDocument;
    const int mount = helper.shareMount;
    std::optional<filecalls::MountTurn> ours;
    if (m_settings.sharesInTurn) {
        using Entry = filecalls::MountTurn::Entry;
        if (turn && *turn && (*turn)->mount() == mount && (*turn)->entry() == Entry::In) {
            ours.emplace(std::move(**turn));
            turn->reset();
        } else {
            ours.emplace(filecalls::MountTurn::tryTake(mount));
        }
        if (ours->entry() != Entry::In) {
            // Another is in the share: the helper goes at once.
            endAtOnce(slot, mount);
            return false;
        }
    }
    pagehelper::Request request;
    request.op = pagehelper::Op::Release;
    if (!idleAndAlive(helper) || !pagehelper::sendPacket(helper.socket, pagehelper::encode(request))) {
        replace(slot, true);
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        helper.keeps = false;
        helper.lastPath.clear();
        helper.shareDocument.clear();
        helper.shareMount = -1;
        helper.lettingGo = true;
        m_lettingGo.emplace_back(slot, helper, document, mount, std::move(ours));
        if (!m_watcher.joinable())
            m_watcher = std::thread([this] { watchLettingGo(); });
    }
    m_moreLettingGo.notify_all();
    return true;
}

void PageHelperPool::watchLettingGo()
{
    using Clock = std::chrono::steady_clock;
    // Seen asleep this long, a helper letting go waits on its share, whose
    // close answers within microseconds otherwise: no request waits for it.
    constexpr auto dozingAfter = std::chrono::milliseconds(100);
    constexpr int lookMs = 20;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_moreLettingGo.wait(lock, [this] { return m_ending || !m_lettingGo.empty(); });
        if (m_ending)
            return;
        std::vector<std::list<LettingGo>::iterator> watched;
        std::vector<pollfd> sockets;
        for (auto each = m_lettingGo.begin(); each != m_lettingGo.end(); ++each) {
            watched.push_back(each);
            sockets.push_back({each->socket, POLLIN, 0});
        }
        // Only this thread takes records away: those watched stay.
        lock.unlock();
        ::poll(sockets.data(), nfds_t(sockets.size()), lookMs);
        std::vector<std::pair<std::list<LettingGo>::iterator, LetGoEnd>> ended;
        std::vector<bool> asleep(watched.size(), false);
        for (size_t k = 0; k < watched.size(); ++k) {
            LettingGo &each = *watched[k];
            if (sockets[k].revents != 0) {
                ended.emplace_back(watched[k], LetGoEnd::Answered);
                continue;
            }
            // Its share is held gone, or its document's requests fail at
            // once: it would sleep there until the share answers.
            if (goneshares::holds(each.mount) || m_unanswering->holds(each.document)) {
                ended.emplace_back(watched[k], LetGoEnd::ShareGone);
                continue;
            }
            const ChildWork::State state = each.work.lookWhenDue();
            if (state == ChildWork::State::Stuck) {
                ended.emplace_back(watched[k], LetGoEnd::Stuck);
                continue;
            }
            const char now = processState(each.pid);
            asleep[k] = now == 'S' || now == 'D';
        }
        lock.lock();
        const Clock::time_point now = Clock::now();
        bool dozed = false;
        for (size_t k = 0; k < watched.size(); ++k) {
            LettingGo &each = *watched[k];
            if (!asleep[k])
                each.asleepSince.reset();
            else if (!each.asleepSince)
                each.asleepSince = now;
            const bool dozing = each.asleepSince && now - *each.asleepSince >= dozingAfter;
            dozed = dozed || (dozing && !each.dozing);
            each.dozing = dozing;
        }
        if (dozed)
            m_freed.notify_all();
        if (ended.empty())
            continue;
        std::list<LettingGo> done;
        std::vector<LetGoEnd> ends;
        for (const auto &[each, end] : ended) {
            done.splice(done.end(), m_lettingGo, each);
            ends.push_back(end);
        }
        lock.unlock();
        size_t k = 0;
        for (LettingGo &each : done)
            finishLettingGo(each, ends[k++]);
        // Their turns in their shares end here, after a stuck one's share
        // is held gone.
        done.clear();
        lock.lock();
    }
}

void PageHelperPool::finishLettingGo(LettingGo &gone, LetGoEnd end)
{
    int slot;
    {
        std::lock_guard lock(m_mutex);
        slot = gone.slot;
        // One that answered keeps its slot until it is released; one that
        // is ended is waited for by nobody.
        if (slot >= 0 && end != LetGoEnd::Answered)
            m_helpers[size_t(slot)].lettingGo = false;
        // The pool goes (the application ends): nobody waits for how it ends.
        if (m_ending && end == LetGoEnd::Stuck)
            end = LetGoEnd::ShareGone;
    }
    if (slot < 0) {
        // Its slot went to a fresh helper meanwhile: it is not kept.
        Helper alone;
        alone.pid = gone.pid;
        alone.socket = gone.socket;
        if (end == LetGoEnd::Stuck)
            stop(alone, false, true, gone.document, gone.mount);
        else if (const Gone ended = stop(alone, end == LetGoEnd::Answered, end == LetGoEnd::Answered);
                 ended.letGo && end == LetGoEnd::ShareGone)
            goneshares::holdTurn(gone.mount, ended.pid);
        return;
    }
    Helper &helper = m_helpers[size_t(slot)];
    pagehelper::Answer answer;
    switch (end) {
    case LetGoEnd::Answered:
        if (takeAnswer(helper, answer))
            helper.kept = answer.keptBytes;
        else
            replace(slot, true);
        break;
    case LetGoEnd::Stuck:
        unansweredBy(slot, Ending::Stuck, gone.document, gone.mount, true);
        break;
    case LetGoEnd::ShareGone:
        endAtOnce(slot, gone.mount);
        break;
    }
    settle(slot);
    release(slot);
}

void PageHelperPool::endAtOnce(int slot, int mount)
{
    if (const Gone gone = replace(slot, false, false); gone.letGo)
        goneshares::holdTurn(mount, gone.pid);
}

void PageHelperPool::letGo(int slot)
{
    Helper &helper = m_helpers[size_t(slot)];
    if (helper.pid > 0 && sleepsLettingGo(helper))
        endAtOnce(slot, helper.shareMount);
    helper.keeps = false;
    helper.lastPath.clear();
    helper.shareDocument.clear();
    helper.shareMount = -1;
    if (helper.pid <= 0) {
        settle(slot);
        return;
    }
    pagehelper::Request request;
    request.op = pagehelper::Op::Release;
    // A helper that does not let go in time is replaced: then nothing is kept.
    constexpr int letGoMs = 5000;
    pagehelper::Answer answer;
    if (!askBriefly(helper, request, letGoMs, answer))
        replace(slot);
    else
        helper.kept = answer.keptBytes;
    settle(slot);
}

void PageHelperPool::release(int slot)
{
    {
        std::lock_guard lock(m_mutex);
        m_helpers[size_t(slot)].busy = false;
        m_helpers[size_t(slot)].lettingGo = false;
        m_helpers[size_t(slot)].atWork.clear();
    }
    // Waiters wait for different things (any helper, or one of a document's).
    m_freed.notify_all();
}

bool PageHelperPool::unanswering(const QString &path, int openDocument) const
{
    return m_unanswering->holds(documentOf(path, openDocument));
}

std::vector<int> PageHelperPool::runningHelpers() const
{
    std::lock_guard lock(m_mutex);
    std::vector<int> pids;
    for (const Helper &helper : m_helpers)
        if (helper.pid > 0)
            pids.push_back(helper.pid);
    return pids;
}

Result<pagehelper::Answer> PageHelperPool::ask(const pagehelper::Request &request,
                                               const std::atomic<bool> *cancel, int openDocument,
                                               QImage *picture, int *attached)
{
    // A helper let go on the document, or on any file of its share, still
    // sleeps there: so would the next.
    if (goneshares::goneMountOf(openDocument) >= 0)
        return unanswered();
    const QString document = documentOf(request.path, openDocument);
    if (m_unanswering->holds(document) || goneshares::goneMountOf(openDocument) >= 0)
        return unanswered();
    // A document of a share is read in the share's turn, when the pool asks
    // so: a helper asleep there, or let go there by a stop, is waited for
    // (and found stuck, its share gone) rather than joined by another.
    std::optional<filecalls::MountTurn> turn;
    if (m_settings.sharesInTurn) {
        if (const int mount = shareMountOf(openDocument); mount >= 0) {
            turn.emplace(mount, [cancel] { return cancel && cancel->load(); });
            if (turn->entry() == filecalls::MountTurn::Entry::Gone)
                return unanswered();
            if (turn->entry() != filecalls::MountTurn::Entry::In)
                return failure(ErrorKind::Stopped, "The page was no longer wanted");
        }
    }
    const int turnMount = turn ? turn->mount() : -1;
    bool holds = false;
    const int slot = acquire(document, holds);
    // Only this thread touches the slot's process while it is marked busy.
    Helper &helper = m_helpers[size_t(slot)];
    helper.keeps = true;
    // Without a hold, the helper keeps nothing once it has answered. What
    // the request took at the most is what the document takes beside others.
    struct Releaser {
        PageHelperPool *pool;
        int slot;
        const QString &document;
        bool opened;
        std::optional<filecalls::MountTurn> &turn;
        qint64 most = 0;
        ~Releaser()
        {
            if (most > 0)
                pool->noteShare(document, most, opened);
            bool held;
            {
                std::lock_guard lock(pool->m_mutex);
                held = pool->m_holds > 0;
            }
            if (!held) {
                pool->endWork(slot, &turn);
                return;
            }
            pool->settle(slot);
            pool->release(slot);
        }
    } releaser{this, slot, document, !holds, turn};
    // A request that waited for a helper while another of the document was
    // found stuck: it would sleep there too.
    if (m_unanswering->holds(document))
        return unanswered();

    pagehelper::Request asked = request;
    qint64 allowance = firstAllowance(request, helper.kept);
    // A helper that has yet to open the document asks at once for what it
    // took before.
    if (!holds || helper.pid <= 0) {
        std::lock_guard lock(m_mutex);
        if (const auto known = m_shares.find(document); known != m_shares.end())
            allowance = std::max(allowance, known->second.opening - programCharge);
    }
    bool alone = false;
    // A page asks for more at most a few times (what it holds may grow while it opens).
    int asks = 0;
    // A helper that cannot be started, ends on the request or is stuck is
    // replaced, and the request tried once more in a fresh helper before
    // anything is called failed: a helper killed or held up from outside
    // costs nothing.
    bool triedAfresh = false;
    for (;;) {
        if (!reserve(slot, allowance, cancel))
            return failure(ErrorKind::Stopped, "The page was no longer wanted");
        releaser.most = std::max(releaser.most, helper.lease);
        asked.memoryBytes = std::max<qint64>(helper.lease - programCharge, 1 << 20);
        PictureRegions::Region *lent = nullptr;
        // A run's pages only: a preview may be kept long, and small.
        const bool lend = picture && request.op == pagehelper::Op::Page;
        Exchange done =
            exchange(slot, document, asked, cancel, openDocument, lend, lent, picture, attached, turnMount);
        const pagehelper::Answer &answer = done.answer;
        // A page or document that runs out is tried once more alone, in a
        // fresh helper: whether it is read then depends on it alone, not on
        // what the helper kept of the files before it.
        const bool mayGoAlone = !alone && asked.memoryBytes + programCharge < m_budget.total();
        switch (done.ending) {
        case Ending::Answered:
            if (!answer.ok && answer.kind == ErrorKind::TooLarge) {
                // A helper that ran out on the way may still hold all it took
                // (a heap it cannot give back): it goes, so that neither the
                // page's next try nor the next document is charged for it and
                // refused.
                if (answer.outOfMemory)
                    replace(slot);
                // Drawn when there is room for it: as much as it asks, or,
                // when it ran out on the way, the whole budget alone.
                if (answer.neededBytes > asked.memoryBytes &&
                    answer.neededBytes + programCharge <= m_budget.total() && ++asks <= 3) {
                    allowance = answer.neededBytes;
                    continue;
                }
                if (answer.outOfMemory && mayGoAlone) {
                    alone = true;
                    allowance = m_budget.total();
                    continue;
                }
                // What a helper keeps from earlier pages of the run (freed
                // heap, picture memory) counts in what it asks: a page that
                // fits the budget but for that is drawn by a fresh helper, alone.
                if (answer.neededBytes > 0 && mayGoAlone && helper.kept > 0 &&
                    answer.neededBytes - helper.kept + programCharge <= m_budget.total()) {
                    replace(slot);
                    alone = true;
                    allowance = m_budget.total();
                    continue;
                }
                if (answer.outOfMemory || answer.neededBytes > 0)
                    return tooMuchMemory(request);
            }
            return answer;
        case Ending::Stopped:
            return failure(ErrorKind::Stopped, "The page was no longer wanted");
        case Ending::LetGo:
            // The document's fault: a fresh helper would sleep on it too.
            return unanswered();
        case Ending::Stuck:
            // It slept the whole stuck stretch without work on the request:
            // on its document's reads, which a fresh helper would wait for
            // as long (a share that delivers next to nothing). It ended when
            // killed, so the share is not held gone.
            return unanswered();
        case Ending::Died:
        case Ending::NotStarted:
            // The exchange has already let the helper go.
            if (!std::exchange(triedAfresh, true))
                continue;
            // A fresh helper that started, drew its own page and then ended
            // on this request ended on the document; one that could not
            // start is the reader's failure.
            if (done.ending == Ending::Died)
                return drawsPicture(request.op)
                           ? failure(ErrorKind::Damaged, "The page reader ended while drawing the page")
                           : failure(ErrorKind::Damaged, "The page reader ended while reading the document");
            return readerFailed();
        case Ending::TimedOut:
            return drawsPicture(request.op)
                       ? failure(ErrorKind::TimedOut, "The page took too long to draw and was given up")
                       : failure(ErrorKind::TimedOut, "The document took too long to read and was given up");
        case Ending::OutOfMemory:
            if (mayGoAlone) {
                alone = true;
                allowance = m_budget.total();
                continue;
            }
            return tooMuchMemory(request);
        }
    }
}

PageHelperPool::Exchange PageHelperPool::exchange(int slot, const QString &document,
                                                  pagehelper::Request &asked, const std::atomic<bool> *cancel,
                                                  int openDocument, bool lendRegion,
                                                  PictureRegions::Region *&lent, QImage *picture,
                                                  int *attached, int turnMount)
{
    Helper &helper = m_helpers[size_t(slot)];
    // How a helper that ended on the request ended: by its own word on its
    // memory or time, or otherwise.
    const auto ending = [](const std::optional<int> &status) {
        if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == pagehelper::outOfMemoryExit)
            return Ending::OutOfMemory;
        if (status && ((WIFEXITED(*status) && WEXITSTATUS(*status) == pagehelper::outOfTimeExit) ||
                       (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGXCPU)))
            return Ending::TimedOut;
        return Ending::Died;
    };
    if (closeShareDocument(slot, document, cancel, turnMount) == Ending::Stopped)
        return {Ending::Stopped, {}};
    bool sent = false;
    // A helper that died since its last answer is found out here and replaced.
    for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
        if (helper.pid > 0 && !idleAndAlive(helper))
            replace(slot, true);
        // A new helper starts within the share its request was given.
        if (helper.pid <= 0) {
            if (const Ending started = start(slot, asked.memoryBytes, cancel); started != Ending::Answered)
                return {started, {}};
        }
        std::vector<int> fds;
        if (openDocument >= 0)
            fds.push_back(openDocument);
        if (lendRegion) {
            lent = m_regions.lend(slot);
            asked.regionId = PictureRegions::idOf(lent);
            asked.freshId = m_regions.newId(slot);
            asked.keepRegions = m_regions.held(slot);
            if (lent)
                fds.push_back(PictureRegions::fileOf(lent));
        }
        sent = pagehelper::sendPacket(helper.socket, pagehelper::encode(asked), fds);
        if (!sent) {
            replace(slot, true);
            m_regions.drop(std::exchange(lent, nullptr));
        }
    }
    if (!sent)
        return {Ending::Died, {}};
    const int mount = mountOfDescriptor(openDocument);
    const ChildWork::Waits waits = readerWaits(mount);
    const bool onShare = handed::isHandle(openDocument) || waits == ChildWork::Waits::FileSystemsToo;
    helper.shareDocument = onShare ? document : QString();
    helper.shareMount = onShare ? mount : -1;
    // From here on a request that gets no answer replaces its helper, reaped,
    // and the region lent to it goes with it.
    struct Lent {
        PictureRegions &regions;
        PictureRegions::Region *&region;
        ~Lent() { regions.drop(std::exchange(region, nullptr)); }
    } unanswered{m_regions, lent};

    // The helper bounds its own work (its processor time and memory); the
    // wait here has no clock, so a busy machine only makes it longer.
    if (const Ending waited = awaitAnswer(helper, cancel, waits); waited != Ending::Answered)
        return {unansweredBy(slot, waited, document, mount, onShare), {}};

    QByteArray reply;
    Exchange done{Ending::Answered, {}};
    pagehelper::Answer &answer = done.answer;
    int pictureFd = -1;
    if (!pagehelper::receivePacket(helper.socket, reply, pictureFd) || !pagehelper::decode(reply, answer)) {
        // The helper died on this request (its memory or time ran out, an
        // abort inside a library, a crash) or said something we do not
        // understand.
        if (pictureFd >= 0)
            ::close(pictureFd);
        return {ending(replace(slot, true).status), {}};
    }
    helper.kept = answer.keptBytes;
    // The helper answered: it is done with the lent region.
    PictureRegions::Region *region = std::exchange(lent, nullptr);
    // A picture that is not what was asked for is refused before it is mapped.
    if (picture && answer.ok && pagehelper::answersRequest(asked, answer)) {
        *picture = receivedPicture(slot, answer, pictureFd, region, asked.freshId);
    } else if (attached && answer.ok && !picture) {
        *attached = pictureFd;
        m_regions.giveBack(region);
    } else {
        if (pictureFd >= 0)
            ::close(pictureFd);
        m_regions.giveBack(region);
    }
    return done;
}

PageHelperPool::Ending PageHelperPool::closeShareDocument(int slot, const QString &document,
                                                          const std::atomic<bool> *cancel, int turnMount)
{
    Helper &helper = m_helpers[size_t(slot)];
    if (helper.shareDocument.isEmpty() || helper.shareDocument == document)
        return Ending::Answered;
    if (helper.pid > 0 && sleepsLettingGo(helper))
        endAtOnce(slot, helper.shareMount);
    const QString held = std::exchange(helper.shareDocument, QString());
    const int mount = std::exchange(helper.shareMount, -1);
    if (helper.pid <= 0)
        return Ending::Answered;
    // In its share's turn, when the pool asks so: the one this request
    // holds, or one free now. With another in that share, the helper goes
    // at once, and one that does not end holds the share's turn.
    std::optional<filecalls::MountTurn> turn;
    if (m_settings.sharesInTurn && mount != turnMount) {
        turn.emplace(filecalls::MountTurn::tryTake(mount));
        if (turn->entry() != filecalls::MountTurn::Entry::In) {
            endAtOnce(slot, mount);
            return Ending::Answered;
        }
    }
    pagehelper::Request request;
    request.op = pagehelper::Op::Close;
    pagehelper::Answer answer;
    const Ending waited =
        idleAndAlive(helper) && pagehelper::sendPacket(helper.socket, pagehelper::encode(request))
            ? awaitAnswer(helper, cancel, readerWaits(mount))
            : Ending::Died;
    if (waited == Ending::Answered && takeAnswer(helper, answer)) {
        helper.kept = answer.keptBytes;
        return Ending::Answered;
    }
    // Whatever else: the request goes to a fresh helper, and a stop ends it.
    if (waited == Ending::Answered || waited == Ending::Died)
        replace(slot, true);
    else
        unansweredBy(slot, waited, held, mount, true);
    return waited == Ending::Stopped ? Ending::Stopped : Ending::Answered;
}

bool PageHelperPool::sleepsLettingGo(const Helper &helper) const
{
    return !helper.shareDocument.isEmpty() &&
           (goneshares::holds(helper.shareMount) || goneshares::turnHeldBy(helper.shareMount) > 0 ||
            m_unanswering->holds(helper.shareDocument));
}

PageHelperPool::Ending PageHelperPool::unansweredBy(int slot, Ending waited, const QString &document,
                                                    int mount, bool onShare)
{
    // A stuck helper that does not end when killed is asleep on a read of
    // the document; one that was stopped is waited for by nobody.
    const bool stuck = waited == Ending::Stuck;
    const Gone gone =
        replace(slot, false, waited != Ending::Stopped, stuck ? document : QString(), stuck ? mount : -1);
    if (stuck && !gone.letGo && held()) {
        std::lock_guard lock(m_unanswering->mutex);
        m_unanswering->stuck.insert(document);
    }
    // One stopped that a kill does not end at once may sleep on its share:
    // the share's turn is its until it ends.
    if (waited == Ending::Stopped && gone.letGo && onShare)
        goneshares::holdTurn(mount, gone.pid);
    return stuck && gone.letGo ? Ending::LetGo : waited;
}

QImage PageHelperPool::receivedPicture(int slot, const pagehelper::Answer &answer, int fd,
                                       PictureRegions::Region *lent, quint64 freshId)
{
    if (lent && answer.regionId == PictureRegions::idOf(lent)) {
        if (fd >= 0)
            ::close(fd);
        return m_regions.pictureIn(lent, answer);
    }
    m_regions.giveBack(lent);
    if (answer.regionId == 0)
        return pagehelper::pictureFromMemory(answer, fd);
    if (freshId != 0 && answer.regionId == freshId && fd >= 0)
        return m_regions.adopt(slot, freshId, fd, answer);
    if (fd >= 0)
        ::close(fd);
    return {};
}

Result<HelperPage> PageHelperPool::picture(const pagehelper::Request &request,
                                           const std::atomic<bool> *cancel, int openDocument)
{
    QImage image;
    Result<pagehelper::Answer> asked = ask(request, cancel, openDocument, &image);
    if (!asked)
        return asked.error();
    if (!asked->ok)
        return Error{asked->kind, asked->message};
    HelperPage result;
    result.facts = asked.value();
    result.pageCount = result.facts.pageCount;
    result.image = std::move(image);
    if (result.image.isNull())
        return failure(ErrorKind::Damaged, "The page could not be read");
    return result;
}

Result<HelperPage> PageHelperPool::render(const QString &path, const QString &password, int page,
                                          int maxWidth, int maxHeight, double maxDpi,
                                          const std::atomic<bool> *cancel, int openDocument)
{
    pagehelper::Request request;
    request.op = pagehelper::Op::Render;
    request.path = path;
    request.password = password;
    request.page = page;
    request.maxWidth = maxWidth;
    request.maxHeight = maxHeight;
    request.maxDpi = maxDpi;
    return picture(request, cancel, openDocument);
}

Result<HelperPage> PageHelperPool::page(const QString &path, const QString &password, int page, double dpi,
                                        int maxSide, const std::atomic<bool> *cancel, int openDocument,
                                        pagehelper::Shape shape, pagehelper::Box box, int bandTop,
                                        int bandRows)
{
    pagehelper::Request request;
    request.op = pagehelper::Op::Page;
    request.box = box;
    request.path = path;
    request.password = password;
    request.page = page;
    request.maxWidth = maxSide;
    request.maxHeight = maxSide;
    request.maxDpi = dpi;
    request.shape = shape;
    request.bandTop = bandTop;
    request.bandRows = bandRows;
    return picture(request, cancel, openDocument);
}

Result<int> PageHelperPool::pageCount(const QString &path, const QString &password,
                                      const std::atomic<bool> *cancel, int openDocument,
                                      std::optional<FileKind> kind)
{
    pagehelper::Request request;
    request.op = pagehelper::Op::Pages;
    request.path = path;
    request.kind = kind;
    request.password = password;
    Result<pagehelper::Answer> asked = ask(request, cancel, openDocument, nullptr);
    if (!asked)
        return asked.error();
    if (!asked->ok)
        return Error{asked->kind, asked->message};
    return asked->pageCount;
}

Result<PageHelperPool::PageBox> PageHelperPool::pageBox(const QString &path, const QString &password,
                                                        int page, const std::atomic<bool> *cancel,
                                                        int openDocument, pagehelper::Box box)
{
    pagehelper::Request request;
    request.op = pagehelper::Op::Box;
    request.box = box;
    request.path = path;
    request.password = password;
    request.page = page;
    Result<pagehelper::Answer> asked = ask(request, cancel, openDocument, nullptr);
    if (!asked)
        return asked.error();
    if (!asked->ok)
        return Error{asked->kind, asked->message};
    return PageBox{QSizeF(asked->pointWidth, asked->pointHeight), asked->pageCount};
}

Result<PageHelperPool::TextAnswer> PageHelperPool::askText(const pagehelper::Request &request,
                                                           const std::atomic<bool> *cancel, int openDocument,
                                                           const char *unreadable)
{
    int fd = -1;
    Result<pagehelper::Answer> asked = ask(request, cancel, openDocument, nullptr, &fd);
    if (!asked)
        return asked.error();
    if (!asked->ok)
        return Error{asked->kind, asked->message};
    TextAnswer answer{asked.value(), {}};
    if (asked->textBytes == 0) {
        if (fd >= 0)
            ::close(fd);
        return answer;
    }
    answer.text = pagehelper::textFromMemory(fd, asked->textBytes);
    if (answer.text.isEmpty())
        return failure(ErrorKind::Damaged, unreadable);
    return answer;
}

Result<QString> PageHelperPool::pageText(const QString &path, const QString &password, int page,
                                         const std::atomic<bool> *cancel, int openDocument)
{
    pagehelper::Request request;
    request.op = pagehelper::Op::Text;
    request.path = path;
    request.password = password;
    request.page = page;
    Result<TextAnswer> asked = askText(request, cancel, openDocument, "The page's text could not be read");
    if (!asked)
        return asked.error();
    return QString::fromUtf8(asked->text);
}

Result<QByteArray> PageHelperPool::tail(const QString &path, int bytes, const std::atomic<bool> *cancel,
                                        int openDocument)
{
    pagehelper::Request request;
    request.op = pagehelper::Op::Tail;
    request.path = path;
    request.maxWidth = std::clamp(bytes, 0, pagehelper::maxTailBytes);
    Result<TextAnswer> asked = askText(request, cancel, openDocument, "The file's end could not be read");
    if (!asked)
        return asked.error();
    return asked->text;
}

Result<QByteArray> PageHelperPool::digest(const QString &path, const std::atomic<bool> *cancel,
                                          int openDocument)
{
    pagehelper::Request request;
    request.op = pagehelper::Op::Digest;
    request.path = path;
    constexpr const char *unreadable = "The file's bytes could not be read";
    Result<TextAnswer> asked = askText(request, cancel, openDocument, unreadable);
    if (!asked)
        return asked.error();
    // A helper that answers anything else has gone wrong on the file.
    if (asked->text.size() != QCryptographicHash::hashLength(QCryptographicHash::Sha256))
        return failure(ErrorKind::Damaged, unreadable);
    return asked->text;
}

Result<PageHelperPool::PdfFacts> PageHelperPool::pdfFacts(const QString &path, const QString &password,
                                                          const std::atomic<bool> *cancel, int openDocument)
{
    pagehelper::Request request;
    request.op = pagehelper::Op::Info;
    request.path = path;
    request.password = password;
    constexpr const char *unreadable = "The document's information could not be read";
    Result<TextAnswer> asked = askText(request, cancel, openDocument, unreadable);
    if (!asked)
        return asked.error();
    PdfFacts facts;
    facts.pageCount = asked->answer.pageCount;
    // A helper whose texts are not the texts asked for has gone wrong on the document.
    if (!pagehelper::decodeInfo(asked->text, facts))
        return failure(ErrorKind::Damaged, unreadable);
    return facts;
}

Result<pagehelper::TiffFacts> PageHelperPool::tiffFacts(const QString &path, const std::atomic<bool> *cancel,
                                                        int openDocument)
{
    pagehelper::Request request;
    request.op = pagehelper::Op::Probe;
    request.path = path;
    constexpr const char *unreadable = "The file's facts could not be read";
    Result<TextAnswer> asked = askText(request, cancel, openDocument, unreadable);
    if (!asked)
        return asked.error();
    pagehelper::TiffFacts facts;
    // A helper whose facts are not a TIFF's has gone wrong on the file.
    if (!pagehelper::decodeTiffFacts(asked->text, facts))
        return failure(ErrorKind::Damaged, unreadable);
    return facts;
}

Result<JpegFacts> PageHelperPool::jpegFacts(const QString &path, bool scan, const std::atomic<bool> *cancel,
                                            int openDocument)
{
    pagehelper::Request request;
    request.op = pagehelper::Op::Probe;
    request.path = path;
    request.page = scan ? pagehelper::probeScan : pagehelper::probeHeader;
    constexpr const char *unreadable = "The file's facts could not be read";
    Result<TextAnswer> asked = askText(request, cancel, openDocument, unreadable);
    if (!asked)
        return asked.error();
    JpegFacts facts;
    if (!pagehelper::decodeJpegFacts(asked->text, facts))
        return failure(ErrorKind::Damaged, unreadable);
    return facts;
}

} // namespace platform
