// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/NPACommands.h"

#include <cstdio>

#include "filter/log/Logger.h"
#include "filter/npa/NPALangSettings.h"
#include "filter/npa/Protocol.h"
#include "filter/ppd/Parser.h"
#include "filter/transport/PrinterReachability.h"

// Builds the NPA device queries. Each constructor copies its request table into a new Data tagged
// with the reply header size and an error-checking byte index, and the base class sends and owns
// it. Only the supply query overrides Execute, so that a refused first attempt is retried once in
// the device's default language.
const unsigned char NPA_COMMAND_RDC_SUPPLY[11] = {0xA5, 0x00, 0x08, 0x50, 0xE0, 0x21,
                                                  0x01, 0x00, 0x00, 0x01, 0x08};
const unsigned char NPA_COMMAND_RDC[10] = {0xA5, 0x00, 0x07, 0x50, 0xE0,
                                           0x21, 0x01, 0x00, 0x00, 0x00};
const unsigned char NPA_COMMAND_RDC_SUMMARY[6] = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00};
const unsigned char NPA_COMMAND_RDC_INPUT[7] = {0xA5, 0x00, 0x04, 0x50, 0x01, 0x02, 0x00};
const unsigned char NPA_COMMAND_ROC[6] = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x04};

namespace {

// Index of the language byte in the supply request.
const int NPA_SUPPLY_LANG_INDEX = 8;
// Index of the command byte that the reply must echo.
const int NPA_ECHO_INDEX = 4;
// The supply request got no reply at all; asking again would not help.
const int NPA_STATUS_NO_REPLY = 10;

// The returned buffer is stored in command and freed by the DevCommand destructor.
Data *makeRequest(const unsigned char *bytes, int length, int errorCheckingByte)
{
    Data *request = new Data(bytes, length);
    request->setHeaderSize(NPA_RESP_HEADER_SIZE);
    request->setErrorCheckingByte(errorCheckingByte);
    return request;
}

}  // namespace

RDCSupply::RDCSupply() : DevCommand(CMD_SUPPLY)
{
    Logger logger("RDCSupply", "RDCSupply");
    respHeaderSize = NPA_RESP_HEADER_SIZE;
    // sizeof yields each table's full byte count, so the request is sent exactly as the table
    // holds it.
    command = makeRequest(NPA_COMMAND_RDC_SUPPLY, sizeof(NPA_COMMAND_RDC_SUPPLY), NPA_ECHO_INDEX);
}

RDCSupply::~RDCSupply()
{
    Logger logger("RDCSupply", "~RDCSupply");
}

void RDCSupply::setlangId(bool useDefault)
{
    Logger logger("RDCSupply", "setlangId");
    unsigned char langId = 0;
    if (!useDefault) {
        NPALangSettings settings;
        langId = settings.getNPALangID();
    }
    logger.Log("NPA lang ID: %d", langId);
    // The size check guards the write at index 8; the 11-byte supply request built by the
    // constructor always passes it.
    if (command != nullptr && command->size() > NPA_SUPPLY_LANG_INDEX) {
        command->get()[NPA_SUPPLY_LANG_INDEX] = langId;
    }
}

int RDCSupply::Execute(Protocol *protocol, Parser *parser)
{
    Logger logger("RDCSupply", "Execute");
    if (protocol == nullptr || parser == nullptr) {
        return -1;
    }
    delete response;
    response = new Data();
    // The first request is the one the run has announced already.
    setlangId(false);
    int status = protocol->doRequest(command, *response);
    // Any failure other than no reply leads to exactly one retry with language zero. Example:
    // status 10 is returned as is, while status 1 triggers a second request whose status decides
    // the result.
    if (status != 0 && status != NPA_STATUS_NO_REPLY) {
        logger.Log("FAIL: %s", "it failed due to language id is not supported by device. Now "
                               "calling with default language.");
        setlangId(true);
        // The retry is announced here because this override does not go through the base Execute,
        // which does the announcing.
        PrinterReachability::announceStep("its supply levels in its default language", stderr);
        status = protocol->doRequest(command, *response);
    }
    if (status != 0) {
        return status;
    }
    parser->parseData(response, CMD_SUPPLY);
    return 0;
}

RDCCmd::RDCCmd() : DevCommand(CMD_RDC)
{
    Logger logger("RDCCmd", "RDCCmd");
    respHeaderSize = NPA_RESP_HEADER_SIZE;
    command = makeRequest(NPA_COMMAND_RDC, sizeof(NPA_COMMAND_RDC), NPA_ECHO_INDEX);
}

RDCCmd::~RDCCmd()
{
    Logger logger("RDCCmd", "~RDCCmd");
}

RDCSummaryCmd::RDCSummaryCmd(RequestType) : DevCommand(CMD_RDC_SUMMARY)
{
    Logger logger("RDCSummaryCmd", "RDCSummaryCmd");
    respHeaderSize = NPA_RESP_HEADER_SIZE;
    // Summary, input and ROC pass 0 as error-checking byte where supply and RDC pass
    // NPA_ECHO_INDEX; the request type argument is ignored.
    command = makeRequest(NPA_COMMAND_RDC_SUMMARY, sizeof(NPA_COMMAND_RDC_SUMMARY), 0);
}

RDCSummaryCmd::~RDCSummaryCmd()
{
    Logger logger("RDCSummaryCmd", "~RDCSummaryCmd");
}

RDCInputCmd::RDCInputCmd(RequestType) : DevCommand(CMD_RDC_INPUT)
{
    Logger logger("RDCInputCmd", "RDCInputCmd");
    respHeaderSize = NPA_RESP_HEADER_SIZE;
    command = makeRequest(NPA_COMMAND_RDC_INPUT, sizeof(NPA_COMMAND_RDC_INPUT), 0);
}

RDCInputCmd::~RDCInputCmd()
{
    Logger logger("RDCInputCmd", "~RDCInputCmd");
}

ROCCmd::ROCCmd(RequestType) : DevCommand(CMD_ROC)
{
    Logger logger("ROCCmd", "ROCCmd");
    respHeaderSize = NPA_RESP_HEADER_SIZE;
    command = makeRequest(NPA_COMMAND_ROC, sizeof(NPA_COMMAND_ROC), 0);
}

ROCCmd::~ROCCmd()
{
    Logger logger("ROCCmd", "~ROCCmd");
}
