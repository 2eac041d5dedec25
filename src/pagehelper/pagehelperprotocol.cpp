#include "pagehelper/pagehelperprotocol.h"

#include <QDataStream>
#include <QIODevice>

#include <cerrno>
#include <climits>
#include <cstring>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::pagehelper
{

namespace
{

constexpr quint32 requestTag = 0x50475251;
constexpr quint32 answerTag = 0x50474153;

bool validKind(qint32 kind)
{
    return kind >= qint32(ErrorKind::NotFound) && kind <= qint32(ErrorKind::Stopped);
}

// The formats a picture may travel in, and the least bytes a row of each needs.
qint64 leastRowBytes(QImage::Format format, int width)
{
    switch (format) {
    case QImage::Format_RGB32:
        return qint64(width) * 4;
    case QImage::Format_Grayscale8:
        return width;
    case QImage::Format_Mono:
        return (qint64(width) + 7) / 8;
    default:
        return -1;
    }
}

} // namespace

QByteArray encode(const Request &request)
{
    QByteArray packet;
    QDataStream out(&packet, QIODevice::WriteOnly);
    out << requestTag << qint32(request.op) << request.path << request.password << qint32(request.page)
        << qint32(request.maxWidth) << qint32(request.maxHeight) << request.maxDpi << request.regionId
        << request.freshId << request.keepRegions;
    return packet;
}

bool decode(const QByteArray &packet, Request &request)
{
    QDataStream in(packet);
    quint32 tag = 0;
    qint32 op = 0, page = 0, width = 0, height = 0;
    in >> tag >> op >> request.path >> request.password >> page >> width >> height >> request.maxDpi >>
        request.regionId >> request.freshId >> request.keepRegions;
    if (in.status() != QDataStream::Ok || tag != requestTag || op < qint32(Op::Pages) ||
        op > qint32(Op::Text))
        return false;
    request.op = Op(op);
    request.page = page;
    request.maxWidth = width;
    request.maxHeight = height;
    return true;
}

QByteArray encode(const Answer &answer)
{
    QByteArray packet;
    QDataStream out(&packet, QIODevice::WriteOnly);
    out << answerTag << answer.ok << qint32(answer.kind) << answer.message << qint32(answer.pageCount)
        << qint32(answer.width) << qint32(answer.height) << qint32(answer.bytesPerLine)
        << qint32(answer.format) << answer.colorTable << answer.xResolution << qint32(answer.resolutionUnit)
        << qint32(answer.bitsPerSample) << qint32(answer.sourceWidth) << qint32(answer.sourceHeight)
        << answer.copyright << answer.regionId << answer.pointWidth << answer.pointHeight << answer.textBytes;
    return packet;
}

bool decode(const QByteArray &packet, Answer &answer)
{
    QDataStream in(packet);
    quint32 tag = 0;
    qint32 kind = 0, pages = 0, width = 0, height = 0, bytesPerLine = 0, format = 0, unit = 0, bits = 0,
           sourceWidth = 0, sourceHeight = 0;
    in >> tag >> answer.ok >> kind >> answer.message >> pages >> width >> height >> bytesPerLine >> format >>
        answer.colorTable >> answer.xResolution >> unit >> bits >> sourceWidth >> sourceHeight >>
        answer.copyright >> answer.regionId >> answer.pointWidth >> answer.pointHeight >> answer.textBytes;
    if (in.status() != QDataStream::Ok || tag != answerTag || !validKind(kind) || answer.textBytes < 0 ||
        answer.textBytes > maxTextBytes || leastRowBytes(QImage::Format(format), 1) < 0 ||
        answer.colorTable.size() > 256)
        return false;
    answer.format = QImage::Format(format);
    answer.resolutionUnit = unit;
    answer.bitsPerSample = bits;
    answer.sourceWidth = sourceWidth;
    answer.sourceHeight = sourceHeight;
    answer.kind = ErrorKind(kind);
    answer.pageCount = pages;
    answer.width = width;
    answer.height = height;
    answer.bytesPerLine = bytesPerLine;
    return true;
}

bool sendPacket(int socket, const QByteArray &packet, int fd)
{
    return sendPacket(socket, packet, fd >= 0 ? std::vector<int>{fd} : std::vector<int>{});
}

namespace
{

constexpr int maxAttached = 2;

} // namespace

bool sendPacket(int socket, const QByteArray &packet, const std::vector<int> &fds)
{
    if (packet.size() > maxPacketBytes || fds.size() > size_t(maxAttached))
        return false;
    iovec part{const_cast<char *>(packet.constData()), size_t(packet.size())};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(maxAttached * sizeof(int))] = {};
    if (!fds.empty()) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
        std::memcpy(CMSG_DATA(header), fds.data(), fds.size() * sizeof(int));
    }
    ssize_t sent;
    do
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == packet.size();
}

bool receivePacket(int socket, QByteArray &packet, std::vector<int> &fds, int maxFds)
{
    fds.clear();
    packet.resize(maxPacketBytes);
    iovec part{packet.data(), size_t(packet.size())};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(maxAttached * sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t received;
    do
        received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (received < 0 && errno == EINTR);
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
            header->cmsg_len < CMSG_LEN(0))
            continue;
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            fds.push_back(fd);
        }
    }
    if (received <= 0 || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || fds.size() > size_t(maxFds)) {
        for (const int fd : fds)
            if (fd >= 0)
                ::close(fd);
        fds.clear();
        return false;
    }
    packet.resize(int(received));
    return true;
}

bool receivePacket(int socket, QByteArray &packet, int &fd)
{
    std::vector<int> fds;
    const bool received = receivePacket(socket, packet, fds, 1);
    fd = fds.empty() ? -1 : fds.front();
    return received;
}

namespace
{

constexpr int sealsForReading = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
// A recycled region keeps its size for good, so that no mapping of it can
// ever reach past its end; it stays writable for the next picture.
constexpr int sealsForRecycling = F_SEAL_SHRINK | F_SEAL_GROW;
// Regions the helper keeps mapped at most, besides those in use.
constexpr size_t keptRegions = 4;

int newMemoryFile(qint64 bytes)
{
    const int fd = ::memfd_create("folvane-page", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    if (::ftruncate(fd, bytes) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The memory files of the shared pictures alive now, by their first pixel.
struct SharedPicture {
    void *address;
    size_t length;
    int fd;
};
std::vector<SharedPicture> sharedPictures;

void releaseShared(void *info)
{
    auto *picture = static_cast<SharedPicture *>(info);
    ::munmap(picture->address, picture->length);
    for (auto it = sharedPictures.begin(); it != sharedPictures.end(); ++it) {
        if (it->address == picture->address) {
            if (it->fd >= 0)
                ::close(it->fd);
            sharedPictures.erase(it);
            break;
        }
    }
    delete picture;
}

// Picture memory kept mapped from request to request. Touching fresh memory
// costs far more than decoding into memory already touched, on both sides.
struct Region {
    quint64 id = 0; // 0 while made during this request and not yet handed over
    int fd = -1;    // held only until a region made here is handed over
    uchar *address = nullptr;
    size_t bytes = 0;
    bool busy = false;    // a picture lives in it
    bool dropped = false; // unmapped when its picture goes
};
std::vector<std::unique_ptr<Region>> regions; // least recently used first
quint64 lentId = 0;
quint64 freshId = 0;

void unmapRegion(Region &region)
{
    ::munmap(region.address, region.bytes);
    if (region.fd >= 0)
        ::close(region.fd);
}

// Unmaps the regions `gone` picks that no picture lives in.
template<typename Pick> void dropRegions(Pick gone)
{
    for (auto it = regions.begin(); it != regions.end();) {
        if (!(*it)->busy && gone(**it)) {
            unmapRegion(**it);
            it = regions.erase(it);
        } else {
            ++it;
        }
    }
}

void releaseRegion(void *info)
{
    auto *region = static_cast<Region *>(info);
    region->busy = false;
    if (region->dropped)
        dropRegions([region](const Region &r) { return &r == region; });
}

// Whether a free region suits a picture of `bytes`: big enough, and not so
// much bigger that a small picture would hold a large region.
bool suits(const Region &region, qint64 bytes)
{
    return !region.busy && !region.dropped && (region.id == 0 || region.id == lentId) &&
           qint64(region.bytes) >= bytes && qint64(region.bytes) <= 2 * bytes + 4 * 1024 * 1024;
}

// A free region for a picture of `bytes` during a request: the lent one or
// one made in it, else a new one when the application gave it a name.
Region *regionFor(qint64 bytes)
{
    for (const auto &region : regions)
        if (suits(*region, bytes))
            return region.get();
    if (freshId == 0 || bytes > maxRecycledBytes)
        return nullptr;
    const int fd = newMemoryFile(bytes);
    if (fd < 0)
        return nullptr;
    void *address = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED || ::fcntl(fd, F_ADD_SEALS, sealsForRecycling) != 0) {
        if (address != MAP_FAILED)
            ::munmap(address, size_t(bytes));
        ::close(fd);
        return nullptr;
    }
    auto region = std::make_unique<Region>();
    region->fd = fd;
    region->address = static_cast<uchar *>(address);
    region->bytes = size_t(bytes);
    regions.push_back(std::move(region));
    return regions.back().get();
}

} // namespace

void beginRequest(const Request &request, int regionFd)
{
    lentId = request.regionId;
    freshId = request.freshId;
    dropRegions([&](const Region &r) { return r.id != lentId && !request.keepRegions.contains(r.id); });
    if (lentId == 0) {
        if (regionFd >= 0)
            ::close(regionFd);
        return;
    }
    for (auto it = regions.begin(); it != regions.end(); ++it) {
        if ((*it)->id == lentId) {
            // Already mapped: most recently used now.
            std::rotate(it, it + 1, regions.end());
            if (regionFd >= 0)
                ::close(regionFd);
            return;
        }
    }
    struct stat info{};
    void *address = MAP_FAILED;
    if (regionFd >= 0 && ::fstat(regionFd, &info) == 0 && info.st_size > 0 && info.st_size <= maxRecycledBytes)
        address = ::mmap(nullptr, size_t(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, regionFd, 0);
    if (regionFd >= 0)
        ::close(regionFd);
    if (address == MAP_FAILED) {
        lentId = 0;
        return;
    }
    auto region = std::make_unique<Region>();
    region->id = request.regionId;
    region->address = static_cast<uchar *>(address);
    region->bytes = size_t(info.st_size);
    regions.push_back(std::move(region));
}

void endRequest()
{
    // Regions made for pictures that were not handed over go; the rest is
    // bounded, the least recently used first to go.
    for (const auto &region : regions)
        if (region->id == 0)
            region->dropped = true;
    dropRegions([](const Region &r) { return r.dropped; });
    size_t extra = regions.size() > keptRegions ? regions.size() - keptRegions : 0;
    dropRegions([&](const Region &) { return extra > 0 && extra-- > 0; });
    lentId = 0;
    freshId = 0;
}

void forgetRegions()
{
    dropRegions([](const Region &) { return true; });
}

QImage newSharedPicture(const QSize &size, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (size.isEmpty() || depth <= 0)
        return {};
    // Rows 32-bit aligned, as QImage makes its own.
    const qint64 bytesPerLine = (qint64(size.width()) * depth + 31) / 32 * 4;
    const qint64 bytes = bytesPerLine * size.height();
    if (bytesPerLine > INT_MAX || bytes > maxPictureBytes)
        return {};
    if (Region *region = regionFor(bytes)) {
        region->busy = true;
        return QImage(region->address, size.width(), size.height(), qsizetype(bytesPerLine), format, releaseRegion,
                      region);
    }
    // A picture too large to keep memory for: the kept regions make room.
    if (bytes > maxRecycledBytes)
        dropRegions([](const Region &r) { return r.id != lentId; });
    const int fd = newMemoryFile(bytes);
    if (fd < 0)
        return {};
    // Its pages are made at once: faulting them in one by one as rows arrive
    // costs more than the decoding of many pictures.
    void *address = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (address == MAP_FAILED) {
        ::close(fd);
        return {};
    }
    sharedPictures.push_back({address, size_t(bytes), fd});
    auto *info = new SharedPicture{address, size_t(bytes), -1};
    return QImage(static_cast<uchar *>(address), size.width(), size.height(), qsizetype(bytesPerLine), format,
                  releaseShared, info);
}

HandedOver handOver(QImage image)
{
    const qint64 bytes = qint64(image.bytesPerLine()) * image.height();
    Region *home = nullptr;
    for (const auto &region : regions)
        if (region->busy && region->address == image.constBits() && image.isDetached())
            home = region.get();
    if (!home && (home = regionFor(bytes)) != nullptr)
        std::memcpy(home->address, image.constBits(), size_t(bytes));
    if (!home) {
        const int fd = pictureToMemory(std::move(image));
        return {fd >= 0, fd, 0};
    }
    image = QImage();
    if (home->id != 0)
        return {true, -1, home->id};
    // A region made for this picture: named as the application asked, and
    // its file handed over.
    home->id = freshId;
    return {true, std::exchange(home->fd, -1), home->id};
}

namespace
{

// A new memory file holding a copy of `bytes` bytes, sealed, so that the
// reader's mapping can never shrink under it; -1 on failure.
int sealedCopy(const void *data, qint64 bytes)
{
    const int fd = newMemoryFile(bytes);
    if (fd < 0)
        return -1;
    const char *from = static_cast<const char *>(data);
    qint64 written = 0;
    while (written < bytes) {
        const ssize_t step = ::write(fd, from + written, size_t(bytes - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            ::close(fd);
            return -1;
        }
        written += step;
    }
    if (::fcntl(fd, F_ADD_SEALS, sealsForReading) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int pictureToMemory(QImage image)
{
    const qint64 bytes = qint64(image.bytesPerLine()) * image.height();
    int own = -1;
    for (SharedPicture &shared : sharedPictures) {
        if (shared.address == image.constBits() && qint64(shared.length) == bytes && image.isDetached()) {
            own = std::exchange(shared.fd, -1);
            break;
        }
    }
    if (own >= 0) {
        // The picture's own file: its last mapping goes with the picture,
        // after which the file can be sealed against writing.
        image = QImage();
        if (::fcntl(own, F_ADD_SEALS, sealsForReading) != 0) {
            ::close(own);
            return -1;
        }
        return own;
    }
    return sealedCopy(image.constBits(), bytes);
}

qint64 pictureBytes(const Answer &answer)
{
    const qint64 bytes = qint64(answer.bytesPerLine) * answer.height;
    const bool indexed = answer.format == QImage::Format_Mono;
    const bool sane = answer.width > 0 && answer.height > 0 &&
                      answer.bytesPerLine >= leastRowBytes(answer.format, answer.width) &&
                      answer.colorTable.size() == (indexed ? 2 : 0) && answer.bytesPerLine % 4 == 0 &&
                      bytes <= maxPictureBytes;
    return sane ? bytes : -1;
}

namespace
{

struct Mapping {
    void *address;
    size_t length;
};

void unmap(void *info)
{
    auto *mapping = static_cast<Mapping *>(info);
    ::munmap(mapping->address, mapping->length);
    delete mapping;
}

} // namespace

QImage pictureFromMemory(const Answer &answer, int fd)
{
    if (fd < 0)
        return {};
    const qint64 bytes = pictureBytes(answer);
    struct stat info{};
    const int seals = ::fcntl(fd, F_GET_SEALS);
    const bool sane = bytes > 0 && ::fstat(fd, &info) == 0 && info.st_size >= bytes && seals >= 0 &&
                      (seals & (F_SEAL_SHRINK | F_SEAL_WRITE)) == (F_SEAL_SHRINK | F_SEAL_WRITE);
    if (!sane) {
        ::close(fd);
        return {};
    }
    // Mapped whole at once: one call instead of a fault for every page.
    void *address = ::mmap(nullptr, size_t(bytes), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (address == MAP_FAILED)
        return {};
    auto *mapping = new Mapping{address, size_t(bytes)};
    QImage picture(static_cast<const uchar *>(address), answer.width, answer.height, answer.bytesPerLine,
                   answer.format, unmap, mapping);
    if (answer.format == QImage::Format_Mono)
        picture.setColorTable(answer.colorTable);
    return picture;
}

int textToMemory(const QByteArray &utf8)
{
    return sealedCopy(utf8.constData(), utf8.size());
}

QByteArray textFromMemory(int fd, qint64 bytes)
{
    if (fd < 0)
        return {};
    struct stat info {
    };
    const int seals = ::fcntl(fd, F_GET_SEALS);
    QByteArray text;
    if (bytes > 0 && bytes <= maxTextBytes && ::fstat(fd, &info) == 0 && info.st_size == bytes &&
        seals >= 0 && (seals & (F_SEAL_SHRINK | F_SEAL_WRITE)) == (F_SEAL_SHRINK | F_SEAL_WRITE)) {
        text.resize(bytes);
        qint64 read = 0;
        while (read < bytes) {
            const ssize_t step = ::pread(fd, text.data() + read, size_t(bytes - read), read);
            if (step < 0 && errno == EINTR)
                continue;
            if (step <= 0)
                break;
            read += step;
        }
        if (read != bytes)
            text.clear();
    }
    ::close(fd);
    return text;
}

} // namespace platform::pagehelper
