#pragma once
// The picture (or, in the text mode, the text) of one listed page of a row,
// as a page of the image conversion run takes it from the row's source
// document: PDF pages rendered on white at the run's resolution times the
// zoom ("As Is": 72 dpi times the zoom), TIFF pages at their own index, JPEG
// and PNG sources as their one picture. In the text mode a PDF page gives its
// own text layer, and only a page without one is rendered, at 300 dpi, for
// text recognition; pictures are recognised at their own resolution.
//
// Threads: any thread, several at once. A thread keeps the source it opened
// last (opened, and unlocked, once per row on that thread), so the pages of a
// row that land on one thread share one document. Nothing throws.

#include "pagehelper/pagehelperprotocol.h"
#include "platform/result.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <atomic>

namespace convert
{
class SourceDocument;
}

namespace convert::image
{

struct PageRequest {
    QString folder, name; // the source file
    QString password;     // unlock password of an encrypted PDF, or empty
    qint64 runSerial = 0; // tells one run's rows from another's
    qint64 row = 0;
    qint64 pageNumber = 1;
    qint64 dotsPerInch = 0; // the run's resolution; 0 for "As Is"
    qint64 zoom = 1;
    bool textMode = false;
    bool pageBox = false; // also tell a PDF page's box (`pointBox`)
    // The shape the page's output needs; a grey or 1-bit page tells no colour.
    platform::pagehelper::Shape shape = platform::pagehelper::Shape::Colour;
    bool colourTest = true; // tell the page's `colour`; false when the run never reads it
    // The run's Stop or Quit: ends the page's reads at once.
    const std::atomic<bool> *stop = nullptr;
};

struct ExtractedPage {
    enum class Outcome {
        Picture,        // image holds the page (not in the text mode)
        Text,           // text holds the page's text (the text mode)
        Unextractable,  // no picture for this page: "Unable to Extract Page N of <name>"
        TiffUnreadable, // a TIFF page that cannot be read: the row's pages end here
        // A JPEG or PNG source that cannot be read, or any source whose reads
        // do not return (a share that stopped answering): `reason` says why;
        // the row's pages end here.
        Unloadable,
        Stopped // the run was stopped or abandoned
    };
    Outcome outcome = Outcome::Unextractable;
    QImage image;
    QSize pointBox;  // a PDF page's shown box in whole points, cut toward zero, when asked
    qint64 dpi = 72; // the page's own resolution
    bool colour = false;
    bool tooSmall = false;
    QString copyright = QStringLiteral(" "); // the source's, " " when none
    QString text;
    QString reason;
    // Why the page was not read, when it was not.
    platform::ErrorKind failure = platform::ErrorKind::Damaged;
    // The text mode: the page had no text layer and could not be drawn for
    // recognition (a line says why); its text is not "none found".
    bool recognitionFailed = false;
    QStringList lines; // status lines of the extraction, oldest first
};

ExtractedPage extractPage(const PageRequest &request);

// The row's source as this thread holds it open for the request's pages
// (opened here on the thread's first page of the row); none when it cannot
// be opened, which the page's extraction then says. What is asked of the
// page before it is extracted is asked of this file, not of its name.
const SourceDocument *openedSource(const PageRequest &request);

// The resolution at which text recognition reads PDF pages with no text layer.
inline constexpr int recognitionDpi = 300;

} // namespace convert::image
