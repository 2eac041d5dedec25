#pragma once
// The keys of a settings profile, in the fixed order of the file, with what
// loading does with each. A key's control and kind are those of the
// preferences key of the same name (keytable.h); only "version" has none.
// Pure data.

#include "settings/keytable.h"

#include <span>

namespace settings
{

enum class ProfileRule {
    Plain,       // the plain rule of the key's kind
    Version,     // no control: marks the password values as Base64
    Ignored,     // written, never read back
    BlankKeeps,  // a blank value leaves the control as it is
    BlankGives,  // a blank value gives `blank` (row or text)
    SliderFirst, // the slider takes the number first, then the field the text
    Folder,      // a folder: taken only when it exists and may be written to
    NamePattern, // an output name: taken only without a path separator
    Password,    // a default password: Base64 when the file has a version
};

struct ProfileRow {
    int position;          // place among the root's children, 0 for a key only read
    QLatin1StringView key; // the attribute name, as written
    ProfileRule rule;
    QLatin1StringView blank; // ProfileRule::BlankGives
};

// Every key a profile may hold, in the file's order (read-only keys beside
// the key they belong with).
std::span<const ProfileRow> profileKeys();

// The row of a key, compared without regard to case, or nullptr.
const ProfileRow *findProfileKey(QStringView key);

// The control binding of a profile key (nullptr for "version").
const KeyRow *profileBinding(const ProfileRow &row);

// Repairs after a profile is applied (not the same as the preferences' own).
std::span<const RepairStep> profileRepairsAfter();

} // namespace settings
