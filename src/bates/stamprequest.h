#pragma once
// What the bundled qf needs to stamp one file, and what it answers: the
// request crosses on qf's standard input (after the password), the answer
// comes back as one line of its output. Both sides use these, so the form is
// written down once.
//
// Plain values, any thread. Parsing refuses anything it does not know.

#include <QByteArray>
#include <QString>
#include <optional>

namespace bates
{

struct StampRequest {
    qint64 firstNumber = 1;
    qint64 digits = 0;
    QString prefix, suffix;
    QString face;                        // a row of the font popup; an unknown row takes the first face
    double size = 12;                    // points
    double red = 0, green = 0, blue = 0; // 0 to 1
    QString corner;                      // a row of the corner popup
    qint64 handling = 0;                 // a row of the page-handling popup

    QByteArray toBytes() const;
    static std::optional<StampRequest> fromBytes(const QByteArray &bytes);
    bool operator==(const StampRequest &) const = default;
};

// qf's answer for a stamped copy: the pages stamped (the numbers used), the
// pages the source's tree counts as readers count them (more than those
// stamped when pages it counts could not be found), and the version the copy
// was raised to so that its password protection stays ("" when it keeps the
// source's).
struct StampAnswer {
    qint64 pages = 0;
    qint64 counted = 0;
    QString raisedTo;

    QByteArray toLine() const; // "stamped <pages> <counted> <version or ->"
    static std::optional<StampAnswer> fromLine(const QByteArray &line);
    bool operator==(const StampAnswer &) const = default;
};

} // namespace bates
