// Name patterns: the single-page output name pattern, the renamer's date pattern
// and case rule. The first line is the pattern, the second a source name.
#include "pdf/outputnames.h"
#include "rename/nameexpansion.h"

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = text.split(u'\n');
    const QString pattern = lines.value(0);
    const QString name = lines.value(1);
    const qint64 number = size > 0 ? qint64(data[0]) * 977 : 1;
    pdfoutput::singlepagename(pattern, name, number, number / 3 + 1,
                              qint64(size % 12));
    pdfoutput::isplainfilename(name);
    const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::UTC);
    renamer::expandDate(pattern, when);
    renamer::applyCase(name, pattern);
    const renamer::NameParts parts = renamer::splitName(name);
    renamer::joinName(parts.base, parts.extension);
    renamer::runningNumber(pattern, number, int(size % 10));
    return 0;
}
