// SPDX-License-Identifier: GPL-2.0-or-later
// Elements of a container must lie inside the container's content: a walk
// that followed counts past a container's own length would read its
// siblings' bytes again at every level (seconds of work for a reply of a few
// hundred bytes).
#include <gtest/gtest.h>

#include <cstddef>

#include "filter/npa/NPAConstants.h"
#include "filter/npa/RDCDuplexParser.h"
#include "filter/npa/RDCInputParser.h"
#include "filter/npa/RDCOutputParser.h"
#include "tests/filter/npa/NPAReplyBuilder.h"

using namespace npatest;

namespace {

const size_t kTree = 46;  // offset of the root container

// Sets the 16-bit content length of the container header at `offset`.
Bytes withLength(Bytes reply, size_t offset, unsigned length)
{
    reply.at(offset + 4) = static_cast<unsigned char>(length >> 8);
    reply.at(offset + 5) = static_cast<unsigned char>(length);
    return reply;
}

template <typename P>
int parse(const Bytes &bytes)
{
    P parser;
    Data reply = toData(bytes);
    return parser.parseData(&reply, CMD_RDC);
}

TEST(NPAContainerBounds, ElementsPastTheirContainerFailTheWalk)
{
    // 1 { 1.2 { 1.2.4 { 1.2.4.1 = 1 } } }: headers at 46, 52, 58.
    const Bytes duplex = rdcReply(C(1, {C(2, {C(4, {I(1, 1)})})}));
    const Bytes sample = rdcReply(sampleRdcTree());
    struct Case {
        const char *name;
        Bytes reply;
        int (*parser)(const Bytes &);
    };
    const Case good[] = {
        {"duplex", duplex, &parse<RDCDuplexParser>},
        {"inputs", sample, &parse<RDCInputParser>},
        {"outputs", sample, &parse<RDCOutputParser>},
    };
    for (const Case &c : good)
        EXPECT_EQ(c.parser(c.reply), 0) << c.name;

    const Case bad[] = {
        {"innermost container claims no content", withLength(duplex, kTree + 12, 0),
         &parse<RDCDuplexParser>},
        {"middle container one byte short", withLength(duplex, kTree + 6, 11),
         &parse<RDCDuplexParser>},
        {"root claims no content (inputs)", withLength(sample, kTree, 0), &parse<RDCInputParser>},
        {"root claims no content (outputs)", withLength(sample, kTree, 0), &parse<RDCOutputParser>},
    };
    for (const Case &c : bad)
        EXPECT_EQ(c.parser(c.reply), NPA_CONTAINER_WALK_ERROR) << c.name;
}

}  // namespace
