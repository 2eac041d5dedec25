#pragma once
// The checks of the automator's start button, as a pure function of what the
// page holds, so that a press can be judged without a window.

#include <QList>
#include <QString>

namespace automator
{

struct StartCheckInput {
    QString hotText; // the folder fields' texts
    QString moveText;
    bool moveOriginal = false; // "Move Original" is chosen
    // Both fields name one real folder (see sameFolder()), whatever their text.
    bool sameRealFolder = false;
};

struct StartCheckFailure {
    enum class Focus { None, HotButton, MoveButton };
    QString message;
    Focus focus = Focus::None;
};

// Every failed check in order; empty when the run may start or stop. The move
// folder is looked at only with "Move Original"; two texts that differ only in
// letter case count as the same folder.
QList<StartCheckFailure> startChecks(const StartCheckInput &input);

// Whether two folder paths lead to one folder: the same canonical path or the
// same device and inode (a bind mount, a link in the path). Different when
// either is empty or missing; Unknown when either did not answer (its share
// stopped answering) or the asking was stopped: the run tells it then. Asked
// by the file-call helper.
enum class FolderMatch { Different, Same, Unknown };
FolderMatch sameFolder(const QString &a, const QString &b);

} // namespace automator
