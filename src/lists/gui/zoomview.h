#pragma once
// A scrollable view of one picture with zoom steps, as the full-page view uses
// it. It keeps the picture it was given and draws a scaled copy of it; the
// scaled copy never grows past a fixed number of pixels.

#include <QImage>
#include <QScrollArea>

class QLabel;

namespace lists::gui
{

class ZoomView : public QScrollArea
{
    Q_OBJECT
public:
    explicit ZoomView(QWidget *parent = nullptr);

    // Shows the picture whole in the view, shrunk to fit when it is larger.
    void setPicture(const QImage &picture);
    const QImage &picture() const { return m_picture; }
    double scale() const { return m_scale; }

    bool canZoomIn() const;
    bool canZoomOut() const;
    void zoomIn();
    void zoomOut();

    static constexpr double zoomStep = 1.41421356;
    static constexpr double largestScale = 8.0;
    static constexpr double smallestScale = 0.02;
    static constexpr qint64 maxShownPixels = 64LL * 1000 * 1000;

private:
    bool fits(double scale) const;
    void applyScale();

    QImage m_picture;
    QLabel *m_label;
    double m_scale = 1.0;
};

} // namespace lists::gui
