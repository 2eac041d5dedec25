#pragma once
// TIFF files over libtiff: a probe of the file (pages, tiling, descriptive tags)
// and a page reader that decodes one page a band of rows at a time and shrinks
// it while it reads, so that a huge page never sits in memory whole.
//
// Every call opens the file itself and returns values; nothing is shared
// between calls, so any thread may call at any time. Library errors are caught
// and returned as text; nothing throws.

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

namespace platform
{

struct TiffProbe {
    bool ok = false;
    bool noImages = false; // a TIFF that holds no image (its header points at none)
    QString error;         // why the file could not be read, when !ok
    // The error (errno) a read of the file met, 0 when none did: the disk or
    // share it lies on failed, and what was read of it is not the whole file
    // (its directories may have been cut short), whatever `ok` says.
    int readError = 0;
    int pageCount = 0;    // every image (directory) of the file
    bool tiled = false;   // the first image is stored in tiles
    QString documentName; // tags of the first image
    QString imageDescription;
    QList<QSize> pageSizes; // of every image, in order; empty where unreadable
};

TiffProbe probeTiff(const QString &path);

struct TiffPage {
    QImage image; // opaque RGB32 on white, or Mono (keepBilevel); null on failure
    QString error;
    bool missing = false; // the file is not there (error says so too)
    // Facts of the page read, also when its picture could not be decoded.
    int width = 0, height = 0; // the page's own size in pixels
    int bitsPerSample = 0;
    float xResolution = 0;  // as stored; 0 when the tag is absent
    int resolutionUnit = 2; // 1 none, 2 inch, 3 centimetre
    QString copyright;      // the file's: its first image's Copyright, whichever page is read
};

// Reads page `index` (0-based). When the page is larger than maxSide on either
// side it is shrunk (area average) so that its longer side is maxSide, its
// proportions kept; otherwise it comes at its own size. maxSide <= 0: no limit.
// With keepBilevel, a 1-bit black-and-white page comes as a 1-bit picture
// (QImage::Format_Mono), at an eighth of a byte a pixel; shrunk, each pixel
// takes the value that covers most of the cell it stands for.
TiffPage readTiffPage(const QString &path, int index, int maxSide, bool keepBilevel = false);

// The largest picture readTiffPage hands back (bytes), whatever the limit.
inline constexpr qint64 maxTiffPictureBytes = 20000LL * 20000 * 4;

} // namespace platform
