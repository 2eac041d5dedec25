#pragma once
// Files dropped on a list from outside, the same way for every list: a drag
// that carries local files is taken by the list's drop target (rows dragged
// inside the list pass by to the list, which moves them); the drop keeps the
// files the list takes and arms a single-shot timer of period 0, whose action
// hands them to the list's adder once the drop event has returned. A drop
// that keeps nothing arms nothing.
//
// The target watches the list and its viewport; it also passes a press on a
// cell on, before the press changes the selection. Main thread only.

#include "lists/filelistrow.h"

#include <QObject>
#include <QUrl>
#include <functional>
#include <vector>

class QAbstractItemView;
class QMimeData;
class QTimer;

namespace lists::gui
{

class DropTarget : public QObject
{
    Q_OBJECT
public:
    // timerName: the object name of the drop timer (the list's spec name for it).
    DropTarget(QAbstractItemView *list, const QString &timerName, QObject *parent);

    // The files a drop brings that the list takes, in drop order.
    std::function<std::vector<DropBufferRow>(const QList<QUrl> &urls)> take;
    // The adder, run by the timer with the dropped files.
    std::function<void(std::vector<DropBufferRow> files)> add;
    // Whether a drag of local files is shown as welcome while it hovers
    // (all are by default); one that is not is still the target's.
    std::function<bool(const QMimeData *data)> welcomes;
    // A press on a cell.
    std::function<void(int row, int column)> pressed;

    // The drop handlers, in the order a drop runs them.
    bool dragOver(const QMimeData *data);
    void dropObject(const QList<QUrl> &urls);
    void timerAction();
    // Clear List: a drop still waiting for the timer is forgotten.
    void forget();

    QTimer *timer() const { return m_timer; }

    bool diddrag = false;               // the drag hovering carries local files
    bool gotdropped = false;            // a drop waits for the timer
    std::vector<DropBufferRow> thelist; // the files of that drop

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractItemView *m_list;
    // The objects the filter watches, noted when it was installed: the list
    // may be part way through its destruction when an event comes.
    const QObject *m_watchedList;
    const QObject *m_viewport;
    QTimer *m_timer;
};

} // namespace lists::gui
