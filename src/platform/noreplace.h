#pragma once
// A rename that never replaces a file, on any file system. Plain C++ without
// Qt: the application and its file-call helper (src/tools/filecalls) make it
// alike.

namespace platform
{

// Renames `from` in the folder open as `fromFolder` to `to` in `toFolder`
// (AT_FDCWD: relative to the working folder) unless `to` is taken:
// renameat2 with RENAME_NOREPLACE; where the file system does not know that
// flag (FUSE, NFS, SMB), a second name by link(), which is never made over a
// taken one, and then the old name removed; where it takes no second name
// either (a folder, vfat, some SMB shares), a look and a rename (another
// program could take the name between the two). 0, or the errno (EEXIST:
// the name is taken, also by `from` itself or another name of its file;
// EXDEV: another file system). Where the old name cannot be removed, the
// new one goes again and the errno of the old one's removal is returned;
// should the new one stay too, the file keeps both names. Where another
// program took the old name away in between, the file is under its new name
// alone, and that is a rename made.
int renameNoReplace(int fromFolder, const char *from, int toFolder, const char *to);

} // namespace platform
