#include "app/mashelper.h"

#include "platform/apppaths.h"

#include <QFile>
#include <QTextStream>

namespace MASHelper
{

namespace
{

// Our Info.plist is well under a kilobyte; anything far larger is not ours and
// is not read into memory line by line.
constexpr qint64 maxPlistBytes = 1024 * 1024;

const int openTagLength = 8;  // "<string>"
const int closeTagLength = 9; // "</string>"

QString valuefromline(const QString &line)
{
    const int length = line.size() - openTagLength - closeTagLength;
    if (length <= 0)
        return {};
    return line.mid(openTagLength, length);
}

} // namespace

QString plistvalue(const QString &plistPath, const QString &key)
{
    QFile file(plistPath);
    if (file.size() > maxPlistBytes || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return notfound;

    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    const QString keyline = QStringLiteral("<key>") + key.trimmed() + QStringLiteral("</key>");

    QString line;
    while (stream.readLineInto(&line)) {
        if (line.trimmed().compare(keyline, Qt::CaseInsensitive) != 0)
            continue;
        if (!stream.readLineInto(&line))
            return notfound;
        return valuefromline(line.trimmed());
    }
    return notfound;
}

QString getplistinfo(const QString &key)
{
    return plistvalue(platform::infoPlistPath(), key);
}

QString getbundleid()
{
    return getplistinfo(QStringLiteral("CFBundleIdentifier"));
}

} // namespace MASHelper
