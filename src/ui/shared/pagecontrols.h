#pragma once
// Building blocks of every page of the main window: "Control Center",
// "Preferences" and the tool pages ("PDF Optimizer", "Filename Changer",
// "Bates Numbering", "PDF to TIFF Automator"). Each function makes one control
// of the kind the layout names, gives it its name (objectName), the fixed
// colours and fonts of its kind, and places it at its window coordinates with
// the anchoring helper. The parent must already be placed (or be a page
// prepared by preparePage). Main thread only.
//
// Fixed colours: labels draw black text, text fields and text areas black text
// on white, in the light and the dark appearance alike; every other control
// follows the desktop palette. Sizes of fonts are given in pixels, because the
// layout's points are the window's pixels.
//
// Fonts: every control writes in Inter where it is installed, else in the
// desktop's font; the layouts were measured with a narrow interface face of
// Inter's proportions. Every attribute is set as the control's own, so that a
// captioned group's bold heading font does not reach its children.

#include "platform/gui/anchor.h"

#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTabWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTreeWidget;
class QWidget;

namespace pagecontrols
{

using platform::Edge;
using platform::Edges;

// The anchor sets the layouts use, named by their edges.
inline constexpr Edges L = Edges(Edge::Left);
inline constexpr Edges LT = platform::LeftTop;
inline constexpr Edges LTR = LT | Edge::Right;
inline constexpr Edges LTB = LT | Edge::Bottom;
inline constexpr Edges LTRB = platform::AllEdges;
inline constexpr Edges LB = Edges(Edge::Left) | Edge::Bottom;
inline constexpr Edges LRB = LB | Edge::Right;
inline constexpr Edges TR = Edges(Edge::Top) | Edge::Right;
inline constexpr Edges TRB = TR | Edge::Bottom;
inline constexpr Edges RB = Edges(Edge::Right) | Edge::Bottom;

// Creates a control of kind T under `parent`, names it and places it.
template <class T> T *make(QWidget *parent, const char *name, QRect frame, Edges edges)
{
    auto *control = new T(parent);
    control->setObjectName(QString::fromLatin1(name));
    platform::place(control, frame, edges);
    return control;
}

// How many rows an open pop-up menu shows before it scrolls, by family of
// pages: the option pages ("Control Center", "Preferences") show 20, the tool
// pages as many as the toolkit does.
enum class PopupRows { Options = 20, Toolkit = 0 };

// The pages' font at `pixelSize` (0: the application's standard size), bold
// and italic as asked.
QFont pageFont(int pixelSize = 0, bool bold = false, bool italic = false);

// A container that only holds its controls and draws nothing of its own, or,
// with Fill::Window, nothing but the window colour behind them.
enum class Fill { None, Window };
QFrame *group(QWidget *parent, const char *name, QRect frame, Edges edges, Fill fill = Fill::None);

// A label with black text at `pixelSize` (0: the standard size), bold unless asked otherwise.
QLabel *label(QWidget *parent, const char *name, const QString &text, QRect frame, Edges edges,
              int pixelSize = 12, bool bold = true);
// A group heading: a bold 16-pixel label locked left and top. It widens when
// its text needs more room than its frame gives: a heading has nothing to its
// right.
QLabel *heading(QWidget *parent, const char *name, const QString &text, QRect frame);

// Makes `label` name `control` for screen readers (and, when given, `value`:
// the number field beside a slider). A label that names a control shows a
// doubled "&&" as one "&".
void labels(QLabel *label, QWidget *control, QWidget *value = nullptr);

// Text fields: `Rounded` gives the rounded bezel that most option fields of
// "Control Center" and "Preferences" have; `Plain` keeps the toolkit's own frame.
enum class Bezel { Rounded, Plain };
QLineEdit *field(QWidget *parent, const char *name, const QString &text, QRect frame, Edges edges,
                 Bezel bezel = Bezel::Rounded);

// A multi-line text area, black on white; Tab moves the focus on; lines wrap,
// so there is no horizontal scroll bar.
QPlainTextEdit *textArea(QWidget *parent, const char *name, QRect frame, Edges edges);

// Pop-up menu with `rows`, row `chosen` chosen.
QComboBox *popup(QWidget *parent, const char *name, const QStringList &rows, QRect frame, Edges edges,
                 PopupRows shown = PopupRows::Options, int chosen = 0);

// Check box with a bold caption.
QCheckBox *checkBox(QWidget *parent, const char *name, const QString &caption, bool checked, QRect frame,
                    Edges edges);

// Horizontal slider 0 to 100, line step 1, page step 5, tracking while dragged,
// with a tick mark every 5.
QSlider *slider(QWidget *parent, const char *name, int value, QRect frame, Edges edges);

// Push button with a bold caption in "SF Pro" where it is installed, else in
// the pages' font; never the default button.
QPushButton *button(QWidget *parent, const char *name, const QString &caption, QRect frame, Edges edges);

// A list box: one column per heading; columns of width -1 share the free width,
// columns of width 0 are hidden, the others keep their fixed width. Rows are
// chosen one at a time, in the pages' font at 14 pixels.
struct Column {
    QString heading;
    int width = 0; // -1: takes a share of the remaining width
};
QTreeWidget *list(QWidget *parent, const char *name, QRect frame, Edges edges, const QList<Column> &columns);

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

} // namespace pagecontrols
