#pragma once
// The stored options: which key belongs to which control, how its value is
// written as text, and how it is given back. One table serves saving and
// restoring the preferences; the settings profiles take the controls and kinds
// of their keys from it and add their own order and loading rules.
// Pure data and pure functions: no widget is touched here.

#include <QAnyStringView>
#include <QLatin1StringView>
#include <QString>
#include <QVariant>

#include <optional>
#include <span>

namespace settings
{

// The kind of control a key belongs to.
enum class Kind {
    Popup,          // QComboBox: the selected row index
    CheckBox,       // QCheckBox: checked or not
    Text,           // QLineEdit or QPlainTextEdit: the text as it stands
    SliderPair,     // a QSlider (`slider`) with the QLineEdit beside it (`control`)
    ColourComponent // one component (red, green, blue) of a platform::ColorSwatch
};

// Where the value of a slider pair is read from when it is written.
enum class Source { Slider, Field };

// How a preference key is given back at launch beyond the plain restore of its kind.
enum class StoreRule {
    Plain,
    NotRestored,      // a chosen folder: written on every save, every launch starts empty
    Secret,           // kept in the Secret Service, never in the preferences file
    FontByName,       // the caption font: stored and restored by its name
    NoRowToZeroAfter, // right after the key, found or not: no row -> row 0
    StoredZeroIs75,   // a stored "0" is taken as "75" before the slider follows the field
    FillsSwatch       // the last component of a colour: the swatch is filled after it
};

struct KeyRow {
    QLatin1StringView key;     // the preference key, exactly as written
    QLatin1StringView control; // objectName; the text field of a pair; the swatch of a colour
    QLatin1StringView slider;  // the slider of a pair, else empty
    Kind kind;
    int component; // colour components: 0 red, 1 green, 2 blue
    Source source; // slider pairs: where saving reads the value
    StoreRule rule;
    QLatin1StringView missing; // value given when the key is missing (empty: leave unchanged)
};

// The 94 keys in the order in which saving writes them.
std::span<const KeyRow> storeKeys();
// The keys that restoring reads, in its order (every key but the chosen folders).
std::span<const QLatin1StringView> restoreOrder();
// The row of a key (exact spelling), or nullptr.
const KeyRow *findKey(QAnyStringView key);

// Repairs made after values are applied, in order. Row and text values are
// given as text; `slider` names the slider that follows a repaired field.
struct RepairStep {
    enum Action {
        RowWhenNone,      // popup without a selected row -> row `value`
        TextWhenBlank,    // text empty after trimming -> `value`
        TextWhenEmpty,    // text with no characters -> `value`
        TextWhenZero,     // text exactly "0" -> `value`, and `slider` to its number
        AppDataFolder,    // the application-data folder is created when missing
        PdfVersionRule,   // the page's PDF/X and PDF/A rule (a window helper) for the row shown
        ChangeFileName,   // the merge file name follows the output mode
        PasswordMasks,    // each default password is masked unless its Show box is ticked
        CheckColorFormat, // the page-format popups follow the output mode
    };
    Action action;
    QLatin1StringView control;
    QLatin1StringView value;
    QLatin1StringView slider;
};

// Rows of the repair tables: a popup's row when none is selected, and a step
// that needs no control.
constexpr RepairStep rowWhenNone(const char *control, const char *value)
{
    return {RepairStep::RowWhenNone, QLatin1StringView(control), QLatin1StringView(value), {}};
}
constexpr RepairStep repairStep(RepairStep::Action action)
{
    return {action, {}, {}, {}};
}

// Before the stored keys are read (after the caption fonts are listed).
std::span<const RepairStep> storeRepairsBefore();
// After the stored keys.
std::span<const RepairStep> storeRepairsAfter();

// Installed fonts whose name contains this (any case) are not offered for captions.
inline constexpr QLatin1StringView excludedFontPart{"al "};

// ---- Text forms ----------------------------------------------------------

// Decimal text of a whole number ("-1", "0", "14").
QString decimal(int value);

// True when the text is empty after leading and trailing white space is removed.
bool isBlank(QStringView text);

// What the preferences file gave for a key, taken as the kind the key needs.
// Only text values are accepted: a value of another type (a list, a binary
// value) counts as missing.
std::optional<QString> storedText(const QVariant &value);
// A check box value: only "true" or "false" (any case); anything else counts as missing.
std::optional<bool> storedBool(const QVariant &value);

} // namespace settings
