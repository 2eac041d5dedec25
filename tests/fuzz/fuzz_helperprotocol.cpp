// The page-helper protocol's decoding of requests and answers, as either end
// receives a packet from the other, the check of an answer against what was
// asked before its picture is mapped, and the facts a file states of itself
// as they come back from a helper.
#include "pagehelper/pagehelperprotocol.h"

#include <cstddef>
#include <cstdint>

namespace pagehelper = platform::pagehelper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray packet(reinterpret_cast<const char *>(data), qsizetype(size));
    pagehelper::Request request;
    if (pagehelper::decode(packet, request)) {
        pagehelper::Request again;
        if (!pagehelper::decode(pagehelper::encode(request), again))
            __builtin_trap();
    }
    pagehelper::Answer answer;
    if (pagehelper::decode(packet, answer)) {
        pagehelper::pictureBytes(answer);
        pagehelper::Request page;
        page.op = pagehelper::Op::Page;
        page.maxWidth = page.maxHeight = 4000;
        pagehelper::answersRequest(page, answer);
        pagehelper::answersRequest(request, answer);
    }
    // Facts taken are facts that cross again.
    pagehelper::TiffFacts tiff;
    if (pagehelper::decodeTiffFacts(packet, tiff) &&
        !pagehelper::decodeTiffFacts(pagehelper::encodeTiffFacts(tiff), tiff))
        __builtin_trap();
    platform::JpegFacts jpeg;
    if (pagehelper::decodeJpegFacts(packet, jpeg) &&
        !pagehelper::decodeJpegFacts(pagehelper::encodeJpegFacts(jpeg), jpeg))
        __builtin_trap();
    return 0;
}
