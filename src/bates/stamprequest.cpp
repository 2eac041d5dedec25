/*
 * Turns a stamping request and its answer into single lines of words parted by spaces, and back
 * again. The readers take words by position, so toBytes and fromBytes, like toLine and fromLine,
 * must change together. A line that does not fit gives nullopt, which lets stampDocument try each
 * line of qf's output until one is an answer.
 */
#include "bates/stamprequest.h"

#include "pdf/qfprocess.h"

#include <QList>
#include <cmath>

namespace bates
{

namespace
{
using pdf::qfWords;

std::optional<QString> textOf(const QByteArray &word)
{
    // A word lacking the leading '=' is refused, not taken as empty text.
    return word.startsWith('=') ? std::optional<QString>(pdf::qfWordsText(word)) : std::nullopt;
}

QByteArray real(double value)
{
    // With 17 significant digits a double reads back exactly: 0.1 goes out as 0.10000000000000001.
    return QByteArray::number(value, 'g', 17);
}

std::optional<double> realOf(const QByteArray &word)
{
    bool ok = false;
    const double value = word.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<qint64> integerOf(const QByteArray &word)
{
    bool ok = false;
    const qint64 value = word.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}
} // namespace

QByteArray StampRequest::toBytes() const
{
    return QList<QByteArray>{"stamp",
                             QByteArray::number(firstNumber),
                             QByteArray::number(digits),
                             qfWords(prefix),
                             qfWords(suffix),
                             qfWords(face),
                             real(size),
                             real(red),
                             real(green),
                             real(blue),
                             qfWords(corner),
                             QByteArray::number(handling)}
               .join(' ') +
           '\n';
}

std::optional<StampRequest> StampRequest::fromBytes(const QByteArray &bytes)
{
    // Splitting keeps empty words: a doubled space makes a thirteenth word, and the request is
    // refused.
    const QList<QByteArray> w = bytes.trimmed().split(' ');
    if (w.size() != 12 || w[0] != "stamp")
        return std::nullopt;
    const auto first = integerOf(w[1]), digits = integerOf(w[2]), handling = integerOf(w[11]);
    const auto prefix = textOf(w[3]), suffix = textOf(w[4]), face = textOf(w[5]), corner = textOf(w[10]);
    const auto size = realOf(w[6]), red = realOf(w[7]), green = realOf(w[8]), blue = realOf(w[9]);
    if (!first || !digits || !handling || !prefix || !suffix || !face || !corner || !size || !red || !green ||
        !blue || !(*size > 0))
        return std::nullopt;
    StampRequest r;
    r.firstNumber = *first;
    r.digits = *digits;
    r.prefix = *prefix;
    r.suffix = *suffix;
    r.face = *face;
    r.size = *size;
    r.red = *red;
    r.green = *green;
    r.blue = *blue;
    r.corner = *corner;
    r.handling = *handling;
    return r;
}

QByteArray StampAnswer::toLine() const
{
    // The "-" holds the fourth place when no version was raised, since fromLine insists on four
    // words: 12 pages stamped of 14 counted gives "stamped 12 14 -".
    return "stamped " + QByteArray::number(pages) + ' ' + QByteArray::number(counted) + ' ' +
           (raisedTo.isEmpty() ? "-" : raisedTo.toLatin1());
}

std::optional<StampAnswer> StampAnswer::fromLine(const QByteArray &line)
{
    const QList<QByteArray> w = line.trimmed().split(' ');
    if (w.size() != 4 || w[0] != "stamped")
        return std::nullopt;
    const auto pages = integerOf(w[1]), counted = integerOf(w[2]);
    if (!pages || *pages < 0 || !counted || *counted < 0)
        return std::nullopt;
    return StampAnswer{*pages, *counted, w[3] == "-" ? QString() : QString::fromLatin1(w[3])};
}

} // namespace bates
