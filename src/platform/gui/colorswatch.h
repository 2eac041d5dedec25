#pragma once
// A rectangle filled with one colour (the caption and Bates colours). A press
// emits pressed(); the colour is set from outside.

#include <QColor>
#include <QWidget>

namespace platform
{

class ColorSwatch : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY fillColorChanged)
public:
    explicit ColorSwatch(QWidget *parent = nullptr);

    QColor fillColor() const { return m_color; }
    void setFillColor(const QColor &color);

signals:
    void pressed();
    void fillColorChanged(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QColor m_color = Qt::black;
};

} // namespace platform
