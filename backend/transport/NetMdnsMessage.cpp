// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Discovery messages: the mDNS query for _host-config._udp.local and the
// replies of scanners, whose TXT record carries "KEY value" strings that
// describe the scanner.
#include "backend/transport/NetComm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backend/config/OptionKeys.h"

namespace {

// Manufacturer rules: the first rule with a fragment found in the adapter
// name (case-sensitive) decides.
struct ManufacturerRule {
    // Text searched for in the adapter name; matching is case-sensitive, so "kest" matches no
    // rule.
    const char *fragment;
    const char *manufacturer;
};
// Order decides: "Kest MX" yields "Kest" because the Kest rule comes before the MX rule.
const ManufacturerRule kManufacturerRules[] = {
    {"Norvale", "Norvale"}, {"Kest", "Kest"},       {"KEST", "Kest"},  {"Tessel", "Tessel"},
    {"TESSEL", "Tessel"},   {"Quor", "Norvale"},    {"MX", "Norvale"}, {"Office", "Norvale"},
    {"Printer", "Printer"}, {"Generic", "Generic"},
};

// Value 0 to 15 of one hex digit of either case; -1 for any other character, which callers treat
// as a failed or skipped digit.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Mirrors the bit order of a byte: 0x01 becomes 0x80 and 0x0C (00001100) becomes 0x30 (00110000).
unsigned char reverseBits(unsigned char b)
{
    unsigned char r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            r |= static_cast<unsigned char>(1u << (7 - i));
    return r;
}

// Big-endian 16-bit field as DNS carries it; the caller must make sure p[0] and p[1] lie inside
// the packet.
unsigned be16(const unsigned char *p)
{
    return (static_cast<unsigned>(p[0]) << 8) | p[1];
}

// Skips a DNS name starting at off; a compression pointer ends the name.
// Returns the offset after the name, or -1 when it runs past the end.
int skipName(const unsigned char *data, int length, int off)
{
    while (off < length) {
        unsigned len = data[off];
        if (len == 0)
            return off + 1;
        if ((len & 0xC0) == 0xC0)
            return off + 2 <= length ? off + 2 : -1;
        // A plain label is its length byte plus that many bytes; a step past the end leaves the
        // loop and gives -1.
        off += 1 + static_cast<int>(len);
    }
    return -1;
}

}  // namespace

int NetComm::createMdnsPacket(unsigned char **buffer)
{
    // The caller owns the buffer made from this and must release it with delete[].
    static const unsigned char query[] = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 12,  '_',
        'h',  'o',  's',  't',  '-',  'c',  'o',  'n',  'f',  'i',  'g',  4,    '_', 'u',
        'd',  'p',  5,    'l',  'o',  'c',  'a',  'l',  0,    0x00, 0x21, 0x00, 0x01};
    static_assert(sizeof(query) == 41, "discovery query is 41 bytes");
    // Null buffer: nothing is allocated and the size is 0.
    if (buffer == nullptr)
        return 0;
    *buffer = new unsigned char[sizeof(query)];
    memcpy(*buffer, query, sizeof(query));
    return static_cast<int>(sizeof(query));
}

std::string NetComm::manufacturerFromAdapterName(const std::string &adapterName)
{
    for (const ManufacturerRule &rule : kManufacturerRules)
        if (adapterName.find(rule.fragment) != std::string::npos)
            return rule.manufacturer;
    return "Unknown Manufacturer";
}

void NetComm::parseText(const char *text, int length, NValueObjects *record)
{
    if (text == nullptr || length <= 0 || record == nullptr)
        return;
    const std::string s(text, static_cast<std::size_t>(length));
    const std::size_t space = s.find(' ');
    if (space == std::string::npos)
        return;
    const std::string key = s.substr(0, space);
    std::string value = s.substr(space + 1);
    // With two or more quotes the value is the text between the first and the last one; a single
    // quote leaves the value as it is.
    const std::size_t q1 = value.find('"');
    const std::size_t q2 = value.rfind('"');
    if (q1 != std::string::npos && q2 != q1)
        value = value.substr(q1 + 1, q2 - q1 - 1);

    if (key == key::IPADDRESS) {
        record->setIp(value);
    } else if (key == "MACUAA") {
        if (value.size() < 12)
            return;
        // Twelve hex digits plus the terminator that snprintf writes after the last pair.
        char mac[13];
        for (int i = 0; i < 6; ++i) {
            int hi = hexDigit(value[2 * i]);
            int lo = hexDigit(value[2 * i + 1]);
            if (hi < 0 || lo < 0)
                return;
            // Each byte goes out with its bits mirrored: the pair "80" becomes "01".
            snprintf(mac + 2 * i, 3, "%2.2X",
                     reverseBits(static_cast<unsigned char>(hi * 16 + lo)));
        }
        record->setMac(std::string(mac, 12));
    } else if (key == "ADAPTERNAME") {
        record->setModel(value);
        record->setManufacturer(manufacturerFromAdapterName(value));
    } else if (key == "PRINTERVIDPID") {
        unsigned long v = 0;
        const std::size_t n = value.size();
        // Up to eight digits are read from the right; a non-hex digit counts as 0. "043D1234"
        // gives vid 0x043D and pid 0x1234.
        for (std::size_t i = 0; i < n && i < 8; ++i) {
            int d = hexDigit(value[n - 1 - i]);
            if (d > 0)
                v |= static_cast<unsigned long>(d) << (4 * i);
        }
        unsigned vid = static_cast<unsigned>((v >> 16) & 0xFFFF);
        record->setVid(vid);
        record->setPid(static_cast<unsigned>(v & 0xFFFF));
        record->setManufacturer(vid == 0x043D   ? "Norvale"
                                : vid == 0x413C ? "Kest"
                                                : "Manufacturer");
    } else if (key == "NPA_FAMILYID") {
        // This exact value has its own family id; any other takes the number after the first space
        // ("2 30" gives 30, text that is not a number gives 0).
        if (value == "1 107") {
            record->setFamilyId(14);
        } else {
            const std::size_t sp = value.find(' ');
            const std::string number = sp == std::string::npos ? value : value.substr(sp + 1);
            record->setFamilyId(static_cast<unsigned>(atoi(number.c_str())));
        }
    } else if (key == "OEMBYTE") {
        record->setOemByte(atoi(value.c_str()));
    }
}

int NetComm::parsePacket(const unsigned char *data, int length, NValueObjects *record)
{
    // A DNS header is 12 bytes, so a packet needs more than that to hold any record.
    if (data == nullptr || record == nullptr || length <= 12)
        return 0;
    // The top bit of byte 2 is the DNS response flag; queries, including our own looped back, are
    // ignored.
    if ((data[2] & 0x80) == 0)
        return 0;
    const unsigned questions = be16(data + 4);
    const unsigned answers = be16(data + 6);
    int off = 12;
    for (unsigned q = 0; q < questions; ++q) {
        off = skipName(data, length, off);
        // From here on a cut-off packet still returns 1, with whatever was already put into the
        // record.
        if (off < 0 || off + 4 > length)
            return 1;
        // Question type and class.
        off += 4;
    }
    bool txtUsed = false;
    for (unsigned a = 0; a < answers && !txtUsed; ++a) {
        const int start = off;
        // first two labels of the answer name
        std::string second;
        int p = off;
        bool twoLabels = false;
        // The two labels are read only when the name starts uncompressed; a name that begins with
        // a pointer never matches the service.
        if (p < length && data[p] != 0 && (data[p] & 0xC0) == 0) {
            int next = p + 1 + data[p];
            if (next < length && data[next] != 0 && (data[next] & 0xC0) == 0 &&
                next + 1 + data[next] <= length) {
                second.assign(reinterpret_cast<const char *>(data + next + 1), data[next]);
                twoLabels = true;
            }
        }
        int end = skipName(data, length, start);
        if (end < 0 || end + 10 > length)
            return 1;
        const unsigned type = be16(data + end);
        const unsigned rdlength = be16(data + end + 8);
        // After the name come type, class, TTL and rdlength: 10 bytes.
        const int rdata = end + 10;
        // Type 16 is TXT; only the first such answer for the service is parsed.
        if (twoLabels && second == "_host-config" && type == 16) {
            int limit = rdata + static_cast<int>(rdlength);
            if (limit > length)
                limit = length;
            int s = rdata;
            while (s < limit) {
                // Each TXT string has a one-byte length, and a string that would run past the
                // record or packet ends the scan.
                int len = data[s];
                if (s + 1 + len > limit)
                    break;
                parseText(reinterpret_cast<const char *>(data + s + 1), len, record);
                s += 1 + len;
            }
            txtUsed = true;
        }
        off = rdata + static_cast<int>(rdlength);
        if (off > length)
            break;
    }
    return 1;
}
