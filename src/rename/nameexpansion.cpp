/*
 * Builds a new file name by filling a text pattern step by step and then applying a case rule.
 * expandName is the main path: it splits off the old extension, picks a date for each date token,
 * replaces the tokens, puts the extension back and sets the case. The case-only change skips the
 * pattern and shares just the last step. Nothing is kept between calls, so a result depends only
 * on the arguments.
 */
#include "rename/nameexpansion.h"

#include "platform/textnumber.h"

#include <QRegularExpression>

namespace renamer
{

namespace
{

// Replaces every occurrence, so a token may be used more than once in a pattern.
void replaceToken(QString &text, const char *token, const QString &value)
{
    text.replace(QLatin1String(token), value, Qt::CaseInsensitive);
}

QString dateField(const QDateTime &date, const char *format)
{
    // An invalid date gives empty text, so its tokens vanish from the name instead of staying
    // visible.
    return date.isValid() ? date.toLocalTime().toString(QLatin1String(format)) : QString();
}

} // namespace

NameParts splitName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The first test covers both no dot (-1) and a leading dot (0). "a.tar.gz" splits at the last
    // dot into "a.tar" and "gz".
    if (dot <= 0 || dot == name.size() - 1)
        return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

QString joinName(const QString &base, const QString &extension)
{
    return extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
}

QString expandDate(const QString &pattern, const QDateTime &date)
{
    QString text = pattern.trimmed();
    replaceToken(text, "{YYYY}", dateField(date, "yyyy"));
    replaceToken(text, "{YY}", dateField(date, "yy"));
    replaceToken(text, "{MM}", dateField(date, "MM"));
    replaceToken(text, "{DD}", dateField(date, "dd"));
    replaceToken(text, "{HH}", dateField(date, "HH"));
    // Minutes need their own letters: tokens match in any case, so "{mm}" already means the month.
    replaceToken(text, "{NN}", dateField(date, "mm"));
    replaceToken(text, "{SS}", dateField(date, "ss"));
    return text;
}

QString runningNumber(const QString &startno, qint64 row, int digits)
{
    // Start "7", row 3 and 4 digits give 10, then "0010".
    QString number = QString::number(platform::leadingInteger(startno) + row);
    if (number.size() < digits)
        number.prepend(QString(digits - number.size(), QLatin1Char('0')));
    return number;
}

QString zeropad(const QString &text)
{
    return text.size() < 10 ? QString(10 - text.size(), QLatin1Char('0')) + text : text;
}

QString padthis(const QString &text)
{
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    // Without this branch "4.5" would be padded as two digit runs; as one number it becomes
    // "00000004.5".
    if (number.match(text).hasMatch())
        return zeropad(text);
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    QString padded;
    qsizetype from = 0;
    for (const QRegularExpressionMatch &run : digits.globalMatch(text)) {
        // Copies the text between the last run and this one, then the padded run; what follows the
        // last run is added after the loop.
        padded += text.mid(from, run.capturedStart() - from) + zeropad(run.captured());
        from = run.capturedEnd();
    }
    return padded + text.mid(from);
}

QString applyCase(const QString &name, const QString &rule)
{
    if (rule.compare(QLatin1String("All Uppercase"), Qt::CaseInsensitive) == 0)
        return name.toUpper();
    if (rule.compare(QLatin1String("All Lowercase"), Qt::CaseInsensitive) == 0)
        return name.toLower();
    if (rule.compare(QLatin1String("All Title Casing"), Qt::CaseInsensitive) != 0)
        return name;
    QString titled = name.toLower();
    bool wordStart = true;
    for (QChar &c : titled) {
        if (wordStart && c.isLetter())
            c = c.toUpper();
        // Only white space starts a word, so "MY old-FILE" becomes "My Old-file".
        wordStart = c.isSpace();
    }
    return titled;
}

QString expandName(const RenameOptions &options, const FileFacts &file, qint64 row)
{
    const NameParts parts = splitName(file.name);
    const QDateTime date1 = options.date1IsModification ? file.modified : file.created;
    const QDateTime date2 = options.date2IsModification ? file.modified : file.created;

    QString name = options.filenameformat.trimmed();
    replaceToken(name, "{Date1}", expandDate(options.dateformat, date1));
    replaceToken(name, "{Date2}", expandDate(options.dateformat2, date2));
    replaceToken(name, "{Filename}", parts.base);
    replaceToken(name, "{Prefix}", options.prefix);
    replaceToken(name, "{Suffix}", options.suffix);
    replaceToken(name, "{RunningNo}", runningNumber(options.startno, row, options.noofdigits));
    // With prefix "A-", start "5", 3 digits and row 2, "{Prefix}{Filename}_{RunningNo}" turns
    // "cat.jpg" into "A-cat_007.jpg".
    return applyCase(joinName(name, parts.extension), options.filecase);
}

void changeCaseOnly(QString &newName, QString &kept, bool edited, const QString &rule)
{
    // Must precede the case change, or the hand-typed case would be lost: "Cat.JPG" is kept,
    // lowercase shows "cat.jpg", and a later "As Is" restores "Cat.JPG".
    if (edited)
        kept = newName;
    if (rule.compare(QLatin1String("As Is"), Qt::CaseInsensitive) == 0) {
        if (!kept.trimmed().isEmpty())
            newName = kept;
        return;
    }
    newName = applyCase(newName, rule);
}

} // namespace renamer
