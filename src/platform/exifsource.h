#pragma once
// What exiftool copies a picture's EXIF data from when the picture lies on a
// share. exiftool, a program kept open for a whole run, reads a file by its
// name and cannot take one from the keeper (platform/handedfiles.h): on a
// share that stops answering it would sleep there for good, where nothing
// ends it. So the run reads the picture through the file it opened (its
// reads are the file-call helper's, which is let go after the stuck stretch
// and holds the share gone) into a local file that exiftool reads instead.
//
// A JPEG, a PNG or a TIFF no larger than kMostExifSourceBytes is copied
// whole, in reads as large as one may be: exiftool reads the picture's own
// bytes by its own rules, and copies from the copy exactly what it copies
// from the picture, whatever its shape (a damaged picture's too). The
// run's page reader read the same file moments before, through the same
// open file: a share's client mostly gives these reads from what it keeps.
//
// A larger picture is walked, and the copy holds what exiftool reads of it,
// where the picture holds it, and none of its picture:
// - a JPEG: every segment before its picture's data (its APP segments,
//   where exiftool reads EXIF data from, and its comments), but for the
//   segments exiftool takes nothing of into EXIF data (APP2's colour
//   profiles, FlashPix and multi-picture data, XMP data's extensions) and
//   the bytes between two segments that start none, which are left as holes
//   (zeros, which exiftool passes over as it does the bytes), and its end;
// - a PNG: its signature and every chunk exiftool takes anything of into
//   the EXIF data it copies, those after its end chunk too: those it knows,
//   but the picture's (IDAT) and text chunks other than raw profiles (which
//   may hold EXIF data);
// - a TIFF: a file of the picture's size, sparse (what it lacks takes no
//   room), holding the picture's header, its directories (the chain of
//   pages and of sub-pages, and the directories their entries lead to:
//   SubIFDs, EXIF, GPS, interoperability, global parameters and any value
//   typed a directory's offset, whatever whole type the offset is given;
//   no EXIF or GPS directory's next one, which exiftool does not follow),
//   their values and an EXIF thumbnail, each where the picture holds it.
// Where the walk meets what it does not know it copies more, never less.
// What exiftool copies nothing of (a private chunk, an XMP packet, a colour
// profile, an image editor's layers) is neither read nor copied, however
// large. Any other file (a PDF) holds no EXIF data: nothing is written.
//
// A damaged picture walked gives what could be found of it before the
// damage (a directory cut by the file's end, the entries it holds whole);
// only a read that fails (or does not return, or is stopped) fails the copy.
// Against a hostile file, the walk's copy holds at most
// kMostExifSourceBytes, of a TIFF's directories 1,048,576, and reads the
// picture once and kMostExifReadBytes more at most; a picture past these
// bounds gives no copy, and a failure that says why (TooLarge). The picture
// is walked in blocks, kept while the walk may come back to them, and more
// of them at a time while the walk reads on from where it read, forward or
// backward, along as many as eight places at once; a directory's values are
// read in the order they lie in the file, those near one another in one
// read: a picture of many small parts costs a few reads, not one a part,
// wherever its walk jumps.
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
// A picture no larger than `mostCopiedWhole` (or kMostExifSourceBytes, if
// less) is copied whole; the tests walk small pictures by lowering it.
Result<bool> writeExifSource(const ByteReader &read, qint64 size, int out, const QString &outPath,
                             qint64 mostCopiedWhole = kMostExifSourceBytes);

} // namespace platform
