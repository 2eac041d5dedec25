#pragma once
// Turns incoming files into conversion-list rows: looks into each TIFF and PDF
// (pages, tiling, document information, encryption) and asks for the unlock
// password of an encrypted PDF through a caller-given function.
//
// A file is taken in two steps: probeFile() reads what it can without asking
// anything (safe on any thread, so many files can be probed at once), then
// finishRow() asks for passwords where needed and builds the row (on the
// thread that may ask the user). Passwords travel as values: the one that
// opened a file goes into that file's row and nowhere else.
//
// A PDF is never parsed in this process: its page count, information and
// lock, and whether a password opens it, come from a page helper process, the
// password going over the helper's pipe. Nor is a TIFF's directory chain
// walked here: its pages, tiling and tags come from a helper too, so that a
// file whose reads stop answering holds a helper, which is let go, and never
// a thread of this process. Both calls block while the helper reads: never
// on the window thread.
//
// Every file that is not listed leaves one line that names it and says why,
// in the user's words: it is no document (a pipe, a device, a folder under a
// document's name), it cannot be opened, it is empty, it is damaged (the
// helper cannot read it, or dies on it), it has no pages, it is too large to
// be read (and which limit of ours refused it: memory or work), it could not
// be read (a read error, or reads that stopped answering, in those words), no
// password was given for it, or the page reader failed. The reader is blamed only
// when the helper pool says it failed itself (it cannot be started, or dies
// on everything); a damaged file is never put on it. The one file left out
// without a line is one the list's own rules pass over: a dot name added
// from the file dialog or by a drop.
//
// A file is opened as a regular file only, never waited on, and handed to
// the helper open, so a name that is not UTF-8 reads like any other.

#include "lists/filelistrow.h"
#include "platform/filenames.h"
#include "run/readerfailures.h"

#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace platform
{
class PageHelperPool;
}

namespace lists
{

// Where the files come from: the file dialog and drops, or a folder load.
// The two differ in a few rules (dot names, empty files, the creator cell).
enum class AddSource { FileDialogOrDrop, FolderLoad };

// Asks for the unlock password of the named file; no value means the user gave
// up on this file.
using PasswordAsker = std::function<std::optional<QString>(const QString &fileName)>;

// How the page reader did with a file: not asked (a picture, or a document
// that could not be given to it), answered (whatever it found in the file),
// or failed itself.
enum class ReaderOutcome { NotAsked, Answered, Failed };

struct FileFacts {
    DropBufferRow file;
    QString folder; // the folder that holds the file
    bool accepted = false;
    QString refusal;         // not accepted: the line that says why; empty only when the
                             // list's rules pass over the file, or the read was abandoned
    bool unanswered = false; // not accepted: its file or folder stopped answering
    bool locked = false;     // an encrypted PDF that needs its password
    bool isPdf = false;
    int pageCount = 0;
    bool tiled = false;
    QString title, subject, keywords, author, creator;
    ReaderOutcome reader = ReaderOutcome::NotAsked;
};

// Where PDFs and TIFFs are read: the helpers (none: the runs' pool) and a
// flag that, once true, abandons a read under way (the file is then not
// listed). `givenUp`: the helpers have failed too often to be asked again; a
// PDF or TIFF is left out at once as one the page reader failed on, and no
// password is asked for.
struct PdfReader {
    platform::PageHelperPool *helpers = nullptr;
    const std::atomic<bool> *abandon = nullptr;
    bool givenUp = false;
    // Shared by files probed at once: given up, a document is left out as above.
    run::ConcurrentReaderFailures *failures = nullptr;
};

// `prepared`: what was asked of the file beside others of its folder
// (platform::filesInFolder(), prepareProbes()), taken instead of asking again.
FileFacts probeFile(const DropBufferRow &file, AddSource source, const PdfReader &reader = {},
                    platform::FolderFile *prepared = nullptr);
// Asks for what probeFile() needs of each file (a document opened, a
// picture's facts) for all the files of one folder at once.
std::vector<platform::FolderFile> prepareProbes(const std::vector<DropBufferRow> &files, AddSource source);
// The files prepareProbes() asks for in one call, as indexes into `files`:
// those of one folder, the documents apart from the pictures, each group in
// the order given. What the list's own rules pass over is in none.
std::vector<std::vector<size_t>> probeGroups(const std::vector<DropBufferRow> &files, AddSource source);

// Why finishRow() made no row: the file's line (empty where FileFacts'
// refusal is, or the user's answer came after the load was cancelled), and
// whether the page reader failed on it rather than the file.
struct LeftOut {
    QString line;
    bool readerFailed = false;
};

// The row for a probed file, or none when it is not listed. importRoot goes
// into the import-root cell. `leftOut`, when given, is told why there is no
// row: the probe's refusal, or what became of the password question (no
// password given, the file gone, the page reader failed while a password was
// tried or given up before it could be).
std::optional<FileListRow> finishRow(const FileFacts &facts, AddSource source, const QString &importRoot,
                                     const PasswordAsker &askPassword, const PdfReader &reader = {},
                                     LeftOut *leftOut = nullptr);

// The line of a file left out because the page reader failed on it.
QString readerFailedRefusal(const QString &fileName);

// Puts incoming files in the order in which they are listed: by full path,
// letters compared without regard to case first.
void sortByPath(std::vector<DropBufferRow> &files);

} // namespace lists
