/*
 * Paints one framed colour and reports left presses; setting the colour already held neither
 * repaints nor notifies.
 */
#include "platform/gui/colorswatch.h"

#include <QMouseEvent>
#include <QPainter>

namespace platform
{

ColorSwatch::ColorSwatch(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(tr("Colour"));
}

void ColorSwatch::setFillColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    emit fillColorChanged(color);
}

void ColorSwatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_color);
    p.setPen(palette().color(QPalette::Mid));
    // A one-pixel outline reaches one pixel beyond its rectangle's size, so unshrunk its right and
    // bottom sides would be cut off.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ColorSwatch::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit pressed();
    QWidget::mousePressEvent(event);
}

} // namespace platform
