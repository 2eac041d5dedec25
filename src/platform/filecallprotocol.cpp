/*
 * Turns requests, answers and listings into flat byte strings and back, for a packet socket
 * between two processes on one machine. A Writer appends fields in a fixed order and a Reader
 * takes them off in the same order, so each encode function and its decode partner must change
 * together. Numbers go in the machine's own byte order, and texts as a 32-bit length and then
 * their bytes. A request starts with its op, an answer with its type byte, which answerType checks
 * before the rest is read. Decoders return false on a short packet, a value out of range or bytes
 * left over, and what they were filling may then be half written.
 */
#include "platform/filecallprotocol.h"

#include <cstring>
#include <type_traits>

namespace platform::filecall
{

namespace
{

// The most bytes a path or a name may have (PATH_MAX and more).
constexpr std::uint32_t kMostPathBytes = 16 * 1024;
// Holds for the gone and the granted mounts separately, so a request may carry up to 256 of each.
constexpr std::uint32_t kMostMounts = 256;

// Nothing here checks a limit: an over-long path or list is encoded as it is, and the decoder
// refuses it.
class Writer
{
public:
    // The size on the wire is that of T, so callers cast enums, bools and sizes to a fixed-width
    // type first; a plain size_t or int would tie the form to the build.
    template <typename T> void put(T value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        m_bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    }
    void putText(const std::string &text)
    {
        put(std::uint32_t(text.size()));
        m_bytes.append(text);
    }
    std::string take() { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

// Keeps a reference to the packet, not a copy, so the packet must outlive it. The position must
// never pass the end, since the bytes left are an unsigned difference that would wrap to a huge
// number. A start of 1 on an empty packet breaks that, so decoders test answerType before their
// first get.
class Reader
{
public:
    explicit Reader(const std::string &bytes, std::size_t from = 0) : m_bytes(bytes), m_at(from) {}
    template <typename T> bool get(T &value)
    {
        if (m_bytes.size() - m_at < sizeof value)
            return false;
        std::memcpy(&value, m_bytes.data() + m_at, sizeof value);
        m_at += sizeof value;
        return true;
    }
    // The length is compared with the limit and with the bytes really left before anything is
    // copied, so a false length can neither read past the packet nor cause a large allocation.
    bool getText(std::string &text, std::uint32_t most = kMostPathBytes)
    {
        std::uint32_t size = 0;
        if (!get(size) || size > most || m_bytes.size() - m_at < size)
            return false;
        text.assign(m_bytes, m_at, size);
        m_at += size;
        return true;
    }
    bool atEnd() const { return m_at == m_bytes.size(); }

private:
    const std::string &m_bytes;
    std::size_t m_at;
};

// Tests the raw byte before it is cast to Op. Only 1 to 9 count as a range; the later ops are
// named one by one, so 10 or 33 is refused, and a new op must be added here or its requests will
// not decode.
bool knownOp(std::uint8_t op)
{
    return (op >= std::uint8_t(Op::Facts) && op <= std::uint8_t(Op::ListFacts)) ||
           op == std::uint8_t(Op::FactsEach) || op == std::uint8_t(Op::OpenEach) ||
           op == std::uint8_t(Op::RenameEach) || op == std::uint8_t(Op::LookEach) ||
           op == std::uint8_t(Op::OpenForWriting) || op == std::uint8_t(Op::Place) ||
           op == std::uint8_t(Op::MakeFolders) || op == std::uint8_t(Op::Room);
}

// A name in a folder: no path, nor the folder itself or its parent.
bool plainName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The one negative value let through is keepTime, -1.
bool isTime(std::int64_t ns)
{
    return ns >= 0 || ns == keepTime;
}

// Written field by field rather than as a whole struct, which would also send the padding that
// usually follows the 32-bit mode. This makes 4 + 6 * 8 = 52 bytes, the figure encodeEntries
// counts with.
void putStat(Writer &w, const Stat &s)
{
    w.put(s.mode);
    w.put(s.size);
    w.put(s.device);
    w.put(s.inode);
    w.put(s.modifiedNs);
    w.put(s.changedNs);
    w.put(s.bornNs);
}

bool getStat(Reader &r, Stat &s)
{
    return r.get(s.mode) && r.get(s.size) && r.get(s.device) && r.get(s.inode) && r.get(s.modifiedNs) &&
           r.get(s.changedNs) && r.get(s.bornNs);
}

} // namespace

std::string encode(const Request &request)
{
    Writer w;
    w.put(std::uint8_t(request.op));
    w.put(request.flags);
    w.putText(request.path);
    w.putText(request.target);
    w.put(request.offset);
    w.put(request.length);
    w.put(std::uint32_t(request.goneMounts.size()));
    for (const std::int32_t mount : request.goneMounts)
        w.put(mount);
    w.put(std::uint32_t(request.grantedMounts.size()));
    for (const std::int32_t mount : request.grantedMounts)
        w.put(mount);
    w.put(std::uint32_t(request.names.size()));
    for (const std::string &name : request.names)
        w.putText(name);
    w.putText(request.workPrefix);
    w.putText(request.workSuffix);
    w.put(request.mode);
    w.put(request.accessedNs);
    w.put(request.modifiedNs);
    return w.take();
}

bool decode(const std::string &packet, Request &request)
{
    Reader r(packet);
    std::uint8_t op = 0;
    std::uint32_t gone = 0;
    std::uint32_t granted = 0;
    // Each check guards the next: the op is known before it is cast, and a count is within its
    // limit before a list is sized by it. A flag bit outside the four known ones, such as 16,
    // refuses the whole request.
    if (!r.get(op) || !knownOp(op) || !r.get(request.flags) ||
        (request.flags & ~(noFollow | noReplace | readTried | probeOnly)) || !r.getText(request.path) ||
        !r.getText(request.target) || !r.get(request.offset) || !r.get(request.length) || !r.get(gone) ||
        gone > kMostMounts)
        return false;
    request.op = Op(op);
    request.goneMounts.assign(gone, 0);
    for (std::int32_t &mount : request.goneMounts)
        if (!r.get(mount))
            return false;
    if (!r.get(granted) || granted > kMostMounts)
        return false;
    request.grantedMounts.assign(granted, 0);
    for (std::int32_t &mount : request.grantedMounts)
        if (!r.get(mount))
            return false;
    std::uint32_t names = 0;
    // A Place lists paths; every other request names files of its folder.
    const bool paths = request.op == Op::Place;
    // The op decides both the limit and the form of a name: up to 64 paths, which may hold
    // slashes, for a Place, and up to 256 plain names otherwise.
    if (!r.get(names) || names > (paths ? mostPlaceNames : maxNames))
        return false;
    request.names.assign(names, {});
    for (std::string &name : request.names)
        if (!r.getText(name) ||
            (paths ? name.empty() || name.find('\0') != std::string::npos : !plainName(name)))
            return false;
    // The prefix and suffix become part of a file name, so a slash in either would move the work
    // file to another folder. The mode may hold permission bits only, no file type.
    if (!r.getText(request.workPrefix, 64) || !r.getText(request.workSuffix, 64) ||
        request.workPrefix.find('/') != std::string::npos ||
        request.workSuffix.find('/') != std::string::npos || !r.get(request.mode) ||
        (request.mode & ~07777u) || !r.get(request.accessedNs) || !r.get(request.modifiedNs) ||
        !isTime(request.accessedNs) || !isTime(request.modifiedNs))
        return false;
    if (request.op == Op::Place &&
        (request.names.empty() || request.workPrefix.empty() || request.workPrefix.front() != '.'))
        return false;
    return r.atEnd() && request.offset >= 0 && request.length >= 0 && request.length <= maxReadBytes;
}

std::string encodeMount(std::int32_t mount, bool asks)
{
    Writer w;
    w.put(std::uint8_t(AnswerType::Mount));
    w.put(mount);
    w.put(std::uint8_t(asks));
    return w.take();
}

std::string encodeDone(const Done &done)
{
    Writer w;
    w.put(std::uint8_t(AnswerType::Done));
    w.put(std::int32_t(done.error));
    w.put(std::uint8_t(done.gone));
    w.put(std::uint8_t(done.isLink));
    w.put(std::int32_t(done.targetError));
    putStat(w, done.stat);
    w.putText(done.text);
    w.put(std::uint8_t(done.copied));
    w.put(std::int32_t(done.accessError));
    w.put(done.freeBytes);
    return w.take();
}

// Fills a packet until the next entry would take it past maxPacketBytes, then starts another. No
// entry is split across packets, and an empty list gives no packets at all.
std::vector<std::string> encodeEntries(const std::vector<Entry> &entries)
{
    std::vector<std::string> packets;
    Writer w;
    std::size_t size = 0;
    const auto flush = [&] {
        if (size > 0)
            packets.push_back(w.take());
        w = Writer();
        size = 0;
    };
    // Must match what putStat writes, or the size reckoned here drifts from the real one.
    constexpr std::size_t statBytes = 4 + 8 * 6;
    for (const Entry &entry : entries) {
        // Kind and hasFacts take 2 bytes and the name's length 4. For "a.jpg" that is 2 + 4 + 5 =
        // 11, and with facts two 4-byte errors and two stats add 112, giving 123.
        const std::size_t needs = 2 + 4 + entry.name.size() + (entry.hasFacts ? 8 + 2 * statBytes : 0);
        if (size > 0 && size + needs > maxPacketBytes)
            flush();
        // Size 0 means that no packet is begun; the type byte makes it 1, so flush can tell a
        // begun packet from none.
        if (size == 0) {
            w.put(std::uint8_t(AnswerType::Entries));
            size = 1;
        }
        w.put(std::uint8_t(entry.kind));
        w.put(std::uint8_t(entry.hasFacts));
        w.putText(entry.name);
        if (entry.hasFacts) {
            w.put(std::int32_t(entry.ownError));
            putStat(w, entry.own);
            w.put(std::int32_t(entry.targetError));
            putStat(w, entry.target);
        }
        size += needs;
    }
    flush();
    return packets;
}

std::string encodeData(const char *data, std::size_t size)
{
    std::string packet(1, char(AnswerType::Data));
    packet.append(data, size);
    return packet;
}

// Only the first byte is looked at, so a known type says nothing yet about whether the rest is
// whole.
std::optional<AnswerType> answerType(const std::string &packet)
{
    if (packet.empty())
        return std::nullopt;
    switch (AnswerType(packet.front())) {
    case AnswerType::Mount:
    case AnswerType::Entries:
    case AnswerType::Data:
    case AnswerType::Done:
        return AnswerType(packet.front());
    }
    return std::nullopt;
}

bool decodeMount(const std::string &packet, std::int32_t &mount, bool &asks)
{
    Reader r(packet, 1);
    std::uint8_t asking = 0;
    if (answerType(packet) != AnswerType::Mount || !r.get(mount) || !r.get(asking) || !r.atEnd() ||
        asking > 1)
        return false;
    asks = asking;
    return true;
}

bool decodeDone(const std::string &packet, Done &done)
{
    Reader r(packet, 1);
    std::int32_t error = 0, targetError = 0, accessError = 0;
    std::uint8_t gone = 0, isLink = 0, copied = 0;
    // The stat, the text and the free bytes are read straight into done, the others into locals of
    // the wire's width and copied once all checks pass. A flag must be exactly 0 or 1, an errno
    // may not be negative, and -1 is the lowest freeBytes taken.
    if (answerType(packet) != AnswerType::Done || !r.get(error) || !r.get(gone) || !r.get(isLink) ||
        !r.get(targetError) || !getStat(r, done.stat) || !r.getText(done.text) || !r.get(copied) ||
        !r.get(accessError) || !r.get(done.freeBytes) || !r.atEnd() || error < 0 || targetError < 0 ||
        accessError < 0 || done.freeBytes < -1 || gone > 1 || isLink > 1 || copied > 1)
        return false;
    done.accessError = accessError;
    done.copied = copied;
    done.error = error;
    done.gone = gone;
    done.isLink = isLink;
    done.targetError = targetError;
    return true;
}

// Appends without clearing, so the packets of one long listing can be gathered in one vector. When
// a later entry is bad, those before it stay in the list although the result is false.
bool decodeEntries(const std::string &packet, std::vector<Entry> &entries)
{
    if (answerType(packet) != AnswerType::Entries)
        return false;
    Reader r(packet, 1);
    while (!r.atEnd()) {
        std::uint8_t kind = 0, hasFacts = 0;
        Entry entry;
        // A name with a slash, "." or ".." is refused here too, so a caller that joins it to the
        // folder's path stays within that folder.
        if (!r.get(kind) || kind > std::uint8_t(Kind::Other) || !r.get(hasFacts) || hasFacts > 1 ||
            !r.getText(entry.name) || !plainName(entry.name))
            return false;
        entry.kind = Kind(kind);
        entry.hasFacts = hasFacts;
        if (hasFacts) {
            std::int32_t ownError = 0, targetError = 0;
            if (!r.get(ownError) || !getStat(r, entry.own) || !r.get(targetError) ||
                !getStat(r, entry.target) || ownError < 0 || targetError < 0)
                return false;
            entry.ownError = ownError;
            entry.targetError = targetError;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

// A packet of the type byte alone is valid and gives empty data.
bool decodeData(const std::string &packet, std::string &data)
{
    if (answerType(packet) != AnswerType::Data)
        return false;
    data.assign(packet, 1, std::string::npos);
    return true;
}

} // namespace platform::filecall
