#pragma once
// Pictures for the EXIF copy from a share (run_exifshare_bench.sh): shapes
// whose EXIF data exiftool reads though a walk of the picture's parts may
// not find it, and ordinary camera pictures, the common case's cost. Each
// holds EXIF data made by "Bench Cam"; all but the camera pictures an EXIF
// directory with DateTimeOriginal too. Not part of CI.

#include <QString>
#include <QStringList>

namespace exifpictures
{

// Makes into `dir` the pictures of odd shapes:
// - shortexif.tif, sshortexif.tif, shortgps.tif, sshortgps.tif,
//   shortsubifd.tif, sshortsubifd.tif: a page whose EXIF, GPS or SubIFDs
//   pointer is typed SHORT or SSHORT (the sub-page names the EXIF directory);
// - globalifd.tif: its EXIF directory reached only through tag 400
//   (GlobalParametersIFD);
// - trailexif.png: its EXIF chunk after its end chunk;
// - stray.jpg: 10 stray bytes between its APP0 and APP1 segments;
// - cutexif.tif: its EXIF directory last in the file, without its next
//   offset;
// - exifchain.tif: its EXIF directory's next offset starting a chain of
//   1,100,000 directories;
// - app2.jpg: 1,100 APP2 segments of 64 KB after its APP1 segment (72 MB);
// - regions5.tif and regions4.tif: 328 MB, its page followed by 20,000
//   directories of one entry 16 KB apart, chained in turn over 5 or 4
//   regions of the file.
// Returns the names made; false in `made` where one could not be.
QStringList makeShapes(const QString &dir, bool &made);

// Makes into `dir` ordinary camera pictures: camera12.jpg, camera16.jpg and
// camera24.jpg (12, 16 and 24 megapixels, their EXIF segment a camera's:
// IFD0, an EXIF directory with a maker note of 40 KB, of a make exiftool
// does not know, which it copies whole, interoperability and GPS
// directories, a 160 by 120 thumbnail), camera.tif (3000 by 2000 pixels,
// uncompressed, the same EXIF data as exiftool writes it into a TIFF) and
// camera.png (2000 by 1500 pixels, the same EXIF data in its eXIf chunk).
QStringList makeCameraPictures(const QString &dir, bool &made);

} // namespace exifpictures
