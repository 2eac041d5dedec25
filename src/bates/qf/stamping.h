#pragma once
// Stamping one PDF with running Bates numbers, inside the bundled qf: the only
// place where a listed file is parsed for Bates, under qf's memory limit and
// deadline (the application asks through bates/stamper.h).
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
// Every page a reader shows is stamped (platform/pagetree.h), and a page whose
// box has no room is stamped in the box a reader shows it in
// (platform/pagebox.h), which the copy then carries. An entry of the page
// tree that cannot be read is left out of the copy, whose tree then holds
// and counts the pages stamped; the answer says how many pages the source's
// tree counts, so that the caller can name those not stamped.
//
// The copy is read back before it is answered for: it must open with the
// password, have every page, be encrypted when the source is, and give each
// page's drawing back as the source gives it (the same bytes, or the same
// failure); otherwise the answer is a refusal and the caller drops the file.
//
// One call per document, on one thread. Never throws; a failure comes back
// as the user's words.

#include "bates/stamprequest.h"
#include "platform/result.h"

#include <QString>

namespace bates
{

// Stamps the PDF read from the open descriptor `input` (taken over and
// closed), opened with `password`, and writes the copy into the existing
// empty file `output`. WrongPassword when the password does not open it;
// Unreadable, with the system's words for the error, when a read of its
// bytes failed, whatever else went wrong after it.
platform::Result<StampAnswer> stampInto(int input, const QString &password, const QString &output,
                                        const StampRequest &request);

} // namespace bates
