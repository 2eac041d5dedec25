/*
 * Builds the Bates page and answers its colour and folder buttons. The constructor prepares the
 * page and then creates three groups, list, options and status, which fill the public control
 * pointers. Stamping and list loading happen elsewhere: the list controller works on `bateslist`
 * and `batesstatus`. The object names given here matter beyond this page, because checkStart()
 * names the control to focus by them, for example "Button2" or "batesprefix".
 */
#include "bates/gui/batespage.h"

#include "platform/gui/colorswatch.h"
#include "platform/gui/dialogs.h"
#include "ui/shared/pagecontrols.h"
#include "ui/shared/pagegeometry.h"
#include "ui/shared/pagelists.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QTreeWidget>

using namespace pagecontrols;
using namespace pagelists;

namespace
{

constexpr int kEndTimerMs = 50;
constexpr int kDefaultSize = 0;
// Counted from 0, so this is the third entry of batesDigitCounts(); a row added ahead of it there
// would shift which one is meant.
constexpr int kSixDigitsRow = 2;

} // namespace

BatesPage::BatesPage(QWidget *parent) : QWidget(parent)
{
    // Comes before the groups, which are built on the prepared page. The control pointers are null
    // until the three create methods have run.
    preparePage(this);
    createListGroup();
    createOptionsGroup();
    createStatusGroup();

    // The timer is merely set up here; starting it and connecting its timeout are left to the code
    // that runs the stamping.
    batesendtimer = new QTimer(this);
    batesendtimer->setObjectName("batesendtimer");
    batesendtimer->setSingleShot(true);
    batesendtimer->setInterval(kEndTimerMs);
}

void BatesPage::createListGroup()
{
    GroupBox18 = group(this, "GroupBox18", {12, 29, 1091, 348}, LTRB);
    // The second column has width 0: it holds each row's path, which the controller reads back but
    // the user does not see.
    bateslist = list(GroupBox18, "bateslist", {24, 49, 1068, 321}, LTRB, {{"Filenames", -1}, {"", 0}});
    // The run stamps the rows in the order the list shows, so the user may
    // drag them into another order.
    bateslist->setDragEnabled(true);
    // InternalMove lets the list's own rows be moved about and nothing more; files dragged in from
    // outside are handled by the list controller's drop target.
    bateslist->setDragDropMode(QAbstractItemView::InternalMove);
    bateslist->setDefaultDropAction(Qt::MoveAction);
    bateslist->setDropIndicatorShown(true);
    Label90 = heading(GroupBox18, "Label90", "File Listing", {32, 29, 100, 20});
}

void BatesPage::createOptionsGroup()
{
    // Rectangles are given in the page's coordinates, not the group's: the group is 225 high from
    // 386, and its first label sits at 411, 25 below the group's top. Moving a group therefore
    // means moving the rectangles of its controls too.
    GroupBox19 = group(this, "GroupBox19", {12, 386, 758, 225}, LRB, Fill::Window);
    QWidget *g = GroupBox19;

    auto *startLabel = label(g, "Label70", "Starting Running Number", {25, 411, 172, 20}, LT);
    batesstartnumber = field(g, "batesstartnumber", {}, {192, 411, 208, 22}, LT, Bezel::Plain);
    // At most 15 digits, so the largest start is 999999999999999, far below the limit of a qint64,
    // which leaves room to count on. An empty field passes the validator; checkStart() refuses it.
    batesstartnumber->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]{0,15}"), batesstartnumber));
    batesstartnumber->setText("1");
    startLabel->setBuddy(batesstartnumber);

    auto *prefixLabel = label(g, "label71", "Prefix", {25, 439, 100, 20}, LT, kDefaultSize);
    batesprefix = field(g, "batesprefix", {}, {192, 439, 208, 22}, LT, Bezel::Plain);
    prefixLabel->setBuddy(batesprefix);
    auto *suffixLabel = label(g, "Label72", "Suffix", {417, 439, 100, 20}, TR, kDefaultSize);
    batessuffix = field(g, "batessuffix", {}, {557, 439, 208, 22}, TR, Bezel::Plain);
    suffixLabel->setBuddy(batessuffix);

    auto *cornerLabel = label(g, "Label73", "Aligment", {25, 469, 100, 20}, LT, kDefaultSize);
    batesalignment = popup(g, "batesalignment", batesCorners(), {192, 469, 208, 20}, LT, PopupRows::Toolkit);
    cornerLabel->setBuddy(batesalignment);
    auto *digitsLabel = label(g, "Label74", "No of Digits", {417, 411, 100, 20}, TR, kDefaultSize);
    batesnoofdigits = popup(g, "batesnoofdigits", batesDigitCounts(), {557, 411, 208, 20}, TR,
                            PopupRows::Toolkit, kSixDigitsRow);
    digitsLabel->setBuddy(batesnoofdigits);
    auto *fontLabel = label(g, "Label75", "Font Type", {25, 497, 100, 20}, LT, kDefaultSize);
    // The row texts have to match the rowText of the standard faces, letter case aside, for
    // faceNamed() to find the face; otherwise it returns nullptr.
    batesfonttype = popup(g, "batesfonttype", batesFonts(), {192, 497, 208, 20}, LT, PopupRows::Toolkit);
    fontLabel->setBuddy(batesfonttype);
    auto *sizeLabel = label(g, "Label76", "Font Size", {417, 497, 100, 20}, TR, kDefaultSize);
    batesfontsize = popup(g, "batesfontsize", batesFontSizes(), {557, 497, 208, 20}, TR, PopupRows::Toolkit);
    sizeLabel->setBuddy(batesfontsize);

    label(g, "Label77", "Font Color", {25, 527, 100, 20}, LT, kDefaultSize);
    batescolor = make<platform::ColorSwatch>(g, "batescolor", {192, 527, 208, 20}, LTR);
    // Worked on as a copy and set back, because a widget's palette cannot be changed in place.
    QPalette border = batescolor->palette();
    border.setColor(QPalette::Mid, Qt::black);
    batescolor->setPalette(border);
    batescolor->setFillColor(QColor(0xD4, 0xFB, 0x41));
    // The swatch and the button beside it open the same colour panel.
    connect(batescolor, &platform::ColorSwatch::pressed, this, &BatesPage::chooseBatesColor);
    Button1 = button(g, "Button1", "Select Color", {417, 527, 110, 23}, TR);
    connect(Button1, &QPushButton::clicked, this, &BatesPage::chooseBatesColor);

    auto *saveLabel = label(g, "Label78", "Save In", {25, 555, 100, 20}, LT, kDefaultSize);
    batessavein = field(g, "batessavein", {}, {192, 555, 565, 22}, LTR, Bezel::Plain);
    // A path gets in through the folder dialog and not by typing, which is why a refused save
    // folder puts the focus on Button2 and not on this field.
    batessavein->setReadOnly(true);
    saveLabel->setBuddy(batessavein);
    Button2 = button(g, "Button2", "Select Folder", {653, 580, 104, 20}, TR);
    connect(Button2, &QPushButton::clicked, this, &BatesPage::Button2_Pressed);

    auto *pageLabel = label(g, "Label79", "Page Manipulation", {417, 471, 119, 20}, TR, kDefaultSize);
    batespagemanipulation =
        popup(g, "batespagemanipulation", batesPageHandling(), {557, 471, 208, 20}, TR, PopupRows::Toolkit);
    pageLabel->setBuddy(batespagemanipulation);

    Label92 = heading(g, "Label92", "Bates Numbering Preferences", {25, 388, 294, 20});
}

void BatesPage::createStatusGroup()
{
    GroupBox20 = group(this, "GroupBox20", {782, 386, 321, 225}, RB, Fill::Window);
    // Starts empty; the list controller adds its lines at the top, so the newest is read first.
    batesstatus = textArea(GroupBox20, "batesstatus", {782, 409, 313, 195}, LTRB);
    Label91 = heading(GroupBox20, "Label91", "Status", {788, 388, 100, 20});
}

QString BatesPage::saveFolder() const
{
    // Worked out from the field at each call, not remembered, so a folder deleted in the meantime
    // is noticed.
    return pagefolders::canonicalFolderOf(batessavein);
}

void BatesPage::chooseBatesColor()
{
    const auto chosen =
        platform::dialogs::chooseColor(this, "Please Pick the Text Color", batescolor->fillColor());
    // Cancelling the panel yields no colour, and the swatch keeps the one it had.
    if (chosen)
        batescolor->setFillColor(*chosen);
}

void BatesPage::Button2_Pressed()
{
    pagefolders::chooseSaveFolder(this, m_dialogFolder, batessavein, QStringLiteral("scopedbatesfolder.sf"));
}
