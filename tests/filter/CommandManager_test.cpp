// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/CommandManager.h"

#include <gtest/gtest.h>

#include <list>
#include <typeinfo>
#include <vector>

#include "filter/NPACommands.h"
#include "filter/snmp/SNMPWalkConfigCmd.h"
#include "filter/snmp/SNMPWalkSupplyCmd.h"

// Each row names a protocol and a request, then the exact command types and IDs that getCommand
// must return, in that order. The PROTOCOL_NONE rows expect the SNMP walk commands, not the NPA
// ones.
TEST(CommandManagerTest, CommandListsFollowProtocolAndRequest)
{
    struct Case {
        ProtocolType protocol;
        RequestType request;
        std::vector<const std::type_info *> types;
        std::vector<CommandID> ids;
    } cases[] = {
        {PROTOCOL_NPA, REQUEST_SUPPLY, {&typeid(RDCSupply)}, {CMD_SUPPLY}},
        {PROTOCOL_NPA,
         REQUEST_INSTALLABLE_OPTIONS,
         {&typeid(RDCCmd), &typeid(RDCSummaryCmd), &typeid(RDCInputCmd), &typeid(ROCCmd)},
         {CMD_RDC, CMD_RDC_SUMMARY, CMD_RDC_INPUT, CMD_ROC}},
        {PROTOCOL_NPA,
         REQUEST_DUPLEX_OPTIONS,
         {&typeid(RDCCmd), &typeid(RDCSummaryCmd), &typeid(RDCInputCmd), &typeid(ROCCmd)},
         {CMD_RDC, CMD_RDC_SUMMARY, CMD_RDC_INPUT, CMD_ROC}},
        {PROTOCOL_SNMP, REQUEST_SUPPLY, {&typeid(SNMPWalkSupplyCmd)}, {CMD_SUPPLY}},
        {PROTOCOL_SNMP,
         REQUEST_INSTALLABLE_OPTIONS,
         {&typeid(SNMPWalkConfigCmd)},
         {CMD_SNMP_WALK_CONFIG}},
        {PROTOCOL_NONE, REQUEST_SUPPLY, {&typeid(SNMPWalkSupplyCmd)}, {CMD_SUPPLY}},
        {PROTOCOL_NONE,
         REQUEST_DUPLEX_OPTIONS,
         {&typeid(SNMPWalkConfigCmd)},
         {CMD_SNMP_WALK_CONFIG}},
    };
    for (const Case &c : cases) {
        CommandManager manager;
        std::list<DevCommand *> commands = manager.getCommand(c.request, c.protocol);
        // ASSERT rather than EXPECT, so that when the sizes differ the loop below never indexes
        // past c.types or c.ids.
        ASSERT_EQ(commands.size(), c.types.size()) << c.protocol << "/" << c.request;
        size_t i = 0;
        for (DevCommand *command : commands) {
            ASSERT_NE(command, nullptr);
            // typeid of the dereferenced pointer yields the dynamic type, so a plain DevCommand or
            // a sibling class fails even when its ID matches.
            EXPECT_EQ(typeid(*command), *c.types[i]) << c.protocol << "/" << c.request << " #" << i;
            EXPECT_EQ(command->getCommandID(), c.ids[i])
                << c.protocol << "/" << c.request << " #" << i;
            ++i;
        }
        // The test owns every pointer that getCommand returned; deleteCommands must free them and
        // also leave the list empty, as the next line checks.
        deleteCommands(commands);
        EXPECT_TRUE(commands.empty());
    }
}

TEST(CommandManagerTest, DeleteCommandsSkipsNullEntries)
{
    // The null sits between two real commands, so deleteCommands has to step over it and still
    // free the entry after it.
    std::list<DevCommand *> commands{new RDCCmd(), nullptr, new ROCCmd(REQUEST_SUPPLY)};
    deleteCommands(commands);
    EXPECT_TRUE(commands.empty());
    // A second call on the already emptied list must do nothing at all.
    deleteCommands(commands);
    EXPECT_TRUE(commands.empty());
}
