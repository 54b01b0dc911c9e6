// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/NPAProtocol.h"

#include "filter/log/Logger.h"
#include "filter/npa/NPAPacketStream.h"
#include "filter/npa/Response.h"
#include "filter/transport/Connection.h"
#include "filter/transport/PrinterReachability.h"

namespace {

const unsigned char NPA_SOP = 0xA5;
const unsigned char NPA_FLAG_FAILED = 0x80;
const unsigned char NPA_FLAG_MORE = 0x20;
const int FLAGS_INDEX = 3;

}  // namespace

const unsigned char NPAProtocol::START_NPA_MODE[19] = {0xA5, 0x00, 0x10, 0x80, 0xA4, 0x5B, 0xA4,
                                                       0x5B, 0x10, 0xEF, 0xA4, 0x5B, 0x11, 0xEE,
                                                       0x00, 0xFF, 0x13, 0xEC, 0x2E};

NPAProtocol::NPAProtocol(Connection *conn) : Protocol(conn), packetCount(0)
{
    protocolType = PROTOCOL_NPA;
    protocolPort = 0;
}

int NPAProtocol::doRequest(Data *request, Data &response)
{
    Logger logger("NPAProtocol", "doRequest");
    if (!connection || !request || !responseBuilder)
        return -1;

    const int checkIndex = request->getErrorCheckingByte();
    if (checkIndex < 0 || checkIndex >= request->size())
        return -1;
    const unsigned checkValue = request->get()[checkIndex];
    if (PrinterReachability::isSilent()) {
        logger.Log("%s", "Printer did not answer earlier in this run: not asked");
        return 10;
    }

    int status = connection->doOpen();
    if (status != 0)
        return status;

    Data mode(START_NPA_MODE, static_cast<int>(sizeof(START_NPA_MODE)));
    connection->doWrite(&mode);
    logger.Log("Send NPA mode command. Return value =%d", 0);

    logger.LogData(request->get(), request->size());
    int sent = connection->doWrite(request);
    logger.Log("Send command. Return value =%d", sent);

    // Packets left from an earlier reply must not join this one.
    responseBuilder->clearResponse();
    bool anyRead = false;
    bool tooLong = false;
    status = 11;
    if (sent == 0) {
        packetCount = 0;
        int bytesRead = 0;
        // The back-channel is a byte stream: the bytes of a read are kept
        // until they make whole packets, which are classified one by one. A
        // packet still incomplete waits for the next read, within the same
        // time-outs.
        NPAPacketStream stream(checkIndex, checkValue);
        size_t noiseLogged = 0;
        do {
            Data bytes;
            if (connection->doRead(bytes) != 0)
                break;
            anyRead = true;
            bytesRead += bytes.size();
            stream.append(bytes);
            Data packet;
            bool more = false;
            while (status == 11 && stream.next(packet)) {
                status = processResponse(&packet, checkIndex, checkValue);
                more = status == 11 && packet.size() > FLAGS_INDEX &&
                       (packet.get()[FLAGS_INDEX] & NPA_FLAG_MORE);
            }
            // A packet cut short, or one that announces more, is the
            // printer still answering: the rest gets the whole wait.
            if (status == 11 && (more || stream.pending() > 0))
                connection->beginReply();
            if (stream.skipped() > noiseLogged) {
                noiseLogged = stream.skipped();
                logger.Log("Bytes outside packets skipped =%d", static_cast<int>(noiseLogged));
            }
            if (status == 11 && bytesRead > MAX_REPLY_BYTES) {
                logger.Log("Reply exceeds %d bytes", MAX_REPLY_BYTES);
                tooLong = true;
                break;
            }
        } while (status == 11);
    }
    connection->doClose();

    // Nothing at all on the back-channel: the printer is off, asleep beyond
    // waking or its back end passes nothing back. As on the network, it is
    // not asked again in this run and nothing is reported from it.
    if (!anyRead) {
        PrinterReachability::noteSilence();
        return 10;
    }
    PrinterReachability::noteAnswer();
    if (status == 13)
        return 13;
    if (tooLong) {
        responseBuilder->clearResponse();
        return -1;
    }
    response.setErrorCheckingByte(request->getErrorCheckingByte());
    response.setHeaderSize(request->getHeaderSize());
    return responseBuilder->repackResponse(response, checkValue);
}

int NPAProtocol::processResponse(Data *packet, int checkIndex, unsigned checkValue)
{
    Logger logger("NPAProtocol", "processResponse");
    if (!packet || !packet->get() || packet->size() <= 0)
        return 11;
    const unsigned char *bytes = packet->get();
    const int size = packet->size();
    logger.LogData(packet->get(), size);
    logger.Log("Error checking index= %d, check val =0x%x", checkIndex, checkValue);

    // A usable packet has its start byte, its echo byte and its flags byte
    // inside the read.
    const int reach = checkIndex > FLAGS_INDEX ? checkIndex : FLAGS_INDEX;
    int found = -1;
    int last = 0;
    if (checkIndex >= 0) {
        for (int i = 0; i + reach < size; ++i) {
            last = i;
            if (bytes[i] == NPA_SOP && bytes[i + checkIndex] == checkValue) {
                found = i;
                break;
            }
        }
    }
    if (found < 0) {
        logger.Log("No SOP byte found till end: %d", last);
        logger.Log("Valid Data = %s", "FALSE");
        return 11;
    }
    logger.Log("SOP byte found at index %d", found);
    Data stored(bytes + found, size - found);
    if (responseBuilder)
        responseBuilder->addData(packetCount, &stored);
    ++packetCount;

    const unsigned flags = bytes[found + FLAGS_INDEX];
    int result;
    if (flags & NPA_FLAG_FAILED) {
        logger.Log("NPA command Fail error. Continue byte value =0x%x", flags);
        result = 13;
    } else if (flags & NPA_FLAG_MORE) {
        result = 11;
    } else {
        logger.Log("This is the last packet. Continue byte value =0x%x", flags);
        result = 12;
    }
    logger.Log("Valid Data = %s", "TRUE");
    return result;
}
