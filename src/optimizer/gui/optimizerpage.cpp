/*
 * Builds the page's controls once, in the constructor, as three framed groups. The user's choices
 * live in the controls alone: a run's starter finds them by object name under the window and
 * copies their values, so the name strings bind other code. The folder button puts the dialog's
 * answer into the save field, and saveFolder() reads it back from there.
 */
#include "optimizer/gui/optimizerpage.h"

#include "platform/gui/progresswheel.h"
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
#include <QTreeWidget>

using namespace pagecontrols;
using namespace pagefolders;
using namespace pagelists;

OptimizerPage::OptimizerPage(QWidget *parent) : QWidget(parent)
{
    preparePage(this);
    createListGroup();
    createOptionsGroup();
    createStatusGroup();
}

void OptimizerPage::createListGroup()
{
    GroupBox15 = group(this, "GroupBox15", {12, 29, 1087, 344}, LTRB, Fill::Window);
    // The columns follow the Cell enum of the list's controller: name, size before, size after,
    // path. The path column has no title and width 0.
    Listbox2 =
        list(GroupBox15, "Listbox2", {23, 49, 1068, 308}, LTRB,
             {{"Filenames", -1}, {"Original File Size (KB)", 200}, {"New File Size (KB)", 200}, {"", 0}});
    Listbox2->setFocusPolicy(Qt::ClickFocus);
    alignColumnRight(Listbox2, 1);
    alignColumnRight(Listbox2, 2);
    Label95 = heading(GroupBox15, "Label95", "File Listing", {32, 29, 100, 20});
}

void OptimizerPage::createOptionsGroup()
{
    // Rectangles are measured from the page, not from the group: the check box at 581 with height
    // 25 ends at 606, inside the group's 385 to 610, though the group is only 225 high.
    GroupBox13 = group(this, "GroupBox13", {10, 385, 753, 225}, LRB, Fill::Window);

    retaindates = checkBox(GroupBox13, "retaindates", "    Retain Original Creation and Modification Dates",
                           false, {26, 581, 373, 25}, LB);

    // The run writes over files of the same name in this folder; the words
    // stand in the page for as long as the folder can be chosen.
    Label7 = label(GroupBox13, "Label7",
                   "** DO NOT Set this Folder to be the same as the original files as the change CANNOT be "
                   "reverted",
                   {18, 563, 737, 14}, LRB);
    Label7->setFont(pageFont(12, true, true));
    Label7->setWordWrap(true);

    savein1 = field(GroupBox13, "savein1", {}, {18, 494, 737, 22}, LTRB, Bezel::Plain);
    savein1->setReadOnly(true);
    savein1->setFocusPolicy(Qt::ClickFocus);
    Label56 = label(GroupBox13, "Label56", "Save Compressed PDF in Folder **", {18, 462, 409, 25}, LT);
    Label56->setBuddy(savein1);

    selectfolderbtm = button(GroupBox13, "selectfolderbtm", "Select Folder", {627, 520, 128, 20}, TR);
    connect(selectfolderbtm, &QPushButton::clicked, this, &OptimizerPage::selectfolderbtm_Pressed);

    ProgressWheel2 = make<platform::ProgressWheel>(GroupBox13, "ProgressWheel2", {492, 581, 80, 21}, LB);
    ProgressWheel2->setVisible(false);

    Label67 = label(GroupBox13, "Label67", "Compression Level", {18, 412, 200, 20}, LT, 0, false);
    Label68 = label(GroupBox13, "Label68", "PDF Version Number", {18, 438, 151, 20}, LT, 0, false);
    // Start turns the chosen text into a number and bounds it to 1 to 9, so the entries must read
    // as plain numbers; other text counts as 0 and becomes 1.
    compressionlevel1 = popup(GroupBox13, "compressionlevel1", compressionLevels(), {284, 412, 471, 20}, LTR,
                              PopupRows::Toolkit);
    Label67->setBuddy(compressionlevel1);
    // Start takes the row index here, bounded to 0 to 14, not the text: reordering the rows
    // changes which version a run asks for.
    pdfversionnumber1 =
        popup(GroupBox13, "pdfversionnumber1", pdfVersions(), {284, 438, 471, 20}, LTR, PopupRows::Toolkit);
    Label68->setBuddy(pdfversionnumber1);

    Label97 = heading(GroupBox13, "Label97", "Preferences", {32, 392, 100, 20});
}

void OptimizerPage::createStatusGroup()
{
    GroupBox12 = group(this, "GroupBox12", {768, 385, 337, 225}, RB, Fill::Window);
    statustext1 = textArea(GroupBox12, "statustext1", {775, 412, 321, 191}, LTRB);
    statustext1->setReadOnly(true);
    statustext1->setFocusPolicy(Qt::ClickFocus);
    Label96 = heading(GroupBox12, "Label96", "Status", {775, 392, 100, 20});
}

QString OptimizerPage::saveFolder() const
{
    return canonicalFolderOf(savein1);
}

void OptimizerPage::selectfolderbtm_Pressed()
{
    const auto folder =
        chooseCanonicalFolder(this, QString(), "Select Where You Want to Save the Resized PDFs In",
                              m_dialogFolder.startOrDocuments());
    // Without an answer the field keeps the folder chosen before.
    if (folder)
        savein1->setText(folderFieldText(*folder));
}
