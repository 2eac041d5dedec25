// The file and folder dialogs of the application, in a process of their
// own (platform/gui/filedialogs.h). Started ahead of need, it builds a
// dialog and draws it once, says that it waits ready, then waits for its
// request on its standard input; it shows that dialog for the request and
// writes, on its standard output, the window the X server knows it by, a
// sign once it has found where the dialog opens, a sign once its window has
// been drawn, a sign of life while its window answers, and then what was
// chosen, its windows off the screen by then; it keeps what its dialog
// remembers, and ends without tearing anything down. One that was never
// asked writes nothing of what the dialogs remember, however it ends.

#include "platform/addresslimit.h"
#include "platform/apppaths.h"
#include "platform/gui/applicationlook.h"
#include "platform/gui/filedialogs.h"
#include "platform/writeall.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface_p.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace
{

using platform::dialogs::FileDialogRequest;
using platform::dialogs::FileDialogWindow;

// Set while what the dialog remembers is being kept.
std::atomic<bool> keeping{false};

void say(const QByteArray &bytes)
{
    platform::writeAll(STDOUT_FILENO, bytes.constData(), bytes.size());
}

// The dialog keeps what it remembers (its size, the folders it showed last,
// the places of its side bar) in a file of the application's own, not in
// the toolkit's file that every program of the user shares.
QString stateFolder()
{
    return QFileInfo(platform::preferencesFile(QStringLiteral(FOLVANE_APP_ID))).absolutePath() +
           QLatin1Char('/') + QStringLiteral(FOLVANE_APP_ID) + QStringLiteral(".dialogs");
}

// Where the toolkit's dialog reads and writes what it remembers from now
// on. Until its request comes it is pointed at a place that can hold no
// file: the dialog is built with the toolkit's own defaults, asking nothing
// of a place or folder of the user's (one may lie on a share that stopped
// answering), and a process that is never asked writes nothing, which would
// only put a stale state, or the folder it was built in, over what a later
// use kept. The request reads what the last use left (FileDialogWindow).
void keepStateIn(const QString &folder)
{
    platform::dialogs::keepSettingsIn(folder);
}
const QString kNowhere = QStringLiteral("/dev/null");

// The display's word that a window of this process took the keyboard is
// dropped where that window has been hidden by the time the word is taken
// up: it is stale then. The path completer's list takes the keyboard as it
// shows and lets go as it hides, and that word comes behind the keys typed
// meanwhile. Where keys come while this process waits for a processor (or
// faster than it takes them), each showing or hiding the list again, the
// list may have hidden by the time its word is taken up: the toolkit would
// make the hidden list the active window and take the keyboard focus from
// the dialog in the middle of the typing (its name field would keep a folder
// the typed path passed through as chosen, Return would open that folder
// instead of answering, and the list would hide at each key). Every other
// word goes through as it comes: the keys typed while a list holds the
// keyboard go to the list, as the display gave them to it. The toolkit's
// hook for these words is in its private headers: the Qt release this is
// built with is the one it runs with.
class StaleActivationFilter : public QWindowSystemEventHandler
{
public:
    bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent *event) override
    {
        if (event->type == QWindowSystemInterfacePrivate::ActivatedWindow) {
            const QWindow *activated =
                static_cast<QWindowSystemInterfacePrivate::ActivatedWindowEvent *>(event)->activated;
            if (activated && !activated->isVisible())
                return true;
        }
        return QWindowSystemEventHandler::sendEvent(event);
    }
};

// A key that a list of the dialog took goes no further, though the list
// closed on it: a drop-down list takes Escape and Return, and closes, as
// the toolkit asks whether the key is one for it, before the key itself is
// handed on. That key goes to the list's window where the display gave it
// there, and the closed list does nothing more with it; but one that came
// before the list held the keyboard (typed ahead of the list on a busy
// machine) goes to the dialog's window, which would hand it on to the dialog
// once the list has closed: Escape would close the dialog, and Return
// answer it.
class KeysOfAClosedList : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Each key reaches a window first, then the widget it is for.
        if (!watched->isWindowType())
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            m_list = QApplication::activePopupWidget();
            m_key = static_cast<QKeyEvent *>(event)->keyCombination();
        } else if (event->type() == QEvent::KeyPress) {
            const bool taken = m_list && m_key == static_cast<QKeyEvent *>(event)->keyCombination() &&
                               QApplication::activePopupWidget() != m_list;
            m_list = nullptr;
            return taken;
        }
        return false;
    }

private:
    const QWidget *m_list = nullptr; // the list the key was asked about, compared only
    QKeyCombination m_key;
};

// The dialog, built and drawn once in an empty folder of its own, which is
// gone by the time it waits: it holds no folder of the user's meanwhile.
std::unique_ptr<FileDialogWindow> builtAhead()
{
    QByteArray place = QFile::encodeName(QDir::tempPath() + QStringLiteral("/folvane-dialog-XXXXXX"));
    const bool made = ::mkdtemp(place.data()) != nullptr;
    auto window = std::make_unique<FileDialogWindow>(made ? QFile::decodeName(place) : QStringLiteral("/"));
    window->dialog().grab();
    window->dialog().winId();
    if (made)
        ::rmdir(place.constData());
    return window;
}

void answer(FileDialogWindow &window, const FileDialogRequest &request)
{
    // The window the application names to the X server to drop this
    // process's connection: the dialog built ahead lives as long as it.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const auto id = quint32(window.dialog().winId());
        say(QByteArray(1, platform::dialogs::windowSign) +
            QByteArray(reinterpret_cast<const char *>(&id), sizeof id));
    }
    QTimer alive;
    QObject::connect(&alive, &QTimer::timeout, [] { say(QByteArray(1, platform::dialogs::lifeSign)); });
    alive.start(platform::dialogs::lifeSignMs);
    const auto start = platform::dialogs::startFolderOf(request.startDirs, true);
    // Past the one step before its dialog that may sleep: the application
    // waits for this process alone from now on.
    say(QByteArray(1, platform::dialogs::openingSign));
    keepStateIn(stateFolder());
    const QByteArray answer = platform::dialogs::encodeAnswer(window.ask(request, start, [] {
        const qint64 drawnNs = platform::dialogs::monotonicNs();
        say(QByteArray(1, platform::dialogs::shownSign) +
            QByteArray(reinterpret_cast<const char *>(&drawnNs), sizeof drawnNs));
    }));
    alive.stop();
    // Nothing of it stays on the screen once it has answered: a popup left
    // there would hold the mouse and the keyboard of the whole display.
    FileDialogWindow::takeOffScreen();
    // The application hangs up as soon as it has the answer, and waits a
    // moment for this process to end: what the dialog remembers is kept
    // meanwhile, its hang-up left to this thread until then.
    keeping = true;
    const quint32 length = quint32(answer.size());
    say(QByteArray(1, platform::dialogs::answerFollows) +
        QByteArray(reinterpret_cast<const char *>(&length), sizeof length) + answer);
    window.keepState();
}

} // namespace

int main(int argc, char *argv[])
{
    // While it keeps what its dialog remembers, it finishes that even if the
    // application has ended meanwhile.
    platform::endWithApplication(&keeping, [] { return true; });
    platform::takeFileSizeLimitAsFailedWrite();
    // The folder it was started in may lie on a share.
    if (::chdir("/") != 0)
        return 2;
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    platform::useApplicationLook();
    StaleActivationFilter staleActivations;
    QWindowSystemInterfacePrivate::installWindowSystemEventHandler(&staleActivations);
    KeysOfAClosedList listKeys;
    application.installEventFilter(&listKeys);
    keepStateIn(kNowhere);
    const std::unique_ptr<FileDialogWindow> window = builtAhead();
    // From now on a request is read as soon as it comes: the application
    // passes over one that said so and leaves its request unread.
    say(QByteArray(1, platform::dialogs::readySign));

    // The request: its size, then its bytes. An end before it is whole: the
    // application let this process go. Unasked, it ends without tearing its
    // dialog down, whose destructor would write what it remembers.
    QByteArray received;
    QSocketNotifier readable(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, [&] {
        char piece[4096];
        const ssize_t got = ::read(STDIN_FILENO, piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            return;
        if (got <= 0)
            ::_exit(2);
        received.append(piece, got);
        quint32 size = 0;
        if (received.size() < qsizetype(sizeof size))
            return;
        std::memcpy(&size, received.constData(), sizeof size);
        if (size > 1024 * 1024)
            ::_exit(2);
        if (received.size() < qsizetype(sizeof size + size))
            return;
        readable.setEnabled(false);
        const auto request = FileDialogRequest::decode(received.mid(sizeof size, size));
        if (!request)
            ::_exit(2);
        QTimer::singleShot(0, [&window, request = *request] {
            answer(*window, request);
            // Ends without tearing anything down: a thread of its dialog may
            // sleep on a share that stopped answering, and a destructor
            // would wait for it.
            ::_exit(0);
        });
    });
    ::_exit(application.exec());
}
