// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_NPACONTAINERPARSER_H
#define FILTER_NPA_NPACONTAINERPARSER_H

#include <functional>
#include <stdexcept>
#include <string>

#include "filter/npa/NPABaseParser.h"

class Logger;

// Base of the parsers of RDC replies, which carry a self-describing tree.
//
// Reply layout (byte offsets in the joined NPA packet):
//
//   0-4     NPA header (A5, length, flags, command)
//   12...   ASCII header string of three brace groups, e.g.
//             P{ID:1,DT:1}..{NE:2,LD:2}..{LD:2}
//           ID = identifier width, DT = data type width (group 1),
//           NE = element count width, LD = container length width (group 2),
//           LD = value length width (group 3), all in bytes. The two
//           characters between groups are not read. The string must end
//           before byte 46 (a NUL may end it earlier).
//   46...   the root container of the tree (path "1").
//
// Tree elements, every number big-endian unsigned of the declared width:
//
//   container   id | type 0 | element count | content length | elements...
//   value item  id | type   | value length  | value bytes
//
//   type 1: integer (value bytes are one big-endian number)
//   type 2: string  (value bytes are text, no terminator)
//   other : skipped by its length
//
// A child's path is its parent's path + "." + its identifier in decimal
// (the identifier is kept in one byte). A container's length counts its
// content only, not its own header.
//
// Example with the widths ID:1, DT:1, NE:2, LD:2 and item LD:2: the tree
// 1 { 1.2 { 1.2.4 { 1.2.4.1 = integer 1 } } } (duplex installed) is
//   01 00 0001 0012 | 02 00 0001 000C | 04 00 0001 0006 | 01 01 0002 0001
//
// Every read of the walk is checked against the end of the enclosing
// container's content (the reply's end for the root); a length or count that
// points past it, or nesting deeper than 64 levels, makes the walk fail with
// NPA_CONTAINER_WALK_ERROR and the parser forgets what it read.
class NPAContainerParser : public NPABaseParser {
public:
    // Thrown by the walk primitives when the tree does not fit in the reply.
    class MalformedReply : public std::runtime_error {
    public:
        explicit MalformedReply(const std::string &what) : std::runtime_error(what) {}
    };

    NPAContainerParser();
    ~NPAContainerParser() override;

    // Length, frame and header checks; 0 (status 0) when the tree can be walked.
    int parseData(Data *reply, CommandID id) override;

    int getSupplyInfo(std::list<supplyInfo_ *> &out) override;
    int getTrays(std::map<int, std::string> &out) override;
    int getBins(std::map<int, std::string> &out) override;
    int getDuplex(int &out) override;
    int getFLash(int &out) override;
    int getDeviceType(int &out) override;
    int getColorDevice(int &out) override;
    int getDataStream(int &out) override;
    int getFinishers(std::map<int, std::string> &out) override;
    int getResolutions(std::map<int, std::string> &out, int first, int second) override;
    int getSNMPCodePage(int &out) override;
    int getUnit(int &out) override;
    int getFeedLength(int &out) override;

    // Resets the five widths.
    virtual int clearData();

    // Reads the widths from the header string of `length` bytes at `text`;
    // true when all three groups were found.
    bool ParseHeaderStringInfo(const unsigned char *text, int length);

    // Walk primitives. Each checks that the bytes it reads lie inside the
    // current reply and throws MalformedReply otherwise.
    void GetNoOfElement(const unsigned char *&cursor, int &count);
    void GetItemInfo(const unsigned char *&cursor, unsigned char &identifier, unsigned char &type);
    int ParseContainerInfo(const unsigned char *&cursor);
    int ParseStringInformation(const unsigned char *&cursor, std::string &text);
    void ParseIntegerInfo(const unsigned char *&cursor, int &value);
    void ParseUnknownDataType(const unsigned char *&cursor);

    int getIdWidth() const { return idWidth; }
    int getTypeWidth() const { return typeWidth; }
    int getCountWidth() const { return countWidth; }
    int getContainerLengthWidth() const { return containerLengthWidth; }
    int getItemLengthWidth() const { return itemLengthWidth; }

    // Sets the bytes the walk primitives may read: [begin, end).
    void setWalkBounds(const unsigned char *begin, const unsigned char *end);

    // Tree data types.
    static const int DATATYPE_CONTAINER = 0;
    static const int DATATYPE_INTEGER = 1;
    static const int DATATYPE_STRING = 2;

protected:
    // Start of the tree in the reply that parseData accepted last.
    const unsigned char *treeStart() const;

    // Ends a subclass's parse: a failed walk is logged, its partial facts are
    // cleared and the status takes the walk's result, which is returned.
    int finishWalk(int walkResult);

    // Scope guard of one recursion level; throws MalformedReply when the
    // nesting gets deeper than the limit. GetNoOfElement narrows the read
    // bound to the container's content; the guard restores the outer bound.
    class DepthGuard {
    public:
        explicit DepthGuard(NPAContainerParser &parser);
        ~DepthGuard();
        DepthGuard(const DepthGuard &) = delete;
        DepthGuard &operator=(const DepthGuard &) = delete;

    private:
        NPAContainerParser &parser_;
        const unsigned char *savedEnd_;
    };

    using EnterRule = std::function<bool(const std::string &childPath)>;
    using IntegerRule = std::function<void(const std::string &childPath, int value)>;
    using StringRule = std::function<void(const std::string &childPath, const std::string &text)>;

    // Generic walk for the parsers whose rules depend on the path only:
    // `enter` says whether a container is walked into, `onInteger` and
    // `onString` (either may be empty) see every value item. Returns 0,
    // NPA_CONTAINER_NO_DATA or NPA_CONTAINER_WALK_ERROR.
    int walkTree(const std::string &path, const unsigned char *cursor, const char *module,
                 const char *function, const EnterRule &enter, const IntegerRule &onInteger,
                 const StringRule &onString);

    // Walk of one numbered group of an RDC tree: members at <group>.1,
    // <group>.2, ... (input trays at 1.2.1, output bins at 1.2.2), each with
    // entries at <member>.5.1, <member>.5.2, ... Containers on the way to the
    // group and inside it are walked into; `onInteger` and `onString` see every
    // value item with the path of the entry the walk is in, the item's own
    // path, the entry's number and the device ID of the entry (which an
    // integer rule may set); they log through the walk's own Logger. Member and entry numbers count
    // per level, without gaps. Returns 0, NPA_CONTAINER_NO_DATA or NPA_CONTAINER_WALK_ERROR.
    struct GroupRules {
        const char *module;
        const char *function;
        std::string group;
        std::function<void(Logger &log, const std::string &entry, const std::string &childPath,
                           int value, int entryIndex, int &deviceId)>
            onInteger;
        std::function<void(Logger &log, const std::string &entry, const std::string &childPath,
                           const std::string &text, int deviceId)>
            onString;
    };
    int walkGroup(const GroupRules &rules, const std::string &path, const unsigned char *cursor,
                  int memberIndex, int entryIndex);

    int idWidth;
    int typeWidth;
    int countWidth;
    int containerLengthWidth;
    int itemLengthWidth;

private:
    void require(const unsigned char *cursor, unsigned long long count) const;
    unsigned long long readNumber(const unsigned char *cursor, int offset, int width) const;

    const unsigned char *walkBegin_;
    const unsigned char *walkEnd_;
    int walkDepth_;
};

#endif
