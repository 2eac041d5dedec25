/*
 * Builds single controls and returns them named, styled and placed. Most go through make, which
 * places the control first and leaves font, content and behaviour to be set afterwards. Labels
 * take unplacedLabel instead, because a heading has to measure its text in the final font before
 * it is placed. pageFont supplies the fonts, and blackOnWhite the colours of typed text. TabPanel
 * works out where its pages lie in the window, so that controls on them can be placed by the same
 * coordinates.
 */
#include "ui/shared/pagecontrols.h"

#include "platform/gui/listbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QStyledItemDelegate>
#include <QTreeWidget>

namespace pagecontrols
{

namespace
{

// The white field with black text stays so in the dark appearance too.
constexpr const char *kRoundedBezelStyle = "QLineEdit { background-color: #FFFFFF; color: #000000;"
                                           " border: 1px solid #9A9A9A; border-radius: 5px;"
                                           " padding: 0px 3px; }";

constexpr int kHeadingPixelSize = 16;

void blackOnWhite(QWidget *w)
{
    // Works on a copy of the palette, so the other roles stay as they are. setColor without a
    // colour group covers the disabled state too, which therefore keeps black on white.
    QPalette palette = w->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    w->setPalette(palette);
}

QLabel *unplacedLabel(QWidget *parent, const char *name, const QString &text, const QFont &labelFont)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(palette);
    l->setFont(labelFont);
    l->setText(text);
    // Without this the label would guess the format, and a text that looks like markup would be
    // drawn as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

class RightAligned : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class fills in the alignment the row itself asks for, so ours has to be set
        // after it.
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    }
};

} // namespace

QFont pageFont(int pixelSize, bool bold, bool italic)
{
    QFont f = QApplication::font();
    // The desktop's own font stands in where Inter is missing. Setting the
    // size marks it as the control's own too.
    f.setFamilies(QStringList{QStringLiteral("Inter")} +
                  (f.families().isEmpty() ? QStringList{f.family()} : f.families()));
    // A font sized in points reports a pixel size of -1, and the reverse, so only the unit it
    // really has can be written back.
    if (f.pixelSize() > 0)
        f.setPixelSize(f.pixelSize());
    else
        f.setPointSizeF(f.pointSizeF());
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    // Passing false matters as well: it marks the weight as set here, where an untouched one would
    // follow the parent.
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

QFrame *group(QWidget *parent, const char *name, QRect frame, Edges edges, Fill fill)
{
    auto *box = make<QFrame>(parent, name, frame, edges);
    box->setFrameShape(QFrame::NoFrame);
    box->setAutoFillBackground(fill == Fill::Window);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, QRect frame, Edges edges, int pixelSize,
              bool bold)
{
    QLabel *l = unplacedLabel(parent, name, text, pageFont(pixelSize, bold));
    platform::place(l, frame, edges);
    return l;
}

QLabel *heading(QWidget *parent, const char *name, const QString &text, QRect frame)
{
    QLabel *l = unplacedLabel(parent, name, text, pageFont(kHeadingPixelSize, true));
    // A heading has nothing to its right: it widens rather than cut its text
    // in a face a little wider than the one the layout was measured with.
    frame.setWidth(qMax(frame.width(), l->fontMetrics().horizontalAdvance(text) + 4));
    // Placed only now, because the frame may have grown: a frame 100 wide with a text 120 wide
    // becomes 124, while a text 80 wide leaves it at 100.
    platform::place(l, frame, LT);
    return l;
}

void labels(QLabel *label, QWidget *control, QWidget *value)
{
    // With a buddy, a single "&" in the label's text marks a shortcut letter and a literal one is
    // written "&&". A screen reader gets the name as drawn: "Size && Place" is read as "Size &
    // Place".
    label->setBuddy(control);
    // Named outright: a pop-up menu would otherwise be read by its chosen row.
    const QString name = QString(label->text()).replace(QLatin1String("&&"), QLatin1String("&"));
    control->setAccessibleName(name);
    if (value)
        value->setAccessibleName(name);
}

QLineEdit *field(QWidget *parent, const char *name, const QString &text, QRect frame, Edges edges,
                 Bezel bezel)
{
    auto *f = make<QLineEdit>(parent, name, frame, edges);
    blackOnWhite(f);
    f->setFont(pageFont());
    f->setText(text);
    if (bezel == Bezel::Rounded) {
        f->setProperty("roundedBezel", true);
        f->setStyleSheet(QString::fromLatin1(kRoundedBezelStyle));
    }
    return f;
}

QPlainTextEdit *textArea(QWidget *parent, const char *name, QRect frame, Edges edges)
{
    auto *area = make<QPlainTextEdit>(parent, name, frame, edges);
    blackOnWhite(area);
    area->setFont(pageFont());
    area->setTabChangesFocus(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

QComboBox *popup(QWidget *parent, const char *name, const QStringList &rows, QRect frame, Edges edges,
                 PopupRows shown, int chosen)
{
    auto *menu = make<QComboBox>(parent, name, frame, edges);
    menu->setFont(pageFont());
    menu->addItems(rows);
    // Chosen after the rows are in, since an index without a row leaves the menu with nothing
    // chosen.
    menu->setCurrentIndex(chosen);
    // The enumerator's value is itself the row count, 20 for Options. The 0 of Toolkit is only a
    // mark to leave the setting alone.
    if (shown != PopupRows::Toolkit)
        menu->setMaxVisibleItems(int(shown));
    return menu;
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &caption, bool checked, QRect frame,
                    Edges edges)
{
    auto *box = make<QCheckBox>(parent, name, frame, edges);
    box->setFont(pageFont(0, true));
    box->setText(caption);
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
    // Set after the range: a new slider ends at 99, so a value of 100 given earlier would be cut
    // to 99. Values outside 0 to 100 are brought to the nearer end.
    s->setValue(value);
    return s;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, QRect frame, Edges edges)
{
    auto *b = make<QPushButton>(parent, name, frame, edges);
    QFont f = pageFont(0, true);
    // Goes in front of the families pageFont chose, so Inter and then the desktop's font still
    // stand in, in that order.
    f.setFamilies(QStringList{QStringLiteral("SF Pro")} + f.families());
    b->setFont(f);
    b->setText(caption);
    // In a dialog a push button is auto-default from the start, and the Return key could press it.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

QTreeWidget *list(QWidget *parent, const char *name, QRect frame, Edges edges, const QList<Column> &columns)
{
    auto *l = make<platform::ListBox>(parent, name, frame, edges);
    l->setColumnCount(int(columns.size()));
    QStringList headings;
    for (const Column &c : columns)
        headings << c.heading;
    l->setHeaderLabels(headings);
    l->setRootIsDecorated(false);
    l->setItemsExpandable(false);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->setSelectionBehavior(QAbstractItemView::SelectRows);
    l->setFont(pageFont(14));
    l->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    QHeaderView *header = l->header();
    // A tree's header stretches its last column unless told otherwise, which would override a
    // fixed width there.
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    // Widths of -1, 0 and 80 in a header 300 wide give 220, a hidden column and 80. Hidden columns
    // keep their index, so cells are still addressed by their position in `columns`.
    for (int i = 0; i < columns.size(); ++i) {
        const int width = columns[i].width;
        if (width < 0) {
            header->setSectionResizeMode(i, QHeaderView::Stretch);
        } else if (width == 0) {
            l->setColumnHidden(i, true);
        } else {
            header->setSectionResizeMode(i, QHeaderView::Fixed);
            header->resizeSection(i, width);
        }
    }
    return l;
}

void alignColumnRight(QTreeWidget *list, int column)
{
    // The view does not take ownership of a column's delegate, so the list is made its parent and
    // deletes it. The delegate draws only the rows; the heading is aligned separately.
    list->setItemDelegateForColumn(column, new RightAligned(list));
    list->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
}

QRect TabPanel::pageArea() const
{
    // The same rectangle that the tab widget gives its page stack once shown.
    QStyleOptionTabWidgetFrame option;
    // Fills in the panel's present size and its tab bar's, from which the style works out the
    // contents rectangle, so the panel need not have been shown or laid out.
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this);
}

QWidget *TabPanel::addPage(const QString &caption)
{
    auto *page = new QWidget;
    // Added before the area is measured, because the room the tab bar takes depends on the tabs in
    // it.
    addTab(page, caption);
    const QRect area = pageArea();
    page->resize(area.size());
    // The area is relative to the panel: with the panel at (20, 40) and the area at (2, 30), the
    // page's origin is (22, 70).
    platform::setWindowOrigin(page, platform::windowOrigin(this) + area.topLeft());
    return page;
}

} // namespace pagecontrols
