#pragma once
// Loads the pictures that the preview of the conversion list shows: the first
// page of the selected file, a chosen page, and the page of the full-page view.
// Each call opens the file itself and returns its own picture; the preview
// never shares a picture with a conversion run.

#include "lists/endings.h"

#include <QImage>
#include <QString>

namespace lists
{

struct PreviewPicture {
    QImage image;                // null when nothing could be loaded
    bool tiffUnreadable = false; // a TIFF page failed: the user is told "Unable to Read Image"
};

// Page `pageNumber` (from 1) of the file for the small preview: a JPEG as a
// thumbnail at most twice the viewer's width on its longer side, a TIFF page
// at most 5000 pixels a side, a PNG whole, a PDF page at 72 dpi on white
// (unlocked with `password` when it is encrypted). Files of no preview kind
// give no picture.
PreviewPicture loadPreviewPage(const QString &path, int pageNumber, const QString &password, int viewerWidth);

// The same page for the full-page view: a TIFF page at most 20000 pixels a
// side, a PDF page at 144 dpi, a JPEG or PNG whole (its first picture).
PreviewPicture loadFullPage(const QString &path, int pageNumber, const QString &password);

inline constexpr int smallPreviewTiffLimit = 5000;
inline constexpr int fullPageTiffLimit = 20000;

} // namespace lists
