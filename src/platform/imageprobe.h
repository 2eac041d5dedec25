#pragma once
// JPEG and PNG pictures through Qt's image readers. The declared size of a file
// is checked before anything is decoded, so a small file that claims a giant
// picture fails with a reason instead of taking the machine's memory.
//
// Every call opens the file itself and returns values; any thread may call.

#include <QImage>
#include <QSize>
#include <QString>

#include "platform/result.h"

namespace platform
{

struct ImageProbe {
    bool ok = false;
    QString error;
    // Of a failure: Unreadable or Unanswered when the file's bytes could not
    // be read (`error` then holds the system's words for why), Stopped when
    // the work was stopped meanwhile.
    ErrorKind kind = ErrorKind::Damaged;
    QSize size;        // declared pixel size
    QByteArray format; // "jpeg", "png", ...
};

// What the file's first bytes state (read as platform/filenames.h reads a
// document: a call that does not return is let go).
ImageProbe probeImage(const QString &path);
// What probeImage() says of a picture it cannot read, told from the file's
// state alone (no byte of it is read): that it is not there, that it is
// empty, or that it is not a readable picture.
QString unreadPictureWords(const QString &path);

// The picture as opaque RGB32, its transparent parts laid on white.
QImage opaqueOnWhite(const QImage &image);

struct ImageRead {
    QImage image; // opaque RGB32, transparent parts on white; null on failure
    QString error;
};

// Reads the first picture of the file. maxSide > 0 shrinks it so that its
// longer side is at most maxSide (JPEG files are then decoded at a reduced
// scale directly); maxSide <= 0 reads it at its own size.
ImageRead readImage(const QString &path, int maxSide);

// The most memory a decoded picture may take.
inline constexpr qint64 maxDecodedImageBytes = 256LL * 1024 * 1024;

} // namespace platform
