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
// - a PNG: its signature and every chunk exiftool takes anything of into
//   the EXIF data it copies: those it knows, but the picture's (IDAT) and
//   text chunks other than raw profiles (which may hold EXIF data);
// - a TIFF: a file of the picture's size, sparse (what it lacks takes no
//   room), holding the picture's header, its directories (the chain of
//   pages and their sub-directories: SubIFDs, EXIF, GPS, interoperability,
//   as many of them as exiftool reads), their values and an EXIF thumbnail,
//   each where the picture holds it.
// What exiftool copies nothing of (a private chunk, an XMP packet, a colour
// profile, an image editor's layers) is neither read nor copied, however
// large: exiftool copies the same EXIF data from the copy as from the
// picture. Any other file (a PDF) holds no EXIF data: nothing is written.
//
// A damaged picture gives what could be found of it before the damage; only
// a read that fails (or does not return, or is stopped) fails the copy.
// Against a hostile file, the copy holds at most kMostExifSourceBytes, of a
// TIFF's directories 1,048,576, and reads the picture once and
// kMostExifReadBytes more at most; a picture past these bounds gives no
// copy, and a failure that says why (TooLarge). The picture is read in
// blocks, kept while the walk may come back to them, and more of them at a
// time while the walk reads on from where it read, forward or backward; a
// directory's values are read in the order they lie in the file, those near
// one another in one read: a picture of many small parts costs a few reads,
// not one a part, wherever its walk jumps.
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
// A picture no larger than `mostCopiedWhole` (the tests walk small ones) is
// copied whole.
Result<bool> writeExifSource(const ByteReader &read, qint64 size, int out, const QString &outPath,
                             qint64 mostCopiedWhole = kMostExifSourceBytes);

} // namespace platform
