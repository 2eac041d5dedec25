// "TIFF Settings" and "Merge PDF / TIFF Meta Data": TIFF compression and
// colour depth, and the document metadata written into the outputs.

#include "settings/gui/preferencespage.h"
#include "ui/shared/pagecontrols.h"
#include "ui/shared/pagelists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

using namespace pagecontrols;

// Builds the two lower groups of the right column, the TIFF options and the metadata fields below
// them. Both methods create controls and pair them with their labels, and the metadata group also
// sets its focus order. Neither connects a signal, so the values simply rest in the controls until
// they are read. The groups share no controls, so neither method relies on the other having run.
void PreferencesPage::createTiffSettings()
{
    GroupBox6 = group(this, "GroupBox6", {570, 332, 520, 75}, TR);
    tiffcompression =
        popup(GroupBox6, "tiffcompression", pagelists::tiffCompressions(), {788, 357, 296, 20}, LT);
    Label6 = label(GroupBox6, "Label6", "TIFF Compression", {575, 357, 150, 20}, LT);
    colordepth48 = checkBox(GroupBox6, "colordepth48", "48 Bit Color Depth", false, {788, 381, 147, 20}, TR);
    Label99 = heading(GroupBox6, "Label99", "TIFF Settings", {580, 332, 100, 20});
    labels(Label6, tiffcompression);
}

void PreferencesPage::createMetadataSettings()
{
    GroupBox10 = group(this, "GroupBox10", {570, 419, 520, 201}, TRB);
    pdfauthorname = field(GroupBox10, "pdfauthorname", {}, {788, 461, 296, 22}, LTR);
    Label11 = label(GroupBox10, "Label11", "Author / Artist", {578, 461, 141, 20}, LT);
    Label41 = label(GroupBox10, "Label41", "Title", {578, 490, 141, 20}, LT);
    Label41->setWordWrap(true);
    Label42 = label(GroupBox10, "Label42", "Subject", {578, 519, 141, 20}, LT);
    pdfsubject = field(GroupBox10, "pdfsubject", {}, {788, 519, 296, 22}, LTR);
    Label43 = label(GroupBox10, "Label43", "Keywords", {578, 547, 141, 20}, LT);
    pdfkeywords = field(GroupBox10, "pdfkeywords", {}, {788, 547, 296, 22}, LTR);
    // Made after the keywords field although it sits above the subject, at y 490 against 519; the
    // tab chain at the end makes up for this.
    pdftitle = field(GroupBox10, "pdftitle", {}, {788, 490, 296, 22}, LTR);
    useforallmeta =
        checkBox(GroupBox10, "useforallmeta", "Use for All Extracted Files", false, {578, 438, 200, 20}, LT);
    copyrighttag = field(GroupBox10, "copyrighttag", {}, {788, 577, 296, 22}, TR);
    Label37 = label(GroupBox10, "Label37", "Copyright Tag", {578, 577, 156, 20}, LT);
    Label100 = heading(GroupBox10, "Label100", "Merge PDF / TIFF Meta Data", {580, 419, 290, 20});
    labels(Label11, pdfauthorname);
    labels(Label41, pdftitle);
    labels(Label42, pdfsubject);
    labels(Label43, pdfkeywords);
    labels(Label37, copyrighttag);

    // Focus goes down the group as the fields read, not in the order they were made.
    setTabOrder(pdfauthorname, pdftitle);
    setTabOrder(pdftitle, pdfsubject);
    setTabOrder(pdfsubject, pdfkeywords);
    setTabOrder(pdfkeywords, useforallmeta);
    setTabOrder(useforallmeta, copyrighttag);
}
