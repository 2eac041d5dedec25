#pragma once
// The application-data folder where the pages keep their files (the copy of the
// watermark picture, the record of the chosen save folder). Named in this one
// place so that it can follow the bundle identifier that Info.plist holds.

#include <QString>

namespace pagefiles
{

// The folder's path; it may not exist yet.
QString applicationDataFolder();

// The folder's path after making sure that it exists; empty when it cannot be made.
QString ensuredApplicationDataFolder();

} // namespace pagefiles
