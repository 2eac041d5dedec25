/*
 * Builds the Bates numbering page out of three groups: the file list, the options and the status
 * text. The constructor prepares the page, fills the groups and creates two timers without
 * starting them. Frames are given in window coordinates, not relative to the group that holds the
 * control. Afterwards the user's choices live in the controls themselves: the colour chooser
 * updates the swatch, and saveFolder() derives its result from the folder field.
 */
#include "ui/mainwindow/pages/batespage.h"

#include "platform/gui/colorswatch.h"
#include "platform/gui/dialogs.h"
#include "ui/mainwindow/pagegeometry.h"
#include "ui/mainwindow/pages/toolpagekit.h"
#include "ui/mainwindow/pages/toolpagelists.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QTreeWidget>

using namespace toolpage;

namespace
{

constexpr int kEndTimerMs = 50;
// Zero makes pointFont() leave the font's size as it is.
constexpr int kDefaultSize = 0;

// `selected` is a zero-based row. It is applied after the rows are added, since an index without a
// row would leave the box with no choice.
QComboBox *popup(QWidget *parent, const char *name, QRect frame, platform::Edges edges,
                 const QStringList &rows, int selected)
{
    auto *menu = make<QComboBox>(parent, name, frame, edges);
    menu->addItems(rows);
    menu->setCurrentIndex(selected);
    return menu;
}

} // namespace

BatesPage::BatesPage(mainWindow *window, QWidget *parent) : QWidget(parent), m_window(window)
{
    // Has to come first, because placing the groups relies on a page that is already prepared.
    preparePage(this);
    createListGroup();
    createOptionsGroup();
    createStatusGroup();

    batesdragtimer = new QTimer(this);
    batesdragtimer->setObjectName("batesdragtimer");
    batesdragtimer->setSingleShot(true);
    // Once started, a zero interval fires as soon as the event loop has dealt with the events
    // already waiting.
    batesdragtimer->setInterval(0);
    batesendtimer = new QTimer(this);
    batesendtimer->setObjectName("batesendtimer");
    batesendtimer->setSingleShot(true);
    batesendtimer->setInterval(kEndTimerMs);
}

void BatesPage::createListGroup()
{
    // The final argument turns off background filling, so whatever lies behind the group shows
    // through.
    GroupBox18 = group(this, "GroupBox18", {12, 29, 1091, 348}, LTRB, false);
    // Width -1 lets the file names take all the spare room. Width 0 hides the second column, which
    // still exists in each row and can hold data.
    bateslist = list(GroupBox18, "bateslist", {24, 49, 1068, 321}, LTRB, {{"Filenames", -1}, {"", 0}});
    // The run stamps the rows in the order the list shows, so the user may
    // drag them into another order.
    bateslist->setDragEnabled(true);
    bateslist->setDragDropMode(QAbstractItemView::InternalMove);
    bateslist->setDefaultDropAction(Qt::MoveAction);
    bateslist->setDropIndicatorShown(true);
    Label90 = heading(GroupBox18, "Label90", "File Listing", {32, 29, 100, 20});
}

void BatesPage::createOptionsGroup()
{
    // Anchored left, right and bottom, so the group widens with the window but keeps its height.
    // Extra height goes to the list group above, which is anchored on all four edges.
    GroupBox19 = group(this, "GroupBox19", {12, 386, 758, 225}, LRB);
    QWidget *g = GroupBox19;

    auto *startLabel = label(g, "Label70", "Starting Running Number", {25, 411, 172, 20}, LT);
    batesstartnumber = field(g, "batesstartnumber", {192, 411, 208, 22}, LT);
    // Allows up to 15 digits and also an empty field, so a reader of the number must handle empty
    // text. The largest entry, 999999999999999, fits a 64-bit integer.
    batesstartnumber->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]{0,15}"), batesstartnumber));
    batesstartnumber->setText("1");
    // The buddy link gives screen readers a name for the field; the other labelled inputs below
    // are linked the same way.
    startLabel->setBuddy(batesstartnumber);

    auto *prefixLabel = label(g, "label71", "Prefix", {25, 439, 100, 20}, LT, kDefaultSize);
    batesprefix = field(g, "batesprefix", {192, 439, 208, 22}, LT);
    prefixLabel->setBuddy(batesprefix);
    auto *suffixLabel = label(g, "Label72", "Suffix", {417, 439, 100, 20}, TR, kDefaultSize);
    batessuffix = field(g, "batessuffix", {557, 439, 208, 22}, TR);
    suffixLabel->setBuddy(batessuffix);

    auto *cornerLabel = label(g, "Label73", "Aligment", {25, 469, 100, 20}, LT, kDefaultSize);
    batesalignment = popup(g, "batesalignment", {192, 469, 208, 20}, LT, batesCorners(), 0);
    cornerLabel->setBuddy(batesalignment);
    auto *digitsLabel = label(g, "Label74", "No of Digits", {417, 411, 100, 20}, TR, kDefaultSize);
    // Index 2 preselects the third digit count, whereas the other pop-ups here start on their
    // first row.
    batesnoofdigits = popup(g, "batesnoofdigits", {557, 411, 208, 20}, TR, batesDigitCounts(), 2);
    digitsLabel->setBuddy(batesnoofdigits);
    auto *fontLabel = label(g, "Label75", "Font Type", {25, 497, 100, 20}, LT, kDefaultSize);
    batesfonttype = popup(g, "batesfonttype", {192, 497, 208, 20}, LT, batesFonts(), 0);
    fontLabel->setBuddy(batesfonttype);
    auto *sizeLabel = label(g, "Label76", "Font Size", {417, 497, 100, 20}, TR, kDefaultSize);
    batesfontsize = popup(g, "batesfontsize", {557, 497, 208, 20}, TR, batesFontSizes(), 0);
    sizeLabel->setBuddy(batesfontsize);

    label(g, "Label77", "Font Color", {25, 527, 100, 20}, LT, kDefaultSize);
    batescolor = make<platform::ColorSwatch>(g, "batescolor", {192, 527, 208, 20}, LTR);
    QPalette border = batescolor->palette();
    border.setColor(QPalette::Mid, Qt::black);
    batescolor->setPalette(border);
    // The starting colour; chooseBatesColor() reads the current fill back from the swatch, so no
    // separate copy is kept.
    batescolor->setFillColor(QColor(0xD4, 0xFB, 0x41));
    // Pressing the swatch and clicking Button1 both open the same chooser.
    connect(batescolor, &platform::ColorSwatch::pressed, this, &BatesPage::chooseBatesColor);
    Button1 = make<QPushButton>(g, "Button1", {417, 527, 110, 23}, TR);
    Button1->setText("Select Color");
    Button1->setFont(pointFont(0, true));
    connect(Button1, &QPushButton::clicked, this, &BatesPage::chooseBatesColor);

    auto *saveLabel = label(g, "Label78", "Save In", {25, 555, 100, 20}, LT, kDefaultSize);
    batessavein = field(g, "batessavein", {192, 555, 565, 22}, LTR);
    // Keeps the user from typing a path; Button2_Pressed() hands this field to the folder chooser
    // instead.
    batessavein->setReadOnly(true);
    saveLabel->setBuddy(batessavein);
    // The right edge is 653 + 104 = 757, the same as the field's 192 + 565. Both are anchored on
    // the right, so they stay flush when the group widens.
    Button2 = make<QPushButton>(g, "Button2", {653, 580, 104, 20}, TR);
    Button2->setText("Select Folder");
    Button2->setFont(pointFont(0, true));
    connect(Button2, &QPushButton::clicked, this, &BatesPage::Button2_Pressed);

    auto *pageLabel = label(g, "Label79", "Page Manipulation", {417, 471, 119, 20}, TR, kDefaultSize);
    batespagemanipulation =
        popup(g, "batespagemanipulation", {557, 471, 208, 20}, TR, batesPageHandling(), 0);
    pageLabel->setBuddy(batespagemanipulation);

    Label92 = heading(g, "Label92", "Bates Numbering Preferences", {25, 388, 294, 20});
}

void BatesPage::createStatusGroup()
{
    // The right edge, 782 + 321 = 1103, lines up with the list group's 12 + 1091. Anchored right
    // and bottom only, the group moves with that corner and keeps its size.
    GroupBox20 = group(this, "GroupBox20", {782, 386, 321, 225}, RB);
    batesstatus = textArea(GroupBox20, "batesstatus", {782, 409, 313, 195}, LTRB);
    Label91 = heading(GroupBox20, "Label91", "Status", {788, 388, 100, 20});
}

QString BatesPage::saveFolder() const
{
    return pagefolders::canonicalFolderOf(batessavein);
}

void BatesPage::chooseBatesColor()
{
    // The dialog opens on the current colour. An empty result leaves the swatch as it was.
    const auto chosen =
        platform::dialogs::chooseColor(this, "Please Pick the Text Color", batescolor->fillColor());
    if (chosen)
        batescolor->setFillColor(*chosen);
}

void BatesPage::Button2_Pressed()
{
    pagefolders::chooseSaveFolder(this, m_dialogFolder, batessavein, folderRecordName());
}
