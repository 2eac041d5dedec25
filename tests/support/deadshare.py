#!/usr/bin/python3
"""deadshare.py SOURCE MOUNTPOINT CONTROL

A share for tests: the files of SOURCE at MOUNTPOINT, through FUSE, to read
and to write, every look-up and stat reaching the server, and reads through
the kernel's page cache, as on an NFS mount: a reader of a page the server
holds waits on that page's lock, in the file system's wait, beside the read
ahead that never returns. While the file
CONTROL exists, the share's server answers nothing on a path that holds the
text CONTROL holds (every path when it holds none): a lookup, stat, open,
read, write, close (flush), fsync, a folder's listing, a change of a name and
the free space all wait, as on a network share whose server went away; a
close that waits so cannot be ended by any signal. A text "NAME@BYTES" waits
until a read of such a path reaches past BYTES first: the server goes away
in the middle of a reading, after the file was opened. A text "NAME#BYTES"
waits once the server has answered BYTES bytes of reads of such paths since
the control was written: the server goes away while readers of several
parts of a file wait for their bytes; "NAME#BYTES/RATE" answers those bytes
at RATE bytes a second in all, as a far share delivers them. A text
"NAME%BYTES" holds only the reads of such paths that reach past BYTES,
answering every other call: a share whose server stops answering for a part
of a file (its disk failing there). Each call held writes
its path as a line to CONTROL.held, so that a test knows when the share
holds one, and CONTROL.holding says how many are held now. Once
CONTROL.release exists the calls held fail with EIO, and every later one is
answered; a test removes it only once none is held.

Runs in the foreground until ended; needs /dev/fuse and the Debian packages
fuse3 and python3-fusepy. For the tests only."""
import errno
import os
import sys
import threading
import time

sys.path.insert(0, "/usr/lib/python3/dist-packages")
from fusepy import FUSE, FuseOSError, Operations  # noqa: E402

if len(sys.argv) != 4:
    sys.exit(__doc__)
SOURCE, MOUNTPOINT, CONTROL = sys.argv[1:]
RELEASE = CONTROL + ".release"
HELD = CONTROL + ".held"
HOLDING = CONTROL + ".holding"
_writing = threading.Lock()
_holding = 0


_gone = threading.Event()  # a reading went past the bytes the control names
_served = 0  # the bytes answered since the control was written ("#")


def dead(path, offset=0, size=0):
    """Whether the server answers nothing on `path` now (a read of `size`
    bytes of it from `offset`)."""
    global _served
    # Released, or no control: the next control begins afresh.
    if os.path.exists(RELEASE):
        _gone.clear()
        _served = 0
        return False
    try:
        with open(CONTROL) as control:
            text = control.read().strip()
    except OSError:
        _gone.clear()
        _served = 0
        return False
    served = "#" in text
    part = "%" in text
    name, at, past = text.partition("#" if served else "%" if part else "@")
    past = past.partition("/")[0]
    if name not in path:
        return False
    if part:
        return size > 0 and offset + size > int(past)
    if at and not _gone.is_set():
        if served:
            with _writing:
                if _served + size <= int(past):
                    _served += size
                    return False
        elif offset + size <= int(past):
            return False
        _gone.set()
    return True


_pacing = threading.Lock()
_free_at = 0.0  # when the share's link has sent what it was asked before


def pace(path, size):
    """A read of `size` bytes of `path` answered at the rate the control
    names, the share's reads one after another."""
    global _free_at
    try:
        with open(CONTROL) as control:
            text = control.read().strip()
    except OSError:
        return
    name, _, rest = text.partition("#")
    _, slash, rate = rest.partition("/")
    if not slash or name not in path:
        return
    with _pacing:
        _free_at = max(time.monotonic(), _free_at) + size / int(rate)
        done = _free_at
    time.sleep(max(0.0, done - time.monotonic()))


def count(change):
    """Adds `change` to the calls held now, and says how many."""
    global _holding
    with _writing:
        _holding += change
        with open(HOLDING + ".new", "w") as holding:
            holding.write(str(_holding))
        os.replace(HOLDING + ".new", HOLDING)


def hold(path, offset=0, size=0):
    """A call on a dead path waits until the share is released, then fails."""
    if not dead(path, offset, size):
        return
    with _writing, open(HELD, "a") as held:
        held.write(path + "\n")
    count(1)
    try:
        while not os.path.exists(RELEASE):
            time.sleep(0.1)
    finally:
        count(-1)
    raise FuseOSError(errno.EIO)


def answered(call):
    """Makes `call` on the source, its error as the share's."""
    try:
        return call()
    except OSError as e:
        raise FuseOSError(e.errno)


class Share(Operations):
    def _at(self, path):
        return os.path.join(SOURCE, path.lstrip("/"))

    def getattr(self, path, fh=None):
        hold(path)
        st = answered(lambda: os.lstat(self._at(path)))
        return {k: getattr(st, k) for k in ("st_atime", "st_ctime", "st_gid", "st_mode", "st_mtime",
                                            "st_nlink", "st_size", "st_uid")}

    def readdir(self, path, fh):
        hold(path)
        return [".", ".."] + answered(lambda: os.listdir(self._at(path)))

    def readlink(self, path):
        hold(path)
        return answered(lambda: os.readlink(self._at(path)))

    def open(self, path, flags):
        hold(path)
        return answered(lambda: os.open(self._at(path), flags))

    def create(self, path, mode, fi=None):
        hold(path)
        return answered(lambda: os.open(self._at(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode))

    def read(self, path, size, offset, fh):
        hold(path, offset, size)
        pace(path, size)
        return answered(lambda: os.pread(fh, size, offset))

    def write(self, path, data, offset, fh):
        hold(path)
        return answered(lambda: os.pwrite(fh, data, offset))

    def truncate(self, path, length, fh=None):
        hold(path)
        answered(lambda: os.truncate(self._at(path), length))

    def flush(self, path, fh):
        hold(path)
        return 0

    def fsync(self, path, datasync, fh):
        hold(path)
        answered(lambda: os.fsync(fh))
        return 0

    def release(self, path, fh):
        os.close(fh)
        return 0

    def unlink(self, path):
        hold(path)
        answered(lambda: os.unlink(self._at(path)))

    def rename(self, old, new):
        hold(old)
        hold(new)
        answered(lambda: os.rename(self._at(old), self._at(new)))

    def link(self, target, source):
        hold(target)
        hold(source)
        answered(lambda: os.link(self._at(source), self._at(target)))

    def mkdir(self, path, mode):
        hold(path)
        answered(lambda: os.mkdir(self._at(path), mode))

    def rmdir(self, path):
        hold(path)
        answered(lambda: os.rmdir(self._at(path)))

    def chmod(self, path, mode):
        hold(path)
        answered(lambda: os.chmod(self._at(path), mode))

    def chown(self, path, uid, gid):
        hold(path)
        answered(lambda: os.chown(self._at(path), uid, gid))

    def utimens(self, path, times=None):
        hold(path)
        answered(lambda: os.utime(self._at(path), times))

    def statfs(self, path):
        hold(path)
        st = os.statvfs(SOURCE)
        return {k: getattr(st, k) for k in ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail",
                                            "f_ffree", "f_files", "f_flag", "f_frsize", "f_namemax")}


# No name or state kept by the kernel: every look-up reaches the server, as a
# test expects; the bytes read are kept, as a network share's are.
FUSE(Share(), MOUNTPOINT, foreground=True, nothreads=False, direct_io=False, attr_timeout=0,
     entry_timeout=0, negative_timeout=0)
