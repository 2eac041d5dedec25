#include "platform/filestate.h"

#include "platform/filenames.h"

#include <sys/stat.h>

namespace platform
{
namespace
{
FileState stateOf(const struct stat &info)
{
    FileState state;
    state.device = quint64(info.st_dev);
    state.inode = quint64(info.st_ino);
    state.size = qint64(info.st_size);
    state.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    state.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return state;
}
} // namespace

FileState fileStateOf(int descriptor)
{
    struct stat info {
    };
    return ::fstat(descriptor, &info) == 0 ? stateOf(info) : FileState{};
}

FileState fileStateOf(const QString &path)
{
    struct stat info {
    };
    return ::stat(nativePath(path).constData(), &info) == 0 ? stateOf(info) : FileState{};
}

FileState fileStateOf(int descriptor, const QString &path)
{
    return descriptor >= 0 ? fileStateOf(descriptor) : fileStateOf(path);
}

} // namespace platform
