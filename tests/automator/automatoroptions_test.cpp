#include "automator/automatoroptions.h"

#include <gtest/gtest.h>

// The automator reads the pop-up's text with the spaces around it cut, then by
// the same rows as the conversion.
TEST(AutomatorOptions, CompressionRowsGiveTheirCodesWithSpacesCut)
{
    const std::pair<const char *, int> rows[] = {
        {"CCITT G4", 4},
        {" ccitt g3 ", 3},
        {"LZW", 5},
        {"LZW Grayscale\n", 55},
        {"Packbits", 32773},
        {"\tJPEG", 7},
        {"CCITT RLE", 2},
        {"DEFLATE", 8},
        {"None", 1},
        {"", 1},
        {"LZW  Grayscale", 1},
    };
    for (const auto &[text, code] : rows)
        EXPECT_EQ(automator::compressionCode(QString::fromLatin1(text)), code) << text;
}
