#pragma once
// The one result shape of every platform call that can fail: a value, or an
// error that says what kind of failure it is and, in the user's words, what
// happened. Engines branch on the kind, never on the words; the words go into a
// status line as they stand.
//
// Plain values: copy and move freely, share between threads as any value.

#include <QString>
#include <optional>
#include <utility>

namespace platform
{

enum class ErrorKind {
    NotFound,      // the file or folder is not there
    Locked,        // an encrypted document and no password that opens it
    WrongPassword, // a password was given and does not open it
    Damaged,       // the file is there but cannot be read as what it claims to be
    TooLarge,      // reading it would take more memory than a run may have
    Unsupported,   // a kind of file or a feature of it that is not read here
    WriteFailed,   // an output could not be written or moved into place
    Stopped,       // the run was stopped or abandoned before it finished
    TimedOut,      // reading it took longer than it may, and was given up
    OutOfMemory,   // reading it took more memory than it may have, and was given up
    ReaderFailed,  // the program that reads it failed, whatever the file holds
    Unreadable,    // its bytes could not be read: the disk or share it lies on gave an error
    Unanswered,    // a read of it did not return (the share or disk it lies on stopped answering): its reader
                   // could not be ended and was let go (platform/child.h)
};

// Whether a failure of `kind` is one of the file's bytes that could not be
// read (its disk or share gave an error, or stopped answering): neither the
// file's fault nor its reader's.
inline bool bytesNotRead(ErrorKind kind)
{
    return kind == ErrorKind::Unreadable || kind == ErrorKind::Unanswered;
}

struct Error {
    ErrorKind kind = ErrorKind::Damaged;
    QString message; // the user's words, ready for a status line
    // The system's error (an errno) the failure met, where a call told one;
    // 0 elsewhere. The kinds group errors by what a run does about them (a
    // file that may not be read is "not found" to a list): a caller that must
    // tell a file that is not there from one that cannot be read looks here.
    int code = 0;
};

// A message that begins a sentence, to follow a file's name or a colon.
inline QString inSentence(QString message)
{
    if (!message.isEmpty())
        message[0] = message[0].toLower();
    return message;
}

template <typename T> class Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Error error) : m_error(std::move(error)) {}
    static Result failure(ErrorKind kind, QString message) { return Result(Error{kind, std::move(message)}); }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    const T &value() const & { return *m_value; }
    T &value() & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    const T *operator->() const { return &*m_value; }

    // Only when !ok().
    const Error &error() const { return m_error; }
    ErrorKind kind() const { return m_error.kind; }
    const QString &message() const { return m_error.message; }

private:
    std::optional<T> m_value;
    Error m_error;
};

// The result of a call that gives nothing back but may fail.
template <> class Result<void>
{
public:
    Result() = default;
    Result(Error error) : m_failed(true), m_error(std::move(error)) {}
    static Result failure(ErrorKind kind, QString message) { return Result(Error{kind, std::move(message)}); }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error &error() const { return m_error; }
    ErrorKind kind() const { return m_error.kind; }
    const QString &message() const { return m_error.message; }

private:
    bool m_failed = false;
    Error m_error;
};

using Status = Result<void>;

} // namespace platform
