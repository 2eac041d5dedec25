#pragma once
// The TIFF compression options: each row of the compression list, the code the
// options carry for it, the compression written to the file and the kind of
// page it holds. The conversion run, the automator and the TIFF writer all read
// this one table.
//
// Code 55 is ours: LZW on a grey page. It never reaches a file (the page is
// written with 5); every code not in the table writes an uncompressed colour
// page.

#include <QString>

#include <array>

namespace convert
{

enum class TiffPageKind { Bilevel, Grey, Colour };

inline constexpr int kGreyLzw = 55;

struct TiffCompression {
    const char *rowText; // the list's row, compared without regard to case
    int code;            // what the options hold
    int fileCode;        // the TIFF Compression tag written
    TiffPageKind kind;
};

inline constexpr std::array<TiffCompression, 9> kTiffCompressions{{
    {"None", 1, 1, TiffPageKind::Colour},
    {"CCITT G4", 4, 4, TiffPageKind::Bilevel},
    {"CCITT G3", 3, 3, TiffPageKind::Bilevel},
    {"LZW", 5, 5, TiffPageKind::Colour},
    {"LZW Grayscale", kGreyLzw, 5, TiffPageKind::Grey},
    {"Packbits", 32773, 32773, TiffPageKind::Colour},
    {"JPEG", 7, 7, TiffPageKind::Colour},
    {"CCITT RLE", 2, 2, TiffPageKind::Bilevel},
    {"Deflate", 8, 8, TiffPageKind::Colour},
}};

// The table's row for a code, or nullptr.
inline const TiffCompression *tiffCompression(int code)
{
    for (const TiffCompression &row : kTiffCompressions)
        if (row.code == code)
            return &row;
    return nullptr;
}

// The code of a row text of the compression list, without regard to case (the
// text as it stands: no spaces are cut); any other text is 1, none.
inline int tiffCompressionCode(const QString &rowText)
{
    for (const TiffCompression &row : kTiffCompressions)
        if (rowText.compare(QLatin1String(row.rowText), Qt::CaseInsensitive) == 0)
            return row.code;
    return 1;
}

} // namespace convert
