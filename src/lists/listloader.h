#pragma once
// Fills a list without making the window wait: a folder walk, the probe of
// each file and the making of its row run off the window's thread; the rows
// come back to the thread that owns the loader a batch at a time, so the
// window only ever spends a short while adding them. Each row says its place
// in the files' order among the job's rows handed over before it: a file
// that takes long to probe (its share stopped answering) holds no other
// file's row, and its own, should it come, goes where the files' order puts
// it.
//
// Contract:
// - A loader belongs to the thread that made it (the window's). load(),
//   cancel(), isBusy() and the destructor are called there, and every
//   callback of a job (rows, done) and the password question run there.
// - Jobs run one after another in the order they were handed in; a job handed
//   in while another runs waits for it (a drop during a load adds after it).
// - A locked PDF stops its job until the password question, asked on the
//   owning thread through a queued call, is answered; the question may open a
//   modal prompt. The rows found before it are handed over first.
// - cancel() ends the running job and drops the waiting ones: no callback of
//   theirs runs afterwards, not even one already queued. Rows handed over
//   before stay where they went. A question still waiting is not asked, and a
//   PDF still being read by a page helper is abandoned (its helper is ended).
// - The destructor cancels and waits for the loader's thread to stop.
// - A password travels only inside the row it opened (UnlockPasswordCell).

#include "lists/fileprobe.h"
#include "lists/folderwalk.h"

#include <QObject>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lists
{

// What becomes of a file that is gone by the time a PDF-only list takes it.
enum class MissingFile {
    Skip, // it is not listed
    List  // it is listed without a password; the run reports it missing
};

// How each incoming file becomes a row.
enum class RowMaking {
    Documents, // the conversion list: probed and finished (fileprobe)
    Pdfs,      // the PDF-only lists: names ending in ".pdf" that open with pages
    AsGiven    // every file as it comes, or as the job's `make` has it
};

// One file that made it into a row.
struct LoadedFile {
    DropBufferRow file;
    FileListRow row;  // for AsGiven, what `make` put there
    size_t index = 0; // its place among the job's files, once sorted and sifted
    // How many rows of the job's earlier batches go after it in the files'
    // order: the list puts it that many rows above its end. A batch comes in
    // the files' order, so that none of its own rows counts, and its rows
    // with the same `later` go side by side. 0 for every row of an AsGiven
    // job, and for a row that comes in the files' order.
    size_t later = 0;
};

struct LoadJob {
    // Runs first, on the loader's thread: the files a folder gives (for
    // instance a walk). `stopped` turns true once the job is cancelled.
    std::function<FolderWalk(const std::function<bool()> &stopped)> collect;
    // Files taken after the collected ones.
    std::vector<DropBufferRow> files;
    bool sortByPath = false; // every incoming file, by path (sortByPath)
    RowMaking making = RowMaking::Documents;
    AddSource source = AddSource::FileDialogOrDrop;
    MissingFile missing = MissingFile::Skip;
    QString importRoot;
    // The import root is a folder as chosen: its links, "." and ".." are
    // resolved here, on the loader's thread, as the walk resolves its files'
    // folders (a folder on a share asks nothing of the owning thread).
    bool resolveImportRoot = false;
    // Where PDFs are read (none: the runs' page helpers).
    platform::PageHelperPool *pdfReader = nullptr;
    // For AsGiven: runs on the loader's thread for each file and answers
    // whether it is kept (the rename list's listable test, a preview's name).
    std::function<bool(LoadedFile &loaded)> make;

    // The owning thread's share. rows answers how many of the batch it
    // listed, each in turn at its place (LoadedFile::later).
    std::function<int(std::vector<LoadedFile> &&batch)> rows;
    // After the last batch: the rows listed in all, and the lines of what
    // was left out (folders the collection could not read, then one line for
    // each file not listed, in the files' order, but for what the list's own
    // rules pass over), each in the user's words. After a few reader
    // failures in a row (in the files' order) a line says so, and the PDFs
    // after it are left out without asking the reader again.
    std::function<void(int added, const QStringList &notes)> done;
};

class ListLoader : public QObject
{
    Q_OBJECT
public:
    explicit ListLoader(QObject *parent = nullptr);
    ~ListLoader() override;

    // The question for a locked file's password (on the owning thread); none
    // means every locked file is passed over.
    void setPasswordAsker(PasswordAsker asker) { m_askPassword = std::move(asker); }
    // A batch is handed over when it holds `rows` rows or `wait` has passed
    // since the last one.
    void setBatchLimits(int rows, std::chrono::milliseconds wait);

    void load(LoadJob job);
    void cancel();
    // The calls on files of the job under way end at once, and so do its
    // later ones: the application quits. The job still ends, with what it
    // got so far, and its done callback runs.
    void endCalls() { m_abandon = true; }
    // A job is running or waiting (until its done callback has run).
    bool isBusy() const { return m_pending > 0; }

signals:
    // No job is left; after the last one's done callback, or a cancel.
    void idle();

private:
    struct Queued;
    void run();
    void work(const std::shared_ptr<Queued> &job, quint64 generation);
    std::optional<QString> askOnOwner(const QString &fileName, quint64 generation);
    void post(quint64 generation, std::function<void()> call);
    bool cancelledSince(quint64 generation) const { return m_generation.load() != generation; }

    PasswordAsker m_askPassword;
    int m_batchRows = 200;
    std::chrono::milliseconds m_batchWait{50};
    int m_pending = 0; // owning thread only

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Queued>> m_queue;
    std::atomic<quint64> m_generation{0};
    // Turns true with each cancel, ending a PDF read under way; false again
    // when the next job starts.
    std::atomic<bool> m_abandon{false};
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace lists
