// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// NetComm itself: construction, the setters, the selection of a device, the
// start of a job's pages and handing out the decoded page (the first-data
// steps of the interface have nothing to do on the network).  Discovery messages, discovery, scan
// jobs, page files, post-processing and web services each have a file of their own
// (NetMdnsMessage.cpp, NetDiscovery.cpp, NetScanJob.cpp, NetPageReader.cpp,
// NetPostProcess.cpp, NetHttp.cpp).
#include "backend/transport/NetComm.h"

#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <mutex>

#include "backend/command/CResponse.h"
#include "backend/command/ICommand.h"
#include "backend/config/SaneConfReader.h"
#include "backend/config/ScannerModel.h"
#include "backend/image/DataBuffer.h"
#include "backend/image/ImageData.h"
#include "backend/transport/NetCommInternal.h"
#include "backend/transport/ToolRunner.h"

using netcomm::kMdnsPort;

namespace {

// readBand hands out at most this many bytes per call. For example, a 40000-byte image goes out as
// 16384, 16384 and 7232 bytes, and the next call returns 1.
const int kImageChunk = 16384;

std::mutex g_curlLock;
// Counts the live uses of curl's process-wide state across all transports and the backend, so
// curl_global_init and curl_global_cleanup run once per span of use.
int g_curlUses = 0;  // guarded by g_curlLock

std::mutex g_addressLock;
std::map<std::string, std::string> g_addresses;  // guarded by g_addressLock

}  // namespace

void NetComm::AcquireCurl()
{
    std::lock_guard<std::mutex> lock(g_curlLock);
    // The post-increment tests the old count, so only the 0 to 1 step initialises curl.
    if (g_curlUses++ == 0)
        curl_global_init(CURL_GLOBAL_ALL);
}

void NetComm::ReleaseCurl()
{
    std::lock_guard<std::mutex> lock(g_curlLock);
    // A release with no matching acquire leaves the count at 0 instead of going negative. Cleanup
    // runs only when the last use is dropped.
    if (g_curlUses > 0 && --g_curlUses == 0)
        curl_global_cleanup();
}

void NetComm::RememberAddress(const std::string &name, const std::string &address)
{
    std::lock_guard<std::mutex> lock(g_addressLock);
    // The last address recorded for a name replaces any earlier one.
    g_addresses[name] = address;
}

std::string NetComm::AddressOf(const std::string &name)
{
    std::lock_guard<std::mutex> lock(g_addressLock);
    auto it = g_addresses.find(name);
    // An unknown name gives "", which setDevice treats as "not in the book".
    return it == g_addresses.end() ? std::string() : it->second;
}

void NetComm::ForgetAddresses()
{
    std::lock_guard<std::mutex> lock(g_addressLock);
    g_addresses.clear();
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

NetComm::NetComm(const SaneConfReader *conf)
    : m_deviceName(nullptr), m_familyId(-1), m_quor(0), m_pageCounter(0), m_toolStarted(0),
      m_interpolate(0), m_imageHeight(0), m_imageWidth(0), m_fileDpi(0), m_pageFile(nullptr),
      m_options(nullptr), m_command(nullptr), m_imageSize(0), m_readPos(nullptr), m_image(nullptr),
      m_plainCredentials(false), m_tlsVerify(false), m_discoveryAddress("255.255.255.255"),
      m_discoveryPort(kMdnsPort), m_localPort(kMdnsPort), m_discoveryWindowMs(5000),
      m_discoveryQuietMs(500), m_httpFallback(true), m_httpPort(0), m_httpsPort(0),
      m_commandDeadline(0)
{
    // Zeroed so that getIPAddress returns "" until an address is set.
    memset(m_ipAddress, 0, sizeof(m_ipAddress));
    if (conf != nullptr) {
        const char *verify = conf->getConfigValue("NET_TLS_VERIFY");
        const char *ca = conf->getConfigValue("NET_TLS_CAFILE");
        const char *fallback = conf->getConfigValue("NET_HTTP_FALLBACK");
        // Only the exact text "1" turns verification on. A missing key or any other value keeps it
        // off.
        m_tlsVerify = verify != nullptr && strcmp(verify, "1") == 0;
        // Plain HTTP stays allowed unless the value is exactly "0".
        m_httpFallback = fallback == nullptr || strcmp(fallback, "0") != 0;
        if (ca != nullptr)
            m_caFile = ca;
    }
    // Each instance holds one curl use for its whole life. The destructor gives it back.
    AcquireCurl();
}

NetComm::~NetComm()
{
    closePageFile();
    releaseImage();
    // Removes the private directory of a job still in progress, so its page files do not outlive
    // the transport.
    if (!m_workDir.empty())
        ToolRunner::removeTree(m_workDir);
    // The name was taken over from setDevice as a new[] array.
    delete[] m_deviceName;
    ReleaseCurl();
}

// ---------------------------------------------------------------------------
// The command set, the model and the address
// ---------------------------------------------------------------------------

int NetComm::setCommand(ICommand *command)
{
    // NULL clears both the command and its options, so no stale config reader stays in use.
    if (command == nullptr) {
        m_command = nullptr;
        m_options = nullptr;
        return TR_MISSING_ARGUMENT;
    }
    m_command = command;
    // The options follow the command's config reader. A later setModel with a store replaces them.
    m_options = command->getConfigReader();
    return TR_SUCCESS;
}

ICommand *NetComm::getCommand()
{
    return m_command;
}
const char *NetComm::getIPAddress()
{
    return m_ipAddress;
}

void NetComm::setIPAddress(const char *address)
{
    log_debug(CLOG_PREFIX "old: %s", CLOG_ARGS, m_ipAddress);
    memset(m_ipAddress, 0, sizeof(m_ipAddress));
    if (address != nullptr)
        snprintf(m_ipAddress, sizeof(m_ipAddress), "%s", address);
    log_debug(CLOG_PREFIX "new: %s", CLOG_ARGS, m_ipAddress);
}

void NetComm::setModel(const ScannerModel &model, ConfigReader *store)
{
    m_quor = model.isQuor() ? 1u : 0u;
    if (store != nullptr)
        m_options = store;
}

void NetComm::setDiscoveryTarget(const char *address, unsigned short port, unsigned short localPort)
{
    // NULL returns to the broadcast default.
    m_discoveryAddress = address != nullptr ? address : "255.255.255.255";
    m_discoveryPort = port;
    m_localPort = localPort;
}

// ---------------------------------------------------------------------------
// The selected device and its page
// ---------------------------------------------------------------------------

int NetComm::setDevice(char *deviceName)
{
    if (deviceName == nullptr)
        return TR_MISSING_ARGUMENT;
    // The same pointer passed again is kept, not freed. Freeing it would leave m_deviceName
    // dangling.
    if (deviceName != m_deviceName) {
        delete[] m_deviceName;
        m_deviceName = deviceName;
    }
    memset(m_ipAddress, 0, sizeof(m_ipAddress));
    // Reset before the lookup, so a device that cannot be resolved is left with "" and -1.
    m_familyId = -1;
    const std::string known = AddressOf(deviceName);
    // A name from the address book, or a "SPECIFY_DEVICE" pseudo name, skips discovery. For a
    // pseudo name the address may be "" here and come later from the scan settings in start.
    if (!known.empty() || strstr(deviceName, "SPECIFY_DEVICE") != nullptr) {
        setIPAddress(known.c_str());
        log_debug(CLOG_PREFIX "IP ADDRESS entered - %s\n", CLOG_ARGS, m_ipAddress);
        return TR_SUCCESS;
    }
    log_debug(CLOG_PREFIX "discovery is needed to resolve non-pseudo network device...", CLOG_ARGS);
    // The record belongs to the caller and is deleted once its address and family are copied.
    NValueObjects *record = getScanner(deviceName);
    if (record != nullptr) {
        setIPAddress(record->getIp().c_str());
        m_familyId = static_cast<int>(record->getFamilyId());
        log_debug(CLOG_PREFIX "IP ADDRESS got - %s", CLOG_ARGS, m_ipAddress);
        delete record;
    } else {
        log_debug(CLOG_PREFIX "[WARN] matching device NOT found for %s", CLOG_ARGS, deviceName);
    }
    // Success even when discovery found nothing. The address then stays "".
    return TR_SUCCESS;
}

int NetComm::openDevice()
{
    return TR_SUCCESS;
}

int NetComm::start(const ScanSettings &settings)
{
    m_settings = settings;
    log_debug(CLOG_PREFIX "counter: %d", CLOG_ARGS, m_pageCounter);
    // Reported once: the flag is cleared, so the following start begins a new job.
    if (m_pageCounter == 0 && m_feederEmptied) {
        m_feederEmptied = false;
        log_debug(CLOG_PREFIX "feeder job done: the feeder is empty", CLOG_ARGS);
        return TR_NO_DOCS;
    }
    if (m_pageCounter == 0) {
        // An address in the settings replaces the resolved one, and only when a job begins.
        if (!m_settings.address.empty())
            setIPAddress(m_settings.address.c_str());
        log_debug(CLOG_PREFIX "initial scanning...", CLOG_ARGS);
        return m_quor ? scanQuor() : scan();
    }
    return nextPage();
}

void NetComm::cancel(bool wholeJob)
{
    releaseImage();
    // Ends the job only when one has left state behind: pages counted, a finished feeder job or a
    // working directory.
    if (wholeJob && (m_pageCounter != 0 || m_feederEmptied || !m_workDir.empty())) {
        log_debug(CLOG_PREFIX "dropping the pages of the cancelled job", CLOG_ARGS);
        endJob();
    }
}

int NetComm::closeDevice()
{
    closePageFile();
    // While a job's pages are still being fetched, its directory is kept for the next start.
    if (m_pageCounter != 0)
        return 0;
    return removeDir();
}

int NetComm::readBand(int *length, DataBuffer *out, ImageData *attrs)
{
    if (length != nullptr)
        *length = 0;
    // Bytes already handed out, taken from the read position's offset into the image.
    const unsigned long long done =
        m_image != nullptr ? static_cast<unsigned long long>(m_readPos - m_image) : 0;
    // With no image, or the whole image handed out, the image is freed and 1 reports the end.
    // Every further call returns 1 again.
    if (m_image == nullptr || done >= m_imageSize) {
        releaseImage();
        return 1;
    }
    // The attributes' buffer, when given, takes precedence over out.
    DataBuffer *target = attrs != nullptr ? &attrs->m_buffer : out;
    if (target == nullptr || length == nullptr)
        return TR_MISSING_ARGUMENT;
    const unsigned long long left = m_imageSize - done;
    // The last chunk is the remainder. For example, with 7232 bytes left, n is 7232, not
    // kImageChunk.
    const int n =
        left < static_cast<unsigned long long>(kImageChunk) ? static_cast<int>(left) : kImageChunk;
    target->SetRawData(m_readPos, n);
    m_readPos += n;
    *length = n;
    return 0;
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

int NetComm::writeCommand(int commandId, CResponseBase *response)
{
    // A classic network scanner takes no commands: the scan tool does the
    // whole job.
    return m_quor ? doWriteCmdQuor(commandId, response) : TR_NOT_SUPPORTED;
}
