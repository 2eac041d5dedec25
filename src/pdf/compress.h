#pragma once

// Making a finished PDF smaller, over libqpdf and libjpeg. The runs call these
// only inside the bundled qf (pdf/qfprocess.h), under its memory limit and
// deadline; the application's own process never rewrites a user's PDF.
//
// compresspdf re-encodes the 8-bit grey, RGB and CMYK pictures of a PDF as
// JPEG at the quality of a compression level (level 1: Flate, lossless), and
// at levels 1 to 4 first shrinks those that every drawing shows finer than the
// level's resolution, replacing a picture only when its new stream is
// smaller; other pictures, fonts, vectors and the file's encryption stay as
// they are. OptimizePDF rewrites a PDF as qpdf's program would with the
// optimizer's options (recompressed streams, object streams, optimised
// pictures, linearised, a forced version).
//
// Only regular files are read: a pipe or a device under a file's name is
// refused at once (a file that does not open), never waited on.
// perlpdfversionoptimize sets the version in the header line at offset 0.
//
// Threads: every function may run on any thread, several at once on different
// files. The one process-wide value is zlib's level inside libqpdf: a run sets
// it once with setcompressionlevel before its first file.
//
// Nothing throws. Passwords are taken as values and kept only for the call;
// they never reach a command line or a message. A result file is written under
// a unique name beside its destination, reopened and page-counted, and only
// then renamed onto the destination, so no half-written file ever bears a real
// name.

#include "pdf/protection.h"

#include <QString>
#include <QtGlobal>

#include <optional>

class QPDF;

namespace qpdfencryptor
{

// JPEG quality of a level text ("1" to "9"); any other text is level "2".
// 0 means the level keeps pictures lossless.
int jpegqualityforlevel(const QString &level);

// Samples per inch above which a level shrinks pictures (to that many), as
// drawn on their pages; 0 when it keeps their resolution. Text as above.
int resolutionforlevel(const QString &level);

// Pictures whose decoded samples would exceed this are left as they are, so a
// stream that inflates without end (or a 30000 x 30000 page) never fills the
// memory.
constexpr qint64 imagebudgetbytes = 256LL * 1024 * 1024;

// How far the streams of a file may unpack before the file is rewritten.
// Rewriting holds a stream's data while it compresses it, and a content
// stream many times over where it must be parsed (inline pictures, where
// pictures are drawn), so a small file whose streams unpack to gigabytes
// would take the memory; such a file is measured first (each stream decoded
// once into a counter, never held) and left as it is. Tests lower the limits
// to stay quick.
struct DecodeBudget {
    qint64 stream = 64LL * 1024 * 1024;     // one stream other than a picture
    qint64 file = 2LL * 1024 * 1024 * 1024; // every stream measured, together
};

// Re-encodes the pictures of `input` at the level's quality. True when the
// result was smaller than the input and now stands at `output` (the input is
// never changed). Otherwise `output` is removed if present and, when
// keepinput is false, the input is moved to `output`. A locked input is
// opened with the owner password, else the user password.
// A file whose streams unpack past `budget` is not compressed.
// `why` (when given) gets the reason of a false answer.
enum class CompressOutcome { Smaller, NoGain, Refused, Damaged, WrongPassword };
bool compresspdf(const QString &input, const QString &output, const QString &level,
                 const QString &ownerpassword, const QString &userpassword, bool keepinput,
                 const DecodeBudget &budget = {}, CompressOutcome *why = nullptr);

// What a PDF is, read with libqpdf: whether it opened (with the password, if
// any), its page count, encryption, version and the lowest version that keeps
// its encryption ("" when any version does). With checkimages, also whether
// every picture decodes within the budget, and whether every stream unpacks
// within `budget`: streams that could inflate past it are decoded once,
// counted and dropped, so this costs time but no memory.
struct PdfFacts {
    bool opened = false;
    bool wrongpassword = false;
    int pages = 0;
    bool encrypted = false;
    QString version;                      // "1.7", or "1.7.8" with an extension level
    QString versionfloor;                 // versionfloorof; "" when not encrypted
    std::optional<Protection> protection; // protectionof; none when not encrypted
    bool imagesfitbudget = true;          // only when asked to check
    bool streamsfitbudget = true;         // only when asked to check
    // A page or form may draw an inline picture (pdf/inlineimages.h); only
    // asked when checking, and only once the streams fit the budget.
    bool inlineimages = true;
    // Every object stream unpacks within the budget's stream limit; checked
    // always, before any object is read from one (libqpdf unpacks an object
    // stream whole to read one object of it). When not, the file is not opened.
    bool objectstreamsfit = true;
    // The error (errno) a read of the file's bytes met, 0 when none did: the
    // disk or share it lies on failed, and the file is not opened.
    int readerror = 0;
};
PdfFacts readpdffacts(const QString &path, const QString &password, bool checkimages = false,
                      const DecodeBudget &budget = {});

// The lowest version whose writer keeps the open document's encryption:
// "1.3" for 40-bit RC4, "1.4" for 128-bit RC4, "1.5" for RC4 through crypt
// filters, "1.6" for AES-128, "1.7.8" for AES-256; "" when it is not encrypted.
QString versionfloorof(QPDF &pdf);

// The status line of a file written at a higher version than asked, so that
// its password protection stays.
QString keptprotectionline(const QString &name, const QString &version);

// The higher of two version texts ("1.4", "1.7.8"); an empty text loses.
QString higherversion(const QString &a, const QString &b);

// The PDF version list's entry for a row index: 0 is `sourceversion`; an index
// outside 0 to 14 gives "".
QString pdfversionforindex(int index, const QString &sourceversion);

// zlib's level inside libqpdf for every file written from now on ("1" to "9";
// other texts leave it unchanged). Process-wide: call once per run, before any
// file starts.
void setcompressionlevel(const QString &level);

struct OptimizeResult {
    int exitcode = 2; // qpdf's: 0 fine, 3 fine with warnings, 2 failed
    QString version;  // the version written, raised to the encryption's floor
    bool versionraised = false;
    QString message;          // what went wrong, in the user's words; "" when fine
    bool refused = false;     // its streams unpack past the budget
    bool writefailed = false; // the output could not be written (`message` says why)
    int readerror = 0;        // a read of the input failed (errno; `message` is the system's words)
    PdfFacts written;         // the output as read back from its file, when it stands
    bool ok() const { return exitcode == 0 || exitcode == 3; }
};

// Rewrites `input` into `output` as the qpdf program does with the options
// the optimizer gives it (pdf/optimizedwrite.h), reading the file once; "1.7"
// is written as 1.7 at extension level 8. Every stream is deflated once, at
// `level`; a Flate picture keeps its own stream unless the new one is
// smaller. A version below what the input's encryption needs is raised to
// it, since a lower one would silently drop the protection; the protection
// itself is kept as the input has it (pdf/keptencryption.h), and a rewrite
// that reads back with another (method, revision, permissions) fails. The
// output is written under a unique name beside `output`, read back, and
// renamed onto it only on exit 0 or 3. A file whose streams unpack past `budget` is not
// rewritten (exit 2, with a message).
OptimizeResult OptimizePDF(const QString &input, const QString &version, const QString &password,
                           const QString &level, const QString &output, const DecodeBudget &budget = {});

// The version of the "%PDF-x.y" header at offset 0 of `file` ("1.4"); "" when
// it has no such header or cannot be read.
QString headerversion(const QString &file);

// Sets the version of the "%PDF-x.y" header at offset 0 of `file` to the list
// entry of `index` (0: `sourceversion`), raised to `minimum` when that is
// higher. Only the header is touched. True when the header now carries the
// version; false when the file has no such header or the version is no x.y.
bool perlpdfversionoptimize(const QString &file, int index, const QString &sourceversion,
                            const QString &minimum = {});

} // namespace qpdfencryptor
