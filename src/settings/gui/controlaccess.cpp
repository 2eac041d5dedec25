/*
 * Turns control names into typed reads and writes on live widgets, and plays a table of repair
 * steps through them. Each accessor looks its widget up again by name and class, so no pointer to
 * a control is kept between calls; only the root is held. applyRepairs() works on top of the
 * accessors: it reads a control, writes only when the step's condition holds, and calls the
 * window's helpers at the places the table gives them. Writes raise the controls' signals, so a
 * handler may change other controls between two steps, and later steps see the result.
 */
#include "settings/gui/controlaccess.h"

#include "app/appdata.h"
#include "platform/gui/colorswatch.h"
#include "platform/textnumber.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QSlider>

namespace settings
{

namespace
{

// Searches the whole tree below `root`, not just its direct children. A null root, an unknown name
// and a widget of another class all give null, so callers have one case to handle.
template <class T> T *find(QWidget *root, QLatin1StringView name)
{
    return root ? root->findChild<T *>(QString(name)) : nullptr;
}

} // namespace

// nullopt means there is no such popup, -1 that the popup has nothing selected; RowWhenNone in
// applyRepairs() depends on the difference.
std::optional<int> ControlAccess::row(QLatin1StringView popup) const
{
    if (auto *box = find<QComboBox>(m_root, popup))
        return box->currentIndex();
    return std::nullopt;
}

std::optional<QString> ControlAccess::rowText(QLatin1StringView popup) const
{
    if (auto *box = find<QComboBox>(m_root, popup))
        return box->currentText();
    return std::nullopt;
}

std::optional<bool> ControlAccess::checked(QLatin1StringView box) const
{
    if (auto *check = find<QCheckBox>(m_root, box))
        return check->isChecked();
    return std::nullopt;
}

std::optional<QString> ControlAccess::text(QLatin1StringView field) const
{
    if (auto *line = find<QLineEdit>(m_root, field))
        return line->text();
    // The line edit is tried first and wins if a text area has the same name. setText() looks in
    // the same order, so a read and a write reach the same widget.
    if (auto *area = find<QPlainTextEdit>(m_root, field))
        return area->toPlainText();
    return std::nullopt;
}

std::optional<int> ControlAccess::sliderValue(QLatin1StringView slider) const
{
    if (auto *s = find<QSlider>(m_root, slider))
        return s->value();
    return std::nullopt;
}

std::optional<QColor> ControlAccess::swatch(QLatin1StringView swatch) const
{
    if (auto *s = find<platform::ColorSwatch>(m_root, swatch))
        return s->fillColor();
    return std::nullopt;
}

ControlAccess::Set ControlAccess::setRow(QLatin1StringView popup, int row) const
{
    auto *box = find<QComboBox>(m_root, popup);
    if (!box)
        return Set::Missing;
    // With 3 rows, -1 to 2 pass and 3 is refused; an empty popup takes only -1. Without the check
    // a row too high would clear the selection, as QComboBox treats it as no row.
    if (row < -1 || row >= box->count())
        return Set::OutOfRange;
    box->setCurrentIndex(row);
    return Set::Done;
}

ControlAccess::Set ControlAccess::selectRowByText(QLatin1StringView popup, const QString &name) const
{
    auto *box = find<QComboBox>(m_root, popup);
    if (!box)
        return Set::Missing;
    // The whole text must match, case included: "arial" does not find "Arial". If two rows have
    // the same text, the first is selected.
    const int row = box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row < 0)
        return Set::OutOfRange;
    box->setCurrentIndex(row);
    return Set::Done;
}

bool ControlAccess::setChecked(QLatin1StringView box, bool on) const
{
    auto *check = find<QCheckBox>(m_root, box);
    if (!check)
        return false;
    // What hangs on a box (the controls it enables) must follow the value
    // given, also when the box already shows it and so reports no change.
    if (check->isChecked() == on)
        emit check->toggled(on);
    else
        check->setChecked(on);
    return true;
}

bool ControlAccess::setText(QLatin1StringView field, const QString &text) const
{
    if (auto *line = find<QLineEdit>(m_root, field)) {
        // QLineEdit raises textChanged for this, and only if the text differs, but not textEdited,
        // which is kept for typing.
        line->setText(text);
        return true;
    }
    if (auto *area = find<QPlainTextEdit>(m_root, field)) {
        area->setPlainText(text);
        return true;
    }
    return false;
}

std::optional<int> ControlAccess::setSlider(QLatin1StringView slider, int value) const
{
    auto *s = find<QSlider>(m_root, slider);
    if (!s)
        return std::nullopt;
    s->setValue(value);
    // Read back because QSlider clamps without an error: on a slider from 1 to 100, asking for 250
    // returns 100.
    return s->value();
}

std::optional<std::pair<int, int>> ControlAccess::sliderRange(QLatin1StringView slider) const
{
    if (auto *s = find<QSlider>(m_root, slider))
        return std::pair{s->minimum(), s->maximum()};
    return std::nullopt;
}

bool ControlAccess::setSwatch(QLatin1StringView swatch, const QColor &color) const
{
    auto *s = find<platform::ColorSwatch>(m_root, swatch);
    if (!s)
        return false;
    s->setFillColor(color);
    return true;
}

void ControlAccess::maskPassword(QLatin1StringView field, QLatin1StringView showBox) const
{
    auto *line = find<QLineEdit>(m_root, field);
    // An optional: the test below asks whether the box exists, `*shown` whether it is ticked. If
    // either widget is missing, the echo mode stays as it was.
    const auto shown = checked(showBox);
    if (!line || !shown)
        return;
    line->setEchoMode(*shown ? QLineEdit::Normal : QLineEdit::Password);
}

void ControlAccess::appendCaptionFonts(QLatin1StringView popup) const
{
    auto *box = find<QComboBox>(m_root, popup);
    if (!box)
        return;
    // Starts with the popup's own rows and grows with each family added, so a second call adds
    // nothing new. This comparison heeds case, while the excluded part is matched without it.
    QSet<QString> listed;
    for (int i = 0; i < box->count(); ++i)
        listed.insert(box->itemText(i));
    const QStringList families = QFontDatabase::families();
    for (const QString &family : families) {
        if (family.contains(excludedFontPart, Qt::CaseInsensitive) || listed.contains(family))
            continue;
        box->addItem(family);
        listed.insert(family);
    }
}

// Steps run strictly in table order, and each sees what the earlier ones left. A step whose
// control is missing does nothing and does not stop the rest.
void applyRepairs(const ControlAccess &controls, std::span<const RepairStep> steps,
                  const OptionHelpers &helpers)
{
    using L = QLatin1StringView;
    for (const RepairStep &step : steps) {
        switch (step.action) {
        case RepairStep::RowWhenNone:
            // A missing popup gives nullopt, which does not equal -1, so only an existing popup
            // without a selection gets the row.
            if (controls.row(step.control) == -1)
                controls.setRow(step.control, platform::leadingInt(QString(step.value)));
            break;
        case RepairStep::TextWhenBlank:
            if (const auto text = controls.text(step.control); text && isBlank(*text))
                controls.setText(step.control, QString(step.value));
            break;
        case RepairStep::TextWhenEmpty:
            // Tests for no characters at all: a field holding a single space is left alone by this
            // step.
            if (const auto text = controls.text(step.control); text && text->isEmpty())
                controls.setText(step.control, QString(step.value));
            break;
        case RepairStep::TextWhenZero:
            // Compares the exact text, so "00" or " 0" does not count as zero, nor does a missing
            // field. Field and slider are both set from the step's value, to keep the pair in
            // agreement.
            if (controls.text(step.control) == QStringLiteral("0")) {
                controls.setText(step.control, QString(step.value));
                controls.setSlider(step.slider, platform::leadingInt(QString(step.value)));
            }
            break;
        case RepairStep::AppDataFolder:
            appdata::ensureFolder();
            break;
        case RepairStep::PdfVersionRule:
            // Calling an empty std::function throws, hence the test before each helper.
            if (helpers.applyPdfVersionRule)
                helpers.applyPdfVersionRule();
            break;
        case RepairStep::ChangeFileName:
            if (helpers.changefilenamebasedonimageformat)
                helpers.changefilenamebasedonimageformat();
            break;
        case RepairStep::PasswordMasks:
            controls.maskPassword(L("pdfmasterpassword"), L("showmasterpassword"));
            controls.maskPassword(L("pdfuserpassword"), L("showuserpassword"));
            break;
        case RepairStep::CheckColorFormat:
            if (helpers.checkcolorformat)
                helpers.checkcolorformat();
            break;
        }
    }
}

} // namespace settings
