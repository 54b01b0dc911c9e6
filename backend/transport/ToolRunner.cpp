// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/transport/ToolRunner.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

// Reads what the pipe holds now (it does not block; 64 KiB at most, so
// that a program that writes without end cannot hold off the cancel) into
// *output, up to maxOutput bytes kept. False once the pipe is at its end or
// broken.
bool readAvailable(int fd, std::string *output, std::size_t maxOutput)
{
    char chunk[4096];
    for (int i = 0; i < 16; ++i) {
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0)
            return false;
        if (output != nullptr && output->size() < maxOutput) {
            const std::size_t room = maxOutput - output->size();
            output->append(chunk,
                           static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room);
        }
    }
    return true;
}

// waitpid without blocking: true once pid has ended (*status set).
bool reapedNow(pid_t pid, int *status)
{
    pid_t w;
    do {
        w = waitpid(pid, status, WNOHANG);
    } while (w < 0 && errno == EINTR);
    // An error (the child is gone, reaped elsewhere) ends the wait as well.
    if (w < 0)
        *status = -1;
    return w != 0;
}

void sleepMs(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Stops the program: SIGTERM, then SIGKILL once KILL_GRACE_MS have passed;
// reaps it.
void stopProgram(pid_t pid)
{
    int status = 0;
    kill(pid, SIGTERM);
    for (long waited = 0; waited < ToolRunner::KILL_GRACE_MS; waited += 10) {
        if (reapedNow(pid, &status))
            return;
        sleepMs(10);
    }
    kill(pid, SIGKILL);
    pid_t w;
    do {
        w = waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
}

}  // namespace

int ToolRunner::run(const std::vector<std::string> &argv, std::string *output,
                    std::size_t maxOutput, const std::atomic<int> *cancel)
{
    if (argv.empty() || argv[0].empty())
        return kNotStarted;
    // A program named by its path is looked at before the spawn: where
    // posix_spawn cannot report a failed exec (it does not under user-mode
    // emulation such as qemu-user), the child would end with 127 and look
    // like a program that ran.
    if (argv[0].find('/') != std::string::npos && access(argv[0].c_str(), X_OK) != 0)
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

    // The read end does not block: the wait below is poll's, in steps.
    fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
    bool open = true;
    int status = 0;
    bool ended = false;
    while (!ended) {
        if (cancel != nullptr && cancel->load() != 0) {
            close(pipeFds[0]);
            stopProgram(pid);
            return kCancelled;
        }
        if (open) {
            struct pollfd p = {pipeFds[0], POLLIN, 0};
            const int r = poll(&p, 1, WAIT_STEP_MS);
            if (r > 0)
                open = readAvailable(pipeFds[0], output, maxOutput);
        } else {
            // The output has ended; the program will soon.
            sleepMs(CLOSED_STEP_MS);
        }
        if (reapedNow(pid, &status)) {
            ended = true;
            // What it wrote before it ended; a helper it left may keep the
            // pipe open, and is not waited for.
            for (int i = 0; i < 16 && open; ++i) {
                struct pollfd p = {pipeFds[0], POLLIN, 0};
                if (poll(&p, 1, 0) <= 0)
                    break;
                open = readAvailable(pipeFds[0], output, maxOutput);
            }
        }
    }
    close(pipeFds[0]);
    if (status != -1 && WIFEXITED(status))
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
