// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/NPABiDiProtocol.h"

#include <memory>

#include <sys/time.h>

#include "filter/log/Logger.h"
#include "filter/npa/Response.h"
#include "filter/transport/Connection.h"
#include "filter/transport/PrinterReachability.h"

namespace {

// Bits of the flags byte of a reply datagram. FAILED makes processResponse report 13, and MORE
// makes it report 11. With neither bit set the datagram ends the reply (12).
const unsigned char NPA_FLAG_FAILED = 0x80;
const unsigned char NPA_FLAG_MORE = 0x20;
// Reply datagram: the NPA flags byte sits after the 12-byte network header.
const int DATAGRAM_FLAGS_INDEX = 15;

}  // namespace

// Replies carry a 12-byte network header, while the request header built by addNetworkHeader is 8
// bytes. processResponse strips networkHeaderSize bytes before it stores a packet.
NPABiDiProtocol::NPABiDiProtocol(Connection *conn) : Protocol(conn), networkHeaderSize(12)
{
    protocolType = PROTOCOL_NPA;
    protocolPort = NPA_PORT;
}

Data *NPABiDiProtocol::addNetworkHeader(Data *packet)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    // Milliseconds since the epoch are cut to the low 32 bits and stored little-endian in header
    // bytes 4-7. For example, a stamp of 0x12345678 becomes 78 56 34 12.
    unsigned long long millis = static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
                                static_cast<unsigned long long>(now.tv_usec) / 1000ULL;
    const unsigned stamp = static_cast<unsigned>(millis & 0xFFFFFFFFULL);
    const unsigned char header[8] = {0x01,
                                     0x00,
                                     0x00,
                                     0x31,
                                     static_cast<unsigned char>(stamp & 0xFF),
                                     static_cast<unsigned char>((stamp >> 8) & 0xFF),
                                     static_cast<unsigned char>((stamp >> 16) & 0xFF),
                                     static_cast<unsigned char>((stamp >> 24) & 0xFF)};
    // A null packet yields the 8-byte header alone.
    Data *framed = new Data(header, static_cast<int>(sizeof(header)));
    if (packet)
        framed->append(packet->get(), packet->size());
    return framed;
}

int NPABiDiProtocol::doRequest(Data *request, Data &response)
{
    Logger logger("NPABiDiProtocol", "doRequest");
    if (!connection || !request || !responseBuilder)
        return -1;

    // The request byte at the error-checking index is handed to repackResponse once the reply is
    // joined. An index outside the request fails with -1 before any I/O.
    const int checkIndex = request->getErrorCheckingByte();
    if (checkIndex < 0 || checkIndex >= request->size())
        return -1;
    const unsigned checkValue = request->get()[checkIndex];
    // Once the printer has stayed silent in this run, later requests return 10 at once instead of
    // waiting through another timeout.
    if (PrinterReachability::isSilent()) {
        logger.Log("%s", "Printer did not answer earlier in this run: not asked");
        return 10;
    }

    int status = connection->doOpen();
    if (status != 0)
        return status;

    const std::unique_ptr<Data> framed(addNetworkHeader(request));
    int sent = connection->doWrite(framed.get());
    logger.LogData(framed->get(), framed->size());
    logger.Log("Send command. Return value =%d", sent);

    responseBuilder->clearResponse();
    bool anyRead = false;
    bool tooLong = false;
    // 11 means more packets are expected. If the write failed, the loop is skipped and nothing is
    // read, so the result below is 10 and the printer is noted as silent.
    status = 11;
    if (sent == 0) {
        int bytesRead = 0;
        // Reads until a datagram ends the reply (12) or reports failure (13), until a read fails,
        // or until the byte limit is passed.
        do {
            Data datagram;
            if (connection->doRead(datagram) != 0)
                break;
            anyRead = true;
            bytesRead += datagram.size();
            status = processResponse(&datagram);
            // The printer sends the next datagram of its reply only after
            // our acknowledgement: over a slow link it takes as long as the
            // first one did, so it gets the whole wait too.
            if (status == 11 && announcesMore(datagram))
                connection->beginReply();
            // The limit counts whole datagrams, network headers included. Passing it drops the
            // partial reply and makes the request return -1.
            if (status == 11 && bytesRead > MAX_REPLY_BYTES) {
                logger.Log("Reply exceeds %d bytes", MAX_REPLY_BYTES);
                tooLong = true;
                break;
            }
        } while (status == 11);
    }
    // Reached on every path after a successful open.
    connection->doClose();

    if (!anyRead) {
        PrinterReachability::noteSilence();
        return 10;
    }
    PrinterReachability::noteAnswer();
    // A failure reported by the device is returned without repacking the packets stored so far.
    if (status == 13)
        return 13;
    if (tooLong) {
        responseBuilder->clearResponse();
        return -1;
    }
    // The response takes the request's checking index and header size before repackResponse fills
    // it from the stored packets.
    response.setErrorCheckingByte(request->getErrorCheckingByte());
    response.setHeaderSize(request->getHeaderSize());
    return responseBuilder->repackResponse(response, checkValue);
}

bool NPABiDiProtocol::announcesMore(const Data &datagram)
{
    // True only when MORE is set and FAILED is clear: 0x20 gives true, while 0xA0 and 0x00 give
    // false.
    return datagram.get() && datagram.size() > DATAGRAM_FLAGS_INDEX &&
           (datagram.get()[DATAGRAM_FLAGS_INDEX] & (NPA_FLAG_FAILED | NPA_FLAG_MORE)) ==
               NPA_FLAG_MORE;
}

int NPABiDiProtocol::processResponse(Data *datagram)
{
    Logger logger("NPABiDiProtocol", "processResponse");
    // An empty datagram is neither acknowledged nor stored.
    if (!datagram || !datagram->get() || datagram->size() <= 0)
        return 11;
    const unsigned char *bytes = datagram->get();
    const int size = datagram->size();
    logger.LogData(datagram->get(), size);

    // The acknowledgement is 01 03 followed by bytes 2-5 of the datagram. It is sent for any
    // datagram of at least 6 bytes, even one too short to be stored, and its write result is only
    // logged.
    if (size >= 6) {
        const unsigned char ack[6] = {0x01, 0x03, bytes[2], bytes[3], bytes[4], bytes[5]};
        Data acknowledgement(ack, static_cast<int>(sizeof(ack)));
        int ackResult = connection ? connection->doWrite(&acknowledgement) : -1;
        logger.Log("Sending Ack packet. Return value =%d", ackResult);
    }
    // Too short to hold the network header and an NPA packet header.
    if (size <= DATAGRAM_FLAGS_INDEX) {
        logger.Log("Datagram too short: %d bytes", size);
        return 11;
    }

    const unsigned flags = bytes[DATAGRAM_FLAGS_INDEX];
    int result;
    // FAILED is tested first, so a flags byte with both bits set ends the exchange as a failure.
    if (flags & NPA_FLAG_FAILED) {
        logger.Log("NPA command Fail error. Continue byte value =0x%x", flags);
        result = 13;
    } else if (flags & NPA_FLAG_MORE) {
        result = 11;
    } else {
        logger.Log("This is the last packet. Continue byte value =0x%x", flags);
        result = 12;
    }

    // The sequence number is big-endian in bytes 6-7 of the network header; 00 02 gives 2.
    const int sequence = (static_cast<int>(bytes[6]) << 8) | bytes[7];
    // The size is at least 16 here, so the packet after the 12-byte header holds at least 4 bytes.
    // It is stored even when the datagram reports a failure.
    Data packet(bytes + networkHeaderSize, size - networkHeaderSize);
    if (responseBuilder)
        responseBuilder->addData(sequence, &packet);
    return result;
}
