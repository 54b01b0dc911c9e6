// SPDX-License-Identifier: GPL-2.0-or-later
// snmp_walk_probe config|supply DEVICE_URI
//
// Runs one SNMP request of printer-autoconfig against the printer named by
// DEVICE_URI (UDP port 161) and prints, one per line, the device facts the
// SNMP parser derived and the PPD keywords or marker attributes made of them.

#include <cstdio>
#include <list>
#include <map>
#include <string>

#include "filter/ppd/PPDParser.h"
#include "filter/snmp/SNMPParser.h"
#include "filter/snmp/SNMPProtocol.h"
#include "filter/snmp/SNMPResp.h"
#include "filter/snmp/SNMPWalkConfigCmd.h"
#include "filter/snmp/SNMPWalkSupplyCmd.h"
#include "filter/transport/NetworkConnection.h"

namespace {

// Joins entries in ascending key order as "key:value" pairs separated by commas, so {1:"A4",
// 3:"Letter"} gives "1:A4,3:Letter" and an empty map gives an empty string.
std::string joinIds(const std::map<int, std::string> &m)
{
    std::string out;
    for (const auto &e : m) {
        out += (out.empty() ? "" : ",") + std::to_string(e.first) + ":" + e.second;
    }
    return out;
}

void printConfig(SNMPParser &parser)
{
    std::map<int, std::string> trays, bins, finishers, resolutions;
    // The -1 starting values let the printed lines show which getters left their argument unset.
    int duplex = -1, flash = -1, a3 = -1, color = -1, stream = -1;
    // Only getTrays' return code is printed, labelled "status"; the codes returned by the other
    // getters are ignored.
    std::printf("status=%d\n", parser.getTrays(trays));
    std::printf("trays=%s\n", joinIds(trays).c_str());
    parser.getBins(bins);
    std::printf("bins=%s\n", joinIds(bins).c_str());
    parser.getFinishers(finishers);
    std::printf("finishers=%s\n", joinIds(finishers).c_str());
    parser.getDuplex(duplex);
    parser.getFLash(flash);
    parser.getDeviceType(a3);
    parser.getColorDevice(color);
    parser.getDataStream(stream);
    std::printf("duplex=%d\nflash=%d\na3=%d\ncolor=%d\ndatastream=%d\n", duplex, flash, a3, color,
                stream);
    // The resolutions lookup takes the colour and data-stream values read just above, so it must
    // come after getColorDevice and getDataStream.
    parser.getResolutions(resolutions, color, stream);
    std::printf("resolutions=%s\n", joinIds(resolutions).c_str());
}

void printSupplies(SNMPParser &parser)
{
    // The parser fills the list with pointers, and each one is printed as
    // fixedID|name|supplyType|maxCapacity|currentLevel.
    std::list<supplyInfo_ *> supplies;
    parser.getSupplyInfo(supplies);
    for (supplyInfo_ *s : supplies) {
        std::printf("supply=%d|%s|%d|%d|%d\n", s->fixedID, s->name.c_str(), s->supplyType,
                    s->maxCapacity, s->currentLevel);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s config|supply DEVICE_URI\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const bool supply = mode == "supply";
    // Any mode other than "config" or "supply" exits with status 2, the same as a wrong argument
    // count.
    if (!supply && mode != "config") {
        std::fprintf(stderr, "unknown mode %s\n", argv[1]);
        return 2;
    }
    // The connection and the protocol point at each other, so setProtocol and the response builder
    // must be in place before Execute sends the walk.
    NetworkConnection *connection =
        new NetworkConnection(argv[2], std::map<std::string, URLResolver *>());
    SNMPProtocol protocol(connection);
    connection->setProtocol(&protocol);
    protocol.assignResponseBuilder(new SNMPResp());

    SNMPParser parser;
    // Both walk commands are run through the DevCommand interface; Execute queries the device over
    // the protocol and stores the answers in the parser.
    DevCommand *command = supply ? static_cast<DevCommand *>(new SNMPWalkSupplyCmd())
                                 : static_cast<DevCommand *>(new SNMPWalkConfigCmd());
    int result = command->Execute(&protocol, &parser);
    delete command;
    // The result of Execute is printed and the parser is dumped whatever that result was.
    std::printf("execute=%d\n", result);

    if (supply) {
        printSupplies(parser);
    } else {
        printConfig(parser);
    }

    PPDParser ppd;
    std::map<std::string, std::string> out;
    // The PPD data comes from the same parser, with the request kind matching the mode, and the
    // output map's entries are printed in key order.
    int rc = ppd.createData(supply ? REQUEST_SUPPLY : REQUEST_INSTALLABLE_OPTIONS, &parser, out);
    std::printf("ppd=%d\n", rc);
    for (const auto &e : out) {
        std::printf("%s=%s\n", e.first.c_str(), e.second.c_str());
    }
    // The program exits 0 whatever Execute and createData returned, so callers must judge it from
    // the printed lines.
    return 0;
}
