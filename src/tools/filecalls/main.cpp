// The file-call helper: makes the calls on a user's files and folders that
// may never return (looking a name up, stat, open(), listing a folder,
// reading a file's first bytes, moving and removing a file, putting an
// output in place) on behalf of the application, so that a share whose
// server went away holds this process and not the application. The
// application waits for the answer as it waits for any child of its own
// (platform/childwork.h) and lets this process go when it sleeps too long
// (platform/child.h).
//
// It reads requests on its standard input and answers on its standard
// output, both ends of one packet socket the application made
// (platform/filecallprotocol.h); how each call is made is
// platform/filecallserver.h's, which the application shares for the calls
// it makes itself.
//
// One request at a time; it ends with the application.
//
// Started with "keep", it is the keeper of the files the helpers open on
// shares instead (platform/handedfiles.h): the application holds a handle of
// each, never the file.

#include "platform/addresslimit.h"
#include "platform/filecallprotocol.h"
#include "platform/filecallserver.h"
#include "platform/handedfiles.h"
#include "platform/mounttable.h"
#include "platform/packets.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{

namespace fc = platform::filecall;

// A placement is under way: a hang-up of the application leaves it to this
// process's own thread, which finishes it (handed over) or removes its work
// name (let go), and only then ends. The application's end leaves it so
// only once it was handed over (handedOver()).
std::atomic<bool> g_placing{false};

// Whether the application's next word hands the placement under way over,
// waiting for a word when `wait`. That word is never taken off the
// conversation: the watch on the application's end finds it there, however
// far this process's own thread has got.
bool handedOver(bool wait = false)
{
    char word = 0;
    return ::recv(STDIN_FILENO, &word, 1, MSG_PEEK | (wait ? 0 : MSG_DONTWAIT)) == 1 &&
           word == fc::finishAlone;
}

// The conversation with the application, over standard input and output.
class Conversation final : public fc::Channel
{
public:
    Word entering(int mount, bool asks) override
    {
        send(fc::encodeMount(mount, asks));
        if (!asks)
            return Word::Go;
        // A placement handed over meanwhile goes on alone (only a placement
        // is ever handed over).
        if (handedOver(true))
            return Word::Alone;
        char word = 0;
        std::vector<int> fds;
        const ssize_t got = platform::receivePacket(STDIN_FILENO, &word, 1, fds, 0);
        return got == 1 && word == fc::goOn ? Word::Go : Word::Gone;
    }
    bool mayLook(const std::string &) override { return true; }
    bool mayLook(int) override { return true; }

    void entries(const std::vector<fc::Entry> &entries, int fd) override
    {
        std::vector<fc::Entry> said = entries;
        const int handle = handleFor(fd, said.empty() ? nullptr : &said.back().ownError);
        const std::vector<std::string> packets = fc::encodeEntries(said);
        for (size_t i = 0; i < packets.size(); ++i)
            send(packets[i], i + 1 == packets.size() ? handle : -1);
        if (handle >= 0)
            ::close(handle);
    }
    void data(const char *bytes, size_t size) override { send(fc::encodeData(bytes, size)); }
    void done(const fc::Done &done, int fd) override
    {
        fc::Done said = done;
        const int handle = handleFor(fd, &said.error);
        send(fc::encodeDone(said), handle);
        if (handle >= 0)
            ::close(handle);
    }

    // The keeper of the files this request opens (the descriptor it came
    // with), or -1.
    void keepWith(int keeper) { m_keeper = keeper; }

    bool abandoned(bool &alone) override
    {
        pollfd watch{STDIN_FILENO, POLLIN | POLLRDHUP, 0};
        if (::poll(&watch, 1, 0) <= 0)
            return false;
        if (handedOver()) {
            alone = true;
            return false;
        }
        char word = 0;
        const ssize_t got = ::recv(STDIN_FILENO, &word, 1, MSG_DONTWAIT);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR) ||
               (watch.revents & (POLLRDHUP | POLLHUP));
    }
    [[noreturn]] void endAbandoned() override { ::_exit(0); }

private:
    // An opened file never goes to the application: the keeper takes it,
    // and the application gets its handle. This process's own copy is closed
    // before anything is answered: should that close wait on a share that
    // stopped answering, the call is said not to answer, as it does not.
    int handleFor(int file, int *error) const
    {
        if (file < 0)
            return -1;
        const int handle = platform::handed::handOver(file, m_keeper);
        ::close(file);
        if (handle < 0 && error && *error == 0)
            *error = EIO;
        return handle;
    }

    int m_keeper = -1;

    static void send(const std::string &packet, int fd = -1)
    {
        platform::sendPacket(STDOUT_FILENO, packet.data(), packet.size(),
                             fd >= 0 ? std::vector<int>{fd} : std::vector<int>{});
    }
};

// The system's mounts, read again whenever they change.
class Mounts
{
public:
    Mounts() : m_table(platform::MountTable::read()), m_root(m_table.mountOf("/")) {}
    void refresh()
    {
        if (m_changes.seen()) {
            m_table = platform::MountTable::read();
            m_root = m_table.mountOf("/");
        }
    }
    const platform::MountTable &table() const { return m_table; }
    int root() const { return m_root; }

private:
    platform::MountTable m_table;
    int m_root = -1;
    platform::MountChanges m_changes;
};

} // namespace

// The requests whose descriptor is a file of the application's (or a
// handle of one), and the ones whose descriptor is the keeper's intake.
bool readsAttached(fc::Op op)
{
    return op == fc::Op::FactsOf || op == fc::Op::Read || op == fc::Op::OpenForWriting;
}
bool keepsOpened(fc::Op op)
{
    return op == fc::Op::Open || op == fc::Op::OpenEach;
}

int main(int argc, char *argv[])
{
    platform::takeFileSizeLimitAsFailedWrite();
    if (argc == 2 && std::strcmp(argv[1], "keep") == 0) {
        platform::endWithApplication();
        return platform::handed::keep(STDIN_FILENO);
    }
    platform::endWithApplication(&g_placing, [] { return handedOver(); });
    Mounts mounts;
    Conversation conversation;
    std::string packet(fc::maxPacketBytes, '\0');
    for (;;) {
        std::vector<int> fds;
        packet.resize(fc::maxPacketBytes);
        const ssize_t received = platform::receivePacket(STDIN_FILENO, packet.data(), packet.size(), fds, 1);
        if (received < 0)
            return 0;
        packet.resize(size_t(received));
        const int attached = fds.empty() ? -1 : fds.front();
        fc::Request request;
        if (!fc::decode(packet, request)) {
            if (attached >= 0)
                ::close(attached);
            return 2;
        }
        mounts.refresh();
        g_placing = request.op == fc::Op::Place;
        const bool keeps = keepsOpened(request.op);
        conversation.keepWith(keeps ? attached : -1);
        if (readsAttached(request.op) && attached >= 0 && !platform::handed::take(attached)) {
            // The keeper is gone, and the file with it.
            fc::Done done;
            done.error = EIO;
            conversation.done(done, -1);
        } else {
            fc::serve(request, keeps ? -1 : attached, mounts.table(), mounts.root(), conversation);
        }
        g_placing = false;
        conversation.keepWith(-1);
        if (attached >= 0)
            ::close(attached);
    }
}
