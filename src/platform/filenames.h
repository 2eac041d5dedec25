#pragma once
// File names as the file system holds them, and as a status line shows them.
//
// Linux names are bytes: "résumé.pdf" written by a Latin-1 program is not
// valid UTF-8, and Qt's own conversion (QFile::encodeName / decodeName) turns
// each stray byte into U+FFFD, after which the file cannot be opened again.
// pathFromNative() keeps such a byte as a lone low surrogate U+DC80..U+DCFF
// (the "surrogate escape" of other runtimes), and nativePath() gives the same
// bytes back, so a path survives any trip through a QString: from the folder
// walk to the list, the run and the output's name. Valid UTF-8 reads as
// QString::fromUtf8 does.
//
// shownName() is what a line or a cell shows of a name: the stray bytes as
// "\xE9", a line end as "\n", any other control character as "\x1B", so one
// name never breaks a status line in two or shows as a replacement mark.
//
// The file-system calls below take such paths and answer what QFileInfo,
// QDir and QUrl answer for a path Qt can spell, for every other path too:
// nothing that meets a user's file may go through Qt's own encoding of it.
// In the application they are made by the file-call helper, where a call
// that never returns (a share whose server went away) can be let go
// (platform/filecalls.h): each says so, and ends at once on the calling
// thread's stop.
//
// Pure functions and system calls; any thread.

#include "platform/filestate.h"
#include "platform/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

class QFile;
class QUrl;

namespace platform
{

// The bytes of a path for a system call (open, stat, rename, ...).
QByteArray nativePath(QStringView path);
// A path (or name) read from the file system (readdir, a drop's URL bytes).
QString pathFromNative(QByteArrayView bytes);

// A name as a line shows it (see above). Plain names come back as they are.
QString shownName(QStringView name);
// Whether a name holds a byte that is not UTF-8, or a control character.
bool needsEscape(QStringView name);

// ---- The file system by such paths ----------------------------------------

// Whether a call follows a link that the path's last name is. A look that
// must not leave a folder through a link (the hot folder's) does not.
enum class LastLink { Followed, NotFollowed };

// What is at a path, links followed (`link` alone looks at the path itself);
// with LastLink::NotFollowed, all of it is what the last name itself is (a
// link is there, and is no file).
struct PathFacts {
    bool exists = false; // something is there (a broken link: nothing)
    bool isFile = false; // a regular file
    bool isFolder = false;
    bool link = false; // the path itself is a symbolic link
    qint64 size = -1;  // a regular file's
    QDateTime modified;
    // As stat tells them, when something is there.
    quint32 mode = 0;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modifiedNs = 0;
    // When it was made, where its file system keeps that (statx's birth time).
    bool bornKnown = false;
    qint64 bornNs = 0;
    // Nothing could be told: the call did not return (its share stopped
    // answering), or the calling thread's work was stopped meanwhile.
    bool unanswered = false;
    bool stopped = false;
    // Told in this process, every mount on the way one that answers every
    // call (platform/filecalls.h), or with no helper to ask: a call of the
    // process's own on the path does not wait on a share.
    bool madeHere = false;
};
PathFacts pathFacts(QStringView path, LastLink last = LastLink::Followed);

// What a folder is (links followed), whether a new file may be made in it
// (the effective rights, as a file made there would meet them) and the room
// left on its disk, asked in one call.
struct FolderRoom {
    PathFacts facts;
    bool writable = false;
    qint64 freeBytes = -1; // -1: not told
};
FolderRoom folderRoom(QStringView folder);

bool pathExists(QStringView path);
// Whether what `path` names (links followed) may be opened for reading now;
// opening a FIFO does not wait. False too when the call did not return or
// was stopped.
bool isReadable(QStringView path);
bool isRegularFile(QStringView path);
bool isFolder(QStringView path);
// A regular file's size; -1 when there is none.
qint64 fileSize(QStringView path);
// The folder and every missing one above it; true when the folder stands.
bool makeFolders(QStringView path);
// Removes a file (never a folder); true when nothing is left under the name.
bool removeFile(QStringView path);

// How a call that changes a name ended: made, refused with the system's
// error (`error`, an errno), or not known: it did not return, or the calling
// thread's work was stopped (as PathFacts says them).
struct NameChange {
    int error = 0;
    bool unanswered = false;
    bool stopped = false;
    // A rename whose file got its new name and kept its old one beside it,
    // which could not go safely: why (EEXIST: it may name another file now;
    // else an errno, with kNamesNotToldApart added where the share cannot
    // tell whether it still names the file), and `error` is set too
    // (platform/noreplace.h).
    int oldNameKept = 0;
    bool made() const { return error == 0 && !unanswered && !stopped; }
};
// Removes the name `path` (a file or a link, never a folder: EISDIR).
NameChange removeName(QStringView path);
// Gives the file `from` the name `to` unless that is taken (EEXIST), on any
// file system (platform/noreplace.h); EXDEV when `to` lies on another one.
NameChange renameNoReplace(QStringView from, QStringView to);
// Renames in one folder, one step after another in one call (the steps of a
// renaming that wait for no other): each file `first` given the name
// `second` unless that is taken, whatever came of the steps before. One
// answer per step made, in order; where the call ended unanswered or
// stopped, one more for the step in doubt (it may still take effect), and
// the steps after it were not tried.
std::vector<NameChange> renameEachNoReplace(QStringView folder,
                                            const std::vector<std::pair<QByteArray, QByteArray>> &steps);
// Copies a regular file to a new file `to` (made with the mode a new file
// gets; an existing `to` is not replaced); never waits on a pipe. False when
// it could not be copied whole (nothing is left under `to` then).
bool copyFile(QStringView from, QStringView to);
// The path with every link, "." and ".." resolved; empty when nothing is there.
QString canonicalPath(QStringView path);

// The names in a folder, hidden ones included, "." and ".." left out, in no
// particular order, each with its kind as the folder tells it (Unknown where
// it does not; a link is not followed). A folder that cannot be listed gives
// its line: "<shown> could not be read: <why>" (NotFound, Unreadable,
// Unanswered), or Stopped.
struct FolderEntry {
    enum Kind { Unknown, File, Folder, Link, Other };
    QString name;
    Kind kind = Unknown;
    // With `facts`: what the name itself is (lstat), when that could be
    // told, and for a link what it leads to (its target's mode, 0 when it
    // leads nowhere).
    bool known = false;
    quint32 mode = 0;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint32 targetMode = 0;
};
Result<std::vector<FolderEntry>> listFolder(QStringView folder, bool facts = false);
// The names alone; none when the folder cannot be listed.
std::optional<QStringList> folderEntries(QStringView folder);

// The local path a file URL names (a drop's item), read from the bytes its
// path carries percent-encoded, so a name that is not UTF-8 keeps them; empty
// for a URL that is not a local file.
QString localPathOfUrl(const QUrl &url);

// ---- Names in a line and in a run ------------------------------------------

// A control character (a line end, a tab, ...) that `name` holds and `source`
// does not: a name made from a source's name may keep what that name holds,
// never gain one from the user's own text (a pattern, a merge name).
bool addsControlCharacter(QStringView name, QStringView source = {});

// The most one read of a document's bytes asks for at a time. A reader that
// waits on a slow share sleeps while its bytes come, and they count as its
// work only as each read returns (platform/childwork.h): 16 KB come in 8
// seconds at 2 KB a second, well within the stuck stretch.
inline constexpr qint64 documentReadPiece = 16 * 1024;
// Up to `length` bytes of the file open as `fd` from `offset`, read (pread)
// a documentReadPiece at a time: fewer only at the file's end; -1, errno
// set, when a read fails.
qint64 readDocumentPieces(int fd, char *buffer, qint64 length, qint64 offset);
// Why a document's bytes could not be read, in the system's words for the
// error a read met ("Input/output error"): the disk or the share it lies on
// failed, or the file is gone from a share.
QString readErrorWords(int error);
// The file-size limit (ulimit -f) of this process, which a write that
// failed with EFBIG passed, in words ("the file-size limit … (3 MB)");
// empty where there is none.
QString fileSizeLimit();
// Why a document could not be read when a read of it did not return and its
// reader was let go (ErrorKind::Unanswered): "its file or folder stopped
// answering".
QString unansweredWords();
// The line of a document whose bytes could not be read, whichever run read
// it: "<shown> could not be read: input/output error", from the words of
// readErrorWords().
QString couldNotBeRead(const QString &shown, const QString &why);

// The error of a file whose call did not return ("<shown> could not be read:
// its file or folder stopped answering", Unanswered), and of one whose call
// the work's stop ended (Stopped).
Error unansweredFile(const QString &shown);
Error stoppedFile(const QString &shown);

// A document open for reading, with what its file was when it was opened
// (what a later fstat would say, which may not return either).
struct OpenedDocument {
    // The caller's to close. A file the file-call helper opened (on a share)
    // comes as its handle (platform/handedfiles.h): passed on as the
    // descriptor would be, never read here.
    int fd = -1;
    quint32 mode = 0; // its type and permissions
    FileState state;
};
// Up to `length` bytes (at most 4 MB) of the file open as `fd`, from
// `offset`: fewer only at its end. A read that fails or does not return
// gives the line of a file that could not be read, naming it `shown`.
Result<QByteArray> readFileBytes(int fd, qint64 offset, qint64 length, const QString &shown);

// A document opened for reading, where nothing but a regular file may be
// opened: the open never waits (a FIFO or a device under a document's name
// would hold a run for good), and what is not a regular file is refused with
// the user's words naming it by `shown`: "<shown> could not be found",
// "<shown> is a folder, not a document", "<shown> is not a document file (a
// pipe or a device)", "<shown> could not be opened: there is no permission
// to read it", or that of a file whose call did not return, or was stopped
// (above). The descriptor (blocking again, close-on-exec) is the caller's to
// close. With LastLink::NotFollowed a link under the name is not opened: it
// "could not be found".
Result<OpenedDocument> openDocument(QStringView path, const QString &shown,
                                    LastLink last = LastLink::Followed);
Result<int> openDocumentFile(QStringView path, const QString &shown);

// Several files of one folder asked for in one call of the file-call helper
// (the list's probes): each name's facts as pathFacts() tells them, or with
// `open` each one opened as openDocument() opens it (`shown` naming it). A
// name is left without an answer, for the caller to ask for alone, when it is
// a link (a call of its own follows it wherever it leads) or on a mount that
// is gone, and every name when the helper is not used or the call was
// stopped. A call whose share stopped answering answers every name so
// (Unanswered): asked alone, a name would wait there again where the share
// is not held gone (its helper ended when killed).
struct FolderFile {
    std::optional<PathFacts> facts;
    std::optional<Result<OpenedDocument>> opened; // its descriptor is the taker's
};
std::vector<FolderFile> filesInFolder(QStringView folder, const QStringList &names, const QStringList &shown,
                                      bool open);
// Closes the descriptors of the documents opened and not taken.
void closeUntaken(std::vector<FolderFile> &files);
// Names of one folder looked at a few hundred in a call (the rename list's
// loads and names): each one's facts as pathFacts() tells them with
// LastLink::NotFollowed, and with `tryRead`, for a name that is neither a
// link nor a folder, whether isReadable() would say it may be read; it is
// opened and closed again where the call is made, so no descriptor of it
// comes to this process. A name is left without an answer, for the caller to
// ask for alone, on a mount that is gone, and every name of a call that the
// helper did not make or that did not end answered.
struct NameLook {
    std::optional<PathFacts> facts;
    bool readable = false;
};
std::vector<NameLook> lookInFolder(QStringView folder, const QStringList &names, bool tryRead);
// The same check without keeping the file open: the file is a regular file
// that can be read now. The file is closed where it was opened: no
// descriptor of it comes back (platform/handedfiles.h).
Status checkDocumentFile(QStringView path, const QString &shown);
// Whether another process has the regular file open as `fd` (read-only)
// open for writing now (a read lease is refused); false when it has not, or
// where that cannot be told (a file system without leases, a file of another
// owner, a call that did not end answered). Asked by the file-call helper for
// a file it opened.
bool openForWriting(int fd);
// `file` opened for reading on such a document (openDocumentFile), for a
// reader that takes a QFile; false when it cannot be.
bool openDocumentFile(QFile &file, QStringView path);
// What is said of a folder (`folder`), or of a FIFO, device or socket, under
// a document's name: "<shown> is a folder, not a document", "<shown> is not a
// document file (a pipe or a device)".
QString notADocument(const QString &shown, bool folder);
// What a run says of a listed document that is gone by the time its turn
// comes: "<shown> Not Found".
QString notFound(const QString &shown);

} // namespace platform
