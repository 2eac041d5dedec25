#include "rename/renamelist.h"

#include "lists/namesort.h"
#include "platform/filenames.h"
#include "platform/publisher.h"
#include "rename/csvwriter.h"
#include "rename/filefacts.h"
#include "rename/nameexpansion.h"
#include "rename/namerules.h"

#include <QBuffer>
#include <QFileInfo>

#include <algorithm>
#include <unistd.h>

namespace renamer
{

bool isListable(const QString &path)
{
    const platform::PathFacts info = platform::pathFacts(path);
    if (info.link)
        return true;
    return info.exists && !info.isFolder && platform::isReadable(path);
}

std::vector<bool> listable(const QStringList &paths)
{
    const std::vector<platform::NameLook> looks = looksOf(paths, true);
    std::vector<bool> answers(size_t(paths.size()), false);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const platform::NameLook &look = looks[size_t(i)];
        // One not answered with the others is asked for alone.
        answers[size_t(i)] =
            !look.facts ? isListable(paths[i])
                        : look.facts->link || (look.facts->exists && !look.facts->isFolder && look.readable);
    }
    return answers;
}

RenameListRow rowFor(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    return {name, name, info.absoluteFilePath(), QString()};
}

std::vector<RenameListRow> folderRows(const QString &folder)
{
    QStringList names = platform::folderEntries(folder).value_or(QStringList());
    names.removeIf([](const QString &name) { return name.startsWith(QLatin1Char('.')); });
    std::sort(names.begin(), names.end(), [&folder](const QString &a, const QString &b) {
        return lists::compareFileNames(a, folder, b, folder) < 0;
    });
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QStringList paths;
    for (const QString &name : names)
        paths << base + name;
    const std::vector<bool> taken = listable(paths);
    std::vector<RenameListRow> rows;
    for (qsizetype i = 0; i < paths.size(); ++i)
        if (taken[size_t(i)])
            rows.push_back(rowFor(paths[i]));
    return rows;
}

QByteArray csvImportBytes(const QString &path, QString *error)
{
    // Read by the file-call helper: a CSV file on a share that stopped
    // answering costs one stuck stretch, then gets its line.
    const QString name = QFileInfo(path).fileName();
    const QString tooLarge = QStringLiteral("The CSV file %1 is too large to import").arg(name);
    const platform::Result<platform::OpenedDocument> opened = platform::openDocument(path, name);
    if (!opened) {
        *error = QStringLiteral("The CSV file ") + opened.message();
        return {};
    }
    const int fd = opened->fd;
    QByteArray bytes;
    const bool whole = opened->state.size <= kCsvImportLimit;
    while (whole && bytes.size() <= kCsvImportLimit) {
        const platform::Result<QByteArray> piece =
            platform::readFileBytes(fd, bytes.size(), platform::filecall::maxReadBytes, name);
        if (!piece) {
            ::close(fd);
            *error = QStringLiteral("The CSV file ") + piece.message();
            return {};
        }
        bytes += piece.value();
        if (piece->size() < platform::filecall::maxReadBytes)
            break;
    }
    ::close(fd);
    if (!whole || bytes.size() > kCsvImportLimit) {
        *error = tooLarge;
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
        if (!platform::pathFacts(path, platform::LastLink::NotFollowed).exists)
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
