/*
 * Draws a ring of twelve spokes whose darkest one advances with a timer. Each tick changes the
 * step and asks for a repaint; the painting reads only that step, the size and the palette.
 * Showing or hiding the widget starts or stops the timer, so a turn takes 12 × 80 ms, about a
 * second.
 */
#include "platform/gui/progresswheel.h"

#include <QPainter>
#include <QTimer>

namespace platform
{

namespace
{
constexpr int kSpokes = 12;
}

ProgressWheel::ProgressWheel(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressWheel::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    if (visible)
        m_timer->start();
    else
        m_timer->stop();
}

void ProgressWheel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    const QColor base = palette().color(QPalette::WindowText);
    QPen pen;
    pen.setWidthF(qMax(1.5, side / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        QColor c = base;
        // The spoke at the current step is darkest; the others fade behind it.
        const int age = (m_step - i + kSpokes) % kSpokes;
        c.setAlphaF(1.0 - age / double(kSpokes));
        pen.setColor(c);
        p.setPen(pen);
        p.save();
        p.rotate(i * 360.0 / kSpokes);
        p.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.42));
        p.restore();
    }
}

} // namespace platform
