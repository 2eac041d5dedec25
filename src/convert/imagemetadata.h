#pragma once
// Metadata, resolution and EXIF data of image outputs. A pure choice of the
// values (from the run's options or the source's row), then the writers: the
// XMP packet of TIFF, JPEG and PNG outputs through exempi (a file without a
// packet gets a new one), and exiftool where exempi cannot (HEIC) or fails.
// Every route writes the software text "Folvane v" and the version.
//
// The writers run on the run's worker thread with the run's own ExifTool;
// nothing throws; a failure of every route comes back as an error whose words
// say why, for a status line that names the file. No backup file is left
// beside an output.

#include "convert/runoptions.h"
#include "platform/exiftool.h"
#include "platform/result.h"

#include <QString>

namespace lists
{
struct ConversionJobRow;
}

namespace convert
{

struct MetadataValues {
    QString title, author, subject, keywords, copyright;
    QString resolution; // decimal dots per inch, at least 72
    QString software;   // "Folvane v" and the version
};

// Curly and low quotation marks become straight ones, a grave accent an
// apostrophe; nothing gains a backslash.
QString santitext(const QString &text);

// The options' texts when there is no row (a merged output) or the run uses
// them for every file; else the row's. A blank text is " "; the copyright is
// the option's unless blank, then the source's.
MetadataValues chooseMetadata(const RunOptions &options, const lists::ConversionJobRow *row,
                              const QString &ocopyright, qint64 dpi, const QString &version);

// The format word is "tif", "jpg", "png" or "heic".
platform::Status updatenotesnew(const QString &path, const QString &format, const MetadataValues &values,
                                platform::ExifTool &exiftool);
platform::Status updatedpi(const QString &path, qint64 dpi, const QString &version,
                           platform::ExifTool &exiftool);
// Copies every EXIF tag of the source into the output; the resolution tags
// state the output's `resolution` (decimal dots per inch). An empty `source`
// has none to copy: the resolution tags alone are written.
platform::Status copyexif(const QString &source, const QString &output, const QString &resolution,
                          platform::ExifTool &exiftool);

// The two routes on their own.
platform::Status writeXmp(const QString &path, const MetadataValues &values);
platform::Status writeWithExifTool(const QString &path, const MetadataValues &values,
                                   platform::ExifTool &exiftool);

} // namespace convert
