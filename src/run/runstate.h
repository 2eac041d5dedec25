#pragma once
// The state of one run (a conversion, an optimizer, a renaming, a Bates or an
// automator run) that its worker threads write and the window's screen side
// reads: the running mark, the finished mark `boliao`, the status text
// `texttoadd` (newest line first), the progress value `nowvalue` (the row in
// work, or the rows done), the busy mark `stillprocessing`, the failure list
// `errorlist` and the stop request `pleasestop` (stopRequested()).
//
// Threading: every member is safe to call from any thread; values are guarded
// by one mutex, the stop and abandon requests are atomic. The protocol of a run:
//   main thread   begin()            when a command accepts the run (false: one
//                                    of this kind is marked running already)
//   main thread   RunWorker::launch  per worker; counts the worker in
//   worker        ...                writes status, progress, errors
//   worker        (RunWorker)        the last worker to end sets `boliao`,
//                                    whether its body returned or threw
//   main thread   close()            the screen side has shown the end, or the
//                                    run's starter refused: no longer running
// A run is marked running from begin() to close(), so a second start in
// between is refused however quickly it comes.
//
// Status lines are kept in the order they came, each with a sequence number,
// so a screen side inserts only the lines it has not shown yet instead of
// rewriting the whole text; `texttoadd()` still gives the whole text, newest
// line first, for the few readers that want it at once. Every write bumps a
// change counter, so a screen timer copies nothing when nothing changed.

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>

class RunState
{
public:
    // The Stop command: the worker tests it between files and cleans up after
    // itself when it stops early; the calls it waits on for the file in hand
    // (the page reader, exiftool, qf) end at once.
    void requestStop();
    // Quitting: every run ends at once, wherever it is (between pages, inside
    // a page render, while a program runs). It is a stop too, and unlike a
    // stop a new run does not clear it.
    void requestAbandon();
    // Either request: what a worker tests where it may end early.
    bool stopRequested() const { return m_stop; }
    bool abandonRequested() const { return m_abandon; }
    // The one flag both requests set, for the calls that take a flag to end
    // their wait (the page helper pool, exiftool, a program run): a run hands
    // this, not a flag of its own, so that Stop reaches every wait of it.
    const std::atomic<bool> &stopFlag() const { return m_stop; }
    // Set by quitting alone: for what a stopped run still finishes (the
    // merged file of the rows done), which only quitting ends.
    const std::atomic<bool> &abandonFlag() const { return m_abandon; }

    bool begin();
    void close();
    bool isrunning() const;
    bool boliao() const;

    void workerLaunched();
    void workerEnded();
    int activeWorkers() const;

    QString texttoadd() const;
    // Replaces the whole status text (empty: clears it); a screen side that
    // follows the lines starts over.
    void settexttoadd(const QString &text);
    // Puts the line and a line end in front of the status text: appends it as
    // the newest numbered line. A line is one line whatever file it names: a
    // name's line end, other control characters and bytes that are no UTF-8
    // show escaped (platform::shownName).
    void prependtexttoadd(const QString &line);
    // Called on the writing thread with every line as it is added, after the
    // line is in. Set before the run starts; it lets a caller act at an exact
    // point of a run (tests stop a run at a given line this way, which a
    // watching thread can only do late).
    void setLineWatcher(std::function<void(const QString &)> watcher);
    // Keeps only the newest `count` lines (0: all), for a run that goes on
    // for days; a follower that had not taken the dropped lines starts over.
    void keepNewestLines(qsizetype count);

    // The lines a screen side has not shown yet. `after` is the sequence
    // number of the last line it has shown (0 at first). Lines come oldest
    // first, each as it stands in the text (its line end included); `restart`
    // says the text was replaced since, so the shown text must be cleared
    // before these lines go in. `last` is the number to pass next time.
    struct StatusLines {
        QStringList lines;
        bool restart = false;
        qint64 last = 0;
    };
    StatusLines linesSince(qint64 after) const;
    // The sequence number of the newest line; 0 before the first.
    qint64 lastLine() const;

    // Grows with every write of status, progress, errors or the end mark.
    qint64 changes() const;

    qint64 nowvalue() const;
    void setnowvalue(qint64 value);
    void addnowvalue(qint64 step = 1);

    bool stillprocessing() const;
    void setstillprocessing(bool busy);

    QString errorlist() const;
    void seterrorlist(const QString &text);
    // Appends the line, shown as a status line is, and a line end.
    void appenderrorlist(const QString &line);
    // One entry of the error list: an input file the run could not load or
    // convert, listed as its folder, "/" and its name, shown as a status line
    // is; a file already listed is not listed again.
    void addfailedfile(const QString &folder, const QString &name);

    // All values read at one moment, for a screen timer's tick.
    struct View {
        bool isrunning = false;
        bool boliao = false;
        QString texttoadd;
        qint64 nowvalue = 0;
        bool stillprocessing = false;
        QString errorlist;
    };
    View view() const;

private:
    mutable QMutex m_mutex;
    // Written under m_mutex, so that a new run's start never clears a stop
    // that quitting set at the same moment; read without it.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_abandon{false};
    bool m_running = false;
    bool m_finished = false;
    int m_workers = 0;
    std::deque<QString> m_lines; // oldest first, each with its line end
    qint64 m_firstLine = 1;      // sequence number of m_lines.front()
    qsizetype m_keepLines = 0;
    qint64 m_changes = 0;
    qint64 m_value = 0;
    bool m_busy = false;
    QString m_errors;
    QSet<QString> m_failedFiles; // the paths listed in m_errors, as the file system holds them
    std::function<void(const QString &)> m_lineWatcher;
};
