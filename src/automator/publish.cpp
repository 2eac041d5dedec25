#include "automator/publish.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace automator
{

namespace
{

constexpr int kMaxNumber = 100000;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// 0 when placed; else the errno of the refusal (EEXIST: the name is taken).
int placeNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        return error;
    // No exchange-free rename here: a hard link fails on a taken name just the same.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    if (::unlink(from.constData()) != 0) {
        const int unlinkError = errno;
        ::unlink(to.constData());
        return unlinkError;
    }
    return 0;
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// Copies `from` to a new hidden file in `dir`; its path, or empty with `error`.
QByteArray copyBeside(const QByteArray &from, const QByteArray &dir, QString *error)
{
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        *error = systemError(errno);
        return {};
    }
    QByteArray temp = joinPath(dir, ".folvane-move-XXXXXX");
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        *error = systemError(errno);
        ::close(in);
        return {};
    }
    struct stat source {
    };
    bool ok = ::fstat(in, &source) == 0;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (ok) {
        const ssize_t got = ::read(in, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        ok = writeAll(out, buffer.constData(), got);
    }
    int failure = ok ? 0 : errno;
    struct stat copied {
    };
    if (ok && (::fsync(out) != 0 || ::fstat(out, &copied) != 0)) {
        ok = false;
        failure = errno;
    }
    if (ok && copied.st_size != source.st_size) {
        ok = false;
        failure = EIO;
    }
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(temp.constData());
        *error = systemError(failure ? failure : EIO);
        return {};
    }
    return temp;
}

} // namespace

QByteArray baseName(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QByteArray joinPath(const QByteArray &dir, const QByteArray &name)
{
    if (dir.endsWith('/'))
        return dir + name;
    return dir + '/' + name;
}

QByteArray numberedName(const QByteArray &name, int n)
{
    if (n <= 1)
        return name;
    const int dot = name.lastIndexOf('.');
    const QByteArray suffix = " (" + QByteArray::number(n) + ")";
    if (dot <= 0)
        return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

QByteArray tiffNameFor(const QByteArray &pdfName)
{
    const int dot = pdfName.lastIndexOf('.');
    return (dot < 0 ? pdfName : pdfName.left(dot)) + ".tif";
}

QByteArray freeName(const QByteArray &dir, const QByteArray &name)
{
    for (int n = 1; n < kMaxNumber; ++n) {
        const QByteArray candidate = numberedName(name, n);
        struct stat info {
        };
        if (::lstat(joinPath(dir, candidate).constData(), &info) != 0 && errno == ENOENT)
            return candidate;
    }
    return numberedName(name, kMaxNumber);
}

Published publishInto(const QByteArray &from, const QByteArray &dir, const QByteArray &name)
{
    Published result;
    QByteArray source = from;
    bool copied = false;
    for (int n = 1; n < kMaxNumber; ++n) {
        const QByteArray target = joinPath(dir, numberedName(name, n));
        const int error = placeNoReplace(source, target);
        if (error == 0) {
            result.ok = true;
            result.path = target;
            break;
        }
        if (error == EEXIST)
            continue;
        if (error == EXDEV && !copied) {
            source = copyBeside(from, dir, &result.error);
            if (source.isEmpty())
                return result;
            copied = true;
            --n; // the same name again, now from beside it
            continue;
        }
        result.error = systemError(error);
        break;
    }
    if (copied) {
        if (!result.ok) {
            ::unlink(source.constData());
            if (result.error.isEmpty())
                result.error = systemError(EEXIST);
            return result;
        }
        if (::unlink(from.constData()) != 0)
            result.sourceRemains = true;
    } else if (!result.ok && result.error.isEmpty()) {
        result.error = systemError(EEXIST);
    }
    return result;
}

} // namespace automator
