/*
 * Places widgets by rectangles given in window coordinates and keeps their anchored edges in step
 * with the parent's size. place() turns the rectangle into the parent's coordinates, using the
 * origin stored on the parent, and hands it to the parent's AnchorKeeper, an event filter that
 * works out the geometry again at each resize. A container needs its origin before its children
 * are placed, since a missing one reads as (0, 0).
 */
#include "platform/gui/anchor.h"

#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QResizeEvent>
#include <QWidget>

namespace platform
{

namespace
{

constexpr const char *kOriginProperty = "folvaneWindowOrigin";
const QString kKeeperName = QStringLiteral("folvaneAnchorKeeper");

// Keeps the anchored children of one parent in place when the parent resizes.
// The distances are measured against the parent's size when each child was
// placed, so the layout does not drift after many resizes.
class AnchorKeeper : public QObject
{
public:
    explicit AnchorKeeper(QWidget *parent) : QObject(parent), m_parent(parent)
    {
        setObjectName(kKeeperName);
        parent->installEventFilter(this);
    }

    void add(QWidget *child, QRect local, Edges edges)
    {
        // Placing a child again replaces its entry and takes the parent's present size as the new
        // base, so the apply() that follows sets `local` unchanged.
        m_entries.insert(child, Entry{local, m_parent->size(), edges, child});
        apply(m_entries[child]);
    }

    static AnchorKeeper *of(QWidget *parent)
    {
        // The keeper has no meta-object of its own, so it is found by name.
        QObject *keeper = parent->findChild<QObject *>(kKeeperName, Qt::FindDirectChildrenOnly);
        // The cast rests on the name alone: no other direct child of the parent may bear it.
        return keeper ? static_cast<AnchorKeeper *>(keeper) : new AnchorKeeper(parent);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_parent && event->type() == QEvent::Resize) {
            for (auto it = m_entries.begin(); it != m_entries.end();) {
                // The QPointer turns null when its widget is destroyed; the key is then a stale
                // pointer, never followed, and the entry goes at the next resize.
                if (!it->control) {
                    it = m_entries.erase(it);
                    continue;
                }
                apply(*it);
                ++it;
            }
        }
        return false;
    }

private:
    struct Entry {
        QRect local;
        QSize parentSizeAtPlacement;
        Edges edges;
        QPointer<QWidget> control;
    };

    void apply(const Entry &entry)
    {
        // With a parent 400 wide at placement and 500 now, dw is 100. A child at left 10, 50 wide,
        // becomes 150 wide if locked on both sides, moves to left 110 if locked right only, and
        // otherwise stays.
        const int dw = m_parent->width() - entry.parentSizeAtPlacement.width();
        const int dh = m_parent->height() - entry.parentSizeAtPlacement.height();
        QRect r = entry.local;
        axis(entry.edges.testFlag(Edge::Left), entry.edges.testFlag(Edge::Right), dw, r, true);
        axis(entry.edges.testFlag(Edge::Top), entry.edges.testFlag(Edge::Bottom), dh, r, false);
        entry.control->setGeometry(r);
    }

    static void axis(bool lockStart, bool lockEnd, int delta, QRect &r, bool horizontal)
    {
        if (lockStart && lockEnd) {
            // The floor of 0 loses nothing: each pass starts from the stored rectangle, so the
            // width returns when the parent grows.
            if (horizontal)
                r.setWidth(qMax(0, r.width() + delta));
            else
                r.setHeight(qMax(0, r.height() + delta));
        } else if (lockEnd) {
            if (horizontal)
                r.moveLeft(r.left() + delta);
            else
                r.moveTop(r.top() + delta);
        }
    }

    QWidget *m_parent;
    QHash<QWidget *, Entry> m_entries;
};

} // namespace

void setWindowOrigin(QWidget *container, QPoint origin)
{
    container->setProperty(kOriginProperty, origin);
}

QPoint windowOrigin(const QWidget *container)
{
    const QVariant v = container ? container->property(kOriginProperty) : QVariant();
    return v.isValid() ? v.toPoint() : QPoint(0, 0);
}

void place(QWidget *control, QRect windowRect, Edges edges)
{
    QWidget *parent = control->parentWidget();
    const QPoint parentOrigin = windowOrigin(parent);
    // A rectangle at (120, 80) in a parent whose origin is (100, 50) lands at (20, 30).
    const QRect local = windowRect.translated(-parentOrigin);
    // Resizes do not update this origin, so children placed later are still measured from where
    // the control was first laid out.
    setWindowOrigin(control, windowRect.topLeft());
    if (!parent) {
        control->setGeometry(local);
        return;
    }
    AnchorKeeper::of(parent)->add(control, local, edges);
}

} // namespace platform
