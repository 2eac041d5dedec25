// The renamer's CSV reader over any bytes, with the separators it offers.
#include "rename/csvparser.h"

#include <cstddef>
#include <cstdint>

// Parses the input as CSV, its first byte also choosing the separator and the header setting;
// empty input keeps the parser's own settings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const separators[] = {",", ";", "\t", "|"};
    CSVParser parser;
    if (size > 0) {
        parser.fieldseparator = QString::fromLatin1(separators[data[0] % 4]);
        // Bit 4 is independent of the two low bits that pick the separator.
        parser.treatFirstLineAsHeaders = data[0] & 0x10;
    }
    qint64 lines = 0;
    parser.NewLine = [&lines](qint64, const CSVParser::Fields &) { ++lines; };
    parser.Headers = parser.NewLine;
    parser.CSVError = [](qint64, qint64, const QString &) {};
    parser.parseText(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
