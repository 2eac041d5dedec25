/*
 * Routes picture allocation through an atomic function pointer, falling back to an ordinary QImage
 * while none is set.
 */
#include "platform/picturememory.h"

#include <atomic>

namespace platform
{

namespace
{

std::atomic<PictureMaker> maker{nullptr};

} // namespace

QImage newPicture(const QSize &size, QImage::Format format)
{
    if (const PictureMaker make = maker.load())
        return make(size, format);
    return QImage(size, format);
}

void setPictureMaker(PictureMaker make)
{
    maker.store(make);
}

} // namespace platform
