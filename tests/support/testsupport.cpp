#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace testsupport {

QString fixture(const QString &name)
{
    return QDir(QString::fromLocal8Bit(qgetenv("FOLVANE_FIXTURES"))).filePath(name);
}

platform::ProcessResult runTool(const QString &name, const QStringList &arguments,
                                const QByteArray &standardInput)
{
    const QString path = platform::findProgram(name);
    if (path.isEmpty())
        return {};
    return platform::runProgram(path, arguments, standardInput, 120000);
}

QByteArray checksum(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QString shownEncryption(const QString &path, const QString &password)
{
    const auto r = runTool("qpdf", {"--show-encryption", "--password=" + password, path});
    QStringList lines;
    for (const QString &line : QString::fromUtf8(r.standardOutput).split('\n'))
        if (!line.contains("password", Qt::CaseInsensitive))
            lines << line;
    return lines.join('\n');
}

} // namespace testsupport
