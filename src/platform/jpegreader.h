#pragma once
// JPEG pictures through libjpeg, with the facts a page needs: its resolution
// (EXIF IFD0 first, then the JFIF density) and the EXIF copyright.
//
// One rule for every run, whether it decodes a JPEG or passes its bytes into
// a PDF: a file whose first scan's data ends before a twentieth of that
// scan's rows (and before its first whole row) holds almost none of the
// picture its header declares and is damaged; one that misses less keeps
// what it has, the rest grey, as viewers show it. The reach of the data is
// measured without decoding (platform/jpegscan.h) before a decode takes
// memory for the picture: a file of several scans whole, a file of one scan
// as far as the rule asks (libjpeg measures the rest as its rows arrive). An
// arithmetic-coded file of one scan is measured by libjpeg: while it is
// decoded, or, when it is only inspected, decoded at an eighth of its size a
// few rows at a time. An arithmetic-coded file of several scans is measured
// only while it is decoded.
//
// A file of several scans (progressive) holds all its coefficients while it
// is decoded, at any scale: one that needs more than maxJpegWorkingBytes for
// them is too large to decode, and says so with its size before anything is
// allocated. A picture larger than a side limit is decoded at a reduced scale
// and shrunk while its rows arrive.
//
// Only a regular file is opened (platform::openDocumentFile). A read of it
// that meets an error (the disk or share it lies on gave one) fails the call
// as Unreadable, in the system's words for the error (readErrorWords), not
// as a file that ends there. Values only; any thread may call; nothing throws.

#include "platform/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>

namespace platform
{

struct ExifFacts {
    double xResolution = 0; // 0 when absent
    int resolutionUnit = 2; // 1 none, 2 inch, 3 centimetre
    QString copyright;
};

// Reads IFD0 of an EXIF block (the bytes after "Exif\0\0": a TIFF header and
// its directories). Offsets outside the block are ignored, never followed.
ExifFacts parseExif(const QByteArray &tiffBlock);

// The working memory the decoder may take for a file's coefficients.
inline constexpr qint64 maxJpegWorkingBytes = 512LL * 1024 * 1024;

// What a JPEG file's header states, and how far its data reaches.
struct JpegFacts {
    QSize size;          // pixels
    double dpi = 0;      // 0 when the file states none
    int colourSpace = 0; // libjpeg's J_COLOR_SPACE of the coded data
    bool progressive = false;
    qint64 workingBytes = 0; // what libjpeg holds to decode it, at any scale
    // The rows of MCUs of the first scan and how many of them the data holds
    // whole; rowsPresent is -1 where it was not measured (only the header
    // was read, or the scan is of a kind not measured).
    qint64 scanRows = 0;
    qint64 rowsPresent = -1;
};

// The header alone: nothing of the picture's data is read.
Result<JpegFacts> readJpegFacts(const QString &path);
// The header and the reach of the first scan's data; fails as Damaged where
// libjpeg would refuse the file at once, naming it by `shown`. Nothing is
// decoded.
Result<JpegFacts> inspectJpeg(const QString &path, const QString &shown);
Result<JpegFacts> inspectJpegBytes(QByteArrayView bytes, const QString &shown);

// The rule above: whether `rowsPresent` of `rows` are enough.
bool enoughOfTheScan(qint64 rows, qint64 rowsPresent);
// Damaged, "<shown> is damaged: it holds almost none of the picture its
// header declares", when the measured data breaks the rule.
Status checkJpegData(const JpegFacts &facts, const QString &shown);
// TooLarge, "<shown> is too large to decode (W × H)", when decoding would
// need more than maxJpegWorkingBytes.
Status checkJpegDecodable(const JpegFacts &facts, const QString &shown);

struct JpegPicture {
    QImage image;   // RGB32, or Grayscale8 for a grey JPEG
    double dpi = 0; // 0 when the file states none
    QString copyright;
};

// maxSide > 0 shrinks the picture so that its longer side is at most maxSide.
// Fails as Damaged (the rule above, or data libjpeg cannot decode) or as
// TooLarge (past the working memory, or a picture larger than any page).
Result<JpegPicture> readJpeg(const QString &path, int maxSide);

} // namespace platform
