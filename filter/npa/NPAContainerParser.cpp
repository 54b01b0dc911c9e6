// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/NPAContainerParser.h"

#include <climits>

#include "filter/log/Logger.h"
#include "filter/npa/NPAConstants.h"

namespace {

// Reads the decimal number after a key ("ID:" and so on) at keyPos.
// False when the number is wider than any field of a packet can be.
bool readWidth(const std::string &text, std::string::size_type keyPos, int &width)
{
    // Digits start right after the three-character key, and the first non-digit ends the number.
    // So "ID:12," gives 12, and a key with no digits gives 0. Stopping as soon as the value passes
    // 65535 keeps the long from overflowing on long digit runs.
    long value = 0;
    for (std::string::size_type i = keyPos + 3; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
        if (value > NPA_CONTAINER_MAX_WIDTH) {
            return false;
        }
    }
    width = static_cast<int>(value);
    return true;
}

// Looks for `key` in [from, to) of text; npos when absent.
std::string::size_type findIn(const std::string &text, const char *key, std::string::size_type from,
                              std::string::size_type to)
{
    // The search starts at from but may run past to. A hit at or beyond to counts as absent, so a
    // key in a later brace group is not taken for this one.
    const std::string::size_type pos = text.find(key, from);
    if (pos == std::string::npos || pos >= to) {
        return std::string::npos;
    }
    return pos;
}

}  // namespace

// Widths start at zero and the walk bounds at null, so treeStart returns nullptr until parseData
// accepts a reply.
NPAContainerParser::NPAContainerParser()
    : idWidth(0), typeWidth(0), countWidth(0), containerLengthWidth(0), itemLengthWidth(0),
      walkBegin_(nullptr), walkEnd_(nullptr), walkDepth_(0)
{}

NPAContainerParser::~NPAContainerParser() {}

int NPAContainerParser::parseData(Data *reply, CommandID id)
{
    Logger log("NPAContainerParser", "parseData");
    // A null reply skips this length check and goes to the base parser.
    if (reply != nullptr && reply->size() < NPA_CONTAINER_MIN_REPLY) {
        log.Log("error =%s", "INSUFFICIENT_NPA_DATA_ERROR");
        return INSUFFICIENT_NPA_DATA_ERROR;
    }
    // Any result other than NPA_PARSE_OK is returned unchanged, and the widths of the previous
    // parse stay.
    const int result = NPABaseParser::parseData(reply, id);
    if (result != NPA_PARSE_OK) {
        return result;
    }

    // The header is read into a scratch parser first, so that a reply with an
    // unreadable header leaves the widths and facts of the last parse alone.
    NPAContainerParser header;
    // The header string occupies bytes 12 to 45 of the reply, 34 bytes, directly before the tree.
    if (!header.ParseHeaderStringInfo(reply->get() + NPA_HEADER_STRING_OFFSET,
                                      NPA_CONTAINER_TREE_OFFSET - NPA_HEADER_STRING_OFFSET)) {
        log.Log("error =%s", "INVALID_HEADER_INFO_ERROR");
        return INVALID_HEADER_INFO_ERROR;
    }
    // The qualified call resets this class's widths. The plain call dispatches to the most derived
    // clearData, so an override can also drop the facts of the previous reply. Both run before the
    // new widths are copied in.
    NPAContainerParser::clearData();
    clearData();
    idWidth = header.idWidth;
    typeWidth = header.typeWidth;
    countWidth = header.countWidth;
    containerLengthWidth = header.containerLengthWidth;
    itemLengthWidth = header.itemLengthWidth;
    log.Log("Widths ID =%d, DT =%d, NE =%d, LD =%d, Item LD =%d", idWidth, typeWidth, countWidth,
            containerLengthWidth, itemLengthWidth);

    // The walk may read the whole joined reply; GetNoOfElement narrows this bound for each
    // container.
    setWalkBounds(reply->get(), reply->get() + reply->size());
    status = NPA_PARSE_OK;
    return NPA_PARSE_OK;
}

bool NPAContainerParser::ParseHeaderStringInfo(const unsigned char *text, int length)
{
    Logger log("NPAContainerParser", "ParseHeaderStringInfo");
    if (text == nullptr || length <= 0) {
        return false;
    }
    // The header is text inside a fixed area; a NUL ends it early.
    std::string header;
    // Copies up to length bytes, stopping at the first NUL.
    for (int i = 0; i < length && text[i] != 0; ++i) {
        header.push_back(static_cast<char>(text[i]));
    }
    if (header.compare(0, 2, "P{") != 0) {
        return false;
    }
    const std::string::size_type npos = std::string::npos;

    // Group 1: identifier and data type widths.
    const std::string::size_type close1 = header.find('}', 2);
    if (close1 == npos) {
        return false;
    }
    int id = 0, type = 0, count = 0, containerLength = 0, itemLength = 0;
    std::string::size_type pos = findIn(header, "ID:", 2, header.size());
    if (pos != npos && !readWidth(header, pos, id)) {
        return false;
    }
    pos = findIn(header, "DT:", 2, header.size());
    if (pos != npos && !readWidth(header, pos, type)) {
        return false;
    }

    // Group 2: element count and container length widths.
    const std::string::size_type open2 = close1 + 3;
    if (open2 > header.size()) {
        return false;
    }
    const std::string::size_type close2 = header.find('}', open2);
    if (close2 == npos) {
        return false;
    }
    // The search is limited to group 2, so group 3's LD: cannot be taken as the container length
    // width. An absent key leaves its width 0.
    pos = findIn(header, "NE:", open2, close2);
    if (pos != npos && !readWidth(header, pos, count)) {
        return false;
    }
    pos = findIn(header, "LD:", open2, close2);
    if (pos != npos && !readWidth(header, pos, containerLength)) {
        return false;
    }

    // Group 3: value length width.
    const std::string::size_type open3 = close2 + 3;
    if (open3 > header.size()) {
        return false;
    }
    const std::string::size_type close3 = header.find('}', open3);
    if (close3 == npos) {
        return false;
    }
    pos = findIn(header, "LD:", open3, close3);
    if (pos != npos && !readWidth(header, pos, itemLength)) {
        return false;
    }

    // The widths change only after all three groups were read, so a failure at any step leaves
    // them as they were.
    idWidth = id;
    typeWidth = type;
    countWidth = count;
    containerLengthWidth = containerLength;
    itemLengthWidth = itemLength;
    return true;
}

// Only the widths are zeroed; the walk bounds stay as they are.
int NPAContainerParser::clearData()
{
    idWidth = 0;
    typeWidth = 0;
    countWidth = 0;
    containerLengthWidth = 0;
    itemLengthWidth = 0;
    return 0;
}

// Also resets the nesting depth for a fresh walk.
void NPAContainerParser::setWalkBounds(const unsigned char *begin, const unsigned char *end)
{
    walkBegin_ = begin;
    walkEnd_ = end;
    walkDepth_ = 0;
}

// Needs at least 47 bytes within bounds, matching NPA_CONTAINER_MIN_REPLY. Returns nullptr once
// finishWalk has cleared the bounds.
const unsigned char *NPAContainerParser::treeStart() const
{
    if (walkBegin_ == nullptr || walkEnd_ - walkBegin_ <= NPA_CONTAINER_TREE_OFFSET) {
        return nullptr;
    }
    return walkBegin_ + NPA_CONTAINER_TREE_OFFSET;
}

int NPAContainerParser::finishWalk(int walkResult)
{
    Logger log("NPAContainerParser", "finishWalk");
    // The bounds are cleared on success as well. A further walk over the same reply needs
    // parseData again; until then treeStart gives nullptr and the walks return
    // NPA_CONTAINER_NO_DATA.
    setWalkBounds(nullptr, nullptr);
    if (walkResult == NPA_PARSE_OK) {
        return NPA_PARSE_OK;
    }
    log.Log("Container tree not usable. Result =%d; the facts of this reply are dropped",
            walkResult);
    clearData();
    status = walkResult;
    return walkResult;
}

void NPAContainerParser::require(const unsigned char *cursor, unsigned long long count) const
{
    // cursor <= walkEnd_ is checked first, so the pointer difference is never negative when it is
    // compared as unsigned.
    if (cursor == nullptr || walkBegin_ == nullptr || cursor < walkBegin_ || cursor > walkEnd_ ||
        static_cast<unsigned long long>(walkEnd_ - cursor) < count) {
        throw MalformedReply("element runs past the end of the reply");
    }
}

unsigned long long NPAContainerParser::readNumber(const unsigned char *cursor, int offset,
                                                  int width) const
{
    // Big-endian: bytes 01 2C with width 2 give 300, and width 0 gives 0. Callers check the bytes
    // with require first.
    unsigned long long value = 0;
    for (int i = 0; i < width; ++i) {
        value = (value << 8) | cursor[offset + i];
    }
    return value;
}

void NPAContainerParser::GetNoOfElement(const unsigned char *&cursor, int &count)
{
    // The container header holds the id, type, element count and content length fields; with
    // widths 1, 1, 2 and 2 it is 6 bytes.
    const unsigned long long header =
        static_cast<unsigned long long>(idWidth) + typeWidth + countWidth + containerLengthWidth;
    require(cursor, header);
    const unsigned long long value = readNumber(cursor, idWidth + typeWidth, countWidth);
    // Counts wider than int are capped at INT_MAX; the bound checks on each element end such a
    // walk.
    count = value > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(value);
    // The elements lie inside the container's content: reads of this level
    // stop at its end (the enclosing DepthGuard restores the outer bound).
    // Without this, containers whose elements overlap their siblings make the
    // walk visit the same bytes again at every level.
    const unsigned long long length =
        readNumber(cursor, idWidth + typeWidth + countWidth, containerLengthWidth);
    // (checked without forming header + length, which can wrap for 8-byte widths)
    if (length > static_cast<unsigned long long>(walkEnd_ - cursor) - header) {
        throw MalformedReply("container runs past the end of its parent");
    }
    // Example: root 01 00 0001 0012 gives count 1 and length 18, so the new end is cursor + 24 and
    // the cursor moves to the first element at cursor + 6.
    walkEnd_ = cursor + static_cast<size_t>(header + length);
    cursor += header;
}

void NPAContainerParser::GetItemInfo(const unsigned char *&cursor, unsigned char &identifier,
                                     unsigned char &type)
{
    // Reads the id and type without moving the cursor, so the Parse call that follows starts from
    // the same header and skips the whole element. The identifier keeps only the low byte.
    require(cursor, static_cast<unsigned long long>(idWidth) + typeWidth);
    identifier = static_cast<unsigned char>(readNumber(cursor, 0, idWidth));
    type = static_cast<unsigned char>(readNumber(cursor, idWidth, typeWidth));
}

int NPAContainerParser::ParseContainerInfo(const unsigned char *&cursor)
{
    const unsigned long long header =
        static_cast<unsigned long long>(idWidth) + typeWidth + countWidth + containerLengthWidth;
    require(cursor, header);
    const unsigned long long length =
        readNumber(cursor, idWidth + typeWidth + countWidth, containerLengthWidth);
    // Skips a whole container, header plus content, without looking inside, and returns its
    // content length.
    require(cursor, header + length);
    cursor += header + length;
    return static_cast<int>(length);
}

int NPAContainerParser::ParseStringInformation(const unsigned char *&cursor, std::string &text)
{
    const unsigned long long header =
        static_cast<unsigned long long>(idWidth) + typeWidth + itemLengthWidth;
    require(cursor, header);
    const unsigned long long length = readNumber(cursor, idWidth + typeWidth, itemLengthWidth);
    require(cursor, header + length);
    // An append that throws returns -1, but the cursor still moves past the value so the walk can
    // go on. walkTree and walkGroup ignore this result.
    int result = 0;
    try {
        text.append(reinterpret_cast<const char *>(cursor + header), static_cast<size_t>(length));
    } catch (const std::exception &) {
        result = -1;
    }
    cursor += header + length;
    return result;
}

void NPAContainerParser::ParseIntegerInfo(const unsigned char *&cursor, int &value)
{
    const unsigned long long header =
        static_cast<unsigned long long>(idWidth) + typeWidth + itemLengthWidth;
    require(cursor, header);
    const unsigned long long length = readNumber(cursor, idWidth + typeWidth, itemLengthWidth);
    require(cursor, header + length);
    // HexStrToLong gets the element start, the header size as offset and the value length.
    value = HexStrToLong(cursor, static_cast<int>(header), static_cast<int>(length));
    cursor += header + length;
}

void NPAContainerParser::ParseUnknownDataType(const unsigned char *&cursor)
{
    const unsigned long long header =
        static_cast<unsigned long long>(idWidth) + typeWidth + itemLengthWidth;
    require(cursor, header);
    const unsigned long long length = readNumber(cursor, idWidth + typeWidth, itemLengthWidth);
    require(cursor, header + length);
    // Items of an unknown type are skipped by their declared length, so later siblings stay
    // readable.
    cursor += header + length;
}

// Saves the bound before GetNoOfElement narrows it. walkDepth_ starts at 0, so 64 nested levels
// are allowed and the 65th throws.
NPAContainerParser::DepthGuard::DepthGuard(NPAContainerParser &parser)
    : parser_(parser), savedEnd_(parser.walkEnd_)
{
    if (parser_.walkDepth_ >= NPA_CONTAINER_MAX_DEPTH) {
        throw MalformedReply("containers nested too deeply");
    }
    ++parser_.walkDepth_;
}

NPAContainerParser::DepthGuard::~DepthGuard()
{
    // Also runs during stack unwinding, before the catch in walkTree or walkGroup, so the caller's
    // level gets its bound and depth back.
    parser_.walkEnd_ = savedEnd_;
    --parser_.walkDepth_;
}

int NPAContainerParser::walkTree(const std::string &path, const unsigned char *cursor,
                                 const char *module, const char *function, const EnterRule &enter,
                                 const IntegerRule &onInteger, const StringRule &onString)
{
    Logger log(module, function);
    if (cursor == nullptr) {
        return NPA_CONTAINER_NO_DATA;
    }
    try {
        // Constructed inside the try, so a depth error is caught like any other. An exception in a
        // child is caught by the child's own walk, which returns NPA_CONTAINER_WALK_ERROR, and
        // each parent passes that result up at once.
        DepthGuard depth(*this);
        int count = 0;
        GetNoOfElement(cursor, count);
        for (int i = 0; i < count; ++i) {
            unsigned char identifier = 0;
            unsigned char type = 0;
            GetItemInfo(cursor, identifier, type);
            // Path "1" and identifier 2 give "1.2".
            const std::string childPath = path + "." + std::to_string(identifier);
            if (type == DATATYPE_CONTAINER) {
                // The child walk gets the cursor by value, positioned at the child's header.
                // ParseContainerInfo below then skips the child whether or not it was entered.
                if (enter && enter(childPath)) {
                    const int result =
                        walkTree(childPath, cursor, module, function, enter, onInteger, onString);
                    if (result != NPA_PARSE_OK) {
                        return result;
                    }
                }
                ParseContainerInfo(cursor);
            } else if (type == DATATYPE_INTEGER) {
                int value = 0;
                ParseIntegerInfo(cursor, value);
                // Either rule may be empty; its items are still skipped by length.
                if (onInteger) {
                    onInteger(childPath, value);
                }
            } else if (type == DATATYPE_STRING) {
                std::string text;
                ParseStringInformation(cursor, text);
                if (onString) {
                    onString(childPath, text);
                }
            } else {
                ParseUnknownDataType(cursor);
            }
        }
    } catch (const std::exception &e) {
        log.Log("Walk of %s stopped: %s", path.c_str(), e.what());
        return NPA_CONTAINER_WALK_ERROR;
    }
    return NPA_PARSE_OK;
}

int NPAContainerParser::walkGroup(const GroupRules &rules, const std::string &path,
                                  const unsigned char *cursor, int memberIndex, int entryIndex)
{
    Logger log(rules.module, rules.function);
    if (cursor == nullptr) {
        return NPA_CONTAINER_NO_DATA;
    }
    try {
        DepthGuard depth(*this);
        int count = 0;
        GetNoOfElement(cursor, count);
        // Starts at 0 in each container. An integer rule can set it, and later string items of the
        // same container receive that value.
        int deviceId = 0;
        for (int i = 0; i < count; ++i) {
            unsigned char identifier = 0;
            unsigned char type = 0;
            GetItemInfo(cursor, identifier, type);
            const std::string childPath = path + "." + std::to_string(identifier);
            // Built from the indexes before this iteration's bumps; only value items use them.
            const std::string member = rules.group + "." + std::to_string(memberIndex);
            const std::string entry = member + ".5." + std::to_string(entryIndex);

            if (type == DATATYPE_CONTAINER) {
                // Walks into the path "1.2" and into any container whose path contains the group
                // string; others are skipped by length.
                if (childPath == "1.2" || childPath.find(rules.group) != std::string::npos) {
                    if (childPath == rules.group + "." + std::to_string(memberIndex + 1)) {
                        ++memberIndex;
                    }
                    // The same holds for entries of the current member: with memberIndex 1 and
                    // entryIndex 0, "1.2.1.1.5.1" raises entryIndex to 1. Indexes are passed by
                    // value, so a bump lasts only for this level and below.
                    if (childPath == rules.group + "." + std::to_string(memberIndex) + ".5." +
                                         std::to_string(entryIndex + 1)) {
                        ++entryIndex;
                    }
                    const int result = walkGroup(rules, childPath, cursor, memberIndex, entryIndex);
                    if (result != NPA_PARSE_OK) {
                        return result;
                    }
                }
                ParseContainerInfo(cursor);
            } else if (type == DATATYPE_INTEGER) {
                int value = 0;
                ParseIntegerInfo(cursor, value);
                // Both rules are called without an emptiness check. An empty std::function throws
                // std::bad_function_call, which the catch turns into NPA_CONTAINER_WALK_ERROR.
                rules.onInteger(log, entry, childPath, value, entryIndex, deviceId);
            } else if (type == DATATYPE_STRING) {
                std::string text;
                ParseStringInformation(cursor, text);
                rules.onString(log, entry, childPath, text, deviceId);
            } else {
                ParseUnknownDataType(cursor);
            }
        }
    } catch (const std::exception &e) {
        // The failing level logs with its own path; enclosing levels only pass the result up.
        log.Log("Walk of %s stopped: %s", path.c_str(), e.what());
        return NPA_CONTAINER_WALK_ERROR;
    }
    return NPA_PARSE_OK;
}

// These are the default answers of the container base: the output argument is left untouched and 0
// is returned.
int NPAContainerParser::getSupplyInfo(std::list<supplyInfo_ *> &)
{
    return 0;
}
int NPAContainerParser::getTrays(std::map<int, std::string> &)
{
    return 0;
}
int NPAContainerParser::getBins(std::map<int, std::string> &)
{
    return 0;
}
int NPAContainerParser::getDuplex(int &)
{
    return 0;
}
int NPAContainerParser::getFLash(int &)
{
    return 0;
}
int NPAContainerParser::getDeviceType(int &)
{
    return 0;
}
int NPAContainerParser::getColorDevice(int &)
{
    return 0;
}
// The only default here that returns -1.
int NPAContainerParser::getDataStream(int &)
{
    return -1;
}
int NPAContainerParser::getFinishers(std::map<int, std::string> &)
{
    return 0;
}
int NPAContainerParser::getResolutions(std::map<int, std::string> &, int, int)
{
    return 0;
}
int NPAContainerParser::getSNMPCodePage(int &)
{
    return 0;
}
int NPAContainerParser::getUnit(int &)
{
    return 0;
}
int NPAContainerParser::getFeedLength(int &)
{
    return 0;
}
