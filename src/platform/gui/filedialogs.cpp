#include "platform/gui/filedialogs.h"

#include "platform/apppaths.h"
#include "platform/child.h"
#include "platform/childwork.h"
#include "platform/filenames.h"
#include "platform/gui/dialogs.h"
#include "platform/writeall.h"

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSocketNotifier>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QWindow>
#include <QtWidgets/private/qfiledialog_p.h>

#include <linux/sockios.h>

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace platform::dialogs
{

namespace
{

constexpr quint32 kFormat = 1;
// The most an answer may hold: a few thousand paths.
constexpr qsizetype kMostAnswerBytes = 16 * 1024 * 1024;
// How long the looks at a dialog's start folders are waited for, counting
// the time they are seen asleep.
constexpr qint64 kLookPatienceMs = 1000;
// How long a dialog process that answered is given to end by itself.
constexpr qint64 kEndingMs = 500;

// A label's text shown as written: a "&" is no mark of a shortcut key.
QString asWritten(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The looks of one lookAtFolders(), shared with its threads, which may
// outlive it.
struct Looks {
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<std::optional<bool>> folders;
    std::vector<pid_t> threads; // 0 until the look's thread runs
    std::vector<bool> waitedFor;
};

bool lookDirectly(const QString &path)
{
    struct stat facts {
    };
    return ::stat(nativePath(path).constData(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

// Adds a line of plain text under the dialog's other rows.
void addLine(QFileDialog &dialog, const QString &name, const QString &text)
{
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    if (!grid || text.isEmpty())
        return;
    auto *shown = new QLabel(text, &dialog);
    shown->setObjectName(name);
    shown->setTextFormat(Qt::PlainText);
    shown->setWordWrap(true);
    grid->addWidget(shown, grid->rowCount(), 0, 1, grid->columnCount());
}

// Tells once that a window has been drawn: its first exposure has been
// handled, its drawing with it.
class FirstDrawing : public QObject
{
public:
    FirstDrawing(QWindow *window, std::function<void()> then) : QObject(window), m_then(std::move(then))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWindow *>(watched);
        if (event->type() == QEvent::Expose && window && window->isExposed()) {
            window->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                const auto then = std::move(m_then);
                deleteLater();
                if (then)
                    then();
            });
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

bool isQuit(const QAction *action)
{
    return action && action->menuRole() == QAction::QuitRole;
}

// Keeps the application's windows from taking input while a dialog of
// another process stands above them, as a modal dialog of its own would:
// only a request to close gets through, and the Quit command, so that a
// dialog that hangs never keeps the application from ending. Its menus
// open, but no other item of theirs does anything. Windows made meanwhile
// (the question a close asks) take input as ever.
class InputGuard : public QObject
{
public:
    InputGuard()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            m_widgets.insert(window);
        qApp->installEventFilter(this);
    }
    ~InputGuard() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            break;
        default:
            return false;
        }
        if (auto *action = qobject_cast<QAction *>(watched))
            return !(event->type() == QEvent::Shortcut && isQuit(action));
        if (auto *menu = qobject_cast<QMenu *>(watched))
            return !takesInMenu(menu, event);
        if (qobject_cast<QMenuBar *>(watched))
            return false;
        // A window's input reaches the widget it is for, which is judged.
        if (qobject_cast<QWindow *>(watched))
            return false;
        if (auto *widget = qobject_cast<QWidget *>(watched))
            return m_widgets.count(widget->window()) > 0;
        // A shortcut's action.
        return event->type() == QEvent::Shortcut;
    }

private:
    // What a menu takes: moving through it and closing it, its Quit item
    // and the items that open other menus.
    static bool takesInMenu(QMenu *menu, QEvent *event)
    {
        const auto opens = [](const QAction *item) { return !item || item->menu() || isQuit(item); };
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return opens(menu->actionAt(static_cast<QMouseEvent *>(event)->position().toPoint()));
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            switch (static_cast<QKeyEvent *>(event)->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Escape:
            case Qt::Key_Home:
            case Qt::Key_End:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space:
                return menu->activeAction() && opens(menu->activeAction());
            default:
                return false;
            }
        default:
            return true;
        }
    }

    std::set<QWidget *> m_widgets;
};

// The window's busy state, from the request until the dialog has drawn its
// window (or the request has ended).
class BusyState
{
public:
    BusyState() { QApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BusyState() { end(); }
    BusyState(const BusyState &) = delete;
    BusyState &operator=(const BusyState &) = delete;
    void end()
    {
        if (!m_on)
            return;
        m_on = false;
        QApplication::restoreOverrideCursor();
    }

private:
    bool m_on = true;
};

// ---- The dialog's process ---------------------------------------------------

// Tells, while a dialog process waits for its request, once it has ended
// (killed, or crashed): its process descriptor turns readable then.
class EndWatch
{
public:
    EndWatch(pid_t pid, std::function<void()> ended) : m_fd(int(::syscall(SYS_pidfd_open, pid, 0)))
    {
        if (m_fd < 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [this, ended = std::move(ended)] {
                             // Told once; what is told may end this watch.
                             m_notifier->setEnabled(false);
                             QTimer::singleShot(0, qApp, ended);
                         });
    }
    ~EndWatch()
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    EndWatch(const EndWatch &) = delete;
    EndWatch &operator=(const EndWatch &) = delete;

private:
    int m_fd;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

struct DialogProcess {
    pid_t pid = -1;
    int toChild = -1;   // a socket: a write to one that ended fails rather than ending this process
    int fromChild = -1; // a pipe
    quint32 window = 0; // a window of its own on the X display, once it has named one
    std::shared_ptr<EndWatch> endWatch; // while it waits
};

// Two wait: one started as a dialog shows may still be building its own
// when that dialog is closed at once and another asked for, most of all on
// a busy machine, where a start takes a second; the other has long been
// ready by then.
constexpr size_t kKeptReady = 2;

struct ReadyKeeping {
    bool keep = false;
    std::deque<DialogProcess> waiting; // the oldest first
    // A dialog is asked for and has not drawn its window yet: no process
    // starts meanwhile, which would slow it.
    bool drawing = false;
    std::function<void(qint64)> shownListener;
    // Waiting processes that ended by themselves since a dialog was last
    // drawn: a program that cannot start (a display it cannot reach, a
    // broken install) is not started again and again for good, only at the
    // next request.
    int endedWaiting = 0;
    // Processes that answered and may still be keeping what their dialog
    // remembers, which the next dialog reads: until their main thread has
    // ended, or they are let go.
    std::vector<pid_t> keeping;
};

constexpr int kMostEndedWaiting = 3;

ReadyKeeping &readyKeeping()
{
    static ReadyKeeping keeping;
    return keeping;
}

QString dialogProgram()
{
    return contentsDir() + QStringLiteral("/MacOS/filedialog");
}

bool dialogProgramThere()
{
    return ::access(QFile::encodeName(dialogProgram()).constData(), X_OK) == 0;
}

// The program's arguments: the name its windows are known by, as the
// toolkit names the application's own (by the name it was started under,
// unless the environment names it, which the program sees too), so that
// the desktop takes its windows for the application's.
QStringList dialogArguments()
{
    if (qEnvironmentVariableIsSet("RESOURCE_NAME"))
        return {};
    const QString started = QFileInfo(QCoreApplication::arguments().value(0)).fileName();
    if (started.isEmpty())
        return {};
    return {QStringLiteral("-name"), started};
}

bool sendAll(int fd, const QByteArray &bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        at += sent;
    }
    return true;
}

std::optional<DialogProcess> startDialogProcess()
{
    int toChild[2];
    int fromChild[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toChild) != 0)
        return std::nullopt;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return std::nullopt;
    }
    ChildSetup setup;
    setup.standardInput = toChild[0];
    setup.standardOutput = fromChild[1];
    const pid_t pid = spawnChild(dialogProgram(), dialogArguments(), setup);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (pid <= 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return std::nullopt;
    }
    return DialogProcess{pid, toChild[1], fromChild[0], 0, {}};
}

// Whether a child has ended with all its threads (reaped or not): its
// connection to the X server has gone with it then.
bool hasEnded(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// Whether `window` is the window of process `pid`, as the toolkit names a
// window's process.
bool windowOf(xcb_connection_t *connection, quint32 window, pid_t pid)
{
    static const QByteArray name = QByteArrayLiteral("_NET_WM_PID");
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, quint16(name.size()), name.constData()), nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    xcb_generic_error_t *error = nullptr;
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1), &error),
        &std::free);
    std::free(error);
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 4)
        return false;
    quint32 named = 0;
    std::memcpy(&named, xcb_get_property_value(property.get()), sizeof named);
    return named == quint32(pid);
}

// Takes whatever a dialog process still shows off the display: the X server
// drops its connection, and its windows and its holds on the mouse and the
// keyboard go with it, whatever its threads wait on. Only while it has not
// ended, and the window it named is still its own: an ended client's ids
// are given to others.
void dropFromDisplay(const DialogProcess &child)
{
    if (!child.window || QGuiApplication::platformName() != QLatin1String("xcb") || hasEnded(child.pid))
        return;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || !windowOf(connection, child.window, child.pid))
        return;
    std::free(xcb_request_check(connection, xcb_kill_client_checked(connection, child.window)));
}

bool isStopped(pid_t pid)
{
    const char state = processState(pid);
    return state == 'T' || state == 't';
}

// A dialog process that answered is no longer waited for by the next dialog
// once it has been seen other than runnable (asleep, in the disk's wait,
// frozen) this long since its answer, however it worked in between, or has
// spent this much processor time (it spins): keeping what a dialog
// remembers is a few milliseconds of work and a small file written. Only
// the time it waits for a processor is waited for however long: on a busy
// machine it keeps what the next dialog reads first. What it keeps later is
// kept in turn (keepInTurn()).
constexpr qint64 kKeepingAsleepMs = 2000;
constexpr double kMostKeepingSeconds = 1;

// Ends `pid` once it has ended by itself, once it has slept without work
// for the stuck stretch, or once it is stopped (by a signal or a debugger):
// on a busy machine what it does after its answer takes longer, never a
// kill. The next dialog waits for it (`keeping`) until then, or until it
// is past the bounds above. Watched on this thread, and no longer once the
// application ends.
void endWhenDone(pid_t pid)
{
    if (!qApp) {
        endChild(pid, false, {}, false);
        return;
    }
    readyKeeping().keeping.push_back(pid);
    auto *watch = new QTimer(qApp);
    auto work = std::make_shared<ChildWork>(pid, ChildWork::Waits::FileSystemsToo);
    struct Asleep {
        qint64 ms = 0;
        QElapsedTimer sinceLook;
    };
    auto asleep = std::make_shared<Asleep>();
    asleep->sinceLook.start();
    QObject::connect(watch, &QTimer::timeout, watch, [watch, work, asleep, pid] {
        // A stopped one does nothing until it is let go on, and may hold the
        // turn of the uses that keep after it: its kill ends both at once.
        if (!hasEnded(pid) && work->look() != ChildWork::State::Stuck && !isStopped(pid)) {
            // More than a second between two looks: this process was itself
            // kept from looking, and saw nothing.
            const qint64 sinceLook = std::min<qint64>(asleep->sinceLook.restart(), 1000);
            if (processState(pid) != 'R')
                asleep->ms += sinceLook;
            if (asleep->ms >= kKeepingAsleepMs || work->spentSeconds() > kMostKeepingSeconds)
                std::erase(readyKeeping().keeping, pid);
            return;
        }
        std::erase(readyKeeping().keeping, pid);
        endChild(pid, false, {}, false);
        watch->deleteLater();
    });
    watch->start(ChildWork::lookMs);
}

// Whether a dialog process that answered has kept what its dialog remembers:
// it ends right after, its main thread first, and a thread of its asleep on
// a share may keep the rest of it from ending for good.
bool hasKept(pid_t pid)
{
    const char state = processState(pid);
    return hasEnded(pid) || state == 'Z' || state == 'X' || state == '?';
}

// One that answered ends by itself once it has kept what its dialog
// remembers, most often within a moment; any other is let go at once.
// Either leaves nothing on the display.
void endDialogProcess(DialogProcess &child, bool answered)
{
    child.endWatch.reset();
    for (int *fd : {&child.toChild, &child.fromChild}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    if (answered) {
        // It takes its windows away and ends at once, unless a thread of its
        // sleeps on a share.
        QElapsedTimer waited;
        waited.start();
        while (!hasEnded(child.pid) && waited.elapsed() < kEndingMs)
            ::usleep(1000);
    }
    dropFromDisplay(child);
    if (answered && !hasEnded(child.pid))
        endWhenDone(child.pid);
    else
        endChild(child.pid, false, {}, false);
}

void startOneReady();

// Those that ended while they waited (killed, crashed) are reaped and
// dropped: a request sent to one would fail, and cost a process started
// then, while another waits ready.
void dropEnded()
{
    auto &waiting = readyKeeping().waiting;
    for (auto at = waiting.begin(); at != waiting.end();) {
        if (!hasEnded(at->pid)) {
            ++at;
            continue;
        }
        endDialogProcess(*at, false);
        at = waiting.erase(at);
    }
}

void startOneReady()
{
    ReadyKeeping &keeping = readyKeeping();
    if (!keeping.keep || keeping.drawing || keeping.endedWaiting >= kMostEndedWaiting ||
        !dialogProgramThere())
        return;
    dropEnded();
    while (keeping.waiting.size() < kKeptReady) {
        std::optional<DialogProcess> started = startDialogProcess();
        if (!started)
            return;
        // One that ends while it waits is replaced at once.
        started->endWatch = std::make_shared<EndWatch>(started->pid, [] {
            ++readyKeeping().endedWaiting;
            dropEnded();
            startOneReady();
        });
        keeping.waiting.push_back(*started);
    }
}

} // namespace

void keepSettingsIn(const QString &folder)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// ---- Request and answer -----------------------------------------------------

QByteArray FileDialogRequest::encode() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << kFormat << qint32(kind) << title << text << startDirs << suggestedName << filter << multiple
        << acceptLabel << parentWindow;
    return bytes;
}

std::optional<FileDialogRequest> FileDialogRequest::decode(const QByteArray &bytes)
{
    QDataStream in(bytes);
    quint32 format = 0;
    qint32 kind = 0;
    FileDialogRequest request;
    in >> format >> kind >> request.title >> request.text >> request.startDirs >> request.suggestedName >>
        request.filter >> request.multiple >> request.acceptLabel >> request.parentWindow;
    if (in.status() != QDataStream::Ok || format != kFormat || kind < Folder || kind > SaveFile)
        return std::nullopt;
    request.kind = Kind(kind);
    return request;
}

QByteArray encodeAnswer(const std::optional<QStringList> &chosen)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << kFormat << chosen.has_value() << chosen.value_or(QStringList());
    return bytes;
}

std::optional<std::optional<QStringList>> decodeAnswer(const QByteArray &bytes)
{
    QDataStream in(bytes);
    quint32 format = 0;
    bool chosen = false;
    QStringList paths;
    in >> format >> chosen >> paths;
    if (in.status() != QDataStream::Ok || format != kFormat)
        return std::nullopt;
    return chosen ? std::optional<QStringList>(paths) : std::optional<QStringList>();
}

// ---- Start folders ----------------------------------------------------------

std::vector<FolderLook> lookAtFolders(const QStringList &paths, bool direct, bool firstFolder)
{
    auto looks = std::make_shared<Looks>();
    const size_t count = size_t(paths.size());
    looks->folders.resize(count);
    looks->threads.resize(count, 0);
    looks->waitedFor.resize(count, false);
    for (size_t i = 0; i < count; ++i) {
        if (paths[qsizetype(i)].isEmpty()) {
            looks->folders[i] = false;
            continue;
        }
        try {
            std::thread([looks, i, path = paths[qsizetype(i)], direct] {
                {
                    const std::lock_guard lock(looks->mutex);
                    looks->threads[i] = ::gettid();
                }
                const bool folder = direct ? lookDirectly(path) : isFolder(path);
                {
                    const std::lock_guard lock(looks->mutex);
                    looks->folders[i] = folder;
                }
                looks->answered.notify_all();
            }).detach();
            looks->waitedFor[i] = true;
        } catch (const std::system_error &) {
            // No thread to look with: the folder counts as not answering.
        }
    }

    std::unique_lock lock(looks->mutex);
    // The looks whose answers may still matter.
    const auto waiting = [&] {
        std::vector<pid_t> threads;
        for (size_t i = 0; i < count && !(firstFolder && looks->folders[i].value_or(false)); ++i)
            if (looks->waitedFor[i] && !looks->folders[i])
                threads.push_back(looks->threads[i]);
        return threads;
    };
    qint64 asleepMs = 0;
    QElapsedTimer sinceLook;
    sinceLook.start();
    for (std::vector<pid_t> threads = waiting(); !threads.empty() && asleepMs < kLookPatienceMs;
         threads = waiting()) {
        looks->answered.wait_for(lock, std::chrono::milliseconds(20));
        const qint64 since = std::min<qint64>(sinceLook.restart(), 100);
        lock.unlock();
        // A look that has not run yet, or that waits for a processor, is
        // kept from answering by the machine, not by its folder.
        bool working = false;
        for (const pid_t thread : threads)
            working = working || thread == 0 || processState(thread) == 'R';
        lock.lock();
        if (!working)
            asleepMs += since;
    }
    std::vector<FolderLook> found;
    for (size_t i = 0; i < count; ++i)
        found.push_back(!looks->folders[i]   ? FolderLook::NoAnswer
                        : *looks->folders[i] ? FolderLook::Folder
                                             : FolderLook::NoFolder);
    return found;
}

StartFolder startFolderOf(const QStringList &candidates, bool direct)
{
    QStringList tried = candidates;
    tried << QDir::homePath() << QStringLiteral("/");
    const std::vector<FolderLook> looks = lookAtFolders(tried, direct, true);
    StartFolder start;
    for (qsizetype i = 0; i < tried.size(); ++i) {
        if (looks[size_t(i)] == FolderLook::Folder) {
            start.folder = tried[i];
            return start;
        }
        if (looks[size_t(i)] == FolderLook::NoAnswer && start.unanswered.isEmpty())
            start.unanswered = tried[i];
    }
    start.folder = QStringLiteral("/");
    return start;
}

QString startFolderNote(const StartFolder &start)
{
    if (start.unanswered.isEmpty())
        return {};
    return QStringLiteral("The folder %1 did not answer, so the dialog opened at %2 instead.")
        .arg(shownName(start.unanswered), shownName(start.folder));
}

// ---- The dialog -------------------------------------------------------------

namespace
{

std::unique_ptr<QFileDialog> newDialog(const QString &folder, QWidget *parent)
{
    auto dialog = std::make_unique<QFileDialog>(parent, QString(), folder);
    // Our own dialog everywhere: the prompt, the message and the start
    // folder's line stand in it, and it takes the application's looks.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    return dialog;
}

// Shows `dialog`, built in the start folder, for `request` until it is
// closed (FileDialogWindow::ask()).
std::optional<QStringList> askWith(QFileDialog &dialog, const FileDialogRequest &request,
                                   const StartFolder &start, const std::function<void()> &shown)
{
    if (!request.title.isEmpty())
        dialog.setWindowTitle(request.title);
    if (!request.filter.isEmpty())
        dialog.setNameFilter(request.filter);
    dialog.setDirectory(start.folder);
    if (!dialog.parentWidget() && request.parentWindow) {
        dialog.winId();
        if (QWindow *above = QWindow::fromWinId(WId(request.parentWindow)))
            dialog.windowHandle()->setTransientParent(above);
    }
    switch (request.kind) {
    case FileDialogRequest::Folder:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, QObject::tr("Choose"));
        if (!request.text.isEmpty()) {
            // The prompt stands on it as a line of text.
            dialog.setLabelText(QFileDialog::LookIn, asWritten(request.text));
            dialog.setToolTip(request.text);
        }
        break;
    case FileDialogRequest::OpenFiles:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!request.acceptLabel.isEmpty())
            dialog.setLabelText(QFileDialog::Accept, asWritten(request.acceptLabel));
        break;
    case FileDialogRequest::SaveFile: {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        static const QRegularExpression firstExtension(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
        if (const auto match = firstExtension.match(request.filter); match.hasMatch())
            dialog.setDefaultSuffix(match.captured(1));
        dialog.selectFile(request.suggestedName);
        addLine(dialog, QStringLiteral("dialogmessage"), request.text);
        break;
    }
    }
    addLine(dialog, QStringLiteral("dialognote"), startFolderNote(start));
    if (shown) {
        dialog.winId();
        new FirstDrawing(dialog.windowHandle(), shown);
    }
    // Tests of the dialog program take the name given as chosen, at once.
    const QString accepting = qEnvironmentVariable("FOLVANE_DIALOG_ACCEPT");
    if (!accepting.isEmpty())
        QTimer::singleShot(0, &dialog, [&dialog, accepting] {
            dialog.selectFile(accepting);
            static_cast<QDialog &>(dialog).accept();
        });
    // What the dialog looked at as it closed is what was chosen: asked for
    // again, the names typed would be looked at again once the user has
    // answered, on a share that may have stopped answering since.
    QStringList selected;
    const QMetaObject::Connection taking = QObject::connect(
        &dialog, &QFileDialog::filesSelected, [&selected](const QStringList &files) { selected = files; });
    const int closed = dialog.exec();
    QObject::disconnect(taking);
    if (closed != QDialog::Accepted)
        return std::nullopt;
    if (selected.isEmpty())
        selected = dialog.selectedFiles();
    if (selected.isEmpty())
        return std::nullopt;
    if (request.kind != FileDialogRequest::Folder)
        return selected;
    // The folder as it stands, its links resolved.
    const QFileInfo chosen(selected.first());
    const QString canonical = chosen.canonicalFilePath();
    if (canonical.isEmpty() || !chosen.isDir())
        return std::nullopt;
    return QStringList{canonical};
}

// Waits until the X server has dealt with every request this process sent
// it: a window taken off the screen is gone from it then.
void syncDisplay()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t *connection = x11 ? x11->connection() : nullptr)
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

namespace
{

// Where the toolkit's dialog keeps what it remembers, and the size it does
// not keep, beside it.
constexpr auto kStateGroup = "FileDialog";
constexpr auto kSizeKey = "Window/size";
// As many folders as the toolkit's dialog keeps in its list of recent ones.
constexpr qsizetype kMostHistory = 5;

QString localFolderOf(const QString &url)
{
    const QUrl parsed(url);
    return parsed.isLocalFile() ? parsed.toLocalFile() : QString();
}

// Every value `settings` holds, by its key.
std::map<QString, QVariant> keptValues(const QSettings &settings)
{
    std::map<QString, QVariant> values;
    for (const QString &key : settings.allKeys())
        values[key] = settings.value(key);
    return values;
}

// This boot's name: a moment of the monotonic clock is that boot's alone.
QByteArray bootName()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// Writes into the settings file `file` the values of `kept` that differ from
// `read`, in turn with every other use: under a hold on the file beside it
// that tells when the last use that kept there had answered, and only where
// that use had answered before this one (answered at `answeredNs`). A use
// that comes late (its process was stopped, or asleep on the folder) keeps
// nothing over a later one's, whose hold it waits for; a later use that
// changed nothing of what the late one kept leaves it. The hold ends with
// its process however that ends, and a kill leaves the file as it was.
void keepInTurn(const QString &file, qint64 answeredNs, const std::map<QString, QVariant> &read,
                const std::map<QString, QVariant> &kept)
{
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return;
    const int turn = ::open(QFile::encodeName(file + QStringLiteral(".kept")).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (turn < 0)
        return;
    const auto closeTurn = qScopeGuard([turn] { ::close(turn); });
    int held = 0;
    while ((held = ::flock(turn, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (held != 0)
        return;
    char text[128] = {};
    const ssize_t got = ::pread(turn, text, sizeof text - 1, 0);
    const QList<QByteArray> last = QByteArray(text, int(std::max<ssize_t>(got, 0))).trimmed().split(' ');
    const QByteArray boot = bootName();
    if (last.size() == 2 && last[0] == boot && last[1].toLongLong() > answeredNs)
        return;
    // Told before the settings are written, in one write of the same length
    // each time: a kill in between leaves no later use's state that an
    // earlier one could write over.
    const QByteArray now = boot + ' ' + QByteArray::number(answeredNs).rightJustified(20, '0') + '\n';
    if (!platform::writeAll(turn, now.constData(), now.size()))
        return;
    QSettings settings(file, QSettings::IniFormat);
    for (const auto &[key, value] : kept)
        if (const auto before = read.find(key); before == read.end() || before->second != value)
            settings.setValue(key, value);
}

// Gives the dialog what the last use of any dialog left it, as the
// toolkit's dialog reads it when it is built: its view, its columns, its
// side bar's width and places, its recent folders. A place it does not show
// yet is looked at first: one that does not answer is left out, for the
// side bar asks the file system of each from the window's thread. Returns
// the folder the last use showed last.
QString recallState(QFileDialog &dialog)
{
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    if (const QSize size = settings.value(kSizeKey).toSize(); size.isValid())
        dialog.resize(size);
    settings.beginGroup(kStateGroup);
    const QMetaEnum views = QMetaEnum::fromType<QFileDialog::ViewMode>();
    bool known = false;
    const int view = views.keyToValue(settings.value("viewMode").toString().toLatin1().constData(), &known);
    if (known)
        dialog.setViewMode(QFileDialog::ViewMode(view));
    if (auto *tree = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        tree && tree->header()->restoreState(settings.value("treeViewHeader").toByteArray())) {
        const QList<QAction *> shownColumns = tree->header()->actions();
        for (qsizetype i = 0; i < shownColumns.size(); ++i)
            shownColumns[i]->setChecked(!tree->header()->isSectionHidden(int(i + 1)));
    }
    if (auto *splitter = dialog.findChild<QSplitter *>(QStringLiteral("splitter"));
        splitter && splitter->count() > 1)
        if (const int width = settings.value("sidebarWidth", -1).toInt(); width >= 0)
            splitter->setSizes({width, splitter->widget(1)->sizeHint().width()});
    // Before any use has kept its places, the side bar keeps the toolkit's own.
    if (settings.contains("shortcuts")) {
        const QList<QUrl> shown = dialog.sidebarUrls();
        QList<QUrl> places;
        QList<QUrl> unseen;
        QStringList unseenFolders;
        for (const QString &place : settings.value("shortcuts").toStringList()) {
            places << QUrl(place);
            if (!shown.contains(places.back()) && places.back().isLocalFile()) {
                unseen << places.back();
                unseenFolders << places.back().toLocalFile();
            }
        }
        const auto looks = lookAtFolders(unseenFolders, true);
        for (size_t i = 0; i < looks.size(); ++i)
            if (looks[i] == FolderLook::NoAnswer)
                places.removeOne(unseen[qsizetype(i)]);
        if (places != shown)
            dialog.setSidebarUrls(places);
    }
    QStringList history;
    for (const QString &url : settings.value("history").toStringList())
        if (const QString folder = localFolderOf(url); !folder.isEmpty())
            history << folder;
    dialog.setHistory(history.mid(std::max<qsizetype>(0, history.size() - kMostHistory)));
    return localFolderOf(settings.value("lastVisited").toString());
}

} // namespace

FileDialogWindow::FileDialogWindow(const QString &folder, QWidget *parent)
{
    // Built in `folder`, not in the folder the last dialog showed: that one
    // may lie on a share that stopped answering by now.
    QFileDialogPrivate::setLastVisitedDirectory(QUrl::fromLocalFile(folder));
    m_dialog = newDialog(folder, parent);
}

FileDialogWindow::~FileDialogWindow() = default;

std::optional<QStringList> FileDialogWindow::ask(const FileDialogRequest &request, const StartFolder &start,
                                                 const std::function<void()> &shown)
{
    // Built ahead of the request, it may be older than what the last use
    // left: that is read now. The folder it was built in is no place to go
    // back to: Back leads to the folder the last use showed last, where a
    // dialog built anew would go first, and Forward nowhere. Qt offers no
    // call for that, and a dialog built anew at the request costs as much
    // again as showing it; the Qt release this is built with is the one it
    // runs with.
    m_read = keptValues(QSettings(QSettings::UserScope, QStringLiteral("QtProject")));
    const QString lastShown = recallState(*m_dialog);
    auto *d = static_cast<QFileDialogPrivate *>(QObjectPrivate::get(m_dialog.get()));
    d->currentHistory.clear();
    d->currentHistoryLocation = -1;
    if (!lastShown.isEmpty()) {
        d->currentHistory.append({QDir::toNativeSeparators(QDir::cleanPath(lastShown)), {}});
        d->currentHistoryLocation = 0;
    }
    const auto answer = askWith(*m_dialog, request, start, shown);
    // Before the answer is told: the next use is asked for only after it.
    m_answeredNs = monotonicNs();
    return answer;
}

void FileDialogWindow::takeOffScreen()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        window->hide();
    syncDisplay();
}

void FileDialogWindow::keepState()
{
    if (!m_dialog)
        return;
    const QString keptIn = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
    // The toolkit's dialog writes all it remembers as it goes, over whatever
    // the file holds: it writes in a folder of its own first, and what it
    // changed is taken from there.
    QTemporaryDir aside;
    keepSettingsIn(aside.isValid() ? aside.path() : QStringLiteral("/dev/null"));
    QSettings(QSettings::UserScope, QStringLiteral("QtProject")).setValue(kSizeKey, m_dialog->size());
    // Its file model, whose destructor waits for a thread that may sleep on
    // a share, is left out. It takes no more events either: what its thread
    // still tells it would reach parts of the dialog that are gone.
    if (auto *model = m_dialog->findChild<QFileSystemModel *>()) {
        model->setParent(nullptr);
        model->moveToThread(nullptr);
    }
    m_dialog.reset();
    const std::map<QString, QVariant> kept =
        keptValues(QSettings(aside.filePath(QStringLiteral("QtProject.conf")), QSettings::IniFormat));
    keepSettingsIn(QFileInfo(keptIn).absolutePath());
    if (aside.isValid())
        keepInTurn(keptIn, m_answeredNs >= 0 ? m_answeredNs : monotonicNs(), m_read, kept);
}

std::optional<QStringList> showFileDialog(const FileDialogRequest &request, QWidget *parent,
                                          const std::function<void()> &shown)
{
    const StartFolder start = startFolderOf(request.startDirs, false);
    const std::unique_ptr<QFileDialog> dialog = newDialog(start.folder, parent);
    return askWith(*dialog, request, start, shown);
}

// ---- Asking the dialog's process ---------------------------------------------

namespace
{

// Until it says that it shows its dialog, a dialog process asked for one
// is passed over for another, which is asked beside it, once it shows no
// work on the request: the first of them to show its dialog shows it, and
// the others are ended. None is judged by the clock: a busy machine keeps
// it waiting for a processor, which is neither sleep nor work, and a slow
// one that is passed over still shows its dialog should it come first.
//
// The sleep without work (ChildWork) that passes over one that said it
// waits ready and leaves its request unread: such a process reads it as
// soon as it comes.
constexpr qint64 kUntakenSleepMs = 300;
// The same once it has read its request: its one step before its dialog
// that may sleep is the look at where it opens, for about kLookPatienceMs
// of sleep on a share that stopped answering. One still starting sleeps
// as long as its toolkit waits for the desktop's services (its session bus
// started for it): it is passed over only once it is stuck.
constexpr qint64 kDrawingSleepMs = 2 * kLookPatienceMs;
// The processor time that passes over one that has not shown its dialog by
// then (that spins): far above what a process started at the request
// spends on its start and its dialog.
constexpr double kMostDrawingSeconds = 10;
// The most processes one request is handed to.
constexpr int kMostAsked = 4;

// Whether what was sent on `socket` waits unread by its other end.
bool unread(int socket)
{
    int queued = 0;
    return socket >= 0 && ::ioctl(socket, SIOCOUTQ, &queued) == 0 && queued > 0;
}

// How many bytes the sign that starts with `first` takes in a dialog
// process's output; 0 where `first` starts no sign.
qsizetype sizeOfSign(char first)
{
    return first == lifeSign || first == readySign || first == openingSign ? 1
           : first == shownSign                                            ? qsizetype(1 + sizeof(qint64))
           : first == windowSign                                           ? qsizetype(1 + sizeof(quint32))
                                                                           : 0;
}

// A dialog process asked for the dialog, and what it has said so far.
struct Asked {
    explicit Asked(const DialogProcess &child)
        : process(child), work(child.pid, ChildWork::Waits::FileSystemsToo)
    {
        sinceSign.start();
    }

    // Reads what the program wrote, telling `drawn` of the moment it drew
    // its window; false once nothing more is to be read from it (its answer
    // is whole, it ended, or it wrote what no dialog writes).
    bool readPiece(const std::function<void(qint64)> &drawn)
    {
        char piece[4096];
        const ssize_t got = ::read(process.fromChild, piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            return true;
        if (got <= 0)
            return false;
        received.append(piece, got);
        for (;;) {
            const qsizetype signSize = received.isEmpty() ? 0 : sizeOfSign(received.front());
            if (answerSize >= 0 || signSize == 0 || received.size() < signSize)
                break;
            sinceSign.restart();
            if (received.front() == shownSign) {
                qint64 drawnNs = 0;
                std::memcpy(&drawnNs, received.constData() + 1, sizeof drawnNs);
                received.remove(0, signSize);
                drawn(drawnNs);
                continue;
            }
            if (received.front() == readySign)
                ready = true;
            else if (received.front() == openingSign || received.front() == lifeSign)
                showing = true;
            else if (received.front() == windowSign)
                std::memcpy(&process.window, received.constData() + 1, sizeof process.window);
            received.remove(0, signSize);
        }
        if (answerSize < 0 && received.size() >= 5 && received.front() == answerFollows) {
            quint32 length = 0;
            std::memcpy(&length, received.constData() + 1, 4);
            answerSize = length;
            received.remove(0, 5);
        }
        return !(answered() || received.size() > kMostAnswerBytes ||
                 (answerSize < 0 && !received.isEmpty() && received.front() != answerFollows &&
                  sizeOfSign(received.front()) == 0));
    }
    // Reads what it wrote before it ended.
    void readTheRest(const std::function<void(qint64)> &drawn)
    {
        pollfd pending{process.fromChild, POLLIN, 0};
        while (::poll(&pending, 1, 0) > 0 && (pending.revents & (POLLIN | POLLHUP)) && readPiece(drawn)) {
        }
    }
    bool answered() const { return answerSize >= 0 && received.size() >= answerSize; }
    // Whether it shows no work on its request (but for a stop, told apart):
    // asleep without work, or spinning.
    bool idleOnItsRequest() const
    {
        const qint64 mostSleepMs = !ready                    ? qint64(ChildWork::stuckMs())
                                   : unread(process.toChild) ? kUntakenSleepMs
                                                             : kDrawingSleepMs;
        return work.sleptMs() >= mostSleepMs || work.spentSeconds() > kMostDrawingSeconds;
    }

    DialogProcess process;
    ChildWork work;
    std::unique_ptr<QSocketNotifier> readable;
    QByteArray received;
    qsizetype answerSize = -1;
    ChildWork::State state = ChildWork::State::Working; // at the last look
    bool ready = false;                                 // it said it waits ready for its request
    bool showing = false;                               // it has found where its dialog opens, and shows it
    bool passedOver = false;                            // another was asked beside it
    bool over = false;                                  // nothing more is to be read from it
    QElapsedTimer sinceSign;
};

// Hands the request to the oldest process that waits and lives, else to one
// started now; null when none could be told.
std::unique_ptr<Asked> handOver(const QByteArray &framed)
{
    dropEnded();
    for (;;) {
        auto &waiting = readyKeeping().waiting;
        const bool started = waiting.empty();
        std::optional<DialogProcess> child;
        if (started) {
            child = startDialogProcess();
        } else {
            child = waiting.front();
            waiting.pop_front();
            child->endWatch.reset();
        }
        if (!child)
            return nullptr;
        if (sendAll(child->toChild, framed))
            return std::make_unique<Asked>(*child);
        endDialogProcess(*child, false);
        if (started)
            return nullptr;
    }
}

// Waits, the window taking no input but a request to close and its Quit,
// until each dialog process that answered has kept what its dialog
// remembers, or is waited for no longer (endWhenDone()); false where the
// wait ended otherwise (the application quits).
bool waitForKeepers()
{
    auto &keeping = readyKeeping().keeping;
    const auto kept = [&keeping] {
        std::erase_if(keeping, hasKept);
        return keeping.empty();
    };
    if (kept())
        return true;
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (kept())
            loop.quit();
    });
    look.start(ChildWork::lookMs);
    const InputGuard guard;
    loop.exec();
    return kept();
}

} // namespace

std::optional<QStringList> askFileDialog(const FileDialogRequest &request, QWidget *parent)
{
    BusyState busy;
    // Until this one has drawn its window, no other process starts.
    struct Drawing {
        Drawing() { readyKeeping().drawing = true; }
        ~Drawing() { end(); }
        void end() { readyKeeping().drawing = false; }
    } drawing;
    const auto shownAt = [&busy, &drawing](qint64 drawnNs) {
        busy.end();
        drawing.end();
        // The next one starts while this one is in use, so that a dialog
        // asked for as this one closes finds it ready; not before this one
        // has drawn its window, which it would slow.
        QTimer::singleShot(0, qApp, &startOneReady);
        if (const auto &listener = readyKeeping().shownListener)
            listener(drawnNs);
    };
    const auto shown = [&shownAt] { shownAt(monotonicNs()); };
    if (!dialogProgramThere())
        return showFileDialog(request, parent, shown);
    FileDialogRequest asked = request;
    if (parent)
        asked.parentWindow = quint64(parent->window()->winId());
    const QByteArray sent = asked.encode();
    const quint32 size = quint32(sent.size());
    const QByteArray framed = QByteArray(reinterpret_cast<const char *>(&size), 4) + sent;

    QEventLoop loop;
    // Those asked, the oldest first; `chosen` once one has said that it
    // shows its dialog, drawn its window or answered: the others are ended
    // then.
    std::vector<std::unique_ptr<Asked>> candidates;
    Asked *chosen = nullptr;
    int handedOver = 0;
    bool stuck = false;
    const auto endOne = [&](Asked *one) {
        one->readable.reset();
        endDialogProcess(one->process, false);
        std::erase_if(candidates,
                      [one](const std::unique_ptr<Asked> &candidate) { return candidate.get() == one; });
    };
    const auto choose = [&](Asked *one) {
        if (chosen)
            return;
        chosen = one;
        // The request is read: nothing more goes that way.
        ::close(one->process.toChild);
        one->process.toChild = -1;
        std::vector<Asked *> others;
        for (const auto &candidate : candidates)
            if (candidate.get() != one)
                others.push_back(candidate.get());
        for (Asked *other : others)
            endOne(other);
    };
    // What one of them said: the first to say that it shows its dialog
    // (past its look at where it opens), to draw its window or to answer is
    // the one whose dialog is shown; a quit of the loop once the chosen one
    // has nothing more to say.
    const auto heard = [&](Asked *one, bool more) {
        if (!more)
            one->over = true;
        if (one->answered() || one->showing)
            choose(one);
        if (one->over && one == chosen)
            loop.quit();
    };
    // The first to draw its window is the one whose dialog is shown.
    const auto drew = [&](Asked *one, qint64 drawnNs) {
        readyKeeping().endedWaiting = 0;
        choose(one);
        if (chosen == one)
            shownAt(drawnNs);
    };
    const auto askAnother = [&] {
        std::unique_ptr<Asked> next = handedOver < kMostAsked ? handOver(framed) : nullptr;
        if (!next)
            return;
        ++handedOver;
        Asked *one = next.get();
        one->readable = std::make_unique<QSocketNotifier>(one->process.fromChild, QSocketNotifier::Read);
        QObject::connect(one->readable.get(), &QSocketNotifier::activated, &loop, [&, one] {
            if (one->over)
                return;
            const bool more = one->readPiece([&, one](qint64 drawnNs) { drew(one, drawnNs); });
            if (!more)
                one->readable->setEnabled(false);
            heard(one, more);
        });
        candidates.push_back(std::move(next));
    };
    // The dialog reads what the last use left: a process that answered
    // before keeps it first, however long a busy machine keeps it waiting
    // for a processor; one stopped, asleep or spinning is not waited for.
    if (!waitForKeepers())
        return std::nullopt;
    askAnother();
    if (candidates.empty())
        return showFileDialog(request, parent, shown);

    QTimer watch;
    watch.setInterval(ChildWork::lookMs);
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        const auto stillAsked = [&](Asked *one) {
            return std::any_of(
                candidates.begin(), candidates.end(),
                [one](const std::unique_ptr<Asked> &candidate) { return candidate.get() == one; });
        };
        std::vector<Asked *> looked;
        for (const auto &candidate : candidates)
            looked.push_back(candidate.get());
        for (Asked *one : looked) {
            // Ended meanwhile, as another drew its window.
            if (!stillAsked(one))
                continue;
            one->state = one->work.look();
            if (one->state == ChildWork::State::Gone) {
                // What it wrote before it ended is read first: its answer.
                if (!one->over)
                    one->readTheRest([&, one](qint64 drawnNs) { drew(one, drawnNs); });
                heard(one, false);
                if (one == chosen)
                    return;
                endOne(one);
                continue;
            }
            if (one == chosen)
                continue;
            // A stopped process does no work, and draws nothing until it is
            // let go on: it is ended at once. One that shows no work on its
            // request waits beside the next, and is ended once another has
            // drawn its dialog.
            if (isStopped(one->process.pid))
                endOne(one);
            else if (!one->passedOver && one->idleOnItsRequest())
                one->passedOver = true;
        }
        if (!chosen && std::all_of(candidates.begin(), candidates.end(),
                                   [](const std::unique_ptr<Asked> &one) { return one->passedOver; }))
            askAnother();
        // Asleep without work for the stuck stretch, with no sign of life
        // from its window meanwhile: it waits on a folder that stopped
        // answering (a share's calls may sleep in the file system itself).
        // Before any has drawn its window, only once no other may be asked.
        stuck = !candidates.empty() && (chosen || handedOver >= kMostAsked) &&
                std::all_of(candidates.begin(), candidates.end(), [](const std::unique_ptr<Asked> &one) {
                    return one->state == ChildWork::State::Stuck &&
                           one->sinceSign.elapsed() >= ChildWork::stuckMs();
                });
        if (stuck || candidates.empty())
            loop.quit();
    });
    watch.start();
    {
        const InputGuard guard;
        loop.exec();
    }
    watch.stop();
    for (const auto &candidate : candidates)
        candidate->readable.reset();
    busy.end();
    drawing.end();
    std::optional<std::optional<QStringList>> answer;
    for (const auto &candidate : candidates) {
        const bool answered = candidate.get() == chosen && candidate->answered();
        if (answered)
            answer = decodeAnswer(candidate->received.left(candidate->answerSize));
        endDialogProcess(candidate->process, answered);
    }
    // Where this one never drew its window, the next starts now.
    QTimer::singleShot(0, qApp, &startOneReady);
    if (stuck)
        message(parent, QStringLiteral("The dialog stopped answering: a folder it shows lies on a disk or "
                                       "share that stopped answering."));
    else if (!chosen && handedOver >= kMostAsked)
        message(parent, QStringLiteral("The dialog could not be shown: its program ended or stopped each "
                                       "time before it showed it."));
    return answer ? *answer : std::nullopt;
}

// ---- The dialog process kept ready -------------------------------------------

void keepOneReady(QWidget *window)
{
    readyKeeping().keep = true;
    readyKeeping().endedWaiting = 0;
    QWindow *shownWindow = window ? window->windowHandle() : nullptr;
    if (!shownWindow || shownWindow->isExposed()) {
        QTimer::singleShot(0, qApp, &startOneReady);
        return;
    }
    new FirstDrawing(shownWindow, [] { startOneReady(); });
}

void keepNoneReady()
{
    ReadyKeeping &keeping = readyKeeping();
    keeping.keep = false;
    for (DialogProcess &waiting : keeping.waiting)
        endDialogProcess(waiting, false);
    keeping.waiting.clear();
}

pid_t readyProcess()
{
    for (const DialogProcess &waiting : readyKeeping().waiting)
        if (!hasEnded(waiting.pid))
            return waiting.pid;
    return -1;
}

void setShownListener(std::function<void(qint64)> listener)
{
    readyKeeping().shownListener = std::move(listener);
}

} // namespace platform::dialogs
