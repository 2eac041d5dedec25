/*
 * Turns key and value pairs into a document and back. write() passes each value through
 * escapeValue() on the way out, and parse() undoes that with unescapeValue() as it meets each
 * entry, so callers see plain text on both sides. parse() walks the document once, tracking only
 * the nesting depth, and a refusal leaves the list of entries empty beside the error.
 */
#include "settings/profileformat.h"

#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace settings::profile
{

namespace
{

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool needsEscape(const QString &value)
{
    // A plain value that happens to start with the prefix is escaped too; otherwise
    // unescapeValue() would take it for an encoded one.
    if (value.startsWith(escapePrefix))
        return true;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c.isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
            ++i; // a proper pair is a character beyond the basic plane
            continue;
        }
        // A surrogate that reaches this test has no partner: D83D DE00 was stepped over as one
        // character, while D83D followed by a letter asks for the escape.
        if (c.isSurrogate() || !isXmlChar(c.unicode()))
            return true;
    }
    return false;
}

QString lineError(const QXmlStreamReader &reader, const QString &what)
{
    return QStringLiteral("%1 (line %2).").arg(what).arg(reader.lineNumber());
}

} // namespace

QString encodeBase64Text(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

std::optional<QString> decodeBase64Text(QStringView value)
{
    // toLatin1() has no defined result for characters outside Latin-1, so anything beyond ASCII is
    // refused before the conversion.
    for (QChar c : value) {
        if (c.unicode() > 0x7F)
            return std::nullopt;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Stateless makes a sequence cut short at the end count as an error instead of being held back
    // for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(*decoded);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

QString escapeValue(const QString &value)
{
    if (!needsEscape(value))
        return value;
    return escapePrefix + encodeBase64Text(value);
}

QString unescapeValue(const QString &value)
{
    if (!value.startsWith(escapePrefix))
        return value;
    const auto decoded = decodeBase64Text(QStringView(value).mid(escapePrefix.size()));
    // A prefix followed by text that does not decode is no failure: the value comes back whole,
    // prefix included.
    return decoded ? *decoded : value;
}

QByteArray write(const QList<Entry> &entries)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(false);
    writer.writeStartDocument();
    writer.writeStartElement(rootName);
    for (const Entry &entry : entries) {
        writer.writeStartElement(elementName);
        writer.writeAttribute(entry.key, escapeValue(entry.value));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return out;
}

ParseResult parse(const QByteArray &data)
{
    ParseResult result;
    if (data.size() > maxFileBytes) {
        result.error = QStringLiteral("The file is larger than a settings profile can be.");
        return result;
    }
    QXmlStreamReader reader(data);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            result.entries.clear();
            result.error = lineError(reader, QStringLiteral("The file holds a document type declaration, "
                                                            "which a settings profile never has"));
            return result;
        case QXmlStreamReader::StartElement:
            ++depth;
            // The root is depth 1 and its children depth 2, so entries are recognised by level
            // alone; elements nested deeper are counted but not read.
            if (depth == 2) {
                const QXmlStreamAttributes attributes = reader.attributes();
                if (attributes.isEmpty()) {
                    result.entries.clear();
                    result.error = lineError(reader, QStringLiteral("An entry of the file holds no setting"));
                    return result;
                }
                const QXmlStreamAttribute &first = attributes.first();
                result.entries.append(
                    {first.qualifiedName().toString(), unescapeValue(first.value().toString())});
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // White space is let through here, so a document indented by hand still loads.
            if (depth == 1 && !reader.isWhitespace()) {
                result.entries.clear();
                result.error = lineError(reader, QStringLiteral("The file holds text between its settings"));
                return result;
            }
            break;
        default:
            break; // comments, processing instructions, the declaration
        }
    }
    // atEnd() also turns true on a parse error, so entries read before the broken spot may be
    // waiting here and have to be dropped.
    if (reader.hasError()) {
        result.entries.clear();
        result.error = lineError(
            reader,
            QStringLiteral("The file is not a well-formed XML document: %1").arg(reader.errorString()));
    }
    return result;
}

} // namespace settings::profile
