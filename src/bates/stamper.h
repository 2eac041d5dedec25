#pragma once
// Stamps one PDF with running Bates numbers and writes the stamped copy.
//
// The file is parsed and stamped in the bundled qf (bates/qf/stamping.h says
// how), under qf's memory limit and deadline, never in this process: a file
// whose page tree or streams would take gigabytes ends only a qf. The source
// is opened here first, and only when it is a regular file (a FIFO, a device
// or a folder under its name gets its reason, and no run waits on it); qf
// reads that very descriptor, so a file swapped after the look is not read
// instead. The password goes on qf's standard input, never on its command
// line.
//
// The copy goes to a temporary file beside the output, which qf writes and
// reads back, and is moved into place only when qf answered for it and the
// copy opens as a PDF of the pages qf numbered (pdf/writtenpdf.h). Any
// thread but the window's; one call per document; the password lives only
// for the call.
// Never throws: a failure comes back as the user's words.

#include "bates/batesoptions.h"
#include "pdf/qfprocess.h"
#include "platform/result.h"

#include <QString>
#include <atomic>
#include <variant>

namespace bates
{

struct StampFailure {
    QString reason; // e.g. "the password does not open it"
    // Unreadable: the file's bytes could not be read, and `reason` is the
    // system's words for why ("Input/output error"); Unanswered: a read of
    // it did not return.
    platform::ErrorKind kind = platform::ErrorKind::Damaged;
};

// On success, the number of pages stamped (the numbers used), the pages the
// list shows for the source (as many, or more where pages it counts cannot
// be found: those after the ones stamped), and the version the copy was
// raised to so that its password protection stays ("" when it keeps the
// source's).
struct Stamped {
    qint64 pages = 0;
    qint64 shown = 0;
    QString raisedTo;
};
using StampResult = std::variant<Stamped, StampFailure>;

// Stamps `source` (opened with `password`) from `firstNumber` on and writes the
// copy to `output`. The options give the number's text, face, size, colour,
// corner and page handling. Once `stop` turns true, qf (or the page helper
// that reads the copy back) is killed and nothing is written.
StampResult stampDocument(const QString &source, const QString &password, const QString &output,
                          const BatesOptions &options, qint64 firstNumber,
                          const std::atomic<bool> *stop = nullptr, const pdf::QfLimits &limits = {});

} // namespace bates
