#pragma once
// The failures the tab bar reports to its caller: a misuse of its operations
// (an index out of range, a missing owner, a missing object). Each carries a
// message of its own and the error number 0.
//
// They are thrown only to the code that called an operation. Nothing here
// throws out of a Qt event handler: the bar's own notifications (paint, mouse)
// catch or avoid every failure, as Qt cannot carry an exception through its
// event loop.

#include <QString>
#include <stdexcept>

class XUIException : public std::runtime_error
{
public:
    explicit XUIException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString Message() const { return m_message; }
    int ErrorNumber() const { return 0; }

private:
    QString m_message;
};

class OutOfBoundsException : public XUIException
{
public:
    using XUIException::XUIException;
};

class InvalidArgumentException : public XUIException
{
public:
    using XUIException::XUIException;
};

class NilObjectException : public XUIException
{
public:
    using XUIException::XUIException;
};
