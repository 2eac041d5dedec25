#include "platform/filecalls.h"

#include "platform/apppaths.h"
#include "platform/child.h"
#include "platform/childwork.h"
#include "platform/filecallserver.h"
#include "platform/filenames.h"
#include "platform/handedfiles.h"
#include "platform/mounttable.h"
#include "platform/packets.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace platform
{

namespace goneshares
{

namespace
{

struct Registry {
    std::mutex mutex;
    std::multimap<int, pid_t> byMount;
    // The children let go by a stop that hold a mount's turn.
    std::multimap<int, pid_t> turns;
};

Registry &registry()
{
    // Never destroyed: a reaper may release a child as the process ends.
    static Registry *known = new Registry;
    return *known;
}

} // namespace

void hold(int mount, pid_t pid)
{
    if (mount < 0 || pid <= 0)
        return;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.byMount.emplace(mount, pid);
}

void released(pid_t pid)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    for (auto *held : {&r.byMount, &r.turns})
        for (auto it = held->begin(); it != held->end();)
            it = it->second == pid ? held->erase(it) : std::next(it);
}

pid_t turnHeldBy(int mount)
{
    if (mount < 0)
        return -1;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    const auto held = r.turns.find(mount);
    return held == r.turns.end() ? -1 : held->second;
}

bool holds(int mount)
{
    if (mount < 0)
        return false;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    return r.byMount.count(mount) > 0;
}

std::vector<int> mounts()
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<int> all;
    for (const auto &[mount, pid] : r.byMount)
        if (all.empty() || all.back() != mount)
            all.push_back(mount);
    return all;
}

int goneMountOf(int fd)
{
    if (mounts().empty())
        return -1;
    const int mount = mountOfDescriptor(fd);
    return holds(mount) ? mount : -1;
}

} // namespace goneshares

void goneshares::holdTurn(int mount, pid_t pid)
{
    if (mount < 0 || pid <= 0)
        return;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        r.turns.emplace(mount, pid);
    }
    // Reaped already: it sleeps nowhere (its reaping released nothing, as
    // it came first).
    const std::vector<pid_t> pending = childrenLetGo();
    if (std::find(pending.begin(), pending.end(), pid) == pending.end())
        released(pid);
}

void goneshares::holdWhileLetGo(int mount, pid_t pid)
{
    hold(mount, pid);
    // Reaped already: nobody sleeps on the share for it (its reaping
    // released nothing, as it came first).
    const std::vector<pid_t> pending = childrenLetGo();
    if (std::find(pending.begin(), pending.end(), pid) == pending.end())
        released(pid);
}

ChildEnd endShareReader(pid_t pid, int mount, bool patient, bool dying, std::function<void()> whenReaped)
{
    // Held before the end, released when it is reaped (platform/child.h
    // releases every child it reaps): the reaper may reap it before this
    // thread reads how it ended.
    goneshares::hold(mount, pid);
    return endChild(pid, dying, std::move(whenReaped), patient);
}

namespace filecalls
{

namespace
{

std::atomic<bool> g_direct{false};
thread_local int t_ownFiles = 0; // OwnFiles scopes of this thread
thread_local int t_spared = 0;   // SparedScope scopes of this thread
// Each quit ends the calls that wait then (a window made after it, as tests
// make them, calls as ever).
std::atomic<unsigned> g_quits{0};
thread_local const StopScope *t_scope = nullptr;
// The calls sent to helpers, by their op.
std::array<std::atomic<std::uint64_t>, 256> g_sent{};

// How often a wait looks at its stop test: Stop ends a call within this.
constexpr int kStopLookMs = 20;
// Idle helpers kept for the next calls: as many as were busy at once, so
// that threads that call side by side (the list's probes) find one each
// rather than start a helper for a call and end it after; never fewer than
// kKeptIdle, never more than kMostKeptIdle.
constexpr size_t kKeptIdle = 4;
constexpr size_t kMostKeptIdle = 32;
// The most names a listing may give, and the bytes a read may give.
constexpr size_t kMostEntries = size_t(1) << 22;

struct Helper {
    pid_t pid = -1;
    int socket = -1;
};

class Pool
{
public:
    static Pool &instance()
    {
        // Never destroyed: calls may still come from threads as the process ends.
        static Pool *pool = new Pool;
        return *pool;
    }

    // An idle helper, or a new one; pid -1 when none can be started. Every
    // helper taken is given back or ended (out()).
    Helper take()
    {
        std::vector<Helper> ended;
        Helper helper;
        {
            std::lock_guard lock(m_mutex);
            m_busy += 1;
            m_mostBusy = std::max(m_mostBusy, m_busy);
            while (!m_idle.empty() && helper.pid <= 0) {
                helper = m_idle.back();
                m_idle.pop_back();
                if (!idleAndAlive(helper))
                    ended.push_back(std::exchange(helper, {}));
            }
        }
        for (const Helper &gone : ended)
            end(gone, true);
        return helper.pid > 0 ? helper : start();
    }

    // A helper taken is no longer out: its call is over, and it is ended or
    // given back.
    void out()
    {
        std::lock_guard lock(m_mutex);
        m_busy -= 1;
    }

    void giveBack(Helper helper)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_idle.size() < std::clamp(m_mostBusy, kKeptIdle, kMostKeptIdle)) {
                m_idle.push_back(helper);
                return;
            }
        }
        end(helper, false);
    }

    void dropIdle()
    {
        std::vector<Helper> idle;
        {
            std::lock_guard lock(m_mutex);
            idle.swap(m_idle);
        }
        for (const Helper &helper : idle)
            end(helper, false);
    }

    bool available()
    {
        std::call_once(m_looked, [this] {
            m_program = contentsDir() + QStringLiteral("/MacOS/filecalls");
            m_available = ::access(QFile::encodeName(m_program).constData(), X_OK) == 0;
        });
        return m_available;
    }
    const QString &program()
    {
        available();
        return m_program;
    }

    // Ends a helper: one that closed its end of the conversation is given a
    // moment to end by itself.
    static void end(Helper helper, bool dying)
    {
        if (helper.socket >= 0)
            ::close(helper.socket);
        if (helper.pid > 0)
            endChild(helper.pid, dying, {}, false);
    }

private:
    Helper start()
    {
        Helper helper;
        if (!available())
            return helper;
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return helper;
        ChildSetup setup;
        setup.standardInput = pair[1];
        setup.standardOutput = pair[1];
        helper.pid = spawnChild(m_program, {}, setup);
        ::close(pair[1]);
        if (helper.pid <= 0) {
            ::close(pair[0]);
            helper.pid = -1;
            return helper;
        }
        helper.socket = pair[0];
        return helper;
    }

    static bool idleAndAlive(const Helper &helper)
    {
        pollfd watch{helper.socket, POLLIN | POLLRDHUP, 0};
        return ::poll(&watch, 1, 0) == 0;
    }

    std::mutex m_mutex;
    std::vector<Helper> m_idle;
    size_t m_busy = 0;     // the helpers taken for calls now
    size_t m_mostBusy = 0; // the most taken at once
    std::once_flag m_looked;
    QString m_program;
    bool m_available = false;
};

// The keeper of the files the helpers open (platform/handedfiles.h): one for
// the application, started when a helper first opens a file, and again when
// it has gone. The helpers reach it through its intake, which goes with each
// request that opens a file.
class Keeper
{
public:
    static Keeper &instance()
    {
        // Never destroyed: calls may still come from threads as the process ends.
        static Keeper *keeper = new Keeper;
        return *keeper;
    }

    // The intake of a keeper that is there, for as long as the caller holds
    // it; none when none can be started.
    std::shared_ptr<const int> intake()
    {
        std::lock_guard lock(m_mutex);
        if (m_intake && !hungUp(*m_intake))
            return m_intake;
        if (m_pid > 0) {
            // Gone, or let go as it ends: whatever it still holds it closes
            // on its own.
            endChild(std::exchange(m_pid, -1), true, {}, false);
        }
        m_intake.reset();
        int pair[2];
        if (!Pool::instance().available() ||
            ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return {};
        ChildSetup setup;
        setup.standardInput = pair[1];
        setup.standardOutput = pair[1];
        m_pid = spawnChild(Pool::instance().program(), {QStringLiteral("keep")}, setup);
        ::close(pair[1]);
        if (m_pid <= 0) {
            ::close(pair[0]);
            m_pid = -1;
            return {};
        }
        m_intake = std::shared_ptr<const int>(new int(pair[0]), [](const int *fd) {
            ::close(*fd);
            delete fd;
        });
        return m_intake;
    }

private:
    static bool hungUp(int socket)
    {
        pollfd watch{socket, POLLRDHUP, 0};
        const int ready = ::poll(&watch, 1, 0);
        return ready > 0 || (ready < 0 && errno != EINTR);
    }

    std::mutex m_mutex;
    std::shared_ptr<const int> m_intake;
    pid_t m_pid = -1;
};

// The path a call is about, for its stop test: a placement's is its
// target's (the file placed lies in the temporary folder).
const std::string &pathAbout(const filecall::Request &request)
{
    return request.op == filecall::Op::Place && !request.names.empty() ? request.names.front() : request.path;
}

// Whether a call of this thread about `path` (none: a descriptor) that
// began at `quits` is to end now.
bool stopNow(unsigned quits, const std::string &path)
{
    if (g_quits != quits)
        return true;
    if (t_spared > 0)
        return false;
    return path.empty() ? StopScope::stopRequested() : StopScope::stopRequested(path);
}

// The looks in a row (kStopLookMs apart) on which a helper whose call a Stop
// spares is seen asleep before the Stop ends the wait: a call that answers
// is at work or done within them.
constexpr int kAsleepLooksOnStop = 5;

// One call at a time goes into a mount of a share: one that does not return
// holds one helper asleep there, and once that helper is let go the calls
// that waited at the gate end at once, none of them asleep. A call or a
// reader stopped there whose child did not end at once leaves that child the
// mount's turn (goneshares::holdTurn()): the next waits for it as for a call
// in the mount, watching it as a stuck child is watched, so that however
// often a share that stopped answering is asked and the asking stopped, one
// child sleeps on it.
class MountGates
{
public:
    static MountGates &instance()
    {
        static MountGates *gates = new MountGates;
        return *gates;
    }

    enum class Entry { In, Gone, Stopped, Taken };

    // Waits until no other call is in `mount`; `stopped`, when given, ends
    // the wait too.
    Entry enter(int mount, unsigned quits, const std::string &path, const std::function<bool()> &stopped = {})
    {
        std::unique_lock lock(m_mutex);
        struct Waiting {
            int &count;
            bool counted = false;
            ~Waiting() { count -= counted; }
        } waiting{m_waiting};
        // The child let go in the mount that holds its turn, as this call
        // watches it.
        pid_t watched = -1;
        std::optional<ChildWork> watch;
        QElapsedTimer endedFor; // seen ended and not reaped yet
        int asleepLooks = 0;    // on looks in a row, this call's work stopped
        for (;;) {
            if (goneshares::holds(mount))
                return Entry::Gone;
            if (stopNow(quits, path) || (stopped && stopped()))
                return Entry::Stopped;
            const pid_t holder = goneshares::turnHeldBy(mount);
            if (holder <= 0 && m_in.insert(mount).second)
                return Entry::In;
            if (!std::exchange(waiting.counted, true))
                ++m_waiting;
            if (holder > 0) {
                if (holder != watched) {
                    watched = holder;
                    watch.emplace(holder, ChildWork::Waits::FileSystemsToo);
                    endedFor.invalidate();
                    asleepLooks = 0;
                }
                lock.unlock();
                // Asleep without any work for the whole stretch: it sleeps
                // on the share, which is gone while it does. One that has
                // ended and is not reaped is held from its end as a sleeper
                // is (the reaper reaps it at once otherwise). A call a Stop
                // spares (what a run writes into its own folder) waits for
                // it only while it is at work, as for its own helper.
                const ChildWork::State state = watch->lookWhenDue();
                if (state == ChildWork::State::Gone && !endedFor.isValid())
                    endedFor.start();
                const char now = processState(holder);
                asleepLooks = StopScope::stopRequested() && (now == 'S' || now == 'D' || now == 'Z')
                                  ? asleepLooks + 1
                                  : 0;
                if (state == ChildWork::State::Stuck || asleepLooks >= kAsleepLooksOnStop ||
                    (endedFor.isValid() && endedFor.elapsed() >= ChildWork::stuckMs()))
                    goneshares::holdWhileLetGo(mount, holder);
                lock.lock();
            }
            m_left.wait_for(lock, std::chrono::milliseconds(kStopLookMs));
        }
    }

    // Enters `mount` only when nothing is in it; never waits.
    Entry tryEnter(int mount)
    {
        std::lock_guard lock(m_mutex);
        if (goneshares::holds(mount))
            return Entry::Gone;
        if (goneshares::turnHeldBy(mount) > 0 || !m_in.insert(mount).second)
            return Entry::Taken;
        return Entry::In;
    }

    int waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

    void leave(int mount)
    {
        {
            std::lock_guard lock(m_mutex);
            m_in.erase(mount);
        }
        m_left.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_left;
    std::set<int> m_in;
    int m_waiting = 0;
};

// The gates a call holds: those of the mounts on its path's way, taken
// before it is asked, or the one it asked for last; left when it asks for
// another mount or ends.
struct HeldGates {
    std::vector<int> mounts;
    void leave()
    {
        for (const int mount : std::exchange(mounts, {}))
            MountGates::instance().leave(mount);
    }
    ~HeldGates() { leave(); }
};

enum class Heard { Packet, Nothing, Gone };

bool asleepNow(pid_t pid)
{
    const char state = processState(pid);
    return state == 'S' || state == 'D';
}

// Waits up to `ms` for the helper's next packet.
Heard hear(const Helper &helper, std::string &packet, std::vector<int> &fds, int ms)
{
    pollfd watch{helper.socket, POLLIN, 0};
    const int ready = ::poll(&watch, 1, ms);
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return Heard::Nothing;
    packet.resize(filecall::maxPacketBytes);
    const ssize_t received = receivePacket(helper.socket, packet.data(), packet.size(), fds, 1);
    if (received < 0)
        return Heard::Gone;
    packet.resize(size_t(received));
    return Heard::Packet;
}

// Forgets what a reply had, closing the descriptors it brought.
void drop(Reply &reply)
{
    for (const int fd : reply.entryFds)
        if (fd >= 0)
            ::close(fd);
    if (reply.fd >= 0)
        ::close(reply.fd);
    reply = {};
}

// A call that did not end answered: what it answered on its way is kept (the
// steps of a RenameEach made before it stopped), its descriptors closed.
void endedWithout(Reply &reply, End end)
{
    std::vector<filecall::Entry> answered = std::move(reply.entries);
    drop(reply);
    reply.entries = std::move(answered);
    reply.end = end;
}

// The system's mounts as they are now, read again whenever they change, and
// which of them answer every call (a local disk or memory: the calls there
// are made in this process) and which may stop answering (the helper makes
// those).
class Mounts
{
public:
    static std::shared_ptr<const Mounts> now()
    {
        static Watch *watch = new Watch; // never destroyed: calls may come as the process ends
        return watch->now();
    }

    const MountTable &table() const { return m_table; }
    int root() const { return m_root; }
    bool stays(int mount) const
    {
        return std::find(m_staying.begin(), m_staying.end(), mount) != m_staying.end();
    }

private:
    // The table read again on every change of the system's mounts: the
    // kernel tells a change once, to the one look that sees it.
    struct Watch {
        std::mutex mutex;
        std::shared_ptr<const Mounts> current = read();
        MountChanges changes;

        std::shared_ptr<const Mounts> now()
        {
            const bool fresh = changes.seen();
            std::lock_guard lock(mutex);
            if (fresh)
                current = read();
            return current;
        }
    };

    static std::shared_ptr<const Mounts> read()
    {
        auto mounts = std::make_shared<Mounts>();
        mounts->m_table = MountTable::read();
        mounts->m_root = mounts->m_table.mountOf("/");
        mounts->m_staying = mounts->m_table.localMounts();
        return mounts;
    }

    MountTable m_table;
    int m_root = -1;
    std::vector<int> m_staying;
};

// The root's mount, where every call begins: the helper says only the
// mounts it goes on to.
int rootMount()
{
    return Mounts::now()->root();
}

// A folder's path as the calls compare it: its bytes, cleaned, with no '/'
// at its end (but the root's).
std::string cleanedFolder(const QString &folder)
{
    return nativePath(QDir::cleanPath(folder)).toStdString();
}

// Folders taken for shares whatever their mount (tests and benchmarks).
class ShareFolders
{
public:
    static ShareFolders &instance()
    {
        static ShareFolders *folders = new ShareFolders;
        return *folders;
    }

    void add(const std::string &folder)
    {
        std::lock_guard lock(m_mutex);
        m_folders.push_back(folder);
        m_any = true;
    }
    void remove(const std::string &folder)
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find(m_folders.begin(), m_folders.end(), folder);
        if (it != m_folders.end())
            m_folders.erase(it);
        m_any = !m_folders.empty();
    }
    bool any() const { return m_any; }
    bool holds(const std::string &path)
    {
        if (!m_any)
            return false;
        std::lock_guard lock(m_mutex);
        return std::any_of(m_folders.begin(), m_folders.end(), [&path](const std::string &folder) {
            return folder == "/" || (path.compare(0, folder.size(), folder) == 0 &&
                                     (path.size() == folder.size() || path[folder.size()] == '/'));
        });
    }

private:
    ShareFolders()
    {
        // FOLVANE_SHARE_FOLDERS (tests and benchmarks only): folders, apart
        // by ':', whose calls go to the helper as a share's do.
        const QByteArray named = qgetenv("FOLVANE_SHARE_FOLDERS");
        for (const QByteArray &folder : named.split(':'))
            if (!folder.isEmpty())
                m_folders.push_back(cleanedFolder(pathFromNative(folder)));
        m_any = !m_folders.empty();
    }

    std::mutex m_mutex;
    std::vector<std::string> m_folders;
    std::atomic<bool> m_any{false};
};

// A call made in this process, on a mount that answers every call. It goes
// no further than such a mount: as soon as it is about to ask anything of
// another (a share, a link that leads to one), or of a folder taken for a
// share, it stops there, having changed nothing, and is made by the helper.
class Here final : public filecall::Channel
{
public:
    Here(const Mounts &mounts, Reply &reply, bool opens) : m_mounts(mounts), m_reply(reply), m_opens(opens) {}

    bool elsewhere() const { return m_elsewhere; }

    Word entering(int mount, bool) override
    {
        if (m_mounts.stays(mount))
            return Word::Go;
        m_elsewhere = true;
        return Word::Gone;
    }
    bool mayLook(const std::string &path) override
    {
        if (!ShareFolders::instance().holds(path))
            return true;
        m_elsewhere = true;
        return false;
    }
    // The table is read again on every change of the system's mounts as a
    // call begins, and every mount on the way answers every call.
    bool everyMountKnown() const override { return true; }
    bool mayLook(int fd) override
    {
        if (!ShareFolders::instance().any())
            return true;
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        std::string path(4096, '\0');
        const ssize_t length = ::readlink(link, path.data(), path.size());
        path.resize(length > 0 ? size_t(length) : 0);
        return mayLook(path);
    }

    void entries(const std::vector<filecall::Entry> &entries, int fd) override
    {
        m_reply.entries.insert(m_reply.entries.end(), entries.begin(), entries.end());
        // OpenEach: one name at a time, each with its descriptor or none.
        if (m_opens)
            m_reply.entryFds.push_back(fd);
    }
    void data(const char *bytes, size_t size) override { m_reply.data.append(bytes, size); }
    void done(const filecall::Done &done, int fd) override
    {
        m_reply.end = End::Answered;
        m_reply.done = done;
        m_reply.fd = fd;
    }

    bool abandoned(bool &) override { return false; }
    [[noreturn]] void endAbandoned() override { std::abort(); }

private:
    const Mounts &m_mounts;
    Reply &m_reply;
    const bool m_opens;
    bool m_elsewhere = false;
};

// The conversation of one request with one helper; NotMade when the helper
// went before it answered (it may have been killed from outside: the call
// is tried again in a fresh one). `mount`: where the helper is as it
// begins, until it says another.
Reply converse(Helper &helper, const filecall::Request &request, int attached, unsigned quits,
               HeldGates &gates, int mount)
{
    Reply reply;
    const std::string asked = filecall::encode(request);
    if (!sendPacket(helper.socket, asked.data(), asked.size(),
                    attached >= 0 ? std::vector<int>{attached} : std::vector<int>{}))
        return reply;
    ++g_sent[size_t(request.op)];
    // Most calls answer within microseconds: the helper's work is watched
    // (a few reads of /proc each look) only once a call has waited a look's
    // interval, well within the stuck stretch.
    const auto sent = std::chrono::steady_clock::now();
    std::optional<ChildWork> work;
    std::string packet;
    int asleepLooks = 0;
    for (bool first = true;; first = false) {
        std::vector<int> fds;
        // The first look waits longest: most calls answer within it, and a
        // stop is looked at in between.
        switch (hear(helper, packet, fds, first ? 5 : kStopLookMs)) {
        case Heard::Gone:
            drop(reply);
            return reply;
        case Heard::Packet: {
            asleepLooks = 0; // it said something: it was at work
            const int fd = fds.empty() ? -1 : fds.front();
            const auto type = filecall::answerType(packet);
            bool understood = true;
            bool asks = false;
            if (type == filecall::AnswerType::Mount) {
                understood = filecall::decodeMount(packet, mount, asks) && fd < 0;
                if (understood && asks) {
                    // It was let into no more than it asks for now.
                    gates.leave();
                    const MountGates::Entry entered =
                        MountGates::instance().enter(mount, quits, pathAbout(request));
                    if (entered == MountGates::Entry::In)
                        gates.mounts.push_back(mount);
                    const char word = entered == MountGates::Entry::In ? filecall::goOn : filecall::mountGone;
                    if (entered == MountGates::Entry::Stopped || !sendPacket(helper.socket, &word, 1, {})) {
                        Pool::end(std::exchange(helper, {}), false);
                        drop(reply);
                        reply.end = entered == MountGates::Entry::Stopped ? End::Stopped : End::NotMade;
                        return reply;
                    }
                }
            } else if (type == filecall::AnswerType::Entries) {
                const size_t before = reply.entries.size();
                understood =
                    filecall::decodeEntries(packet, reply.entries) && reply.entries.size() <= kMostEntries;
                if (request.op == filecall::Op::OpenEach) {
                    // One name a packet, each with its descriptor when it was opened.
                    understood = understood && reply.entries.size() == before + 1 &&
                                 reply.entries.size() <= request.names.size();
                    if (understood) {
                        handed::remember(fd, mount);
                        reply.entryFds.push_back(fd);
                    }
                } else {
                    understood = understood && fd < 0;
                }
            } else if (type == filecall::AnswerType::Data) {
                std::string data;
                understood = filecall::decodeData(packet, data) && fd < 0 &&
                             reply.data.size() + data.size() <= size_t(request.length);
                reply.data += data;
            } else if (type == filecall::AnswerType::Done && filecall::decodeDone(packet, reply.done) &&
                       (fd < 0 || request.op == filecall::Op::Open)) {
                // The handle of the file opened: on the mount the walk ended in.
                handed::remember(fd, mount);
                reply.end = End::Answered;
                reply.fd = fd;
                return reply;
            } else {
                understood = false;
            }
            if (!understood) {
                if (fd >= 0)
                    ::close(fd);
                // A helper that says what it may not is ended, and the call
                // is not made again.
                Pool::end(std::exchange(helper, {}), false);
                drop(reply);
                reply.end = End::NotMade;
                return reply;
            }
            continue;
        }
        case Heard::Nothing:
            break;
        }
        const bool placing = request.op == filecall::Op::Place;
        const bool quit = g_quits != quits;
        // A call the run's Stop spares (what it writes into its own folder)
        // is waited for while its helper is at work; one asleep on a few
        // looks in a row waits on a share that stopped answering, and the
        // Stop ends the wait there. A placement is then handed over: the
        // helper finishes it alone, so the output is never left half placed.
        asleepLooks = !quit && StopScope::stopRequested() ? asleepLooks + int(asleepNow(helper.pid)) : 0;
        const bool sparedButAsleep = asleepLooks >= kAsleepLooksOnStop;
        if (placing && (quit || sparedButAsleep)) {
            if (!quit) {
                const char word = filecall::finishAlone;
                sendPacket(helper.socket, &word, 1, {});
            }
            // Quit: the helper sees its conversation end, removes its work
            // name and ends; the process's end takes it otherwise.
            const pid_t pid = helper.pid;
            ::close(helper.socket);
            helper = {};
            // One handed over sleeps on the share it places into: the
            // run's later calls there answer at once rather than put
            // another helper to sleep beside it.
            if (!quit && mount != rootMount())
                goneshares::hold(mount, pid);
            letGoUnended(pid);
            reply = {};
            reply.end = End::Stopped;
            reply.handedOver = !quit;
            return reply;
        }
        if (sparedButAsleep || stopNow(quits, pathAbout(request))) {
            const pid_t pid = helper.pid;
            ::close(helper.socket);
            helper = {};
            // A plain stop learns nothing of the share. But a spared call's
            // helper seen asleep after the stop, that a kill does not end
            // either, sleeps on the mount it was in, as one found stuck
            // does: while it is let go, that share is gone for the calls the
            // run still makes in its folder. Any other that a kill does not
            // end at once may sleep there: the mount's turn stays its.
            const ChildEnd ended = endChild(pid, false, {}, false);
            const bool inGate =
                std::find(gates.mounts.begin(), gates.mounts.end(), mount) != gates.mounts.end();
            if (sparedButAsleep && ended.letGo && mount != rootMount())
                goneshares::holdWhileLetGo(mount, pid);
            else if (ended.letGo && inGate && mount != rootMount())
                goneshares::holdTurn(mount, pid);
            endedWithout(reply, End::Stopped);
            return reply;
        }
        if (!work) {
            if (std::chrono::steady_clock::now() - sent < std::chrono::milliseconds(ChildWork::lookMs))
                continue;
            work.emplace(helper.pid, ChildWork::Waits::FileSystemsToo);
        }
        if (work->lookWhenDue() != ChildWork::State::Stuck)
            continue;
        // Asleep without any work for the whole stretch: the share does not
        // answer. A helper that does not end when killed sleeps on it, and
        // holds it gone until it ends.
        const pid_t pid = helper.pid;
        ::close(helper.socket);
        helper = {};
        if (placing) {
            // Not killed: once its call returns it sees its conversation
            // ended and removes its work name from the target's folder.
            goneshares::hold(mount, pid);
            letGoUnended(pid);
        } else {
            endShareReader(pid, mount, true);
        }
        endedWithout(reply, End::Unanswered);
        return reply;
    }
}

} // namespace

namespace
{

// Makes the call in this thread where it stays on mounts that answer every
// call; false, having changed nothing, where it would go further.
bool answeredHere(const filecall::Request &request, int attached, Reply &reply)
{
    const std::shared_ptr<const Mounts> mounts = Mounts::now();
    if (!mounts->stays(mounts->root()))
        return false;
    Here here(*mounts, reply, request.op == filecall::Op::OpenEach);
    filecall::serve(request, attached, mounts->table(), mounts->root(), here);
    if (!here.elsewhere() && reply.end == End::Answered) {
        reply.madeHere = true;
        return true;
    }
    drop(reply);
    return false;
}

// Lets the call into the mounts of shares on the way to the paths it is
// about, in the order it meets them, as they will be met: it asks the helper
// nothing more for them. Gone or Stopped when one of them is gone, or the
// wait for one was stopped.
MountGates::Entry letIn(filecall::Request &request, unsigned quits, HeldGates &held)
{
    const std::shared_ptr<const Mounts> mounts = Mounts::now();
    std::vector<int> mountsOnTheWay;
    const auto add = [&](const std::string &path) {
        if (path.empty() || path.front() != '/')
            return;
        for (const auto &[mount, point] : mounts->table().mountsOnTheWay(path))
            if (mount != mounts->root() &&
                std::find(mountsOnTheWay.begin(), mountsOnTheWay.end(), mount) == mountsOnTheWay.end())
                mountsOnTheWay.push_back(mount);
    };
    add(request.path);
    if (request.op == filecall::Op::Place && !request.names.empty())
        add(request.names.front());
    else
        add(request.target);
    for (const int mount : mountsOnTheWay) {
        const MountGates::Entry entered = MountGates::instance().enter(mount, quits, pathAbout(request));
        if (entered != MountGates::Entry::In)
            return entered;
        held.mounts.push_back(mount);
        request.grantedMounts.push_back(mount);
    }
    return MountGates::Entry::In;
}

} // namespace

Reply ask(filecall::Request request, int attached)
{
    Reply reply;
    if (g_direct || t_ownFiles > 0 || !Pool::instance().available())
        return reply;
    const unsigned quits = g_quits;
    if (stopNow(quits, pathAbout(request))) {
        reply.end = End::Stopped;
        return reply;
    }
    for (const int mount : goneshares::mounts())
        request.goneMounts.push_back(mount);
    // A handle's file is the helper's to reach, whatever its mount. The
    // helper is on that mount from its first step, as it takes the file from
    // the keeper (and closes the copy it was given, which on a share waits
    // for the server): a call on a file of a share held gone answers at once.
    const bool handle = attached >= 0 && handed::isHandle(attached);
    const int startMount = handle ? handed::mountOf(attached) : rootMount();
    if (handle && goneshares::holds(startMount)) {
        reply.end = End::Unanswered;
        return reply;
    }
    if (handle || !answeredHere(request, attached, reply)) {
        // A file the helper opens is given to the keeper: only its handle
        // comes back (platform/handedfiles.h).
        std::shared_ptr<const int> keeper;
        if ((request.op == filecall::Op::Open || request.op == filecall::Op::OpenEach) &&
            !(request.flags & filecall::probeOnly)) {
            keeper = Keeper::instance().intake();
            if (!keeper)
                return reply;
            attached = *keeper;
        }
        HeldGates held;
        switch (letIn(request, quits, held)) {
        case MountGates::Entry::Gone:
            reply.end = End::Unanswered;
            return reply;
        case MountGates::Entry::Stopped:
        case MountGates::Entry::Taken: // only a try is refused so
            reply.end = End::Stopped;
            return reply;
        case MountGates::Entry::In:
            break;
        }
        // A helper that went before it answered may have been ended from
        // outside: a fresh one is asked once more.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Helper helper = Pool::instance().take();
            struct Out {
                ~Out() { Pool::instance().out(); }
            } out;
            if (helper.pid <= 0)
                return reply;
            reply = converse(helper, request, attached, quits, held, startMount);
            if (helper.pid > 0) {
                if (reply.end == End::Answered)
                    Pool::instance().giveBack(helper);
                else
                    Pool::end(helper, true);
            }
            if (reply.end != End::NotMade)
                break;
        }
    }
    if (reply.end == End::Answered && reply.done.gone)
        endedWithout(reply, End::Unanswered);
    return reply;
}

std::uint64_t sentToHelpers(filecall::Op op)
{
    return g_sent[size_t(op)];
}

int callsWaitingForAShare()
{
    return MountGates::instance().waiting();
}

void dropIdleHelpers()
{
    Pool::instance().dropIdle();
}

bool routed()
{
    return !g_direct;
}

void callDirectly()
{
    g_direct = true;
}

void quitAll()
{
    ++g_quits;
}

namespace
{

MountTurn::Entry turnEntry(MountGates::Entry entered)
{
    switch (entered) {
    case MountGates::Entry::In:
        return MountTurn::Entry::In;
    case MountGates::Entry::Gone:
        return MountTurn::Entry::Gone;
    case MountGates::Entry::Stopped:
        return MountTurn::Entry::Stopped;
    case MountGates::Entry::Taken:
        break;
    }
    return MountTurn::Entry::Taken;
}

} // namespace

MountTurn::MountTurn(int mount, std::function<bool()> stopped)
    : m_mount(mount), m_entry(turnEntry(MountGates::instance().enter(mount, g_quits, {}, stopped)))
{
}

MountTurn MountTurn::tryTake(int mount)
{
    return MountTurn(mount, turnEntry(MountGates::instance().tryEnter(mount)));
}

MountTurn::MountTurn(MountTurn &&other) noexcept
    : m_mount(other.m_mount), m_entry(std::exchange(other.m_entry, Entry::Taken))
{
}

MountTurn::~MountTurn()
{
    if (m_entry == Entry::In)
        MountGates::instance().leave(m_mount);
}

SparedScope::SparedScope()
{
    ++t_spared;
}

SparedScope::~SparedScope()
{
    --t_spared;
}

OwnFiles::OwnFiles()
{
    ++t_ownFiles;
}

OwnFiles::~OwnFiles()
{
    --t_ownFiles;
}

TakenForShare::TakenForShare(const QString &folder) : m_folder(cleanedFolder(folder))
{
    ShareFolders::instance().add(m_folder);
}

TakenForShare::~TakenForShare()
{
    ShareFolders::instance().remove(m_folder);
}

StopScope::StopScope(std::function<bool()> stopped, const QString &spared)
    : m_stopped(std::move(stopped)), m_outer(t_scope)
{
    if (!spared.isEmpty()) {
        m_spared = QFile::encodeName(QDir::cleanPath(QDir(spared).absolutePath())).toStdString();
        if (m_spared.empty() || m_spared.back() != '/')
            m_spared += '/';
    }
    t_scope = this;
}

StopScope::StopScope(const std::atomic<bool> *stopped, const QString &spared)
    : StopScope(std::function<bool()>([stopped] { return stopped && stopped->load(); }), spared)
{
}

StopScope::~StopScope()
{
    t_scope = m_outer;
}

bool StopScope::stopRequested()
{
    for (const StopScope *scope = t_scope; scope; scope = scope->m_outer)
        if (scope->m_stopped && scope->m_stopped())
            return true;
    return false;
}

bool StopScope::stopRequested(const std::string &path)
{
    for (const StopScope *scope = t_scope; scope; scope = scope->m_outer) {
        const bool spares =
            !scope->m_spared.empty() && (path + '/').compare(0, scope->m_spared.size(), scope->m_spared) == 0;
        if (!spares && scope->m_stopped && scope->m_stopped())
            return true;
    }
    return false;
}

} // namespace filecalls

ChildWork::Waits readerWaits(int mount, const std::vector<int> &descriptors)
{
    const std::shared_ptr<const filecalls::Mounts> mounts = filecalls::Mounts::now();
    // A pipe's or a socket's mount is none of the table's.
    const auto onShare = [&mounts](int on) { return mounts->table().lists(on) && !mounts->stays(on); };
    return onShare(mount) || std::any_of(descriptors.begin(), descriptors.end(),
                                         [&](int fd) { return onShare(mountOfDescriptor(fd)); })
               ? ChildWork::Waits::FileSystemsToo
               : ChildWork::Waits::AsleepOnly;
}

} // namespace platform
