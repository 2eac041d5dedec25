#pragma once
// Stamps one PDF with running Bates numbers and writes the stamped copy.
//
// The document is opened with libqpdf and changed in place: every page object
// stays (so bookmarks, links and form fields still point at it) and gains a
// leading content stream that saves the graphics state (moving or scaling the
// old content where the page handling asks for it) and a trailing one that
// restores it and draws the number in an unembedded standard Type 1 face.
// The source's content streams, images and fonts are copied as they are;
// its document information, XMP, PDF version and encryption (method,
// passwords, permissions) stay; the version only rises where the encryption
// needs more than the header says. Whatever the page's own drawing leaves
// open or unwinds of the graphics state is closed before the number, so the
// number lands where the options put it. Nothing is rasterised.
//
// Before it takes its name, the copy is read back: it must open with the
// password, have every page and be encrypted when the source is; otherwise
// no file is left and the reason comes back.
//
// The copy goes to a temporary file beside the output and is moved into place
// only when complete. Any thread; one call per document; the password lives
// only for the call. Never throws: a failure comes back as the user's words.

#include "bates/batesoptions.h"

#include <QString>
#include <variant>

namespace bates
{

struct StampFailure {
    QString reason; // e.g. "the password does not open it"
};

// On success, the number of pages stamped (the numbers used), and the version
// the copy was raised to so that its password protection stays ("" when it
// keeps the source's).
struct Stamped {
    qint64 pages = 0;
    QString raisedTo;
};
using StampResult = std::variant<Stamped, StampFailure>;

// Stamps `source` (opened with `password`) from `firstNumber` on and writes the
// copy to `output`. The options give the number's text, face, size, colour,
// corner and page handling.
StampResult stampDocument(const QString &source, const QString &password, const QString &output,
                          const BatesOptions &options, qint64 firstNumber);

} // namespace bates
