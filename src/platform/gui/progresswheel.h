#pragma once
// An indeterminate progress indicator: a small spinning wheel shown while a
// list loads or a run works.

#include <QWidget>

class QTimer;

namespace platform
{

class ProgressWheel : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressWheel(QWidget *parent = nullptr);

    // The wheel turns only while visible.
    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer;
    int m_step = 0;
};

} // namespace platform
