#pragma once
// Status lines go in front of a page's status text: the newest stands first.
// New text is inserted at the top; what is shown already is not rewritten, so
// a line costs the same however long the text has grown.

#include <QPlainTextEdit>
#include <QStringList>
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

// Shows status lines that come oldest first, the newest at the top: in front
// of what is shown, or in its place when `replace`.
inline void showNewestFirst(QPlainTextEdit *status, const QStringList &oldestFirst, bool replace)
{
    QString top;
    for (auto line = oldestFirst.crbegin(); line != oldestFirst.crend(); ++line)
        top += *line;
    if (!replace)
        insertAtTop(status, top);
    else if (status)
        status->setPlainText(top);
}

inline void prependStatus(QPlainTextEdit *status, const QString &line)
{
    insertAtTop(status, line + '\n');
}

} // namespace lists::gui
