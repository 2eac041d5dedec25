#include "automator/keptrecord.h"

#include "app/appdata.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/publisher.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <unistd.h>

namespace automator
{

namespace
{

constexpr char kHeader[] = "# Folvane: the PDFs its hot folders converted and left where they are\n";

QByteArray leftWord(KeptRecord::Left left)
{
    switch (left) {
    case KeptRecord::Left::Converted:
        return QByteArrayLiteral("converted");
    case KeptRecord::Left::Placing:
        return QByteArrayLiteral("placing");
    case KeptRecord::Left::Alone:
        break;
    }
    return QByteArrayLiteral("alone");
}

std::optional<KeptRecord::Left> leftOf(const QByteArray &word)
{
    for (const KeptRecord::Left left :
         {KeptRecord::Left::Alone, KeptRecord::Left::Converted, KeptRecord::Left::Placing})
        if (word == leftWord(left))
            return left;
    return std::nullopt;
}

// A digest as a line holds it; "-" for none.
QByteArray digestField(const QByteArray &digest)
{
    return digest.isEmpty() ? QByteArrayLiteral("-") : digest.toHex();
}

constexpr qsizetype kDigestBytes = 32; // SHA-256

// A digest a line holds, empty for none; false where the field is no digest.
bool digestFrom(const QByteArray &field, QByteArray &digest)
{
    if (field == "-") {
        digest.clear();
        return true;
    }
    digest = QByteArray::fromHex(field);
    return digest.size() == kDigestBytes && digest.toHex() == field.toLower();
}

// Whether the folder lies on mounts that keep one number for a file as long
// as it lives (a local disk, memory): whether the file calls ask it in this
// process, which they do only there (a share, and a folder taken for one,
// is the file-call helper's), so nothing here looks into a share.
bool numbersItsFiles(const QByteArray &folder)
{
    const platform::PathFacts facts = platform::pathFacts(platform::pathFromNative(folder));
    return facts.isFolder && facts.madeHere;
}

// Past this place in the order, the entries are numbered anew from 1: the
// next never runs past the largest number a line may hold.
constexpr qint64 kLastOrder = std::numeric_limits<qint64>::max() - 2 * KeptRecord::kMostEntries;

// Why the record could not be read, from what its open or read met, in the
// user's words. A call that did not return, or that a quit or a stop ended
// while it slept, met a share that stopped answering.
QString whyUnread(const platform::Error &error)
{
    using platform::ErrorKind;
    if (error.kind == ErrorKind::Unanswered || error.kind == ErrorKind::Stopped)
        return platform::unansweredWords();
    switch (error.code) {
    case 0: // a folder, pipe or device under its name, which the open took
    case EISDIR:
    case ENXIO:
    case ENODEV:
        return platform::inSentence(error.message);
    case ELOOP:
        // Its last name is not followed.
        return QStringLiteral("it is a symbolic link");
    case EACCES:
    case EPERM:
        return QStringLiteral("there is no permission to read it");
    default:
        return platform::inSentence(platform::readErrorWords(error.code));
    }
}

platform::Status unread(const platform::Error &error)
{
    return platform::Error{platform::ErrorKind::Unreadable, whyUnread(error), error.code};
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

platform::Status KeptRecord::load()
{
    const bool numbered = numbersItsFiles(m_hot);
    QMutexLocker lock(&m_mutex);
    const platform::Result<QList<Entry>> entries = read();
    if (!entries)
        return entries.error();
    m_numbered = numbered;
    m_entries.clear();
    for (const Entry &entry : entries.value())
        if (entry.hotFolder == m_hot)
            m_entries.insert(entry.name, entry);
    m_loaded = true;
    return {};
}

bool KeptRecord::loaded() const
{
    QMutexLocker lock(&m_mutex);
    return m_loaded;
}

std::optional<KeptRecord::Kept> KeptRecord::find(const Candidate &file) const
{
    QMutexLocker lock(&m_mutex);
    const auto kept = m_entries.constFind(file.name);
    if (kept == m_entries.cend() || !matches(*kept, file))
        return std::nullopt;
    return Kept{kept->left, kept->proof};
}

platform::Status KeptRecord::keep(const Candidate &file, Left left, const Proof &proof)
{
    Entry entry;
    entry.hotFolder = m_hot;
    entry.name = file.name;
    entry.size = file.signature.size;
    entry.modifiedNs = file.signature.mtimeNs;
    entry.left = left;
    entry.proof = proof;
    QMutexLocker lock(&m_mutex);
    entry.number = m_numbered ? quint64(file.signature.ino) : 0;
    // Kept so already: nothing to write. What was kept under its name before
    // is of a file no longer there so; the same file keeps its place.
    const auto kept = m_entries.constFind(file.name);
    if (kept != m_entries.cend() && matches(*kept, file)) {
        if (kept->left == left && kept->proof == proof)
            return m_written;
        entry.order = kept->order;
    }
    m_entries.insert(file.name, entry);
    return write();
}

platform::Status KeptRecord::forget(const Candidate &file)
{
    QMutexLocker lock(&m_mutex);
    const auto kept = m_entries.find(file.name);
    if (kept == m_entries.end() || !matches(*kept, file))
        return {};
    m_entries.erase(kept);
    return write();
}

platform::Status KeptRecord::keepOnly(const QList<Candidate> &present)
{
    QMutexLocker lock(&m_mutex);
    if (m_entries.isEmpty())
        return {};
    QHash<QByteArray, const Candidate *> byName;
    for (const Candidate &file : present)
        byName.insert(file.name, &file);
    const qsizetype gone = m_entries.removeIf([&](const QHash<QByteArray, Entry>::iterator kept) {
        const Candidate *file = byName.value(kept.key());
        return !file || !matches(kept.value(), *file);
    });
    return gone > 0 ? write() : platform::Status();
}

bool KeptRecord::matches(const Entry &entry, const Candidate &file)
{
    return entry.name == file.name && entry.size == file.signature.size &&
           entry.modifiedNs == file.signature.mtimeNs &&
           (entry.number == 0 || entry.number == quint64(file.signature.ino));
}

platform::Result<QList<KeptRecord::Entry>> KeptRecord::read() const
{
    // The record is this process's own: a stop of the run spares its calls.
    const platform::filecalls::SparedScope spared;
    const auto opened = platform::openDocument(m_file, QStringLiteral("it"), platform::LastLink::NotFollowed);
    if (!opened) {
        // Not there yet; whatever else kept it from opening may hold entries.
        if (opened.error().code == ENOENT)
            return QList<Entry>();
        return unread(opened.error()).error();
    }
    const platform::Result<QByteArray> bytes =
        platform::readFileBytes(opened->fd, 0, kMostBytes, QStringLiteral("it"));
    ::close(opened->fd);
    if (!bytes)
        return unread(bytes.error()).error();
    QList<Entry> entries;
    // Whole lines only: a record larger than the bound (none of ours) is read
    // up to it.
    const QByteArray text = bytes->left(bytes->lastIndexOf('\n') + 1);
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Seven fields: the version before's, with nothing to prove its file by.
        if (fields.size() != 11)
            continue;
        const std::optional<Left> left = leftOf(fields[0]);
        if (!left)
            continue;
        Entry entry;
        entry.left = *left;
        bool ok[5] = {};
        entry.order = fields[1].toLongLong(&ok[0]);
        entry.size = fields[2].toLongLong(&ok[1]);
        entry.modifiedNs = fields[3].toLongLong(&ok[2]);
        entry.number = fields[4].toULongLong(&ok[3]);
        entry.hotFolder = QByteArray::fromPercentEncoding(fields[5]);
        entry.name = QByteArray::fromPercentEncoding(fields[6]);
        entry.proof.tiffSize = fields[8].toLongLong(&ok[4]);
        entry.proof.tiffName = fields[10] == "-" ? QByteArray() : QByteArray::fromPercentEncoding(fields[10]);
        const bool digests = digestFrom(fields[7], entry.proof.digest) && !entry.proof.digest.isEmpty() &&
                             digestFrom(fields[9], entry.proof.tiffDigest);
        if (std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) && digests &&
            entry.order >= 0 && !entry.hotFolder.isEmpty() && !entry.name.isEmpty())
            entries.append(entry);
    }
    return entries;
}

platform::Status KeptRecord::write()
{
    const platform::filecalls::SparedScope spared;
    // Over what the file holds now: another start of the application keeps
    // other hot folders in it. A file that cannot be read is not written over.
    const platform::Result<QList<Entry>> held = read();
    if (!held)
        return m_written = held.error();
    QList<Entry> all;
    for (const Entry &entry : held.value())
        if (entry.hotFolder != m_hot)
            all.append(entry);
    for (const Entry &entry : std::as_const(m_entries))
        all.append(entry);
    // In the order they were kept (the file's order where two share a place,
    // as the version before may have written them), those kept since last.
    const auto byOrder = [](const Entry &a, const Entry &b) {
        return a.order >= 0 && (b.order < 0 || a.order < b.order);
    };
    std::stable_sort(all.begin(), all.end(), byOrder);
    qint64 last = 0;
    for (const Entry &entry : std::as_const(all))
        last = std::max(last, entry.order);
    const bool anew = last > kLastOrder;
    if (anew)
        last = 0;
    for (Entry &entry : all)
        if (anew || entry.order < 0)
            entry.order = ++last;
    QList<QByteArray> lines;
    qint64 bytes = qint64(sizeof(kHeader)) - 1;
    for (const Entry &entry : std::as_const(all)) {
        // A name of "-" alone is encoded: that word stands for none.
        const QByteArray tiff = entry.proof.tiffName.isEmpty()
                                    ? QByteArrayLiteral("-")
                                    : entry.proof.tiffName.toPercentEncoding("/", "-");
        const QByteArray line = leftWord(entry.left) + ' ' + QByteArray::number(entry.order) + ' ' +
                                QByteArray::number(entry.size) + ' ' + QByteArray::number(entry.modifiedNs) +
                                ' ' + QByteArray::number(entry.number) + ' ' +
                                entry.hotFolder.toPercentEncoding("/") + ' ' +
                                entry.name.toPercentEncoding("/") + ' ' + digestField(entry.proof.digest) +
                                ' ' + QByteArray::number(entry.proof.tiffSize) + ' ' +
                                digestField(entry.proof.tiffDigest) + ' ' + tiff + '\n';
        lines.append(line);
        bytes += line.size();
    }
    // The earliest kept go first, this hot folder's too.
    qsizetype first = 0;
    while (first < lines.size() && (lines.size() - first > kMostEntries || bytes > kMostBytes))
        bytes -= lines[first++].size();
    QByteArray text = kHeader;
    text.reserve(bytes);
    for (qsizetype at = first; at < lines.size(); ++at)
        text += lines[at];
    // This hot folder's entries take the places given them.
    for (qsizetype at = 0; at < all.size(); ++at)
        if (all[at].hotFolder == m_hot) {
            if (at < first)
                m_entries.remove(all[at].name);
            else
                m_entries[all[at].name].order = all[at].order;
        }
    platform::makeFolders(QFileInfo(m_file).absolutePath());
    const platform::Result<QString> written = platform::writeFile(m_file, text);
    if (written)
        return m_written = {};
    const bool unanswered =
        written.kind() == platform::ErrorKind::Unanswered || written.kind() == platform::ErrorKind::Stopped;
    return m_written = platform::Error{platform::ErrorKind::WriteFailed,
                                       unanswered ? platform::unansweredWords()
                                                  : platform::failureReason(written.error())};
}

} // namespace automator
