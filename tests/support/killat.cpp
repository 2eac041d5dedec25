// The application killed (SIGKILL) at the moment one of its files takes its
// name, for the tests of what a later start makes of what it left
// (LD_PRELOAD into the application and every process it starts):
//   FOLVANE_KILL_AT=before:<name>  as a rename or a link to a name whose last
//                                  part is <name> is about to be made;
//   FOLVANE_KILL_AT=after:<name>   as soon as it has been made.
// The process killed is FOLVANE_KILL_PID's (the application, whichever of
// its processes makes the call, which then ends too), else the caller.
// Written for the tests; never part of the application.
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace
{

template <typename Function> Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Whether the moment `when` ("before", "after") of a name made as `to` is
// the one asked for.
bool isTheMoment(const char *when, const char *to)
{
    const char *asked = ::getenv("FOLVANE_KILL_AT");
    const size_t length = strlen(when);
    if (!asked || !to || strncmp(asked, when, length) != 0 || asked[length] != ':')
        return false;
    const char *slash = strrchr(to, '/');
    return strcmp(slash ? slash + 1 : to, asked + length + 1) == 0;
}

void killAt(const char *when, const char *to)
{
    if (!isTheMoment(when, to))
        return;
    const char *pid = ::getenv("FOLVANE_KILL_PID");
    const pid_t application = pid ? pid_t(std::atol(pid)) : ::getpid();
    ::kill(application, SIGKILL);
    // A process of the application's that made the call ends with it.
    if (application != ::getpid())
        ::_exit(1);
    for (;;)
        ::pause();
}

template <typename Call> int around(const char *to, Call call)
{
    killAt("before", to);
    const int made = call();
    const int error = errno;
    if (made == 0)
        killAt("after", to);
    errno = error;
    return made;
}

} // namespace

extern "C" {

int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    static auto real = next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return around(to, [&] { return real(fromFolder, from, toFolder, to, flags); });
}

int renameat(int fromFolder, const char *from, int toFolder, const char *to)
{
    static auto real = next<int (*)(int, const char *, int, const char *)>("renameat");
    return around(to, [&] { return real(fromFolder, from, toFolder, to); });
}

int rename(const char *from, const char *to)
{
    static auto real = next<int (*)(const char *, const char *)>("rename");
    return around(to, [&] { return real(from, to); });
}

int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    static auto real = next<int (*)(int, const char *, int, const char *, int)>("linkat");
    return around(to, [&] { return real(fromFolder, from, toFolder, to, flags); });
}

int link(const char *from, const char *to)
{
    static auto real = next<int (*)(const char *, const char *)>("link");
    return around(to, [&] { return real(from, to); });
}
}
