// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_TRANSPORT_CONNECTION_H
#define FILTER_TRANSPORT_CONNECTION_H

#include "filter/Data.h"

class Protocol;

// Transport between a protocol handler and the printer: open, write one
// buffer, read one buffer, close. Results: 0 success.
//
// Two waits: every new reply (the answer to each request) gets the whole
// time-out `timeout`, however long the printer took over earlier ones; once
// a reply has begun, a read waits only briefly for further datagrams of it.
// A protocol handler marks the start of each reply with beginReply(); doOpen
// does so as well.
class Connection {
public:
    Connection() : timeout(5.0), protocol(nullptr), awaitingReply(true) {}
    virtual ~Connection() {}

    virtual int doOpen() = 0;
    virtual int doClose() = 0;
    virtual int doWrite(Data *out) = 0;
    virtual int doRead(Data &in) = 0;

    // Non-owning back pointer to the handler that owns this connection.
    void setProtocol(Protocol *handler) { protocol = handler; }
    double getTimeoutVal() { return timeout; }
    void setTimeoutVal(double seconds) { timeout = seconds; }

    // The next read waits for the first bytes of a new reply: the whole
    // time-out. Called after each request and whenever the printer has said
    // that more of its reply is on the way.
    void beginReply() { awaitingReply = true; }
    // True until a read of the current reply has returned data.
    bool isAwaitingReply() const { return awaitingReply; }

    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

protected:
    // Called by a read that returned data: later reads of the same reply
    // only wait briefly.
    void replyStarted() { awaitingReply = false; }

    double timeout;
    Protocol *protocol;

private:
    bool awaitingReply;
};

#endif
