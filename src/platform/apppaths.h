#pragma once
// Where the application finds itself and keeps its files. The program runs from
// Folvane.app/Contents/MacOS/; Info.plist and Resources/ lie beside that folder.

#include <QString>

namespace platform
{

struct FolderRoom;

// Contents/ of the application folder, derived from the running executable.
// FOLVANE_BUNDLE_DIR (set by the test harness only) names Folvane.app instead.
QString contentsDir();
QString infoPlistPath();
QString resourcesDir();

// The application-data folder named by the bundle identifier
// ($XDG_DATA_HOME or ~/.local/share, then the identifier). Not created here.
QString appDataFolder(const QString &bundleId);

// Creates the folder when missing; true when it exists afterwards.
bool ensureFolder(const QString &path);

// Why a folder cannot take new files ("it cannot be found", "it is not a
// folder", "it cannot be written to", "it stopped answering"), or an empty
// text when it can, from what folderRoom() told of it.
QString whyFolderCannotTakeFiles(const FolderRoom &room);

// The preferences file: named by the bundle identifier in the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config).
QString preferencesFile(const QString &bundleId);

// The user's Documents folder, the default start of file dialogs, as the
// desktop names it; whether it is there is not looked at.
QString documentsFolder();

} // namespace platform
