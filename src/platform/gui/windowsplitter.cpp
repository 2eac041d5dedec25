/*
 * Turns mouse drags and arrow keys into a clamped horizontal move of the bar, and resizes the
 * registered panes on both sides by the same distance. The state that ties it together is the
 * offset from the anchored position: moveBy() adds to it, and followParentResize() applies it
 * again after a layout. Both rely on clampedLeft() for the limits and on shift() for the geometry,
 * but only moveBy() emits the signal.
 */
#include "platform/gui/windowsplitter.h"

#include "platform/gui/appearance.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace platform
{

namespace
{

int styleFor(const QPalette &palette)
{
    return isDarkMode(palette) ? 1 : 0;
}

// Screen readers see the bar as the splitter it stands for.
QAccessibleInterface *accessibleSplitter(const QString &className, QObject *object)
{
    // Qt asks a factory about the base classes of an object too; null leaves the object to the
    // other factories.
    if (className == QLatin1String("platform::WindowSplitter") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Splitter);
    return nullptr;
}

} // namespace

WindowSplitter::WindowSplitter(QWidget *parent) : QWidget(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleSplitter);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setCursor(Qt::SplitHCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Column divider"));
    m_macStyle = styleFor(palette());
}

void WindowSplitter::AddControl(QWidget *control, bool before)
{
    if (!control)
        return;
    m_panes.append(Pane{control, before});
    // Measured once, from the first "before" control that is a sibling of the bar, so both must
    // have their layout geometry by now. Subtracting the offset gives the anchored gap: a bar at
    // 206, undragged, beside a control ending at 200 gives 6.
    if (before && !m_hasGap && control->parentWidget() == parentWidget()) {
        m_gap = x() - m_offset - (control->x() + control->width());
        m_hasGap = true;
    }
}

void WindowSplitter::setMacStyle(int style)
{
    if (style == m_macStyle)
        return;
    m_macStyle = style;
    update();
}

bool WindowSplitter::isNestedPane(const QWidget *control) const
{
    for (const QWidget *w = control->parentWidget(); w && w != parentWidget(); w = w->parentWidget()) {
        for (const Pane &pane : m_panes) {
            if (pane.control == w)
                return true;
        }
    }
    return false;
}

int WindowSplitter::clampedLeft(int wanted, int anchoredLeft) const
{
    const int parentWidth = parentWidget() ? parentWidget()->width() : 0;
    // The layout's own position always stays reachable, even where it leaves an
    // area narrower than its minimum.
    const int lowest = qMin(anchoredLeft, m_minBefore);
    // With a parent 400 wide, a bar of 6, minimums of 100 and 150 and an anchored left of 200, the
    // range is 100 to 244. Since the anchored left lies within both bounds, lowest never exceeds
    // highest, as qBound needs.
    const int highest = qMax(anchoredLeft, parentWidth - width() - m_minAfter);
    return qBound(lowest, wanted, highest);
}

void WindowSplitter::shift(int dx)
{
    if (dx == 0)
        return;
    for (const Pane &pane : m_panes) {
        QWidget *control = pane.control;
        // The QPointer is null once its control has been destroyed; such panes stay in the list
        // and are skipped.
        if (!control || isNestedPane(control))
            continue;
        QRect g = control->geometry();
        if (pane.before) {
            g.setWidth(qMax(0, g.width() + dx));
        } else {
            // QRect::right() is left + width - 1, so a left edge of right + 1 means zero width;
            // the cap stops the rectangle from turning inside out.
            g.setLeft(qMin(g.left() + dx, g.right() + 1));
        }
        control->setGeometry(g);
    }
    move(x() + dx, y());
}

int WindowSplitter::moveBy(int dx)
{
    const int anchoredLeft = x() - m_offset;
    const int moved = clampedLeft(x() + dx, anchoredLeft) - x();
    if (moved == 0)
        return 0;
    // The offset is updated before the signal goes out, so a slot that reads dragOffset() sees the
    // finished move.
    shift(moved);
    m_offset += moved;
    emit SplitterMoved(x(), moved);
    return moved;
}

void WindowSplitter::followParentResize()
{
    // The anchoring helper has just put every pane and the bar where their
    // anchors say, as if the bar had never been dragged.
    int anchoredLeft = x();
    if (m_hasGap) {
        for (const Pane &pane : m_panes) {
            if (pane.before && pane.control && pane.control->parentWidget() == parentWidget()) {
                anchoredLeft = pane.control->x() + pane.control->width() + m_gap;
                break;
            }
        }
    }
    // shift() moves the bar relative to where it stands, so the bar must be back at its anchored
    // place first. The clamped offset replaces the old one: a drag shortened by a narrow window
    // stays shortened when the window widens.
    move(anchoredLeft, y());
    m_offset = clampedLeft(anchoredLeft + m_offset, anchoredLeft) - anchoredLeft;
    shift(m_offset);
}

void WindowSplitter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool dark = m_macStyle == 1;
    const QColor face = dark ? QColor(0x3a, 0x3a, 0x3c) : QColor(0xe6, 0xe6, 0xe6);
    const QColor edge = dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xb4, 0xb4, 0xb4);
    const QColor grip = dark ? QColor(0x9a, 0x9a, 0x9e) : QColor(0x80, 0x80, 0x80);
    p.fillRect(rect(), face);
    p.setPen(edge);
    p.drawLine(0, 0, 0, height() - 1);
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(grip);
    const QPointF centre(width() / 2.0, height() / 2.0);
    for (int i = -2; i <= 2; ++i)
        p.drawEllipse(centre + QPointF(0, i * 5.0), 1.5, 1.5);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette().color(QPalette::Highlight), 1));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void WindowSplitter::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    m_dragStartX = qRound(event->globalPosition().x());
    m_dragStartOffset = m_offset;
}

void WindowSplitter::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    // Global coordinates, because the bar moves under the pointer. Measuring from the press also
    // keeps overshoot from adding up: with a limit at offset 44, a pointer 60 to the right leaves
    // the bar at 44 until it comes back below 44.
    const int wantedOffset = m_dragStartOffset + qRound(event->globalPosition().x()) - m_dragStartX;
    moveBy(wantedOffset - m_offset);
}

void WindowSplitter::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void WindowSplitter::keyPressEvent(QKeyEvent *event)
{
    const int step = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
    if (event->key() == Qt::Key_Left)
        moveBy(-step);
    else if (event->key() == Qt::Key_Right)
        moveBy(step);
    else
        QWidget::keyPressEvent(event);
}

void WindowSplitter::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ThemeChange)
        setMacStyle(styleFor(palette()));
    QWidget::changeEvent(event);
}

} // namespace platform
