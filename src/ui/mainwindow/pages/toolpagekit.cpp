/*
 * Supplies the controls that tool pages are assembled from, with fixed text colours and fonts
 * sized in pixels. The factories create, name and place a control through make() and then style it
 * with the small palette and font helpers. TabPanel covers pages inside a tab widget: it works out
 * where a page will lie before it is shown, so that controls can be placed on it in window
 * coordinates straight away.
 */
#include "ui/mainwindow/pages/toolpagekit.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QStyledItemDelegate>
#include <QTreeWidget>

namespace toolpage
{

namespace
{

// Writes the colour for all three states, so it does not change when the window loses focus or the
// control is disabled. Other palette roles keep their values.
void setColor(QWidget *w, QPalette::ColorRole role, const QColor &color)
{
    QPalette p = w->palette();
    for (auto groupKind : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(groupKind, role, color);
    w->setPalette(p);
}

// Sets black text on a white base, whatever the desktop theme.
void whiteOnBlack(QWidget *w)
{
    setColor(w, QPalette::Base, Qt::white);
    setColor(w, QPalette::Text, Qt::black);
}

class RightAligned : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class fills the option from the model, alignment included, so it has to run
        // before the override.
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    }
};

} // namespace

QFont pointFont(int points, bool bold, bool italic)
{
    QFont f;
    // Despite its name, `points` is applied as pixels: 14 gives a 14-pixel font. Zero or less
    // keeps the application's default size.
    if (points > 0)
        f.setPixelSize(points);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

QFrame *group(QWidget *parent, const char *name, QRect frame, platform::Edges edges, bool opaque)
{
    auto *g = make<QFrame>(parent, name, frame, edges);
    g->setFrameShape(QFrame::NoFrame);
    g->setAutoFillBackground(opaque);
    g->setFocusPolicy(Qt::NoFocus);
    return g;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, QRect frame, platform::Edges edges,
              int points, bool bold)
{
    auto *l = make<QLabel>(parent, name, frame, edges);
    setColor(l, QPalette::WindowText, Qt::black);
    l->setFont(pointFont(points, bold));
    l->setText(text);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel *heading(QWidget *parent, const char *name, const QString &text, QRect frame)
{
    return label(parent, name, text, frame, LT, 16);
}

QLineEdit *field(QWidget *parent, const char *name, QRect frame, platform::Edges edges)
{
    auto *f = make<QLineEdit>(parent, name, frame, edges);
    whiteOnBlack(f);
    return f;
}

QPlainTextEdit *textArea(QWidget *parent, const char *name, QRect frame, platform::Edges edges)
{
    auto *a = make<QPlainTextEdit>(parent, name, frame, edges);
    whiteOnBlack(a);
    // Tab moves on to the next control instead of inserting a tab character.
    a->setTabChangesFocus(true);
    a->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return a;
}

QTreeWidget *list(QWidget *parent, const char *name, QRect frame, platform::Edges edges,
                  const QList<Column> &columns)
{
    auto *l = make<QTreeWidget>(parent, name, frame, edges);
    // The sections must exist before the loop below sets their resize modes.
    l->setColumnCount(int(columns.size()));
    QStringList headings;
    for (const Column &c : columns)
        headings << c.heading;
    l->setHeaderLabels(headings);
    l->setRootIsDecorated(false);
    l->setItemsExpandable(false);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->setSelectionBehavior(QAbstractItemView::SelectRows);
    l->setFont(pointFont(14, false));
    l->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    QHeaderView *header = l->header();
    // Otherwise the last column would stretch and ignore a fixed width.
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    for (int i = 0; i < columns.size(); ++i) {
        const int width = columns[i].width;
        // A negative width shares the spare room, zero hides the column, and a positive width is
        // fixed in pixels. The columns {"Filenames", -1} and {"", 0} thus show a single column
        // across the whole list.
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
    // The view does not take ownership of a delegate, so the list is made its parent. The delegate
    // draws only the rows, which is why the heading is aligned separately.
    list->setItemDelegateForColumn(column, new RightAligned(list));
    list->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
}

QRect TabPanel::pageArea() const
{
    // The same rectangle that the tab widget gives its page stack once shown.
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this);
}

QWidget *TabPanel::addPage(const QString &caption)
{
    auto *page = new QWidget;
    addTab(page, caption);
    // Measured after addTab(), so that the tab bar already includes the new tab.
    const QRect area = pageArea();
    page->resize(area.size());
    // Records where the page will lie, since the tab widget has not laid it out yet. With the
    // panel at (20, 50) and the area starting at (2, 30), the origin is (22, 80). The panel itself
    // must therefore be placed before pages are added.
    platform::setWindowOrigin(page, platform::windowOrigin(this) + area.topLeft());
    return page;
}

} // namespace toolpage
