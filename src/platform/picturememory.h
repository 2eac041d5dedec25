#pragma once
// Where the pixel buffers of decoded pictures are made. By default a picture
// is an ordinary QImage; the page helper process makes them in shared memory
// instead, so that a finished page is handed to the application without one
// more copy of its pixels.
//
// The readers of src/platform/ make their pictures here. Set the maker once,
// before any reading starts; any thread may make pictures.

#include <QImage>
#include <QSize>

namespace platform
{

using PictureMaker = QImage (*)(const QSize &size, QImage::Format format);

// A new, uninitialised picture of that size and format; null when there is not
// memory enough for it.
QImage newPicture(const QSize &size, QImage::Format format);

// Replaces the maker for the whole process; nullptr restores the default.
void setPictureMaker(PictureMaker maker);

} // namespace platform
