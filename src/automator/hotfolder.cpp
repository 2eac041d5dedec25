/*
 * Lists the hot folder, sorts its entries into PDFs to take and things that only get a line in the
 * log, and tells which PDFs have stopped changing. The loop passes the files of each lookAt() to
 * SettleTracker::settled(), which compares them with the look before. After a conversion it calls
 * signatureOf() to see whether the path still holds the same file.
 */
#include "automator/hotfolder.h"

#include "automator/publish.h"
#include "platform/filenames.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace automator
{

namespace
{

// What an entry that is no regular file is, by its mode.
NotADocument::What whatIs(quint32 mode)
{
    return S_ISDIR(mode) ? NotADocument::What::Folder : NotADocument::What::Special;
}

// Both lookAt() and signatureOf() build signatures here, so that theirs can be compared field by
// field.
FileSignature signatureFrom(quint64 device, quint64 inode, qint64 size, qint64 modifiedNs)
{
    FileSignature signature;
    signature.dev = dev_t(device);
    signature.ino = ino_t(inode);
    signature.size = size;
    signature.mtimeNs = modifiedNs;
    return signature;
}

} // namespace

size_t qHash(const FileSignature &signature, size_t seed)
{
    return ::qHashMulti(seed, quint64(signature.dev), quint64(signature.ino), signature.size,
                        signature.mtimeNs);
}

size_t qHash(const NotADocument &entry, size_t seed)
{
    return ::qHashMulti(seed, entry.name, quint64(entry.dev), quint64(entry.ino), int(entry.what));
}

bool isCandidateName(const QByteArray &name)
{
    // The length asks for at least one byte before the ending: "a.PDF" has 5 and passes.
    return name.size() > 4 && !name.startsWith('.') && name.right(4).toLower() == ".pdf";
}

FolderLook lookAt(const QByteArray &folder)
{
    FolderLook look;
    // One call for the whole look: each name comes with what it is (lstat)
    // and, for a link, what it leads to, so nothing outside the folder is
    // reached and nothing is opened.
    const auto listed = platform::listFolder(platform::pathFromNative(folder), true);
    // With neither flag set, the loop reports the folder as not found.
    if (!listed) {
        look.unanswered = listed.kind() == platform::ErrorKind::Unanswered;
        look.stopped = listed.kind() == platform::ErrorKind::Stopped;
        return look;
    }
    look.found = true;
    for (const platform::FolderEntry &entry : listed.value()) {
        const QByteArray name = platform::nativePath(entry.name);
        // An entry left out of a look also drops out of the tracker and has to settle afresh.
        if (!isCandidateName(name) || !entry.known)
            continue;
        const dev_t dev = dev_t(entry.device);
        const ino_t ino = ino_t(entry.inode);
        // Links come first: a link's own mode is not regular, so the test below would report even
        // a link to a PDF.
        if (S_ISLNK(entry.mode)) {
            // Only looked at through the link: a device or a FIFO is not
            // opened, and a file it leads to is never read or moved.
            if (entry.targetMode == 0)
                look.notDocuments.append({name, dev, ino, NotADocument::What::Nothing});
            else if (!S_ISREG(entry.targetMode))
                look.notDocuments.append({name, dev, ino, whatIs(entry.targetMode)});
            continue;
        }
        if (!S_ISREG(entry.mode)) {
            look.notDocuments.append({name, dev, ino, whatIs(entry.mode)});
            continue;
        }
        look.files.append({name, joinPath(folder, name),
                           signatureFrom(entry.device, entry.inode, entry.size, entry.modifiedNs)});
    }
    return look;
}

std::optional<FileSignature> signatureOf(const QByteArray &path)
{
    const platform::PathFacts facts =
        platform::pathFacts(platform::pathFromNative(path), platform::LastLink::NotFollowed);
    if (facts.unanswered || facts.stopped)
        return std::nullopt;
    // Size -1 matches no listed file, so the caller sees a change.
    if (!facts.isFile)
        return FileSignature{};
    return signatureFrom(facts.device, facts.inode, facts.size, facts.modifiedNs);
}

// A file of 100 bytes at 0 ms and 200 bytes at 1000 and 2000 ms is ready at the third look, with
// unchangedSince 1000.
QList<Candidate> SettleTracker::settled(const QList<Candidate> &look, qint64 nowMs)
{
    QList<Candidate> ready;
    QHash<QByteArray, Seen> current;
    m_waiting = false;
    for (const Candidate &file : look) {
        const auto before = m_previous.constFind(file.name);
        if (before != m_previous.constEnd() && before->signature == file.signature) {
            current.insert(file.name, *before);
            ready.append(file);
            ready.back().unchangedSince = before->since;
        } else {
            current.insert(file.name, {file.signature, nowMs});
            m_waiting = true;
        }
    }
    // Replacing the whole map forgets files that are gone.
    m_previous = std::move(current);
    std::sort(ready.begin(), ready.end(), [](const Candidate &a, const Candidate &b) {
        if (a.signature.mtimeNs != b.signature.mtimeNs)
            return a.signature.mtimeNs < b.signature.mtimeNs;
        return a.name < b.name;
    });
    return ready;
}

// Afterwards each file needs two more looks before it counts as settled.
void SettleTracker::reset()
{
    m_previous.clear();
    m_waiting = false;
}

} // namespace automator
