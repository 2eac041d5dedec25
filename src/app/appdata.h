#pragma once
// The application-data folder, where the features keep their files (the copy
// of the watermark picture, the records of chosen folders, the run's working
// files). It is the child of the user's application-data folder named by the
// bundle identifier that Info.plist holds, or "Not Found" when Info.plist
// cannot be read, which then names the folder. Any thread.

#include <QString>

namespace appdata
{

// The folder's path; it may not exist yet.
QString folder();

// The folder's path after making sure that it exists; empty when it cannot be made.
QString ensureFolder();

} // namespace appdata
