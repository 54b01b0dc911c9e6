// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef TESTS_FILTER_NPA_NPAREPLYBUILDER_H
#define TESTS_FILTER_NPA_NPAREPLYBUILDER_H

// Small builders of NPA replies for the parser tests: a container tree is
// written as nested C(id, {...}), I(id, value) and S(id, "text") nodes and
// framed as the printer frames it.

#include <cstdint>
#include <string>
#include <vector>

#include "filter/Data.h"

namespace npatest {

using Bytes = std::vector<unsigned char>;

struct Node {
    unsigned id;
    unsigned type;  // 0 container, 1 integer, 2 string, other: opaque
    Bytes value;    // integer or string bytes (items only)
    std::vector<Node> children;
};

inline Node C(unsigned id, std::vector<Node> children)
{
    return Node{id, 0, {}, std::move(children)};
}

// Integer item; `width` value bytes, big-endian.
inline Node I(unsigned id, uint32_t value, int width = 2)
{
    Bytes bytes;
    for (int i = width - 1; i >= 0; --i) {
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
    return Node{id, 1, bytes, {}};
}

inline Node S(unsigned id, const std::string &text)
{
    return Node{id, 2, Bytes(text.begin(), text.end()), {}};
}

inline Node Opaque(unsigned id, unsigned type, Bytes value)
{
    return Node{id, type, std::move(value), {}};
}

// Field widths of the tree, as the header string announces them.
struct Widths {
    int id = 1;
    int type = 1;
    int count = 2;
    int containerLength = 2;
    int itemLength = 2;

    std::string header() const
    {
        return "P{ID:" + std::to_string(id) + ",DT:" + std::to_string(type) +
               "}..{NE:" + std::to_string(count) + ",LD:" + std::to_string(containerLength) +
               "}..{LD:" + std::to_string(itemLength) + "}";
    }
};

inline void putNumber(Bytes &out, uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

inline Bytes encode(const Node &node, const Widths &w = Widths())
{
    Bytes out;
    putNumber(out, node.id, w.id);
    putNumber(out, node.type, w.type);
    if (node.type == 0) {
        Bytes content;
        for (const Node &child : node.children) {
            Bytes bytes = encode(child, w);
            content.insert(content.end(), bytes.begin(), bytes.end());
        }
        putNumber(out, node.children.size(), w.count);
        putNumber(out, content.size(), w.containerLength);
        out.insert(out.end(), content.begin(), content.end());
    } else {
        putNumber(out, node.value.size(), w.itemLength);
        out.insert(out.end(), node.value.begin(), node.value.end());
    }
    return out;
}

// Sets bytes 1-2 to size - 3, as a well-formed NPA packet has them.
inline void fixLength(Bytes &packet)
{
    const size_t length = packet.size() - 3;
    packet[1] = static_cast<unsigned char>(length >> 8);
    packet[2] = static_cast<unsigned char>(length);
}

// An RDC-style reply: NPA header, header string at byte 12, tree at byte 46.
inline Bytes rdcReply(const Node &root, const Widths &w = Widths(),
                      const std::string &headerText = std::string())
{
    Bytes packet(46, 0);
    packet[0] = 0xA5;
    packet[3] = 0x00;
    packet[4] = 0xE0;
    const std::string header = headerText.empty() ? w.header() : headerText;
    for (size_t i = 0; i < header.size() && 12 + i < 46; ++i) {
        packet[12 + i] = static_cast<unsigned char>(header[i]);
    }
    Bytes tree = encode(root, w);
    packet.insert(packet.end(), tree.begin(), tree.end());
    fixLength(packet);
    return packet;
}

// A fixed-layout reply of `size` bytes with the given bytes placed at offsets.
inline Bytes fixedReply(size_t size, const std::vector<std::pair<size_t, Bytes>> &fields)
{
    Bytes packet(size, 0);
    packet[0] = 0xA5;
    packet[4] = 0x01;
    for (const auto &field : fields) {
        for (size_t i = 0; i < field.second.size(); ++i) {
            packet.at(field.first + i) = field.second[i];
        }
    }
    fixLength(packet);
    return packet;
}

inline Data toData(const Bytes &bytes)
{
    return Data(bytes.data(), static_cast<int>(bytes.size()));
}

// The trays, bins, duplex, colour, resolution and code page branches of a
// printer's RDC reply. Paths: 1.1.1.1 code page, 1.1.3.5 colour,
// 1.2.1.<t>.5.<e>.1.{1,3} trays, 1.2.2.<b>.5.<e>.{1.1,1.3,3.x} bins,
// 1.2.4.1 duplex, 1.2.9.3.9 resolution.
inline Node trayEntry(unsigned entry, unsigned deviceId, const std::string &name)
{
    return C(entry, {C(1, {I(1, deviceId), I(2, 0x55), S(3, name)})});
}

inline Node sampleRdcTree()
{
    return C(
        1,
        {
            C(1,
              {
                  C(1, {I(1, 2009), S(2, "ignored")}),
                  C(3, {I(4, 7), I(5, 1)}),
              }),
            C(2,
              {
                  C(1,
                    {
                        C(1, {I(1, 1), C(5, {trayEntry(1, 2, "Tray 2")})}),
                        C(2, {I(1, 2),
                              C(5, {trayEntry(1, 131, "MP Feeder"), trayEntry(2, 3, "Tray 3")})}),
                    }),
                  C(2,
                    {
                        C(1,
                          {C(5,
                             {C(1,
                                {
                                    C(1, {I(1, 2), S(3, "Standard Bin")}),
                                    C(3, {I(8, 0), I(9, 1), I(10, 0), I(11, 5)}),
                                })})}),
                    }),
                  C(4, {I(1, 1)}),
                  C(9, {C(3, {I(1, 600), I(9, 1200)})}),
              }),
        });
}

}  // namespace npatest

#endif
