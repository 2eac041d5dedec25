#pragma once
// TIFF pages and multipage TIFF files.
//
// encodeTiffPage() turns one picture into a complete one-page TIFF held in
// memory, with the compression, page kind and descriptive tags of its options;
// it touches no file and may run on any thread, several at once, so pages are
// compressed in parallel. A single-page output is those bytes written out.
//
// MultipageTiffWriter gathers encoded pages into one file in the order they are
// appended: each page's strips are copied as they are (no second compression).
// It writes to the publisher's temporary file beside the target and moves the
// file into place only on commit(); a writer dropped before commit() removes
// what it wrote. One writer belongs to one thread.
// No call throws; failures come back as the user's words: the reason alone
// ("the disk is full"), for a line that names the file itself.

#include "convert/tiffcompression.h"
#include "platform/publisher.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>

#include <QString>
#include <memory>

namespace convert
{

// The page kind and file compression of a compression code of the table in
// tiffcompression.h; an unknown code is an uncompressed colour page.
TiffPageKind tiffPageKind(int compressionCode);
int tiffFileCompression(int compressionCode);

// The TIFF form of a date and time, "YYYY:MM:DD HH:MM:SS".
QString tiffDateTime(const QDateTime &when);

struct TiffPageOptions {
    int compression = 1;    // a compression code as above; unknown codes write none
    int jpegQuality = 75;   // for code 7
    double resolution = 72; // dots per inch, both directions
    QDateTime dateTime;     // DateTime tag; an invalid value means now
    QString software = QStringLiteral("Folvane v" FOLVANE_VERSION);
    QString copyright;        // Copyright tag when not empty
    QString documentName;     // DocumentName tag when not empty
    QString imageDescription; // ImageDescription tag when not empty
};

struct EncodedTiffPage {
    QByteArray bytes; // a whole one-page TIFF; empty when encoding failed
    QString error;    // why, in the user's words (the reason alone)
    bool ok() const { return !bytes.isEmpty(); }
};

// Pictures with transparency are laid on white first. Bilevel pages are grey
// pixels below 128 as black.
EncodedTiffPage encodeTiffPage(const QImage &picture, const TiffPageOptions &options);

// The picture cut to black and white by the bilevel rule, kept as RGB pixels.
QImage blackAndWhite(const QImage &picture);

class MultipageTiffWriter
{
public:
    explicit MultipageTiffWriter(const QString &targetPath);
    ~MultipageTiffWriter(); // removes the temporary file unless committed
    MultipageTiffWriter(const MultipageTiffWriter &) = delete;
    MultipageTiffWriter &operator=(const MultipageTiffWriter &) = delete;

    QString targetPath() const { return m_output.targetPath(); }
    // The file being written; whole once close() succeeded.
    QString temporaryPath() const { return m_output.temporaryPath(); }
    int pageCount() const { return m_pages; }

    // Adds a page made by encodeTiffPage(). The first call creates the file.
    bool append(const EncodedTiffPage &page);
    // A page written straight into the file a band of rows at a time, for a
    // page too large to be held whole: beginPage() with the page's size, then
    // its rows from the top in consecutive bands (any height each, the page's
    // width), then endPage() once every row is in. Another page may not be
    // appended in between. A failure leaves the file unusable, as append()'s.
    bool beginPage(QSize size, const TiffPageOptions &options);
    bool appendRows(const QImage &band);
    bool endPage();

    // Finishes the file under its temporary name (after-steps may then work on
    // it). A writer without pages has nothing to close and fails.
    bool close();
    // Moves the closed file into place as `options` say; targetPath() is then
    // where it stands.
    bool commit(const platform::PublishOptions &options = {});
    QString error() const { return m_error; }

private:
    bool fail(const QString &why);
    bool openFile();
    bool broken(); // the file is no longer written; the reason as error()

    struct File;
    platform::PendingFile m_output;
    std::unique_ptr<File> m_file;
    int m_pages = 0;
    bool m_closed = false;
    // The page being written in bands: its size and kind, and the rows in.
    QSize m_bandedSize;
    int m_bandedKind = 0;
    int m_rowsIn = 0;
    QString m_error;
};

} // namespace convert
