#include "automator/publish.h"

#include <cerrno>
#include <sys/stat.h>

namespace automator
{

namespace
{
constexpr int kMaxNumber = 100000;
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
    platform::PublishOptions options;
    options.placement = platform::Placement::NoReplace;
    options.nextName = [&](int n) {
        return n < kMaxNumber ? joinPath(dir, numberedName(name, n)) : QByteArray();
    };
    Published result;
    const platform::Result<QByteArray> moved =
        platform::moveFile(from, joinPath(dir, name), options, platform::ModeRule::KeepSource,
                           &result.sourceRemains, &result.error);
    result.ok = moved.ok();
    if (result.ok)
        result.path = moved.value();
    return result;
}

} // namespace automator
