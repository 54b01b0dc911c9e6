// SPDX-License-Identifier: GPL-2.0-or-later
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <cups/sidechannel.h>
#include <gtest/gtest.h>

#include "filter/transport/CupsBackendConnection.h"

namespace {

// Puts `fd` in place of `target` for the life of the object.
class FdSwap {
public:
    FdSwap(int fd, int target) : target_(target)
    {
        saved_ = fcntl(target, F_GETFD) == -1 ? -1 : dup(target);
        dup2(fd, target);
    }
    ~FdSwap()
    {
        if (saved_ >= 0) {
            dup2(saved_, target_);
            close(saved_);
        } else {
            close(target_);
        }
    }

private:
    int target_;
    int saved_;
};

// Moves a descriptor above the ones the filter uses (0 to 4), so that
// swapping fd 3 or 4 cannot alias the test's own ends.
int moveHigh(int fd)
{
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 20);
    close(fd);
    return high;
}

void makePair(int ends[2])
{
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
    ends[0] = moveHigh(ends[0]);
    ends[1] = moveHigh(ends[1]);
    ASSERT_GE(ends[0], 20);
    ASSERT_GE(ends[1], 20);
}

std::string text(const Data &data)
{
    return std::string(reinterpret_cast<const char *>(data.get()),
                       static_cast<size_t>(data.size()));
}

// The back end's end of the back-channel is ends[0]; the filter reads fd 3.
class BackChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        makePair(ends);
        swap = new FdSwap(ends[1], 3);
    }
    void TearDown() override
    {
        delete swap;
        close(ends[0]);
        close(ends[1]);
    }
    int ends[2] = {-1, -1};
    FdSwap *swap = nullptr;
};

TEST_F(BackChannel, ReadsWhatTheBackEndSentAndThenWaitsBriefly)
{
    CupsBackendConnection connection;
    EXPECT_EQ(5.0, connection.getTimeoutVal());
    const std::string packet("\xA5\x00\x03\x00\xE0\x01", 6);
    ASSERT_EQ(6, write(ends[0], packet.data(), packet.size()));

    Data in;
    ASSERT_EQ(0, connection.doRead(in));
    EXPECT_EQ(packet, text(in));
    // The reply has begun: the next read waits only briefly, but the
    // connection keeps its time-out for the next request.
    EXPECT_FALSE(connection.isAwaitingReply());
    EXPECT_EQ(5.0, connection.getTimeoutVal());

    // Nothing more: both attempts time out and the buffer is left alone.
    EXPECT_EQ(-1, connection.doRead(in));
    EXPECT_EQ(packet, text(in));

    // The next request (doRequest opens the connection again) gets the
    // whole wait: a reply that comes after more than the short wait is read.
    EXPECT_EQ(0, connection.doOpen());
    EXPECT_TRUE(connection.isAwaitingReply());
    connection.setTimeoutVal(3.0);
    std::thread backEnd([&]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        (void)!write(ends[0], packet.data(), packet.size());
    });
    Data late;
    EXPECT_EQ(0, connection.doRead(late));
    backEnd.join();
    EXPECT_EQ(packet, text(late));
}

TEST_F(BackChannel, OneReadTakesAtMostOneBuffer)
{
    CupsBackendConnection connection;
    std::string big(700, 'z');
    big[511] = 'e';
    ASSERT_EQ(700, write(ends[0], big.data(), big.size()));
    Data first;
    ASSERT_EQ(0, connection.doRead(first));
    ASSERT_EQ(CupsBackendConnection::READ_BUFFER_SIZE, first.size());
    EXPECT_EQ('e', first.get()[511]);
    Data rest;
    ASSERT_EQ(0, connection.doRead(rest));
    EXPECT_EQ(188, rest.size());
}

TEST_F(BackChannel, ClosedBackChannelFails)
{
    CupsBackendConnection connection;
    connection.setTimeoutVal(0.1);
    close(ends[0]);
    ends[0] = -1;
    Data in;
    // A closed back end reads as end of file at once; no wait, no data.
    EXPECT_EQ(-1, connection.doRead(in));
    EXPECT_EQ(0, in.size());
    EXPECT_EQ(0, connection.doOpen());
    EXPECT_EQ(0, connection.doClose());
}

// Standard output goes into a pipe for the test.
class StandardOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        fflush(stdout);
        ASSERT_EQ(0, pipe(pipeEnds));
        pipeEnds[0] = moveHigh(pipeEnds[0]);
        pipeEnds[1] = moveHigh(pipeEnds[1]);
        swap = new FdSwap(pipeEnds[1], 1);
        close(pipeEnds[1]);
        previous = signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override
    {
        fflush(stdout);
        delete swap;
        clearerr(stdout);
        signal(SIGPIPE, previous);
        if (pipeEnds[0] >= 0)
            close(pipeEnds[0]);
    }
    int pipeEnds[2] = {-1, -1};
    FdSwap *swap = nullptr;
    void (*previous)(int) = nullptr;
};

TEST_F(StandardOutput, WritesTheRequestBytes)
{
    CupsBackendConnection connection;
    const unsigned char request[] = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x04};
    Data out(request, sizeof(request));
    ASSERT_EQ(0, connection.doWrite(&out));
    unsigned char got[16];
    ASSERT_EQ(static_cast<ssize_t>(sizeof(request)), read(pipeEnds[0], got, sizeof(got)));
    EXPECT_EQ(0, memcmp(request, got, sizeof(request)));
}

TEST_F(StandardOutput, ShortWriteAsksTheBackEndToDrain)
{
    close(pipeEnds[0]);
    pipeEnds[0] = -1;

    // Side channel on fd 4: first no answer at all, then a back end that
    // reports the drain as done.
    int side[2];
    makePair(side);
    FdSwap sideSwap(side[1], 4);
    CupsBackendConnection connection;
    connection.setTimeoutVal(0.2);
    const unsigned char bytes[] = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00};
    Data out(bytes, sizeof(bytes));

    EXPECT_EQ(-1, connection.doWrite(&out));
    unsigned char stale[64];
    while (recv(side[0], stale, sizeof(stale), MSG_DONTWAIT) > 0) {
    }

    unsigned char seen = 0;
    std::thread backEnd([&]() {
        unsigned char message[64];
        ssize_t n = read(side[0], message, sizeof(message));
        if (n >= 4) {
            seen = message[0];
            const unsigned char answer[4] = {message[0],
                                             static_cast<unsigned char>(CUPS_SC_STATUS_OK), 0, 0};
            (void)!write(side[0], answer, sizeof(answer));
        }
    });
    connection.setTimeoutVal(5.0);
    EXPECT_EQ(0, connection.doWrite(&out));
    backEnd.join();
    EXPECT_EQ(static_cast<unsigned char>(CUPS_SC_CMD_DRAIN_OUTPUT), seen);
    // The request bytes are not touched by the drain answer.
    EXPECT_EQ(0, memcmp(bytes, out.get(), sizeof(bytes)));
    close(side[0]);
    close(side[1]);
}

}  // namespace
