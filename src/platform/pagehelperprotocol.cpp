/*
 * Carries requests, answers and pictures over a packet socket. Requests and answers become tagged
 * QDataStream packets, each sent with at most one descriptor; a picture's pixels travel apart from
 * them, in a sealed memory file. newSharedPicture makes an image whose pixels already lie in such
 * a file, pictureToMemory seals that file or a copy, and pictureFromMemory checks the file against
 * the decoded answer and maps it for reading. The first two share a global list that has no lock,
 * so they and the release of their images belong on one thread.
 */
#include "platform/pagehelperprotocol.h"

#include <QDataStream>
#include <QIODevice>

#include <cerrno>
#include <climits>
#include <cstring>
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

// A packet starts with the tag of its kind, so that a request is not decoded as an answer or the
// other way round.
constexpr quint32 requestTag = 0x50475251;
constexpr quint32 answerTag = 0x50474153;

bool validKind(qint32 kind)
{
    // Relies on NotFound being the lowest kind and Stopped the highest: a kind added outside them
    // would make decode refuse the answer.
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
        // Rounded up to whole bytes: 9 pixels need (9 + 7) / 8 = 2.
        return (qint64(width) + 7) / 8;
    default:
        // Marks a format that may not travel; decode asks with a width of 1 just to learn this.
        return -1;
    }
}

} // namespace

QByteArray encode(const Request &request)
{
    QByteArray packet;
    QDataStream out(&packet, QIODevice::WriteOnly);
    // The order and the integer widths here must match decode field for field, so a field added to
    // one goes at the same place in the other.
    out << requestTag << qint32(request.op) << request.path << request.password << qint32(request.page)
        << qint32(request.maxWidth) << qint32(request.maxHeight) << request.maxDpi;
    return packet;
}

bool decode(const QByteArray &packet, Request &request)
{
    QDataStream in(packet);
    quint32 tag = 0;
    qint32 op = 0, page = 0, width = 0, height = 0;
    in >> tag >> op >> request.path >> request.password >> page >> width >> height >> request.maxDpi;
    // One check after all the reads is enough, as QDataStream keeps its error status once a read
    // runs past the end. On false the path, password and maxDpi may already be overwritten.
    if (in.status() != QDataStream::Ok || tag != requestTag ||
        (op != qint32(Op::Pages) && op != qint32(Op::Render) && op != qint32(Op::Page)))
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
        << qint32(answer.width) << qint32(answer.height) << qint32(answer.bytesPerLine) << qint32(answer.format)
        << answer.colorTable << answer.xResolution << qint32(answer.resolutionUnit) << qint32(answer.bitsPerSample)
        << qint32(answer.sourceWidth) << qint32(answer.sourceHeight) << answer.copyright;
    return packet;
}

bool decode(const QByteArray &packet, Answer &answer)
{
    QDataStream in(packet);
    quint32 tag = 0;
    qint32 kind = 0, pages = 0, width = 0, height = 0, bytesPerLine = 0, format = 0, unit = 0, bits = 0,
           sourceWidth = 0, sourceHeight = 0;
    in >> tag >> answer.ok >> kind >> answer.message >> pages >> width >> height >> bytesPerLine >> format >>
        answer.colorTable >> answer.xResolution >> unit >> bits >> sourceWidth >> sourceHeight >> answer.copyright;
    // The kind has to be valid even when `ok` is true. Width, height and row length are not judged
    // here but in pictureFromMemory, where the file's size is known too.
    if (in.status() != QDataStream::Ok || tag != answerTag || !validKind(kind) ||
        leastRowBytes(QImage::Format(format), 1) < 0 || answer.colorTable.size() > 256)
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
    // The receiver's buffer is exactly this long, so a larger packet would arrive cut short and be
    // refused there.
    if (packet.size() > maxPacketBytes)
        return false;
    iovec part{const_cast<char *>(packet.constData()), size_t(packet.size())};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    // The descriptor is passed as a duplicate: the sender's own stays open and remains the
    // caller's to close.
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    }
    ssize_t sent;
    do
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == packet.size();
}

bool receivePacket(int socket, QByteArray &packet, int &fd)
{
    fd = -1;
    packet.resize(maxPacketBytes);
    iovec part{packet.data(), size_t(packet.size())};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t received;
    do
        received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (received < 0 && errno == EINTR);
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
            header->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&fd, CMSG_DATA(header), sizeof(int));
    }
    // Nothing received, or something cut short, is refused as a whole; `fd` is the caller's only
    // when true is returned.
    if (received <= 0 || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        return false;
    }
    // Cut to what arrived, so that decode does not read the unused rest of the buffer as fields.
    packet.resize(int(received));
    return true;
}

namespace
{

// The kernel refuses F_SEAL_WRITE while a writable shared mapping of the file exists, so these are
// added only once the writer's mapping is gone. F_SEAL_SEAL then keeps the set of seals as it is.
constexpr int sealsForReading = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

int newMemoryFile(qint64 bytes)
{
    const int fd = ::memfd_create("folvane-page", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    // Gives the file its full length before it is mapped: touching a mapped page beyond the end of
    // the file raises SIGBUS.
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
    // -1 once pictureToMemory has taken the descriptor, and in the record handed to the QImage,
    // which does not own it.
    int fd;
};
std::vector<SharedPicture> sharedPictures;

// Called by QImage when the last image sharing the pixels goes. The descriptor is found through
// the list, and closed only if pictureToMemory has not taken it.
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

} // namespace

QImage newSharedPicture(const QSize &size, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (size.isEmpty() || depth <= 0)
        return {};
    // Rows 32-bit aligned, as QImage makes its own.
    const qint64 bytesPerLine = (qint64(size.width()) * depth + 31) / 32 * 4;
    // A Mono row of 33 pixels takes (33 + 31) / 32 * 4 = 8 bytes.
    const qint64 bytes = bytesPerLine * size.height();
    // The row length must fit an int because the answer carries it as a qint32.
    if (bytesPerLine > INT_MAX || bytes > maxPictureBytes)
        return {};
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
    // A record of its own rather than a pointer into the list, whose elements move when it grows
    // or one is erased.
    auto *info = new SharedPicture{address, size_t(bytes), -1};
    return QImage(static_cast<uchar *>(address), size.width(), size.height(), qsizetype(bytesPerLine), format,
                  releaseShared, info);
}

// Taken by value so that the image can be let go here. A caller that keeps a copy instead of
// moving its image in makes isDetached() false, and the pixels are then copied to a new file.
int pictureToMemory(QImage image)
{
    const qint64 bytes = qint64(image.bytesPerLine()) * image.height();
    int own = -1;
    for (SharedPicture &shared : sharedPictures) {
        // constBits(), since bits() could detach the image and give another address. The length
        // must match as well, so that the file handed on is exactly this picture.
        if (shared.address == image.constBits() && qint64(shared.length) == bytes && image.isDetached()) {
            // Taking the descriptor out of the list keeps releaseShared from closing it when the
            // image is dropped below.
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
    const int fd = newMemoryFile(bytes);
    if (fd < 0)
        return -1;
    const uchar *from = image.constBits();
    qint64 written = 0;
    // write may take fewer bytes than asked, so it goes on from where it stopped. A null picture
    // has 0 bytes: nothing is written, and an empty sealed file is returned.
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
    // Sealed, so that the reader's mapping can never shrink under it.
    if (::fcntl(fd, F_ADD_SEALS, sealsForReading) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace
{

// What munmap needs, in one record, as QImage hands its cleanup function a single pointer.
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

// Takes over `fd` and closes it on success and failure alike; the mapping keeps the file alive
// without it. The answer must have passed decode, which is where its format is checked.
QImage pictureFromMemory(const Answer &answer, int fd)
{
    if (fd < 0)
        return {};
    const qint64 bytes = qint64(answer.bytesPerLine) * answer.height;
    struct stat info{};
    const int seals = ::fcntl(fd, F_GET_SEALS);
    const bool indexed = answer.format == QImage::Format_Mono;
    // A Mono picture 1000 pixels wide needs at least 125 bytes a row, and 128 is the first length
    // that is also a multiple of 4, as QImage requires. The file may be longer than the rows, not
    // shorter. Without the shrink seal the sender could cut the file and reading a pixel would
    // raise SIGBUS; without the write seal the pixels could change while in use.
    const bool sane = answer.width > 0 && answer.height > 0 &&
                      answer.bytesPerLine >= leastRowBytes(answer.format, answer.width) &&
                      answer.colorTable.size() == (indexed ? 2 : 0) &&
                      answer.bytesPerLine % 4 == 0 && bytes <= maxPictureBytes && ::fstat(fd, &info) == 0 &&
                      info.st_size >= bytes &&
                      seals >= 0 &&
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
    // Built over const data, so QImage copies the pixels before a change instead of writing to the
    // read-only mapping.
    QImage picture(static_cast<const uchar *>(address), answer.width, answer.height, answer.bytesPerLine,
                   answer.format, unmap, mapping);
    // Mono pixels are indices 0 and 1 into the two colours demanded above.
    if (indexed)
        picture.setColorTable(answer.colorTable);
    return picture;
}

} // namespace platform::pagehelper
