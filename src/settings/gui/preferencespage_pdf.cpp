// "PDF Settings": compression, default passwords with their "Show" boxes,
// permissions, zoom factor, PDF version and creator, and the rule that a
// PDF/X or PDF/A version allows copying and printing and takes no passwords.

#include "settings/gui/preferencespage.h"
#include "ui/shared/pagecontrols.h"
#include "ui/shared/pagelists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

using namespace pagecontrols;

namespace
{

// The first row of the PDF version list that is a PDF/X or PDF/A version.
constexpr int kFirstArchiveVersionRow = 6;

// A password field shows bullets unless its "Show" box is ticked; the text and
// what a run reads stay the same. Screen readers and input methods are told
// that the field holds a secret.
void followShowBox(QLineEdit *password, QCheckBox *show)
{
    password->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // The first state is read from the box, because toggled comes only with a change; without this
    // the field would keep its earlier echo mode until the box was first used.
    password->setEchoMode(show->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
    // With the field as the context object, the connection ends when the field is destroyed, so
    // the captured pointer is not used after that.
    QObject::connect(show, &QCheckBox::toggled, password, [password](bool shown) {
        password->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
}

} // namespace

QStringList PreferencesPage::passwordOptions()
{
    // "None" has to stay row 0: the version rule selects it by that number.
    return {"None", "Use Original Passwords", "Use Default Passwords", "Use Per File Entry Passwords"};
}

void PreferencesPage::createPdfSettings()
{
    GroupBox5 = group(this, "GroupBox5", {570, 33, 520, 293}, TR);

    Label9 = label(GroupBox5, "Label9", "PDF Compression Level", {575, 59, 150, 20}, LT);
    pdfcompressionlevel =
        popup(GroupBox5, "pdfcompressionlevel", pagelists::compressionLevels(), {789, 59, 296, 20}, LTR);
    Label12 = label(GroupBox5, "Label12", "Default Master Password", {575, 116, 160, 20}, LT);
    Label13 = label(GroupBox5, "Label13", "Default User Password", {575, 84, 150, 20}, LT);
    pdfuserpassword = field(GroupBox5, "pdfuserpassword", {}, {788, 84, 296, 22}, LTR);
    pdfmasterpassword = field(GroupBox5, "pdfmasterpassword", {}, {788, 116, 296, 22}, LT);

    const QFont showFont = pageFont(10, true);
    showuserpassword = checkBox(GroupBox5, "showuserpassword", "Show", false, {737, 86, 52, 20}, LT);
    showuserpassword->setFont(showFont);
    showmasterpassword = checkBox(GroupBox5, "showmasterpassword", "Show", false, {737, 117, 52, 20}, LT);
    showmasterpassword->setFont(showFont);
    // Called once the boxes exist, since their state is read at once.
    followShowBox(pdfuserpassword, showuserpassword);
    followShowBox(pdfmasterpassword, showmasterpassword);

    GroupBox7 = new QGroupBox(QStringLiteral("PDF Permissions"), GroupBox5);
    GroupBox7->setObjectName("GroupBox7");
    // The frame lies one level deeper than the other controls, yet it and its boxes still use page
    // coordinates: it covers y 180 to 227 and the boxes y 202 to 222.
    platform::place(GroupBox7, 575, 180, 506, 47, LTR);
    GroupBox7->setFont(pageFont(0, true));
    allowcopy = checkBox(GroupBox7, "allowcopy", "Allow Copy", true, {588, 202, 121, 20}, LT);
    // ClickFocus takes this box out of the Tab chain while a mouse click still focuses it; the
    // printing box is treated the same way.
    allowcopy->setFocusPolicy(Qt::ClickFocus);
    allowprint = checkBox(GroupBox7, "allowprint", "Allow Printing", true, {760, 202, 133, 20}, LT);
    allowprint->setFocusPolicy(Qt::ClickFocus);
    allowannotation =
        checkBox(GroupBox7, "allowannotation", "Allow Annotation", true, {932, 202, 140, 20}, LT);

    zoomfactor = popup(GroupBox5, "zoomfactor", pagelists::numberRows(1, 10), {788, 240, 102, 20}, L);
    Label25 = label(GroupBox5, "Label25", "Zoom Factor (PDF to Image)", {580, 240, 198, 20}, LT);
    Label26 = label(GroupBox5, "Label26", "PDF Version Number", {580, 266, 150, 20}, LT);
    pdfversionnumber =
        popup(GroupBox5, "pdfversionnumber", pagelists::pdfVersions(), {788, 266, 296, 20}, LTR);
    // Connected after the pop-up has its rows, so filling the list does not run the rule. The rule
    // uses pdfpasswordoptions, which is made only a few lines below, so no version row may be
    // chosen before that.
    connect(pdfversionnumber, &QComboBox::currentIndexChanged, this,
            &PreferencesPage::pdfversionnumber_SelectionChanged);
    Label45 = label(GroupBox5, "Label45", "Password Options", {575, 148, 132, 20}, LT);
    pdfpasswordoptions = popup(GroupBox5, "pdfpasswordoptions", passwordOptions(), {788, 149, 296, 20}, LTR);
    Label69 = label(GroupBox5, "Label69", "PDF Creator", {580, 298, 100, 20}, LT);
    pdfcreatortag = field(GroupBox5, "pdfcreatortag", {}, {788, 298, 296, 22}, LTR, Bezel::Plain);
    Label98 = heading(GroupBox5, "Label98", "PDF Settings", {580, 33, 120, 20});

    labels(Label9, pdfcompressionlevel);
    labels(Label12, pdfmasterpassword);
    labels(Label13, pdfuserpassword);
    labels(Label25, zoomfactor);
    labels(Label26, pdfversionnumber);
    labels(Label45, pdfpasswordoptions);
    labels(Label69, pdfcreatortag);
}

void PreferencesPage::applyPdfVersionRule()
{
    // Hands the shown row to the slot directly, so a picked row and a loaded one pass through the
    // same code.
    pdfversionnumber_SelectionChanged(pdfversionnumber->currentIndex());
}

void PreferencesPage::pdfversionnumber_SelectionChanged(int row)
{
    // Rows 0 to 5 change nothing and take nothing back: after row 7 and then row 2, both boxes
    // stay ticked and the password choice stays "None". An empty selection is -1 and returns here
    // as well. The test goes by position, so it depends on the order of pagelists::pdfVersions().
    if (row < kFirstArchiveVersionRow)
        return;
    // Only copying and printing are forced; allowannotation keeps its state. Setting values that
    // are already there has no effect, so the rule can be applied again at will.
    allowcopy->setChecked(true);
    allowprint->setChecked(true);
    pdfpasswordoptions->setCurrentIndex(0);
}
