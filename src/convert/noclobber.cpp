#include "convert/noclobber.h"

#include <QDir>
#include <QSet>

namespace convert
{
namespace
{
QString pathKey(const QString &path)
{
    return QDir::cleanPath(path).toCaseFolded();
}
} // namespace

QString noclobberpath(const QString &wanted, const QStringList &sources, const QStringList &written)
{
    QSet<QString> taken;
    taken.reserve(sources.size() + written.size());
    for (const QString &p : sources)
        taken.insert(pathKey(p));
    for (const QString &p : written)
        taken.insert(pathKey(p));
    if (!taken.contains(pathKey(wanted)))
        return wanted;

    const qsizetype slash = wanted.lastIndexOf(QLatin1Char('/'));
    qsizetype dot = wanted.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1) // no extension, or a name that only starts with a dot
        dot = wanted.size();
    const QString stem = wanted.left(dot);
    const QString extension = wanted.mid(dot);
    for (qint64 n = 1;; ++n) {
        const QString suffix = n == 1 ? QStringLiteral("_new") : QStringLiteral("_new%1").arg(n);
        const QString candidate = stem + suffix + extension;
        if (!taken.contains(pathKey(candidate)))
            return candidate;
    }
}

} // namespace convert
