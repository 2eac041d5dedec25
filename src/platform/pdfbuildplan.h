#pragma once
// What an output PDF is built from, as a value that can cross to another
// process: the sources (path and password), the steps in the order they were
// taken (pages copied or drawn through a transform, JPEG files and coded
// pictures as pages, overlays, what is kept of a source), and the save with
// its document information, protection and version.
//
// The application records a plan (pdf/pdfbuilder.h) without reading any PDF;
// the bundled qf replays it with libqpdf (platform/pdfwriter.h) under its
// memory limit and deadline. A plan holds passwords, so its bytes travel only
// over qf's standard input, never in a file or on a command line. Pictures
// and overlays are not in the plan: they wait, already coded, in a private
// work file whose byte ranges the steps name.
//
// Plain values, any thread. Parsing refuses anything it does not know.

#include "platform/filestate.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <optional>
#include <vector>

namespace platform
{

// The sides a PDF page may have, in points.
inline constexpr double minPdfPageSide = 3;
inline constexpr double maxPdfPageSide = 14400;

// A page's media box in its own user space and its /Rotate, normalised to 0,
// 90, 180 or 270.
struct PdfPageGeometry {
    QRectF mediaBox;
    int rotate = 0;

    // The size as the page is shown, rotation applied.
    QSizeF displayedSize() const;
    bool operator==(const PdfPageGeometry &) const = default;
};

struct PdfSaveOptions {
    QString title, subject, keywords, author, creator, producer;
    QString userPassword, ownerPassword; // both empty: no encryption
    bool allowCopy = false;
    bool allowPrint = false;
    bool aes256 = false;    // else AES-128
    QString version;        // the header version, "1.4" ... "2.0"; empty: the writer's choice
    int expectedPages = -1; // the reopened file must hold this many pages (-1: what was built)
    bool operator==(const PdfSaveOptions &) const = default;
};

// Whether `password` can be written in PDF's single-byte encoding (the older
// encryption takes no other).
bool pdfDocEncodable(const QString &password);

// A state as the words "<device> <inode> <size> <modified> <changed>" of a
// line, and back from five such words.
QByteArray fileStateWords(const FileState &state);
std::optional<FileState> fileStateFromWords(const QList<QByteArray> &words);
// Why a source is no longer read: "<name> was changed during the run".
QString changedSourceWords(const QString &name);
// The line of a source a run leaves out for that: "<name> was changed during
// the run and is left out".
QString leftOutWords(const QString &name);

struct PdfBuildSource {
    QString path;
    QString password;
    FileState state; // as it was read; the replay refuses a file that differs
    // The descriptor the application opened the file with at the start of
    // its run, which qf inherits under the same number and reads through
    // (a file renamed over the name later is not read); -1: read by path.
    int descriptor = -1;
    // A digest of the file's bytes as the run first read them (empty: not
    // taken yet). A file libqpdf warns of, or whose pages do not read back,
    // is compared with it: a file damaged alike at every read is the same
    // file, one whose bytes differ changed.
    QByteArray digest{};
    // Left out of the output by the application (it ended the program that
    // read it before): its pages are not taken, and it is not read.
    bool leftOut = false;
    bool operator==(const PdfBuildSource &) const = default;
};

// A byte range of the plan's picture file.
struct PdfPictureBytes {
    qint64 offset = 0;
    qint64 length = 0;
    bool operator==(const PdfPictureBytes &) const = default;
};

struct PdfBuildStep {
    enum class Kind {
        SourcePage,      // source, index
        DrawnSourcePage, // source, index, size, transform
        JpegFilePage,    // path, width, height, colourspace, size
        PicturePage,     // bytes, width, height, grey, jpeg, size
        Overlay,         // page, key, bytes, transform, shownHeight
        KeepInfo,        // source
        KeepViewing,     // source
        Prune,
    };
    Kind kind = Kind::SourcePage;
    int source = -1;
    int index = -1; // the source's page, or the page an overlay goes on
    QSizeF size;
    QTransform transform;
    QString path;
    QString key;
    PdfPictureBytes bytes;
    int width = 0, height = 0;
    int colourspace = 0; // a JPEG's, as libjpeg-turbo names it
    bool grey = false;
    bool jpeg = false;
    double shownHeight = 0;
    bool operator==(const PdfBuildStep &) const = default;
};

struct PdfBuildPlan {
    QString level;    // zlib's level ("1" to "9") for what the writer compresses
    QString pictures; // the work file the steps' byte ranges are in; "" for none
    std::vector<PdfBuildSource> sources;
    std::vector<PdfBuildStep> steps;
    QString name; // the output's name, for messages
    PdfSaveOptions save;
    bool operator==(const PdfBuildPlan &) const = default;

    QByteArray toBytes() const;
    static std::optional<PdfBuildPlan> fromBytes(const QByteArray &bytes);
};

} // namespace platform
