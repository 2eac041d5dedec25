// "General Settings": resizing, paper size, quality, colour space and
// resolution, and the slider follower of the percentage and quality pairs.

#include "platform/textnumber.h"
#include "settings/gui/preferencespage.h"
#include "ui/shared/pagecontrols.h"
#include "ui/shared/pagelists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

using namespace pagecontrols;

// Builds the general options and keeps the percentage and quality sliders in step with their
// editable fields. A slider writes its field through a signal at each step, but a field reaches
// its slider only when followSliders runs. Until then the two may differ, so code that reads a
// slider straight after typing has to call syncSlidersFromFields first. Both need the controls
// that createGeneralSettings makes, as the pointers are null before it.
QStringList PreferencesPage::resizingMethods()
{
    return {"As Is",
            "Downsize by Pixels",
            "By Percentage",
            "By Paper Size",
            "3/4x",
            "1/2x",
            "1/3x",
            "1/4x",
            "1.2x",
            "1.5x",
            "2x",
            "2.5x",
            "3x",
            "3.5x",
            "4x",
            "4.5x",
            "5x"};
}

QStringList PreferencesPage::paperSizes()
{
    return {"As Is", "Letter", "Legal", "B5", "B4", "A5", "A4", "A3"};
}

void PreferencesPage::createGeneralSettings()
{
    // Rectangles are given in page coordinates, not from the frame's corner: the quality slider
    // covers y 193 to 216, inside a frame that covers y 33 to 227.
    GroupBox8 = group(this, "GroupBox8", {12, 33, 514, 194}, LTR);

    Label15 = label(GroupBox8, "Label15", "Paper Size", {17, 85, 150, 20}, LT);
    papersize = popup(GroupBox8, "papersize", paperSizes(), {173, 85, 114, 20}, LTR);
    resizingmethod = popup(GroupBox8, "resizingmethod", resizingMethods(), {173, 58, 343, 20}, LTR);
    Label16 = label(GroupBox8, "Label16", "Resizing Method", {17, 58, 150, 20}, LT);
    Label18 = label(GroupBox8, "Label18", "Width", {17, 111, 117, 20}, TR);
    Label19 = label(GroupBox8, "Label19", "Height", {173, 111, 74, 20}, TR);
    picwidth = field(GroupBox8, "picwidth", "0", {90, 111, 62, 22}, TR);
    picheight = field(GroupBox8, "picheight", "0", {225, 111, 62, 22}, TR);

    Label21 = label(GroupBox8, "Label21", "Percentage (%)", {17, 165, 117, 20}, LT);
    percentageslider = slider(GroupBox8, "percentageslider", 0, {169, 165, 280, 23}, LTR);
    percentage = field(GroupBox8, "percentage", "0", {452, 165, 62, 22}, TR);

    Label22 = label(GroupBox8, "Label22", "JPG/PNG Quality (%)", {17, 193, 135, 20}, LT);
    qualityslider = slider(GroupBox8, "qualityslider", 85, {169, 193, 280, 23}, LTR);
    quality = field(GroupBox8, "quality", "0", {452, 193, 62, 22}, TR);

    dotperinch = popup(GroupBox8, "dotperinch", pagelists::resolutions(), {398, 138, 117, 22}, TR);
    Label23 = label(GroupBox8, "Label23", "Dot Per Inch", {299, 138, 87, 20}, TR);
    Label66 = label(GroupBox8, "Label66", "JPG/PNG ColorSpace", {17, 143, 135, 20}, LT);
    jpegcolorspace = popup(GroupBox8, "jpegcolorspace", {"Color", "Grayscale"}, {173, 138, 114, 22}, TR);
    keepaspectratio =
        checkBox(GroupBox8, "keepaspectratio", "Keep Ratio Aspect", false, {313, 111, 193, 20}, TR);
    Label103 = heading(GroupBox8, "Label103", "General Settings", {24, 33, 143, 20});

    labels(Label15, papersize);
    labels(Label16, resizingmethod);
    labels(Label18, picwidth);
    labels(Label19, picheight);
    labels(Label21, percentageslider, percentage);
    labels(Label22, qualityslider, quality);
    labels(Label23, dotperinch);
    labels(Label66, jpegcolorspace);

    // Slider to field at every step, also while the knob is dragged. The other
    // direction is the follower's.
    connect(percentageslider, &QSlider::valueChanged, percentage,
            [this](int value) { percentage->setText(QString::number(value)); });
    // There is no connection from field to slider, so half-typed text does not move the knob at
    // each key.
    connect(qualityslider, &QSlider::valueChanged, quality,
            [this](int value) { quality->setText(QString::number(value)); });
}

void PreferencesPage::followSliders()
{
    // A slider that moves writes the plain number back: at 40, a field holding "70%" moves it to
    // 70 and the text becomes "70", and an emptied field gives 0 and becomes "0". A number the
    // slider already has causes no signal, so repeated calls leave the text alone. setValue also
    // limits the number to the slider's range.
    percentageslider->setValue(platform::leadingInt(percentage->text()));
    qualityslider->setValue(platform::leadingInt(quality->text()));
}

void PreferencesPage::syncSlidersFromFields()
{
    // The transparency fields are read-only and written by their sliders, so
    // the follower's two pairs are all that can lag behind.
    followSliders();
}
