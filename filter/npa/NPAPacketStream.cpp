// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/NPAPacketStream.h"

namespace {

// Start byte, two length bytes.
const size_t LENGTH_END = 3;
// The length counts the flags and command bytes at least.
const size_t MIN_LENGTH = 2;

}  // namespace

// A negative index makes the check unusable, so next() treats every start byte as noise and never
// returns a packet. The index is clamped to 0 only so that it fits in size_t, and only the low
// byte of the value is compared.
NPAPacketStream::NPAPacketStream(int index, unsigned value)
    : start(0), noise(0), checkIndex(index > 0 ? static_cast<size_t>(index) : 0),
      checkValue(static_cast<unsigned char>(value & 0xFF)), checkUsable(index >= 0)
{}

void NPAPacketStream::append(const unsigned char *bytes, int count)
{
    if (!bytes || count <= 0)
        return;
    // Bytes already taken by next() are erased before new ones are added, so the buffer holds only
    // pending bytes and start returns to 0.
    compact();
    buffer.insert(buffer.end(), bytes, bytes + count);
}

void NPAPacketStream::compact()
{
    if (start == 0)
        return;
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(start));
    start = 0;
}

bool NPAPacketStream::next(Data &packet)
{
    while (start < buffer.size()) {
        if (buffer[start] != START_OF_PACKET) {
            ++start;
            ++noise;
            continue;
        }
        const size_t available = buffer.size() - start;
        if (available < LENGTH_END)
            return false;
        // The length is big-endian and counts the bytes after the three header bytes. For example,
        // 00 10 gives a length of 16 and a whole packet of 19 bytes.
        const size_t length = (static_cast<size_t>(buffer[start + 1]) << 8) | buffer[start + 2];
        const size_t total = length + LENGTH_END;
        // If checkIndex >= total, the echo byte would fall outside this packet, so the start byte
        // cannot begin a match.
        if (!checkUsable || length < MIN_LENGTH || checkIndex >= total) {
            ++start;
            ++noise;
            continue;
        }
        // Returning without moving start keeps this start byte, so the next append retries the
        // same candidate with more bytes.
        if (available <= checkIndex)
            return false;
        if (buffer[start + checkIndex] != checkValue) {
            ++start;
            ++noise;
            continue;
        }
        if (available < total)
            return false;
        packet.assign(buffer.data() + start, static_cast<int>(total));
        start += total;
        return true;
    }
    return false;
}
