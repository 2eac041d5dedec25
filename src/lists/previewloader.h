#pragma once
// Loads the pictures that the preview of the conversion list shows: a page of
// the selected file for the small preview, and the page of the full-page view.
// Every page is rendered or decoded by the page helper process at the size it
// is shown at, so no file can take the application's memory or end it. Each
// call returns its own picture; the preview never shares a picture with a
// conversion run.
//
// A previewed file is opened once, for every page asked of it (PreviewFile),
// and its pages are read through that open file with the state it was opened
// with, as a run reads its files: a share that stops answering is not asked
// by the file's name again for each page chosen, and the previews' helpers
// take their turn in its mount (platform::PageHelperPool::shared()), so that
// one helper at most sleeps there, whatever page is chosen and however often.
//
// The calls block until the helper answers: call them off the window thread.

#include "lists/endings.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/filenames.h"
#include "platform/result.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <mutex>
#include <optional>

namespace lists
{

struct PreviewPicture {
    QImage image;                // null when nothing could be loaded
    bool tiffUnreadable = false; // a TIFF page failed: the user is told "Unable to Read Image"
    bool stopped = false;        // overtaken by a newer request: nothing to show or say
    bool missing = false;        // no file is there (moved or deleted), or no regular file
};

// A file a preview shows, opened for the first page asked of it (off the
// window thread: a file of a share is opened by the file-call helper and
// comes as its handle) and kept open for the next ones; an open that did not
// succeed (stopped, unanswered, no such file) is tried again by the next
// page. Closed when it goes (a handle's close waits on nothing). Thread-safe.
class PreviewFile
{
public:
    explicit PreviewFile(QString path) : m_path(std::move(path)) {}
    ~PreviewFile();
    PreviewFile(const PreviewFile &) = delete;
    PreviewFile &operator=(const PreviewFile &) = delete;

    const QString &path() const { return m_path; }
    // The file open, opened now when no page has opened it yet.
    platform::Result<platform::OpenedDocument> opened();
    // A page of it (0-based), as PageHelperPool::render() draws it, read by
    // the previews' helpers through the open file; the calls on the file end
    // with `cancel`.
    platform::Result<platform::HelperPage> render(const QString &password, int page, int maxWidth,
                                                  int maxHeight, double maxDpi,
                                                  const std::atomic<bool> *cancel);

private:
    const QString m_path;
    std::mutex m_mutex;
    std::optional<platform::OpenedDocument> m_opened;
};

// Page `pageNumber` (from 1) of the file for the small preview, fitted into
// `box` (the viewer's size in device pixels): a PDF page at most at 72 dpi on
// white (unlocked with `password` when it is encrypted), a TIFF page, a JPEG or
// PNG picture. Files of no preview kind give no picture.
PreviewPicture loadPreviewPage(PreviewFile &file, int pageNumber, const QString &password, const QSize &box,
                               const std::atomic<bool> *cancel = nullptr);

// The same page for the full-page view: a PDF page at most at 144 dpi, any
// page at most fullPageSide pixels a side.
PreviewPicture loadFullPage(PreviewFile &file, int pageNumber, const QString &password,
                            const std::atomic<bool> *cancel = nullptr);

// The same for a file opened for this one page.
PreviewPicture loadPreviewPage(const QString &path, int pageNumber, const QString &password, const QSize &box,
                               const std::atomic<bool> *cancel = nullptr);
PreviewPicture loadFullPage(const QString &path, int pageNumber, const QString &password,
                            const std::atomic<bool> *cancel = nullptr);

inline constexpr int fullPageSide = 6000;

} // namespace lists
