// "Text Settings": the caption's text, font, colour, size, position, pages,
// offsets and transparency.

#include "platform/gui/colorswatch.h"
#include "platform/gui/dialogs.h"
#include "platform/textnumber.h"
#include "settings/gui/preferencespage.h"
#include "ui/shared/offsetkeyfilter.h"
#include "ui/shared/pagecontrols.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

using namespace pagecontrols;

// Builds the caption group and hands the caption's colour and font to the rest of the program.
// createCaptionSettings makes the frame and the first controls. createCaptionPlacement adds the
// remaining ones to that same frame and ties labels to controls of both halves, so it has to run
// second. The static lists fill the pop-ups; the page rules and the positions also serve the
// watermark group. The colour is held in the swatch alone: the picker and setCaptionColor write
// it, captionColor reads it. The font is the current row of its pop-up, saved and restored by
// name.
QStringList PreferencesPage::textSizes()
{
    return {"6",   "8",   "9",   "10",  "11",  "12",  "14",  "18",  "24",  "30",  "36",
            "48",  "60",  "72",  "75",  "80",  "85",  "90",  "95",  "100", "105", "110",
            "115", "120", "125", "130", "135", "140", "144", "148", "150", "155", "160"};
}

QStringList PreferencesPage::watermarkPositions()
{
    return {"None",          "Top Left",     "Top Middle",  "Top Right",     "Center Left",
            "Center Middle", "Center Right", "Bottom Left", "Bottom Middle", "Bottom Right"};
}

// Built on the watermark's list, so rows 0 to 9 mean the same position in both and "Diagonal"
// follows as row 10. A row added to the shared list moves "Diagonal" down by one.
QStringList PreferencesPage::captionPositions()
{
    return watermarkPositions() << QStringLiteral("Diagonal");
}

QStringList PreferencesPage::pageRules()
{
    return {"Every Page", "Every Page Except First Page", "First Page", "Last Page", "Even Pages",
            "Odd Pages",  "Odd Except First Page"};
}

QStringList PreferencesPage::captionFontRows(const QStringList &installedFamilies)
{
    // The standard faces lead the list whether or not they are installed.
    QStringList rows{"Courier", "Helvetica", "Times"};
    for (const QString &family : installedFamilies) {
        // The match may lie anywhere in the name: "Al Bayan" is left out, and so is "Royal Sans",
        // since "al " occurs inside it.
        if (family.contains(QLatin1String("Al "), Qt::CaseInsensitive))
            continue;
        // Ignoring case keeps an installed "courier" from becoming a second row beside "Courier".
        // setCaptionFontByName ignores case too, so two such rows could not be told apart there.
        if (!rows.contains(family, Qt::CaseInsensitive))
            rows << family;
    }
    return rows;
}

void PreferencesPage::createCaptionSettings()
{
    GroupBox9 = group(this, "GroupBox9", {12, 224, 514, 230}, LTR);

    textcaption = field(GroupBox9, "textcaption", {}, {173, 247, 344, 22}, LTR);
    Label30 = label(GroupBox9, "Label30", "Caption", {21, 249, 66, 20}, LT);
    // The list is filled once, here; a stored choice is found again by name.
    textfonttype = popup(GroupBox9, "textfonttype", captionFontRows(QFontDatabase::families()),
                         {173, 274, 344, 20}, LTR);
    Label31 = label(GroupBox9, "Label31", "Font Type", {21, 274, 67, 20}, LT);
    fontcolorbtn = button(GroupBox9, "fontcolorbtn", "Select Color", {415, 300, 102, 20}, TR);
    connect(fontcolorbtn, &QPushButton::clicked, this, &PreferencesPage::pickCaptionColor);
    Label32 = label(GroupBox9, "Label32", "Font Color", {21, 300, 73, 20}, LT);
    Label33 = label(GroupBox9, "Label33", "Font Size", {21, 324, 72, 20}, LT);
    textsize = popup(GroupBox9, "textsize", textSizes(), {173, 323, 344, 24}, LTR);
    Label34 = label(GroupBox9, "Label34", "Alignment", {21, 349, 73, 20}, LT);
    textalignment = popup(GroupBox9, "textalignment", captionPositions(), {173, 348, 344, 24}, LTR);

    textcaptioncolor = new platform::ColorSwatch(GroupBox9);
    textcaptioncolor->setObjectName("textcaptioncolor");
    platform::place(textcaptioncolor, 173, 300, 230, 22, LTR);
    QPalette swatchPalette = textcaptioncolor->palette();
    swatchPalette.setColor(QPalette::Mid, Qt::black); // the swatch's border
    textcaptioncolor->setPalette(swatchPalette);
    // The colour a run uses from the start: black until one is picked or restored.
    textcaptioncolor->setFillColor(Qt::black);
    textcaptioncolor->setAccessibleName(QStringLiteral("Font Color"));
    connect(textcaptioncolor, &platform::ColorSwatch::pressed, this, &PreferencesPage::pickCaptionColor);

    Label35 = label(GroupBox9, "Label35", "Appear On", {18, 398, 73, 20}, LT);
    texttransparency = field(GroupBox9, "texttransparency", "0", {454, 426, 62, 22}, TR);
    texttransparency->setReadOnly(true);
    texttransparencyslider = slider(GroupBox9, "texttransparencyslider", 0, {170, 426, 282, 23}, LTR);

    // Slider and field write to each other without looping, because neither signals when its value
    // stays the same. A loaded "30" moves the slider to 30, the slider writes "30" back, and the
    // unchanged text ends the exchange.
    connect(texttransparencyslider, &QSlider::valueChanged, texttransparency,
            [this](int value) { texttransparency->setText(QString::number(value)); });
    // The field is read-only: its text changes by the slider or a settings
    // loader; a loaded value moves the slider.
    connect(texttransparency, &QLineEdit::textChanged, texttransparencyslider,
            [this](const QString &text) { texttransparencyslider->setValue(platform::leadingInt(text)); });
}

void PreferencesPage::createCaptionPlacement()
{
    Label46 = label(GroupBox9, "Label46", "Text Transparency (%)", {18, 426, 149, 20}, LT);
    textyalignment = field(GroupBox9, "textyalignment", "0", {415, 375, 100, 22}, TR);
    offsetkeys::install(textyalignment);
    textxalignment = field(GroupBox9, "textxalignment", "0", {173, 375, 100, 22}, TR);
    offsetkeys::install(textxalignment);
    Label20 = label(GroupBox9, "Label20", "Y Padding", {313, 377, 100, 20}, TR);
    Label50 = label(GroupBox9, "Label50", "X Padding", {21, 377, 129, 20}, TR);
    textappearon = popup(GroupBox9, "textappearon", pageRules(), {173, 397, 344, 24}, LTR);
    Label102 = heading(GroupBox9, "Label102", "Text Settings", {24, 226, 156, 20});

    // The pairing waits until both halves exist: Label35 comes from the first half, while the
    // textappearon it names is made in this one.
    labels(Label30, textcaption);
    labels(Label31, textfonttype);
    labels(Label32, textcaptioncolor);
    labels(Label33, textsize);
    labels(Label34, textalignment);
    labels(Label35, textappearon);
    labels(Label46, texttransparencyslider, texttransparency);
    labels(Label50, textxalignment);
    labels(Label20, textyalignment);
}

void PreferencesPage::pickCaptionColor()
{
    const auto picked = platform::dialogs::chooseColor(this, QStringLiteral("Please Pick the Text Color"),
                                                       textcaptioncolor->fillColor());
    if (picked)
        textcaptioncolor->setFillColor(*picked);
    // The button takes the focus whether or not a colour was picked, also when the dialog was
    // opened from the swatch.
    fontcolorbtn->setFocus();
}

QColor PreferencesPage::captionColor() const
{
    const QColor fill = textcaptioncolor->fillColor();
    // Building the colour from three parts drops the alpha: a fill of 255, 0, 0 at alpha 128 comes
    // out as 255, 0, 0 at alpha 255.
    return QColor(fill.red(), fill.green(), fill.blue());
}

void PreferencesPage::setCaptionColor(const QColor &color)
{
    textcaptioncolor->setFillColor(color);
}

QString PreferencesPage::captionFontName() const
{
    // Gives the name and not the row, because the rows depend on the installed families and a row
    // number could mean another font elsewhere.
    return textfonttype->currentText();
}

bool PreferencesPage::setCaptionFontByName(const QString &family)
{
    // MatchFixedString compares the whole text without regard to case: "helvetica" finds
    // "Helvetica", while "Helvet" finds nothing and gives -1.
    const int row = textfonttype->findText(family, Qt::MatchFixedString);
    if (row < 0)
        return false;
    textfonttype->setCurrentIndex(row);
    return true;
}
