/*
 * Finds names in a folder and moves finished files there without replacing what it holds: a taken
 * name leads to the next numbered one. A file of the application's own goes through the publisher
 * in one call. A user's file is renamed first, and copied from its open descriptor only when the
 * rename meets another file system; its source name is then removed last, after a fresh look at
 * what it names. The outcome is gathered in one result, where success and a source left behind can
 * both hold.
 */
#include "automator/publish.h"

#include "platform/filecallprotocol.h"
#include "platform/filenames.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace automator
{

namespace
{
// Exclusive bound of the searches: they try 1, the plain name, up to 99999.
constexpr int kMaxNumber = 100000;
// The most a piece of a copy across disks holds: what one read of the
// file-call helper gives.
constexpr qint64 kCopyPiece = platform::filecall::maxReadBytes;
} // namespace

// A path without a slash is returned whole, and one that ends in a slash gives an empty name.
QByteArray baseName(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QByteArray joinPath(const QByteArray &dir, const QByteArray &name)
{
    // The root folder already ends in a slash, so "/" and "a.pdf" give "/a.pdf", not "//a.pdf".
    if (dir.endsWith('/'))
        return dir + name;
    return dir + '/' + name;
}

QByteArray tiffNameFor(const QByteArray &pdfName)
{
    // Only the last dot counts: "report.v2.pdf" gives "report.v2.tif", and "notes", which has
    // none, gives "notes.tif".
    const int dot = pdfName.lastIndexOf('.');
    return (dot < 0 ? pdfName : pdfName.left(dot)) + ".tif";
}

// Nothing reserves the name returned: another process may take it before it is used, so placing
// the file still needs no-replace.
QByteArray freeName(const QByteArray &dir, const QByteArray &name)
{
    for (int n = 1; n < kMaxNumber; ++n) {
        const QByteArray candidate = numberedName(name, n);
        const platform::PathFacts facts = platform::pathFacts(
            platform::pathFromNative(joinPath(dir, candidate)), platform::LastLink::NotFollowed);
        // Asked before the test for a free name, as a look that got no answer says nothing about
        // whether the name is taken.
        if (facts.unanswered || facts.stopped)
            return {};
        if (!facts.exists && !facts.link)
            return candidate;
    }
    return numberedName(name, kMaxNumber);
}

platform::Result<QList<NumberedFile>> numberedFiles(const QByteArray &dir, const QByteArray &name)
{
    const auto listed = platform::listFolder(platform::pathFromNative(dir), true);
    if (!listed)
        return listed.error();
    // "stem (n).ending", as numberedName() makes it.
    const QByteArray second = numberedName(name, 2);
    // The pattern is cut out of a sample: for "a.pdf" the sample is "a (2).pdf", the stem "a ("
    // and the ending ").pdf". The last match is taken because the name itself may hold " (2)"
    // earlier on.
    const qsizetype at = second.lastIndexOf(" (2)");
    const QByteArray stem = second.left(at + 2);
    const QByteArray ending = second.mid(at + 3);
    QList<NumberedFile> found;
    for (const platform::FolderEntry &entry : listed.value()) {
        if (!entry.known || !S_ISREG(entry.mode))
            continue;
        const QByteArray listedName = platform::nativePath(entry.name);
        int number = 1;
        if (listedName != name) {
            if (!listedName.startsWith(stem) || !listedName.endsWith(ending))
                continue;
            // With "a (3).pdf" this takes one character after the stem, "3". Making the name again
            // from the number below rejects "a (03).pdf", which also reads as 3.
            const QByteArray digits =
                listedName.mid(stem.size(), listedName.size() - stem.size() - ending.size());
            bool ok = false;
            number = digits.toInt(&ok);
            // Only the names numberedName() makes: no sign, no leading zero.
            if (!ok || number < 2 || number >= kMaxNumber || numberedName(name, number) != listedName)
                continue;
        }
        found.append({listedName, number, entry.size, entry.device});
    }
    std::sort(found.begin(), found.end(),
              [](const NumberedFile &a, const NumberedFile &b) { return a.number < b.number; });
    return found;
}

Published publishInto(const QByteArray &from, const QByteArray &dir, const QByteArray &name)
{
    platform::PublishOptions options;
    options.placement = platform::Placement::NoReplace;
    // The path is empty once the numbers run out, so no name past the bound is offered.
    options.nextName = [&](int n) {
        return n < kMaxNumber ? joinPath(dir, numberedName(name, n)) : QByteArray();
    };
    Published result;
    const platform::Result<QByteArray> moved =
        platform::moveFile(from, joinPath(dir, name), options, platform::ModeRule::KeepSource,
                           &result.sourceRemains, &result.error);
    result.ok = moved.ok();
    if (result.ok)
        result.path = moved.value();
    // Both flags are set only on failure, so a caller can tell a silent share or a stop from a
    // refusal, whose reason is in the error.
    result.unanswered = !result.ok && moved.kind() == platform::ErrorKind::Unanswered;
    result.stopped = !result.ok && moved.kind() == platform::ErrorKind::Stopped;
    return result;
}

Published moveUserFile(const SourceFile &source, const QByteArray &dir, const QByteArray &name)
{
    Published result;
    const auto notMoved = [&result](bool unanswered, bool stopped) {
        result.unanswered = unanswered;
        result.stopped = stopped;
        return result;
    };
    const QString from = platform::pathFromNative(source.path);
    bool otherDisk = false;
    // Only a taken name (EEXIST) leads to the next number. EXDEV ends the loop for the copy below,
    // and any other error ends the move, as another name would not help.
    for (int n = 1; n < kMaxNumber && !otherDisk; ++n) {
        const QByteArray target = joinPath(dir, numberedName(name, n));
        const platform::NameChange moved = platform::renameNoReplace(from, platform::pathFromNative(target));
        // A share that refused to remove the old name leaves the file under
        // both: it is in the folder, and its source name stays.
        if (moved.made() || moved.oldNameKept) {
            result.ok = true;
            result.path = target;
            result.sourceRemains = moved.oldNameKept != 0;
            result.linked = result.sourceRemains;
            result.sourceKept = moved.oldNameKept;
            return result;
        }
        if (moved.unanswered || moved.stopped)
            return notMoved(moved.unanswered, moved.stopped);
        otherDisk = moved.error == EXDEV;
        if (moved.error != EEXIST && !otherDisk) {
            result.error = platform::writeReason(moved.error);
            return result;
        }
    }
    // Reached without EXDEV only when every number tried was taken.
    if (!otherDisk) {
        result.error = platform::writeReason(EEXIST);
        return result;
    }

    platform::PublishOptions options;
    options.placement = platform::Placement::NoReplace;
    options.nextName = [&](int n) {
        return n < kMaxNumber ? joinPath(dir, numberedName(name, n)) : QByteArray();
    };
    // A move keeps the file's modification time, as a rename would.
    const timespec times[2] = {
        {0, UTIME_OMIT}, {time_t(source.modifiedNs / 1000000000), long(source.modifiedNs % 1000000000)}};
    // The mask drops the file type and keeps the permission and special bits: 0100644 becomes
    // 0644. The access time is left out of the times set.
    const platform::Result<QByteArray> copied = platform::placeCopy(
        joinPath(dir, name), options, mode_t(source.mode & 07777), times, source.size,
        [&](platform::PendingFile &copy) {
            // Read by the file-call helper, a piece at a time, from the file
            // as it was opened.
            for (qint64 at = 0;;) {
                const platform::Result<QByteArray> piece =
                    platform::readFileBytes(source.fd, at, kCopyPiece, QStringLiteral("it"));
                if (!piece)
                    return platform::Status(piece.error());
                // An empty piece is the end of the file. The loop relies on that rather than on
                // the size noted earlier, and a short piece moves the offset only by what it held.
                if (piece->isEmpty())
                    return platform::Status();
                if (platform::Status written = copy.write(piece.value()); !written)
                    return written;
                at += piece->size();
            }
        },
        &result.error);
    if (!copied)
        return notMoved(copied.kind() == platform::ErrorKind::Unanswered,
                        copied.kind() == platform::ErrorKind::Stopped);
    // The copy is in place from here on, so whatever happens to the source name below, the result
    // stays ok.
    result.ok = true;
    result.path = copied.value();
    // The name goes only while it is still the file that was copied; one
    // that went meanwhile is gone, and anything else under it stays.
    const platform::PathFacts now = platform::pathFacts(from, platform::LastLink::NotFollowed);
    if (!now.exists && !now.unanswered && !now.stopped)
        return result;
    // Device and inode together identify the file: another file saved under the same name
    // meanwhile has a different inode and is left alone.
    const bool same = now.isFile && now.device == source.device && now.inode == source.inode;
    const platform::NameChange removed = same ? platform::removeName(from) : platform::NameChange{};
    // ENOENT counts as removed, since the name went between the look and the removal.
    result.sourceRemains = !same || (!removed.made() && removed.error != ENOENT);
    if (result.sourceRemains)
        result.sourceKept = !same ? (now.exists ? EEXIST : 0) : removed.error;
    return result;
}

} // namespace automator
