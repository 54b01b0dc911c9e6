// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_TRANSPORT_CUPSBACKENDCONNECTION_H
#define FILTER_TRANSPORT_CUPSBACKENDCONNECTION_H

#include "filter/transport/Connection.h"

// USB printer reached through CUPS: requests go to standard output (the data
// stream to the back end), answers come through the CUPS back-channel.
class CupsBackendConnection : public Connection {
public:
    CupsBackendConnection() {}
    ~CupsBackendConnection() override {}

    int doOpen() override;
    int doClose() override;
    int doWrite(Data *out) override;
    int doRead(Data &in) override;

    // Largest answer taken in by one back-channel read.
    static constexpr int READ_BUFFER_SIZE = 512;
    // Wait of every read after the first one that returned data.
    static constexpr double FOLLOWING_READ_TIMEOUT = 0.2;
};

#endif
