/*
 * Builds the main window's conversion page from a fixed layout and keeps a few controls in step
 * with the output mode. The constructor creates the groups, then the splitter, and last hands the
 * groups to the splitter, so the order of these steps matters. A change of the mode row flows
 * through imageformat_SelectionChanged into the merge file name and the two custom format pop-ups.
 * The conversion start finds controls by object name and picks its engine by the text of the mode
 * row, so names and row texts must change together with that code.
 */
#include "convert/gui/controlcenterpage.h"

#include "platform/gui/listbox.h"

#include "platform/gui/progresswheel.h"
#include "platform/gui/windowsplitter.h"
#include "ui/shared/pagecontrols.h"
#include "ui/shared/pagegeometry.h"
#include "ui/shared/pagelists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <iterator>

using namespace pagecontrols;

namespace
{

// One column of the conversion list; the width is in pixels, and a width of 0 marks a column that
// stays hidden.
struct ListColumn {
    const char *heading;
    int width;
    bool centred;
};

// Columns 10 to 15 carry further cells of a row that are never shown.
constexpr ListColumn kListColumns[] = {
    {"Filenames", 350, false},
    {"No of Pages", 120, true},
    {"Page Range", 200, true},
    {"PDF User Password", 140, false},
    {"PDF Master Password", 140, false},
    {"Document Title", 120, false},
    {"Subject", 120, false},
    {"Keywords", 120, false},
    {"Author", 120, false},
    {"File Path", 120, false},
    {"", 0, false},
    {"", 0, false},
    {"", 0, false},
    {"", 0, false},
    {"", 0, false},
    {"", 0, false},
};

const QString kInitialStatus = QStringLiteral(
    "Use \"Extract One File to One ... \" if you want to preserve one file in a row to its own file. "
    "For example, if you want File A to be saved as File A with all or with some extracted or "
    "rearranged pages.");

} // namespace

ControlCenterPage::ControlCenterPage(QWidget *parent) : QWidget(parent)
{
    setObjectName("ControlCenterPage");
    preparePage(this);
    createFileListing();
    createPreview();
    createSaveInProperties();
    createStatus();
    createSplitter();
    // Comes last because it passes ws and all four groups to the splitter; each of them must have
    // been created by then.
    ws_Open();
}

// Both the order and the wording count. Row 8 must stay the custom page format, as
// kCustomPageFormatRow names it by index. "PDF" in a text selects the PDF engine at the start of a
// run, "Merge" makes the file name compulsory, and "TIFF" or "PDF" decides the extension.
QStringList ControlCenterPage::outputModes()
{
    return {
        "Merge All Documents to a Single Multipages TIFF",
        "Extract One File to One Multipages TIFF",
        "Extract to Multiple Single Page TIFF",
        "Merge All Documents to a Single PDF File",
        "Extract One File to One PDF File",
        "Extract to Multiple Single Page PDF Files",
        "Extract to Multiple Single Page JPEG",
        "Extract to Multiple Single Page PNG",
        "Extract to Multiple Single Page (Custom Page Format)",
        "Extract to Multiple Text Files",
        "Extract to Multiple Single Page HEIC",
    };
}

void ControlCenterPage::createFileListing()
{
    // Rectangles are given in page coordinates, for children too: the file-name line at top 347
    // lies in a group that spans 33 to 382.
    GroupBox4 = group(this, "GroupBox4", {12, 33, 786, 349}, LTRB);

    selectedFilename = label(GroupBox4, "selectedFilename", {}, {20, 347, 725, 32}, LB);
    selectedFilename->setFont(pageFont());
    selectedFilename->setWordWrap(true);

    // The wheel stands just right of the file-name line; it is a child of the
    // list's group so that it is not clipped by the line's own rectangle.
    ProgressWheel1 = new platform::ProgressWheel(GroupBox4);
    // The start and the end of a run show and hide the wheel through this object name.
    ProgressWheel1->setObjectName("ProgressWheel1");
    platform::place(ProgressWheel1, 760, 361, 16, 16, LT);
    ProgressWheel1->setVisible(false);

    Listbox1 = new platform::ListBox(GroupBox4);
    Listbox1->setObjectName("Listbox1");
    platform::place(Listbox1, 23, 49, 765, 296, LTRB);
    QFont listFont(QStringLiteral("Melo"));
    listFont.setPixelSize(14);
    Listbox1->setFont(listFont);
    Listbox1->setColumnCount(int(std::size(kListColumns)));
    QStringList headings;
    for (const ListColumn &column : kListColumns)
        headings << QString::fromLatin1(column.heading);
    Listbox1->setHeaderLabels(headings);
    QHeaderView *header = Listbox1->header();
    // With stretching on, the header would size the last visible column itself and ignore the
    // width from the table.
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSortIndicatorShown(false);
    for (int c = 0; c < int(std::size(kListColumns)); ++c) {
        Listbox1->setColumnWidth(c, kListColumns[c].width);
        if (kListColumns[c].centred)
            Listbox1->headerItem()->setTextAlignment(c, Qt::AlignCenter);
        Listbox1->setColumnHidden(c, kListColumns[c].width == 0);
    }
    Listbox1->setRootIsDecorated(false);
    Listbox1->setItemsExpandable(false);
    Listbox1->setUniformRowHeights(true);
    Listbox1->setSelectionMode(QAbstractItemView::SingleSelection);
    Listbox1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Listbox1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    Listbox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Listbox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Rows are reordered by dragging within the list; sorting stays off below, as it would undo
    // the order the user made.
    Listbox1->setDragDropMode(QAbstractItemView::InternalMove);
    Listbox1->setDropIndicatorShown(false);
    Listbox1->setSortingEnabled(false);

    // Scratch list of the list adders: never shown.
    sortlist = new QTreeWidget(Listbox1);
    sortlist->setObjectName("sortlist");
    platform::place(sortlist, 567, 156, 149, 103, LT);
    sortlist->setColumnCount(2);
    sortlist->setFont(pageFont());
    sortlist->setVisible(false);

    // A page child rather than the group's: its top lies above the group's top
    // edge, where the group would clip it.
    Label106 = heading(this, "Label106", "File Listing", {24, 30, 100, 20});
}

void ControlCenterPage::createPreview()
{
    GroupBox3 = new QGroupBox(QStringLiteral("Preview"), this);
    GroupBox3->setObjectName("GroupBox3");
    platform::place(GroupBox3, 819, 30, 282, 427, TRB);
    GroupBox3->setFont(pageFont(16, true));

    // Nested in the preview group and sharing its right and bottom edges: 822 + 279 and 819 + 282
    // both give 1101, 46 + 411 and 30 + 427 both give 457.
    RoundRectangle2 = group(GroupBox3, "RoundRectangle2", {822, 46, 279, 411}, LTRB);

    Label2 = label(RoundRectangle2, "Label2", "Page Number", {833, 426, 100, 16}, LB);

    viewpageno = popup(RoundRectangle2, "viewpageno", {}, {945, 426, 150, 20}, LRB);

    previewpic = new QLabel(RoundRectangle2);
    previewpic->setObjectName("previewpic");
    platform::place(previewpic, 827, 54, 271, 364, LTRB);
    previewpic->setAlignment(Qt::AlignCenter);
    previewpic->setAccessibleName(QStringLiteral("Preview"));
    labels(Label2, viewpageno);
    previewpic->setFont(pageFont());
}

void ControlCenterPage::createSaveInProperties()
{
    // The object names in this group are lookup keys of the options snapshot. A control that is
    // not found there reads as an empty text or an unticked box, without any message, so a renamed
    // control would silently lose its option.
    GroupBox1 = group(this, "GroupBox1", {12, 385, 786, 219}, LRB);

    Label3 = label(GroupBox1, "Label3", "Image Format", {27, 411, 100, 20}, LT);
    imageformat = popup(GroupBox1, "imageformat", outputModes(), {208, 411, 580, 20}, LTR);
    // Connected after the rows are in, because filling the pop-up would already change its index.
    // The handler uses combinefilename, colorformat and bwformat, which are still null at this
    // point.
    connect(imageformat, &QComboBox::currentIndexChanged, this,
            &ControlCenterPage::imageformat_SelectionChanged);

    Label4 = label(GroupBox1, "Label4", "MultiTIFF/PDF Filename", {27, 467, 164, 20}, LT);
    combinefilename = field(GroupBox1, "combinefilename", "Combine.pdf", {208, 467, 580, 22}, LTR);

    Label5 = label(GroupBox1, "Label5", "Save In Folder", {27, 551, 164, 20}, LT);
    savein = field(GroupBox1, "savein", {}, {208, 551, 580, 22}, LTR);
    // The user cannot type a path here; it comes in through the folder dialog. A run does not
    // start while this field is blank.
    savein->setReadOnly(true);

    saveinbtn = button(GroupBox1, "saveinbtn", "Select Folder", {606, 576, 181, 20}, TR);
    connect(saveinbtn, &QPushButton::clicked, this, &ControlCenterPage::saveinbtn_Pressed);

    keepsubfolderstructure = checkBox(GroupBox1, "keepsubfolderstructure", "Keep Sub Folder Structure", false,
                                      {144, 523, 42, 20}, LT);
    // Hidden and disabled, but the options snapshot still reads its tick by name, so the state set
    // at creation matters.
    keepsubfolderstructure->setVisible(false);
    keepsubfolderstructure->setEnabled(false);

    Label39 = label(GroupBox1, "Label39", "Single Name Format", {27, 495, 133, 20}, LT);
    singlenameformat =
        field(GroupBox1, "singlenameformat", "{Filename} Page {PageNo}", {208, 495, 579, 22}, LTR);

    Label40 = label(GroupBox1, "Label40", "Zero Padding", {27, 523, 100, 20}, LT);
    zeropadding = popup(GroupBox1, "zeropadding", pagelists::numberRows(1, 20), {208, 523, 147, 20}, LT);

    const QStringList pageFormats{"JPEG", "PNG", "TIFF"};
    Label24 = label(GroupBox1, "Label24", "Custom Color Page Format", {27, 439, 173, 20}, LT);
    colorformat = popup(GroupBox1, "colorformat", pageFormats, {208, 439, 183, 20}, LT);
    // The doubled ampersand shows as a single one; a lone "&" would be taken as the mark of a
    // shortcut key once the label has a buddy.
    Label44 = label(GroupBox1, "Label44", "Custom B&&W Page Format", {417, 439, 170, 20}, LT);
    bwformat = popup(GroupBox1, "bwformat", pageFormats, {605, 439, 183, 20}, TR);

    onefileonefolder =
        checkBox(GroupBox1, "onefileonefolder", "Put Each File Extracted Pages in It's Own Sub Folder", false,
                 {208, 579, 391, 20}, LT);
    includeexif = checkBox(GroupBox1, "includeexif", "Include EXIF Headers", false, {396, 523, 282, 20}, LT);
    keeptree = checkBox(GroupBox1, "keeptree", "Keep Tree Structure", false, {27, 579, 164, 20}, LT);

    Label105 = heading(GroupBox1, "Label105", "Save In Properties", {24, 388, 196, 20});

    labels(Label3, imageformat);
    labels(Label4, combinefilename);
    labels(Label5, savein);
    labels(Label39, singlenameformat);
    labels(Label40, zeropadding);
    labels(Label24, colorformat);
    labels(Label44, bwformat);
}

void ControlCenterPage::createStatus()
{
    GroupBox2 = group(this, "GroupBox2", {819, 459, 283, 141}, RB);
    Label104 = heading(GroupBox2, "Label104", "Status", {829, 459, 100, 20});

    statustext = textArea(GroupBox2, "statustext", {829, 479, 263, 110}, LTRB);
    statustext->setReadOnly(true);
    statustext->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    statustext->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Takes focus by a click, so text can be selected and copied, while the Tab key passes it by.
    statustext->setFocusPolicy(Qt::ClickFocus);
    statustext->setPlainText(kInitialStatus);
}

void ControlCenterPage::createSplitter()
{
    ws = new platform::WindowSplitter(this);
    ws->setObjectName("ws");
    // Fills the gap between the columns: the left groups end at 12 + 786 = 798, the splitter
    // covers 803 to 817, and the right groups begin at 819.
    platform::place(ws, 803, 33, 14, 564, LTB);
    ws->setMinBeforeArea(790);
    ws->setMinAfterArea(200);
}

// Registers the groups by side: true for the two left of the splitter, false for the two right of
// it. A new group in either column has to be added here as well, or the splitter will not know of
// it.
void ControlCenterPage::ws_Open()
{
    ws->AddControl(GroupBox4, true);
    ws->AddControl(GroupBox1, true);
    ws->AddControl(GroupBox3, false);
    ws->AddControl(GroupBox2, false);
    // Replaces the 200 given in createSplitter, so 270 is the minimum in force once the page is
    // built.
    ws->setMinAfterArea(270);
}

void ControlCenterPage::resizeEvent(QResizeEvent *event)
{
    // The base class goes first. Until createSplitter has run ws is null, and a resize is then
    // left to the anchoring alone.
    QWidget::resizeEvent(event);
    // The anchoring helper has placed the groups by now; the splitter adds the
    // distance the user dragged it.
    if (ws)
        ws->followParentResize();
}

void ControlCenterPage::imageformat_SelectionChanged()
{
    changefilenamebasedonimageformat();
    checkcolorformat();
}

void ControlCenterPage::changefilenamebasedonimageformat()
{
    // The mode is judged by its text. No row contains both words, so the order of the two tests
    // does not matter; the JPEG, PNG, HEIC, text and custom rows match neither and return with the
    // name untouched.
    const QString mode = imageformat->currentText();
    QString extension;
    if (mode.contains(QLatin1String("TIFF"), Qt::CaseInsensitive))
        extension = QStringLiteral(".tif");
    else if (mode.contains(QLatin1String("PDF"), Qt::CaseInsensitive))
        extension = QStringLiteral(".pdf");
    else
        return;

    // Only an empty name gets the default; spaces are the user's name.
    QString name = combinefilename->text();
    // The default's own extension is cut off again below, so an empty name becomes "Combine.pdf"
    // in a PDF mode.
    if (name.isEmpty())
        name = QStringLiteral("Combine.tif");
    // The stem ends before the first "." that starts the name's extension,
    // searched from the second character so that a leading dot stays.
    QString stem = name;
    // A name without a dot gives -1 and one with only a leading dot gives 0; both keep the whole
    // name as stem, so "Plan" becomes "Plan.tif" and ".plan" becomes ".plan.tif".
    const int lastDot = name.lastIndexOf(u'.');
    if (lastDot > 0) {
        // Finds the first place where the last extension occurs, so repeated ones go together: in
        // "a.tif.tif" the last dot is at 5, the search finds ".tif" at 1, and the stem is "a".
        // "scan.v2.pdf" is cut at 7 and keeps "scan.v2".
        const int cut = name.indexOf(name.mid(lastDot), 1, Qt::CaseInsensitive);
        if (cut > 0)
            stem = name.left(cut);
    }
    combinefilename->setText(stem + extension);
}

void ControlCenterPage::checkcolorformat()
{
    // With no row chosen the index is -1, which disables both pop-ups as well.
    const bool custom = imageformat->currentIndex() == kCustomPageFormatRow;
    colorformat->setEnabled(custom);
    bwformat->setEnabled(custom);
}

void ControlCenterPage::saveinbtn_Pressed()
{
    // The dialog shares its folder with the window's other dialogs through m_dialogFolder, which
    // useLastFolder has to set after the page is constructed.
    pagefolders::chooseSaveFolder(this, m_dialogFolder, savein, QStringLiteral("scopedfolder.sf"));
}
