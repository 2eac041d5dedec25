#pragma once
// One message at a time over a packet socket (AF_UNIX, SOCK_SEQPACKET)
// between the application and a helper program of its own, with open
// descriptors passed beside it: a packet arrives whole or not at all, and a
// descriptor passed is the receiver's to close.
//
// Plain system calls, no Qt, so that the smallest helper links nothing but
// the C++ library. Any thread; one thread per socket end at a time.

#include <cstddef>
#include <sys/types.h>
#include <vector>

namespace platform
{

// The most descriptors one packet carries.
inline constexpr size_t mostAttachedDescriptors = 4;

// Sends one packet of `size` bytes with `fds` attached, in their order.
// False when the peer has gone, or the packet could not go whole.
bool sendPacket(int socket, const char *data, size_t size, const std::vector<int> &fds);

// Receives one packet into `buffer` (at most `capacity` bytes) and the
// descriptors attached to it, at most `maxFds` (the caller owns them); its
// size, or -1 on end of stream or error, when it was longer than `capacity`,
// or when more descriptors came (none is kept then).
ssize_t receivePacket(int socket, char *buffer, size_t capacity, std::vector<int> &fds, size_t maxFds);

} // namespace platform
