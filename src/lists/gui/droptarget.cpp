/*
 * Turns a drop of local files on a list into one later call of `add`. The event filter on the list
 * and its viewport passes a hovering drag to dragOver, which sets diddrag, and the drop to
 * dropObject, which needs that flag, picks the files and starts the timer; timerAction then hands
 * the buffer on. The steps depend on their order, since diddrag, gotdropped and thelist carry the
 * state from one to the next.
 */
#include "lists/gui/droptarget.h"

#include "lists/droppedfiles.h"

#include <QAbstractItemView>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>

namespace lists::gui
{

DropTarget::DropTarget(QAbstractItemView *list, const QString &timerName, QObject *parent)
    : QObject(parent), m_list(list), m_watchedList(list), m_viewport(list ? list->viewport() : nullptr),
      m_timer(new QTimer(this))
{
    m_timer->setObjectName(timerName);
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &DropTarget::timerAction);
    if (!list)
        return;
    list->viewport()->setAcceptDrops(true);
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
}

bool DropTarget::dragOver(const QMimeData *data)
{
    // eventFilter reads the answer from diddrag straight after this call and does not use the
    // return value.
    diddrag = carriesLocalFiles(data);
    return false;
}

void DropTarget::dropObject(const QList<QUrl> &urls)
{
    if (!diddrag)
        return;
    diddrag = false;
    if (m_list)
        m_list->setFocus();
    // With no `take` set, the predicate given to droppedFiles accepts every name.
    std::vector<DropBufferRow> accepted =
        take ? take(urls) : droppedFiles(urls, [](const QString &) { return true; });
    if (accepted.empty())
        return;
    thelist = std::move(accepted);
    gotdropped = true;
    m_timer->start();
}

void DropTarget::timerAction()
{
    if (!gotdropped)
        return;
    m_timer->stop();
    gotdropped = false;
    // The adder takes the buffer: a drop during its work fills a new one.
    std::vector<DropBufferRow> files = std::exchange(thelist, {});
    if (add)
        add(std::move(files));
}

void DropTarget::forget()
{
    // Clearing the flag as well as stopping the timer makes a direct call of timerAction do
    // nothing too.
    m_timer->stop();
    gotdropped = false;
    thelist.clear();
}

bool DropTarget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_watchedList && watched != m_viewport)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        dragOver(drag->mimeData());
        if (!diddrag)
            return false; // rows dragged inside the list: the list moves them
        if (!welcomes || welcomes(drag->mimeData()))
            drag->acceptProposedAction();
        else
            drag->ignore();
        // True even for an unwelcome drag: passed on, the event would reach the list's own drag
        // handling, which could overrule the answer given here.
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!carriesLocalFiles(drop->mimeData()))
            return false;
        dropObject(drop->mimeData()->urls());
        drop->acceptProposedAction();
        return true;
    }
    case QEvent::MouseButtonPress:
        if (watched == m_viewport && pressed) {
            const QModelIndex index =
                m_list->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            if (index.isValid())
                pressed(index.row(), index.column());
        }
        return false;
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace lists::gui
