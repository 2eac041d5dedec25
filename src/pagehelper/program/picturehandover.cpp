#include "picturehandover.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pagehelper
{

using platform::pagehelper::maxPictureBytes;
using platform::pagehelper::maxRecycledBytes;
using platform::pagehelper::Request;

namespace
{

constexpr int sealsForReading = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
// A recycled region keeps its size for good, so that no mapping of it can
// ever reach past its end; it stays writable for the next picture.
constexpr int sealsForRecycling = F_SEAL_SHRINK | F_SEAL_GROW;
// Regions the helper keeps mapped at most, besides those in use.
constexpr size_t keptRegions = 4;

// A memory file is a file: a file-size limit holds for it too.
bool pastLimit = false;

int newMemoryFile(qint64 bytes)
{
    const int fd = ::memfd_create("folvane-page", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    if (::ftruncate(fd, bytes) != 0) {
        pastLimit = pastLimit || errno == EFBIG;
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
template <typename Pick> void dropRegions(Pick gone)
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
    struct stat info {
    };
    void *address = MAP_FAILED;
    if (regionFd >= 0 && ::fstat(regionFd, &info) == 0 && info.st_size > 0 &&
        info.st_size <= maxRecycledBytes)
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
        return QImage(region->address, size.width(), size.height(), qsizetype(bytesPerLine), format,
                      releaseRegion, region);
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
            pastLimit = pastLimit || errno == EFBIG;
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

bool pastFileSizeLimit()
{
    return std::exchange(pastLimit, false);
}

int textToMemory(const QByteArray &utf8)
{
    return sealedCopy(utf8.constData(), utf8.size());
}

} // namespace pagehelper
