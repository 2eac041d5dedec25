#pragma once
// What exiftool copies a picture's EXIF data from when the picture lies on a
// share. exiftool, a program kept open for a whole run, reads a file by its
// name and cannot take one from the keeper (platform/handedfiles.h): on a
// share that stops answering it would sleep there for good, where nothing
// ends it. So the run reads what the EXIF copy needs through the file it
// opened (its reads are the file-call helper's, which is let go after the
// stuck stretch and holds the share gone), into a small local file that
// holds the picture's EXIF data where exiftool looks for it, and none of its
// picture:
// - a JPEG: every segment before its picture's data (its APP segments,
//   where exiftool reads EXIF data from, and its comments), each where the
//   picture holds it, and its end;
// - a PNG: its signature and every chunk but those of the picture (IDAT);
// - a TIFF: a file of the picture's size, sparse (what it lacks takes no
//   room), holding the picture's header, its directories (the chain of
//   pages and their sub-directories: SubIFDs, EXIF, GPS, interoperability),
//   their values and an EXIF thumbnail, each where the picture holds it.
// Any other file (a PDF) holds no EXIF data: nothing is written.
//
// A damaged picture gives what could be found of it before the damage; only
// a read that fails (or does not return, or is stopped) fails the copy.
// Against a hostile file, the copy holds at most kMostExifSourceBytes and
// reads the picture once and kMostExifReadBytes more at most. The picture
// is read in blocks, kept while the walk may come back to them, and more of
// them at a time while the walk goes on through them, forward or backward:
// a picture of many small parts costs a few reads, not one a part, wherever
// its walk jumps.
//
// Plain C++ with Qt Core; no state.

#include "platform/result.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace platform
{

// Up to `length` bytes of the picture from `offset`: fewer only at its end.
using ByteReader = std::function<Result<QByteArray>(qint64 offset, qint64 length)>;

inline constexpr qint64 kMostExifSourceBytes = 64LL * 1024 * 1024;
inline constexpr qint64 kMostExifReadBytes = 256LL * 1024 * 1024;

// Writes into the file open as `out` (empty, ours, named `outPath` in the
// lines) what exiftool needs of the picture of `size` bytes that `read`
// gives to copy its EXIF data: true when it wrote it, false when the file
// is none of JPEG, PNG and TIFF (nothing to copy); else the reader's failure
// as it came, a write's (WriteFailed), or TooLarge past the bounds above.
Result<bool> writeExifSource(const ByteReader &read, qint64 size, int out, const QString &outPath);

} // namespace platform
