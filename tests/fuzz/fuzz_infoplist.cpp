// The Info.plist reader over any file: it reads by path, so each input is
// written to a file of this process first.
#include "app/mashelper.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace
{

const QString &inputPath()
{
    static const QString path =
        QDir::temp().filePath(QStringLiteral("folvane-fuzz-%1.plist").arg(::getpid()));
    // A run that ends by its time limit leaves no input file behind.
    static const bool removedAtExit = std::atexit([] { QFile::remove(inputPath()); }) == 0;
    Q_UNUSED(removedAtExit);
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString &path = inputPath();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    MASHelper::plistvalue(path, QStringLiteral("CFBundleIdentifier"));
    MASHelper::plistvalue(path, MASHelper::pappversion);
    return 0;
}
