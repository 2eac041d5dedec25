#include "helperlimits.h"

#include "pagehelper/pagehelperprotocol.h"
#include "platform/addresslimit.h"
#include "platform/cpulimit.h"
#include "platform/memorypolicy.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace pagehelper::limits
{

namespace
{

namespace protocol = platform::pagehelper;

qint64 programBytes = 0; // the address space of the program itself, measured at start
qint64 hardBytes = 0;    // the most it may ever map
qint64 givenBytes = 0;   // what the request in work may take beyond the program

qint64 addressSpace()
{
    return platform::mappedBytes();
}

void setAddressLimit(qint64 soft)
{
    rlimit limit{};
    limit.rlim_cur = rlim_t(std::min(soft, hardBytes));
    limit.rlim_max = rlim_t(hardBytes);
    ::setrlimit(RLIMIT_AS, &limit);
}

// The renderer's allocator aborts when an allocation fails, and so does a
// failed allocation that nothing catches: an abort right after one (errno
// still ENOMEM) is the memory running out, any other is a fault.
void aborted(int)
{
    if (errno == ENOMEM)
        ::_exit(protocol::outOfMemoryExit);
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

} // namespace

void start(qint64 mostBytes)
{
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    platform::cpulimit::endWhenSpent(protocol::outOfTimeExit, nullptr);
    struct sigaction action {
    };
    sigemptyset(&action.sa_mask);
    action.sa_handler = &aborted;
    ::sigaction(SIGABRT, &action, nullptr);
    programBytes = addressSpace();
    hardBytes = programBytes + std::max<qint64>(mostBytes, 0);
    givenBytes = std::max<qint64>(mostBytes, 0);
    setAddressLimit(hardBytes);
}

void beginRequest(qint64 memoryBytes, int seconds)
{
    if (memoryBytes > 0 && programBytes > 0) {
        givenBytes = std::min(memoryBytes, hardBytes - programBytes);
        setAddressLimit(programBytes + givenBytes);
    }
    platform::cpulimit::allowFromNow(seconds);
}

qint64 startDrawing(qint64 pixels, const protocol::PageWork &work)
{
    const qint64 drawing = protocol::drawingBytes(pixels);
    const qint64 kept = keptBytes();
    // Half the working room must be left besides the pictures: the page's
    // fonts and pictures are read while it is drawn.
    if (programBytes > 0 && kept + drawing + protocol::workingBytes / 2 > givenBytes)
        return kept + drawing + protocol::workingBytes;
    platform::cpulimit::allowFromNow(protocol::drawingSeconds(pixels, work));
    return 0;
}

qint64 startOpening(qint64 objects, qint64 pages)
{
    // What libqpdf and the renderer hold of a document that is open.
    const qint64 needed = keptBytes() + platform::memory::openDocumentBytes(objects, pages);
    const qint64 asked = std::min(needed, hardBytes - programBytes - protocol::programCharge);
    return programBytes > 0 && asked > givenBytes ? asked : 0;
}

qint64 keptBytes()
{
    return programBytes > 0 ? std::max<qint64>(0, addressSpace() - programBytes) : 0;
}

} // namespace pagehelper::limits
