#include "automator/keptrecord.h"

#include "app/appdata.h"
#include "platform/filenames.h"
#include "platform/mounttable.h"
#include "platform/publisher.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <unistd.h>

namespace automator
{

namespace
{

constexpr char kHeader[] = "# Folvane: the PDFs its hot folders converted and left where they are\n";

QByteArray leftWord(KeptRecord::Left left)
{
    return left == KeptRecord::Left::Converted ? QByteArrayLiteral("converted") : QByteArrayLiteral("alone");
}

// Whether the folder lies on mounts that keep one number for a file as long
// as it lives (a local disk, memory); asked of the table of mounts alone.
bool numbersItsFiles(const QByteArray &folder)
{
    return platform::MountTable::read().pathStaysLocal(folder.toStdString());
}

} // namespace

KeptRecord::KeptRecord(QByteArray hotFolder, QString file)
    : m_hot(std::move(hotFolder)), m_file(std::move(file))
{
}

QString KeptRecord::defaultFile()
{
    return QDir(appdata::folder()).filePath(QStringLiteral("hotfolder-kept"));
}

bool KeptRecord::load()
{
    QMutexLocker lock(&m_mutex);
    const std::optional<QList<Entry>> entries = read();
    if (!entries)
        return false;
    m_entries.clear();
    for (const Entry &entry : *entries)
        if (entry.hotFolder == m_hot)
            m_entries.insert(entry.name, entry);
    m_loaded = true;
    return true;
}

bool KeptRecord::loaded() const
{
    QMutexLocker lock(&m_mutex);
    return m_loaded;
}

std::optional<KeptRecord::Left> KeptRecord::find(const Candidate &file) const
{
    QMutexLocker lock(&m_mutex);
    const auto kept = m_entries.constFind(file.name);
    if (kept == m_entries.cend() || !matches(*kept, file))
        return std::nullopt;
    return kept->left;
}

void KeptRecord::keep(const Candidate &file, Left left)
{
    Entry entry;
    entry.hotFolder = m_hot;
    entry.name = file.name;
    entry.size = file.signature.size;
    entry.modifiedNs = file.signature.mtimeNs;
    entry.number = numbersItsFiles(m_hot) ? quint64(file.signature.ino) : 0;
    entry.left = left;
    entry.keptAt = QDateTime::currentSecsSinceEpoch();
    QMutexLocker lock(&m_mutex);
    // Kept so already: nothing to write. What was kept under its name before
    // is of a file no longer there so.
    const auto kept = m_entries.constFind(file.name);
    if (kept != m_entries.cend() && matches(*kept, file) && kept->left == left)
        return;
    m_entries.insert(file.name, entry);
    write();
}

void KeptRecord::forget(const Candidate &file)
{
    QMutexLocker lock(&m_mutex);
    const auto kept = m_entries.find(file.name);
    if (kept == m_entries.end() || !matches(*kept, file))
        return;
    m_entries.erase(kept);
    write();
}

void KeptRecord::keepOnly(const QList<Candidate> &present)
{
    QMutexLocker lock(&m_mutex);
    if (m_entries.isEmpty())
        return;
    QHash<QByteArray, const Candidate *> byName;
    for (const Candidate &file : present)
        byName.insert(file.name, &file);
    const qsizetype gone = m_entries.removeIf([&](const QHash<QByteArray, Entry>::iterator kept) {
        const Candidate *file = byName.value(kept.key());
        return !file || !matches(kept.value(), *file);
    });
    if (gone > 0)
        write();
}

bool KeptRecord::matches(const Entry &entry, const Candidate &file)
{
    return entry.name == file.name && entry.size == file.signature.size &&
           entry.modifiedNs == file.signature.mtimeNs &&
           (entry.number == 0 || entry.number == quint64(file.signature.ino));
}

std::optional<QList<KeptRecord::Entry>> KeptRecord::read() const
{
    const QString shown = platform::shownName(m_file);
    const auto opened = platform::openDocument(m_file, shown, platform::LastLink::NotFollowed);
    if (!opened)
        return opened.kind() == platform::ErrorKind::NotFound ? std::optional(QList<Entry>()) : std::nullopt;
    const platform::Result<QByteArray> bytes = platform::readFileBytes(opened->fd, 0, kMostBytes, shown);
    ::close(opened->fd);
    if (!bytes)
        return std::nullopt;
    QList<Entry> entries;
    // Whole lines only: a record larger than the bound (none of ours) is read
    // up to it.
    const QByteArray text = bytes->left(bytes->lastIndexOf('\n') + 1);
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 7 ||
            (fields[0] != leftWord(Left::Alone) && fields[0] != leftWord(Left::Converted)))
            continue;
        Entry entry;
        entry.left = fields[0] == leftWord(Left::Converted) ? Left::Converted : Left::Alone;
        bool ok[4] = {};
        entry.keptAt = fields[1].toLongLong(&ok[0]);
        entry.size = fields[2].toLongLong(&ok[1]);
        entry.modifiedNs = fields[3].toLongLong(&ok[2]);
        entry.number = fields[4].toULongLong(&ok[3]);
        entry.hotFolder = QByteArray::fromPercentEncoding(fields[5]);
        entry.name = QByteArray::fromPercentEncoding(fields[6]);
        if (std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) &&
            !entry.hotFolder.isEmpty() && !entry.name.isEmpty())
            entries.append(entry);
    }
    return entries;
}

void KeptRecord::write()
{
    // Over what the file holds now: another start of the application keeps
    // other hot folders in it. A file that cannot be read is not written over.
    const std::optional<QList<Entry>> held = read();
    if (!held)
        return;
    QList<Entry> all;
    for (const Entry &entry : *held)
        if (entry.hotFolder != m_hot)
            all.append(entry);
    for (const Entry &entry : std::as_const(m_entries))
        all.append(entry);
    std::stable_sort(all.begin(), all.end(),
                     [](const Entry &a, const Entry &b) { return a.keptAt < b.keptAt; });
    QList<QByteArray> lines;
    qint64 bytes = qint64(sizeof(kHeader)) - 1;
    for (const Entry &entry : all) {
        const QByteArray line = leftWord(entry.left) + ' ' + QByteArray::number(entry.keptAt) + ' ' +
                                QByteArray::number(entry.size) + ' ' + QByteArray::number(entry.modifiedNs) +
                                ' ' + QByteArray::number(entry.number) + ' ' +
                                entry.hotFolder.toPercentEncoding("/") + ' ' +
                                entry.name.toPercentEncoding("/") + '\n';
        lines.append(line);
        bytes += line.size();
    }
    // The oldest go first, this hot folder's too.
    qsizetype first = 0;
    while (first < lines.size() && (lines.size() - first > kMostEntries || bytes > kMostBytes))
        bytes -= lines[first++].size();
    QByteArray text = kHeader;
    text.reserve(bytes);
    for (qsizetype at = first; at < lines.size(); ++at)
        text += lines[at];
    for (qsizetype at = 0; at < first; ++at)
        if (all[at].hotFolder == m_hot)
            m_entries.remove(all[at].name);
    const QString folder = QFileInfo(m_file).absolutePath();
    if (!platform::makeFolders(folder))
        return;
    (void)platform::writeFile(m_file, text);
}

} // namespace automator
