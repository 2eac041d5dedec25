#pragma once
// The settings-profile file: an XML document with the root "Folvane" and one
// "QV" element per setting, each carrying a single attribute named by the
// setting's key whose value is the setting as text. This codec works on plain
// (key, value) pairs and needs no window; profiletable.h says what the keys mean.
//
// Reading is strict: the whole document is parsed and checked before a caller
// applies anything. A file larger than maxFileBytes, a document type
// declaration (and with it any entity definition), text or an element without
// attribute under the root, or anything not well-formed refuses the file.
//
// Characters that XML 1.0 cannot carry (control characters other than tab and
// line ends, unpaired surrogates, U+FFFE, U+FFFF) cannot stand in an attribute.
// A value holding one of them, or starting with escapePrefix, is written as
// escapePrefix followed by the Base64 of its UTF-8 bytes; every other value is
// written as it is (tabs and line ends as character references, so they survive
// attribute normalisation). The reader reverses this.

#include <QByteArray>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <optional>

namespace settings::profile
{

struct Entry {
    QString key;
    QString value;
    bool operator==(const Entry &) const = default;
};

inline constexpr qint64 maxFileBytes = 1024 * 1024;
inline constexpr QLatin1StringView rootName{"Folvane"};
inline constexpr QLatin1StringView elementName{"QV"};
inline constexpr QLatin1StringView escapePrefix{"folvane-base64:"};

// The whole document, UTF-8, with an XML declaration and no white space
// between the elements (a reader that counts every child node meets elements only).
QByteArray write(const QList<Entry> &entries);

struct ParseResult {
    QList<Entry> entries; // in document order; only the first attribute of each element
    QString error;        // empty when the document was accepted
    bool ok() const { return error.isEmpty(); }
};

ParseResult parse(const QByteArray &data);

// The escaping described above.
QString escapeValue(const QString &value);
QString unescapeValue(const QString &value);

// Standard Base64 (RFC 4648, no line breaks) of the UTF-8 bytes of a text.
QString encodeBase64Text(const QString &text);
// The text whose UTF-8 bytes a Base64 value holds; nullopt when the value is
// not valid Base64 or the bytes are not valid UTF-8.
std::optional<QString> decodeBase64Text(QStringView value);

} // namespace settings::profile
