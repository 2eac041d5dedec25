#pragma once
// Reaches the option controls of the window by their objectName under one root
// widget, so the settings need not know how the pages are built. A control
// that is missing (or of another class than its kind) is skipped silently:
// reads give nullopt, writes give false. Values are set through the controls'
// own setters, so their change handlers run as for a change by the user.
// Main thread only.

#include "settings/keytable.h"

#include <QColor>
#include <QString>

#include <functional>
#include <optional>
#include <span>

class QWidget;

namespace settings
{

// The window's option helpers that the restore calls after the values are
// set; the window passes its own methods. An empty function is skipped.
struct OptionHelpers {
    std::function<void()> changefilenamebasedonimageformat;
    std::function<void()> checkcolorformat;
    // The PDF/X and PDF/A rule of "Preferences" for the version row shown: a
    // loaded row may be the row already shown, so its change handler did not run.
    std::function<void()> applyPdfVersionRule;
};

class ControlAccess
{
public:
    explicit ControlAccess(QWidget *root) : m_root(root) {}

    std::optional<int> row(QLatin1StringView popup) const;
    std::optional<QString> rowText(QLatin1StringView popup) const;
    std::optional<bool> checked(QLatin1StringView box) const;
    // A text field's or text area's text.
    std::optional<QString> text(QLatin1StringView field) const;
    std::optional<int> sliderValue(QLatin1StringView slider) const;
    std::optional<QColor> swatch(QLatin1StringView swatch) const;

    enum class Set { Done, Missing, OutOfRange };
    // Selects a row; -1 leaves none selected; a row the popup does not have is refused.
    Set setRow(QLatin1StringView popup, int row) const;
    // Selects the row whose text is `name`; nothing is added when there is none.
    Set selectRowByText(QLatin1StringView popup, const QString &name) const;
    // Runs the box's change handler also when it already shows `on`.
    bool setChecked(QLatin1StringView box, bool on) const;
    bool setText(QLatin1StringView field, const QString &text) const;
    // Sets a slider; a value outside its range is clamped. The value it holds
    // afterwards, nullopt when the slider is missing.
    std::optional<int> setSlider(QLatin1StringView slider, int value) const;
    // The range a slider takes, nullopt when it is missing.
    std::optional<std::pair<int, int>> sliderRange(QLatin1StringView slider) const;
    bool setSwatch(QLatin1StringView swatch, const QColor &color) const;
    // Hides the text of a password field unless its "Show" box is ticked.
    void maskPassword(QLatin1StringView field, QLatin1StringView showBox) const;

    // Appends the installed fonts offered for captions to a popup, each once:
    // fonts it already lists are not added again.
    void appendCaptionFonts(QLatin1StringView popup) const;

private:
    QWidget *m_root;
};

// Runs repair steps on the controls, in order.
void applyRepairs(const ControlAccess &controls, std::span<const RepairStep> steps,
                  const OptionHelpers &helpers);

} // namespace settings
