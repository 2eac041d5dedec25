#pragma once
// The state of one run (a conversion, an optimizer, a renaming, a Bates or an
// automator run) that its worker threads write and the window's screen side
// reads: the running mark, the finished mark `boliao`, the status text
// `texttoadd` (newest line first), the progress value `nowvalue` (the row in
// work, or the rows done), the busy mark `stillprocessing`, the failure list
// `errorlist` and the stop request `pleasestop`.
//
// Threading: every member is safe to call from any thread; values are guarded
// by one mutex, `pleasestop` is atomic. The protocol of a run:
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

#include <QMutex>
#include <QString>
#include <atomic>

class RunState
{
public:
    // Set by the Stop command and when the application quits; the worker tests
    // it between files and cleans up after itself when it stops early.
    std::atomic<bool> pleasestop{false};

    bool begin();
    void close();
    bool isrunning() const;
    bool boliao() const;

    void workerLaunched();
    void workerEnded();
    int activeWorkers() const;

    QString texttoadd() const;
    void settexttoadd(const QString &text);
    // Puts the line and a line end in front of the status text.
    void prependtexttoadd(const QString &line);

    qint64 nowvalue() const;
    void setnowvalue(qint64 value);
    void addnowvalue(qint64 step = 1);

    bool stillprocessing() const;
    void setstillprocessing(bool busy);

    QString errorlist() const;
    void seterrorlist(const QString &text);
    // Appends the line and a line end.
    void appenderrorlist(const QString &line);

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
    bool m_running = false;
    bool m_finished = false;
    int m_workers = 0;
    QString m_text;
    qint64 m_value = 0;
    bool m_busy = false;
    QString m_errors;
};
