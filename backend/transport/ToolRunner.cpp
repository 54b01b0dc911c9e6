// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/transport/ToolRunner.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int ToolRunner::run(const std::vector<std::string> &argv, std::string *output,
                    std::size_t maxOutput)
{
    if (argv.empty() || argv[0].empty())
        return kNotStarted;

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return kNotStarted;

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return kNotStarted;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);

    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return kNotStarted;
    }

    char chunk[4096];
    for (;;) {
        ssize_t n = read(pipeFds[0], chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (output != nullptr && output->size() < maxOutput) {
            std::size_t room = maxOutput - output->size();
            output->append(chunk,
                           static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room);
        }
    }
    close(pipeFds[0]);

    int status = 0;
    pid_t w;
    do {
        w = waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    if (w != pid)
        return kAbnormalEnd;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return kAbnormalEnd;
}

namespace {
int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path) == 0 ? 0 : -1;
}
}  // namespace

int ToolRunner::removeTree(const std::string &path)
{
    if (path.empty())
        return 0;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : -1;
    if (!S_ISDIR(st.st_mode))
        return unlink(path.c_str()) == 0 ? 0 : -1;
    return nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) == 0 ? 0 : -1;
}
