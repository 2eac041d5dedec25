#pragma once
// A vertical bar between two columns of controls that the user drags left and
// right. Controls added "before" the bar keep their left edge and have their
// right edge follow it; controls added "after" keep their right edge and have
// their left edge follow it. The bar never lets a drag make the area before it
// (from the parent's left edge to the bar) narrower than MinBeforeArea, nor the
// area after it (from the bar to the parent's right edge) narrower than
// MinAfterArea; an area that is already narrower at the layout's own position
// is not widened by force.
//
// Window resizes: the anchoring helper (platform/gui/anchor.h) puts every
// control back where its anchors say; the owner of the bar then calls
// followParentResize() (from its resizeEvent, which runs after the anchoring
// helper has acted), and the bar re-applies the distance the user dragged and
// keeps its gap to the right edge of its first "before" control.
//
// A control that lies inside another added control follows that container by
// its own anchors; the bar moves the edges of the outermost added controls
// only, so that nothing is moved twice.
//
// Main thread only.

#include <QPointer>
#include <QVector>
#include <QWidget>

namespace platform
{

class WindowSplitter : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int MinBeforeArea READ MinBeforeArea WRITE setMinBeforeArea)
    Q_PROPERTY(int MinAfterArea READ MinAfterArea WRITE setMinAfterArea)
    Q_PROPERTY(int MacStyle READ MacStyle WRITE setMacStyle)
public:
    explicit WindowSplitter(QWidget *parent);

    // Hands the bar a control on its left (before = true) or right side.
    void AddControl(QWidget *control, bool before);

    int MinBeforeArea() const { return m_minBefore; }
    void setMinBeforeArea(int points) { m_minBefore = points; }
    int MinAfterArea() const { return m_minAfter; }
    void setMinAfterArea(int points) { m_minAfter = points; }

    // 0 light look, 1 dark look. The bar sets it from the desktop's palette when
    // it is made and whenever the palette changes; the window may set it too.
    int MacStyle() const { return m_macStyle; }
    void setMacStyle(int style);

    // Moves the bar by `dx` points as a drag would, within the minimum areas.
    // Returns the distance actually moved.
    int moveBy(int dx);
    // The distance between the bar and the place the anchors alone give it.
    int dragOffset() const { return m_offset; }

    void followParentResize();

signals:
    // After every move: the bar's new left edge in its parent and the distance moved.
    void SplitterMoved(int left, int delta);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Pane {
        QPointer<QWidget> control;
        bool before;
    };

    // The edges of the outermost panes and the bar itself move by `dx`.
    void shift(int dx);
    bool isNestedPane(const QWidget *control) const;
    // Where a drag may put the bar's left edge, given the left edge that the
    // anchors alone give it.
    int clampedLeft(int wanted, int anchoredLeft) const;

    QVector<Pane> m_panes;
    int m_minBefore = 0;
    int m_minAfter = 0;
    int m_macStyle = 0;
    int m_offset = 0;
    // Gap between the first "before" control's right edge and the bar.
    int m_gap = 0;
    bool m_hasGap = false;
    int m_dragStartX = 0;
    int m_dragStartOffset = 0;
    bool m_dragging = false;
};

} // namespace platform
