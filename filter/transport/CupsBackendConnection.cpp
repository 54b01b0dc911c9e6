// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/transport/CupsBackendConnection.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <poll.h>
#include <time.h>

#include <cups/backend.h>
#include <cups/cups.h>
#include <cups/sidechannel.h>

#include "filter/log/Logger.h"

namespace {

// cupsBackChannelRead goes on to read() even when its own wait timed out,
// which blocks on an empty back-channel. Waiting for the descriptor here
// first keeps the time-out a time-out.
ssize_t readBackChannel(unsigned char *buffer, size_t size, double timeout)
{
    struct pollfd channel;
    channel.fd = CUPS_BC_FD;
    channel.events = POLLIN;
    channel.revents = 0;
    int wait = timeout > 0 ? static_cast<int>(timeout * 1000.0) : 0;
    int ready;
    do {
        ready = poll(&channel, 1, wait);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        if (ready == 0)
            errno = ETIMEDOUT;
        return -1;
    }
    if (channel.revents & POLLNVAL) {
        errno = EBADF;
        return -1;
    }
    return cupsBackChannelRead(reinterpret_cast<char *>(buffer), size, timeout);
}

}  // namespace

int CupsBackendConnection::doOpen()
{
    beginReply();
    return 0;
}

int CupsBackendConnection::doClose()
{
    return 0;
}

int CupsBackendConnection::doWrite(Data *out)
{
    Logger logger("CupsBackendConnection", "doWrite");
    if (!out)
        return -1;
    int size = out->size() > 0 ? out->size() : 0;
    size_t written = 0;
    if (size > 0 && out->get())
        written = fwrite(out->get(), 1, static_cast<size_t>(size), stdout);
    // fwrite only fills the stream buffer; the bytes reach the back end
    // when the flush succeeds.
    bool flushed = fflush(stdout) == 0;
    logger.Log("Data Size = %d", size);
    logger.Log("Data Written = %d", static_cast<int>(written));
    if (static_cast<int>(written) == size && flushed)
        return 0;

    // Ask the back end to drain what reached it. The answer goes to a
    // scratch buffer so that the request bytes stay as they were.
    std::vector<char> answer(static_cast<size_t>(size > 0 ? size : 1), 0);
    int length = size;
    cups_sc_status_t status =
        cupsSideChannelDoRequest(CUPS_SC_CMD_DRAIN_OUTPUT, answer.data(), &length, timeout);
    return status == CUPS_SC_STATUS_OK ? 0 : -1;
}

int CupsBackendConnection::doRead(Data &in)
{
    Logger logger("CupsBackendConnection", "doRead");
    unsigned char buffer[READ_BUFFER_SIZE];
    memset(buffer, 0, sizeof(buffer));

    // The first bytes of a reply get the whole time-out, the rest of a
    // reply that has begun only the short wait. A read that comes back
    // empty before its time (a signal, a back end that is not there yet)
    // is tried once more within what is left of the same wait, so that a
    // printer that never answers costs one time-out per request and no more.
    const double wait = isAwaitingReply() ? timeout : FOLLOWING_READ_TIMEOUT;
    struct timespec started;
    clock_gettime(CLOCK_MONOTONIC, &started);
    ssize_t result = readBackChannel(buffer, sizeof(buffer), wait);
    if (result <= 0) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double spent = static_cast<double>(now.tv_sec - started.tv_sec) +
                             static_cast<double>(now.tv_nsec - started.tv_nsec) / 1e9;
        if (spent < wait)
            result = readBackChannel(buffer, sizeof(buffer), wait - spent);
    }
    if (result > 0)
        replyStarted();
    int count = static_cast<int>(result > READ_BUFFER_SIZE ? READ_BUFFER_SIZE : result);

    logger.Log("cupsBackChannelRead Response = %d, 0=%x, 1=%x 2=%x 3=%x 4=%x 5=%x", count,
               buffer[0], buffer[1], buffer[2], buffer[3], buffer[4], buffer[5]);
    if (count <= 0) {
        int error = errno;
        logger.Log("%s", "----------------Data Size is ZERO ------\n");
        logger.Log("Read Status =  %s", strerror(error));
        return -1;
    }
    logger.Log("%s", "cupsBackChannelRead Got Valid response");
    in.assign(buffer, count);
    return 0;
}
