#pragma once
// Building blocks of the "Control Center" and "Preferences" layouts. Each
// function makes one control of the kind the layout names, gives it its name
// (objectName), the fixed colours and fonts of its kind, and places it at its
// window coordinates with the anchoring helper. The parent must already be
// placed (or be a page prepared by preparePage).
//
// Fixed colours: labels draw black text, text fields black text on white, in
// the light and the dark appearance alike; every other control follows the
// desktop palette. Sizes of fonts are given in pixels, because the layout's
// points are the window's pixels.

#include "platform/gui/anchor.h"

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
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

// The pages' interface font (Inter where installed, else the desktop's font)
// at the desktop's standard size, not bold.
QFont plainFont();
// The desktop's font at `pixelSize`, bold: labels (12) and group headings (16).
QFont boldFont(int pixelSize);

// A container that draws nothing of its own and only holds its controls.
QFrame *group(QWidget *parent, const char *name, QRect frame, Edges edges);

// A label in bold; a group heading (16 pixels) widens when its text needs more
// room than its frame gives.
QLabel *label(QWidget *parent, const char *name, const QString &text, QRect frame, Edges edges,
              int pixelSize = 12);

// Makes `label` name `control` for screen readers (and, when given, `value`:
// the number field beside a slider). A label that names a control shows a
// doubled "&&" as one "&".
void labels(QLabel *label, QWidget *control, QWidget *value = nullptr);

// Text fields: `rounded` gives the rounded bezel that most option fields have;
// without it the field keeps the toolkit's own frame.
enum class Bezel { Rounded, Plain };
QLineEdit *field(QWidget *parent, const char *name, const QString &text, QRect frame, Edges edges,
                 Bezel bezel = Bezel::Rounded);
// Gives an existing field the rounded bezel; changes nothing else about it.
void applyRoundedBezel(QLineEdit *field);

// Pop-up menu with `rows`, the first row chosen.
QComboBox *popup(QWidget *parent, const char *name, const QStringList &rows, QRect frame, Edges edges);

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &caption, bool checked, QRect frame,
                    Edges edges);

// Horizontal slider 0 to 100, line step 1, page step 5, tracking while dragged,
// with tick marks.
QSlider *slider(QWidget *parent, const char *name, int value, QRect frame, Edges edges);

// Push button with a bold caption; never the default button.
QPushButton *button(QWidget *parent, const char *name, const QString &caption, QRect frame, Edges edges);

// "1" to "n" as texts.
QStringList numberRows(int first, int last, int step = 1);

} // namespace pagecontrols
