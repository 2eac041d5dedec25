#pragma once
// Putting a finished file in its place: the one way this application writes a
// file that a user will see.
//
// A PendingFile is a hidden work file in this process's temporary folder
// (QDir::tempPath()), named ".folvane-<token>-<random><.ext>" (the target's
// extension, so a tool that looks at the extension treats it rightly; this
// process's writer token, so that the cleanup of leftovers can prove the name
// ours and tell a crashed writer from one still at work: see workrecord.h).
// It is never written beside its target: the target's folder may lie on a
// share that stopped answering, where no thread of ours may wait. It is made
// with the mode a new file gets under the user's umask, and publish() syncs
// it, gives it that mode again (a library may have made it anew), sets a kept
// date where asked, and has the file-call helper move it into place
// (platform/filecalls.h, Op::Place: renamed on one file system, else copied
// under a hidden work name beside the target, synced, given its mode and
// dates and renamed):
//   Replace    a file under the target name is replaced (settings, profiles,
//              CSV, an output under the name its options give);
//   NoReplace  a file under the target name is never replaced (a name the run
//              chose to avoid a source or an earlier output): the next name of
//              `nextName` is taken instead, or the publish fails.
// moveFile() does the same for a file that already exists elsewhere; across
// file systems it is copied under a hidden name in the target folder first, so
// no half-copied file ever bears a real name, and keeps its mode and dates.
// A target folder that stopped answering fails the publish with
// ErrorKind::Unanswered ("<name> could not be saved: its folder stopped
// answering"); a Stop that meets a placement asleep on such a share hands it
// to the helper, which finishes it once the share answers (ErrorKind::Stopped).
//
// A file that cannot be published leaves nothing behind: the temporary file is
// removed by publish()'s failure, by discard() or by the destructor.
//
// Paths are bytes as the file system holds them (platform::nativePath); the
// QString forms encode and call those, so a name that is not UTF-8 keeps its
// bytes both ways. No call throws. A PendingFile belongs to
// one thread; the free functions may run on any thread, several at once.

#include "platform/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <ctime>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace platform
{

// ---- Which file is which ------------------------------------------------

// A file on disk by device and inode, whatever path leads to it (a folder
// reached through a link, a hard link, a name differing only in case on a
// volume that ignores case).
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};
// Follows links; none when nothing is there.
std::optional<FileIdentity> fileIdentity(const QString &path);
// Both exist and are one file.
bool sameFile(const QString &a, const QString &b);

// ---- Publishing ---------------------------------------------------------

enum class Placement { Replace, NoReplace };

struct PublishOptions {
    Placement placement = Placement::Replace;
    // When valid, the published file carries this modification time.
    QDateTime modified;
    // NoReplace only: the path to try when the n-th is taken (n = 2, 3 ...),
    // or an empty path when there is none; no function: only the target.
    std::function<QByteArray(int n)> nextName;
};

// "a.pdf", 3 -> "a (3).pdf"; "notes", 2 -> "notes (2)"; n <= 1 leaves the
// name. numberedPath numbers the last component of a path.
QByteArray numberedName(const QByteArray &name, int n);
QByteArray numberedPath(const QByteArray &path, int n);

// The mode a new file gets under this process's umask (0666 & ~umask).
mode_t newFileMode();

// The hidden name prefix of our temporaries, and whether a file name has the
// form of one (".folvane-…", or "..folvane-…" of earlier versions). The form
// alone makes no file ours: only its record does (workrecord.h).
inline constexpr char kTemporaryPrefix[] = ".folvane-";
bool isOurTemporaryName(const QByteArray &fileName);

// How a moved file's mode is set: as it was, or as a new file of ours.
enum class ModeRule { KeepSource, NewFile };

class PendingFile
{
public:
    explicit PendingFile(const QString &targetPath);
    explicit PendingFile(const QByteArray &targetPath);
    ~PendingFile(); // removes the temporary file unless published
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    // Makes the empty temporary file (once; later calls only report).
    Status create();
    QString targetPath() const;
    QString temporaryPath() const;
    QByteArray temporaryName() const { return m_temporary; }

    // Appends bytes through the file's own descriptor; a library that writes by
    // path writes to temporaryPath() instead.
    Status write(const char *data, qint64 size);
    Status write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }

    // Syncs, sets mode and date, moves into place; the path the file now has.
    Result<QString> publish(const PublishOptions &options = {});
    bool published() const { return m_published; }
    // Removes the temporary file now.
    void discard();

private:
    Status fail(int error);
    Result<QString> place(const PublishOptions &options, mode_t mode, const timespec *times);
    friend Result<QByteArray> placeCopy(const QByteArray &, const PublishOptions &, mode_t, const timespec[2],
                                        qint64, const std::function<Status(PendingFile &)> &, QString *);

    QByteArray m_target;
    QByteArray m_temporary;
    int m_fd = -1;
    bool m_published = false;
};

// A whole file from bytes, through a PendingFile.
Result<QString> writeFile(const QString &target, const QByteArray &bytes, const PublishOptions &options = {});

// Moves the file `from` to `target` (any file system). Returns where it now
// stands; `sourceRemains` (when given) says the file was copied into place but
// its source could not be removed, and `reason` (when given) gets the reason
// of a failure alone.
Result<QByteArray> moveFile(const QByteArray &from, const QByteArray &target, const PublishOptions &options,
                            ModeRule mode, bool *sourceRemains = nullptr, QString *reason = nullptr);

// A copy put at `target` as moveFile() puts one across file systems: a
// PendingFile beside it that `fill` writes the bytes into (through it, or by
// its temporary path), which must then hold `size` bytes, is given `mode`
// and the dates `times` (access, modification) and takes its name as
// `options` say. Returns where it stands; `reason` (when given) gets the
// reason of a failure alone. The source is the caller's to remove.
Result<QByteArray> placeCopy(const QByteArray &target, const PublishOptions &options, mode_t mode,
                             const timespec times[2], qint64 size,
                             const std::function<Status(PendingFile &copy)> &fill, QString *reason = nullptr);

// A rename inside one file system that never replaces: renameat2 with
// RENAME_NOREPLACE, else a hard link and an unlink, else (no hard links
// there) a look and a rename. 0, or the errno (EEXIST: the name is taken).
int renameNoReplace(int fromFolder, const QByteArray &from, int toFolder, const QByteArray &to);

// The user's words for an errno met while writing `name`: "<name> could not
// be saved: <reason>"; writeReason is the reason alone.
QString writeFailure(const QString &name, int error);
QString writeReason(int error);
// The reason alone of a failed write into this process's temporary folder
// (QDir::tempPath()), where every output is written before it is placed: it
// names that folder by its path ("the temporary folder /tmp/x is full"), so
// that a full or read-only one is not taken for the Save In folder.
QString temporaryFolderReason(int error);
// The same words of a failed write into another folder of ours, named by
// `folder` ("the application-data folder /home/ann/.local/share/…").
QString ownFolderReason(const QString &folder, int error);
// temporaryFolderReason() for a file that lies in the temporary folder (or
// a folder of ours there), else writeReason().
QString writeReasonFor(const QString &path, int error);
// The reason of an output whose folder did not answer (its share stopped
// answering): "its folder stopped answering".
QString folderStoppedAnswering();
// The reason alone of a failure of this publisher, for a sentence of its own.
QString failureReason(const Error &error);

// ---- Leftovers ----------------------------------------------------------

// Removes what a crashed process of ours left in `folder`: the temporaries
// whose writer token has a record that lists this folder and whose writer has
// ended. Nothing else is touched, however it is named and however old it is.
// The files removed.
QStringList removeStaleTemporaries(const QString &folder);
// The same for the private picture files of PDF writers in the temporary
// folder ("folvane-pages-<token>-…").
QStringList removeStalePictureFiles(const QString &tempFolder);
// The name a PDF writer's picture file takes in the temporary folder, as a
// QTemporaryFile pattern: it carries this process's writer token, and the
// folder is recorded.
QString pictureFilePattern(const QString &tempFolder);
// The name the optimizer's work folder takes in the temporary folder
// ("folvane-optimizer-<token>-XXXXXX"), as a QTemporaryDir pattern: it carries
// this process's writer token, and the folder is recorded. Whoever makes the
// work folder holds the temporary folder (workrecord::HeldWork) for as long as
// it lives (optimizer/workfolder.h).
QString workFolderPattern(const QString &tempFolder);
// Goes through the records of every writer of ours that has ended, wherever
// it wrote: removes its temporaries, picture files and work folders (a work
// folder only while it holds nothing but files, as ours do), and drops its
// record once nothing of it is left. The files and folders removed. For the
// start of the application, off the window thread.
QStringList removeLeftoversOfGoneWriters();

} // namespace platform
