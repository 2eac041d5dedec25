#pragma once
// A rename that never replaces a file, on any file system. Plain C++ without
// Qt: the application and its file-call helper (src/tools/filecalls) make it
// alike.

namespace platform
{

// Added to the errno a rename's `oldNameKept` gets where the old name could
// not be removed and the share cannot tell whether it still names the file
// (its two names show different numbers): it may be another file's by now.
// Above every errno.
inline constexpr int kNamesNotToldApart = 1 << 16;

// Renames `from` in the folder open as `fromFolder` to `to` in `toFolder`
// (AT_FDCWD: relative to the working folder) unless `to` is taken:
// renameat2 with RENAME_NOREPLACE; where the file system does not know that
// flag (FUSE, NFS, SMB), a second name by link(), which is never made over a
// taken one, and then the old name removed; where it takes no second name
// either (a folder, vfat, some SMB shares), a look and a rename (another
// program could take the name between the two). 0, or the errno (EEXIST:
// the name is taken, also by `from` itself or another name of its file, or
// by another program's file put there right after the link, as a share that
// tells files apart says; EXDEV: another file system). Where another program took the old name away
// in between, the file is under its new name alone, and that is a rename
// made.
//
// The old name goes only while it still names the file the link was made
// from: a descriptor held on it from before the link is compared with a
// look at it just before it goes, asked of the share itself where it can
// tell files apart rather than of what it kept of an earlier look. On some
// shares the two names of one file show different numbers (they number
// their names), and a name may keep its number whatever file another
// program puts under it: there the look asks only what this system knows
// already, as asking the share would tell no more and leave the old name
// longer for another program to put its file under. Once the link made the
// new name, it is never taken back, on any share: where the old name cannot
// be removed, another program may put its file there at any moment, and the
// new name may be all the file has left.
// Where the old name may now be another file's, cannot be looked at or
// cannot be removed, it stays: the file then has both names, `oldNameKept`
// (where given) gets why (EEXIST: the old name may name another file now;
// else the errno of the look or of the removal, with kNamesNotToldApart
// added where the share cannot tell whether the old name still names the
// file), and the answer is that errno (EBUSY for EEXIST, so that a caller
// that tries the next free name does not).
int renameNoReplace(int fromFolder, const char *from, int toFolder, const char *to,
                    int *oldNameKept = nullptr);

} // namespace platform
