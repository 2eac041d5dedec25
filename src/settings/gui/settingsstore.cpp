#include "settings/gui/settingsstore.h"

#include "platform/textnumber.h"
#include "settings/domain.h"
#include "settings/gui/passwordkeeper.h"

#include <QRegularExpression>
#include <QSettings>
#include <algorithm>

namespace settings
{

namespace
{

using L = QLatin1StringView;

// The value a key is written with, nullopt when its control is missing.
std::optional<QVariant> storedValue(const ControlAccess &controls, const KeyRow &key)
{
    switch (key.kind) {
    case Kind::Popup:
        if (key.rule == StoreRule::FontByName) {
            const auto row = controls.row(key.control);
            if (!row)
                return std::nullopt;
            return *row < 0 ? decimal(-1) : *controls.rowText(key.control);
        }
        if (const auto row = controls.row(key.control))
            return decimal(*row);
        return std::nullopt;
    case Kind::CheckBox:
        if (const auto on = controls.checked(key.control))
            return *on;
        return std::nullopt;
    case Kind::Text:
        if (const auto text = controls.text(key.control))
            return *text;
        return std::nullopt;
    case Kind::SliderPair:
        if (key.source == Source::Field) {
            if (const auto text = controls.text(key.control))
                return *text;
        } else if (const auto value = controls.sliderValue(key.slider)) {
            return decimal(*value);
        }
        return std::nullopt;
    case Kind::ColourComponent:
        if (const auto color = controls.swatch(key.control)) {
            const int parts[3] = {color->red(), color->green(), color->blue()};
            return decimal(parts[key.component]);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The field takes the text, then the slider the number at the start of what the field shows.
void restorePair(const ControlAccess &controls, const KeyRow &key, const QString &text)
{
    controls.setText(key.control, text);
    controls.setSlider(key.slider, platform::leadingInt(controls.text(key.control).value_or(text)));
}

bool isWholeNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+$"));
    return number.match(text).hasMatch();
}

// Restores one key from its stored value; false when the value cannot be used
// (missing, of another kind, a row the popup does not have), so that the key
// counts as missing.
bool restoreKey(const ControlAccess &controls, const KeyRow &key, const QVariant &value, int components[3])
{
    switch (key.kind) {
    case Kind::Popup: {
        const auto text = storedText(value);
        if (!text)
            return false;
        if (key.rule == StoreRule::FontByName) {
            if (controls.selectRowByText(key.control, *text) == ControlAccess::Set::Done)
                return true;
            // A row index, as earlier versions kept it.
            return isWholeNumber(*text) &&
                   controls.setRow(key.control, platform::leadingInt(*text)) == ControlAccess::Set::Done;
        }
        return controls.setRow(key.control, platform::leadingInt(*text)) == ControlAccess::Set::Done;
    }
    case Kind::CheckBox: {
        const auto on = storedBool(value);
        return on && controls.setChecked(key.control, *on);
    }
    case Kind::Text: {
        const auto text = storedText(value);
        return text && controls.setText(key.control, *text);
    }
    case Kind::SliderPair: {
        auto text = storedText(value);
        if (!text)
            return false;
        if (key.rule == StoreRule::StoredZeroIs75 && *text == QStringLiteral("0"))
            *text = QStringLiteral("75");
        restorePair(controls, key, *text);
        return true;
    }
    case Kind::ColourComponent: {
        const auto text = storedText(value);
        if (!text)
            return false;
        components[key.component] = std::clamp(platform::leadingInt(*text), 0, 255);
        return true;
    }
    }
    return false;
}

void restoreMissing(const ControlAccess &controls, const KeyRow &key)
{
    if (key.missing.isEmpty())
        return;
    const QString value(key.missing);
    if (key.kind == Kind::Popup)
        controls.setRow(key.control, platform::leadingInt(value));
    else if (key.kind == Kind::SliderPair)
        restorePair(controls, key, value);
}

} // namespace

void SettingsStore::savesettings(QWidget *root)
{
    const ControlAccess controls(root);
    QSettings prefs(preferencesPath(), QSettings::IniFormat);
    for (const KeyRow &key : storeKeys()) {
        if (key.rule == StoreRule::Secret) {
            // Never in the file, also not where an earlier version left it.
            prefs.remove(QString(key.key));
            continue;
        }
        if (const auto value = storedValue(controls, key))
            prefs.setValue(QString(key.key), *value);
    }
    prefs.sync();
    PasswordKeeper::of(root)->save();
}

void SettingsStore::loadsettings(QWidget *root, const OptionHelpers &helpers)
{
    const ControlAccess controls(root);
    controls.appendCaptionFonts(L("textfonttype"));
    applyRepairs(controls, storeRepairsBefore(), helpers);

    const QSettings prefs(preferencesPath(), QSettings::IniFormat);
    // The passwords come later, when the Secret Service answers.
    PasswordKeeper::of(root)->restore();

    // Shared by the caption and the Bates colour: a Bates component whose key
    // is missing takes the caption's.
    int components[3] = {0, 0, 0};
    for (const QLatin1StringView name : restoreOrder()) {
        const KeyRow *key = findKey(name);
        if (!key || key->rule == StoreRule::Secret)
            continue;
        const QVariant value = prefs.value(QString(key->key));
        if (!restoreKey(controls, *key, value, components))
            restoreMissing(controls, *key);
        if (key->rule == StoreRule::NoRowToZeroAfter && controls.row(key->control) == -1)
            controls.setRow(key->control, 0);
        if (key->rule == StoreRule::FillsSwatch)
            controls.setSwatch(key->control, QColor(components[0], components[1], components[2]));
    }
    applyRepairs(controls, storeRepairsAfter(), helpers);
}

} // namespace settings
