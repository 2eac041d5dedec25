#pragma once
// Building blocks of the tool pages ("PDF Optimizer", "Filename Changer",
// "Bates Numbering", "PDF to TIFF Automator"): every control is made with its
// name, placed in window coordinates with its anchors, and given the colours
// and fonts the pages share. Main thread only.

#include "platform/gui/anchor.h"

#include <QFont>
#include <QRect>
#include <QTabWidget>
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;

namespace toolpage
{

// Anchor sets of the layout tables, by the edges they lock.
constexpr platform::Edges LT = platform::LeftTop;
constexpr platform::Edges LTR = LT | platform::Edge::Right;
constexpr platform::Edges LTRB = platform::AllEdges;
constexpr platform::Edges LB = platform::Edges(platform::Edge::Left) | platform::Edge::Bottom;
constexpr platform::Edges LRB = LB | platform::Edge::Right;
constexpr platform::Edges TR = platform::Edges(platform::Edge::Top) | platform::Edge::Right;
constexpr platform::Edges RB = platform::Edges(platform::Edge::Right) | platform::Edge::Bottom;

// Creates a control of kind T under `parent`, names it and places it.
template <class T> T *make(QWidget *parent, const char *name, QRect frame, platform::Edges edges)
{
    auto *control = new T(parent);
    control->setObjectName(QLatin1String(name));
    platform::place(control, frame, edges);
    return control;
}

// The layout gives font sizes in points of a 72-dpi screen, the same unit as
// the frames, so a size becomes that many pixels; 0 keeps the default size.
QFont pointFont(int points, bool bold, bool italic = false);

// A plain canvas that only holds a group's controls; opaque canvases fill
// their background with the window colour.
QFrame *group(QWidget *parent, const char *name, QRect frame, platform::Edges edges, bool opaque = true);

// A label with black text, bold at `points` (12 by default).
QLabel *label(QWidget *parent, const char *name, const QString &text, QRect frame, platform::Edges edges,
              int points = 12, bool bold = true);
// A group heading: bold 16 pt.
QLabel *heading(QWidget *parent, const char *name, const QString &text, QRect frame);

// One-line field and multi-line area with a white background and black text,
// whatever the appearance.
QLineEdit *field(QWidget *parent, const char *name, QRect frame, platform::Edges edges);
QPlainTextEdit *textArea(QWidget *parent, const char *name, QRect frame, platform::Edges edges);

// A list box: one column per heading; columns of width -1 share the free width,
// columns of width 0 are hidden, the others keep their fixed width.
struct Column {
    QString heading;
    int width = 0; // -1: takes a share of the remaining width
};
QTreeWidget *list(QWidget *parent, const char *name, QRect frame, platform::Edges edges,
                  const QList<Column> &columns);

// Draws the cells of `column` right-aligned, whatever the rows say.
void alignColumnRight(QTreeWidget *list, int column);

// The tab panel of a page. Its controls are placed in window coordinates like
// any other, so each of its pages learns where it will lie in the window.
class TabPanel : public QTabWidget
{
    Q_OBJECT
public:
    using QTabWidget::QTabWidget;

    // Adds a page and sets its window origin and size from the panel's
    // current frame and tab bar; call after the panel is placed and its font set.
    QWidget *addPage(const QString &caption);

private:
    QRect pageArea() const;
};

} // namespace toolpage
