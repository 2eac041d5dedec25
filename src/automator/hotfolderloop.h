#pragma once
// The automator's run: watches the hot folder and turns every PDF that has
// finished arriving into one multipage TIFF in the save folder; only once that
// TIFF is written, checked and under its own name is the PDF deleted or moved.
// PDFs that need a password, or that stay unreadable for three looks, are
// parked in "Automator_Error" inside the hot folder. Nothing is ever replaced:
// taken names are numbered (see publish.h).
//
// The run works on its own copy of the options. It reports every step in the
// user's words through `report` (the status log), catches every failure per
// file, and remembers files it must not touch again (converted but not
// removable, not parkable, refused by the writer) by device, inode, size and
// modification time, so it never loops on them; a file that changes is new.
//
// Threading: run() and pass() on one worker thread; `stop` and the Wakeup may
// be set from any thread and end every wait at once. A stop during a file
// removes its temporary TIFF and leaves the PDF where it was.

#include "automator/automatoroptions.h"
#include "automator/hotfolder.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>

namespace platform
{
class PdfDocument;
}

namespace automator
{

class Wakeup;

struct LoopTiming {
    int periodMs = 1500; // a look at the folder at least this often
    int settleMs = 300;  // between the two looks at a new or changed file
    int faultyLooks = 3; // unreadable this often: parked as faulty
};

// What the TIFF writer is asked for one PDF.
struct TiffRequest {
    int dpi = 300;
    int compression = 5; // code of the compression list; 55 grey LZW
    int jpegQuality = 70;
    bool rgb48 = false;   // the loop rewrites the finished file at 16 bits per channel
    QString documentName; // empty: the tag is left out
    QString imageDescription;
    QString software;
    QDateTime started; // of the file's conversion: the DateTime tag of every page
    // The PDF for further handles of the writer's own (the same file as `document`).
    QString sourcePath;
};

struct TiffWriteResult {
    bool ok = false;
    bool stopped = false;
    // The pages were made but the file could not be written (a full or failing
    // disk): the save folder's trouble, not the PDF's, so the PDF is tried again.
    bool fileProblem = false;
    QString error; // the user's words, when neither ok nor stopped
};

// Writes every page of the open document as one multipage TIFF at `path`
// (a temporary name: the loop checks it and gives it its name). Tests `stop`
// between pages.
using TiffWriter = std::function<TiffWriteResult(const platform::PdfDocument &document, const QString &path,
                                                 const TiffRequest &request, const std::atomic<bool> &stop)>;

class HotFolderLoop
{
public:
    using Report = std::function<void(const QString &message)>;

    HotFolderLoop(AutomatorOptions options, TiffWriter writer, Report report, const std::atomic<bool> &stop,
                  Wakeup &wakeup, LoopTiming timing = {});

    // Passes until `stop` is set.
    void run();

    // One look at the hot folder and the work on every file that has settled.
    // Returns how long to wait before the next look (ms).
    int pass();

private:
    enum class Outcome { Done, Later, FolderProblem };
    struct Memory {
        int unreadableLooks = 0;
        bool leaveAlone = false;
    };

    Outcome processFile(const Candidate &file);
    Outcome convert(const Candidate &file, const platform::PdfDocument &document, const QString &sourcePath,
                    const QString &name);
    void afterConversion(const Candidate &file, const QString &name);
    void park(const Candidate &file, const QString &name, const QString &why);
    bool saveFolderReady();
    bool moveFolderReady();
    void leaveAlone(const Candidate &file, const QString &message);
    // Logs `message` once until `key` is cleared.
    void reportOnce(const QString &key, const QString &message);
    void clearReported(const QString &key);

    AutomatorOptions m_options;
    TiffWriter m_writer;
    Report m_report;
    const std::atomic<bool> &m_stop;
    Wakeup &m_wakeup;
    LoopTiming m_timing;

    QByteArray m_hot;
    QByteArray m_save;
    QByteArray m_move;
    QByteArray m_errorFolder;
    SettleTracker m_tracker;
    QHash<FileSignature, Memory> m_memory;
    QSet<QString> m_reported;
};

} // namespace automator
