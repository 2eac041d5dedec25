#pragma once
// What the application asks of its file-call helper (src/tools/filecalls)
// and what the helper answers, over a packet socket (platform/packets.h).
// Both sides use these, so the form is written down once. Plain C++, no Qt:
// the helper links nothing else.
//
// A request is one packet. The helper answers with any number of Mount
// packets (the mount it is in as it walks the path: where it sleeps, should
// a call never return; a call begins in the root's mount, which is not said), Entries or Data packets (a
// listing, bytes read), and one Done packet last, which carries an opened descriptor when one was asked for.
// A Mount packet that asks waits for the application's word before the helper calls anything there: "go", or
// "gone" (the walk ends). It asks for every mount but the root's, as it walks a path: one call at a time goes
// into a mount of a share, so that a share that stops answering holds one helper asleep, not one for each
// file asked for at once.
//
// Decoding refuses anything it does not know; plain values, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::filecall
{

enum class Op : std::uint8_t {
    Facts = 1,   // the path's own facts (lstat) and its target's (stat)
    FactsOf = 2, // the facts of the descriptor attached (fstat)
    // Opens a regular file for reading; never waits on a pipe. The helper
    // answers with a handle of it (platform/handedfiles.h), the file given to
    // the keeper whose intake is attached; made in the application, with the
    // descriptor itself.
    Open = 3,
    List = 4,      // the names in a folder, with their kinds
    Read = 5,      // bytes of the descriptor attached, from `offset`
    // `path` to `target`; with noReplace, Done's targetError is why the
    // file kept its old name beside the new one (platform/noreplace.h), or 0.
    Rename = 6,
    Remove = 7,    // unlinks a file (never a folder)
    Canonical = 8, // the path with every link, "." and ".." resolved
    ListFacts = 9, // List, each name with its own facts (lstat) and, for a link, its target's
    // Puts the finished file `path` in its place, the first of `names` that
    // takes it (noReplace: a name that is taken is passed over; none left:
    // EEXIST, and the caller asks again with more): on one file system it is
    // renamed there; across file systems it is copied (from the descriptor
    // attached, else from the file opened here by its path, never following
    // a link) into a hidden work name `workPrefix`<random>
    // beside the target, synced, given `mode` and the dates, and renamed
    // into place. Done's text is where it stands. A helper whose conversation
    // ends while it places (the application let it go) removes its work name
    // and ends, unless the application's last word was `finishAlone`.
    Place = 30,
    MakeFolders = 31, // the folder `path` and every missing one above it
    // What a folder is (its facts, links followed), whether a new file may
    // be made in it (the effective rights: write and search) and the room
    // left on its file system.
    Room = 32,
    // The files `names` of the folder `path`, each in an Entries packet of
    // its own: its facts (lstat; a link is only said to be one), and with
    // OpenEach a regular file opened as Open opens it, its descriptor
    // attached and its facts the opened file's. A name whose mount is gone
    // is left out.
    FactsEach = 40,
    OpenEach = 41,
    // Renames in the folder `path`, one after another: each of `names`
    // (from, to, from, to ...) given its new name unless that is taken
    // (noReplace), whatever came of the ones before. Each step's answer as it
    // is made, in an Entries packet of its own: the old name, ownError the
    // errno of the rename (0 when it was made), and targetError why the file
    // kept its old name beside the new one, or 0.
    RenameEach = 42,
    // The names `names` of the folder `path` looked at as they are (a link
    // is not followed), in Entries packets: each one's facts (its birth time
    // too); and with the readTried flag, for a name that is neither a link
    // nor a folder, whether it can be read now: the helper opens it (never
    // waiting on a pipe) and closes it again at once, and targetError is the
    // errno of that open (0: it could be opened). No descriptor comes back.
    // A name whose mount is gone is left out.
    LookEach = 43,
    // Whether the file open as the descriptor attached is open for writing
    // anywhere: Done's accessError is EAGAIN when it is (a read lease is
    // refused), 0 when not, another errno where leases cannot tell.
    OpenForWriting = 44,
};

// Request flags.
inline constexpr std::uint8_t noFollow =
    1; // Facts, Open, List: the last name is not followed if it is a link
inline constexpr std::uint8_t noReplace = 2; // Rename: a name that is taken is not replaced (EEXIST)
inline constexpr std::uint8_t readTried = 4; // LookEach: whether each file can be opened for reading
// Open: the file is opened and closed again where the call is made, and no
// descriptor comes back: whether it is a regular file that may be read.
inline constexpr std::uint8_t probeOnly = 8;

struct Request {
    Op op = Op::Facts;
    std::uint8_t flags = 0;
    std::string path;   // its bytes, as the file system holds them
    std::string target; // Rename's new path
    std::int64_t offset = 0;
    std::int64_t length = 0;
    // Mounts whose calls do not return: a walk that reaches one ends at once.
    std::vector<std::int32_t> goneMounts;
    // Mounts of shares the application let this call into before it asked
    // (the mounts on the way to its path, whose turn it holds): the helper
    // says it goes into one without waiting for a word, until it asks for
    // another mount (a link led elsewhere; the application then lets go of
    // them all).
    std::vector<std::int32_t> grantedMounts;
    // FactsEach, OpenEach, LookEach: names in the folder `path`. Place: the paths to
    // try in turn; and the work name's start (a hidden
    // ".folvane-<token>-") and its ending (the target's extension), the
    // mode, and the dates (nanoseconds since the epoch; keepTime: unchanged).
    std::vector<std::string> names;
    std::string workPrefix;
    std::string workSuffix;
    std::uint32_t mode = 0;
    std::int64_t accessedNs = 0;
    std::int64_t modifiedNs = 0;
};
inline constexpr std::int64_t keepTime = -1;
// The most names one Place may list.
inline constexpr std::uint32_t mostPlaceNames = 64;

// The most names one request may give.
inline constexpr std::size_t maxNames = 256;

// What stat says of a file.
struct Stat {
    std::uint32_t mode = 0;
    std::int64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    // When the file was made (statx's birth time), where its file system
    // keeps that and the helper was asked for it (Facts); else noBirth.
    std::int64_t bornNs = noBirth;
    static constexpr std::int64_t noBirth = INT64_MIN;
};

enum class Kind : std::uint8_t { Unknown = 0, File, Folder, Link, Other };

struct Entry {
    std::string name;
    Kind kind = Kind::Unknown;
    // ListFacts: what the name is (lstat; ownError its errno, 0 when it
    // holds), and for a link what it leads to (targetError, 0 when it holds).
    bool hasFacts = false;
    int ownError = 0;
    Stat own;
    int targetError = 0;
    Stat target;
};

enum class AnswerType : std::uint8_t { Mount = 'M', Entries = 'E', Data = 'D', Done = 'Z' };

struct Done {
    int error = 0;       // errno of the call that failed; 0 when it was done
    bool gone = false;   // the walk reached one of the gone mounts
    bool isLink = false; // Facts: the path itself is a symbolic link
    int targetError = 0; // Facts: errno of the stat of its target (0: `stat` holds it)
    Stat stat;           // Facts, FactsOf, Open (the opened file's)
    std::string text;    // Canonical's path; Place's: where the file now stands
    bool copied = false; // Place: copied across file systems (the source stays)
    // Room: errno of the test of the rights (0: a file may be made there),
    // and the bytes an unprivileged writer may still take (-1: not told).
    // OpenForWriting: errno of the read lease (EAGAIN: open for writing).
    int accessError = 0;
    std::int64_t freeBytes = -1;
};

// The largest packet either side sends.
inline constexpr std::size_t maxPacketBytes = 64 * 1024;
// The most one Read may ask for, and the most one read of the file takes at
// a time: a reader waiting on a slow share sleeps while its bytes come, and
// they count as its work only as each read returns (platform/childwork.h).
inline constexpr std::int64_t maxReadBytes = 4 * 1024 * 1024;
inline constexpr std::int64_t readPieceBytes = 16 * 1024;

std::string encode(const Request &request);
bool decode(const std::string &packet, Request &request);

std::string encodeMount(std::int32_t mount, bool asks);
// The application's word on a Mount packet that asks.
inline constexpr char goOn = 'G';
inline constexpr char mountGone = 'S';
// The application's last word to a helper that places a file, before it
// stops waiting for it: finish that placement alone (a run's Stop).
inline constexpr char finishAlone = 'F';
std::string encodeDone(const Done &done);
// Entries are packed into as few packets as hold them.
std::vector<std::string> encodeEntries(const std::vector<Entry> &entries);
std::string encodeData(const char *data, std::size_t size);

// The type of an answer packet; nothing when it is none.
std::optional<AnswerType> answerType(const std::string &packet);
bool decodeMount(const std::string &packet, std::int32_t &mount, bool &asks);
bool decodeDone(const std::string &packet, Done &done);
bool decodeEntries(const std::string &packet, std::vector<Entry> &entries);
// The bytes of a Data packet (after its type).
bool decodeData(const std::string &packet, std::string &data);

} // namespace platform::filecall
