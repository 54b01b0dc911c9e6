#include "backend/transport/NetComm.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include "backend/command/CResponse.h"
#include "backend/command/CResponseQuor.h"
#include "backend/command/ICommand.h"
#include "backend/config/ConfigReader.h"
#include "backend/config/SaneConfReader.h"
#include "backend/config/SaneMapUtility.h"
#include "backend/config/USBNetworkQuorProfileMaker.h"
#include "backend/image/DataBuffer.h"
#include "backend/image/DecompDozezo.h"
#include "backend/image/Image.h"
#include "backend/image/ImageData.h"
#include "backend/transport/ToolRunner.h"

std::mutex gCurlLock;
int gGSLCurlUseCount = 0;

std::map<std::string, std::string> NetComm::macToIpMap;

namespace {

const unsigned short kMdnsPort = 5353;
const int kDatagramSize = 1024;
const int kImageChunk = 16384;
// Largest page accepted from a page file (width x height x 3 of an A3 page
// at 1200 dpi is about 600 MB).
const unsigned long long kMaxImageBytes = 1ULL << 31;
const int kMaxDimension = 1 << 16;

// A page can be no larger than the largest sheet a scanner of this family
// takes (A3 / Tabloid: 11.7 x 17 in) at the resolution of its pixels, plus
// a small slack.
const double kSheetShortInches = 12.0;
const double kSheetLongInches = 17.0;
const double kSheetSlack = 1.1;
const int kSheetSlackPixels = 64;
// The file resolution may differ from the one asked for by this factor at
// most, either way (a page is enlarged by at most this much).
const int kMaxResolutionFactor = static_cast<int>(ImageUtil::kMaxEnlargement);
// deflate packs at most 1032 bytes of output into one byte of input.
const unsigned long long kMaxInflateRatio = 1040;
// Fewest coded bits of one 8x8 area of a Dozezo band: a zero DC difference
// and an end of block per block (gray: 2 + 4; colour: 6 + 4 + 4).
const int kMinBitsPerBlockGray = 6;
const int kMinBitsPerBlockColour = 14;
const std::size_t kMaxToolOutput = 64 * 1024;

// Web services: their answers are a few KiB of JSON.
const std::size_t kMaxBody = 1 << 20;
const long kRequestTimeoutMs = 10000;   // one request, connection included
const long kCommandTimeoutMs = 30000;   // one command, credential rounds included
const long kLowSpeedBytes = 16;         // bytes per second below which ...
const long kLowSpeedSeconds = 5;        // ... for this long a transfer ends
const int kMaxRedirects = 3;            // followed, to the same host only

const char kStatusPath[] = "/webservices/netscan/v1/info/scannerstatus";
const char kSupportPath[] = "/webservices/netscan/v1/info/scannersupport";

// Manufacturer rules: the first rule with a fragment found in the adapter
// name (case-sensitive) decides.
struct ManufacturerRule {
    const char *fragment;
    const char *manufacturer;
};
const ManufacturerRule kManufacturerRules[] = {
    {"Norvale", "Norvale"}, {"Kest", "Kest"},       {"KEST", "Kest"},
    {"Tessel", "Tessel"},   {"TESSEL", "Tessel"},   {"Quor", "Norvale"},
    {"MX", "Norvale"},      {"Office", "Norvale"},  {"Printer", "Printer"},
    {"Generic", "Generic"},
};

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

unsigned char reverseBits(unsigned char b)
{
    unsigned char r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            r |= static_cast<unsigned char>(1u << (7 - i));
    return r;
}

unsigned be16(const unsigned char *p)
{
    return (static_cast<unsigned>(p[0]) << 8) | p[1];
}

bool fileExists(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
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
        off += 1 + static_cast<int>(len);
    }
    return -1;
}

long long monotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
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

}  // namespace

bool NetComm::pageFits(long long width, long long height, int dpi)
{
    if (width < 1 || height < 1 || dpi < 1)
        return false;
    const double shortSide = kSheetShortInches * dpi * kSheetSlack + kSheetSlackPixels;
    const double longSide = kSheetLongInches * dpi * kSheetSlack + kSheetSlackPixels;
    const long long small = width < height ? width : height;
    const long long large = width < height ? height : width;
    return small <= shortSide && large <= longSide;
}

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
    if (record == nullptr || inet_ntop(AF_INET, &from.sin_addr, sender, sizeof(sender)) == nullptr ||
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

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

NetComm::NetComm(const SaneConfReader *conf)
    : m_deviceName(nullptr), m_familyId(-1), m_vid(static_cast<unsigned>(-1)),
      m_pid(static_cast<unsigned>(-1)), m_quor(0), m_pageCounter(0), m_toolStarted(0),
      m_interpolate(0), m_imageHeight(0), m_imageWidth(0), m_fileDpi(0), m_pageFile(nullptr),
      m_options(nullptr), m_command(nullptr), m_imageSize(0), m_readPos(nullptr),
      m_image(nullptr), m_plainCredentials(false), m_tlsVerify(false),
      m_discoveryAddress("255.255.255.255"), m_discoveryPort(kMdnsPort), m_localPort(kMdnsPort),
      m_discoveryWindowMs(5000), m_discoveryQuietMs(500), m_httpFallback(true),
      m_httpPort(0), m_httpsPort(0), m_commandDeadline(0)
{
    memset(m_ipAddress, 0, sizeof(m_ipAddress));
    if (conf != nullptr) {
        const char *verify = conf->getConfigValue("NET_TLS_VERIFY");
        const char *ca = conf->getConfigValue("NET_TLS_CAFILE");
        const char *fallback = conf->getConfigValue("NET_HTTP_FALLBACK");
        m_tlsVerify = verify != nullptr && strcmp(verify, "1") == 0;
        m_httpFallback = fallback == nullptr || strcmp(fallback, "0") != 0;
        if (ca != nullptr)
            m_caFile = ca;
    }
    std::lock_guard<std::mutex> lock(gCurlLock);
    if (gGSLCurlUseCount++ == 0)
        curl_global_init(CURL_GLOBAL_ALL);
}

NetComm::~NetComm()
{
    if (m_pageFile != nullptr)
        fclose(m_pageFile);
    releaseImage();
    if (!m_workDir.empty())
        ToolRunner::removeTree(m_workDir);
    delete[] m_deviceName;
    std::lock_guard<std::mutex> lock(gCurlLock);
    if (--gGSLCurlUseCount == 0) {
        log_debug(CLOG_PREFIX "releasing curl", CLOG_ARGS);
        curl_global_cleanup();
    }
}

// ---------------------------------------------------------------------------
// Interface operations without network meaning
// ---------------------------------------------------------------------------

int NetComm::Write(unsigned char *, int)
{
    log_debug(CLOG_PREFIX "NetComm::Write()", CLOG_ARGS);
    return 0;
}

int NetComm::Read(unsigned char *, int *)
{
    log_debug(CLOG_PREFIX "NetComm::Read()", CLOG_ARGS);
    return 0;
}

int NetComm::Read(unsigned char *, int *, long)
{
    log_debug(CLOG_PREFIX "NetComm::Read()", CLOG_ARGS);
    return 0;
}

int NetComm::getVid() { return static_cast<int>(m_vid); }
int NetComm::getPid() { return static_cast<int>(m_pid); }

int NetComm::getProductName(char *, int)
{
    log_debug(CLOG_PREFIX "NetComm::getProductName()", CLOG_ARGS);
    return 0;
}

int NetComm::getVendorName(char *, int)
{
    log_debug(CLOG_PREFIX "NetComm::getvendorname()", CLOG_ARGS);
    return 0;
}

int NetComm::setCommand(ICommand *command)
{
    if (command == nullptr) {
        m_command = nullptr;
        m_options = nullptr;
        return TR_MISSING_ARGUMENT;
    }
    m_command = command;
    m_options = command->getConfigReader();
    return TR_SUCCESS;
}

ICommand *NetComm::getCommand() { return m_command; }
int NetComm::isLocal() { return 0; }

void NetComm::clear() { log_debug(CLOG_PREFIX "NetComm::clear()", CLOG_ARGS); }

const char *NetComm::getIPAddress() { return m_ipAddress; }

void NetComm::setIPAddress(const char *address)
{
    log_debug(CLOG_PREFIX "old: %s", CLOG_ARGS, m_ipAddress);
    memset(m_ipAddress, 0, sizeof(m_ipAddress));
    if (address != nullptr)
        snprintf(m_ipAddress, sizeof(m_ipAddress), "%s", address);
    log_debug(CLOG_PREFIX "new: %s", CLOG_ARGS, m_ipAddress);
}

int NetComm::readAndDecompressData()
{
    log_debug(CLOG_PREFIX "NetComm::readAndDecompressData()", CLOG_ARGS);
    return 0;
}

int NetComm::consumeScannerData()
{
    log_debug(CLOG_PREFIX "NetComm::consumeScannerData()", CLOG_ARGS);
    return 0;
}

void NetComm::setConfigReader(ConfigReader *) {}

void NetComm::SetQuor(int quor) { m_quor = quor ? 1u : 0u; }

void NetComm::setDiscoveryTarget(const char *address, unsigned short port, unsigned short localPort)
{
    m_discoveryAddress = address != nullptr ? address : "255.255.255.255";
    m_discoveryPort = port;
    m_localPort = localPort;
}

// ---------------------------------------------------------------------------
// Discovery
// ---------------------------------------------------------------------------

int NetComm::createMdnsPacket(unsigned char **buffer)
{
    static const unsigned char query[] = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        12,   '_',  'h',  'o',  's',  't',  '-',  'c',  'o',  'n',  'f',  'i',  'g',
        4,    '_',  'u',  'd',  'p',  5,    'l',  'o',  'c',  'a',  'l',  0,
        0x00, 0x21, 0x00, 0x01};
    static_assert(sizeof(query) == 41, "discovery query is 41 bytes");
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
    const std::size_t q1 = value.find('"');
    const std::size_t q2 = value.rfind('"');
    if (q1 != std::string::npos && q2 != q1)
        value = value.substr(q1 + 1, q2 - q1 - 1);

    if (key == "IPADDRESS") {
        record->setIp(value);
    } else if (key == "MACUAA") {
        if (value.size() < 12)
            return;
        char mac[13];
        for (int i = 0; i < 6; ++i) {
            int hi = hexDigit(value[2 * i]);
            int lo = hexDigit(value[2 * i + 1]);
            if (hi < 0 || lo < 0)
                return;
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
        for (std::size_t i = 0; i < n && i < 8; ++i) {
            int d = hexDigit(value[n - 1 - i]);
            if (d > 0)
                v |= static_cast<unsigned long>(d) << (4 * i);
        }
        unsigned vid = static_cast<unsigned>((v >> 16) & 0xFFFF);
        record->setVid(vid);
        record->setPid(static_cast<unsigned>(v & 0xFFFF));
        record->setManufacturer(vid == 0x043D ? "Norvale" : vid == 0x413C ? "Kest"
                                                                          : "Manufacturer");
    } else if (key == "NPA_FAMILYID") {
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
    if (data == nullptr || record == nullptr || length <= 12)
        return 0;
    if ((data[2] & 0x80) == 0)
        return 0;
    const unsigned questions = be16(data + 4);
    const unsigned answers = be16(data + 6);
    int off = 12;
    for (unsigned q = 0; q < questions; ++q) {
        off = skipName(data, length, off);
        if (off < 0 || off + 4 > length)
            return 1;
        off += 4;
    }
    bool txtUsed = false;
    for (unsigned a = 0; a < answers && !txtUsed; ++a) {
        const int start = off;
        // first two labels of the answer name
        std::string second;
        int p = off;
        bool twoLabels = false;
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
        const int rdata = end + 10;
        if (twoLabels && second == "_host-config" && type == 16) {
            int limit = rdata + static_cast<int>(rdlength);
            if (limit > length)
                limit = length;
            int s = rdata;
            while (s < limit) {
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
    sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (address == nullptr || inet_pton(AF_INET, address, &to.sin_addr) != 1)
        return -1;
    unsigned char *query = nullptr;
    int n = createMdnsPacket(&query);
    ssize_t sent = sendto(sock, query, static_cast<size_t>(n), 0,
                          reinterpret_cast<sockaddr *>(&to), sizeof(to));
    delete[] query;
    return sent == n ? 0 : -1;
}

namespace {
int bindLocal(int sock, unsigned short port)
{
    sockaddr_in local;
    memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    return bind(sock, reinterpret_cast<sockaddr *>(&local), sizeof(local));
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
        const long long deadline = monotonicMs() + m_discoveryWindowMs;
        long long until = deadline;
        unsigned char datagram[kDatagramSize];
        while (waitReadable(sock, until)) {
            sockaddr_in from;
            socklen_t fromLen = sizeof(from);
            memset(&from, 0, sizeof(from));
            ssize_t n = recvfrom(sock, datagram, sizeof(datagram), 0,
                                 reinterpret_cast<sockaddr *>(&from), &fromLen);
            log_debug(CLOG_PREFIX "HEX DUMP RECEIVED DATA: read from port %d", CLOG_ARGS,
                      kMdnsPort);
            if (n < 1)
                continue;
            log_dump(datagram, static_cast<int>(n));
            NValueObjects record;
            if (parsePacket(datagram, static_cast<int>(n), &record) != 1)
                continue;  // our own query, or no DNS reply
            const long long quietEnd = monotonicMs() + m_discoveryQuietMs;
            until = quietEnd < deadline ? quietEnd : deadline;
            if (fromLen != sizeof(from) || adoptSender(&record, from) != 1)
                continue;
            if (record.getManufacturer() == "Unknown Manufacturer")
                record.setManufacturer(manufacturer);
            if (checkValidityOfScannerUsingMfgname(&record, manufacturer, oemByte) == 1) {
                record.setVid(0xFFFF);
                record.setPid(0xFFFF);
                m_scanners.push_back(record);
            }
        }
    }
    close(sock);

    int total = static_cast<int>(m_scanners.size());
    log_debug(CLOG_PREFIX "list size is %d", CLOG_ARGS, total);
    const char *pseudo = config != nullptr ? config->getConfigValue("SHOW_PSEUDO_NETWORK_FLAG")
                                           : nullptr;
    const bool withPseudo = pseudo != nullptr && strcmp(pseudo, "1") == 0;
    const int entries = total + (withPseudo ? 1 : 0);
    if (entries > 0) {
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
            macToIpMap["libnet:" + r.getMac()] = r.getIp();
            list[i] = static_cast<char *>(calloc(255, 1));
            if (list[i] != nullptr) {
                // Model and manufacturer texts come from the network: they
                // may neither add fields nor push the device name, address
                // or family ID out of the 255 bytes.
                const std::string tail = "/libnet:" + r.getMac() + "/" + r.getIp() + "/" +
                                         std::to_string(static_cast<int>(r.getFamilyId()));
                const std::size_t room = tail.size() < 200 ? 254 - tail.size() : 54;
                const std::string vendor = listField(r.getManufacturer(), room / 2);
                const std::string model = listField(r.getModel(), room - vendor.size() - 1);
                snprintf(list[i], 255, "%s/%s%s", vendor.c_str(), model.c_str(), tail.c_str());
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
    const long long deadline = monotonicMs() + m_discoveryWindowMs;
    NValueObjects *found = nullptr;
    unsigned char datagram[kDatagramSize];
    while (found == nullptr) {
        log_debug(CLOG_PREFIX "reading mDNS response", CLOG_ARGS);
        if (!waitReadable(sock, deadline)) {
            log_debug(CLOG_PREFIX "[WARN] read error: %s", CLOG_ARGS, strerror(ETIMEDOUT));
            break;
        }
        sockaddr_in from;
        socklen_t fromLen = sizeof(from);
        memset(&from, 0, sizeof(from));
        ssize_t n = recvfrom(sock, datagram, sizeof(datagram), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr *>(&from), &fromLen);
        log_debug(CLOG_PREFIX "read: %d", CLOG_ARGS, static_cast<int>(n));
        if (n < 1) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            log_debug(CLOG_PREFIX "[WARN] read error: %s", CLOG_ARGS, strerror(errno));
            break;
        }
        NValueObjects record;
        if (parsePacket(datagram, static_cast<int>(n), &record) != 1 || record.getMac().empty() ||
            strstr(name, record.getMac().c_str()) == nullptr)
            continue;
        if (fromLen != sizeof(from) || adoptSender(&record, from) != 1)
            continue;
        log_debug(CLOG_PREFIX "match found", CLOG_ARGS);
        found = new NValueObjects(record);
    }
    close(sock);
    return found;
}

int NetComm::setDevice(char *deviceName)
{
    if (deviceName == nullptr)
        return TR_MISSING_ARGUMENT;
    if (deviceName != m_deviceName) {
        delete[] m_deviceName;
        m_deviceName = deviceName;
    }
    memset(m_ipAddress, 0, sizeof(m_ipAddress));
    m_familyId = -1;
    const std::string &known = macToIpMap[deviceName];
    if (!known.empty() || strstr(deviceName, "SPECIFY_DEVICE") != nullptr) {
        setIPAddress(known.c_str());
        log_debug(CLOG_PREFIX "IP ADDRESS entered - %s\n", CLOG_ARGS, m_ipAddress);
        return TR_SUCCESS;
    }
    log_debug(CLOG_PREFIX "discovery is needed to resolve non-pseudo network device...",
              CLOG_ARGS);
    NValueObjects *record = getScanner(deviceName);
    if (record != nullptr) {
        setIPAddress(record->getIp().c_str());
        m_familyId = static_cast<int>(record->getFamilyId());
        log_debug(CLOG_PREFIX "IP ADDRESS got - %s", CLOG_ARGS, m_ipAddress);
        delete record;
    } else {
        log_debug(CLOG_PREFIX "[WARN] matching device NOT found for %s", CLOG_ARGS, deviceName);
    }
    return TR_SUCCESS;
}

int NetComm::getFidAndDevNameForTheIP(std::string ip, std::string manufacturer,
                                      std::string &devName, int oemByte)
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
    unsigned char datagram[kDatagramSize];
    // Other traffic may reach port 5353 too: only the queried address
    // counts, and it does not extend the wait.
    const long long deadline = monotonicMs() + m_discoveryWindowMs;
    for (;;) {
        if (!waitReadable(sock, deadline)) {
            log_debug(CLOG_PREFIX "[WARN] read error: %s", CLOG_ARGS, strerror(ETIMEDOUT));
            break;
        }
        sockaddr_in from;
        socklen_t fromLen = sizeof(from);
        memset(&from, 0, sizeof(from));
        ssize_t n = recvfrom(sock, datagram, sizeof(datagram), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n < 1) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            log_debug(CLOG_PREFIX "[WARN] read error: %s", CLOG_ARGS, strerror(errno));
            break;
        }
        if (fromLen != sizeof(from) || from.sin_addr.s_addr != target.s_addr)
            continue;
        NValueObjects record;
        if (parsePacket(datagram, static_cast<int>(n), &record) == 1 &&
            adoptSender(&record, from) == 1) {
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
        macToIpMap[name] = ip;
        devName = name;
    }
    return familyId;
}

// ---------------------------------------------------------------------------
// Scanning
// ---------------------------------------------------------------------------

std::vector<std::string> NetComm::splitProgram(const std::string &binary)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : binary) {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

std::vector<std::string> NetComm::buildScanArguments(ConfigReader *options,
                                                     const std::string &pagePath,
                                                     const std::string &ip, bool quor,
                                                     const std::string &jsonProfile)
{
    std::vector<std::string> argv;
    if (options == nullptr)
        return argv;
    const char *binaryText = options->GetStringOption("BINARY");
    const std::string binary = binaryText != nullptr ? binaryText : "";
    argv = splitProgram(binary);
    if (argv.empty())
        return argv;
    const char *userText = options->GetStringOption("USERNAME");
    const char *profileText = options->GetStringOption("PROFILENAME");
    const std::string user = userText != nullptr ? userText : "";
    const std::string profile = profileText != nullptr ? profileText : "";

    const int depth = options->GetIntOption("COLORDEPTH");
    const int dpi = options->GetIntOption("CURRENTDPI");
    const int boxKind = options->GetIntOption("BOXKIND");
    const bool dozezo = dpi >= 1200 && depth != 0;
    const int boost = boxKind != 0 ? 3 : 0;
    auto num = [](const char *flag, int value) { return std::string(flag) + std::to_string(value); };

    std::vector<std::string> args = {
        "--filename=" + pagePath,
        "--ip-address=" + ip,
        "--interface=any",
        "--user-name=" + user,
        "--profile-name=" + profile,
        num("--content-type=", options->GetIntOption("CONTENTTYPE")),
        num("--resolution=", dpi),
        num("--mode=", depth),
        num("--original-size=",
            SaneMapUtility::GetNetworkSizeCode(options->GetIntOption("ORIGINALSIZE"), boxKind)),
        num("--orientation=", options->GetIntOption("ORIENTATION")),
        num("--bkgremoval=", options->GetIntOption("BKGREMOVAL")),
        num("--mirrorimage=", options->GetIntOption("MIRRORIMAGE")),
        num("--negativeimage=", options->GetIntOption("NEGATIVEIMAGE")),
        num("--scan-both-sides=", options->GetIntOption("SCANBOTHSIDES")),
        num("--brightness=", options->GetIntOption("BRIGHTNESS") + boost),
        num("--colordropout=", options->GetIntOption("COLORDROPOUT")),
        num("--colordropoutthreshold=", options->GetIntOption("COLORDROPOUTTHRESHOLD")),
        num("--compression=", dozezo ? 6 : 2),
    };
    if (!quor)
        args.push_back("--debug");
    args.push_back(num("--type=", dozezo ? 4 : 3));
    args.push_back("--text-mode=0");
    if (depth != 0)
        args.push_back(num("--contrast=", options->GetIntOption("CONTRAST") + boost));
    args.push_back(num("--documentsource=", SaneMapUtility::GetNetworkContentSourceCode(
                                                options->GetIntOption("DOCUMENTSOURCE"), boxKind)));
    args.push_back(num("--sharpness=", options->GetIntOption("SHARPNESS")));
    args.push_back(num("--start-now=", options->GetIntOption("SCAN_NOW")));
    if (quor) {
        args.push_back("--debug");
        args.push_back("--json-profile=" + jsonProfile);
    }

    // The tool has always been given at most this much text (the quotes
    // around the profile name and the JSON profile included).
    std::size_t argText = args.size() - 1 + 2 + (quor ? 2 : 0);
    for (const std::string &a : args)
        argText += a.size();
    const std::size_t argLimit = quor ? 2999 : 599;
    const std::size_t commandLimit = quor ? 3049 : 1055;
    if (argText > argLimit || binary.size() + 1 + argText > commandLimit)
        return std::vector<std::string>();
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

bool NetComm::isMultiPage()
{
    if (m_options == nullptr)
        return false;
    return m_options->GetIntOption("SCANBOTHSIDES") == 1 ||
           m_options->GetIntOption("SCAN_SOURCE") == 1 ||
           SaneMapUtility::GetNetworkSizeCode(m_options->GetIntOption("ORIGINALSIZE"),
                                              m_options->GetIntOption("BOXKIND")) == 15;
}

std::string NetComm::pagePath(int counter) const
{
    const char *profileText = m_options != nullptr ? m_options->GetStringOption("PROFILENAME")
                                                   : nullptr;
    std::string path = m_workDir + "/" + (profileText != nullptr ? profileText : "") + "scan.pxm";
    if (counter > 0)
        path += "." + std::to_string(counter);
    return path;
}

std::string NetComm::confPathFor(const std::string &pagePath)
{
    std::string path = pagePath;
    const std::size_t at = path.rfind(".pxm");
    if (at != std::string::npos)
        path.replace(at, 4, ".conf");
    return path;
}

int NetComm::ensureWorkDirectory()
{
    if (!m_workDir.empty()) {
        ToolRunner::removeTree(m_workDir);
        m_workDir.clear();
    }
    const char *baseText = m_options->GetStringOption("TEMPDIRECTORY");
    std::string base = baseText != nullptr && baseText[0] != '\0' ? baseText : "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    // Create the base (and its parents) when it is missing, private to us.
    struct stat st;
    if (stat(base.c_str(), &st) != 0) {
        for (std::size_t at = 1; at <= base.size(); ++at) {
            if (at == base.size() || base[at] == '/') {
                const std::string part = base.substr(0, at);
                if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                    log_error(CLOG_PREFIX "[ERROR] command failed", CLOG_ARGS);
                    return 1;
                }
            }
        }
    }
    std::string templ = base + "/tessel-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        log_error(CLOG_PREFIX "[ERROR] command failed", CLOG_ARGS);
        return 1;
    }
    m_workDir = buf.data();
    chmod(m_workDir.c_str(), 0700);
    return 0;
}

int NetComm::removeDir()
{
    if (m_workDir.empty())
        return 0;
    int rc = ToolRunner::removeTree(m_workDir);
    m_workDir.clear();
    return rc == 0 ? 0 : 1;
}

void NetComm::endJob()
{
    if (m_pageFile != nullptr) {
        fclose(m_pageFile);
        m_pageFile = nullptr;
    }
    if (removeDir() != 0)
        log_debug(CLOG_PREFIX "[ERROR] failed to remove temp dir's", CLOG_ARGS);
    m_pageCounter = 0;
}

void NetComm::releaseImage()
{
    free(m_image);
    m_image = nullptr;
    m_readPos = nullptr;
    m_imageSize = 0;
}

int NetComm::scan() { return startJob(false); }
int NetComm::scanQuor() { return startJob(true); }

int NetComm::startJob(bool quor)
{
    log_debug(CLOG_PREFIX CLOG_METHOD_START, CLOG_ARGS);
    if (m_options == nullptr) {
        log_debug(CLOG_PREFIX "[ERROR] config reader is null", CLOG_ARGS);
        m_toolStarted = 0;
        return TR_OPEN_FAILED;
    }
    releaseImage();
    m_pageCounter = 0;
    // The tool is told the scanner's address, and nothing else through it.
    if (!isPlainIPv4(m_ipAddress)) {
        log_error(CLOG_PREFIX "[ERROR] scanner address is not a plain IPv4 address", CLOG_ARGS);
        m_toolStarted = 0;
        endJob();
        return TR_OPEN_FAILED;
    }
    if (ensureWorkDirectory() != 0)
        return TR_OPEN_FAILED;
    m_currentPage = pagePath(0);
    if (isMultiPage())
        ++m_pageCounter;

    std::string profile;
    if (quor) {
        char *text = nullptr;
        USBNetworkQuorProfileMaker maker;
        maker.MakeProfile(m_options, true, &text);
        if (text != nullptr) {
            profile = text;
            free(text);
        }
        // The tool reads the profile as one argument; the maker's final
        // newline is not part of it.
        while (!profile.empty() && (profile.back() == '\n' || profile.back() == '\r'))
            profile.pop_back();
        log_debug(CLOG_PREFIX "Profile:%s", CLOG_ARGS, profile.c_str());
    }
    std::vector<std::string> argv =
        buildScanArguments(m_options, m_currentPage, m_ipAddress, quor, profile);
    if (argv.empty()) {
        log_error(CLOG_PREFIX "[ERROR] no usable scan command (BINARY missing or too long)",
                  CLOG_ARGS);
        endJob();
        return TR_OPEN_FAILED;
    }
    std::string joined;
    for (std::size_t i = 1; i < argv.size(); ++i)
        joined += (i > 1 ? " " : "") + argv[i];
    log_debug(CLOG_PREFIX "scaning now using %s", CLOG_ARGS, argv[0].c_str());
    log_debug(CLOG_PREFIX "cScanCmd , launching imgfetch %s", CLOG_ARGS, joined.c_str());
    m_toolStarted = 1;

    int status = ToolRunner::run(argv, nullptr, 0);
    if (status != 0) {
        log_error(CLOG_PREFIX "[ERROR] failed scanning using network", CLOG_ARGS);
        endJob();
        return TR_OPEN_FAILED;
    }
    int rc = decodePage(m_currentPage.c_str());
    if (rc != TR_SUCCESS) {
        endJob();
        return rc;
    }
    if (quor && !fileExists(pagePath(m_pageCounter))) {
        log_debug(CLOG_PREFIX "There is no other file present.Resetting conuter to 0", CLOG_ARGS);
        m_pageCounter = 0;
        removeDir();
    }
    log_debug(CLOG_PREFIX CLOG_METHOD_END "%d", CLOG_ARGS, 0);
    return TR_SUCCESS;
}

int NetComm::decodePageFile(const std::string &path)
{
    if (m_options == nullptr)
        return TR_OPEN_FAILED;
    releaseImage();
    m_currentPage = path;
    return decodePage(path.c_str());
}

int NetComm::decodePage(const char *path)
{
    m_pageFile = fopen(path, "rb");
    if (m_pageFile == nullptr) {
        log_error(CLOG_PREFIX "[ERROR] failed to open image file", CLOG_ARGS);
        return TR_OPEN_FAILED;
    }
    log_debug(CLOG_PREFIX "performing post processing...", CLOG_ARGS);
    int rc = postProcess();
    fclose(m_pageFile);
    m_pageFile = nullptr;
    if (rc != 0) {
        // A page the scan cannot have produced (malformed, or larger than the
        // scan or its own file): the scan ends with an I/O error.
        log_error(CLOG_PREFIX "[ERROR] post process failed", CLOG_ARGS);
        releaseImage();
        return TR_READ_ERROR;
    }
    log_debug(CLOG_PREFIX "ret is successfull", CLOG_ARGS);
    log_debug(CLOG_PREFIX "closing file now", CLOG_ARGS);
    return TR_SUCCESS;
}

int NetComm::nextPage()
{
    const int n = m_pageCounter;
    log_debug(CLOG_PREFIX "scanning is both sides or scan source is ADF for Multiple Pages...",
              CLOG_ARGS);
    releaseImage();
    m_currentPage = pagePath(n);
    if (isMultiPage()) {
        m_pageCounter = n + 1;
        log_debug(CLOG_PREFIX "incrementing counter to: %d", CLOG_ARGS, m_pageCounter);
    }
    m_nextPage = pagePath(m_pageCounter);
    if (!fileExists(m_currentPage)) {
        log_debug(CLOG_PREFIX "failed to stat image file", CLOG_ARGS);
        endJob();
        return TR_OPEN_FAILED;
    }
    const int rc = decodePage(m_currentPage.c_str());
    if (rc != TR_SUCCESS) {
        log_debug(CLOG_PREFIX "[ERROR] reading image file failed", CLOG_ARGS);
        endJob();
        return rc;
    }
    if (!fileExists(m_nextPage)) {
        m_pageCounter = 0;
        removeDir();
    }
    return TR_SUCCESS;
}

int NetComm::openDevice()
{
    log_debug(CLOG_PREFIX "counter: %d", CLOG_ARGS, m_pageCounter);
    if (m_pageCounter == 0) {
        log_debug(CLOG_PREFIX "initial scanning...", CLOG_ARGS);
        return m_quor ? scanQuor() : scan();
    }
    return nextPage();
}

int NetComm::closeDevice()
{
    if (m_pageFile != nullptr) {
        fclose(m_pageFile);
        m_pageFile = nullptr;
    }
    if (m_pageCounter != 0)
        return 0;
    return removeDir();
}

int NetComm::ReadImage(int *length, DataBuffer *out, ImageData *attrs)
{
    if (length != nullptr)
        *length = 0;
    const unsigned long long done =
        m_image != nullptr ? static_cast<unsigned long long>(m_readPos - m_image) : 0;
    if (m_image == nullptr || done >= m_imageSize) {
        releaseImage();
        return 1;
    }
    DataBuffer *target = attrs != nullptr ? &attrs->m_buffer : out;
    if (target == nullptr || length == nullptr)
        return TR_MISSING_ARGUMENT;
    const unsigned long long left = m_imageSize - done;
    const int n = left < static_cast<unsigned long long>(kImageChunk) ? static_cast<int>(left)
                                                                      : kImageChunk;
    target->SetRawData(m_readPos, n);
    m_readPos += n;
    *length = n;
    return 0;
}

// ---------------------------------------------------------------------------
// Page files
// ---------------------------------------------------------------------------

int NetComm::readPageConf(const char *path, int *rotation, int *familyId)
{
    FILE *f = path != nullptr ? fopen(path, "r") : nullptr;
    if (f == nullptr)
        return 1;
    char line[512];
    while (fgets(line, sizeof(line), f) != nullptr) {
        if (line[0] == '#' || line[0] == '\n' || line[0] == '\r' || line[0] == '\0')
            continue;
        const std::size_t len = strlen(line);
        if (strstr(line, "ROTATE=") != nullptr && rotation != nullptr)
            *rotation = len > 7 ? atoi(line + 7) : 0;
        if (strstr(line, "FAMILYID=") != nullptr && familyId != nullptr)
            *familyId = len > 9 ? atoi(line + 9) : 0;
    }
    fclose(f);
    return 0;
}

int NetComm::readPxmHeader(FILE *file, int colorDepth, int *width, int *height, int *dpi)
{
    const int kMaxLine = 4096;
    if (file == nullptr || fseek(file, 0, SEEK_SET) != 0)
        return 1;
    unsigned char magic[3];
    if (fread(magic, 1, 3, file) != 3)
        return 1;
    // comment line: the resolution follows its fifth space
    long resolution = 0;
    int spaces = 0;
    int c;
    int count = 0;
    while ((c = fgetc(file)) != EOF && c != '\n') {
        if (++count > kMaxLine)
            return 1;
        if (c == ' ') {
            ++spaces;
            continue;
        }
        if (spaces >= 5) {
            if (!isdigit(c) || resolution > 100000)
                return 1;
            resolution = resolution * 10 + (c - '0');
        }
    }
    if (c == EOF)
        return 1;
    long w = 0, h = 0;
    int digits = 0;
    while ((c = fgetc(file)) != EOF) {
        if (isdigit(c)) {
            if (++digits > 7)
                return 1;
            w = w * 10 + (c - '0');
        } else if (c == ' ' && digits > 0) {
            break;
        } else {
            return 1;
        }
    }
    if (c == EOF)
        return 1;
    digits = 0;
    while ((c = fgetc(file)) != EOF && c != '\n') {
        if (!isdigit(c) || ++digits > 7)
            return 1;
        h = h * 10 + (c - '0');
    }
    if (c == EOF || digits == 0)
        return 1;
    if (colorDepth == 1 || colorDepth == 2) {
        count = 0;
        while ((c = fgetc(file)) != EOF && c != '\n')
            if (++count > kMaxLine)
                return 1;
        if (c == EOF)
            return 1;
    }
    if (w < 1 || h < 1 || w > kMaxDimension || h > kMaxDimension * 4)
        return 1;
    if (width != nullptr)
        *width = static_cast<int>(w);
    if (height != nullptr)
        *height = static_cast<int>(h);
    if (dpi != nullptr)
        *dpi = static_cast<int>(resolution);
    return 0;
}

int NetComm::dumpHeaders()
{
    const int depth = m_options != nullptr ? m_options->GetIntOption("COLORDEPTH") : 0;
    return readPxmHeader(m_pageFile, depth, &m_imageWidth, &m_imageHeight, &m_fileDpi);
}

FILE *NetComm::writeDataToFile(const unsigned char *data, size_t length, const char *path)
{
    FILE *f = path != nullptr ? fopen(path, "wb+") : nullptr;
    if (f == nullptr) {
        perror("writeDataToFile::Cannot open pxm file.");
        return nullptr;
    }
    if (length > 0 && fwrite(data, 1, length, f) != length) {
        perror("writeDataToFile::Error writing image data to file");
        fclose(f);
        return nullptr;
    }
    if (fflush(f) != 0 || fseek(f, 0, SEEK_SET) != 0) {
        perror("writeDataToFile:: Error in fseek");
        fclose(f);
        return nullptr;
    }
    return f;
}

void NetComm::updateImageDimension(int height, int width)
{
    m_imageWidth = width;
    m_imageHeight = height;
    m_options->SetIntOption("PIXELS_PER_LINE", width);
    m_options->SetIntOption("WIDTH_SCAN", width);
    m_options->SetIntOption("LINES", height);
    m_options->SetIntOption("HEIGHT_SCAN", height);
    log_debug(CLOG_PREFIX "New width after rotate is %d", CLOG_ARGS, width);
    log_debug(CLOG_PREFIX "New height after rotate is %d", CLOG_ARGS, height);
}

int NetComm::dozezo_decompress(int *bytesPerLine)
{
    const int depth = m_options->GetIntOption("COLORDEPTH");
    const int channels = depth == 2 ? 3 : 1;
    const int dpi = m_options->GetIntOption("CURRENTDPI");
    const long long minBits = channels == 3 ? kMinBitsPerBlockColour : kMinBitsPerBlockGray;
    struct Chunk {
        long size, height, width, quality;
    };
    std::vector<Chunk> chunks;
    unsigned long long total = 0;
    long totalHeight = 0;
    if (fseek(m_pageFile, 0, SEEK_END) != 0)
        return 1;
    const long fileSize = ftell(m_pageFile);
    if (fileSize < 0 || fseek(m_pageFile, 0, SEEK_SET) != 0)
        return 1;
    long position = 0;
    for (;;) {
        unsigned char header[16];
        if (fread(header, 1, sizeof(header), m_pageFile) != sizeof(header))
            break;
        Chunk c;
        c.size = static_cast<long>(utilGetBEIntValue(header));
        c.height = static_cast<long>(utilGetBEIntValue(header + 4));
        c.width = static_cast<long>(utilGetBEIntValue(header + 8));
        c.quality = static_cast<long>(utilGetBEIntValue(header + 12));
        if (c.size < 1)
            break;
        // A band lies inside the file, has the page's width, keeps the page
        // within the sheet at the asked resolution, and its coded data can
        // hold the blocks its header declares.
        const long long blocks = ((c.width + 7) / 8) * ((c.height + 7) / 8);
        if (c.size < 16 || c.size > fileSize - position || c.width < 1 || c.height < 0 ||
            c.width > kMaxDimension || c.height > kMaxDimension ||
            (!chunks.empty() && c.width != chunks.front().width) ||
            !pageFits(c.width, totalHeight + (c.height > 0 ? c.height : 1), dpi) ||
            blocks * minBits > (static_cast<long long>(c.size) - 16) * 8) {
            log_error(CLOG_PREFIX "[ERROR] Dozezo band %d does not fit the page or its file",
                      CLOG_ARGS, static_cast<int>(chunks.size()));
            return 1;
        }
        const int line = static_cast<int>(c.width) * channels;
        if (bytesPerLine != nullptr)
            *bytesPerLine = line;
        total += static_cast<unsigned long long>(line) * static_cast<unsigned long long>(c.height);
        totalHeight += c.height;
        if (total > kMaxImageBytes)
            return 1;
        chunks.push_back(c);
        position += c.size;
        if (fseek(m_pageFile, position, SEEK_SET) != 0)
            break;
    }
    if (chunks.empty() || total == 0)
        return 1;
    unsigned char *image = static_cast<unsigned char *>(calloc(total, 1));
    if (image == nullptr)
        return 1;
    if (fseek(m_pageFile, 0, SEEK_SET) != 0) {
        free(image);
        return 1;
    }
    Dozezo decoder(1);
    unsigned long long at = 0;
    for (const Chunk &c : chunks) {
        unsigned char header[16];
        std::vector<unsigned char> data(static_cast<size_t>(c.size), 0);  // 16 bytes of slack
        if (fread(header, 1, 16, m_pageFile) != 16 ||
            fread(data.data(), 1, static_cast<size_t>(c.size - 16), m_pageFile) !=
                static_cast<size_t>(c.size - 16)) {
            log_debug(CLOG_PREFIX "Dozezo Error : %d", CLOG_ARGS, -1);
            free(image);
            return 1;
        }
        decoder.QualityFactor(static_cast<int>(c.quality));
        const int w8 = static_cast<int>((c.width + 7) / 8 * 8);
        const int h8 = static_cast<int>((c.height + 7) / 8 * 8);
        std::vector<unsigned char> out(static_cast<size_t>(w8) * h8 * channels, 0);
        int produced = 0, consumed = 0;
        int rc = channels == 3 ? decoder.DecompressThreePlanes(data.data(), static_cast<int>(c.size),
                                                               out.data(), w8, h8, &produced,
                                                               &consumed)
                               : decoder.DecompressOnePlane(data.data(), static_cast<int>(c.size),
                                                            out.data(), w8, h8, &produced,
                                                            &consumed);
        if (rc != 0) {
            log_debug(CLOG_PREFIX "Dozezo Error : %d", CLOG_ARGS, rc);
            free(image);
            return 1;
        }
        const size_t line = static_cast<size_t>(c.width) * channels;
        for (long r = 0; r < c.height; ++r) {
            memcpy(image + at, out.data() + static_cast<size_t>(r) * w8 * channels, line);
            at += line;
        }
    }
    m_image = image;
    m_readPos = image;
    m_imageSize = total;
    m_imageWidth = static_cast<int>(chunks.back().width);
    m_imageHeight = static_cast<int>(totalHeight);
    m_options->SetIntOption("WIDTH_SCAN", m_imageWidth);
    m_options->SetIntOption("PIXELS_PER_LINE", m_imageWidth);
    m_options->SetIntOption("HEIGHT_SCAN", m_imageHeight);
    m_options->SetIntOption("LINES", m_imageHeight);
    m_options->SetIntOption("INTER_WIDTH", 0);
    m_options->SetIntOption("INTER_HEIGHT", 0);
    return 0;
}

int NetComm::postProcess()
{
    if (m_options == nullptr || m_pageFile == nullptr)
        return 1;
    const int depth = m_options->GetIntOption("COLORDEPTH");
    const int dpi = m_options->GetIntOption("CURRENTDPI");
    releaseImage();

    const std::string conf = confPathFor(m_currentPage);
    log_debug(CLOG_PREFIX "opening config file: %s", CLOG_ARGS, conf.c_str());
    int rotation = 0;
    int familyId = 0;
    if (readPageConf(conf.c_str(), &rotation, &familyId) != 0) {
        log_debug(CLOG_PREFIX "Could not open %s.", CLOG_ARGS, conf.c_str());
        log_debug(CLOG_PREFIX "Assuming in good faith that a config file was opened for the first "
                              "page",
                  CLOG_ARGS);
    }
    log_debug(CLOG_PREFIX "Family ID: %d", CLOG_ARGS, familyId);
    log_debug(CLOG_PREFIX "Rotation value: %d", CLOG_ARGS, rotation);

    if ((familyId == 14 || familyId == 15) && dpi >= 1200 && depth != 0) {
        log_debug(CLOG_PREFIX "performing dozezo decompression...", CLOG_ARGS);
        int bpl = 0;
        if (dozezo_decompress(&bpl) != 0) {
            log_debug(CLOG_PREFIX "dozezo decompression error!", CLOG_ARGS);
            return 1;
        }
        m_interpolate = 0;
    } else {
        log_debug(CLOG_PREFIX "taking zlib decompression path...", CLOG_ARGS);
        if (dumpHeaders() != 0) {
            log_error(CLOG_PREFIX "[ERROR] malformed page header", CLOG_ARGS);
            return 1;
        }
        const int width = m_imageWidth;
        const int height = m_imageHeight;
        m_options->SetIntOption("PIXELS_PER_LINE", width);
        m_options->SetIntOption("LINES", height);
        m_options->SetIntOption("WIDTH_SCAN", width);
        m_options->SetIntOption("HEIGHT_SCAN", height);
        m_options->SetIntOption("INTER_HEIGHT", 0);
        m_options->SetIntOption("INTER_WIDTH", 0);
        unsigned long long bytesPerLine;
        if (depth == 1) {
            bytesPerLine = static_cast<unsigned long long>(width);
        } else if (depth == 2) {
            bytesPerLine = 3ULL * static_cast<unsigned long long>(width);
        } else {
            // rows of a bitmap are padded to whole bytes
            bytesPerLine = (static_cast<unsigned long long>(width) + 7) / 8;
            m_options->SetIntOption("INTER_WIDTH", width);
            m_options->SetIntOption("INTER_HEIGHT", height);
        }
        if (depth != 0 && m_fileDpi > 0 && m_fileDpi < dpi) {
            log_debug(CLOG_PREFIX "interpolation needed", CLOG_ARGS);
            m_interpolate = 1;
            m_options->SetIntOption("INTER_WIDTH", 2 * width);
            m_options->SetIntOption("INTER_HEIGHT", 2 * height);
        } else {
            log_debug(CLOG_PREFIX "interpolation not needed", CLOG_ARGS);
            m_interpolate = 0;
            m_options->SetIntOption("CURRENTDPI", m_fileDpi);
        }
        const unsigned long long expected = bytesPerLine * static_cast<unsigned long long>(height);
        m_options->SetIntOption("FILE_DPI", m_fileDpi);
        if (expected == 0 || expected > kMaxImageBytes)
            return 1;
        // The page's pixels are at the file's resolution, which may differ
        // from the asked one by a bounded factor only; the page must fit the
        // sheet at that resolution.
        const int pageDpi = m_fileDpi > 0 ? m_fileDpi : dpi;
        if (dpi < 1 || pageDpi > kMaxResolutionFactor * dpi ||
            pageDpi * kMaxResolutionFactor < dpi || !pageFits(width, height, pageDpi)) {
            log_error(CLOG_PREFIX "[ERROR] page of %dx%d at %d dpi does not fit a %d dpi scan",
                      CLOG_ARGS, width, height, pageDpi, dpi);
            return 1;
        }

        const long start = ftell(m_pageFile);
        if (start < 0 || fseek(m_pageFile, 0, SEEK_END) != 0) {
            log_debug(CLOG_PREFIX "currentPos is negetive", CLOG_ARGS);
            return 1;
        }
        const long end = ftell(m_pageFile);
        if (end < start || fseek(m_pageFile, start, SEEK_SET) != 0) {
            log_debug(CLOG_PREFIX "currentPos is negetive", CLOG_ARGS);
            return 1;
        }
        const size_t stored = static_cast<size_t>(end - start);
        // Neither stored nor deflated data of this size can hold more.
        if (expected > static_cast<unsigned long long>(stored) * kMaxInflateRatio + 4096) {
            log_error(CLOG_PREFIX "[ERROR] page of %dx%d cannot come from %lu bytes", CLOG_ARGS,
                      width, height, static_cast<unsigned long>(stored));
            return 1;
        }
        unsigned char *compressed = static_cast<unsigned char *>(malloc(stored > 0 ? stored : 1));
        if (compressed == nullptr) {
            log_debug(CLOG_PREFIX "comprData is NULL", CLOG_ARGS);
            return 1;
        }
        const size_t got = fread(compressed, 1, stored, m_pageFile);
        // The buffer always holds a whole page so that the later stages read
        // inside it even when the file was short.
        unsigned char *image = static_cast<unsigned char *>(calloc(expected, 1));
        if (image == nullptr) {
            log_debug(CLOG_PREFIX "uncomprData is NULL", CLOG_ARGS);
            free(compressed);
            return 1;
        }
        uLongf produced = static_cast<uLongf>(expected);
        int status = uncompress(image, &produced, compressed, static_cast<uLong>(got));
        log_debug(CLOG_PREFIX "status of uncompress is %d", CLOG_ARGS, status);
        if (status == Z_OK) {
            m_imageSize = produced;
        } else {
            const size_t take = got < expected ? got : static_cast<size_t>(expected);
            memset(image, 0, expected);
            memcpy(image, compressed, take);
            m_imageSize = take;
        }
        free(compressed);
        m_image = image;
        m_readPos = image;
    }

    log_debug(CLOG_PREFIX "color depth index: %d (IMPT: if 0, other post processing will be "
                          "performed)",
              CLOG_ARGS, depth);
    if (rotation > 0 && rotation <= 359) {
        // beside the page, in the job's private directory
        const std::size_t slash = m_currentPage.rfind('/');
        const std::string unrotated =
            (slash == std::string::npos ? std::string(".") : m_currentPage.substr(0, slash)) +
            "/unrotated.pxm";
        FILE *f = writeDataToFile(m_image, static_cast<size_t>(m_imageSize), unrotated.c_str());
        if (f == nullptr)
            return 1;
        Image img(m_imageWidth, m_imageHeight, depth, m_options->GetIntOption("ORIENTATION"),
                  m_options->GetIntOption("MIRRORIMAGE"));
        unsigned char *rotated = img.rotateImageFromFile(f, rotation);
        fclose(f);
        unlink(unrotated.c_str());
        if (rotated != nullptr && img.getSize() > 0) {
            unsigned char *copy = static_cast<unsigned char *>(malloc(img.getSize()));
            if (copy == nullptr)
                return 1;
            memcpy(copy, rotated, img.getSize());
            releaseImage();
            m_image = copy;
            m_readPos = copy;
            m_imageSize = img.getSize();
            updateImageDimension(img.getHeight(), img.getWidth());
            if (depth == 0) {
                m_options->SetIntOption("INTER_WIDTH", img.getWidth());
                m_options->SetIntOption("INTER_HEIGHT", img.getHeight());
            }
            log_debug(CLOG_PREFIX "rotation done", CLOG_ARGS);
        } else {
            log_debug(CLOG_PREFIX "rotation by %d not done", CLOG_ARGS, rotation);
        }
    }

    log_debug(CLOG_PREFIX "Interpolation flag: %d", CLOG_ARGS, m_interpolate);
    if (depth != 0 && m_interpolate == 1 && m_fileDpi > 0) {
        const unsigned char bpp = depth == 1 ? 1 : 3;
        unsigned char *out = nullptr;
        unsigned outWidth = 0, outHeight = 0;
        ImageUtil::resizeNearest(m_image, static_cast<unsigned>(m_imageWidth),
                                 static_cast<unsigned>(m_imageHeight), &out, &outWidth, &outHeight,
                                 static_cast<unsigned short>(m_fileDpi),
                                 static_cast<unsigned short>(dpi), bpp);
        if (out == nullptr) {
            log_error(CLOG_PREFIX "[ERROR] page could not be enlarged", CLOG_ARGS);
            return 1;
        }
        releaseImage();
        m_image = out;
        m_readPos = out;
        m_imageSize = static_cast<unsigned long long>(outWidth) * outHeight * bpp;
        m_options->SetIntOption("INTER_WIDTH", static_cast<int>(outWidth));
        m_options->SetIntOption("INTER_HEIGHT", static_cast<int>(outHeight));
        log_debug(CLOG_PREFIX "resized width: %d, resized height: %d", CLOG_ARGS,
                  static_cast<int>(outWidth), static_cast<int>(outHeight));
    }
    unlink(m_currentPage.c_str());
    return 0;
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

int NetComm::writeCommand(int commandId, CResponseBase *response)
{
    return m_quor ? doWriteCmdQuor(commandId, response) : doWriteCmd(commandId, response);
}

int NetComm::doWriteCmd(int, CResponseBase *reply)
{
    unsigned char header[9] = {0x1B, 0x53, 0x01, 0x00, 0x18, 0x00, 0x80, 0x00, 0x00};
    CResponse own;
    CResponseBase *target = reply != nullptr ? reply : &own;
    target->setHeader(header, sizeof(header));
    return 0;
}

size_t NetComm::writer(char *data, size_t size, size_t nmemb, void *userData)
{
    std::string *body = static_cast<std::string *>(userData);
    if (body == nullptr || data == nullptr)
        return 0;
    const std::size_t n = size * nmemb;
    if (n > kMaxBody - body->size())
        return 0;  // ends the transfer: no answer of a scanner is that long
    body->append(data, n);
    return n;
}

namespace {
// Scheme and host of an absolute URL; false when it does not parse.
bool urlSchemeAndHost(const char *url, std::string *scheme, std::string *host)
{
    CURLU *u = curl_url();
    if (u == nullptr)
        return false;
    char *s = nullptr;
    char *h = nullptr;
    const bool ok = curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
                    curl_url_get(u, CURLUPART_SCHEME, &s, 0) == CURLUE_OK &&
                    curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK;
    if (ok) {
        *scheme = s;
        *host = h;
    }
    curl_free(s);
    curl_free(h);
    curl_url_cleanup(u);
    return ok;
}
}  // namespace

std::string NetComm::serviceUrl(bool secure, const char *path) const
{
    if (!isPlainIPv4(m_ipAddress))
        return std::string();
    const unsigned short port = secure ? m_httpsPort : m_httpPort;
    return std::string(secure ? "https://" : "http://") + m_ipAddress +
           (port != 0 ? ":" + std::to_string(port) : std::string()) + path;
}

long NetComm::httpGet(const std::string &url, int deleteFlag, bool secure, int verify,
                      bool withCredentials, std::string *body)
{
    const long failed = secure ? -1 : 0;
    std::string local;
    std::string *sink = body != nullptr ? body : &local;
    sink->clear();
    std::string credentials;
    if (withCredentials && !m_user.empty() && !m_password.empty())
        credentials = m_user + ":" + m_password;
    std::string target = url;
    long code = failed;
    // Redirects are followed here, not by libcurl: only to the scanner
    // itself, never from HTTPS to HTTP, and only a few times.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        std::string scheme, host;
        if (!urlSchemeAndHost(target.c_str(), &scheme, &host) || host != m_ipAddress ||
            (scheme != "http" && scheme != "https") || (scheme == "http" && secure) ||
            (scheme == "http" && !m_httpFallback)) {
            log_error(CLOG_PREFIX "[ERROR] request to %s refused: not the scanner's own service",
                      CLOG_ARGS, hop == 0 ? "an unusable address" : "a redirect target");
            code = failed;
            break;
        }
        const bool tls = scheme == "https";
        long left = kRequestTimeoutMs;
        if (m_commandDeadline != 0) {
            const long long remaining = m_commandDeadline - monotonicMs();
            if (remaining <= 0) {
                log_error(CLOG_PREFIX "[ERROR] web service command took too long", CLOG_ARGS);
                code = failed;
                break;
            }
            if (remaining < left)
                left = static_cast<long>(remaining);
        }
        log_debug(CLOG_PREFIX "URL: %s", CLOG_ARGS, target.c_str());
        CURL *curl = curl_easy_init();
        if (curl == nullptr)
            return failed;
        sink->clear();
        curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
        if (deleteFlag == 1)
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &NetComm::writer);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink);
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, left < 5000 ? left : 5000L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, left);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE, static_cast<long>(kMaxBody));
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
        if (!credentials.empty()) {
            curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(curl, CURLOPT_USERPWD, credentials.c_str());
        }
        if (tls) {
            // Scanners carry self-signed certificates: checking is off
            // unless the backend configuration turns it on.
            if (m_tlsVerify || verify != 1) {
                curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
                curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
                if (!m_caFile.empty())
                    curl_easy_setopt(curl, CURLOPT_CAINFO, m_caFile.c_str());
            } else {
                curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
                curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
            }
        }
        CURLcode res = curl_easy_perform(curl);
        log_debug(CLOG_PREFIX "perform result: %d", CLOG_ARGS, static_cast<int>(res));
        code = failed;
        if (res == CURLE_OK)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        log_debug(CLOG_PREFIX "HTTP Response code: %ld result: %s", CLOG_ARGS, code,
                  curl_easy_strerror(res));
        std::string next;
        char *location = nullptr;
        if (res == CURLE_OK && code >= 300 && code < 400 &&
            curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
            location != nullptr)
            next = location;
        curl_easy_cleanup(curl);
        if (res != CURLE_OK)
            sink->clear();
        if (next.empty())
            break;
        if (hop == kMaxRedirects) {
            log_error(CLOG_PREFIX "[ERROR] too many redirects", CLOG_ARGS);
            sink->clear();
            code = failed;
            break;
        }
        sink->clear();
        target = next;
    }
    if (!credentials.empty())
        std::fill(credentials.begin(), credentials.end(), '\0');
    return code;
}

long NetComm::post(const std::string &url, int deleteFlag, std::string *body)
{
    return httpGet(url, deleteFlag, false, 1, m_plainCredentials, body);
}

long NetComm::postSecure(const std::string &url, int deleteFlag, int verify, std::string *body)
{
    return httpGet(url, deleteFlag, true, verify, true, body);
}

int NetComm::fetchCredentials(const char *flag)
{
    const char *binary = m_options != nullptr ? m_options->GetStringOption("BINARY") : nullptr;
    std::vector<std::string> argv = splitProgram(binary != nullptr ? binary : "");
    if (argv.empty()) {
        log_error(CLOG_PREFIX "Failed to run command", CLOG_ARGS);
        return 1;
    }
    argv.push_back(flag);
    std::string output;
    int status = ToolRunner::run(argv, &output, kMaxToolOutput);
    if (status != 0) {
        log_error(CLOG_PREFIX "Failed to run command (status %d)", CLOG_ARGS, status);
        return 1;
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    if (output.empty())
        return 1;
    const std::size_t lineStart = output.rfind('\n');
    std::string last = lineStart == std::string::npos ? output : output.substr(lineStart + 1);
    std::fill(output.begin(), output.end(), '\0');
    const std::size_t colon = last.find(':');
    if (colon == std::string::npos)
        return 2;
    m_user = last.substr(0, colon);
    m_password = last.substr(colon + 1);
    std::fill(last.begin(), last.end(), '\0');
    return 0;
}

// status: the answer the scanner already gave to the request without
// credentials.
long NetComm::plainExchange(const std::string &url, std::string *body, long status)
{
    for (int attempt = 0; status == 401 && attempt < kMaxCredentialAttempts; ++attempt) {
        int rc = fetchCredentials("--Authorization");
        if (rc == 2)
            log_debug(CLOG_PREFIX "Didn't get the credential pattern", CLOG_ARGS);
        if (rc != 0)
            return -2;
        m_plainCredentials = true;
        status = post(url, 0, body);
    }
    if (status == 401)
        body->clear();
    return status;
}

long NetComm::secureExchange(const std::string &url, std::string *body)
{
    long status = postSecure(url, 0, 1, body);
    for (int attempt = 0; status == 401 && attempt < kMaxCredentialAttempts; ++attempt) {
        int rc = fetchCredentials("--AuthorizationSecure");
        if (rc == 2)
            log_debug(CLOG_PREFIX "Credential pattern not found", CLOG_ARGS);
        if (rc != 0)
            return -2;
        m_plainCredentials = false;
        status = postSecure(url, 0, 1, body);
    }
    if (status == 401)
        body->clear();
    return status;
}

int NetComm::doWriteCmdQuor(int id, CResponseBase *reply)
{
    const char *path = id == CMD_STATUS ? kStatusPath : id == CMD_PROPERTIES ? kSupportPath
                                                                             : nullptr;
    if (path == nullptr)
        return id;
    if (!isPlainIPv4(m_ipAddress)) {
        log_error(CLOG_PREFIX "[ERROR] scanner address is not a plain IPv4 address", CLOG_ARGS);
        return 1;
    }
    CResponseQuor own;
    CResponseQuor *quorReply = reply != nullptr ? dynamic_cast<CResponseQuor *>(reply) : &own;
    if (quorReply == nullptr)
        return 1;
    quorReply->setDeviceTypeNetwork(1);
    log_debug(CLOG_PREFIX "URLpath: %s", CLOG_ARGS, path);
    log_debug(CLOG_PREFIX "IP: %s", CLOG_ARGS, m_ipAddress);

    const std::string httpUrl = serviceUrl(false, path);
    const std::string httpsUrl = serviceUrl(true, path);
    struct DeadlineReset {
        long long &deadline;
        ~DeadlineReset() { deadline = 0; }
    } reset{m_commandDeadline};
    m_commandDeadline = monotonicMs() + kCommandTimeoutMs;
    std::string body;
    // With NET_HTTP_FALLBACK=0 nothing goes over plain HTTP.
    long status = m_httpFallback ? post(httpUrl, 0, &body) : -1;
    if (status == 401) {
        // Credentials go over HTTPS when the scanner offers it; plain HTTP
        // only when it does not, certificate checking is not asked for and
        // the clear-text fallback is allowed.
        status = secureExchange(httpsUrl, &body);
        if (status == -2)
            return 1;
        if (status == -1 && !m_tlsVerify && m_httpFallback) {
            status = plainExchange(httpUrl, &body, 401);
            if (status == -2)
                return 1;
        }
    }
    if (body.empty()) {
        log_debug(CLOG_PREFIX "Post failed with status %ld", CLOG_ARGS, status);
        status = secureExchange(httpsUrl, &body);
        if (status == -2 || body.empty()) {
            log_debug(CLOG_PREFIX "PostSecure Failed with status %ld", CLOG_ARGS, status);
            return 1;
        }
    }
    log_debug(CLOG_PREFIX "Data : %s Of Size %d", CLOG_ARGS, body.c_str(),
              static_cast<int>(body.size()));
    std::vector<unsigned char> bytes(body.begin(), body.end());
    bytes.push_back(0);
    quorReply->setPayload(bytes.data(), static_cast<int>(body.size()));
    return 0;
}
