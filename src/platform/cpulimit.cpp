#include "platform/cpulimit.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace platform::cpulimit
{

namespace
{

// What a page of a document may cost when every page is read and written:
// far above what libqpdf takes for a page of a long document (well under a
// millisecond), so a valid document of a hundred thousand pages has its time.
constexpr double secondsPerPage = 0.005;
// What an object may cost to be found and parsed: libqpdf takes up to a few
// tenths of a millisecond for one of a long document's pages written plainly.
constexpr double secondsPerObject = 0.0005;

bool limiting = false;
int endStatus = 0;
const char *endSaid = nullptr;

void spent(int)
{
    if (endSaid) [[maybe_unused]]
        const ssize_t n = ::write(STDOUT_FILENO, endSaid, std::strlen(endSaid));
    ::_exit(endStatus);
}

// Whole processor seconds spent so far, rounded up.
rlim_t spentSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const long long micro =
        (static_cast<long long>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 +
        usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    return rlim_t((micro + 999999) / 1000000);
}

void setSoft(rlim_t seconds)
{
    rlimit limit{};
    limit.rlim_cur = seconds;
    limit.rlim_max = RLIM_INFINITY;
    ::setrlimit(RLIMIT_CPU, &limit);
}

rlim_t wholeSeconds(double seconds)
{
    return rlim_t(std::max(1.0, std::ceil(std::min(seconds, 1e9))));
}

} // namespace

void endWhenSpent(int exitStatus, const char *said)
{
    endStatus = exitStatus;
    endSaid = said;
    struct sigaction action {
    };
    action.sa_handler = &spent;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXCPU, &action, nullptr);
    limiting = true;
}

void allowFromNow(double seconds)
{
    if (limiting)
        setSoft(spentSeconds() + wholeSeconds(seconds));
}

namespace
{

// `seconds` more beyond what is left; nothing when no time is set.
void allowMore(double seconds)
{
    if (!limiting || seconds <= 0)
        return;
    rlimit limit{};
    if (::getrlimit(RLIMIT_CPU, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    setSoft(limit.rlim_cur + wholeSeconds(seconds));
}

} // namespace

void allowForPages(long long pages)
{
    allowMore(double(std::max(0LL, pages)) * secondsPerPage);
}

void allowForObjects(long long objects)
{
    allowMore(double(std::max(0LL, objects)) * secondsPerObject);
}

} // namespace platform::cpulimit
