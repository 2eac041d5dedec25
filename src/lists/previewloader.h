#pragma once
// Loads the pictures that the preview of the conversion list shows: a page of
// the selected file for the small preview, and the page of the full-page view.
// Every page is rendered or decoded by the page helper process at the size it
// is shown at, so no file can take the application's memory or end it. Each
// call returns its own picture; the preview never shares a picture with a
// conversion run.
//
// The calls block until the helper answers: call them off the window thread.

#include "lists/endings.h"
#include "platform/result.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>

namespace lists
{

struct PreviewPicture {
    QImage image;                // null when nothing could be loaded
    bool tiffUnreadable = false; // a TIFF page failed: the user is told "Unable to Read Image"
    bool stopped = false;        // overtaken by a newer request: nothing to show or say
    bool missing = false;        // no file is there (moved or deleted), or no regular file
};

// Page `pageNumber` (from 1) of the file for the small preview, fitted into
// `box` (the viewer's size in device pixels): a PDF page at most at 72 dpi on
// white (unlocked with `password` when it is encrypted), a TIFF page, a JPEG or
// PNG picture. Files of no preview kind give no picture.
PreviewPicture loadPreviewPage(const QString &path, int pageNumber, const QString &password, const QSize &box,
                               const std::atomic<bool> *cancel = nullptr);

// The same page for the full-page view: a PDF page at most at 144 dpi, any
// page at most fullPageSide pixels a side.
PreviewPicture loadFullPage(const QString &path, int pageNumber, const QString &password,
                            const std::atomic<bool> *cancel = nullptr);

inline constexpr int fullPageSide = 6000;

} // namespace lists
