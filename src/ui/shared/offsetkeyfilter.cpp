#include "ui/shared/offsetkeyfilter.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace offsetkeys
{

namespace
{

// The character a key press stands for; a null character for keys that are not
// typing at all (Tab, shortcuts, modifier keys alone), which pass untouched.
QChar typedCharacter(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Backspace:
        return QChar(kBackspace);
    case Qt::Key_Left:
        return QChar(kLeftArrow);
    case Qt::Key_Right:
        return QChar(kRightArrow);
    case Qt::Key_Up:
        return QChar(kUpArrow);
    case Qt::Key_Down:
        return QChar(kDownArrow);
    case Qt::Key_Delete:
        return QChar(kForwardDelete);
    case Qt::Key_Home:
        return QChar(1);
    case Qt::Key_End:
        return QChar(4);
    case Qt::Key_PageUp:
        return QChar(11);
    case Qt::Key_PageDown:
        return QChar(12);
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return {};
    default:
        break;
    }
    const QString text = event->text();
    const QChar typed = text.size() == 1 ? text.at(0) : QChar();
    // A field inserts the text of a key held with Alt or Meta like any other
    // typing, so only Control alone (the shortcuts) and keys without a
    // printable character pass untested.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
    if (held && (held == Qt::ControlModifier || !typed.isPrint()))
        return {};
    return typed;
}

class Filter : public QObject
{
public:
    explicit Filter(QLineEdit *field) : QObject(field), m_field(field) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_field || event->type() != QEvent::KeyPress)
            return false;
        const QChar key = typedCharacter(static_cast<QKeyEvent *>(event));
        if (key.isNull())
            return false;
        const int start = m_field->hasSelectedText() ? m_field->selectionStart() : m_field->cursorPosition();
        return swallowed(key, m_field->text(), start);
    }

private:
    QLineEdit *m_field;
};

} // namespace

bool swallowed(QChar key, const QString &text, int selectionStart)
{
    static const QString accepted = QStringLiteral("0123456789.-") + QChar(kBackspace) + QChar(kLeftArrow) +
                                    QChar(kRightArrow) + QChar(kUpArrow) + QChar(kForwardDelete);
    if (!accepted.contains(key))
        return true;
    if (key == u'.' && text.contains(u'.'))
        return true;
    if (key == u'-' && (text.contains(u'-') || selectionStart > 0))
        return true;
    return false;
}

void install(QLineEdit *field)
{
    field->installEventFilter(new Filter(field));
}

} // namespace offsetkeys
