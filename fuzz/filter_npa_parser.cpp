// SPDX-License-Identifier: GPL-2.0-or-later
// NPA replies (joined packets) read by the parsers of every command: the RDC
// container walk, the supply and summary records, the input command reply and
// the option text of ROC. Afterwards every device question is asked.
//
// Input: replies as [command selector][16-bit length][bytes].
#include <cstddef>
#include <cstdint>
#include <vector>

#include "filter/Data.h"
#include "filter/Types.h"
#include "filter/npa/NPAParser.h"
#include "fuzz/FilterParserQuestions.h"
#include "fuzz/FuzzInput.h"

namespace {
const CommandID kCommands[] = {CMD_SUPPLY,    CMD_RDC, CMD_RDC_SUMMARY,
                               CMD_RDC_INPUT, CMD_ROC, CMD_RDC_GENINFO};
const size_t kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzFilterLoggingOff();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    NPAParser parser;
    int replies = 0;
    while (!in.empty() && replies++ < 16) {
        CommandID id = kCommands[in.byte() % kCommandCount];
        std::vector<unsigned char> bytes = in.piece16();
        Data reply(bytes.data(), static_cast<int>(bytes.size()));
        parser.parseData(&reply, id);
    }
    askEveryQuestion(parser);
    return 0;
}
