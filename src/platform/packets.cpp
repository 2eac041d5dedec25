/*
 * Moves one packet per call through sendmsg and recvmsg, with open descriptors carried beside it
 * as SCM_RIGHTS control data. Both ends size their control buffer by mostAttachedDescriptors, and
 * both repeat a call that a signal interrupted. Once recvmsg has handed over descriptors they
 * belong to this process, so a refused packet has them closed.
 */
#include "platform/packets.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace platform
{

bool sendPacket(int socket, const char *data, size_t size, const std::vector<int> &fds)
{
    if (fds.size() > mostAttachedDescriptors)
        return false;
    iovec part{const_cast<char *>(data), size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(mostAttachedDescriptors * sizeof(int))] = {};
    if (!fds.empty()) {
        message.msg_control = control;
        // The space is padded for alignment, the length below is not: on 64-bit Linux three
        // descriptors take CMSG_SPACE 32 but CMSG_LEN 28, from which the receiver counts (28 - 16)
        // / 4 = 3.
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
    return sent >= 0 && size_t(sent) == size;
}

ssize_t receivePacket(int socket, char *buffer, size_t capacity, std::vector<int> &fds, size_t maxFds)
{
    fds.clear();
    iovec part{buffer, capacity};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Zeroed, since a failed recvmsg leaves msg_controllen as set here: the loop then meets a
    // blank header, skips it and ends.
    alignas(cmsghdr) char control[CMSG_SPACE(mostAttachedDescriptors * sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t received;
    do
        received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (received < 0 && errno == EINTR);
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        // A length below CMSG_LEN(0) would wrap the unsigned subtraction below.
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
    if (received <= 0 || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || fds.size() > maxFds) {
        for (const int fd : fds)
            if (fd >= 0)
                ::close(fd);
        fds.clear();
        return -1;
    }
    return received;
}

} // namespace platform
