#include "bates/numbertext.h"

#include <QStringList>
#include <array>

namespace bates
{

QString paddedNumber(qint64 number, qint64 digits)
{
    const bool negative = number < 0;
    // The magnitude as unsigned text: the smallest qint64 has no positive twin.
    QString text =
        QString::number(negative ? 0 - static_cast<quint64>(number) : static_cast<quint64>(number));
    if (digits > text.size())
        text.prepend(QString(qsizetype(digits - text.size()), QLatin1Char('0')));
    return negative ? QLatin1Char('-') + text : text;
}

QString numberText(const QString &prefix, qint64 number, qint64 digits, const QString &suffix)
{
    return prefix + paddedNumber(number, digits) + suffix;
}

namespace
{

// WinAnsiEncoding: ASCII and Latin-1 as they are, and in 0x80 to 0x9F the
// typographic characters Latin-1 keeps its control codes in.
constexpr std::array<char16_t, 32> kWinAnsiHigh{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::optional<QByteArray> encodeOne(const QString &character)
{
    if (character.size() != 1)
        return std::nullopt; // a surrogate pair: beyond the 16-bit plane
    const char16_t c = character.at(0).unicode();
    if (c < 0x20)
        return std::nullopt;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return QByteArray(1, char(c));
    for (size_t i = 0; i < kWinAnsiHigh.size(); ++i)
        if (kWinAnsiHigh[i] == c)
            return QByteArray(1, char(0x80 + i));
    return std::nullopt;
}

// The characters of the text, a surrogate pair kept as one.
QStringList charactersOf(const QString &text)
{
    QStringList result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            result << text.mid(i, 2);
            ++i;
        } else {
            result << text.mid(i, 1);
        }
    }
    return result;
}

} // namespace

std::optional<QByteArray> toWinAnsi(const QString &text)
{
    QByteArray result;
    for (const QString &character : charactersOf(text)) {
        const std::optional<QByteArray> code = encodeOne(character);
        if (!code)
            return std::nullopt;
        result += *code;
    }
    return result;
}

QString unshowableCharacters(const QString &text)
{
    QStringList found;
    for (const QString &character : charactersOf(text)) {
        if (!encodeOne(character) && !found.contains(character))
            found << character;
    }
    return found.join(QString());
}

} // namespace bates
