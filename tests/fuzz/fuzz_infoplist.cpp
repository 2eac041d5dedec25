// The Info.plist reader over any file: it reads by path, so each input is
// written to a file of this process first.
#include "app/mashelper.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path =
        QDir::temp().filePath(QStringLiteral("folvane-fuzz-%1.plist").arg(::getpid()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    MASHelper::plistvalue(path, QStringLiteral("CFBundleIdentifier"));
    MASHelper::plistvalue(path, MASHelper::pappversion);
    return 0;
}
