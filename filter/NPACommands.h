// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPACOMMANDS_H
#define FILTER_NPACOMMANDS_H

#include "filter/DevCommand.h"
#include "filter/Types.h"

// Request packets of the NPA queries: A5, 16-bit big-endian length of the
// rest, flags 50, then the command bytes.
extern const unsigned char NPA_COMMAND_RDC_SUPPLY[11];
extern const unsigned char NPA_COMMAND_RDC[10];
extern const unsigned char NPA_COMMAND_RDC_SUMMARY[6];
extern const unsigned char NPA_COMMAND_RDC_INPUT[7];
extern const unsigned char NPA_COMMAND_ROC[6];

// Reply header length of every NPA query (SOP, length, flags, command).
const int NPA_RESP_HEADER_SIZE = 5;

// Supplies, asked in the user's language with a fall-back to the device default.
class RDCSupply : public DevCommand {
public:
    RDCSupply();
    ~RDCSupply() override;
    void setlangId(bool useDefault);
    int Execute(Protocol *protocol, Parser *parser) override;
};

class RDCCmd : public DevCommand {
public:
    RDCCmd();
    ~RDCCmd() override;
};

class RDCSummaryCmd : public DevCommand {
public:
    explicit RDCSummaryCmd(RequestType requestType);
    ~RDCSummaryCmd() override;
};

class RDCInputCmd : public DevCommand {
public:
    explicit RDCInputCmd(RequestType requestType);
    ~RDCInputCmd() override;
};

class ROCCmd : public DevCommand {
public:
    explicit ROCCmd(RequestType requestType);
    ~ROCCmd() override;
};

#endif
