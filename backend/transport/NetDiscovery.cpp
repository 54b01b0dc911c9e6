// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Discovery of network scanners: sending the query, the receive loop shared
// by the broadcast listing and the lookups of one scanner, the checks of a
// reply's sender and which scanners are accepted.  The messages themselves
// are built and read in NetMdnsMessage.cpp.
#include "backend/transport/NetComm.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

#include "backend/config/SaneConfReader.h"
#include "backend/transport/NetCommInternal.h"

using netcomm::kMdnsPort;
using netcomm::monotonicMs;

namespace {

const int kDatagramSize = 1024;

// Model-name fragments accepted whatever manufacturer is configured.
const char *const kAcceptedModelFragments[] = {
    "Norvale", "Kest", "Tessel", "Quor", "Office 40", "MX32", "MX40", "MX50", "Printer", "MFP",
};

bool containsNoCase(const std::string &text, const std::string &word)
{
    if (word.empty())
        return false;
    auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

// Waits until sock is readable or the monotonic clock reaches 'until'.
// true when a datagram is waiting.
bool waitReadable(int sock, long long until)
{
    for (;;) {
        const long long left = until - monotonicMs();
        if (left <= 0)
            return false;
        pollfd p;
        p.fd = sock;
        p.events = POLLIN;
        p.revents = 0;
        const int rc = poll(&p, 1, static_cast<int>(left > 60000 ? 60000 : left));
        if (rc > 0)
            return (p.revents & POLLIN) != 0;
        if (rc < 0 && errno != EINTR)
            return false;
    }
}

// Text shown for a model or manufacturer name that came from the network:
// it becomes one "/"-separated field of a device list entry, whose third
// field is the device name, so the separators "/" and ":" and control
// characters are replaced, and its length is bounded.
std::string listField(const std::string &text, std::size_t limit)
{
    std::string out;
    for (char c : text) {
        if (out.size() >= limit)
            break;
        const unsigned char u = static_cast<unsigned char>(c);
        out += (c == '/' || c == ':' || u < 0x20 || u == 0x7F) ? '_' : c;
    }
    return out;
}

// An IPv4 socket address of port, with the address still to be set.
sockaddr_in portAddress(unsigned short port)
{
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    return a;
}

int bindLocal(int sock, unsigned short port)
{
    sockaddr_in local = portAddress(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    return bind(sock, reinterpret_cast<sockaddr *>(&local), sizeof(local));
}

// How a listen for replies reports and ends.
struct ListenRules {
    bool traceReads;      // "reading mDNS response" before each wait, and each read's size
    bool dumpDatagrams;   // each datagram as a hex dump
    bool endOnReadError;  // a failed read ends the listen; the end is logged
};
// The broadcast listing takes what comes until its window closes.
const ListenRules kListingRules = {false, true, false};
// A lookup of one scanner by device name.
const ListenRules kNameLookupRules = {true, false, true};
// A lookup of the scanner at one address.
const ListenRules kAddressLookupRules = {false, false, true};

// The datagrams that reach a discovery socket, one at a time, until the
// listening window (measured from construction) closes.
class ReplyListener {
public:
    ReplyListener(CLogger &log, int sock, long windowMs, const ListenRules &rules)
        : m_log(log), m_sock(sock), m_rules(rules), m_deadline(monotonicMs() + windowMs),
          m_until(m_deadline), m_length(0), m_fromLen(0)
    {
        memset(&m_from, 0, sizeof(m_from));
    }

    // Waits for the next datagram.  false when the window (or the quiet
    // period) is over, or, under endOnReadError, when a read failed.
    bool next()
    {
        for (;;) {
            if (m_rules.traceReads)
                m_log.log_debug(CLOG_PREFIX "reading mDNS response", CLOG_ARGS);
            if (!waitReadable(m_sock, m_until)) {
                if (m_rules.endOnReadError)
                    m_log.log_debug(CLOG_PREFIX "[WARN] read error: %s", CLOG_ARGS,
                                    strerror(ETIMEDOUT));
                return false;
            }
            m_fromLen = sizeof(m_from);
            memset(&m_from, 0, sizeof(m_from));
            ssize_t n = recvfrom(m_sock, m_datagram, sizeof(m_datagram), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr *>(&m_from), &m_fromLen);
            if (m_rules.dumpDatagrams)
                m_log.log_debug(CLOG_PREFIX "HEX DUMP RECEIVED DATA: read from port %d", CLOG_ARGS,
                                kMdnsPort);
            if (m_rules.traceReads)
                m_log.log_debug(CLOG_PREFIX "read: %d", CLOG_ARGS, static_cast<int>(n));
            if (n < 1) {
                if (!m_rules.endOnReadError || errno == EAGAIN || errno == EWOULDBLOCK ||
                    errno == EINTR)
                    continue;
                m_log.log_debug(CLOG_PREFIX "[WARN] read error: %s", CLOG_ARGS, strerror(errno));
                return false;
            }
            if (m_rules.dumpDatagrams)
                m_log.log_dump(m_datagram, static_cast<int>(n));
            m_length = static_cast<int>(n);
            return true;
        }
    }

    // A scanner answered: listening goes on until the window closes or
    // quietMs pass without a further answer, whichever comes first.
    void heardAnswer(long quietMs)
    {
        const long long quietEnd = monotonicMs() + quietMs;
        m_until = quietEnd < m_deadline ? quietEnd : m_deadline;
    }

    const unsigned char *data() const { return m_datagram; }
    int length() const { return m_length; }
    // Where the datagram came from; NULL when that is no IPv4 address.
    const sockaddr_in *sender() const { return m_fromLen == sizeof(m_from) ? &m_from : nullptr; }

private:
    CLogger &m_log;
    const int m_sock;
    const ListenRules m_rules;
    const long long m_deadline;
    long long m_until;
    unsigned char m_datagram[kDatagramSize];
    int m_length;
    sockaddr_in m_from;
    socklen_t m_fromLen;
};

}  // namespace

bool NetComm::isPlainIPv4(const std::string &text)
{
    if (text.empty() || text.size() > 15)
        return false;
    in_addr a;
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    char back[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &a, back, sizeof(back)) == nullptr || text != back)
        return false;  // leading zeros and the like
    const uint32_t h = ntohl(a.s_addr);
    // no unspecified, limited broadcast or multicast address
    return h != 0 && h != 0xFFFFFFFFu && (h >> 28) != 0xE;
}

int NetComm::adoptSender(NValueObjects *record, const sockaddr_in &from)
{
    char sender[INET_ADDRSTRLEN] = "";
    if (record == nullptr ||
        inet_ntop(AF_INET, &from.sin_addr, sender, sizeof(sender)) == nullptr ||
        !isPlainIPv4(sender))
        return 0;
    const std::string &announced = record->getIp();
    if (!announced.empty() && !isPlainIPv4(announced)) {
        log_debug(CLOG_PREFIX "[WARN] reply from %s announces no plain IPv4 address: dropped",
                  CLOG_ARGS, sender);
        return 0;
    }
    if (!announced.empty() && announced != sender)
        log_debug(CLOG_PREFIX "[WARN] reply from %s announces %s: the sender's address is used",
                  CLOG_ARGS, sender, announced.c_str());
    record->setIp(sender);
    return 1;
}

int NetComm::checkValidityOfScannerUsingMfgname(const NValueObjects *record,
                                                const std::string &manufacturer, int oemByte)
{
    if (record == nullptr || manufacturer.empty()) {
        log_debug(CLOG_PREFIX "Input validation failed", CLOG_ARGS);
        return 0;
    }
    if (record->getMac().empty() || record->getModel().empty()) {
        log_debug(CLOG_PREFIX "Either MacAdd or ModelName is NULL", CLOG_ARGS);
        return 0;
    }
    const std::string &model = record->getModel();
    bool match = containsNoCase(model, manufacturer);
    for (const char *fragment : kAcceptedModelFragments)
        match = match || containsNoCase(model, fragment);
    if (match) {
        log_debug(CLOG_PREFIX "Model name matched with req mfg", CLOG_ARGS);
        return 1;
    }
    if (record->getOemByte() == oemByte) {
        log_debug(CLOG_PREFIX "OEM Byte matched", CLOG_ARGS);
        return 1;
    }
    if (manufacturer.find(',') != std::string::npos) {
        log_debug(CLOG_PREFIX "Verifying for Generic", CLOG_ARGS);
        std::size_t from = 0;
        while (from <= manufacturer.size()) {
            std::size_t comma = manufacturer.find(',', from);
            std::string piece = manufacturer.substr(
                from, comma == std::string::npos ? std::string::npos : comma - from);
            if (containsNoCase(model, piece))
                return 1;
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
    }
    return 0;
}

int NetComm::sendQuery(int sock, const char *address, unsigned short port)
{
    sockaddr_in to = portAddress(port);
    if (address == nullptr || inet_pton(AF_INET, address, &to.sin_addr) != 1)
        return -1;
    unsigned char *query = nullptr;
    const int n = createMdnsPacket(&query);
    const std::unique_ptr<unsigned char[]> owned(query);
    ssize_t sent = sendto(sock, query, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr *>(&to),
                          sizeof(to));
    return sent == n ? 0 : -1;
}

namespace {
// One entry of the device list: "vendor/model/libnet:MAC/address/family".
// Model and manufacturer texts come from the network: they may neither add
// fields nor push the device name, address or family ID out of the 255
// bytes of an entry.
std::string deviceListEntry(const NValueObjects &r)
{
    const std::string tail = "/libnet:" + r.getMac() + "/" + r.getIp() + "/" +
                             std::to_string(static_cast<int>(r.getFamilyId()));
    const std::size_t room = tail.size() < 200 ? 254 - tail.size() : 54;
    const std::string vendor = listField(r.getManufacturer(), room / 2);
    const std::string model = listField(r.getModel(), room - vendor.size() - 1);
    return vendor + "/" + model + tail;
}
}  // namespace

int NetComm::getScanners(char ***names, int *count, void *conf)
{
    log_debug(CLOG_PREFIX CLOG_METHOD_START, CLOG_ARGS);
    if (names == nullptr || count == nullptr)
        return TR_MISSING_ARGUMENT;
    *names = nullptr;
    *count = 0;
    const SaneConfReader *config = static_cast<const SaneConfReader *>(conf);
    const std::string manufacturer = config != nullptr ? config->GetManufacturer() : "";
    const int oemByte = config != nullptr ? config->GetOemByte() : -1;
    m_scanners.clear();

    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) {
        log_debug(CLOG_PREFIX "Socket creation error", CLOG_ARGS);
        return 1;
    }
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL, 0) | O_NONBLOCK);
    if (bindLocal(sock, m_localPort) != 0) {
        log_debug(CLOG_PREFIX "broadcase eror", CLOG_ARGS);
        close(sock);
        return 1;
    }

    int result = 0;
    if (sendQuery(sock, m_discoveryAddress.c_str(), m_discoveryPort) != 0) {
        log_debug(CLOG_PREFIX "sendto return an error", CLOG_ARGS);
        result = 99;
    } else {
        // Listen at most the whole window; once a scanner has answered,
        // stop when no further answer came for the quiet period.  Without
        // any answer the whole window is used (a scanner waking from power
        // save answers late).
        ReplyListener listener(*this, sock, m_discoveryWindowMs, kListingRules);
        // One entry per scanner (its MAC, or its name where it has none),
        // and kMaxListedScanners at most: a flood of answers costs neither
        // memory nor time past the window.
        std::set<std::string> listed;
        long repeats = 0;
        long dropped = 0;
        while (listener.next()) {
            NValueObjects record;
            if (parsePacket(listener.data(), listener.length(), &record) != 1)
                continue;  // our own query, or no DNS reply
            listener.heardAnswer(m_discoveryQuietMs);
            if (listener.sender() == nullptr || adoptSender(&record, *listener.sender()) != 1)
                continue;
            if (record.getManufacturer() == "Unknown Manufacturer")
                record.setManufacturer(manufacturer);
            if (checkValidityOfScannerUsingMfgname(&record, manufacturer, oemByte) != 1)
                continue;
            const std::string identity =
                record.getMac().empty() ? "name " + record.getModel() : "mac " + record.getMac();
            if (listed.count(identity) != 0) {
                ++repeats;
                continue;
            }
            if (listed.size() >= static_cast<size_t>(kMaxListedScanners)) {
                if (dropped < 8)
                    log_debug(CLOG_PREFIX "[WARN] more than %d network scanners: %s dropped",
                              CLOG_ARGS, kMaxListedScanners, identity.c_str());
                ++dropped;
                continue;
            }
            listed.insert(identity);
            record.setVid(0xFFFF);
            record.setPid(0xFFFF);
            m_scanners.push_back(record);
        }
        if (repeats > 0)
            log_debug(CLOG_PREFIX "%ld answers repeated a listed scanner", CLOG_ARGS, repeats);
        if (dropped > 0)
            log_debug(CLOG_PREFIX "[WARN] %ld answers past the first %d network scanners dropped",
                      CLOG_ARGS, dropped, kMaxListedScanners);
    }
    close(sock);

    int total = static_cast<int>(m_scanners.size());
    log_debug(CLOG_PREFIX "list size is %d", CLOG_ARGS, total);
    const char *pseudo =
        config != nullptr ? config->getConfigValue("SHOW_PSEUDO_NETWORK_FLAG") : nullptr;
    const bool withPseudo = pseudo != nullptr && strcmp(pseudo, "1") == 0;
    const int entries = total + (withPseudo ? 1 : 0);
    if (entries > 0) {
        // The list and its entries stay malloc'ed: the caller frees them.
        char **list = static_cast<char **>(calloc(static_cast<size_t>(entries), sizeof(char *)));
        if (list == nullptr)
            return TR_MISSING_ARGUMENT;
        int i = 0;
        if (withPseudo) {
            list[i] = static_cast<char *>(calloc(255, 1));
            if (list[i] != nullptr)
                snprintf(list[i], 255, "%s", "NET_PSEUDO_PLACE_HOLDER::");
            ++i;
        }
        for (const NValueObjects &r : m_scanners) {
            RememberAddress("libnet:" + r.getMac(), r.getIp());
            list[i] = static_cast<char *>(calloc(255, 1));
            if (list[i] != nullptr) {
                snprintf(list[i], 255, "%s", deviceListEntry(r).c_str());
                log_debug(CLOG_PREFIX "%s", CLOG_ARGS, list[i]);
            }
            ++i;
        }
        *names = list;
    }
    *count = entries;
    log_debug(CLOG_PREFIX CLOG_METHOD_END "%d", CLOG_ARGS, result);
    return result;
}

NValueObjects *NetComm::getScanner(const char *name)
{
    if (name == nullptr)
        return nullptr;
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    if (sock < 0 || setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0 ||
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        bindLocal(sock, m_localPort) != 0) {
        log_debug(CLOG_PREFIX "creating datagram socket failed", CLOG_ARGS);
        if (sock >= 0)
            close(sock);
        return nullptr;
    }
    if (sendQuery(sock, m_discoveryAddress.c_str(), m_discoveryPort) != 0) {
        log_debug(CLOG_PREFIX "failed to send mDNS packet", CLOG_ARGS);
        close(sock);
        return nullptr;
    }
    // One deadline for the whole lookup: other traffic on the port does not
    // extend it.
    ReplyListener listener(*this, sock, m_discoveryWindowMs, kNameLookupRules);
    NValueObjects *found = nullptr;
    while (found == nullptr && listener.next()) {
        NValueObjects record;
        if (parsePacket(listener.data(), listener.length(), &record) != 1 ||
            record.getMac().empty() || strstr(name, record.getMac().c_str()) == nullptr)
            continue;
        if (listener.sender() == nullptr || adoptSender(&record, *listener.sender()) != 1)
            continue;
        log_debug(CLOG_PREFIX "match found", CLOG_ARGS);
        found = new NValueObjects(record);
    }
    close(sock);
    return found;
}

int NetComm::queryFamilyIdAndName(std::string ip, std::string manufacturer, std::string &devName,
                                  int oemByte)
{
    if (devName == "current") {
        log_debug(CLOG_PREFIX "Caller is asking for fid of the currently set device", CLOG_ARGS);
        return m_familyId;
    }
    if (ip.empty())
        return -1;
    log_debug(CLOG_PREFIX "IP selected %s", CLOG_ARGS, ip.c_str());
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) {
        log_debug(CLOG_PREFIX "Creating datagram socket failed", CLOG_ARGS);
        return sock;
    }
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (bindLocal(sock, m_localPort) != 0) {
        log_debug(CLOG_PREFIX "Binding datagram socket failed", CLOG_ARGS);
        close(sock);
        return -1;
    }
    in_addr target;
    if (!isPlainIPv4(ip) || inet_pton(AF_INET, ip.c_str(), &target) != 1 ||
        sendQuery(sock, ip.c_str(), m_discoveryPort) != 0) {
        log_debug(CLOG_PREFIX "failed to send mDNS packet", CLOG_ARGS);
        close(sock);
        return -1;
    }

    int familyId = -1;
    std::string name;
    // Other traffic may reach port 5353 too: only the queried address
    // counts, and it does not extend the wait.  Its first datagram ends the
    // lookup, whatever it holds.
    ReplyListener listener(*this, sock, m_discoveryWindowMs, kAddressLookupRules);
    while (listener.next()) {
        const sockaddr_in *from = listener.sender();
        if (from == nullptr || from->sin_addr.s_addr != target.s_addr)
            continue;
        NValueObjects record;
        if (parsePacket(listener.data(), listener.length(), &record) == 1 &&
            adoptSender(&record, *from) == 1) {
            if (record.getManufacturer() == "Unknown Manufacturer")
                record.setManufacturer(manufacturer);
            if (checkValidityOfScannerUsingMfgname(&record, manufacturer, oemByte) == 1) {
                log_debug(CLOG_PREFIX "match found", CLOG_ARGS);
                familyId = static_cast<int>(record.getFamilyId());
                name = "libnet:" + record.getMac();
                log_debug(CLOG_PREFIX "FamilyId=%d, DeviceName=%s", CLOG_ARGS, familyId,
                          name.c_str());
            }
        }
        break;
    }
    close(sock);
    if (familyId != -1) {
        RememberAddress(name, ip);
        devName = name;
    }
    return familyId;
}
