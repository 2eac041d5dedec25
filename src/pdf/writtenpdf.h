#pragma once
// The application's own look at a PDF output before it takes its name. qf
// writes every PDF output and reads it back itself, but what it says is the
// word of another program: an output is published only when it is a PDF that
// opens with the pages the run put in, as the application sees it.
//
// No PDF is parsed in this process. The look here is at the file's first and
// last bytes: a PDF begins with "%PDF-" and qf's writer ends it with
// "%%EOF", so a file left empty or cut short has no such end. Its pages are
// counted by a page helper (platform::PageHelperPool), which opens the file
// as a reader would, in a process of its own. Where the helper cannot tell
// for reasons of its own (it could not be started, or the file needs more
// memory or work than a page reader may give one document), the look at the
// bytes stands alone: a file that qf read back whole is not refused because a
// reader had no room for it.
//
// Any thread but the window's: the page count blocks its caller.

#include "platform/result.h"

#include <QString>
#include <atomic>
#include <optional>

namespace pdf
{

// The pages of `file` (read through `descriptor` when >= 0), opened with
// `password`, as the lists show them: counted by a page helper, which reads
// it as a PDF whatever its name ends in. None when the helper could not tell
// (see above); a failure when the file does not open.
platform::Result<std::optional<qint64>> pagesAsListed(const QString &file, const QString &password,
                                                      int descriptor = -1, const std::atomic<bool> *stop = nullptr);

// Whether `file` is a PDF of `pages` pages, opened with `password` (none when
// it is not encrypted); else WriteFailed with why, in words that follow
// "<name> could not be written: ". Once `stop` turns true the page helper's
// count ends, and so does the look: Stopped ("the run was stopped").
platform::Status checkWrittenPdf(const QString &file, const QString &password, qint64 pages,
                                 const std::atomic<bool> *stop = nullptr);

// The same for a copy of one file, `source` (read through `sourceDescriptor`
// when >= 0), whose `pages` are as qf counted them in it. Where libqpdf and
// readers count a damaged file's pages otherwise, the copy is read as the
// source is: it stands too when the page helper counts as many pages in it
// as in the source, opened with the same password.
platform::Status checkWrittenCopy(const QString &file, const QString &password, qint64 pages,
                                  const QString &source, int sourceDescriptor = -1,
                                  const std::atomic<bool> *stop = nullptr);

} // namespace pdf
