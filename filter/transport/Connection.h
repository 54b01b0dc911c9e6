#ifndef FILTER_TRANSPORT_CONNECTION_H
#define FILTER_TRANSPORT_CONNECTION_H

#include "filter/Data.h"

class Protocol;

// Transport between a protocol handler and the printer: open, write one
// buffer, read one buffer, close. Results: 0 success.
class Connection {
public:
    Connection() : timeout(5.0), protocol(nullptr) {}
    virtual ~Connection() {}

    virtual int doOpen() = 0;
    virtual int doClose() = 0;
    virtual int doWrite(Data *out) = 0;
    virtual int doRead(Data &in) = 0;

    // Non-owning back pointer to the handler that owns this connection.
    void setProtocol(Protocol *handler) { protocol = handler; }
    double getTimeoutVal() { return timeout; }
    void setTimeoutVal(double seconds) { timeout = seconds; }

    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

protected:
    double timeout;
    Protocol *protocol;
};

#endif
