#include "rename/filefacts.h"

#include "platform/filenames.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace renamer
{

namespace
{

QDateTime fromStatx(const struct statx_timestamp &t)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

} // namespace

FileFacts fileFacts(const QString &path)
{
    FileFacts facts;
    facts.name = QFileInfo(path).fileName();
    struct statx st {
    };
    if (statx(AT_FDCWD, platform::nativePath(path).constData(), AT_SYMLINK_NOFOLLOW,
              STATX_MTIME | STATX_BTIME, &st) != 0)
        return facts;
    if (st.stx_mask & STATX_MTIME)
        facts.modified = fromStatx(st.stx_mtime);
    facts.created = (st.stx_mask & STATX_BTIME) ? fromStatx(st.stx_btime) : facts.modified;
    return facts;
}

} // namespace renamer
