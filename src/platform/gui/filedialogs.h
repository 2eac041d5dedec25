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
// close; a dialog that stops answering (asleep without work for the stuck
// stretch, and no sign of life from its window meanwhile) is let go, and a
// quit ends it at once. Where the program is missing, the dialog is shown
// here as before.
//
// The request and the answer cross a pipe as a QDataStream, paths as the
// dialog gives them. Window thread only.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace platform::dialogs
{

struct FileDialogRequest {
    enum Kind { Folder, OpenFiles, SaveFile };
    Kind kind = Folder;
    QString title;
    QString text; // a folder's prompt, a save dialog's message
    // Where it opens: the first of these that is a folder, else the home.
    QStringList startDirs;
    QString suggestedName;
    QString filter;
    bool multiple = false;
    QString acceptLabel;
    quint64 parentWindow = 0; // the window it stands above, where the desktop knows it

    QByteArray encode() const;
    static std::optional<FileDialogRequest> decode(const QByteArray &bytes);
};

// The paths chosen, or nothing when the dialog was cancelled (a folder that
// is no folder by the time it is chosen counts as cancelled).
std::optional<QStringList> showFileDialog(const FileDialogRequest &request, QWidget *parent = nullptr);
QByteArray encodeAnswer(const std::optional<QStringList> &chosen);
std::optional<std::optional<QStringList>> decodeAnswer(const QByteArray &bytes);

// Shows the dialog in its own process, and waits as above.
std::optional<QStringList> askFileDialog(const FileDialogRequest &request, QWidget *parent);

// What the dialog program writes on its standard output: a sign of life
// every lifeSignMs while its window answers, then the answer's size and bytes.
inline constexpr char lifeSign = 'L';
inline constexpr char answerFollows = 'A';
inline constexpr int lifeSignMs = 200;

} // namespace platform::dialogs
