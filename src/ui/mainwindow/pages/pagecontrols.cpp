/*
 * Creates named, placed and styled controls for pages laid out by fixed coordinates. Most
 * factories go through make(), which names and places the control, and then add the fonts, colours
 * and values of its kind. label() places its control itself, because a heading's width is known
 * only after its text has been measured. plainFont() is the root of the fonts used here, so a
 * change to it reaches labels, fields, menus, check boxes and buttons alike.
 */
#include "ui/mainwindow/pages/pagecontrols.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace pagecontrols
{

namespace
{

// The parent owns the new control, so callers need not delete it. `frame` is in window coordinates
// and is turned into a position by place().
template <class Control> Control *make(QWidget *parent, const char *name, QRect frame, Edges edges)
{
    auto *control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    platform::place(control, frame, edges);
    return control;
}

// The white field with black text stays so in the dark appearance too.
constexpr const char *kRoundedBezelStyle = "QLineEdit { background-color: #FFFFFF; color: #000000;"
                                           " border: 1px solid #9A9A9A; border-radius: 5px;"
                                           " padding: 0px 3px; }";

// From this size up, label() treats its text as a heading and may widen it.
constexpr int kHeadingPixelSize = 16;

} // namespace

QFont plainFont()
{
    QFont font = QApplication::font();
    // The layout's widths were measured with a narrow interface face; Inter has
    // its proportions, and the desktop's own font stands in where it is missing.
    // Setting each attribute marks it as the control's own, so that a
    // captioned group's bold heading font does not reach its children.
    font.setFamilies(QStringList{QStringLiteral("Inter")} +
                     (font.families().isEmpty() ? QStringList{font.family()} : font.families()));
    font.setBold(false);
    // A font is sized either in pixels or in points and reports -1 for the other unit, so the size
    // has to be written back in the unit it already uses.
    if (font.pixelSize() > 0)
        font.setPixelSize(font.pixelSize());
    else
        font.setPointSizeF(font.pointSizeF());
    return font;
}

QFont boldFont(int pixelSize)
{
    QFont font = plainFont();
    // Replaces the desktop's size, whichever unit that was in. The value must be greater than
    // zero.
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

QFrame *group(QWidget *parent, const char *name, QRect frame, Edges edges)
{
    auto *box = make<QFrame>(parent, name, frame, edges);
    box->setFrameShape(QFrame::NoFrame);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, QRect frame, Edges edges, int pixelSize)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(palette);
    // Set before the width is measured below, since the metrics depend on the font.
    l->setFont(boldFont(pixelSize));
    l->setText(text);
    // Keeps text that looks like markup from being rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setFocusPolicy(Qt::NoFocus);
    // A group heading has nothing to its right: it widens rather than cut its text.
    if (pixelSize >= kHeadingPixelSize)
        frame.setWidth(qMax(frame.width(), l->fontMetrics().horizontalAdvance(text) + 4));
    // Placed only once the width is settled. A heading whose text is 150 pixels wide in a
    // 100-pixel frame gets 154, while a 12-pixel label keeps the frame it was given.
    platform::place(l, frame, edges);
    return l;
}

void labels(QLabel *label, QWidget *control, QWidget *value)
{
    label->setBuddy(control);
    // Named outright: a pop-up menu would otherwise be read by its chosen row.
    const QString name = QString(label->text()).replace(QLatin1String("&&"), QLatin1String("&"));
    // A label text of "Size && Font" gives the name "Size & Font", matching what the label shows
    // once it has a buddy.
    control->setAccessibleName(name);
    if (value)
        value->setAccessibleName(name);
}

void applyRoundedBezel(QLineEdit *field)
{
    field->setProperty("roundedBezel", true);
    // This replaces any style sheet the field had before.
    field->setStyleSheet(QString::fromLatin1(kRoundedBezelStyle));
}

QLineEdit *field(QWidget *parent, const char *name, const QString &text, QRect frame, Edges edges,
                 Bezel bezel)
{
    auto *f = make<QLineEdit>(parent, name, frame, edges);
    QPalette palette = f->palette();
    // These palette colours serve the plain bezel; for a rounded one the style sheet sets the same
    // white and black itself.
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    f->setPalette(palette);
    f->setFont(plainFont());
    f->setText(text);
    if (bezel == Bezel::Rounded)
        applyRoundedBezel(f);
    return f;
}

QComboBox *popup(QWidget *parent, const char *name, const QStringList &rows, QRect frame, Edges edges)
{
    auto *menu = make<QComboBox>(parent, name, frame, edges);
    menu->setFont(plainFont());
    menu->addItems(rows);
    // Longer lists scroll inside the opened menu.
    menu->setMaxVisibleItems(20);
    return menu;
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &caption, bool checked, QRect frame,
                    Edges edges)
{
    auto *box = make<QCheckBox>(parent, name, frame, edges);
    QFont font = plainFont();
    font.setBold(true);
    box->setFont(font);
    box->setText(caption);
    // Set before the caller can connect to the box, so the starting state triggers none of its
    // handlers.
    box->setChecked(checked);
    return box;
}

QSlider *slider(QWidget *parent, const char *name, int value, QRect frame, Edges edges)
{
    auto *s = make<QSlider>(parent, name, frame, edges);
    s->setOrientation(Qt::Horizontal);
    s->setRange(0, 100);
    s->setSingleStep(1);
    s->setPageStep(5);
    s->setTracking(true);
    s->setTickPosition(QSlider::TicksBelow);
    s->setTickInterval(5);
    // The value comes after the range because a slider clamps it. Under Qt's default range of 0 to
    // 99, a value of 100 would be cut to 99.
    s->setValue(value);
    return s;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, QRect frame, Edges edges)
{
    auto *b = make<QPushButton>(parent, name, frame, edges);
    QFont font = plainFont();
    // The first installed family wins: SF Pro, then Inter, then the desktop's own families.
    font.setFamilies(QStringList{QStringLiteral("SF Pro")} + font.families());
    font.setBold(true);
    b->setFont(font);
    b->setText(caption);
    // In a dialog, an auto-default button could be pressed by the Enter key while it has the
    // focus.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// Both ends are included when the step lands on them: 1, 10, 4 gives "1", "5", "9". A `first`
// above `last` gives an empty list. The step must be positive, or the loop does not advance
// towards its end.
QStringList numberRows(int first, int last, int step)
{
    QStringList rows;
    for (int n = first; n <= last; n += step)
        rows << QString::number(n);
    return rows;
}

} // namespace pagecontrols
