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
// password going over the helper's pipe. A PDF the helper cannot read, or
// that ends or outlasts the helper, is not listed, like any file that cannot
// be opened. When the helper itself fails (it cannot be started, or dies on
// everything), the PDF is left out with a line that blames the page reader,
// not the file. Both calls block while the helper reads: never on the window
// thread.
//
// A file is opened as a regular file only, never waited on, and handed to
// the helper open, so a name that is not UTF-8 reads like any other; what is
// no document (a pipe, a device, a folder under a document's name) is left
// out with its line, as is a TIFF or PDF that cannot be opened.

#include "lists/filelistrow.h"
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

// How the page reader did with a file: not asked (no PDF, or one that could
// not be given to it), answered (whatever it found in the file), or failed
// itself.
enum class ReaderOutcome { NotAsked, Answered, Failed };

struct FileFacts {
    DropBufferRow file;
    QString folder; // the folder that holds the file
    bool accepted = false;
    QString refusal;     // not accepted: the line that says why, when there is one
    bool locked = false; // an encrypted PDF that needs its password
    bool isPdf = false;
    int pageCount = 0;
    bool tiled = false;
    QString title, subject, keywords, author, creator;
    ReaderOutcome reader = ReaderOutcome::NotAsked;
};

// Where PDFs are read: the helpers (none: the runs' pool) and a flag that,
// once true, abandons a read under way (the file is then not listed).
// `givenUp`: the helpers have failed too often to be asked again; a PDF is
// left out at once as one the page reader failed on, and no password is
// asked for.
struct PdfReader {
    platform::PageHelperPool *helpers = nullptr;
    const std::atomic<bool> *abandon = nullptr;
    bool givenUp = false;
    // Shared by files probed at once: given up, a PDF is left out as above.
    run::ConcurrentReaderFailures *failures = nullptr;
};

FileFacts probeFile(const DropBufferRow &file, AddSource source, const PdfReader &reader = {});

// The row for a probed file, or none when it is not listed. importRoot goes
// into the import-root cell. `readerFailed`, when given, turns true when the
// file is not listed because the page reader failed while its password was
// tried (or was given up before it could be): readerFailedRefusal() is its line.
std::optional<FileListRow> finishRow(const FileFacts &facts, AddSource source, const QString &importRoot,
                                     const PasswordAsker &askPassword, const PdfReader &reader = {},
                                     bool *readerFailed = nullptr);

// The line of a file left out because the page reader failed on it.
QString readerFailedRefusal(const QString &fileName);

// Puts incoming files in the order in which they are listed: by full path,
// letters compared without regard to case first.
void sortByPath(std::vector<DropBufferRow> &files);

} // namespace lists
