// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/NPAResp.h"

#include <list>
#include <vector>

#include "filter/log/Logger.h"

namespace {

const unsigned char NPA_SOP = 0xA5;
const unsigned char NPA_FLAG_MORE = 0x20;

using Bytes = std::vector<unsigned char>;

// Past the end this returns 0, so the log lines below can name bytes beyond the reply without
// reading out of range.
unsigned byteAt(const Bytes &bytes, size_t index)
{
    return index < bytes.size() ? bytes[index] : 0u;
}

// The first packet of the reply, whole, into output; size is its length.
bool copyFirstPacket(Logger &logger, const Bytes &input, int checkIndex, unsigned checkValue,
                     Bytes &output, size_t &size)
{
    const size_t total = input.size();
    // The bounds checks come before the indexing they guard; total < 4 ensures the flags byte at
    // index 3 exists for the continuation step.
    if (checkIndex < 0 || static_cast<size_t>(checkIndex) >= total || input[0] != NPA_SOP ||
        input[static_cast<size_t>(checkIndex)] != checkValue || total < 4) {
        logger.Log("%s", "Reply does not start with the expected packet");
        return false;
    }
    size_t length = (static_cast<size_t>(input[1]) << 8) | input[2];
    if (length + 3 > total) {
        logger.Log("First packet length %d exceeds the %d bytes received", static_cast<int>(length),
                   static_cast<int>(total));
        return false;
    }
    // The size includes the three header bytes: a length of 0x0010 copies 19 bytes. This never
    // exceeds total, and output is as long as input.
    size = length + 3;
    for (size_t i = 0; i < size; ++i)
        output[i] = input[i];
    logger.Log("----------------- Repacks done for 1st packet. Total Size1 =%d Continuity byte =%x",
               static_cast<int>(size), byteAt(input, size + 3));
    return true;
}

// The data bytes of each continuation packet, appended to output while the
// packet before says more follow. False when a packet is missing, runs past
// what was received or does not move forward.
bool appendContinuations(Logger &logger, const Bytes &input, int checkIndex, int headerSize,
                         unsigned checkValue, Bytes &output, size_t &size)
{
    const size_t total = input.size();
    // Index 3 is the flags byte of the first packet; its more bit decides whether any continuation
    // is read at all.
    bool more = (input[3] & NPA_FLAG_MORE) != 0;
    size_t cursor = size;
    while (more) {
        logger.Log("repackResponse 1 ----- 0=%x, 1=%x, 2=%x, 5=%x, 6=%x", byteAt(input, cursor),
                   byteAt(input, cursor + 1), byteAt(input, cursor + 2), byteAt(input, cursor + 5),
                   byteAt(input, cursor + 6));
        if (cursor + 3 > total || headerSize < 0 ||
            cursor + static_cast<size_t>(checkIndex) >= total) {
            logger.Log("%s", "Continuation packet missing from the reply");
            return false;
        }
        // A packet with the wrong start or echo byte ends the join with success, keeping only what
        // has been joined so far.
        if (input[cursor] != NPA_SOP ||
            input[cursor + static_cast<size_t>(checkIndex)] != checkValue) {
            logger.Log("%s", "-----------------Setting FALSE ------\n");
            return true;
        }
        size_t packetLength = (static_cast<size_t>(input[cursor + 1]) << 8) | input[cursor + 2];
        // The data bytes begin headerSize bytes into the packet, and the payload is the length
        // minus the flags and command bytes. For example, a length of 18 gives 16 bytes.
        size_t start = cursor + static_cast<size_t>(headerSize);
        if (packetLength < 2 || start + (packetLength - 2) > total || cursor + 3 >= total) {
            logger.Log("Continuation packet length %d runs past the reply",
                       static_cast<int>(packetLength));
            return false;
        }
        size_t payload = packetLength - 2;
        if (start + payload <= cursor) {
            // A packet that moves nothing forward would be read again and
            // again.
            logger.Log("%s", "Continuation packet does not advance");
            return false;
        }
        for (size_t i = 0; i < payload; ++i)
            output[size + i] = input[start + i];
        size += payload;
        // The next packet is expected right after this payload. Its more bit is read from the
        // packet just joined, at cursor + 3.
        more = (input[cursor + 3] & NPA_FLAG_MORE) != 0;
        cursor = start + payload;
        logger.Log("----------------- Repacks done for another packet. Total Size1 =%d",
                   static_cast<int>(size));
    }
    return true;
}

// The joined packet's own length field. The field is 16 bits wide; a reply
// it cannot describe is not handed on (false).
bool writeJoinedLength(Logger &logger, Bytes &output, size_t size)
{
    if (size > static_cast<size_t>(NPAResp::MAX_PACKET_SIZE)) {
        logger.Log("Joined reply of %d bytes exceeds the length field", static_cast<int>(size));
        return false;
    }
    // The field holds size minus the header. For example, size 300 gives 297, which is 0x0129 and
    // is stored as 0x01, 0x29.
    output[1] = static_cast<unsigned char>(((size - 3) >> 8) & 0xFF);
    output[2] = static_cast<unsigned char>((size - 3) & 0xFF);
    logger.Log("Repacks done for all packets. Total Size1 =%d 0=%x 1=%x 2=%x",
               static_cast<int>(size), output[0], output[1], output[2]);
    return true;
}

}  // namespace

bool NPAResp::gatherPackets(Logger &logger, std::vector<unsigned char> &input)
{
    std::list<int> keys;
    getKeys(keys);
    // The number of stored packets must equal expectedSequence; a packet number lost in between
    // fails the whole reply.
    if (static_cast<int>(keys.size()) != expectedSequence) {
        logger.Log("Packets missing: %d stored, %d expected", static_cast<int>(keys.size()),
                   expectedSequence);
        return false;
    }
    if (maxSize <= 0) {
        logger.Log("repackResponse done. Buffer Size=%d", 0);
        clearResponse();
        return false;
    }
    const size_t total = static_cast<size_t>(maxSize);
    input.reserve(total);
    for (int key : keys) {
        Data *packet = getValue(key);
        if (!packet || !packet->get() || packet->size() <= 0)
            continue;
        logger.Log("Creating input buffer. Packet Size =%d, inputBufIndex=%d", packet->size(),
                   static_cast<int>(input.size()));
        // Each packet is cut to the space still left, so input never grows past maxSize. The
        // resize below then pads a short reply with zeros.
        size_t room = total - input.size();
        size_t count =
            static_cast<size_t>(packet->size()) < room ? static_cast<size_t>(packet->size()) : room;
        input.insert(input.end(), packet->get(), packet->get() + count);
    }
    input.resize(total, 0);
    return true;
}

int NPAResp::repackResponse(Data &response, unsigned checkValue)
{
    Logger logger("NPAResp", "repackResponse");
    Bytes input;
    if (!gatherPackets(logger, input))
        return -1;
    // output is as large as input, and the copy and append steps check every index against input's
    // size, so every write into output stays in bounds.
    Bytes output(input.size(), 0);
    const int checkIndex = response.getErrorCheckingByte();
    size_t size = 0;
    int result = -1;
    if (copyFirstPacket(logger, input, checkIndex, checkValue, output, size)) {
        if (appendContinuations(logger, input, checkIndex, response.getHeaderSize(), checkValue,
                                output, size) &&
            writeJoinedLength(logger, output, size)) {
            if (size != 0)
                response.assign(output.data(), static_cast<int>(size));
            result = 0;
        } else {
            size = 0;
        }
    }
    logger.Log("repackResponse done. Buffer Size=%d", result == 0 ? static_cast<int>(size) : 0);
    // The stored packets are cleared whether or not the join succeeded, so none of them carry over
    // to the next request.
    clearResponse();
    return result;
}
