#include "rename/renamelist.h"

#include "platform/filenames.h"
#include "platform/publisher.h"
#include "rename/csvwriter.h"
#include "rename/nameexpansion.h"
#include "rename/namerules.h"

#include <QBuffer>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace renamer
{

bool isListable(const QString &path)
{
    const platform::PathFacts info = platform::pathFacts(path);
    if (info.link)
        return true;
    return info.exists && !info.isFolder && ::access(platform::nativePath(path).constData(), R_OK) == 0;
}

RenameListRow rowFor(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    return {name, name, info.absoluteFilePath(), QString()};
}

std::vector<RenameListRow> folderRows(const QString &folder)
{
    std::vector<RenameListRow> rows;
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const QString &name : platform::folderEntries(folder).value_or(QStringList())) {
        const QString path = base + name;
        if (!name.startsWith(QLatin1Char('.')) && isListable(path))
            rows.push_back(rowFor(path));
    }
    return rows;
}

QByteArray csvImportBytes(const QString &path, QString *error)
{
    QFile file(path);
    if (file.size() > kCsvImportLimit) {
        *error = QStringLiteral("The CSV file %1 is too large to import").arg(QFileInfo(path).fileName());
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("The CSV file %1 cannot be read: %2")
                     .arg(QFileInfo(path).fileName(), file.errorString());
        return {};
    }
    QByteArray bytes = file.read(kCsvImportLimit + 1);
    if (bytes.size() > kCsvImportLimit) {
        *error = QStringLiteral("The CSV file %1 is too large to import").arg(QFileInfo(path).fileName());
        return {};
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return bytes;
}

QString csvFieldText(const QByteArray &field)
{
    if (field.contains('\0'))
        return QString();
    // The export writes a name's bytes as the file system holds them: a name
    // that is not UTF-8 comes back as the same file's name.
    return platform::pathFromNative(field).trimmed();
}

CsvPair csvPair(const CSVParser::Fields &fields)
{
    return {csvFieldText(fields.value(0)), csvFieldText(fields.value(1))};
}

std::vector<RenameListRow> csvImportRows(const std::vector<CsvPair> &pairs, const QString &folder)
{
    std::vector<RenameListRow> rows;
    for (const CsvPair &pair : pairs) {
        // Only a name in the CSV file's own folder, never "../x"; a line end in
        // it is the file's own, which the export quoted.
        if (!namesOneEntry(pair.current))
            continue;
        const QString path = folder + QLatin1Char('/') + pair.current;
        struct stat st {
        };
        if (lstat(platform::nativePath(path).constData(), &st) != 0)
            continue;
        const QString newName = csvNewName(pair.current, pair.newName);
        rows.push_back({pair.current, newName, path, newName});
    }
    return rows;
}

bool exportCsv(const QString &path, const std::vector<CsvPair> &pairs, QString *error)
{
    // A list of names is small: it is made whole in memory, then published.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CSVWriter writer(&buffer);
    for (const CsvPair &pair : pairs) {
        if (!writer.WriteLine({pair.current, pair.newName})) {
            *error = writer.errorMessage();
            return false;
        }
    }
    writer.Close();
    const platform::Result<QString> written = platform::writeFile(path, buffer.data());
    if (!written) {
        *error = written.message();
        return false;
    }
    return true;
}

} // namespace renamer
