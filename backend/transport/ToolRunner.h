// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Runs an outside program without a shell and collects its standard output.
#ifndef TESSEL_BACKEND_TRANSPORT_TOOLRUNNER_H
#define TESSEL_BACKEND_TRANSPORT_TOOLRUNNER_H

#include <cstddef>
#include <string>
#include <vector>

class ToolRunner {
public:
    static const int kNotStarted = -1;   // the program could not be started
    static const int kAbnormalEnd = -2;  // it ended by a signal

    // Starts argv[0] (searched in PATH when it holds no '/') with argv as its
    // arguments, standard input from /dev/null and standard output into a
    // pipe; standard error is inherited.  Waits for the end.  At most
    // maxOutput bytes of the output are kept in *output (NULL: all output is
    // read and dropped).  The result is the exit status, or one of the codes
    // above.
    static int run(const std::vector<std::string> &argv, std::string *output,
                   std::size_t maxOutput);

    // Removes a directory tree without following symbolic links.  0 when
    // the tree is gone (or was never there), otherwise -1.
    static int removeTree(const std::string &path);
};

#endif
