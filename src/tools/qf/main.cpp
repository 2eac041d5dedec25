// qf <PDF to filter> <filter file> <filter output>
//
// Reads the compression level from the filter file (a property list whose
// "Name" runs from "9" for level 1 down to "1" for level 9) and writes the
// PDF with its pictures compressed at that level. Exit status 0 when the
// output was written and is smaller than the input, 1 when nothing smaller
// came of it (no output then), 2 on a wrong command line.

#include "pdf/compress.h"
#include "platform/allocator.h"

#include <QCoreApplication>
#include <QFile>
#include <QXmlStreamReader>

#include <cstdio>

namespace
{

// The level named by the filter file; "2" when it names none.
QString levelfromfilter(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("2");
    QXmlStreamReader xml(&file);
    int depth = 0;
    bool nextisname = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (xml.name() == QLatin1String("key")) {
                // "Name" is a key of the root dictionary (plist, dict, key).
                const QString key = xml.readElementText();
                nextisname = depth == 3 && key == QLatin1String("Name");
                --depth;
            } else if (nextisname && xml.name() == QLatin1String("string")) {
                bool ok = false;
                const int name = xml.readElementText().trimmed().toInt(&ok);
                return ok && name >= 1 && name <= 9 ? QString::number(10 - name) : QStringLiteral("2");
            } else {
                nextisname = false;
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    return QStringLiteral("2");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fputs("usage: qf <PDF to filter> <filter file> <filter output>\n", stderr);
        return 2;
    }
    // The same heap policy as the application's runs: zlib's freed state would
    // otherwise be trimmed from the heap after every stream.
    platform::keepLargeBuffersInHeap();
    const bool smaller = qpdfencryptor::compresspdf(args[1], args[3], levelfromfilter(args[2]), {}, {}, true);
    return smaller ? 0 : 1;
}
