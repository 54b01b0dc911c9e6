// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_LOG_LOGFILE_H
#define FILTER_LOG_LOGFILE_H

#include <string>

// Opening of the log marker and the log files. Both live in directories that
// every user can write to, under names anyone can guess, and the filter may
// run as root: a file counts only when it is a plain file with a single
// link, owned by the user the filter runs as. The open never follows a
// symbolic link and never waits (a FIFO in its place is refused at once).
namespace LogFile {

enum Owner {
    OWNER_SELF,         // only the filter's own user
    OWNER_SELF_OR_ROOT  // also root, who may have made it for the filter
};

// A descriptor, or -1 when the file is missing, not a plain file, linked
// more than once or owned by anyone else. flags are the open(2) access flags
// (O_CREAT with mode 0600 is allowed); O_TRUNC is applied only after the
// checks passed.
int open(const std::string &path, int flags, Owner owner);

}  // namespace LogFile

#endif
