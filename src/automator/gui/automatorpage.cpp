/*
 * Builds the automator's controls and reads them back for the run. The constructor makes three
 * groups, then the start button and wheel, which AutomatorScreen drives. Each folder button leads
 * through its slot to chooseInto(), which fills a read-only field and the window's last-used
 * folder. The quality slider writes its field at every change, and followSliders() carries a typed
 * number back, but jpegQuality() reads the field alone.
 */
#include "automator/gui/automatorpage.h"

#include "platform/gui/progresswheel.h"
#include "platform/textnumber.h"
#include "ui/shared/pagecontrols.h"
#include "ui/shared/pagegeometry.h"
#include "ui/shared/pagelists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

using namespace pagecontrols;
using namespace pagefolders;
using namespace pagelists;

namespace
{

// A zero-based row of automatorResolutions(): it must be counted again when that list changes
// above it.
constexpr int kDefaultResolutionRow = 6;  // "300"
constexpr int kDefaultCompressionRow = 2; // "LZW"
constexpr int kDefaultQuality = 70;

// The automator's pop-up menus write at 12 pixels.
QComboBox *popup12(QWidget *parent, const char *name, QRect frame, const QStringList &rows, int chosen)
{
    QComboBox *menu = popup(parent, name, rows, frame, LT, PopupRows::Toolkit, chosen);
    menu->setFont(pageFont(12));
    return menu;
}

} // namespace

AutomatorPage::AutomatorPage(QWidget *parent) : QWidget(parent)
{
    preparePage(this);
    createStatusGroup();
    createTiffGroup();
    createFoldersGroup();

    autoStartbtn = make<QPushButton>(this, "autoStartbtn", {465, 365, 181, 20}, LT);
    autoStartbtn->setText("Start Process");
    autostartwheel = make<platform::ProgressWheel>(this, "autostartwheel", {680, 357, 64, 52}, LT);
    // AutomatorScreen shows the wheel at Start and hides it when the run is stopped, refused or
    // ends by itself.
    autostartwheel->setVisible(false);
}

void AutomatorPage::createStatusGroup()
{
    GroupBox23 = group(this, "GroupBox23", {20, 397, 1070, 203}, LTRB, Fill::Window);
    // Frames are in page coordinates even for a group's children: a top of 427 lies within the
    // group's 397 to 600, but would be past its height of 203 if counted from the group's own
    // edge.
    autostatus = textArea(GroupBox23, "autostatus", {32, 427, 1058, 166}, LTRB);
    Label89 = heading(GroupBox23, "Label89", "Status", {32, 401, 100, 20});
}

void AutomatorPage::createTiffGroup()
{
    GroupBox21 = group(this, "GroupBox21", {20, 33, 1078, 136}, LTR, Fill::Window);
    QWidget *g = GroupBox21;

    auto *dpiLabel = label(g, "Label80", "Dot Per Inch", {32, 60, 100, 20}, LT);
    // The run takes the text of the row and reads it with toInt(): a row that is no whole number
    // would become 0 and be raised to 1 dpi.
    autoDPI = popup12(g, "autoDPI", {174, 60, 117, 20}, automatorResolutions(), kDefaultResolutionRow);
    dpiLabel->setBuddy(autoDPI);
    auto *compressionLabel = label(g, "Label81", "TIFF Compression", {32, 92, 117, 20}, LT);
    AutoTIFFCompression =
        popup12(g, "AutoTIFFCompression", {174, 93, 210, 20}, tiffCompressions(), kDefaultCompressionRow);
    compressionLabel->setBuddy(AutoTIFFCompression);
    Auto48BitColor = checkBox(g, "Auto48BitColor", "48 Bit Color", false, {425, 92, 169, 20}, LT);
    Auto48BitColor->setFont(pageFont(12, true));

    auto *qualityLabel = label(g, "Label85", "TIFF JPEG Quality", {32, 124, 130, 20}, LT, 0);
    ctiffjpgquality = slider(g, "ctiffjpgquality", kDefaultQuality, {174, 124, 342, 23}, LT);
    qualityLabel->setBuddy(ctiffjpgquality);

    // The slider has its first value before the connection below is made, so the field needs its
    // own.
    cquality = field(g, "cquality", QString::number(kDefaultQuality), {528, 124, 80, 22}, LT, Bezel::Plain);
    // Every move of the slider, also while dragging, shows its whole number.
    connect(ctiffjpgquality, &QSlider::valueChanged, cquality,
            [this](int value) { cquality->setText(QString::number(value)); });

    Label87 = heading(g, "Label87", "TIFF Settings", {32, 33, 100, 20});
}

void AutomatorPage::createFoldersGroup()
{
    GroupBox22 = group(this, "GroupBox22", {20, 181, 1078, 172}, LTR, Fill::Window);
    QWidget *g = GroupBox22;
    auto folderField = [g](const char *name, QRect frame) {
        QLineEdit *f = field(g, name, {}, frame, LTR, Bezel::Plain);
        f->setReadOnly(true);
        f->setFont(pageFont(12));
        return f;
    };
    auto selectButton = [this, g](const char *name, QRect frame, void (AutomatorPage::*pressed)()) {
        QPushButton *b = button(g, name, "Select Folder", frame, TR);
        b->setFont(pageFont(12, true));
        connect(b, &QPushButton::clicked, this, pressed);
        return b;
    };

    auto *hotLabel = label(g, "Label82", "Hot Folder", {32, 217, 100, 20}, LT);
    AutoHotFolder = folderField("AutoHotFolder", {175, 217, 696, 22});
    hotLabel->setBuddy(AutoHotFolder);
    ahotbtn = selectButton("ahotbtn", {897, 217, 181, 20}, &AutomatorPage::ahotbtn_Pressed);

    auto *afterLabel = label(g, "Label83", "After Processing", {32, 278, 109, 20}, LT);
    // The row order matters: the loop gets the index, removes the converted PDF at 0, which is
    // chosen at first, and otherwise moves it.
    AutoAfterProcessing = popup12(g, "AutoAfterProcessing", {175, 282, 210, 20}, afterProcessing(), 0);
    afterLabel->setBuddy(AutoAfterProcessing);

    auto *moveLabel = label(g, "Label84", "Move to Folder", {32, 313, 100, 20}, LT, 0);
    autoMovetoFolder = folderField("autoMovetoFolder", {175, 310, 696, 22});
    moveLabel->setBuddy(autoMovetoFolder);
    amovebtn = selectButton("amovebtn", {897, 310, 181, 20}, &AutomatorPage::amovebtn_Pressed);

    auto *saveLabel = label(g, "Label86", "Save In Folder", {32, 249, 100, 20}, LT);
    autosavein = folderField("autosavein", {175, 249, 696, 22});
    autosavein->setPlaceholderText(
        "You can Leave the Save In Folder Empty if it is the same as the Hot Folder");
    saveLabel->setBuddy(autosavein);
    asavebtn = selectButton("asavebtn", {897, 249, 181, 20}, &AutomatorPage::asavebtn_Pressed);

    Label88 = heading(g, "Label88", "Automator Settings", {32, 185, 186, 20});
}

// Typing "85" while the slider is at 70 moves it to 85, and its signal writes "85" back. If the
// slider does not move, no signal comes and the field keeps its text, so a number beyond the
// slider's range can stay there; the loop bounds the quality to 0 to 100 itself.
void AutomatorPage::followSliders()
{
    ctiffjpgquality->setValue(platform::leadingInt(cquality->text()));
}

int AutomatorPage::jpegQuality() const
{
    return platform::leadingInt(cquality->text());
}

// Worked out anew from the field at each call. Start does not use it: it takes the field's text
// and resolves that off the main thread.
QString AutomatorPage::hotFolder() const
{
    return canonicalFolderOf(AutoHotFolder);
}

QString AutomatorPage::saveInFolder() const
{
    return canonicalFolderOf(autosavein);
}

QString AutomatorPage::moveFolder() const
{
    return canonicalFolderOf(autoMovetoFolder);
}

void AutomatorPage::chooseInto(QLineEdit *field, const QString &title, const QString &prompt)
{
    // These dialogs are not pointed at the last-used folder, but set it.
    const auto folder = chooseCanonicalFolder(this, title, prompt, QString());
    // Without a choice, both the field and the last-used folder stay as they were.
    if (!folder)
        return;
    m_dialogFolder.set(*folder);
    field->setText(folderFieldText(*folder));
}

void AutomatorPage::ahotbtn_Pressed()
{
    chooseInto(AutoHotFolder, "Check PDF Files in ...",
               "Select the Folder which you want to check for PDFs to Process ...");
}

// The folder chosen here has no effect while After Processing is at row 0.
void AutomatorPage::amovebtn_Pressed()
{
    chooseInto(autoMovetoFolder, "Save Original To ...",
               "Select the Folder which you Save The Original Files to ...");
}

void AutomatorPage::asavebtn_Pressed()
{
    chooseInto(autosavein, "Save TIFF Files in ...",
               "Select the Folder which you want to save the converted TIFF files ...");
}
