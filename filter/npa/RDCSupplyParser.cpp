// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/RDCSupplyParser.h"

#include "filter/log/Logger.h"
#include "filter/log/Utility.h"

namespace {

// Integer field of a supply record addressed by the path suffix below 1.2.8.<n>.
int *integerField(supplyInfo_ &record, const std::string &suffix)
{
    // The suffix is the path below 1.2.8.<n>, e.g. ".1.15" selects maxCapacity. An unknown suffix
    // yields nullptr and its value is dropped.
    if (suffix == ".1.1")
        return &record.fixedID;
    if (suffix == ".1.6")
        return &record.item6;
    if (suffix == ".1.7")
        return &record.supplyType;
    if (suffix == ".1.12")
        return &record.item12;
    if (suffix == ".1.13")
        return &record.item13;
    if (suffix == ".1.14")
        return &record.item14;
    if (suffix == ".1.15")
        return &record.maxCapacity;
    if (suffix == ".1.16")
        return &record.currentLevel;
    return nullptr;
}

}  // namespace

// The general-information parser is only borrowed and is never deleted here.
RDCSupplyParser::RDCSupplyParser(NPABaseParser *generalInfo) : genInfoParser(generalInfo) {}

RDCSupplyParser::~RDCSupplyParser()
{
    // The records are deleted here, so pointers handed out by getSupplyInfo must not be used after
    // the parser is destroyed.
    clearData();
}

int RDCSupplyParser::parseData(Data *reply, CommandID id)
{
    Logger log("RDCSupplyParser", "parseData");
    int result = NPAContainerParser::parseData(reply, id);
    if (result != NPA_PARSE_OK) {
        return result;
    }
    // Supply names cannot be converted without a code page, so a missing parser fails the parse
    // after the tree check.
    if (genInfoParser == nullptr) {
        log.Log("error = %s", "NO_NPA_PARSER_AVAILABLE");
        return NO_NPA_PARSER_AVAILABLE;
    }
    result = genInfoParser->parseData(reply, id);
    if (result != NPA_PARSE_OK) {
        return result;
    }
    // The old records are deleted only after both parses succeed, so a failed parse keeps the
    // previous list.
    clearData();
    // current stays null until the first supply container appears, so items found before it are
    // ignored.
    supplyInfo_ *current = nullptr;
    const int walk = ParseRDCforSupply("1", treeStart(), 0, current);
    // A supply tree that runs past the reply yields no records at all.
    if (walk != NPA_PARSE_OK) {
        return finishWalk(walk);
    }
    finishWalk(NPA_PARSE_OK);
    log.Log("Supplies parsed =%d", static_cast<int>(supplyList.size()));
    // result here is the code-page parse result, which the check above has already shown to be
    // NPA_PARSE_OK.
    return result;
}

int RDCSupplyParser::ParseRDCforSupply(std::string path, const unsigned char *cursor, int index,
                                       supplyInfo_ *&current)
{
    Logger log("RDCSupplyParser", "ParseRDCforSupply");
    // A missing tree gives NPA_CONTAINER_NO_DATA before anything is read.
    if (cursor == nullptr) {
        return NPA_CONTAINER_NO_DATA;
    }
    try {
        DepthGuard depth(*this);
        int count = 0;
        GetNoOfElement(cursor, count);
        for (int i = 0; i < count; ++i) {
            unsigned char identifier = 0;
            unsigned char type = 0;
            GetItemInfo(cursor, identifier, type);
            const std::string childPath = path + "." + std::to_string(identifier);
            const std::string supply = "1.2.8." + std::to_string(index);

            if (type == DATATYPE_CONTAINER) {
                if (childPath == "1.2.8." + std::to_string(index + 1) || childPath == "1.2.9") {
                    supplyList.push_back(new supplyInfo_());
                    current = supplyList.back();
                    ++index;
                }
                // Descent reaches "1.2", then "1.2.8" and every supply below it; "1.2.9" creates
                // its record but is never entered.
                if (childPath == "1.2" || childPath.find("1.2.8") != std::string::npos) {
                    const int result = ParseRDCforSupply(childPath, cursor, index, current);
                    if (result != NPA_PARSE_OK) {
                        return result;
                    }
                }
                ParseContainerInfo(cursor);
            } else if (type == DATATYPE_INTEGER) {
                int value = 0;
                ParseIntegerInfo(cursor, value);
                if (current != nullptr && childPath.compare(0, supply.size(), supply) == 0) {
                    int *field = integerField(*current, childPath.substr(supply.size()));
                    if (field != nullptr) {
                        *field = value;
                    }
                }
            } else if (type == DATATYPE_STRING) {
                std::string text;
                ParseStringInformation(cursor, text);
                if (current != nullptr && childPath == supply + ".1.3") {
                    int codePage = 0;
                    // The return value of getSNMPCodePage is not checked, so codePage stays 0 when
                    // the call fails.
                    genInfoParser->getSNMPCodePage(codePage);
                    std::string name;
                    Utility::convertStringToUTF8(codePage, text, name);
                    current->name = name;
                } else if (current != nullptr && childPath == supply + ".1.5") {
                    // This text is stored as received, without the code-page conversion used for
                    // the name.
                    current->item5Text = text;
                }
            } else {
                ParseUnknownDataType(cursor);
            }
        }
    } catch (const std::exception &e) {
        // Any exception thrown while reading items ends this level of the walk and is reported as
        // NPA_CONTAINER_WALK_ERROR to each caller above.
        log.Log("Walk of %s stopped: %s", path.c_str(), e.what());
        return NPA_CONTAINER_WALK_ERROR;
    }
    return NPA_PARSE_OK;
}

int RDCSupplyParser::getSupplyInfo(std::list<supplyInfo_ *> &out)
{
    if (!supplyList.empty()) {
        // Only the pointers are copied; the records stay owned by this parser, and an empty list
        // leaves `out` untouched.
        out = supplyList;
    }
    return status;
}

int RDCSupplyParser::clearData()
{
    // Each record is freed, so pointers from an earlier getSupplyInfo are invalid after the next
    // successful parse.
    for (supplyInfo_ *record : supplyList) {
        delete record;
    }
    supplyList.clear();
    return 0;
}
