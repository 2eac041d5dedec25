#pragma once
// What a page's drawing gives when its content streams are read through, so a
// copy of the page can be read back and compared with the page it was made
// from: Bates numbering checks its stamped copy so, and a PDF output each of
// its pages taken from a source. Only qf reads PDFs this way.
//
// Streams are read one by one (libqpdf's own content reader gathers them
// whole first) and joined by line ends as readers join them, through a limit
// on what they unpack to: a few kilobytes of Flate can unpack to gigabytes.
//
// One call per page, on one thread; never throws.

#include <QByteArray>
#include <vector>

class Pipeline;
class QPDFObjectHandle;

namespace platform
{

// Unpacked drawing is read no further than this.
inline constexpr qint64 kMostUnpackedDrawing = 128LL * 1024 * 1024;

// A digest of the drawing's bytes, whether each stream decoded, and whether
// it all stayed within the limit (past it, nothing is known of the rest).
struct Drawing {
    QByteArray digest;
    bool decoded = true;
    bool measured = true;

    // Whether `copy` gives back what this drawing gave, as far as both were
    // read through within the limit.
    bool givenBackBy(const Drawing &copy) const
    {
        return !measured || !copy.measured || (decoded == copy.decoded && digest == copy.digest);
    }
};

// Reads `streams` through; what passes goes on to `next` as well, when given.
Drawing readDrawing(const std::vector<QPDFObjectHandle> &streams, Pipeline *next = nullptr);

} // namespace platform
