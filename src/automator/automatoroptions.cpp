#include "automator/automatoroptions.h"

#include <array>
#include <utility>

namespace automator
{

int compressionCode(const QString &rowText)
{
    static const std::array<std::pair<const char *, int>, 8> codes{{
        {"CCITT G4", 4},
        {"CCITT G3", 3},
        {"LZW", 5},
        {"LZW Grayscale", kGreyLzw},
        {"Packbits", 32773},
        {"JPEG", 7},
        {"CCITT RLE", 2},
        {"Deflate", 8},
    }};
    const QString text = rowText.trimmed();
    for (const auto &[name, code] : codes)
        if (text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return code;
    return 1;
}

} // namespace automator
