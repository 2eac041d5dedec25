#pragma once
// Absolute placement of controls with edge anchoring.
//
// Positions are given in window coordinates (origin at the top left corner of
// the window's content area), also for a control that lies inside a group: the
// helper converts them to the parent's own coordinates using the window origin
// that each container records when it is placed.
//
// Anchors: a set edge keeps its distance to the same edge of the parent when
// the parent changes size; with both edges of an axis set the control
// stretches; with neither set it keeps its place.

#include <QFlags>
#include <QPoint>
#include <QRect>

class QWidget;

namespace platform
{

enum class Edge { Left = 1, Top = 2, Right = 4, Bottom = 8 };
Q_DECLARE_FLAGS(Edges, Edge)
Q_DECLARE_OPERATORS_FOR_FLAGS(Edges)

constexpr Edges LeftTop = Edges(Edge::Left) | Edge::Top;
constexpr Edges AllEdges = Edges(Edge::Left) | Edge::Top | Edge::Right | Edge::Bottom;

// Records that `container`'s top left corner lies at `origin` in window
// coordinates. The window's content widget has origin (0, 0) by default.
void setWindowOrigin(QWidget *container, QPoint origin);
QPoint windowOrigin(const QWidget *container);

// Places `control` (already a child of its parent) at `windowRect` and keeps it
// anchored to the given edges of its parent. Also records the control's window
// origin, so that it can serve as a container for further controls.
void place(QWidget *control, QRect windowRect, Edges edges = LeftTop);
inline void place(QWidget *control, int left, int top, int width, int height, Edges edges = LeftTop)
{
    place(control, QRect(left, top, width, height), edges);
}

} // namespace platform
