#include "filter/npa/NPAResp.h"

#include <list>
#include <vector>

#include "filter/log/Logger.h"

namespace {

const unsigned char NPA_SOP = 0xA5;
const unsigned char NPA_FLAG_MORE = 0x20;

unsigned byteAt(const std::vector<unsigned char>& bytes, size_t index)
{
    return index < bytes.size() ? bytes[index] : 0u;
}

} // namespace

int NPAResp::repackResponse(Data& response, unsigned checkValue)
{
    Logger logger("NPAResp", "repackResponse");

    std::list<int> keys;
    getKeys(keys);
    if (static_cast<int>(keys.size()) != expectedSequence) {
        logger.Log("Packets missing: %d stored, %d expected", static_cast<int>(keys.size()), expectedSequence);
        return -1;
    }
    if (maxSize <= 0) {
        logger.Log("repackResponse done. Buffer Size=%d", 0);
        crearResponse();
        return -1;
    }
    const size_t total = static_cast<size_t>(maxSize);

    std::vector<unsigned char> input;
    input.reserve(total);
    for (int key : keys) {
        Data* packet = getValue(key);
        if (!packet || !packet->get() || packet->size() <= 0)
            continue;
        logger.Log("Creating input buffer. Packet Size =%d, inputBufIndex=%d", packet->size(),
                   static_cast<int>(input.size()));
        size_t room = total - input.size();
        size_t count = static_cast<size_t>(packet->size()) < room ? static_cast<size_t>(packet->size()) : room;
        input.insert(input.end(), packet->get(), packet->get() + count);
    }
    input.resize(total, 0);
    std::vector<unsigned char> output(total, 0);

    const int checkIndex = response.getErrorCheckingByte();
    const int headerSize = response.getHeaderSize();
    int result = -1;
    size_t size = 0;

    if (checkIndex < 0 || static_cast<size_t>(checkIndex) >= total || input[0] != NPA_SOP ||
        input[static_cast<size_t>(checkIndex)] != checkValue || total < 4) {
        logger.Log("%s", "Reply does not start with the expected packet");
    } else {
        size_t length = (static_cast<size_t>(input[1]) << 8) | input[2];
        if (length + 3 > total) {
            logger.Log("First packet length %d exceeds the %d bytes received", static_cast<int>(length),
                       static_cast<int>(total));
        } else {
            size = length + 3;
            for (size_t i = 0; i < size; ++i)
                output[i] = input[i];
            logger.Log("----------------- Repacks done for 1st packet. Total Size1 =%d Continuity byte =%x",
                       static_cast<int>(size), byteAt(input, size + 3));
            bool more = (input[3] & NPA_FLAG_MORE) != 0;
            size_t cursor = size;
            bool broken = false;
            while (more) {
                logger.Log("repackResponse 1 ----- 0=%x, 1=%x, 2=%x, 5=%x, 6=%x", byteAt(input, cursor),
                           byteAt(input, cursor + 1), byteAt(input, cursor + 2), byteAt(input, cursor + 5),
                           byteAt(input, cursor + 6));
                if (cursor + 3 > total || headerSize < 0 ||
                    cursor + static_cast<size_t>(checkIndex) >= total) {
                    logger.Log("%s", "Continuation packet missing from the reply");
                    broken = true;
                    break;
                }
                if (input[cursor] != NPA_SOP || input[cursor + static_cast<size_t>(checkIndex)] != checkValue) {
                    logger.Log("%s", "-----------------Setting FALSE ------\n");
                    break;
                }
                size_t packetLength = (static_cast<size_t>(input[cursor + 1]) << 8) | input[cursor + 2];
                size_t start = cursor + static_cast<size_t>(headerSize);
                if (packetLength < 2 || start + (packetLength - 2) > total || cursor + 3 >= total) {
                    logger.Log("Continuation packet length %d runs past the reply", static_cast<int>(packetLength));
                    broken = true;
                    break;
                }
                size_t payload = packetLength - 2;
                if (start + payload <= cursor) {
                    // A packet that moves nothing forward would be read
                    // again and again.
                    logger.Log("%s", "Continuation packet does not advance");
                    broken = true;
                    break;
                }
                for (size_t i = 0; i < payload; ++i)
                    output[size + i] = input[start + i];
                size += payload;
                more = (input[cursor + 3] & NPA_FLAG_MORE) != 0;
                cursor = start + payload;
                logger.Log("----------------- Repacks done for another packet. Total Size1 =%d",
                           static_cast<int>(size));
            }
            // The joined length field is 16 bits wide; a reply it cannot
            // describe is not handed on.
            if (!broken && size > static_cast<size_t>(MAX_PACKET_SIZE)) {
                logger.Log("Joined reply of %d bytes exceeds the length field", static_cast<int>(size));
                broken = true;
            }
            if (broken) {
                size = 0;
            } else {
                output[1] = static_cast<unsigned char>(((size - 3) >> 8) & 0xFF);
                output[2] = static_cast<unsigned char>((size - 3) & 0xFF);
                logger.Log("Repacks done for all packets. Total Size1 =%d 0=%x 1=%x 2=%x", static_cast<int>(size),
                           output[0], output[1], output[2]);
                if (size != 0)
                    response.assign(output.data(), static_cast<int>(size));
                result = 0;
            }
        }
    }

    logger.Log("repackResponse done. Buffer Size=%d", result == 0 ? static_cast<int>(size) : 0);
    crearResponse();
    return result;
}
