#pragma once
// The picture (or, in the text mode, the text) of one listed page of a
// source, as a page of the image conversion run takes it: TIFF pages from the
// TIFF reader at their own index, with the banded large-page reader as the
// fallback; PDF pages rendered on white at the run's resolution times the
// zoom; JPEG and PNG sources as their one picture.
//
// Threads: any thread, several at once. A thread keeps the last PDF it opened
// (opened and unlocked once per row on that thread), so the pages of a row
// that land on one thread share one document. Nothing throws.

#include <QImage>
#include <QString>
#include <QStringList>

namespace convert::image
{

enum class SourceKind { Tiff, Pdf, Picture };
SourceKind sourceKind(const QString &sourceName);

// True when any pixel is neither grey nor black: the colour test of pages.
bool isColourPicture(const QImage &picture);

struct PageRequest {
    QString path;         // the source file
    QString password;     // unlock password of an encrypted PDF, or empty
    qint64 runSerial = 0; // tells one run's rows from another's
    qint64 row = 0;
    qint64 pageNumber = 1;
    qint64 dotsPerInch = 0; // the run's resolution; 0 for "As Is"
    qint64 zoom = 1;
    bool textMode = false;
};

struct ExtractedPage {
    enum class Outcome {
        Picture,       // image holds the page (not in the text mode)
        Text,          // text holds the page's text (the text mode)
        Unextractable, // no picture for this page: "Unable to Extract Page N"
        TiffUnreadable // neither TIFF route reads the page: the row's pages end here
    };
    Outcome outcome = Outcome::Unextractable;
    QImage image;
    qint64 dpi = 72; // the page's own resolution
    bool colour = false;
    bool tooSmall = false; // a TIFF page under 50 pixels wide or high
    QString text;
    QStringList lines; // status lines of the extraction, oldest first
};

ExtractedPage extractPage(const PageRequest &request);

// The resolution at which text recognition reads PDF pages with no text layer.
inline constexpr int recognitionDpi = 300;

} // namespace convert::image
