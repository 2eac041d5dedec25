#pragma once
// The TIFF writer the automator converts with in the application: the image
// conversion's multipage writer, given the automator's settings.

#include "automator/hotfolderloop.h"

namespace automator
{

TiffWriter applicationTiffWriter();

} // namespace automator
