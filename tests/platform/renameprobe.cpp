// Renames as the application does where no file may lose its name to
// another, in a process of its own so that a test can preload a file system
// into it, and prints the errno (0: renamed) and, where the file kept its
// old name beside the new one, why (else 0).
//
// renameprobe <from> <to>
#include "platform/noreplace.h"

#include <cstdio>
#include <fcntl.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    int kept = 0;
    const int error = platform::renameNoReplace(AT_FDCWD, argv[1], AT_FDCWD, argv[2], &kept);
    std::printf("%d %d\n", error, kept);
    return 0;
}
