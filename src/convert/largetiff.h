#pragma once
// One page of a TIFF file as a picture no larger than a size limit: a page
// within the limit comes at its own size, a larger one is shrunk while it is
// decoded, band by band, so that its longer side is the limit. Everything
// happens in this process: no helper program and no work file, so a failed
// read can never hand back a page of another file.
//
// Returns a value; the caller owns the picture. Safe on any thread.

#include <QImage>
#include <QString>

namespace largetiff
{

// What the user is told when a page cannot be read.
inline constexpr const char *unreadableMessage = "Unable to Read Image";

struct Page {
    QImage image;   // null when the page could not be read
    QString reason; // the library's reason, for diagnostics; never shown alone
    bool ok() const { return !image.isNull(); }
};

// pageNumber counts from 1. The small preview passes 5000, the full-page view
// and the conversion run 20000.
Page loadtiff(const QString &path, int limit, int pageNumber);

} // namespace largetiff
