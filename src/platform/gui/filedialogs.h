#pragma once
// The file and folder dialogs, shown in a process of their own.
//
// A file dialog asks the file system of every folder it shows, from its own
// threads and from the window's: the folder it starts in, the folder typed
// or chosen, each name of a listing. On a share whose server went away each
// of those calls waits for good, and a window whose thread waits so can
// neither be used nor closed. So the application shows no file dialog in
// its own process: a small program of its own (src/tools/filedialog) shows
// it and answers with what was chosen: the chosen files' paths, or the
// chosen folder's with its links resolved. The application waits for that answer as a modal
// dialog waits, its windows taking no input meanwhile but a request to
// close and its Quit command; a dialog that stops answering (asleep without
// work for the stuck stretch, and no sign of life from its window meanwhile)
// is let go, and a quit ends it at once. Where the program is missing, the
// dialog is shown here as before.
//
// Starting a program costs far more than showing a dialog, most of all on a
// busy machine. So dialog processes are started ahead of need and wait,
// each with its dialog built and drawn once already (keepOneReady()): a
// click hands the oldest the request and it shows its dialog as fast as the
// window's own process would. One that ends while it waits (killed,
// crashed) is reaped and replaced at once, and never asked. One asked that
// shows no work on the request before it says that it shows its dialog
// (once it has found where the dialog opens) is passed over for the next
// that waits, or one started then, which is asked beside it: one that is
// stopped (ended at once: it does no work), one seen asleep without work
// (briefly while its request lies unread where it said it waits ready,
// which such a process reads at once; for two of the start folder's looks
// once it has read it; for the stuck stretch while it is still starting,
// which may wait that long for the desktop's services), or one that spends
// far more processor time than a dialog takes.
// The first to show its dialog shows it, and the others are ended and
// reaped: one passed over on a busy machine still shows its dialog should
// it come first. Another is started as soon as the one asked
// has drawn its dialog, and two wait, so that a dialog asked for as the last
// one closes, however soon, finds one ready; each reads what the last use
// remembers when it is asked, and is asked once the one that answered
// before has kept it, or within about 3 s where that one is stopped (it is
// ended), asleep, frozen or spinning: one that keeps late keeps in turn,
// never over a later use (FileDialogWindow::keepState()). While it waits it
// holds no file or folder of the user's: it stands in the root folder, and
// its dialog was built in an empty folder of its own that is gone by then,
// and which its Back does not lead to: on its first open it has nowhere to
// go back to. It ends with the application, however that ends, and one
// never asked writes nothing of what the dialogs remember. From the click
// until the dialog has drawn its window, the window shows that it is busy.
//
// A dialog process whose threads sleep on a share that stopped answering
// cannot end, even killed, and while it lives its connection to the X server
// lives too: a window it left on the screen, and the hold a popup (the path
// completer's list) keeps on the mouse and the keyboard, would keep every
// program of the display from taking input. So once it has answered it takes
// its windows off the screen itself and ends without tearing anything down
// (a file model's destructor waits for its thread, which may sleep on the
// share); and once the application is done with a dialog process that has
// not ended by then (one that answered and lingers, one let go), it asks the
// X server to drop that process's connection, which takes its windows and
// its holds with it at once. The process names one of its windows for that.
//
// Where a dialog opens is looked at by the dialog's process, never by the
// window's thread: the folder asked for, then the others it may open at,
// each looked at on a thread of its own; one that does not answer within
// about a second is passed over for the next, and the dialog says so.
//
// The request and the answer cross a pipe as a QDataStream, paths as the
// dialog gives them. Window thread only.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

class QFileDialog;
class QWidget;

namespace platform::dialogs
{

struct FileDialogRequest {
    enum Kind { Folder, OpenFiles, SaveFile };
    Kind kind = Folder;
    QString title;
    QString text; // a folder's prompt, a save dialog's message
    // Where it opens: the first of these that answers as a folder, else the
    // home, else the root.
    QStringList startDirs;
    QString suggestedName;
    QString filter;
    bool multiple = false;
    QString acceptLabel;
    quint64 parentWindow = 0; // the window it stands above, where the desktop knows it

    QByteArray encode() const;
    static std::optional<FileDialogRequest> decode(const QByteArray &bytes);
};

// What a look at a folder found.
enum class FolderLook { Folder, NoFolder, NoAnswer };

// Looks at each path (its links followed) at once, each on a thread of its
// own, and waits for their answers for about a second of the time they are
// seen asleep: a busy machine that keeps a look from a processor makes it
// slower, never unanswered. A look that has not answered by then is left
// where it waits. `direct`: with the system's own call, for a process that
// may be let go (the dialog's); else through platform::isFolder, which the
// application's process may wait on. `firstFolder`: only the looks before
// the first that answers as a folder are waited for; the others count as
// not answering where they have not answered yet.
std::vector<FolderLook> lookAtFolders(const QStringList &paths, bool direct, bool firstFolder = false);

// Where a dialog opens: the first of `candidates` that answers as a folder,
// else the home, else the root. `unanswered` names the first one passed
// over because it did not answer.
struct StartFolder {
    QString folder;
    QString unanswered;
};
StartFolder startFolderOf(const QStringList &candidates, bool direct);
// The line a dialog shows when it opens elsewhere than asked because a
// folder did not answer; empty otherwise.
QString startFolderNote(const StartFolder &start);

// Qt's own file dialog, built ahead of the request it will show: built and
// drawn once, its window made, so that showing it later costs no more than
// showing an old one again.
class FileDialogWindow
{
public:
    // Built in `folder`, which it lists; not shown.
    explicit FileDialogWindow(const QString &folder, QWidget *parent = nullptr);
    ~FileDialogWindow();
    FileDialogWindow(const FileDialogWindow &) = delete;
    FileDialogWindow &operator=(const FileDialogWindow &) = delete;

    QFileDialog &dialog() { return *m_dialog; }
    // Shows the dialog for `request`, opened at `start`, until it is closed; `shown` is told once its window
    // has been drawn. The paths chosen, or nothing when it was cancelled (a folder that is no folder by the
    // time it is chosen counts as cancelled).
    std::optional<QStringList> ask(const FileDialogRequest &request, const StartFolder &start,
                                   const std::function<void()> &shown = {});
    // For a process that ends without tearing anything down. Takes every
    // window of this process off the screen, popups included, and returns
    // once the display has done so.
    static void takeOffScreen();
    // Keeps what the dialog remembers (its size, its places, its view),
    // without waiting for its file model's threads, which are left as they
    // are; the dialog is gone then. What is kept is what this use changed of
    // what it read as it was asked, and only where no use answered after
    // this one has kept before it: a use that keeps late (a process stopped,
    // or asleep on the folder where the dialogs keep it) never puts its state
    // over a later one's, and a later use that changed nothing of it keeps
    // what the late one kept.
    void keepState();

private:
    std::unique_ptr<QFileDialog> m_dialog;
    // What was kept as it was asked, and when it answered (monotonicNs()).
    std::map<QString, QVariant> m_read;
    qint64 m_answeredNs = -1;
};

// Shows the dialog in this process: looks at its start folders and asks.
std::optional<QStringList> showFileDialog(const FileDialogRequest &request, QWidget *parent = nullptr,
                                          const std::function<void()> &shown = {});
QByteArray encodeAnswer(const std::optional<QStringList> &chosen);
std::optional<std::optional<QStringList>> decodeAnswer(const QByteArray &bytes);

// Shows the dialog in its own process (the one that waits, when there is
// one), and waits as above.
std::optional<QStringList> askFileDialog(const FileDialogRequest &request, QWidget *parent);

// From now on dialog processes wait for the next dialogs: they are started
// once `window` has been drawn, so that they cost the window's start
// nothing; another as each is used.
void keepOneReady(QWidget *window);
// Ends those that wait and keeps none from now on.
void keepNoneReady();
// The dialog process that the next dialog goes to, or -1: never one that
// has ended.
pid_t readyProcess();
// Told each time a dialog has drawn its window, as the window's busy state
// ends, of the moment it was drawn, in monotonicNs() (benchmarks); an empty
// function tells nobody.
void setShownListener(std::function<void(qint64 drawnNs)> listener);
// The system's monotonic clock, alike in every process of the machine.
qint64 monotonicNs();
// Where the toolkit's settings of this process (the dialog's among them) are
// read and written from now on.
void keepSettingsIn(const QString &folder);

// What the dialog program writes on its standard output: once it has built
// and drawn its dialog ahead, a sign that it waits ready for its request; on
// an X display, once its request has come, a sign with the id of a window of its own that
// lives as long as its connection does (32 bits, native bytes); a sign that
// it has found where its dialog opens and shows it now; a sign that
// its window has been drawn, with the moment it was (its monotonicNs(),
// native bytes), a sign of life every lifeSignMs while its window answers,
// then the answer's size and bytes. It reads its request, framed
// by its size, on its standard input; an end of that input before a whole
// request has come ends it.
inline constexpr char readySign = 'R';
inline constexpr char windowSign = 'W';
inline constexpr char openingSign = 'O';
inline constexpr char lifeSign = 'L';
inline constexpr char shownSign = 'S';
inline constexpr char answerFollows = 'A';
inline constexpr int lifeSignMs = 200;

} // namespace platform::dialogs
