// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_NPAPACKETSTREAM_H
#define FILTER_NPA_NPAPACKETSTREAM_H

#include <cstddef>
#include <vector>

#include "filter/Data.h"

// The CUPS back-channel is a byte stream: a USB back end passes on whatever
// one device read gave it, so one read by the filter may hold several NPA
// packets, the start or the rest of one, or bytes that belong to no packet.
// The stream keeps the bytes read for one reply and cuts whole packets off
// its front by the start byte and the 16-bit length.
//
// Bytes before a start byte are dropped. A start byte only begins a packet
// when its length field covers the flags and command bytes and its echo byte
// (at `checkIndex`) is the request's; otherwise it is taken as noise and the
// search goes on after it.
class NPAPacketStream {
public:
    NPAPacketStream(int checkIndex, unsigned checkValue);

    void append(const unsigned char *bytes, int count);
    void append(const Data &bytes) { append(bytes.get(), bytes.size()); }
    // Takes the next whole packet off the front; false while none is
    // complete (the bytes of a partial one stay for the next read).
    bool next(Data &packet);

    // Bytes held that are not yet part of a whole packet.
    size_t pending() const { return buffer.size() - start; }
    // Bytes dropped as noise so far.
    size_t skipped() const { return noise; }

    static const unsigned char START_OF_PACKET = 0xA5;

private:
    void compact();

    std::vector<unsigned char> buffer;
    size_t start;
    size_t noise;
    size_t checkIndex;
    unsigned char checkValue;
    bool checkUsable;
};

#endif
