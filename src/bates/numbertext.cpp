#include "bates/numbertext.h"

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <QStringList>
#include <qpdf/QUtil.hh>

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

std::optional<QByteArray> encodeOne(const QString &character)
{
    if (character.size() == 1 && character.at(0).unicode() < 0x20)
        return std::nullopt;
    std::string win;
    if (!QUtil::utf8_to_win_ansi(character.toStdString(), win, '?'))
        return std::nullopt;
    return QByteArray::fromStdString(win);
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
