#pragma once
// Status lines go in front of a page's status text: the newest stands first.

#include <QPlainTextEdit>

namespace lists::gui
{

inline void prependStatus(QPlainTextEdit *status, const QString &line)
{
    if (status)
        status->setPlainText(line + '\n' + status->toPlainText());
}

} // namespace lists::gui
