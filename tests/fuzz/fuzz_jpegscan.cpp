// JPEG files as the PDF run's check reads them: the header through libjpeg,
// then the walk over the first scan's data, and where a decoder is told the
// data ends.
#include "platform/jpegreader.h"
#include "platform/jpegscan.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto facts = platform::inspectJpegBytes(bytes, QStringLiteral("fuzz.jpg"));
    if (facts.ok()) {
        if (facts->rowsPresent > facts->scanRows || facts->workingBytes < 0)
            __builtin_trap();
        platform::checkJpegData(facts.value(), QStringLiteral("fuzz.jpg"));
        platform::checkJpegDecodable(facts.value(), QStringLiteral("fuzz.jpg"));
    }
    platform::ByteFeed feed(bytes, 0);
    const qint64 end = platform::wholeSegmentsEnd(feed);
    if (end < 0 || end > qint64(size))
        __builtin_trap();
    return 0;
}
