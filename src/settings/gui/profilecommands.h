#pragma once
// Exporting the options to a settings profile (".qlb") and importing one.
//
// Both commands do nothing while a conversion, PDF or optimizer run is marked
// running. Their dialogs start in the shared last-used folder `thefolder`
// (Documents while it is empty) and set it to the chosen file's folder.
//
// Saving writes every key of the profile table from the controls under `root`
// (the default PDF passwords are written empty: a profile is made to be
// shared) to a temporary file that replaces the chosen one only when complete.
// Loading reads and checks the whole file before it changes anything; a file
// that is unreadable, too large, not well-formed or hostile changes nothing
// and says why. Values that do not fit their control (a row it lacks, a slider
// or colour value out of range, a folder that cannot be used, an output name
// with a path in it, an invalid Base64 password) are skipped or brought into
// range and listed in one message. Main thread only.

#include "settings/gui/controlaccess.h"
#include "settings/profileformat.h"

#include <QStringList>

class QWidget;

namespace settings
{

class ProfileCommands
{
public:
    static void savetoxml(QWidget *root, QString &thefolder, bool runInProgress);
    static void loadfromxml(QWidget *root, QString &thefolder, bool runInProgress,
                            const OptionHelpers &helpers = {});

    // The profile entries the controls under `root` give, in the file's order.
    static QList<profile::Entry> collect(QWidget *root);
    // Applies checked entries to the controls and runs the repairs; returns
    // the keys whose values were skipped or brought into range. `beforeRepairs`
    // runs once the values are set, before the repairs (the "loaded" message).
    static QStringList apply(QWidget *root, const QList<profile::Entry> &entries,
                             const OptionHelpers &helpers, const std::function<void()> &beforeRepairs = {});
};

} // namespace settings
