#pragma once
// Whether a picture is in colour: any pixel whose red, green and blue differ
// (no tolerance). A 1-bit or grey picture is never in colour. Pure; any thread.

#include <QImage>

namespace convert
{

bool isColorPicture(const QImage &image);

} // namespace convert
