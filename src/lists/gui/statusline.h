#pragma once
// Status lines go in front of a page's status text: the newest stands first.
// New text is inserted at the top; what is shown already is not rewritten, so
// a line costs the same however long the text has grown.

#include <QPlainTextEdit>
#include <QTextCursor>

namespace lists::gui
{

inline void insertAtTop(QPlainTextEdit *status, const QString &text)
{
    if (!status || text.isEmpty())
        return;
    QTextCursor cursor(status->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(text);
}

inline void prependStatus(QPlainTextEdit *status, const QString &line)
{
    insertAtTop(status, line + '\n');
}

} // namespace lists::gui
