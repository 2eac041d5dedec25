#include "pagehelper/pagehelperpool.h"

#include "platform/apppaths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform
{

namespace
{

// How often a waiting request looks at its cancel flag.
constexpr int cancelPollMs = 10;

Error failure(ErrorKind kind, const char *words)
{
    return Error{kind, QString::fromUtf8(words)};
}

} // namespace

PageHelperPool::PageHelperPool(Settings settings)
    : m_settings(std::move(settings)), m_regions(std::max(1, m_settings.processes), PictureRegions::Limits{})
{
    m_helpers.resize(size_t(std::max(1, m_settings.processes)));
}

PageHelperPool::~PageHelperPool()
{
    // No request can be in flight while the pool goes.
    for (Helper &helper : m_helpers)
        stop(helper);
}

QString PageHelperPool::bundledProgram()
{
    return contentsDir() + "/MacOS/pagehelper";
}

PageHelperPool &PageHelperPool::shared()
{
    static PageHelperPool pool(Settings{bundledProgram()});
    return pool;
}

PageHelperPool &PageHelperPool::forRuns()
{
    static PageHelperPool pool(
        Settings{bundledProgram(), std::max(2, QThread::idealThreadCount()), runMemoryLimitMb});
    return pool;
}

bool PageHelperPool::available() const
{
    return ::access(QFile::encodeName(m_settings.program).constData(), X_OK) == 0;
}

bool PageHelperPool::start(Helper &helper)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    const QByteArray program = QFile::encodeName(m_settings.program);
    const QByteArray limit = QByteArray::number(m_settings.memoryLimitMb);
    char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>("--memory-mb"),
                    const_cast<char *>(limit.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper's end becomes its standard input and output; dup2 clears the
    // close-on-exec flag of the copies only.
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (failed != 0) {
        ::close(pair[0]);
        return false;
    }
    std::lock_guard lock(m_mutex);
    helper.pid = pid;
    helper.socket = pair[0];
    return true;
}

void PageHelperPool::stop(Helper &helper)
{
    if (helper.socket >= 0)
        ::close(helper.socket);
    if (helper.pid > 0) {
        ::kill(helper.pid, SIGKILL);
        while (::waitpid(helper.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    helper.pid = -1;
    helper.socket = -1;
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

void PageHelperPool::replace(int slot)
{
    Helper &helper = m_helpers[size_t(slot)];
    Helper gone;
    {
        std::lock_guard lock(m_mutex);
        std::swap(gone.pid, helper.pid);
        std::swap(gone.socket, helper.socket);
    }
    // Reaped first: only then can nothing write the regions it was lent.
    stop(gone);
    m_regions.helperReplaced(slot);
}

int PageHelperPool::acquire(const QString &path)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The helper that read this document last holds it open; otherwise a
        // running one that waits; a new one only when every running one is
        // at work, so that there are never more helpers than pages in flight.
        int chosen = -1;
        int rank = 4;
        for (size_t slot = 0; slot < m_helpers.size(); ++slot) {
            const Helper &helper = m_helpers[slot];
            if (helper.busy)
                continue;
            const int r = helper.pid <= 0             ? 3
                          : helper.lastPath == path   ? 0
                          : helper.lastPath.isEmpty() ? 1
                                                      : 2;
            if (r < rank) {
                rank = r;
                chosen = int(slot);
            }
        }
        if (chosen >= 0) {
            m_helpers[size_t(chosen)].busy = true;
            m_helpers[size_t(chosen)].lastPath = path;
            return chosen;
        }
        m_freed.wait(lock);
    }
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
        // A helper at work now lets go when it answers, as no hold is left.
        for (size_t slot = 0; slot < m_helpers.size(); ++slot) {
            Helper &helper = m_helpers[slot];
            if (!helper.busy && helper.keeps) {
                helper.busy = true;
                taken.push_back(int(slot));
            }
        }
    }
    for (const int slot : taken) {
        letGo(slot);
        release(slot);
    }
}

void PageHelperPool::letGo(int slot)
{
    Helper &helper = m_helpers[size_t(slot)];
    helper.keeps = false;
    helper.lastPath.clear();
    if (helper.pid <= 0)
        return;
    pagehelper::Request request;
    request.op = pagehelper::Op::Release;
    // A helper that does not let go in time is replaced: then nothing is kept.
    constexpr int letGoMs = 5000;
    pollfd watch{helper.socket, POLLIN, 0};
    QByteArray reply;
    int fd = -1;
    pagehelper::Answer answer;
    const bool done = pagehelper::sendPacket(helper.socket, pagehelper::encode(request)) &&
                      ::poll(&watch, 1, letGoMs) == 1 &&
                      pagehelper::receivePacket(helper.socket, reply, fd) && fd < 0 &&
                      pagehelper::decode(reply, answer) && answer.ok;
    if (fd >= 0)
        ::close(fd);
    if (!done)
        replace(slot);
}

void PageHelperPool::release(int slot)
{
    {
        std::lock_guard lock(m_mutex);
        m_helpers[size_t(slot)].busy = false;
    }
    m_freed.notify_one();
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

Result<pagehelper::Answer> PageHelperPool::ask(const pagehelper::Request &request, int deadlineMs,
                                               const std::atomic<bool> *cancel, int openDocument,
                                               QImage *picture, int *attached)
{
    const int slot = acquire(request.path);
    // Only this thread touches the slot's process while it is marked busy.
    Helper &helper = m_helpers[size_t(slot)];
    helper.keeps = true;
    // Without a hold, the helper keeps nothing once it has answered.
    struct Releaser {
        PageHelperPool *pool;
        int slot;
        ~Releaser()
        {
            bool held;
            {
                std::lock_guard lock(pool->m_mutex);
                held = pool->m_holds > 0;
            }
            if (!held)
                pool->letGo(slot);
            pool->release(slot);
        }
    } releaser{this, slot};

    // A picture goes into memory the helper wrote before, when some waits.
    PictureRegions::Region *lent = nullptr;
    pagehelper::Request asked = request;
    bool sent = false;
    // A helper that died since its last answer is found out here and replaced.
    for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
        if (helper.pid > 0 && !idleAndAlive(helper))
            replace(slot);
        if (helper.pid <= 0 && !start(helper))
            return failure(ErrorKind::Unsupported, "The page reader could not be started");
        std::vector<int> fds;
        if (openDocument >= 0)
            fds.push_back(openDocument);
        // A run's pages only: a preview may be kept long, and small.
        if (picture && request.op == pagehelper::Op::Page) {
            lent = m_regions.lend(slot);
            asked.regionId = PictureRegions::idOf(lent);
            asked.freshId = m_regions.newId(slot);
            asked.keepRegions = m_regions.held(slot);
            if (lent)
                fds.push_back(PictureRegions::fileOf(lent));
        }
        sent = pagehelper::sendPacket(helper.socket, pagehelper::encode(asked), fds);
        if (!sent) {
            replace(slot);
            m_regions.drop(std::exchange(lent, nullptr));
        }
    }
    if (!sent)
        return failure(ErrorKind::Damaged, "The page could not be read");
    // From here on a request that gets no answer replaces its helper, reaped,
    // and the region lent to it goes with it.
    struct Lent {
        PictureRegions &regions;
        PictureRegions::Region *region;
        ~Lent() { regions.drop(region); }
    } unanswered{m_regions, lent};

    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (cancel && cancel->load()) {
            replace(slot);
            return failure(ErrorKind::Stopped, "The page was no longer wanted");
        }
        const qint64 left = deadlineMs - clock.elapsed();
        if (left <= 0) {
            replace(slot);
            return failure(ErrorKind::TooLarge, "The page takes too long to read");
        }
        pollfd watch{helper.socket, POLLIN, 0};
        const int ready = ::poll(&watch, 1, int(std::min<qint64>(left, cancel ? cancelPollMs : left)));
        if (ready < 0 && errno != EINTR) {
            replace(slot);
            return failure(ErrorKind::Damaged, "The page could not be read");
        }
        if (ready > 0)
            break;
    }

    QByteArray reply;
    pagehelper::Answer answer;
    int pictureFd = -1;
    if (!pagehelper::receivePacket(helper.socket, reply, pictureFd) || !pagehelper::decode(reply, answer)) {
        // The helper died on this request (out of memory, an abort inside a
        // library, a crash) or said something we do not understand.
        if (pictureFd >= 0)
            ::close(pictureFd);
        replace(slot);
        return failure(ErrorKind::Damaged, "The page could not be read");
    }
    // The helper answered: it is done with the lent region.
    unanswered.region = nullptr;
    // A picture that is not what was asked for is refused before it is mapped.
    if (picture && answer.ok && pagehelper::answersRequest(asked, answer)) {
        *picture = receivedPicture(slot, answer, pictureFd, lent, asked.freshId);
    } else if (attached && answer.ok && !picture) {
        *attached = pictureFd;
        m_regions.giveBack(lent);
    } else {
        if (pictureFd >= 0)
            ::close(pictureFd);
        m_regions.giveBack(lent);
    }
    return answer;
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

Result<HelperPage> PageHelperPool::picture(const pagehelper::Request &request, int deadlineMs,
                                           const std::atomic<bool> *cancel, int openDocument)
{
    QImage image;
    Result<pagehelper::Answer> asked = ask(request, deadlineMs, cancel, openDocument, &image);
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
                                          int maxWidth, int maxHeight, double maxDpi, int deadlineMs,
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
    return picture(request, deadlineMs, cancel, openDocument);
}

Result<HelperPage> PageHelperPool::page(const QString &path, const QString &password, int page, double dpi,
                                        int maxSide, int deadlineMs, const std::atomic<bool> *cancel,
                                        int openDocument, pagehelper::Shape shape, pagehelper::Box box,
                                        int bandTop, int bandRows)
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
    return picture(request, deadlineMs, cancel, openDocument);
}

Result<int> PageHelperPool::pageCount(const QString &path, const QString &password, int deadlineMs,
                                      const std::atomic<bool> *cancel, int openDocument)
{
    pagehelper::Request request;
    request.op = pagehelper::Op::Pages;
    request.path = path;
    request.password = password;
    Result<pagehelper::Answer> asked = ask(request, deadlineMs, cancel, openDocument, nullptr);
    if (!asked)
        return asked.error();
    if (!asked->ok)
        return Error{asked->kind, asked->message};
    return asked->pageCount;
}

Result<PageHelperPool::PageBox> PageHelperPool::pageBox(const QString &path, const QString &password,
                                                        int page, int deadlineMs,
                                                        const std::atomic<bool> *cancel, int openDocument,
                                                        pagehelper::Box box)
{
    pagehelper::Request request;
    request.op = pagehelper::Op::Box;
    request.box = box;
    request.path = path;
    request.password = password;
    request.page = page;
    Result<pagehelper::Answer> asked = ask(request, deadlineMs, cancel, openDocument, nullptr);
    if (!asked)
        return asked.error();
    if (!asked->ok)
        return Error{asked->kind, asked->message};
    return PageBox{QSizeF(asked->pointWidth, asked->pointHeight), asked->pageCount};
}

Result<PageHelperPool::TextAnswer> PageHelperPool::askText(const pagehelper::Request &request, int deadlineMs,
                                                           const std::atomic<bool> *cancel, int openDocument,
                                                           const char *unreadable)
{
    int fd = -1;
    Result<pagehelper::Answer> asked = ask(request, deadlineMs, cancel, openDocument, nullptr, &fd);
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
                                         int deadlineMs, const std::atomic<bool> *cancel, int openDocument)
{
    pagehelper::Request request;
    request.op = pagehelper::Op::Text;
    request.path = path;
    request.password = password;
    request.page = page;
    Result<TextAnswer> asked =
        askText(request, deadlineMs, cancel, openDocument, "The page's text could not be read");
    if (!asked)
        return asked.error();
    return QString::fromUtf8(asked->text);
}

Result<PageHelperPool::PdfFacts> PageHelperPool::pdfFacts(const QString &path, const QString &password,
                                                          int deadlineMs, const std::atomic<bool> *cancel,
                                                          int openDocument)
{
    pagehelper::Request request;
    request.op = pagehelper::Op::Info;
    request.path = path;
    request.password = password;
    constexpr const char *unreadable = "The document's information could not be read";
    Result<TextAnswer> asked = askText(request, deadlineMs, cancel, openDocument, unreadable);
    if (!asked)
        return asked.error();
    PdfFacts facts;
    facts.pageCount = asked->answer.pageCount;
    // A helper whose texts are not the texts asked for has gone wrong on the document.
    if (!pagehelper::decodeInfo(asked->text, facts))
        return failure(ErrorKind::Damaged, unreadable);
    return facts;
}

} // namespace platform
