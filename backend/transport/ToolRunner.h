// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Runs an outside program without a shell and collects its standard output.
#ifndef TESSEL_BACKEND_TRANSPORT_TOOLRUNNER_H
#define TESSEL_BACKEND_TRANSPORT_TOOLRUNNER_H

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

class ToolRunner {
public:
    static constexpr int kNotStarted = -1;   // the program could not be started
    static constexpr int kAbnormalEnd = -2;  // it ended by a signal
    static constexpr int kCancelled = -3;    // stopped because *cancel was raised

    // How often a running program's end and the cancel flag are looked at.
    static constexpr int WAIT_STEP_MS = 100;
    // ... once its output has ended.
    static constexpr int CLOSED_STEP_MS = 10;
    // A cancelled program gets SIGTERM, and SIGKILL after this long.
    static constexpr int KILL_GRACE_MS = 400;

    // Starts argv[0] (searched in PATH when it holds no '/') with argv as its
    // arguments, standard input from /dev/null and standard output into a
    // pipe; standard error is inherited.  Waits for its end: the program's
    // own, not the end of its output (a helper it left behind may hold the
    // pipe open).  At most maxOutput bytes of the output are kept in *output
    // (NULL: all output is read and dropped).  While it waits, *cancel (may
    // be NULL; a signal handler may raise it) is looked at every
    // WAIT_STEP_MS: once raised, the program (only the process started
    // here, by its pid) is stopped and reaped.  The result is the exit
    // status, or one of the codes above.
    static int run(const std::vector<std::string> &argv, std::string *output, std::size_t maxOutput,
                   const std::atomic<int> *cancel = nullptr);

    // Removes a directory tree without following symbolic links.  0 when
    // the tree is gone (or was never there), otherwise -1.
    static int removeTree(const std::string &path);
};

#endif
