/*
 * Builds page output names by replacing tokens in text, maps a source folder onto the save folder
 * by comparing cleaned path text, and checks merge names with the image converter's naming rule
 * plus a test for blanks.
 */
#include "pdf/outputnames.h"

#include "convert/image/naming.h"

#include <QDir>

namespace pdfoutput
{
namespace
{
QString padded(qint64 number, qint64 padding)
{
    QString text = QString::number(number);
    // Padding is a minimum width: 7 with padding 3 gives 007, while 1234 with padding 3 stays
    // whole, as does any number when padding is zero or negative.
    if (padding > text.size())
        text.prepend(QString(static_cast<qsizetype>(padding - text.size()), QLatin1Char('0')));
    return text;
}
} // namespace

QString singlepagename(const QString &pattern, const QString &stem, qint64 page, qint64 running,
                       qint64 padding)
{
    QString name = pattern;
    name.replace(QLatin1String("{Filename}"), stem, Qt::CaseInsensitive);
    name.replace(QLatin1String("{PageNo}"), padded(page, padding), Qt::CaseInsensitive);
    name.replace(QLatin1String("{RunningNo}"), padded(running, padding), Qt::CaseInsensitive);
    return name;
}

QString outputfolder(const QString &savein, bool keeptree, const QString &sourcefolder,
                     const QString &importroot)
{
    if (!keeptree || importroot.trimmed().isEmpty())
        return savein;
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(sourcefolder));
    const QString root = QDir::cleanPath(QDir::fromNativeSeparators(importroot.trimmed()));
    if (folder.compare(root, Qt::CaseInsensitive) == 0)
        return savein;
    // The closing slash keeps /data/in from matching /data/input. A root that already ends in a
    // slash, such as /, must not get a second one.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!folder.startsWith(prefix, Qt::CaseInsensitive))
        return savein;
    return QDir::cleanPath(QDir::fromNativeSeparators(savein) + QLatin1Char('/') + folder.mid(prefix.size()));
}

bool isplainfilename(const QString &name, const QString &source)
{
    return !name.trimmed().isEmpty() && convert::image::isPlainFileName(name, source);
}

} // namespace pdfoutput
