// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/log/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Opens the path without following links or blocking, then keeps the descriptor only if fstat
// proves the ownership and link rules. Truncation and the clearing of non-blocking mode happen
// only after those checks. Every failure closes the descriptor and returns -1.
int LogFile::open(const std::string &path, int flags, Owner owner)
{
    // O_TRUNC is held back from the open itself, so a file that fails the checks never loses its
    // contents.
    const bool truncate = (flags & O_TRUNC) != 0;
    int fd = ::open(path.c_str(),
                    (flags & ~O_TRUNC) | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        return -1;
    }
    struct stat info;
    const uid_t self = geteuid();
    bool usable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
                  (info.st_uid == self || (owner == OWNER_SELF_OR_ROOT && info.st_uid == 0));
    if (usable && truncate) {
        usable = ftruncate(fd, 0) == 0;
    }
    if (usable) {
        // Plain files never block; later reads and writes need no flag.
        int current = fcntl(fd, F_GETFL);
        usable = current != -1 && fcntl(fd, F_SETFL, current & ~O_NONBLOCK) == 0;
    }
    if (!usable) {
        ::close(fd);
        return -1;
    }
    return fd;
}
