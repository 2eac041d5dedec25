/*
 * Draws a scaled copy of one picture into a label that the scroll area moves about. A new picture
 * sets the starting scale, zoom steps change it once fits() agrees, and both redraw through
 * applyScale().
 */
#include "lists/gui/zoomview.h"

#include <QLabel>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace lists::gui
{

ZoomView::ZoomView(QWidget *parent) : QScrollArea(parent), m_label(new QLabel)
{
    m_label->setAlignment(Qt::AlignCenter);
    setWidget(m_label);
    setAlignment(Qt::AlignCenter);
    setBackgroundRole(QPalette::Dark);
}

void ZoomView::setPicture(const QImage &picture)
{
    m_picture = picture;
    if (m_picture.isNull()) {
        m_label->clear();
        m_label->resize(0, 0);
        return;
    }
    const QSize room = viewport()->size();
    // The smaller ratio keeps both sides in view: 4000x3000 in 1000x600 gives min(0.25, 0.2) =
    // 0.2.
    const double fit =
        std::min(double(room.width()) / m_picture.width(), double(room.height()) / m_picture.height());
    m_scale = std::clamp(fit, smallestScale, 1.0);
    while (!fits(m_scale) && m_scale > smallestScale)
        m_scale /= zoomStep;
    applyScale();
}

bool ZoomView::fits(double scale) const
{
    // The slack absorbs rounding from repeated steps; a null picture refuses both zooms.
    if (m_picture.isNull() || scale < smallestScale - 1e-9 || scale > largestScale + 1e-9)
        return false;
    const double w = std::ceil(m_picture.width() * scale), h = std::ceil(m_picture.height() * scale);
    return w * h <= double(maxShownPixels);
}

bool ZoomView::canZoomIn() const
{
    return fits(m_scale * zoomStep);
}

bool ZoomView::canZoomOut() const
{
    return fits(m_scale / zoomStep);
}

void ZoomView::zoomIn()
{
    if (!canZoomIn())
        return;
    m_scale *= zoomStep;
    applyScale();
}

void ZoomView::zoomOut()
{
    if (!canZoomOut())
        return;
    m_scale /= zoomStep;
    applyScale();
}

void ZoomView::applyScale()
{
    // At scale 0.02 a side of 10 pixels rounds to 0, hence the minimum of 1.
    const QSize size(std::max(1, int(std::lround(m_picture.width() * m_scale))),
                     std::max(1, int(std::lround(m_picture.height() * m_scale))));
    // Scaled from the kept picture, so repeated zooming adds no blur.
    m_label->setPixmap(
        QPixmap::fromImage(m_picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    m_label->resize(size);
}

} // namespace lists::gui
