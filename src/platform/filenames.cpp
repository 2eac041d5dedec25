/*
 * Turns file names between Qt strings and the raw bytes the system uses, and does the program's
 * file work on top of that: facts, listing, opening, reading, renaming, removing. Names go out
 * through nativePath() and come back through pathFromNative(), which carries bytes that are no
 * UTF-8 as lone low surrogates so that they survive the round trip. Most operations build a
 * filecall::Request and send it with filecalls::ask(). When the reply ends as NotMade, the same
 * work is done here by direct system calls; Unanswered and Stopped are reported as results of
 * their own and not retried here. Descriptors in successful results belong to the caller.
 */
#include "platform/filenames.h"

#include "platform/filecalls.h"
#include "platform/filecallserver.h"
#include "platform/noreplace.h"
#include "platform/writeall.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform
{

namespace
{

// The range is free for this use because valid UTF-8 never decodes to a surrogate, so an escaped
// byte cannot be mistaken for a decoded character. Byte 0xE9 becomes U+DCE9.
constexpr char16_t kEscapeBase = 0xDC00; // byte b (0x80..0xFF) is U+DC00 + b

// Looks at a single UTF-16 unit. Bytes below 0x80 are ASCII and are never escaped, so the range
// starts at U+DC80.
bool isEscapedByte(char16_t c)
{
    return c >= 0xDC80 && c <= 0xDCFF;
}

// The length of the valid UTF-8 sequence at `at` and its code point, or 0
// when the bytes there are not one (overlong forms and encoded surrogates
// count as not valid: they must come back as the same bytes).
int utf8Sequence(QByteArrayView bytes, qsizetype at, char32_t &codePoint)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    int length = 0;
    // The smallest code point that needs this many bytes; anything below it was written in an
    // overlong form.
    char32_t least = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 only code points past
    // U+10FFFF, so they fall through to 0 together with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // Checked before any continuation byte is read: a sequence cut off by the end of the name
    // counts as not valid.
    if (at + length > bytes.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC, the euro sign.
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // E0 80 AF decodes to 0x2F, below the least 0x800, and ED A0 80 to the surrogate 0xD800; both
    // are refused. `codePoint` has been written by then, so a caller may use it only when the
    // length is not 0.
    if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// Writes the shortest form, the one utf8Sequence() accepts back: U+00E9 becomes C3 A9. It does not
// check `c`, so callers must not pass a surrogate or a value above U+10FFFF.
void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

// The cast matters where char is signed: a byte such as 0xE9 would be negative and pass as ASCII.
bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Gives at least two digits: 7 becomes \x07 and 0xE9 becomes \xE9. Upper case is applied to the
// digits before the prefix is joined on, so the x stays small.
QString hexEscape(unsigned value)
{
    return QStringLiteral("\\x") + QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

} // namespace

// The inverse of pathFromNative(): bytes that came through there come out the same. The reserved
// size is a lower bound, since a character beyond ASCII may take more than one byte.
QByteArray nativePath(QStringView path)
{
    QByteArray out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (c < 0x80) {
            out.append(char(c));
        } else if (QChar::isHighSurrogate(c) && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
            appendUtf8(out, QChar::surrogateToUcs4(c, path[i + 1].unicode()));
            ++i;
        } else if (isEscapedByte(c)) {
            // Puts the single raw byte back, U+DCE9 as 0xE9, rather than the three bytes UTF-8
            // would use.
            out.append(char(c - kEscapeBase));
        } else if (QChar::isSurrogate(c)) {
            appendUtf8(out, 0xFFFD); // a lone surrogate no file system name gave us
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

// Decodes valid UTF-8 and escapes every other byte on its own, so no byte of the name is lost and
// nativePath() can restore it.
QString pathFromNative(QByteArrayView bytes)
{
    // A shortcut for plain names: ASCII bytes and Latin-1 characters have the same values, so no
    // decoding is needed.
    if (isAscii(bytes))
        return QString::fromLatin1(bytes.data(), bytes.size());
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.append(QChar(b));
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        const int length = utf8Sequence(bytes, i, codePoint);
        // Only this one byte is escaped, and decoding starts afresh at the next. E2 82 41
        // therefore gives U+DCE2, U+DC82 and then a plain A.
        if (length == 0) {
            out.append(QChar(char16_t(kEscapeBase + b)));
            ++i;
            continue;
        }
        // Code points past U+FFFF take two UTF-16 units, which nativePath() joins again.
        if (codePoint >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(codePoint)));
            out.append(QChar(QChar::lowSurrogate(codePoint)));
        } else {
            out.append(QChar(char16_t(codePoint)));
        }
        i += length;
    }
    return out;
}

bool needsEscape(QStringView name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c < 0x20 || c == 0x7F || isEscapedByte(c))
            return true;
    }
    return false;
}

// The result is for display and must not be used as a path: a backslash already in the name is
// left as it is, so the escapes cannot be told from the name's own text.
QString shownName(QStringView name)
{
    if (!needsEscape(name))
        return name.toString();
    QString out;
    out.reserve(name.size() + 8);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c == u'\n')
            out += QLatin1String("\\n");
        else if (c == u'\r')
            out += QLatin1String("\\r");
        else if (c == u'\t')
            out += QLatin1String("\\t");
        else if (c < 0x20 || c == 0x7F)
            out += hexEscape(c);
        else if (isEscapedByte(c))
            out += hexEscape(c - kEscapeBase);
        else
            out += name[i];
    }
    return out;
}

namespace
{

// The path's bytes from the root: the file-call helper walks from there.
std::string fromRoot(QStringView path)
{
    // A relative path is completed with this process's current folder. An empty one would turn
    // into that folder itself, so callers for whom that matters have to deal with it first.
    QByteArray native = nativePath(path);
    if (!native.startsWith('/'))
        native = nativePath(QDir::currentPath()) + '/' + native;
    return native.toStdString();
}

// Sends one request about one path, and a second path where the operation has a `target`. The
// target stays unset when empty, so that it is not taken for the current folder. The caller must
// look at the reply's `end` before anything else in it.
filecalls::Reply askAbout(filecall::Op op, QStringView path, QStringView target = {}, std::uint8_t flags = 0)
{
    filecall::Request request;
    request.op = op;
    request.flags = flags;
    request.path = fromRoot(path);
    if (!target.isEmpty())
        request.target = fromRoot(target);
    return filecalls::ask(std::move(request));
}

// Drops everything below a millisecond: 1,999,999 ns becomes 1 ms. Comparisons that need the exact
// time have to use PathFacts::modifiedNs.
QDateTime fromNs(qint64 ns)
{
    return QDateTime::fromMSecsSinceEpoch(ns / 1000000);
}

// Fills in the facts of something that was found, so it may be called only after a successful
// stat. `link` is not touched; callers set it themselves. The size is taken for regular files
// alone, since a folder's st_size is not a length of content.
void takeTarget(PathFacts &facts, const filecall::Stat &stat)
{
    facts.exists = true;
    facts.isFile = S_ISREG(stat.mode);
    facts.isFolder = S_ISDIR(stat.mode);
    if (facts.isFile)
        facts.size = stat.size;
    facts.modified = fromNs(stat.modifiedNs);
    facts.mode = stat.mode;
    facts.device = stat.device;
    facts.inode = stat.inode;
    facts.modifiedNs = stat.modifiedNs;
    // noBirth marks a birth time that is not known; bornNs is then 0 and means nothing without
    // bornKnown.
    facts.bornKnown = stat.bornNs != filecall::Stat::noBirth;
    facts.bornNs = facts.bornKnown ? stat.bornNs : 0;
}

// struct stat has no birth time, so bornNs keeps its starting value; pathFacts() adds it from
// statx().
filecall::Stat statOf(const struct stat &info)
{
    filecall::Stat stat;
    stat.mode = info.st_mode;
    stat.size = info.st_size;
    stat.device = info.st_dev;
    stat.inode = info.st_ino;
    stat.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stat.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stat;
}

std::uint8_t flagsFor(LastLink last)
{
    return last == LastLink::NotFollowed ? filecall::noFollow : 0;
}

// How a call that changes a name ended, as its helper answered it; nothing
// when no helper made it.
std::optional<NameChange> nameChangeOf(const filecalls::Reply &reply)
{
    if (reply.end == filecalls::End::NotMade)
        return std::nullopt;
    NameChange change;
    change.unanswered = reply.end == filecalls::End::Unanswered;
    change.stopped = reply.end == filecalls::End::Stopped;
    // An error number exists only in an answered reply. For the other ends the flags set above
    // tell the caller that the outcome of the change is not known from here.
    if (reply.end == filecalls::End::Answered)
        change.error = reply.done.error;
    return change;
}

// A path's facts as the helper answered them.
PathFacts factsFrom(const filecalls::Reply &reply)
{
    PathFacts facts;
    facts.unanswered = reply.end == filecalls::End::Unanswered;
    facts.stopped = reply.end == filecalls::End::Stopped;
    facts.madeHere = reply.madeHere;
    // Without an answer the facts stay at `exists` false, so callers who must tell a missing file
    // from a silent share have to look at `unanswered` and `stopped` too.
    if (reply.end != filecalls::End::Answered || reply.done.error)
        return facts;
    facts.link = reply.done.isLink;
    // A link whose target cannot be reached ends with `link` true and `exists` false.
    if (!reply.done.targetError)
        takeTarget(facts, reply.done.stat);
    return facts;
}

} // namespace

PathFacts pathFacts(QStringView path, LastLink last)
{
    PathFacts facts;
    // Has to end here, because fromRoot() would make an empty path mean the current folder.
    if (path.isEmpty())
        return facts;
    // Falls to the direct calls below only when the helper made no call. An unanswered one is
    // passed on as it is, since repeating it here could block this thread on the same share.
    if (const filecalls::Reply reply = askAbout(filecall::Op::Facts, path, {}, flagsFor(last));
        reply.end != filecalls::End::NotMade)
        return factsFrom(reply);
    facts.madeHere = true;
    const QByteArray native = nativePath(path);
    struct stat info {
    };
    // lstat() looks at the name itself and is needed in both modes, as stat() would hide that the
    // name is a link.
    const bool own = ::lstat(native.constData(), &info) == 0;
    facts.link = own && S_ISLNK(info.st_mode);
    // When links are followed, stat() overwrites `info` with the target's data; otherwise `info`
    // still holds what lstat() found. A dangling link returns here with `link` already set.
    if (last == LastLink::Followed ? ::stat(native.constData(), &info) != 0 : !own)
        return facts;
    filecall::Stat stat = statOf(info);
    struct statx born {
    };
    // The flags must match the choice above, so that the birth time belongs to the same file as
    // the other facts. The mask is tested as well because statx() can succeed on a file system
    // that reports no birth time.
    if (::statx(AT_FDCWD, native.constData(), last == LastLink::Followed ? 0 : AT_SYMLINK_NOFOLLOW,
                STATX_BTIME, &born) == 0 &&
        (born.stx_mask & STATX_BTIME))
        stat.bornNs = qint64(born.stx_btime.tv_sec) * 1000000000 + born.stx_btime.tv_nsec;
    takeTarget(facts, stat);
    return facts;
}

FolderRoom folderRoom(QStringView folder)
{
    FolderRoom room;
    if (folder.isEmpty())
        return room;
    if (const filecalls::Reply reply = askAbout(filecall::Op::Room, folder);
        reply.end != filecalls::End::NotMade) {
        room.facts = factsFrom(reply);
        // accessError and freeBytes are read only for a folder that exists; without one, freeBytes
        // is -1 for "not known".
        room.writable = room.facts.exists && reply.done.accessError == 0;
        room.freeBytes = room.facts.exists ? reply.done.freeBytes : -1;
        return room;
    }
    room.facts = pathFacts(folder);
    const QByteArray native = nativePath(folder);
    // Creating an entry in a folder takes both write and search permission, hence the two bits
    // together.
    room.writable = room.facts.exists && ::access(native.constData(), W_OK | X_OK) == 0;
    struct statvfs space {
    };
    if (room.facts.exists && ::statvfs(native.constData(), &space) == 0)
        room.freeBytes = qint64(space.f_bavail) * qint64(space.f_frsize);
    return room;
}

// False does not prove that the name is free: a dangling link and a call that got no answer give
// false as well.
bool pathExists(QStringView path)
{
    return pathFacts(path).exists;
}

// With the helper the file is really opened for a moment, as a probe; without it, access() judges
// by the permissions alone.
bool isReadable(QStringView path)
{
    if (path.isEmpty())
        return false;
    if (const filecalls::Reply reply = askAbout(filecall::Op::Open, path, {}, filecall::probeOnly);
        reply.end != filecalls::End::NotMade)
        return reply.end == filecalls::End::Answered && !reply.done.error;
    return ::access(nativePath(path).constData(), R_OK) == 0;
}

bool isRegularFile(QStringView path)
{
    return pathFacts(path).isFile;
}

bool isFolder(QStringView path)
{
    return pathFacts(path).isFolder;
}

// For anything but a regular file, and for a path without an answer, this is the size a fresh
// PathFacts starts with.
qint64 fileSize(QStringView path)
{
    return pathFacts(path).size;
}

bool makeFolders(QStringView path)
{
    QByteArray native = nativePath(path);
    // Trailing slashes would make the last step below work on an empty name. The root's own slash
    // is kept by the size test.
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    if (native.isEmpty())
        return false;
    // By the file-call helper: the folder may lie on a share that stopped
    // answering.
    if (const filecalls::Reply made = askAbout(filecall::Op::MakeFolders, path);
        made.end != filecalls::End::NotMade)
        return made.end == filecalls::End::Answered && made.done.error == 0;
    // Each missing folder from the top down; one made meanwhile by another
    // thread or program counts as made.
    for (qsizetype at = native.indexOf('/', 1);; at = native.indexOf('/', at + 1)) {
        // The search starts at 1 to pass over a leading slash. For /a/b the steps are /a and then,
        // when no further slash is found, the whole path /a/b.
        const QByteArray folder = at < 0 ? native : native.left(at);
        if (::mkdir(folder.constData(), 0777) != 0 && errno != EEXIST) {
            struct stat info {
            };
            // mkdir() may be refused for a folder that is already there, for instance on a
            // read-only file system, so a refusal counts only when no folder is found at that
            // name.
            if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
                return false;
        }
        if (at < 0)
            break;
    }
    // EEXIST was accepted above without asking what exists. If the last name is a regular file,
    // this check is what turns the result to false.
    struct stat info {
    };
    return ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A name that was not there counts as removed, since the caller wants it gone; removeName()
// reports ENOENT for those who need the difference.
bool removeFile(QStringView path)
{
    const NameChange removed = removeName(path);
    return removed.made() || removed.error == ENOENT;
}

// Works on the name itself: for a link, the link goes and its target stays.
NameChange removeName(QStringView path)
{
    if (const std::optional<NameChange> asked = nameChangeOf(askAbout(filecall::Op::Remove, path)))
        return *asked;
    NameChange change;
    const QByteArray native = nativePath(path);
    struct stat info {
    };
    // A folder is answered with EISDIR without trying unlink() on it, so the caller gets the same
    // error wherever the folder lies.
    if (::lstat(native.constData(), &info) != 0)
        change.error = errno;
    else if (S_ISDIR(info.st_mode))
        change.error = EISDIR;
    else if (::unlink(native.constData()) != 0)
        change.error = errno;
    return change;
}

NameChange renameNoReplace(QStringView from, QStringView to)
{
    const filecalls::Reply reply = askAbout(filecall::Op::Rename, from, to, filecall::noReplace);
    if (std::optional<NameChange> asked = nameChangeOf(reply)) {
        // For a failed rename the helper carries oldNameKept in targetError, a field that has
        // another use in replies about facts.
        if (reply.end == filecalls::End::Answered && asked->error)
            asked->oldNameKept = reply.done.targetError;
        return *asked;
    }
    NameChange change;
    change.error = renameNoReplace(AT_FDCWD, nativePath(from).constData(), AT_FDCWD,
                                   nativePath(to).constData(), &change.oldNameKept);
    return change;
}

// Renames within one folder, in the order of `steps`, and gives one result for each step it
// reached. The result can be shorter than `steps`: after a step without an answer nothing more is
// tried.
std::vector<NameChange> renameEachNoReplace(QStringView folder,
                                            const std::vector<std::pair<QByteArray, QByteArray>> &steps)
{
    std::vector<NameChange> made;
    const QString base = QDir::cleanPath(folder.toString()) + QLatin1Char('/');
    // A step takes two of a request's names, so a request holds maxNames / 2 steps. If maxNames
    // were 100, 120 steps would go as 0 to 49, 50 to 99 and 100 to 119.
    for (size_t from = 0; from < steps.size(); from += filecall::maxNames / 2) {
        const size_t to = std::min(steps.size(), from + filecall::maxNames / 2);
        filecall::Request request;
        request.op = filecall::Op::RenameEach;
        request.path = fromRoot(folder);
        for (size_t k = from; k < to; ++k) {
            request.names.push_back(steps[k].first.toStdString());
            request.names.push_back(steps[k].second.toStdString());
        }
        const filecalls::Reply reply = filecalls::ask(std::move(request));
        if (reply.end == filecalls::End::NotMade) {
            // No call was made for this batch, so its steps are done one at a time; later batches
            // are still offered to the helper.
            for (size_t k = from; k < to; ++k)
                made.push_back(renameNoReplace(base + pathFromNative(steps[k].first),
                                               base + pathFromNative(steps[k].second)));
            continue;
        }
        // A folder that cannot be reached fails every step alike.
        const bool folderFailed = reply.end == filecalls::End::Answered && reply.done.error;
        for (size_t k = from; k < to; ++k) {
            const size_t at = k - from;
            NameChange change;
            if (folderFailed)
                change.error = reply.done.error;
            else if (at < reply.entries.size()) {
                // Steps the helper did report are taken at their word even when the reply as a
                // whole ended without an answer; they were done before it fell silent.
                change.error = reply.entries[at].ownError;
                change.oldNameKept = change.error ? reply.entries[at].targetError : 0;
            } else if (reply.end == filecalls::End::Answered)
                change.error = EIO; // an answer that lacks the step
            else {
                change.unanswered = reply.end == filecalls::End::Unanswered;
                change.stopped = reply.end == filecalls::End::Stopped;
                // This is the first step whose outcome is unknown. It is the last entry returned,
                // and going on could apply later steps on top of an unfinished one.
                made.push_back(change);
                return made;
            }
            made.push_back(change);
        }
    }
    return made;
}

// Returns the number of bytes read, fewer than `length` only when the file ends first, or -1 with
// errno set, even if earlier pieces had arrived. pread() leaves the descriptor's own position
// alone.
qint64 readDocumentPieces(int fd, char *buffer, qint64 length, qint64 offset)
{
    qint64 done = 0;
    while (done < length) {
        const size_t piece = size_t(std::min(length - done, documentReadPiece));
        // A read broken off by a signal has moved nothing, so the same piece is asked for again. A
        // short read is no end either; the loop goes on from `done`.
        const ssize_t got = ::pread(fd, buffer + done, piece, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

QString readErrorWords(int error)
{
    // The text is copied at once, as strerror() may reuse its buffer on the next call.
    return QString::fromLocal8Bit(std::strerror(error));
}

// Empty when there is no limit or it cannot be read. The soft limit is used because that is the
// one writes are held to. The traditional format counts in steps of 1024, so 1536 bytes read as
// 1.5 kB.
QString fileSizeLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return {};
    return QStringLiteral("the file-size limit that Folvane was started with (%1)")
        .arg(QLocale::c().formattedDataSize(qint64(limit.rlim_cur), 1, QLocale::DataSizeTraditionalFormat));
}

QString unansweredWords()
{
    return QStringLiteral("its file or folder stopped answering");
}

QString couldNotBeRead(const QString &shown, const QString &why)
{
    return shown + QStringLiteral(" could not be read: ") + inSentence(why);
}

// The content alone is copied, not the source's permissions or times. The target must not exist
// yet.
bool copyFile(QStringView from, QStringView to)
{
    const Result<int> in = openDocumentFile(from, {});
    if (!in)
        return false;
    const QByteArray target = nativePath(to);
    // With O_EXCL an existing target, even a dangling link, makes the open fail. That also means a
    // target opened here is this call's own, which is what allows it to be unlinked after a
    // failure.
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    bool copied = out >= 0;
    char buffer[1 << 16];
    while (copied) {
        const ssize_t got = ::read(in.value(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // 0 is the end of the source and the one way out of the loop that counts as success.
            copied = got == 0;
            break;
        }
        copied = writeAll(out, buffer, got);
    }
    ::close(in.value());
    // Some file systems report a failed write only at close(), so its result decides too. The file
    // must be closed before this is known and before a partial copy is removed.
    if (out >= 0 && ::close(out) != 0)
        copied = false;
    if (!copied && out >= 0)
        ::unlink(target.constData());
    return copied;
}

// Empty when the path is empty, does not resolve or gets no answer; realpath() needs every part of
// the path to exist.
QString canonicalPath(QStringView path)
{
    if (path.isEmpty())
        return {};
    if (const filecalls::Reply reply = askAbout(filecall::Op::Canonical, path);
        reply.end != filecalls::End::NotMade)
        return reply.end == filecalls::End::Answered && !reply.done.error
                   ? pathFromNative(QByteArrayView(reply.done.text.data(), qsizetype(reply.done.text.size())))
                   : QString();
    char *resolved = ::realpath(nativePath(path).constData(), nullptr);
    if (!resolved)
        return {};
    const QString canonical = pathFromNative(QByteArrayView(resolved));
    // realpath() was given no buffer and allocated one with malloc(), so it has to go back through
    // free(), after the text was copied.
    std::free(resolved);
    return canonical;
}

namespace
{
// The error of a call about `shown` that got no answer: the stop ended it,
// or it did not return.
std::optional<Error> unanswered(const filecalls::Reply &reply, const QString &shown)
{
    if (reply.end == filecalls::End::Stopped)
        return stoppedFile(shown);
    if (reply.end == filecalls::End::Unanswered)
        return unansweredFile(shown);
    // Callers have sorted out NotMade before, so this leaves an answered reply, whose own error
    // they check next.
    return std::nullopt;
}
} // namespace

// Lists the names in the order they are delivered, unsorted. With `facts` each entry also carries
// what lstat() would say of it; `known` tells whether that worked, as an entry may vanish between
// the listing and the look at it.
Result<std::vector<FolderEntry>> listFolder(QStringView folder, bool facts)
{
    using R = Result<std::vector<FolderEntry>>;
    const QString shown = shownName(folder);
    std::vector<FolderEntry> entries;
    const auto kindOf = [](filecall::Kind kind) {
        switch (kind) {
        case filecall::Kind::File:
            return FolderEntry::File;
        case filecall::Kind::Folder:
            return FolderEntry::Folder;
        case filecall::Kind::Link:
            return FolderEntry::Link;
        case filecall::Kind::Other:
            return FolderEntry::Other;
        case filecall::Kind::Unknown:
            break;
        }
        return FolderEntry::Unknown;
    };
    if (const filecalls::Reply reply = askAbout(facts ? filecall::Op::ListFacts : filecall::Op::List, folder);
        reply.end != filecalls::End::NotMade) {
        if (const std::optional<Error> none = unanswered(reply, shown))
            return *none;
        if (reply.done.error)
            return R::failure(reply.done.error == ENOENT ? ErrorKind::NotFound : ErrorKind::Unreadable,
                              couldNotBeRead(shown, readErrorWords(reply.done.error)));
        entries.reserve(reply.entries.size());
        for (const filecall::Entry &entry : reply.entries) {
            FolderEntry listed;
            listed.name = pathFromNative(QByteArrayView(entry.name.data(), qsizetype(entry.name.size())));
            listed.kind = kindOf(entry.kind);
            if (entry.hasFacts && !entry.ownError) {
                listed.known = true;
                listed.mode = entry.own.mode;
                listed.device = entry.own.device;
                listed.inode = entry.own.inode;
                listed.size = entry.own.size;
                listed.modifiedNs = entry.own.modifiedNs;
                // 0 stands both for an entry that is no link and for a link whose target could not
                // be looked at.
                listed.targetMode = S_ISLNK(entry.own.mode) && !entry.targetError ? entry.target.mode : 0;
            }
            entries.push_back(std::move(listed));
        }
        return entries;
    }
    DIR *dir = ::opendir(nativePath(folder).constData());
    if (!dir) {
        // Saved at once, because the calls that build the message may change errno.
        const int error = errno;
        return R::failure(error == ENOENT ? ErrorKind::NotFound : ErrorKind::Unreadable,
                          couldNotBeRead(shown, readErrorWords(error)));
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        FolderEntry listed;
        listed.name = pathFromNative(name);
        // Some file systems do not give the type with the name and report DT_UNKNOWN, so Unknown
        // is an ordinary result here and not a failure.
        listed.kind = entry->d_type == DT_REG       ? FolderEntry::File
                      : entry->d_type == DT_DIR     ? FolderEntry::Folder
                      : entry->d_type == DT_LNK     ? FolderEntry::Link
                      : entry->d_type == DT_UNKNOWN ? FolderEntry::Unknown
                                                    : FolderEntry::Other;
        struct stat info {
        };
        // Looked up relative to the open folder, so the entries still belong to it if the folder
        // is renamed meanwhile.
        if (facts && ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            listed.known = true;
            listed.mode = info.st_mode;
            listed.device = info.st_dev;
            listed.inode = info.st_ino;
            listed.size = info.st_size;
            listed.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
            // Overwrites `info` with the target's data, so the link's own values must have been
            // copied before this.
            if (S_ISLNK(info.st_mode) && ::fstatat(::dirfd(dir), entry->d_name, &info, 0) == 0)
                listed.targetMode = info.st_mode;
        }
        entries.push_back(std::move(listed));
    }
    ::closedir(dir);
    return entries;
}

// An empty folder gives an empty list, and any failure gives nothing; callers who need the reason
// should use listFolder().
std::optional<QStringList> folderEntries(QStringView folder)
{
    const Result<std::vector<FolderEntry>> listed = listFolder(folder);
    if (!listed)
        return std::nullopt;
    QStringList names;
    names.reserve(qsizetype(listed->size()));
    for (const FolderEntry &entry : listed.value())
        names << entry.name;
    return names;
}

QString localPathOfUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    // The encoded path keeps every byte as the drag's source gave it; Qt's
    // decoded forms would turn a byte that is no UTF-8 into U+FFFD.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString host = url.host();
    const QString path = pathFromNative(bytes);
    return host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
               ? path
               : QStringLiteral("//") + host + path;
}

// Tells whether `name` holds a control character that `source` lacks. Kinds are compared, not
// counts: if the source has one tab, a name with two adds nothing. With an empty source every
// control character counts as added.
bool addsControlCharacter(QStringView name, QStringView source)
{
    for (const QChar c : name) {
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7F;
        if (control && !source.contains(c))
            return true;
    }
    return false;
}

QString notADocument(const QString &shown, bool folder)
{
    return shown + (folder ? QStringLiteral(" is a folder, not a document")
                           : QStringLiteral(" is not a document file (a pipe or a device)"));
}

QString notFound(const QString &shown)
{
    return shown + QStringLiteral(" Not Found");
}

namespace
{

// Why a document could not be opened, from the error of its open().
Error openFailure(int error, const QString &shown)
{
    // Shares its kind with a missing file; the words and the error number passed along tell the
    // two apart.
    if (error == EACCES || error == EPERM)
        return {ErrorKind::NotFound,
                shown + QStringLiteral(" could not be opened: there is no permission to read it"), error};
    if (error == EISDIR)
        return {ErrorKind::Unsupported, notADocument(shown, true), error};
    // These are the errors open() gives for things such as a socket or a device node with no
    // device behind it.
    if (error == ENXIO || error == ENODEV)
        return {ErrorKind::Unsupported, notADocument(shown, false), error};
    if (error == EIO)
        return {ErrorKind::Unreadable, couldNotBeRead(shown, readErrorWords(error)), error};
    return {ErrorKind::NotFound, shown + QStringLiteral(" could not be found"), error};
}

} // namespace

Error unansweredFile(const QString &shown)
{
    return {ErrorKind::Unanswered, couldNotBeRead(shown, unansweredWords())};
}

Error stoppedFile(const QString &shown)
{
    return {ErrorKind::Stopped, shown + QStringLiteral(" was not read: the work was stopped")};
}

namespace
{

// A document as the helper opened it (its descriptor, when it brought one,
// is the result's).
Result<OpenedDocument> openedFrom(const filecalls::Reply &reply, const QString &shown, bool probe = false)
{
    if (const std::optional<Error> none = unanswered(reply, shown))
        return *none;
    if (reply.done.error)
        return openFailure(reply.done.error, shown);
    if (!S_ISREG(reply.done.stat.mode))
        return Result<OpenedDocument>::failure(ErrorKind::Unsupported,
                                               notADocument(shown, S_ISDIR(reply.done.stat.mode)));
    // A probe brings no descriptor back (the file was closed where it was
    // opened); an opening always does.
    if (reply.fd < 0 && !probe)
        return openFailure(EIO, shown);
    // From here the descriptor is the receiver's to close. Except for a probe, a success holds a
    // real one, since an answer without it was turned into EIO above.
    return OpenedDocument{reply.fd, reply.done.stat.mode, fileStateFrom(reply.done.stat)};
}

} // namespace

// Opens or looks up many names of one folder with a single request. Each name has the slot of the
// same index; a slot left empty means that nothing was learned and the caller has to ask about
// that name by itself.
std::vector<FolderFile> filesInFolder(QStringView folder, const QStringList &names, const QStringList &shown,
                                      bool open)
{
    std::vector<FolderFile> files(size_t(names.size()));
    // More names than a request can hold are not split up here: all slots come back empty.
    if (names.isEmpty() || size_t(names.size()) > filecall::maxNames)
        return files;
    filecall::Request request;
    request.op = open ? filecall::Op::OpenEach : filecall::Op::FactsEach;
    request.path = fromRoot(folder);
    for (const QString &name : names)
        request.names.push_back(nativePath(name).toStdString());
    // Copied before the request is moved away, because the answers are matched against these names
    // below.
    const std::vector<std::string> asked = request.names;
    filecalls::Reply reply = filecalls::ask(std::move(request));
    if (reply.end != filecalls::End::Answered || reply.done.error) {
        // Descriptors may have arrived before the reply failed; nobody else will get them, so they
        // are closed here.
        for (const int fd : reply.entryFds)
            if (fd >= 0)
                ::close(fd);
        // The folder's share stopped answering: a call of each name's own
        // would wait there again wherever its helper, killed, has ended.
        if (reply.end == filecalls::End::Unanswered)
            for (qsizetype at = 0; at < names.size(); ++at) {
                if (open) {
                    files[size_t(at)].opened = unansweredFile(shown.value(at, names[at]));
                } else {
                    PathFacts facts;
                    facts.unanswered = true;
                    files[size_t(at)].facts = facts;
                }
            }
        return files;
    }
    // The helper answers the names in their order, passing over those it
    // leaves out.
    qsizetype at = 0;
    for (size_t k = 0; k < reply.entries.size(); ++k) {
        const filecall::Entry &entry = reply.entries[k];
        // The list of descriptors may be shorter than that of the entries; -1 stands for none.
        const int fd = k < reply.entryFds.size() ? reply.entryFds[k] : -1;
        // Both lists run in the same order, so one pass is enough. With a, b, c asked and a, c
        // answered, the second entry moves `at` from 1 to 2 and b's slot stays empty.
        while (at < names.size() && asked[size_t(at)] != entry.name)
            ++at;
        // A link is followed by a call of its own.
        if (at == names.size() || entry.kind == filecall::Kind::Link) {
            if (fd >= 0)
                ::close(fd);
            // Adds 1 for a link, leaving its slot empty, and 0 when the names are used up, so `at`
            // never passes the end.
            at += at < names.size();
            continue;
        }
        // Dressed up as a reply about one file, so that openedFrom() and factsFrom() judge it by
        // the same rules as a call of its own.
        filecalls::Reply one;
        one.end = filecalls::End::Answered;
        one.done.error = entry.ownError;
        one.done.stat = entry.own;
        one.fd = fd;
        if (open)
            files[size_t(at)].opened = openedFrom(one, shown.value(at, names[at]));
        else
            files[size_t(at)].facts = factsFrom(one);
        ++at;
    }
    return files;
}

// Closes the descriptors still held in the slots. A caller who keeps one must have taken it out of
// its slot first, or it is closed under him. The list is emptied so that a second call cannot
// close the same numbers again.
void closeUntaken(std::vector<FolderFile> &files)
{
    for (FolderFile &file : files)
        if (file.opened && file.opened->ok())
            ::close(file.opened->value().fd);
    files.clear();
}

// Looks at many names of one folder, in as many requests as needed. The results keep the order of
// `names`; one without facts was not answered and has to be asked for alone.
std::vector<NameLook> lookInFolder(QStringView folder, const QStringList &names, bool tryRead)
{
    std::vector<NameLook> looks(size_t(names.size()));
    // Only a plain name is asked for with the others: one that names no file
    // of the folder ("", ".", "..", a path) is left to a call of its own.
    std::vector<qsizetype> plain;
    for (qsizetype at = 0; at < names.size(); ++at) {
        const QString &name = names[at];
        // QChar() is the null character, which no file name can contain.
        if (!name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
            !name.contains(QChar()))
            plain.push_back(at);
    }
    for (size_t first = 0; first < plain.size(); first += filecall::maxNames) {
        filecall::Request request;
        request.op = filecall::Op::LookEach;
        request.flags = tryRead ? filecall::readTried : 0;
        request.path = fromRoot(folder);
        const size_t end = std::min(plain.size(), first + filecall::maxNames);
        for (size_t at = first; at < end; ++at)
            request.names.push_back(nativePath(names[plain[at]]).toStdString());
        const std::vector<std::string> asked = request.names;
        const filecalls::Reply reply = filecalls::ask(std::move(request));
        // A failed batch leaves its looks empty and does not keep the next batch from being tried.
        if (reply.end != filecalls::End::Answered || reply.done.error)
            continue;
        // The helper answers the names in their order, passing over those it
        // leaves out.
        size_t at = 0;
        for (const filecall::Entry &entry : reply.entries) {
            while (at < asked.size() && asked[at] != entry.name)
                ++at;
            if (at == asked.size())
                break;
            // Leads from the place in this request to the place in `names`. For the names a, .., b
            // `plain` is 0, 2, so the entry for b, at 1, lands in looks[2].
            NameLook &look = looks[size_t(plain[first + at++])];
            PathFacts facts;
            facts.madeHere = reply.madeHere;
            // Facts are stored even when the entry had an error: `exists` is then false, which
            // says "asked and not found" as opposed to a look without facts.
            if (!entry.ownError) {
                facts.link = S_ISLNK(entry.own.mode);
                // These are the entry's own data, so a link shows as existing but as neither file
                // nor folder; where it leads is not known from this call.
                takeTarget(facts, entry.own);
            }
            look.facts = facts;
            // In this operation targetError carries the outcome of the trial read. It means
            // something only when one was asked for, hence the test of `tryRead` first.
            look.readable = tryRead && facts.exists && !facts.link && !facts.isFolder && !entry.targetError;
        }
    }
    return looks;
}

namespace
{
// A document opened (or, as a `probe`, opened and closed again where it was
// opened, so that no descriptor comes back): see openDocument().
Result<OpenedDocument> opened(QStringView path, const QString &shown, LastLink last, bool probe)
{
    if (filecalls::Reply reply = askAbout(filecall::Op::Open, path, {},
                                          std::uint8_t(flagsFor(last) | (probe ? filecall::probeOnly : 0)));
        reply.end != filecalls::End::NotMade)
        return openedFrom(reply, shown, probe);
    // O_NOCTTY in the open below keeps a terminal device from becoming the program's controlling
    // terminal, and O_NOFOLLOW makes it fail when the last part of the path is a link.
    const QByteArray native = nativePath(path);
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                                                  (last == LastLink::NotFollowed ? O_NOFOLLOW : 0));
    if (fd < 0)
        return openFailure(errno, shown);
    struct stat info {
    };
    // Asked of the descriptor and not of the path, so the file judged is the very one opened, even
    // if the name is replaced meanwhile. After a failed fstat() `info` is still zeroed and does
    // not count as a folder.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool folder = S_ISDIR(info.st_mode);
        ::close(fd);
        return Result<OpenedDocument>::failure(ErrorKind::Unsupported, notADocument(shown, folder));
    }
    if (probe) {
        ::close(fd);
        return OpenedDocument{-1, quint32(info.st_mode), fileStateFrom(info)};
    }
    // O_NONBLOCK was needed only to get past the open; the caller receives a descriptor with
    // ordinary blocking reads. Only that bit is cleared and the other flags are kept.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return OpenedDocument{fd, quint32(info.st_mode), fileStateFrom(info)};
}

} // namespace

// On success the caller owns the descriptor and must close it; on failure there is nothing to
// close.
Result<OpenedDocument> openDocument(QStringView path, const QString &shown, LastLink last)
{
    return opened(path, shown, last, false);
}

// Passes on the bare descriptor for callers who need neither mode nor file state; closing it is
// their task.
Result<int> openDocumentFile(QStringView path, const QString &shown)
{
    Result<OpenedDocument> opened = openDocument(path, shown);
    if (!opened)
        return opened.error();
    return opened->fd;
}

// Reads at `offset` without relying on the descriptor's position. An empty result with a positive
// `length` means that the offset is at or past the end of the file.
Result<QByteArray> readFileBytes(int fd, qint64 offset, qint64 length, const QString &shown)
{
    // One call gives at most maxReadBytes, so a caller who wants more has to go on from offset
    // plus the size received. A negative length becomes 0.
    length = std::clamp<qint64>(length, 0, filecall::maxReadBytes);
    filecall::Request request;
    request.op = filecall::Op::Read;
    request.offset = std::max<qint64>(offset, 0);
    request.length = length;
    if (filecalls::Reply reply = filecalls::ask(std::move(request), fd);
        reply.end != filecalls::End::NotMade) {
        if (const std::optional<Error> none = unanswered(reply, shown))
            return *none;
        if (reply.done.error)
            return Error{ErrorKind::Unreadable, couldNotBeRead(shown, readErrorWords(reply.done.error)),
                         reply.done.error};
        return QByteArray(reply.data.data(), qsizetype(reply.data.size()));
    }
    QByteArray bytes(length, Qt::Uninitialized);
    const qint64 got = readDocumentPieces(fd, bytes.data(), length, std::max<qint64>(offset, 0));
    if (got < 0) {
        // Kept before the message is built, which may change errno.
        const int error = errno;
        return Error{ErrorKind::Unreadable, couldNotBeRead(shown, readErrorWords(error)), error};
    }
    // The buffer was not initialized, so the part the read did not fill has to be cut off.
    bytes.truncate(got);
    return bytes;
}

bool openDocumentFile(QFile &file, QStringView path)
{
    const Result<int> opened = openDocumentFile(path, {});
    if (!opened)
        return false;
    // AutoCloseHandle makes `file` close the descriptor from now on. If open() fails, ownership
    // has not passed and it is closed below.
    if (file.open(opened.value(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(opened.value());
    return false;
}

// Uses the same rules as a real opening but keeps nothing open, so the result is true for this
// moment only and a later opening can still fail.
Status checkDocumentFile(QStringView path, const QString &shown)
{
    const Result<OpenedDocument> probed = opened(path, shown, LastLink::Followed, true);
    if (!probed)
        return probed.error();
    return {};
}

// Judged by whether a read lease is refused with EAGAIN, which the kernel does while the file is
// open for writing. Any other outcome, such as a file system without leases or no answer, gives
// false, so false means "not known to be open for writing".
bool openForWriting(int fd)
{
    if (fd < 0)
        return false;
    filecall::Request request;
    request.op = filecall::Op::OpenForWriting;
    if (const filecalls::Reply reply = filecalls::ask(std::move(request), fd);
        reply.end != filecalls::End::NotMade)
        return reply.end == filecalls::End::Answered && !reply.done.error && reply.done.accessError == EAGAIN;
    return filecall::readLeaseRefusal(fd) == EAGAIN;
}

} // namespace platform
