#include "convert/noclobber.h"

#include "platform/filenames.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace convert
{
namespace
{
QString pathKey(const QString &path)
{
    return QDir::cleanPath(path).toCaseFolded();
}

bool onDisk(const QString &path)
{
    struct stat info {
    };
    return ::lstat(platform::nativePath(path).constData(), &info) == 0 || errno != ENOENT;
}
} // namespace

QString newName(const QString &wanted, qint64 n)
{
    const qsizetype slash = wanted.lastIndexOf(QLatin1Char('/'));
    qsizetype dot = wanted.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1) // no extension, or a name that only starts with a dot
        dot = wanted.size();
    const QString suffix = n <= 1 ? QStringLiteral("_new") : QStringLiteral("_new%1").arg(n);
    return wanted.left(dot) + suffix + wanted.mid(dot);
}

OutputNames::OutputNames(const QStringList &sources)
{
    for (const QString &path : sources) {
        m_names.insert(pathKey(path));
        if (const auto id = platform::fileIdentity(path))
            m_files.push_back(*id);
    }
}

bool OutputNames::taken(const QString &path) const
{
    if (m_names.contains(pathKey(path)))
        return true;
    const auto id = platform::fileIdentity(path);
    return id && std::find(m_files.begin(), m_files.end(), *id) != m_files.end();
}

OutputNames::Choice OutputNames::choose(const QString &wanted) const
{
    Choice choice;
    if (!taken(wanted)) {
        choice.path = wanted;
        return choice;
    }
    qint64 n = 1;
    while (taken(newName(wanted, n)) || onDisk(newName(wanted, n)))
        ++n;
    choice.path = newName(wanted, n);
    choice.avoided = true;
    choice.publishing.placement = platform::Placement::NoReplace;
    choice.publishing.nextName = [wanted, n](int next) {
        return platform::nativePath(newName(wanted, n + next - 1));
    };
    return choice;
}

void OutputNames::reserve(const QString &path)
{
    m_names.insert(pathKey(path));
}

void OutputNames::written(const QString &path)
{
    reserve(path);
    if (const auto id = platform::fileIdentity(path))
        m_files.push_back(*id);
}

} // namespace convert
