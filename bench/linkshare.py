#!/usr/bin/python3
"""linkshare.py SOURCE MOUNTPOINT [--files] [--refuse NAME [--replace-after-link | --replace-after-refusal]]

A share for bench/run_renamerace_bench.sh: SOURCE mounted at MOUNTPOINT through FUSE (libfuse 2, which
knows no RENAME_NOREPLACE), with hard links. The library numbers the names it is asked for: two names of
one file show different numbers, and a name keeps its number whatever file another client of the share
puts under it. With --files, the share shows the files' own numbers instead, and the kernel keeps what
they showed for a second. With --refuse NAME, removing a file of that name fails with EBUSY, and with
--replace-after-link another client puts its file ("theirs" and the rest of the linked file's bytes after
its first four) under the old name of every link as soon as the link is made; with
--replace-after-refusal, it does so under the name whose removal was refused, 0 to 1 ms after the
refusal. For the benchmark only; never part of the application."""
import errno, os, random, sys, threading
sys.path.insert(0, "/usr/lib/python3/dist-packages")
from fusepy import FUSE, Operations, FuseOSError  # noqa: E402

if len(sys.argv) < 3:
    sys.exit(__doc__)
source, mountpoint = sys.argv[1], sys.argv[2]
refused = sys.argv[sys.argv.index("--refuse") + 1] if "--refuse" in sys.argv else None
replaced = "--replace-after-link" in sys.argv
replacedAfterRefusal = "--replace-after-refusal" in sys.argv


def real(path):
    return os.path.join(source, path.lstrip("/"))


def call(function, *arguments):
    try:
        return function(*arguments)
    except OSError as e:
        raise FuseOSError(e.errno)


def putTheirs(name, only=None):
    """Another client's file under `name`: "theirs" and the bytes after the first four of the file there;
    with `only`, where the file there still holds those bytes (a late timer leaves the next try's file)."""
    try:
        with open(real(name), "rb") as mine:
            bytes = mine.read()
        if only is not None and bytes != only:
            return
        with open(real(name) + ".theirs", "wb") as theirs:
            theirs.write(b"theirs" + bytes[4:])
        os.rename(real(name) + ".theirs", real(name))
    except OSError:
        pass


class Share(Operations):
    def getattr(self, path, fh=None):
        st = call(os.lstat, real(path))
        keys = ["st_atime", "st_ctime", "st_gid", "st_mode", "st_mtime", "st_nlink", "st_size", "st_uid"]
        return {k: getattr(st, k) for k in keys + (["st_ino"] if "--files" in sys.argv else [])}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(real(path))

    def open(self, path, flags):
        return call(os.open, real(path), flags)

    def create(self, path, mode, fi=None):
        return call(os.open, real(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        call(os.truncate, real(path), length)

    def release(self, path, fh):
        os.close(fh)

    def unlink(self, path):
        if refused and os.path.basename(path) == refused:
            if replacedAfterRefusal:
                try:
                    with open(real(path), "rb") as now:
                        threading.Timer(random.uniform(0, 0.001), putTheirs, [path, now.read()]).start()
                except OSError:
                    pass
            raise FuseOSError(errno.EBUSY)
        call(os.unlink, real(path))

    def link(self, target, name):
        # target: the new name; name: the file's name so far
        call(os.link, real(name), real(target))
        if replaced:
            putTheirs(name)

    def rename(self, old, new):
        call(os.rename, real(old), real(new))

    def utimens(self, path, times=None):
        call(os.utime, real(path), times)


FUSE(Share(), mountpoint, foreground=True, nothreads=False, use_ino="--files" in sys.argv)
