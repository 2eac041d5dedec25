#pragma once
// Folder choice on the pages: a chosen folder is shown and kept as its
// canonical path (symbolic links resolved), so that later checks of "the same
// folder" compare real places. The save folders of "Control Center" and
// "Bates Numbering" are also recorded in a file in the application-data
// folder. Main thread only.

#include <QString>
#include <functional>
#include <optional>

class QLineEdit;
class QWidget;

namespace pagefolders
{

// The window's last-used dialog folder (`thefolder`), reached through two
// functions so that a page need not know the window. Unset functions mean no
// folder is remembered.
struct DialogFolder {
    std::function<QString()> current;
    std::function<void(const QString &)> remember;

    // The folder text that `folder` points at; null remembers nothing.
    static DialogFolder in(QString *folder);

    // The remembered folder, else `fallback`; neither is looked at (the
    // dialog opens at the user's home where it is gone or does not answer).
    QString startOr(const QString &fallback) const;
    QString startOrDocuments() const;
    void set(const QString &folder) const;
};

// Asks for a folder and returns its canonical path; nullopt when the dialog was
// cancelled or the chosen folder cannot be resolved (it no longer exists).
std::optional<QString> chooseCanonicalFolder(QWidget *parent, const QString &title, const QString &prompt,
                                             const QString &startDir);

// The text a folder field shows for a folder: its path followed by one "/".
QString folderFieldText(const QString &folder);

// The canonical path of the folder a field names, without the trailing "/";
// empty when the field is blank or the folder does not exist (any more).
QString canonicalFolderOf(const QLineEdit *field);

// The folder a field's text names as a run takes it: its canonical path,
// without the trailing "/", or, where it cannot be found now or does not
// answer, the text as given (without the trailing "/"), so that the run or
// its checks say why. Empty for a blank text. It asks the file system: off
// the window's thread (ui/shared/offwindow.h).
QString runFolder(const QString &text);

// "Select Folder" of a save folder: asks "Save Files in ..." starting in the
// remembered folder (else Documents). A chosen folder becomes the remembered
// one, is shown in `field` and is recorded in `recordName` inside the
// application-data folder (created when missing): the file holds the folder's
// path and nothing else, written under a temporary name and renamed into
// place, and nothing reads it back, so the choice stands even when the record
// cannot be written. A cancelled dialog changes nothing.
void chooseSaveFolder(QWidget *parent, const DialogFolder &remembered, QLineEdit *field,
                      const QString &recordName);

} // namespace pagefolders
