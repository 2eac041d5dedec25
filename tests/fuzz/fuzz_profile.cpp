// Profile documents as the preferences read them from a file.
#include "settings/profileformat.h"

#include <cstddef>
#include <cstdint>

// Feeds raw bytes to the profile parser, sends accepted entries through write and parse again,
// then tries the two text decoders on the same input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const settings::profile::ParseResult parsed = settings::profile::parse(bytes);
    if (parsed.ok())
        settings::profile::parse(settings::profile::write(parsed.entries));
    // Runs even when the parse failed; invalid UTF-8 becomes replacement characters.
    const QString text = QString::fromUtf8(bytes);
    settings::profile::unescapeValue(text);
    settings::profile::decodeBase64Text(text);
    return 0;
}
