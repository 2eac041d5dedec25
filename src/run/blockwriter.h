#pragma once
// Lines of work items done side by side (the files of a run converted at
// once), written out so that each item's lines stay together and the items
// follow the order they were opened in, whichever thread finishes first.
//
// An item opens a ticket before its work is handed to a thread; its lines go
// out at once while it is the oldest open item, and are held otherwise until
// every item opened before it is closed. Closing an item can carry a step that
// must keep the same order (a result row, the count of items done): it runs
// once every earlier item is closed, right after the item's own lines.
//
// Where the items follow no list (the files a hot folder takes as they come),
// Order::Done gives each item's lines as one block once it is done, whatever
// the items opened before it still wait on.
//
// Threading: every member may be called from any thread. The sink and the
// steps run under the writer's lock, one at a time, on the thread whose call
// released them; they must not call back into the writer.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

class RunState;

namespace run
{

class BlockWriter
{
public:
    using Sink = std::function<void(const QString &line)>;
    // The order the items' blocks go out in: the order they were opened, or
    // the order they are done.
    enum class Order { Opened, Done };

    explicit BlockWriter(Sink sink, Order order = Order::Opened);
    // The lines become the run's numbered status lines.
    explicit BlockWriter(RunState &state);

    // The next item's ticket; tickets are released in the order they are opened.
    int open();
    void say(int ticket, const QString &line);
    // The item is done; `inTurn` runs once every item opened before it is
    // closed (Order::Done: at once). A line said for a closed ticket goes out
    // at once.
    void close(int ticket, std::function<void()> inTurn = {});

private:
    struct Held {
        QStringList lines;
        bool closed = false;
        std::function<void()> inTurn;
    };

    Sink m_sink;
    Order m_order = Order::Opened;
    QMutex m_mutex;
    std::map<int, Held> m_open; // by ticket: the oldest open item first
    int m_next = 0;
};

} // namespace run
