#pragma once
// The helper's side of the picture memory: pages are decoded straight into
// shared memory, handed over without a copy, and the memory the application
// lends back is kept mapped from request to request. Helper process only:
// single-threaded.

#include "pagehelper/pagehelperprotocol.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace pagehelper
{

// A picture whose pixels live in a shared-memory file of their own: the
// helper's picture maker (platform::setPictureMaker), so that a page decoded
// there is handed over without a copy. Helper side only: single-threaded.
QImage newSharedPicture(const QSize &size, QImage::Format format);

// The sealed shared-memory file that carries the picture; -1 on failure. A
// picture made by newSharedPicture that nothing else holds gives its own file
// (the picture is released); any other is copied into a new one.
int pictureToMemory(QImage image);

// Whether a memory file could not be made since the last look because it
// would have passed this process's file-size limit; the look forgets it.
bool pastFileSizeLimit();

// A page's text (UTF-8) in a sealed memory file of its own; -1 on failure.
// The reader is platform::pagehelper::textFromMemory.
int textToMemory(const QByteArray &utf8);

// Helper side: the region lent with a request (-1 when none) is mapped and
// kept mapped for the requests after, and regions the application no longer
// holds are unmapped. Pictures made until endRequest() go into the lent
// region when it fits them, or into a new region named by the request's
// freshId. Takes ownership of `regionFd`.
void beginRequest(const platform::pagehelper::Request &request, int regionFd);
struct HandedOver {
    bool ok = false;
    int fd = -1;          // to send with the answer (the caller closes it), or -1
    quint64 regionId = 0; // the answer's regionId
};
// The finished picture, into recycled memory when there is some for it, else
// as pictureToMemory() hands it.
HandedOver handOver(QImage image);
void endRequest();
// Unmaps every region kept: an idle helper holds no picture memory.
void forgetRegions();

} // namespace pagehelper
