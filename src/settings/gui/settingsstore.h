#pragma once
// Keeps the options of all pages in the user's preferences between launches.
//
// savesettings writes every key of the key table from the controls under
// `root` (called when Start is pressed and when the window closes); the
// default PDF passwords go to the Secret Service instead (PasswordKeeper),
// and are not kept at all where none answers. loadsettings gives them back
// at launch (the passwords when the Secret Service answers) and
// repairs what is missing, blank or out of range; the chosen folders are
// saved but never given back. Neither asks or shows anything; a preferences
// file that is missing, damaged or from another version never stops the
// launch: what can be read is restored and the rest repaired.
// Main thread only; neither waits for the Secret Service.

#include "settings/gui/controlaccess.h"

class QWidget;

namespace settings
{

class SettingsStore
{
public:
    static void savesettings(QWidget *root);
    static void loadsettings(QWidget *root, const OptionHelpers &helpers = {});
};

} // namespace settings
