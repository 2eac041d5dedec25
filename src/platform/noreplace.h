#pragma once
// A rename that never replaces a file, on any file system. Plain C++ without
// Qt: the application and its file-call helper (src/tools/filecalls) make it
// alike.

namespace platform
{

// Renames `from` in the folder open as `fromFolder` to `to` in `toFolder`
// (AT_FDCWD: relative to the working folder) unless `to` is taken:
// renameat2 with RENAME_NOREPLACE; where the file system does not know that
// flag (NFS), a second name and then the old one removed, so the new name is
// never taken from another file; where it has no hard links either, a look
// and a rename (another program could take the name between the two). 0, or
// the errno (EEXIST: the name is taken; EXDEV: another file system).
int renameNoReplace(int fromFolder, const char *from, int toFolder, const char *to);

} // namespace platform
