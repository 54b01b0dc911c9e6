// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/transport/IOComm.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <pthread.h>
#include <sys/mman.h>

#include "backend/command/CResponse.h"
#include "backend/command/CResponseQuor.h"
#include "backend/command/ICommand.h"
#include "backend/config/ConfigReader.h"
#include "backend/config/SaneConfReader.h"
#include "backend/config/ScannerModel.h"
#include "backend/image/DataBuffer.h"
#include "backend/image/DecompDozezo.h"
#include "backend/image/ImageData.h"
#include "backend/image/ScanRecordDataMgr.h"
#include "backend/config/OptionKeys.h"
#include "backend/image/BandStream.h"

namespace {

const unsigned kNone = static_cast<unsigned>(-1);
// Largest JSON document accepted after a Quor reply header.
const int kMaxJsonPayload = 16 * 1024 * 1024;
// Largest band edge (pixels or lines) accepted from a compressed stream.
const unsigned kMaxBandEdge = 65536;

// A block from a malloc-based interface (getCommand, the page cache).
typedef std::unique_ptr<unsigned char, decltype(&free)> MallocBytes;

// readBand answers with the status of a scan record; a failed allocation
// there is status 2, "out of memory", which the session reports as
// SANE_STATUS_NO_MEM.
const int kRecordOutOfMemory = 2;

// The name list of getScanners: a malloc'ed array of malloc'ed names, as
// its callers take and free it (see Device.h). Freed here unless released.
class NameList {
public:
    explicit NameList(int capacity)
        : m_names(static_cast<char **>(calloc(capacity, sizeof(char *)))), m_count(0)
    {}
    ~NameList()
    {
        // Runs only over the slots that add filled; the calloc'ed slots past m_count are never
        // read. After release both fields are cleared, so nothing is freed here and the caller
        // owns the array and every name in it.
        for (int i = 0; i < m_count; ++i)
            free(m_names[i]);
        free(m_names);
    }
    NameList(const NameList &) = delete;
    NameList &operator=(const NameList &) = delete;
    bool valid() const { return m_names != nullptr; }
    int count() const { return m_count; }
    // No bound check: the caller keeps the number of adds at or below the capacity given to the
    // constructor (getScanners stops its loop at count() == total).
    void add(char *name) { m_names[m_count++] = name; }
    // Hands the array and its names to the caller and leaves this object empty, so the
    // destructor's loop runs zero times and free gets a null pointer.
    char **release()
    {
        char **names = m_names;
        m_names = nullptr;
        m_count = 0;
        return names;
    }

private:
    char **m_names;
    int m_count;
};

// Reads four bytes most significant first, as the band headers store their fields. For example,
// bytes 00 00 01 02 give 258.
unsigned beU32(const unsigned char *p)
{
    return (static_cast<unsigned>(p[0]) << 24) | (static_cast<unsigned>(p[1]) << 16) |
           (static_cast<unsigned>(p[2]) << 8) | p[3];
}

// Reads four bytes least significant first and reinterprets the result as signed, as the page
// start record stores its geometry. For example, bytes 2C 01 00 00 give 300.
int leI32(const unsigned char *p)
{
    return static_cast<int>(static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8) |
                            (static_cast<unsigned>(p[2]) << 16) |
                            (static_cast<unsigned>(p[3]) << 24));
}

// Copies at most size - 1 bytes and always terminates, so a longer source is cut rather than
// overrun. For example, size 4 and "abcdef" give "abc". A null source gives an empty string, and a
// null or empty destination is left alone.
void copyText(char *dst, int size, const char *src)
{
    if (dst == nullptr || size <= 0)
        return;
    const size_t n = src ? strnlen(src, static_cast<size_t>(size) - 1) : 0;
    if (n > 0)
        memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

// Maps the status byte of a scan record (byte 8 of the message) to log text. The numbers match the
// cases of readJob's switch; the text is used only for logging.
const char *IOComm::recordStatusText(int status)
{
    switch (status) {
    case 0: return "scan in progress";
    case 1: return "scan completed successfully";
    case 2: return "job end marker: scan aborted; out of memory in device";
    case 3: return "job end marker: scan aborted; host-initiated abort";
    case 4: return "job end marker: scan aborted; device-initiated abort";
    case 5: return "job end marker: scan aborted; paper jam";
    case 6: return "job end marker: communications error";
    case 7: return "page end marker";
    case 8: return "job start marker";
    case 9: return "page start marker";
    default: return "unknown status";
    }
}

// The wrapper is allocated without throwing. If that fails, m_usb is null, the constructor skips
// the bus scan, and the methods that need the wrapper return an error instead.
IOComm::IOComm() : IOComm(new (std::nothrow) UsbWrapper()) {}

// Endpoints and ids start as kNone, meaning not known until openDevice, and the open state starts
// at -1, which is neither 1 (open) nor the 0 that a close leaves. The bus list taken here is a
// snapshot; isSelectedDeviceActive takes a new one before each open.
IOComm::IOComm(UsbWrapper *usb)
    : m_device(nullptr), m_busses(nullptr), m_handle(nullptr), m_openState(-1), m_vid(kNone),
      m_pid(kNone), m_interface(0), m_readEp(kNone), m_writeEp(kNone), m_deviceName(nullptr),
      m_command(nullptr), m_rawData(nullptr), m_config(nullptr), m_cachedPageGiven(0),
      m_cachedPageMode(0), m_decompRemaining(0), m_decompPos(nullptr), m_decompStart(nullptr),
      m_pageMapping(nullptr), m_pageMappingSize(0), m_quor(0), m_pageEndedWithData(0), m_usb(usb),
      m_carryLen(0), m_carryPos(0)
{
    m_busName[0] = '\0';
    m_devName[0] = '\0';
    if (m_usb != nullptr) {
        m_usb->usb_init();
        m_usb->usb_find_busses();
        m_usb->usb_find_devices();
        m_busses = m_usb->usb_get_busses();
    }
}

IOComm::~IOComm()
{
    log_debug(CLOG_PREFIX "closing progress dialog(if any)", CLOG_ARGS);
    // The order matters: the reading thread of a streamed page still uses the handle, so it is
    // stopped before the device is closed, and m_usb is deleted last because closeDevice and the
    // other steps before it call through it.
    if (m_display.isStarted())
        m_display.stop();
    stopPageStream();
    if (m_openState == 1)
        closeDevice();
    log_debug(CLOG_PREFIX "clearing cached page(if any)", CLOG_ARGS);
    m_pageCache.clearPages();
    delete m_rawData;
    releaseDecompressed();
    dropPageBuffer();
    delete m_usb;
    delete[] m_deviceName;
}

int IOComm::getOption(const char *key)
{
    // Gives 0 for every key until setModel has supplied a configuration.
    return m_config != nullptr ? m_config->GetIntOption(key) : 0;
}

int IOComm::start(const ScanSettings &settings)
{
    // A new scan starts with no page announced to follow. When openDevice found cached pages,
    // nothing is read from the device: readBand hands out the cache instead.
    m_jobPageFollows = false;
    setScanSettings(settings);
    if (m_openedOnCache)
        return TR_SUCCESS;
    const int r = readAndDecompressData();
    if (r != 0) {
        log_debug(CLOG_PREFIX "Error Reading Dozezo Data from Scanner: ret = %d", CLOG_ARGS, r);
        // Only the out-of-memory status is kept as it is; any other nonzero status from reading or
        // decoding is reported as a read error.
        return r == TR_NO_MEMORY ? TR_NO_MEMORY : TR_READ_ERROR;
    }
    if (consumeScannerData() != 0) {
        log_debug(CLOG_PREFIX "Error consuming data from scanner", CLOG_ARGS);
        return TR_READ_ERROR;
    }
    return TR_SUCCESS;
}

void IOComm::setScanSettings(const ScanSettings &settings)
{
    m_settings = settings;
    // Each new scan starts with blocking reads until something sets the flag again.
    m_nonBlocking.store(false);
}

void IOComm::cancel(bool wholeJob)
{
    m_jobPageFollows = false;
    // A whole-job cancel also empties the page cache, so pages of the cancelled feeder job are not
    // handed out to the next session; a page cancel only ends the current stream.
    if (wholeJob)
        dropCachedJob();  // stops the stream first
    else
        stopPageStream();
}

// The cap on a page's bytes is PAGE_LIMIT_FACTOR × width × height × channels, plus
// PAGE_LIMIT_SLACK. Width is clamped to 4 × 65536 and height to 1000000 first, so the product
// cannot overflow a long long. Colour depth 2 counts three channels and every other depth counts
// one. For example, a 2550 × 3300 colour page gives PAGE_LIMIT_FACTOR × 25245000 +
// PAGE_LIMIT_SLACK. A width or height of zero or less gives the slack alone.
size_t IOComm::pageByteLimit()
{
    const ScanSettings &scan = scanSettings();
    long long width = scan.geometry.pixelsPerLine;
    long long height = scan.geometry.height;
    const long long channels = scan.colorDepth == 2 ? 3 : 1;
    if (width <= 0 || height <= 0)
        return PAGE_LIMIT_SLACK;
    width = std::min<long long>(width, 4LL * kMaxBandEdge);
    height = std::min<long long>(height, 1000000);
    return static_cast<size_t>(PAGE_LIMIT_FACTOR * width * height * channels) + PAGE_LIMIT_SLACK;
}

void IOComm::releaseDecompressed()
{
    // The kernel is told only while a decoded page is held. MADV_FREE is tried where it is
    // defined, with MADV_DONTNEED as the fallback when it fails. After either call the pages may
    // read as zeros or as the old bytes, which is why a reused mapping is never assumed to be
    // zeroed.
    if (m_decompStart != nullptr && m_pageMapping != nullptr) {
        // The mapping stays for the next page of the session, but its
        // memory is the system's again the moment it needs it.
#ifdef MADV_FREE
        if (madvise(m_pageMapping, m_pageMappingSize, MADV_FREE) != 0)
#endif
            madvise(m_pageMapping, m_pageMappingSize, MADV_DONTNEED);
    }
    // Clearing the cursor is what readBand and handOutDecodedPiece test to know that no decoded
    // page is being handed out.
    m_decompStart = nullptr;
    m_decompPos = nullptr;
    m_decompRemaining = 0;
}

// The decoded page lives in one anonymous mapping, backed by huge pages where
// the system allows it (filling ~100 MB then costs a few dozen page faults
// instead of one per 4 KiB), and kept for the following pages of the
// session. *fresh tells that the memory is all zeros; a kept mapping holds
// whatever the last page left (or zeros where the system took it back).
unsigned char *IOComm::acquirePageBuffer(size_t bytes, bool *fresh)
{
    // A mapping at least as large as the request is reused as it is, with fresh set to false. A
    // smaller one is unmapped and replaced. A new anonymous mapping is zero-filled, hence fresh
    // set to true. When mmap fails the old mapping is already gone and null is returned.
    if (m_pageMapping != nullptr && m_pageMappingSize >= bytes) {
        *fresh = false;
        return m_pageMapping;
    }
    dropPageBuffer();
    void *mapping =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
#ifdef MADV_HUGEPAGE
    // Huge pages are only a hint; the result of the call is not checked and the mapping works
    // without them.
    madvise(mapping, bytes, MADV_HUGEPAGE);
#endif
    m_pageMapping = static_cast<unsigned char *>(mapping);
    m_pageMappingSize = bytes;
    *fresh = true;
    return m_pageMapping;
}

void IOComm::dropPageBuffer()
{
    // Unmaps with the size recorded when the mapping was made, then clears both fields so a second
    // call does nothing.
    if (m_pageMapping != nullptr)
        munmap(m_pageMapping, m_pageMappingSize);
    m_pageMapping = nullptr;
    m_pageMappingSize = 0;
}

bool IOComm::compressedPages()
{
    // Decoding applies only when the command asks for compression 1 and the depth is 1 or 2. Every
    // other combination is handed out as raw data.
    if (m_command == nullptr || m_command->getCompression() != 1)
        return false;
    const int depth = scanSettings().colorDepth;
    return depth == 1 || depth == 2;
}

bool IOComm::cachesJob()
{
    // Feeder jobs are read to the end and cached only for models other than the Quor kind whose
    // model allows it, and only when the scan source is non-zero.
    return m_quor == 0 && m_cachesFeederJobs && scanSettings().source != 0;
}

bool IOComm::isScanRecord(const unsigned char *bytes, int length)
{
    // Matches the three-byte prefix of a scan record; inputs shorter than three bytes, or null,
    // never match.
    return bytes != nullptr && length >= 3 && bytes[0] == 0x1B && bytes[1] == 0x53 &&
           bytes[2] == 0x02;
}

// A device of class 0xFF qualifies on any interface index without its descriptors being looked at.
// A device of class 0 is judged by the class of the first alternate setting of interface i in
// configuration 0. Any other device class never qualifies.
bool IOComm::interfaceQualifies(usb_device *dev, int i)
{
    const int cls = dev->descriptor.bDeviceClass;
    if (cls == 0xFF)
        return true;
    if (cls != 0 || dev->config == nullptr || i >= dev->config[0].bNumInterfaces ||
        dev->config[0].interface == nullptr)
        return false;
    const usb_interface &itf = dev->config[0].interface[i];
    if (itf.num_altsetting < 1 || itf.altsetting == nullptr)
        return false;
    const int ic = itf.altsetting[0].bInterfaceClass;
    return ic == 0x00 || ic == 0x10 || ic == 0xFF;
}

// Takes ownership of deviceName: the previous name is freed with delete[] unless the same pointer
// is passed again, and the last one is freed by the destructor. Only names containing "libusb" set
// the bus and device names, from the second and third ':'-separated fields of a copy cut to 256
// characters. For example, "V/M/libusb:001:004" gives bus "001" and device "004". Other names
// leave the previous bus and device names in place.
int IOComm::setDevice(char *deviceName)
{
    if (deviceName == nullptr)
        return TR_MISSING_ARGUMENT;
    if (m_deviceName != deviceName)
        delete[] m_deviceName;
    m_deviceName = deviceName;
    if (strstr(deviceName, "libusb") != nullptr) {
        char copy[257];
        snprintf(copy, sizeof(copy), "%s", deviceName);
        char *save = nullptr;
        char *token = strtok_r(copy, ":", &save);
        for (int i = 1; token != nullptr && i <= 2; ++i) {
            token = strtok_r(nullptr, ":", &save);
            if (token == nullptr)
                break;
            snprintf(i == 1 ? m_busName : m_devName, sizeof(m_busName), "%s", token);
        }
    }
    return TR_SUCCESS;
}

// Gives kNone, converted to int, until openDevice has found the device.
int IOComm::getVid()
{
    return static_cast<int>(m_vid);
}
int IOComm::getPid()
{
    return static_cast<int>(m_pid);
}

// Looks the selected bus and device names up in the last bus snapshot; both ids stay -1 when the
// device is not in it.
void IOComm::attachedIds(int *vid, int *pid)
{
    *vid = -1;
    *pid = -1;
    for (usb_bus *bus = m_busses; bus != nullptr; bus = bus->next)
        for (usb_device *dev = bus->devices; dev != nullptr; dev = dev->next)
            if (strcmp(bus->dirname, m_busName) == 0 && strcmp(dev->filename, m_devName) == 0) {
                *vid = dev->descriptor.idVendor;
                *pid = dev->descriptor.idProduct;
                return;
            }
}

// which 98 reads the manufacturer string and which 99 the product string. A descriptor without
// that string returns 96 or 97 and leaves the buffer untouched, so callers pre-fill a default. A
// failed string read writes an "Unknown" text instead, one manufacturer string is replaced by a
// shorter form, and any other which value returns 0 without writing anything.
int IOComm::getNameDev(usb_device *dev, usb_dev_handle *handle, char *buffer, int size, int which)
{
    if (dev == nullptr || m_usb == nullptr)
        return TR_MISSING_ARGUMENT;
    char text[500];
    if (which == 98) {
        if (dev->descriptor.iManufacturer == 0)
            return 96;
        memset(text, 0, sizeof(text));
        if (m_usb->usb_get_string_simple(handle, dev->descriptor.iManufacturer, text,
                                         sizeof(text)) < 0)
            copyText(buffer, size, "Unknown Vendor");
        else if (strcmp(text, "Norvale International") == 0)
            copyText(buffer, size, "Norvale");
        else
            copyText(buffer, size, text);
    } else if (which == 99) {
        if (dev->descriptor.iProduct == 0)
            return 97;
        memset(text, 0, sizeof(text));
        if (m_usb->usb_get_string_simple(handle, dev->descriptor.iProduct, text, sizeof(text)) < 0)
            copyText(buffer, size, "Unknown Scanner");
        else
            copyText(buffer, size, text);
    }
    return 0;
}

// Uses the device and handle of the open session; without a found device this returns
// TR_MISSING_ARGUMENT.
int IOComm::getProductName(char *buffer, int size)
{
    return getNameDev(m_device, m_handle, buffer, size, 99);
}

int IOComm::getVendorName(char *buffer, int size)
{
    return getNameDev(m_device, m_handle, buffer, size, 98);
}

// Works in two passes over the bus snapshot. The first counts each qualifying interface of a
// device the configuration reader lists by vendor and product id. The second opens each such
// device and builds a name "vendor/product/libusb:bus:device", cut to 254 characters. A device
// with two qualifying interfaces gives two entries. A null conf supports nothing, giving a count
// of 0 and success.
int IOComm::getScanners(char ***names, int *count, void *conf)
{
    log_debug(CLOG_PREFIX CLOG_METHOD_START, CLOG_ARGS);
    if (names == nullptr || count == nullptr || m_usb == nullptr)
        return TR_MISSING_ARGUMENT;
    *names = nullptr;
    *count = 0;
    const SaneConfReader *reader = static_cast<const SaneConfReader *>(conf);
    auto supported = [&](usb_device *dev) {
        return reader != nullptr &&
               reader->isFound(dev->descriptor.idVendor, dev->descriptor.idProduct);
    };
    auto interfaces = [](usb_device *dev) {
        return dev->config != nullptr ? static_cast<int>(dev->config[0].bNumInterfaces) : 0;
    };
    int total = 0;
    for (usb_bus *bus = m_busses; bus != nullptr; bus = bus->next)
        for (usb_device *dev = bus->devices; dev != nullptr; dev = dev->next)
            for (int i = 0; i < interfaces(dev); ++i)
                if (interfaceQualifies(dev, i) && supported(dev))
                    ++total;
    // With nothing found, *names stays null and *count 0, and no allocation is made.
    if (total == 0)
        return TR_SUCCESS;
    NameList list(total);
    if (!list.valid())
        return TR_NO_MEMORY;
    int result = TR_SUCCESS;
    for (usb_bus *bus = m_busses; bus != nullptr && result == TR_SUCCESS; bus = bus->next) {
        for (usb_device *dev = bus->devices; dev != nullptr && result == TR_SUCCESS;
             dev = dev->next) {
            // The count check keeps the adds within the capacity counted in the first pass.
            for (int i = 0; i < interfaces(dev) && list.count() < total; ++i) {
                if (!interfaceQualifies(dev, i) || !supported(dev))
                    continue;
                usb_dev_handle *h = m_usb->usb_open(dev);
                // Any device that fails to open ends the whole listing; the entries made so far
                // are freed with the list.
                if (h == nullptr) {
                    log_error(CLOG_PREFIX "usb_open() returning NULL!!!", CLOG_ARGS);
                    result = TR_MISSING_ARGUMENT;
                    break;
                }
                // Goes into the list, which its caller frees.
                char *entry = static_cast<char *>(malloc(255));
                if (entry == nullptr) {
                    m_usb->usb_close(h);
                    result = TR_NO_MEMORY;
                    break;
                }
                // The defaults stay when the descriptor has no string of that kind, since
                // getNameDev then returns without writing.
                char vendor[500] = "Unknown Vendor";
                char product[500] = "Unknown Scanner";
                getNameDev(dev, h, vendor, sizeof(vendor), 98);
                getNameDev(dev, h, product, sizeof(product), 99);
                const std::string text = std::string(vendor) + "/" + product +
                                         "/libusb:" + bus->dirname + ":" + dev->filename;
                copyText(entry, 255, text.c_str());
                log_debug(CLOG_PREFIX "found %s", CLOG_ARGS, entry);
                list.add(entry);
                m_usb->usb_close(h);
            }
        }
    }
    // On failure *names stays null: the list's destructor frees the partial entries.
    if (result != TR_SUCCESS)
        return result;
    *count = list.count();
    *names = list.release();
    log_debug(CLOG_PREFIX CLOG_METHOD_END "%d", CLOG_ARGS, 0);
    return TR_SUCCESS;
}

// Takes a new bus snapshot and looks for the selected bus and device names. When they are gone but
// a device with the same vendor and product ids is present, that device's names are taken over and
// the old handle is closed, so the next openDevice opens it anew. When neither is found, the
// device is reported absent.
int IOComm::isSelectedDeviceActive()
{
    if (m_usb == nullptr)
        return TR_DEVICE_NOT_PRESENT;
    m_usb->usb_init();
    m_usb->usb_find_busses();
    m_usb->usb_find_devices();
    m_busses = m_usb->usb_get_busses();
    for (usb_bus *bus = m_busses; bus != nullptr; bus = bus->next)
        for (usb_device *dev = bus->devices; dev != nullptr; dev = dev->next)
            if (strcmp(bus->dirname, m_busName) == 0 && strcmp(dev->filename, m_devName) == 0) {
                // Only an open session keeps m_device; a closed one gets it from openDevice.
                if (m_openState == 1)
                    m_device = dev;  // the record of an attached device keeps its address
                return TR_SUCCESS;
            }
    // The record of the selected device may be gone with it.
    m_device = nullptr;
    if (isDevicePresent()) {
        log_debug(CLOG_PREFIX "device present but on another interface", CLOG_ARGS);
        changeUSBDeviceInfo();
        return TR_SUCCESS;
    }
    log_error(CLOG_PREFIX "Selected device not present", CLOG_ARGS);
    return TR_DEVICE_NOT_PRESENT;
}

// The ids are known only once openDevice has found the device, so before that this always answers
// 0.
int IOComm::isDevicePresent()
{
    if (m_vid == kNone || m_pid == kNone)
        return 0;
    for (usb_bus *bus = m_busses; bus != nullptr; bus = bus->next)
        for (usb_device *dev = bus->devices; dev != nullptr; dev = dev->next)
            if (dev->descriptor.idVendor == m_vid && dev->descriptor.idProduct == m_pid)
                return 1;
    return 0;
}

// If several devices share the ids, the last one in the snapshot wins. The open state is set to 0
// so that openDevice takes its open path again instead of using the closed handle.
int IOComm::changeUSBDeviceInfo()
{
    for (usb_bus *bus = m_busses; bus != nullptr; bus = bus->next)
        for (usb_device *dev = bus->devices; dev != nullptr; dev = dev->next)
            if (dev->descriptor.idVendor == m_vid && dev->descriptor.idProduct == m_pid) {
                copyText(m_busName, sizeof(m_busName), bus->dirname);
                copyText(m_devName, sizeof(m_devName), dev->filename);
            }
    // The old handle belongs to the unplugged device.
    if (m_handle != nullptr && m_usb != nullptr)
        m_usb->usb_close(m_handle);
    m_handle = nullptr;
    m_device = nullptr;
    m_openState = 0;
    return 0;
}

// Runs before every Write as well as at the start of a session. Each call resets the raw page
// count, quiet tracking and cached-page flags before checking that the device is still there. An
// already open device is not reopened. Otherwise the device is found and opened, an interface is
// claimed, and its endpoints are recorded.
int IOComm::openDevice()
{
    m_rawPageBytes = 0;
    m_rawPageLimit = 0;
    m_quiet = false;
    m_openedOnCache = false;
    int status = isSelectedDeviceActive();
    if (status != TR_SUCCESS)
        return status;
    int result = TR_SUCCESS;
    if (m_openState == 1) {
        log_debug(CLOG_PREFIX " -> usb device opened", CLOG_ARGS);
    } else {
        usb_device *found = nullptr;
        for (usb_bus *bus = m_busses; bus != nullptr && found == nullptr; bus = bus->next)
            for (usb_device *dev = bus->devices; dev != nullptr; dev = dev->next)
                if (strcmp(bus->dirname, m_busName) == 0 && strcmp(dev->filename, m_devName) == 0) {
                    found = dev;
                    break;
                }
        if (found == nullptr) {
            log_error(CLOG_PREFIX " -> unable to open selected device %s:%s", CLOG_ARGS, m_busName,
                      m_devName);
            return TR_DEVICE_NOT_PRESENT;
        }
        m_device = found;
        m_vid = found->descriptor.idVendor;
        m_pid = found->descriptor.idProduct;
        m_handle = m_usb->usb_open(found);
        if (m_handle == nullptr) {
            log_error(CLOG_PREFIX " -> device open failed", CLOG_ARGS);
            return TR_OPEN_FAILED;
        }
        m_openState = 1;
        m_readEp = kNone;
        m_writeEp = kNone;
        if (found->config != nullptr && found->config[0].bNumInterfaces > 0 &&
            found->config[0].interface != nullptr) {
            const int n = found->config[0].bNumInterfaces;
            // When no interface qualifies, the last one is used.
            int chosen = n - 1;
            for (int i = 0; i < n; ++i)
                if (interfaceQualifies(found, i)) {
                    chosen = i;
                    break;
                }
            const usb_interface &itf = found->config[0].interface[chosen];
            m_interface = chosen;
            if (itf.num_altsetting > 0 && itf.altsetting != nullptr) {
                const usb_interface_descriptor &alt = itf.altsetting[0];
                m_interface = alt.bInterfaceNumber;
                // Each endpoint with the direction bit 0x80 set is an IN (read) endpoint, and any
                // other is OUT (write); when there are several of a kind, the last one listed
                // wins.
                for (int e = 0; e < alt.bNumEndpoints && alt.endpoint != nullptr; ++e) {
                    const unsigned address = alt.endpoint[e].bEndpointAddress;
                    if (address & 0x80)
                        m_readEp = address;
                    else
                        m_writeEp = address;
                }
            }
            // A failure to set the configuration ends the open only when errno is EPERM; any other
            // failure is ignored and the claim is tried anyway.
            if (m_usb->usb_set_configuration(m_handle, found->config[0].bConfigurationValue) < 0 &&
                errno == EPERM) {
                log_error(CLOG_PREFIX " -> setting the configuration is not permitted", CLOG_ARGS);
                m_usb->usb_close(m_handle);
                m_handle = nullptr;
                m_openState = 0;
                return TR_CONFIG_PERMISSION;
            }
        }
        int claim = m_usb->usb_claim_interface(m_handle, m_interface);
        // A busy interface is held by a kernel driver: it is detached and the claim tried once
        // more. If the detach fails, its status becomes the result, but the handle stays open.
        if (claim == -EBUSY) {
            int detach = m_usb->usb_detach_kernel_driver_np(m_handle, m_interface);
            if (detach != 0) {
                const char *why = m_usb->usb_strerror();
                log_error(CLOG_PREFIX " -> unable to release the kernel lock on the interface: %s",
                          CLOG_ARGS, why ? why : "");
                result = detach;
            } else if (m_usb->usb_claim_interface(m_handle, m_interface) != 0) {
                m_usb->usb_close(m_handle);
                m_handle = nullptr;
                m_openState = 0;
                return TR_CLAIM_FAILED;
            }
        } else if (claim != 0) {
            result = claim;
        }
    }
    // Pages left in the cache from an earlier feeder job are handed out before the device is
    // scanned again. TR_CACHED_PAGES tells the caller so, and m_openedOnCache makes start skip
    // reading from the device.
    if (result == TR_SUCCESS) {
        const int pages = m_pageCache.getTotalPages();
        log_debug(CLOG_PREFIX "Total cached pages: %u", CLOG_ARGS, static_cast<unsigned>(pages));
        m_cachedPageGiven = 0;
        m_cachedPageMode = 0;
        if (pages > 0) {
            m_cachedPageMode = 1;
            log_debug(CLOG_PREFIX "Cached pages still exist, must bypass actual device scanning...",
                      CLOG_ARGS);
            m_openedOnCache = true;
            return TR_CACHED_PAGES;
        }
    }
    return result;
}

// The streaming thread is stopped before the handle goes away, since it reads through it. Clearing
// m_pendingCleared lets the next setModel drain pending data again after a reopen.
int IOComm::closeDevice()
{
    m_jobPageFollows = false;
    // The page's reading thread lets go of the device first.
    stopPageStream();
    int result = TR_SUCCESS;
    if (m_openState == 1 && m_handle != nullptr && m_usb != nullptr) {
        if (m_usb->usb_release_interface(m_handle, m_interface) != 0) {
            log_error(CLOG_PREFIX " -> Unable to release interface %s interface num %d", CLOG_ARGS,
                      m_deviceName ? m_deviceName : "", m_interface);
            result = TR_RELEASE_FAILED;
        } else if (getOption(key::USB_RESET_FLAG) == 1) {
            m_usb->usb_reset(m_handle);
        }
        // The handle is closed also when the interface could not be
        // released (device unplugged): it would leak otherwise.
        if (m_usb->usb_close(m_handle) != 0 && result == TR_SUCCESS)
            result = TR_CLOSE_FAILED;
        m_handle = nullptr;
        m_device = nullptr;
        m_openState = 0;
        m_pendingCleared = false;
    }
    // Parser state from a cut-off Quor page would otherwise be carried into the next session's
    // first chunk.
    m_nsdParser.ResetParser();
    // A page broken off by a cancel is not handed out in the next session.
    releaseDecompressed();
    return result;
}

// Opens the device, or checks it, first, so any status other than success, including
// TR_CACHED_PAGES, stops the write.
int IOComm::Write(unsigned char *data, int length)
{
    if (openDevice() != TR_SUCCESS) {
        log_error(CLOG_PREFIX " -> device is closed, open first", CLOG_ARGS);
        return TR_DEVICE_NOT_OPEN;
    }
    if (m_writeEp == kNone)
        return TR_NO_ENDPOINT;
    if (data != nullptr && length > 0)
        log_dump(data, length);
    // All signals are blocked in this thread during the bulk transfer so that a signal cannot
    // break it off, and the old mask is restored straight after.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    int r = m_usb->usb_bulk_write(m_handle, static_cast<int>(m_writeEp),
                                  reinterpret_cast<const char *>(data), length,
                                  static_cast<int>(TR_DEFAULT_READ_TIMEOUT_MS));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (r < 0) {
        const char *why = m_usb->usb_strerror();
        log_error(CLOG_PREFIX " -> write error %d = %s\n", CLOG_ARGS, r, why ? why : "");
        return TR_WRITE_ERROR;
    }
    return TR_SUCCESS;
}

int IOComm::Read(unsigned char *buffer, int *length)
{
    return Read(buffer, length, TR_DEFAULT_READ_TIMEOUT_MS);
}

// A read with no data is retried in steps of at most WATCH_STEP_MS until timeoutMs is used up. For
// example, a time-out of 2.5 × WATCH_STEP_MS runs as steps of one, one and a half step. Only
// -ETIMEDOUT is retried; any other error ends the wait at once, and so does readGivenUp between
// steps.
int IOComm::Read(unsigned char *buffer, int *length, long timeoutMs)
{
    if (m_openState != 1 || m_handle == nullptr)
        return TR_DEVICE_NOT_OPEN;
    if (m_readEp == kNone)
        return TR_NO_ENDPOINT;
    if (buffer == nullptr || length == nullptr || *length <= 0) {
        if (length != nullptr)
            *length = 0;
        return TR_READ_ERROR;
    }
    // A read waits in short steps, so that a cancel request or the end of
    // the page stream ends a long wait (a stalled page) within a step.
    long left = timeoutMs;
    int r = 0;
    for (;;) {
        const long step = left > WATCH_STEP_MS ? WATCH_STEP_MS : left;
        r = m_usb->usb_bulk_read(m_handle, static_cast<int>(m_readEp),
                                 reinterpret_cast<char *>(buffer), *length, static_cast<int>(step));
        if (r != -ETIMEDOUT)
            break;
        left -= step;
        if (left <= 0)
            break;
        if (readGivenUp()) {
            log_debug(CLOG_PREFIX "read given up: the scan is being cancelled", CLOG_ARGS);
            break;
        }
    }
    // The count is clamped to the buffer size given in *length. A return of 0 bytes is treated as
    // a failure, not as an empty success.
    if (r > 0) {
        if (r > *length)
            r = *length;
        *length = r;
        log_dump(buffer, r);
        return TR_SUCCESS;
    }
    *length = 0;
    // readImageChunk tells a time-out from other failures by this flag.
    m_readTimedOut.store(r == -ETIMEDOUT);
    const char *why = m_usb->usb_strerror();
    log_error(CLOG_PREFIX " -> read error %d = %s\n", CLOG_ARGS, r, why ? why : "");
    return TR_READ_ERROR;
}

int IOComm::setCommand(ICommand *command)
{
    // The command is not owned: the destructor does not delete it.
    m_command = command;
    return TR_SUCCESS;
}

ICommand *IOComm::getCommand()
{
    return m_command;
}

void IOComm::setModel(const ScannerModel &model, ConfigReader *store)
{
    m_config = store;
    m_quor = model.isQuor() ? 1 : 0;
    m_cachesFeederJobs = model.cachesFeederJobs();
    m_drainsAfterAbort = model.consumesPendingData();
    // Pending data is drained once per open device, and only for models that ask for it;
    // m_pendingCleared keeps repeated setModel calls from draining again.
    if (model.consumesPendingData() && m_openState == 1 && !m_pendingCleared) {
        log_debug(CLOG_PREFIX "pre-consuming pending data...", CLOG_ARGS);
        clearData();
        m_pendingCleared = true;
        log_debug(CLOG_PREFIX "done pre-consuming pending data", CLOG_ARGS);
    }
}

int IOComm::writeCommand(int commandId, CResponseBase *response)
{
    if (m_command == nullptr) {
        log_error(CLOG_PREFIX " -> command object NULL", CLOG_ARGS);
        return TR_MISSING_ARGUMENT;
    }
    // A start command begins a new raw buffer for handOutPlainData, so framing left from the last
    // scan does not carry over.
    if (commandId == CMD_START) {
        delete m_rawData;
        m_rawData = new (std::nothrow) DataBuffer();
    }
    m_command->setCommandId(commandId);
    unsigned char *built = nullptr;
    int len = 0;
    // getCommand allocates the bytes with malloc; MallocBytes frees them on every path out,
    // including a failed write.
    const int made = m_command->getCommand(&built, &len);
    MallocBytes bytes(built, &free);  // getCommand's block is the caller's to free
    if (made != 0 || !bytes) {
        log_error(CLOG_PREFIX " -> invalid command", CLOG_ARGS);
        return TR_INVALID_COMMAND;
    }
    if (Write(bytes.get(), len) != TR_SUCCESS) {
        log_error(CLOG_PREFIX " -> unable to write command", CLOG_ARGS);
        return TR_WRITE_ERROR;
    }
    bytes.reset();
    const int expected = m_command->getCommandId();
    // The drain follows the abort and comes before the reply wait below, so a reply to the abort
    // itself would be read by the drain.
    if (commandId == CMD_ABORT && m_drainsAfterAbort) {
        // What the scanner still sends is read until it has been quiet for
        // a moment; data that keeps coming keeps the drain going, up to its
        // time limit.
        log_debug(CLOG_PREFIX "draining after the abort", CLOG_ARGS);
        drain();
    }
    // Only command ids 1 to 9 expect a reply; any other id is done once it is written.
    if (expected < 1 || expected > 9)
        return TR_SUCCESS;
    log_debug(CLOG_PREFIX "waiting for response...", CLOG_ARGS);

    std::unique_ptr<CResponseBase> own;
    if (response == nullptr) {
        if (m_quor)
            own.reset(new (std::nothrow) CResponseQuor());
        else
            own.reset(new (std::nothrow) CResponse());
        if (!own)
            return TR_NO_MEMORY;
        response = own.get();
    }
    std::unique_ptr<unsigned char[]> reply(new (std::nothrow) unsigned char[REPLY_BUFFER_SIZE]);
    if (!reply)
        return TR_NO_MEMORY;
    int result = TR_READ_ERROR;
    // Up to three replies are read. A failed read or a reply for another command id leads to a new
    // try, and the last failure's status, or the id of the last mismatched reply, is what is
    // returned.
    for (int attempt = 0; attempt < 3; ++attempt) {
        memset(reply.get(), 0, REPLY_BUFFER_SIZE);
        int got = REPLY_BUFFER_SIZE;
        int r = Read(reply.get(), &got, TR_DEFAULT_READ_TIMEOUT_MS);
        if (r != TR_SUCCESS) {
            result = r;
            continue;
        }
        response->setHeader(reply.get(), got);
        const int id = response->getReply();
        log_debug(CLOG_PREFIX "expected command ID: %d;  command ID from response data: %d",
                  CLOG_ARGS, expected, id);
        if (id != expected) {
            result = id;
            continue;
        }
        // For Quor replies the JSON payload behind the header is read too. A failed payload read
        // ends the tries at once rather than misreading payload bytes as the next header.
        CResponseQuor *quor = m_quor ? dynamic_cast<CResponseQuor *>(response) : nullptr;
        if (quor != nullptr) {
            result = readReplyPayload(quor, reply.get(), got);
            if (result != TR_SUCCESS)
                break;
        }
        log_debug(CLOG_PREFIX "expected reply found", CLOG_ARGS);
        result = TR_SUCCESS;
        break;
    }
    return result;
}

// Reads the payload length from the parsed header. Anything above 16 MiB is refused, and zero or
// less needs no read. The bytes already behind the header in the first transfer are used first,
// and the rest is read in pieces of at most REPLY_BUFFER_SIZE through the caller's reply buffer,
// which is overwritten. For example, with 100 bytes read and a payload of 5000, 100 − HEADER_LEN
// bytes come from the first transfer.
int IOComm::readReplyPayload(CResponseQuor *quor, unsigned char *reply, int got)
{
    int m = 0;
    quor->getPayloadLength(&m);
    if (m > kMaxJsonPayload) {
        log_error(CLOG_PREFIX "[ERROR] JSON payload of %d bytes refused", CLOG_ARGS, m);
        return TR_READ_ERROR;
    }
    if (m <= 0)
        return TR_SUCCESS;
    // One byte more than the payload: the document is logged as text.
    std::unique_ptr<unsigned char[]> json(new (std::nothrow) unsigned char[m + 1]());
    if (!json)
        return TR_NO_MEMORY;
    // Bytes behind the header in the same transfer start the payload.
    int have = got > CResponseQuor::HEADER_LEN ? got - CResponseQuor::HEADER_LEN : 0;
    if (have > m)
        have = m;
    memcpy(json.get(), reply + CResponseQuor::HEADER_LEN, have);
    while (have < m) {
        int want = m - have;
        if (want > REPLY_BUFFER_SIZE)
            want = REPLY_BUFFER_SIZE;
        memset(reply, 0, REPLY_BUFFER_SIZE);
        int n = want;
        const int rr = Read(reply, &n, TR_DEFAULT_READ_TIMEOUT_MS);
        if (rr != TR_SUCCESS)
            return rr;
        // The copy is capped at what was still wanted, so a longer transfer never writes past the
        // payload; the extra bytes are dropped.
        if (n > want)
            n = want;
        memcpy(json.get() + have, reply, n);
        have += n;
    }
    quor->setPayload(json.get(), m);
    log_debug(CLOG_PREFIX "JSON RESPONSE = %s\n", CLOG_ARGS, reinterpret_cast<char *>(json.get()));
    return TR_SUCCESS;
}

// Fills exactly length bytes from the device. Bytes kept from the last read are used first, and
// any surplus of a new read is kept in m_carry for the next call. For example, asking for 8 bytes
// when a read returns 512 copies 8 and keeps 504. On a read error the bytes filled so far stay in
// out, and the error is returned.
int IOComm::fetchData(unsigned length, unsigned char *out)
{
    unsigned filled = 0;
    if (m_carry) {
        unsigned avail = m_carryLen - m_carryPos;
        unsigned take = avail < length ? avail : length;
        memcpy(out, m_carry.get() + m_carryPos, take);
        m_carryPos += take;
        filled = take;
        if (m_carryPos >= m_carryLen)
            dropCarry();
    }
    if (filled >= length)
        return TR_SUCCESS;
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[CHUNK_SIZE]);
    if (!chunk)
        return TR_NO_MEMORY;
    int status = TR_SUCCESS;
    while (filled < length) {
        int got = CHUNK_SIZE;
        log_debug(CLOG_PREFIX "reading chunk (size: %d) from device...", CLOG_ARGS, got);
        status = Read(chunk.get(), &got, TR_DEFAULT_READ_TIMEOUT_MS);
        if (status != TR_SUCCESS) {
            log_error(CLOG_PREFIX "[ERROR] unable to read from device. status: %d", CLOG_ARGS,
                      status);
            break;
        }
        if (got > CHUNK_SIZE)
            got = CHUNK_SIZE;
        unsigned wanted = length - filled;
        unsigned take = static_cast<unsigned>(got) < wanted ? static_cast<unsigned>(got) : wanted;
        memcpy(out + filled, chunk.get(), take);
        filled += take;
        if (static_cast<unsigned>(got) > take) {
            m_carryLen = got - take;
            m_carryPos = 0;
            // If the surplus cannot be kept, those bytes are lost and the call reports out of
            // memory.
            m_carry.reset(new (std::nothrow) unsigned char[m_carryLen]);
            if (!m_carry) {
                m_carryLen = 0;
                status = TR_NO_MEMORY;
            } else {
                memcpy(m_carry.get(), chunk.get() + take, m_carryLen);
            }
            break;
        }
    }
    return status;
}

void IOComm::dropCarry()
{
    m_carry.reset();
    m_carryLen = m_carryPos = 0;
}

// Reads one record: first a header of the command's header length (8 if there is no command or the
// length is outside 8 to 64), then the data length the header gives. Without a command, a header
// whose first byte is 0x1B gives that length in bytes 4 and 5, low byte first. For example, an
// 8-byte header with bytes 4 and 5 of 00 02 gives 512 data bytes and a 520-byte message. The
// message is malloc'ed and belongs to the caller.
int IOComm::fetchMessage(unsigned char **message, unsigned *length)
{
    if (message == nullptr || length == nullptr)
        return TR_MISSING_ARGUMENT;
    *message = nullptr;
    *length = 0;
    int headerLen = m_command != nullptr ? m_command->getHeaderLen() : 8;
    if (headerLen < 8 || headerLen > 64)
        headerLen = 8;
    unsigned char header[64];
    int r = fetchData(static_cast<unsigned>(headerLen), header);
    if (r != TR_SUCCESS) {
        log_error(CLOG_PREFIX "[ERROR] unable to fetch message header. %d", CLOG_ARGS, r);
        return r;
    }
    int dataLen = -1;
    if (m_command != nullptr)
        dataLen = m_command->getESCDataSize(header, headerLen);
    else if (header[0] == 0x1B)
        dataLen = header[4] | (header[5] << 8);
    // A negative length, or a header without 0x1B when there is no command, cannot be framed, and
    // reading stops with TR_NO_MORE_DATA.
    if (dataLen < 0) {
        // Without an ESC header there is no length to go by.
        log_error(CLOG_PREFIX "[ERROR] message header is not a record header", CLOG_ARGS);
        return TR_NO_MORE_DATA;
    }
    unsigned total = static_cast<unsigned>(headerLen) + static_cast<unsigned>(dataLen);
    // Handed out; the caller frees it.
    MallocBytes msg(static_cast<unsigned char *>(malloc(total)), &free);
    if (!msg) {
        log_error(CLOG_PREFIX "[ERROR] unable to allocate memory to store data part", CLOG_ARGS);
        return TR_NO_MEMORY;
    }
    memcpy(msg.get(), header, headerLen);
    if (dataLen > 0) {
        r = fetchData(static_cast<unsigned>(dataLen), msg.get() + headerLen);
        if (r != TR_SUCCESS) {
            log_error(CLOG_PREFIX "[ERROR] unable to fetch data part. %d", CLOG_ARGS, r);
            return r;
        }
    }
    *message = msg.release();
    *length = total;
    return TR_SUCCESS;
}

// The stream is stopped first so that its thread cannot add a page after the cache has been
// cleared.
void IOComm::dropCachedJob()
{
    // A job still being read stops writing the cache first.
    stopPageStream();
    ScanRecordDataMgr *cache = &m_pageCache;
    if (cache->getTotalPages() > 0 || m_cachedPageMode)
        log_debug(CLOG_PREFIX "dropping the pages of the cancelled job", CLOG_ARGS);
    cache->clearPages();
    m_cachedPageMode = 0;
    m_cachedPageGiven = 0;
    releaseDecompressed();
}

// Reads and discards until a read fails, or until CONSUME_TIMEOUT_MS have passed since the start.
// Each read waits at most DRAIN_QUIET_MS, or what is left of the time limit if that is less, so a
// quiet spell of that length ends the drain. The status of the last read is returned, normally a
// failure when the device has gone quiet.
int IOComm::drain()
{
    unsigned char buffer[CHUNK_SIZE];
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(CONSUME_TIMEOUT_MS);
    int r = TR_SUCCESS;
    for (;;) {
        const long left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                deadline - std::chrono::steady_clock::now())
                                                .count());
        if (left <= 0) {
            log_debug(CLOG_PREFIX "drain reached its limit of %ld ms", CLOG_ARGS,
                      CONSUME_TIMEOUT_MS);
            break;
        }
        int got = CHUNK_SIZE;
        r = Read(buffer, &got, left < DRAIN_QUIET_MS ? left : DRAIN_QUIET_MS);
        if (r != TR_SUCCESS) {
            log_debug(CLOG_PREFIX "nothing more to consume. status: %d", CLOG_ARGS, r);
            break;
        }
    }
    return r;
}

// Discards reads until one fails, or until a scan record of type 'S' or 'N' carries status 1 in
// byte 8, which recordStatusText names as a completed scan. The record is checked only at the
// start of each read, so a marker inside a longer transfer is not seen.
void IOComm::clearData()
{
    unsigned char buffer[CHUNK_SIZE];
    for (;;) {
        memset(buffer, 0, sizeof(buffer));
        int got = CHUNK_SIZE;
        int r = Read(buffer, &got, CLEAR_TIMEOUT_MS);
        if (r != TR_SUCCESS) {
            log_debug(CLOG_PREFIX "Unable to read from USB %d", CLOG_ARGS, r);
            return;
        }
        if (got > 8 && buffer[0] == 0x1B && buffer[2] == 0x02 &&
            (buffer[1] == 'S' || buffer[1] == 'N') && buffer[8] == 1) {
            log_debug(CLOG_PREFIX "We're done consuming", CLOG_ARGS);
            return;
        }
    }
}

// A streamed job is already being read by its thread. A feeder job that is cached but not streamed
// is read to the end here, in the calling thread.
int IOComm::consumeScannerData()
{
    if (m_stream->active()) {
        // The job is being streamed (readAndDecompressData).
        return 0;
    }
    if (cachesJob()) {
        log_debug(CLOG_PREFIX "USB multi-page is enabled and scan source is ADF", CLOG_ARGS);
        m_cachedPageMode = 1;
        return readImagesIntoFiles();
    }
    return 0;
}

// All of the options the job reader needs are collected here, in the session's thread, so that a
// streaming thread never reads the configuration. A missing display binary becomes an empty
// string.
IOComm::JobSettings IOComm::jobSettings()
{
    JobSettings settings;
    settings.limit = pageByteLimit();
    settings.display = getOption(key::READ_STATUS_DISPLAY_FLAG) == 1;
    const char *binary =
        m_config != nullptr ? m_config->GetStringOption(key::DISPLAYBINARY) : nullptr;
    settings.displayBinary = binary != nullptr ? binary : "";
    return settings;
}

int IOComm::readImagesIntoFiles()
{
    return readJob(nullptr, jobSettings());
}

// Reads records until the job ends, an error occurs or the read is given up. Status 0 carries
// image bytes after a 10-byte prefix, 7 ends a page, 1 ends the job, 8 is ignored, 9 advances the
// progress count, and any other status stops. When first is given, the first page goes to it and
// every later page goes to the cache. Only status 1, reached without a failing sink, returns 0;
// every other ending returns 1.
int IOComm::readJob(const FirstPageSink *first, const JobSettings &settings)
{
    int result = 1;
    ScanRecordDataMgr *cache = &m_pageCache;
    ScanReadStatusDisplayMgr *display = &m_display;
    bool displayOn = false;
    if (settings.display) {
        log_debug(CLOG_PREFIX "read display is enabled", CLOG_ARGS);
        display->setProgressWindowAppCommand(settings.displayBinary);
        display->start();  // always 0; whether it runs is isStarted()
        displayOn = display->isStarted();
    }
    // The first page goes to first until it has ended.
    bool toFirst = first != nullptr;
    int pages = 0;
    bool done = false;
    const size_t limit = settings.limit;
    size_t pageBytes = 0;
    while (!done) {
        if (readGivenUp()) {
            log_debug(CLOG_PREFIX "job read given up: the scan is being cancelled", CLOG_ARGS);
            break;
        }
        unsigned char *fetched = nullptr;
        unsigned len = 0;
        const int r = fetchMessage(&fetched, &len);
        MallocBytes owned(fetched, &free);  // fetchMessage's block is ours to free
        const unsigned char *msg = owned.get();
        if (r != TR_SUCCESS || len < 9 || !isScanRecord(msg, static_cast<int>(len))) {
            log_error(CLOG_PREFIX "[ERROR] Non scan record message received.", CLOG_ARGS);
            break;
        }
        const int status = msg[8];
        log_debug(CLOG_PREFIX "%s", CLOG_ARGS, recordStatusText(status));
        switch (status) {
        case 0:
            // Each page is held to the limit separately: pageBytes starts again at each page end
            // (status 7), so only a single overlong page stops the job.
            if (len > 10 && pageBytes + (len - 10) > limit) {
                // A page that never ends must not fill the disk.
                log_error(CLOG_PREFIX "[ERROR] page goes past %zu bytes; ending the job", CLOG_ARGS,
                          limit);
                done = true;
            } else if (len > 10) {
                pageBytes += len - 10;
                log_dump(msg + 10, len - 10 < 100 ? static_cast<int>(len - 10) : 100);
                if (!toFirst)
                    cache->putPageFragment(msg + 10, static_cast<int>(len - 10));
                else if (!first->put(msg + 10, len - 10))
                    done = true;
            }
            break;
        // A failing sink on the last page still ends the job, but leaves result at 1.
        case 1:
            if (!toFirst)
                cache->endPage();
            else if (!first->end())
                done = true;
            toFirst = false;
            if (!done)
                result = 0;
            done = true;
            break;
        case 7:
            if (!toFirst)
                cache->endPage();
            else if (!first->end())
                done = true;
            toFirst = false;
            pageBytes = 0;
            break;
        case 8: break;
        case 9:
            if (displayOn) {
                char text[16];
                snprintf(text, sizeof(text), "%d", ++pages);
                log_debug(CLOG_PREFIX "updating display: %s", CLOG_ARGS, text);
                display->update(text);
            }
            break;
        default: done = true; break;
        }
    }
    // A job that broke off inside a page discards the cache's open page; only whole pages stay
    // cached.
    if (result != 0) {
        // The job broke off inside a page: that half page must not be
        // handed out later as a page of its own.
        cache->discardOpenPage();
    }
    // Leftover carry bytes would otherwise become the start of the next session's first read.
    if (result == 0) {
        log_debug(CLOG_PREFIX "starting consume loop", CLOG_ARGS);
        // Whatever the scanner still sends after the job end is discarded.
        dropCarry();
        drain();
    }
    if (displayOn)
        display->stop();
    return result;
}

// Any stream left from an earlier page is stopped first, so only one reading thread uses the
// device. Feeder jobs that are cached go to startFeederJob. Uncompressed pages start nothing here:
// readBand reads them chunk by chunk. For compressed pages, the dimensions are checked with a
// probe and then captured by value for the thread.
int IOComm::readAndDecompressData()
{
    // Whatever is left of an earlier page goes first.
    stopPageStream();
    if (cachesJob())
        return startFeederJob();
    if (!compressedPages())
        return 0;
    releaseDecompressed();
    // The page's geometry and limit are settled here, in the session's
    // thread: the reading thread does not look at the scan's settings.
    const ScanSettings &scan = scanSettings();
    const int pixels = scan.geometry.pixelsPerLine;
    const int lines = scan.geometry.height;
    const int depth = scan.colorDepth;
    BandStream probe;
    // An impossible geometry is refused here rather than in the thread, where the failure would
    // only show as a broken page.
    if (!probe.begin(pixels, lines, depth)) {
        log_error(CLOG_PREFIX "[ERROR] cannot decompress %d x %d pixels of depth %d", CLOG_ARGS,
                  pixels, lines, depth);
        return 1;
    }
    const size_t limit = pageByteLimit();
    log_debug(CLOG_PREFIX "streaming the compressed page (%d x %d, depth %d)", CLOG_ARGS, pixels,
              lines, depth);
    if (!m_stream->start([this, pixels, lines, depth, limit](PageStream &stream) {
            return streamCompressedPage(stream, pixels, lines, depth, limit);
        }))
        return TR_NO_MEMORY;
    return 0;
}

// Sets the cached-page mode before the thread starts, so readBand's order of checks sees this
// session as a cached one. The geometry comes from the configured options rather than from the
// scan settings, and the thread gets copies of the geometry and the job settings.
int IOComm::startFeederJob()
{
    m_cachedPageMode = 1;
    releaseDecompressed();
    // As for a single page, everything the thread needs of the options is
    // taken here.
    const bool compressed = compressedPages();
    const int pixels = getOption(key::PIXELS_PER_LINE);
    const int lines = getOption(key::SCANHEIGHT);
    const int depth = getOption(key::COLORDEPTH);
    if (compressed) {
        BandStream probe;
        if (!probe.begin(pixels, lines, depth)) {
            log_error(CLOG_PREFIX "[ERROR] cannot decompress %d x %d pixels of depth %d", CLOG_ARGS,
                      pixels, lines, depth);
            return 1;
        }
    }
    const JobSettings settings = jobSettings();
    log_debug(CLOG_PREFIX "feeder job: the first page is streamed, the others cached", CLOG_ARGS);
    if (!m_stream->start([this, compressed, pixels, lines, depth, settings](PageStream &stream) {
            return streamFeederJob(stream, compressed, pixels, lines, depth, settings);
        }))
        return TR_NO_MEMORY;
    return 0;
}

// Decodes a whole compressed page into the page mapping. The buffer is sized with the width and
// height rounded up to multiples of 8, but only P × channels × H bytes are handed out. For
// example, a 2550 × 3300 colour page maps 2552 × 3304 × 3 = 25295424 bytes and hands out 25245000.
// Each band has a 16-byte header: its total size including the header, then its height, width and
// quality, each read most significant byte first.
int IOComm::decompressDozezoPage(unsigned char *data, unsigned length)
{
    releaseDecompressed();
    const ScanSettings &scan = scanSettings();
    const int P = scan.geometry.pixelsPerLine;
    const int H = scan.geometry.height;
    const int D = scan.colorDepth;
    if (P <= 0 || H <= 0 || P > static_cast<int>(kMaxBandEdge) * 4 || H > 1000000 ||
        (D != 1 && D != 2)) {
        log_error(CLOG_PREFIX "[ERROR] cannot decompress %d x %d pixels of depth %d", CLOG_ARGS, P,
                  H, D);
        return 1;
    }
    const int ch = D == 2 ? 3 : 1;
    const size_t P8 = (static_cast<size_t>(P) + 7) / 8 * 8;
    const size_t H8 = (static_cast<size_t>(H) + 7) / 8 * 8;
    bool fresh = true;
    unsigned char *outBuf = acquirePageBuffer(P8 * H8 * ch, &fresh);
    if (outBuf == nullptr)
        return 1;
    m_decompStart = outBuf;
    m_decompPos = outBuf;
    // The cursor is set before decoding so that a failure leaves it set; decodeCachedPage releases
    // it when the result is not 0.
    m_decompRemaining = static_cast<unsigned>(static_cast<size_t>(P) * ch * H);

    Dozezo dozezo(1);
    int result = 0;
    size_t pos = 0;
    size_t lines = 0;
    const size_t maxLines = H8;
    // One payload buffer serves every band of the page.
    std::vector<unsigned char> payload;
    while (data != nullptr && pos < length) {
        if (length - pos < 16) {
            log_error(CLOG_PREFIX "[ERROR] band header cut short (%u bytes)", CLOG_ARGS,
                      static_cast<unsigned>(length - pos));
            result = 1;
            break;
        }
        const unsigned size = beU32(data + pos);
        // A size that reads as zero or negative as an int, that is 0 or 2^31 and above, ends the
        // page without an error.
        if (static_cast<int>(size) < 1) {
            log_debug(CLOG_PREFIX "BandSize <= 0!", CLOG_ARGS);
            break;
        }
        const unsigned h = beU32(data + pos + 4);
        const unsigned w = beU32(data + pos + 8);
        const unsigned q = beU32(data + pos + 12);
        // The band must hold at least its header, fit in what is left of the input, and have edges
        // from 1 to 65536; otherwise the page fails.
        if (size < 16 || size > length - pos || h == 0 || w == 0 || h > kMaxBandEdge ||
            w > kMaxBandEdge) {
            log_error(CLOG_PREFIX "[ERROR] malformed band (size %u, %u x %u) at %u", CLOG_ARGS,
                      size, w, h, static_cast<unsigned>(pos));
            result = 1;
            break;
        }
        // The payload is followed by 16 zero bytes: the decoder is given
        // the band size as the length.
        payload.resize(size);
        memcpy(payload.data(), data + pos + 16, size - 16);
        memset(payload.data() + (size - 16), 0, 16);
        dozezo.QualityFactor(static_cast<int>(q));
        const size_t w8 = (w + 7) / 8 * 8;
        const size_t h8 = (h + 7) / 8 * 8;
        // The band is decoded straight into its lines of the page: each
        // line cropped to P pixels, the lines past the page's end left out.
        const size_t copyPixels = static_cast<size_t>(P) < w8 ? static_cast<size_t>(P) : w8;
        // Lines are clipped against the page's height rounded up to 8, so a band that runs past
        // the end of the page writes only the lines still inside the buffer.
        const size_t visibleLines = h < maxLines - lines ? h : maxLines - lines;
        // Bands are laid out one after another down the page, each starting after the lines of the
        // bands before it, with a line stride of P × channels bytes.
        unsigned char *first = outBuf + lines * P * ch;
        int produced = 0;
        int consumed = 0;
        const int r = dozezo.DecompressToLines(
            ch, payload.data(), static_cast<int>(size), first, static_cast<int>(w8),
            static_cast<int>(h8), static_cast<size_t>(P) * ch, static_cast<int>(copyPixels),
            static_cast<int>(visibleLines), &produced, &consumed);
        if (r != 0) {
            log_error(CLOG_PREFIX "Dozezo Error : %d", CLOG_ARGS, r);
            log_debug(CLOG_PREFIX "band %u x %u (coded %u x %u)", CLOG_ARGS, w, h,
                      static_cast<unsigned>(w8), static_cast<unsigned>(h8));
            // Only whole bands count: the part of this one stays blank.
            memset(first, 0, visibleLines * P * ch);
            result = 1;
            break;
        }
        // Only a reused mapping needs the columns to the right of a narrow band cleared; a fresh
        // mapping is already zero there.
        if (!fresh && copyPixels < static_cast<size_t>(P))
            for (size_t y = 0; y < visibleLines; ++y)
                memset(first + y * P * ch + copyPixels * ch, 0, (P - copyPixels) * ch);
        lines += visibleLines;
        pos += size;
    }
    // Lines no band reached are cleared in the same way, so a short or failed page reads as blank
    // beyond its last good band.
    if (!fresh) {
        // What no band reached reads as zeros, as in a new page.
        const size_t done = lines * P * ch;
        if (done < m_decompRemaining)
            memset(outBuf + done, 0, m_decompRemaining - done);
    }
    if (result != 0)
        return result;
    log_debug(CLOG_PREFIX "----INFO from DOZEZO START----", CLOG_ARGS);
    log_debug(CLOG_PREFIX "width: %d, height: %u, size: %u", CLOG_ARGS, P,
              static_cast<unsigned>(lines), static_cast<unsigned>(lines * P * ch));
    log_debug(CLOG_PREFIX "----INFO from DOZEZO END----", CLOG_ARGS);
    return 0;
}

// takePage answers 0 on failure. A null page with a non-zero size is also treated as a failure. In
// either case any block the cache handed over is freed here, and *page is left null.
int IOComm::takeCachedPage(unsigned char **page, unsigned *size)
{
    ScanRecordDataMgr *cache = &m_pageCache;
    if (cache->getTotalPages() <= 0) {
        log_debug(CLOG_PREFIX "no more cached pages found", CLOG_ARGS);
        return TR_NO_MORE_DATA;
    }
    if (cache->takePage(page, size) == 0 || (*page == nullptr && *size > 0)) {
        MallocBytes unread(*page, &free);  // takePage's block, not handed on
        *page = nullptr;
        log_error(CLOG_PREFIX "[ERROR] reading cached page failed", CLOG_ARGS);
        return TR_READ_ERROR;
    }
    return TR_SUCCESS;
}

// At most one cached page is given per session: openDevice clears m_cachedPageGiven, and the first
// successful take sets it.
int IOComm::takeSessionPage(PageBytes *page, unsigned *size)
{
    if (m_cachedPageGiven) {
        log_debug(CLOG_PREFIX "cached page has already been given for this session", CLOG_ARGS);
        return TR_NO_MORE_DATA;
    }
    unsigned char *taken = nullptr;
    const int status = takeCachedPage(&taken, size);
    page->reset(taken);  // the page cache's block is ours to free
    if (status == TR_SUCCESS)
        m_cachedPageGiven = 1;
    return status;
}

// Hands out the next piece of the page, trying its sources in order. First comes the end of a Quor
// page whose last data was handed out on the call before. Then come the streaming thread, a
// decoded page, a cached raw page, and finally a live read from the device. Only the first source
// and the live read pass through the page byte count.
int IOComm::readBand(int *length, DataBuffer *out, ImageData *attrs)
{
    if (length == nullptr || out == nullptr)
        return TR_MISSING_ARGUMENT;
    *length = 0;
    if (m_pageEndedWithData) {
        log_debug(CLOG_PREFIX "Multipage Flag is true", CLOG_ARGS);
        m_pageEndedWithData = 0;
        return countRawPageBytes(TR_NO_MORE_DATA, 0);
    }
    if (m_stream->active())
        return handOutStreamedPiece(length, out);
    // A decoded page being handed out was decoded because the pages are
    // compressed: no need to look the options up again for every piece.
    if ((m_decompPos != nullptr && m_decompRemaining > 0) || compressedPages())
        return handOutDecodedPiece(length, out);
    if (m_cachedPageMode)
        return handOutCachedPage(length, out);

    unsigned char chunk[CHUNK_SIZE];
    int got = 0;
    int r = readImageChunk(chunk, &got);
    if (r != TR_SUCCESS)
        return countRawPageBytes(r, 0);
    if (m_quor)
        r = handOutQuorData(chunk, got, length, out);
    else if (isScanRecord(chunk, got) && got > 8 && chunk[8] != 0)
        r = pageRecordStatus(chunk, got, attrs);
    else
        r = handOutPlainData(chunk, got, length, out);
    return countRawPageBytes(r, *length);
}

// An uncompressed page may not go on past what its parameters allow (with
// the margin of the compressed pages): a scanner that never ends the page
// ends the scan with a read error, as a page that fails any other way.
// The count starts again only where the page really ends (no more data,
// or a new session's openDevice): records and parser results in between
// (page start, tokens) leave it, so that they cannot keep a page going.
int IOComm::countRawPageBytes(int result, int length)
{
    // TR_NO_MORE_DATA marks a real page end, so the count and limit start again there. Other
    // failures pass through without touching the count.
    if (result == TR_NO_MORE_DATA) {
        m_rawPageBytes = 0;
        m_rawPageLimit = 0;
    }
    if (result != TR_SUCCESS)
        return result;
    // The limit is taken on the first successful piece of each page, from the scan settings in
    // force then.
    if (m_rawPageLimit == 0)
        m_rawPageLimit = pageByteLimit();
    m_rawPageBytes += length > 0 ? static_cast<size_t>(length) : 0;
    // For example, with a limit of L bytes, the piece that brings the total to L + 1 ends the page
    // with a read error, and the count starts again.
    if (m_rawPageBytes <= m_rawPageLimit)
        return result;
    log_error(CLOG_PREFIX "[ERROR] page goes past %zu bytes; ending the page", CLOG_ARGS,
              m_rawPageLimit);
    m_rawPageBytes = 0;
    m_rawPageLimit = 0;
    return TR_READ_ERROR;
}

int IOComm::decodeCachedPage()
{
    PageBytes page(nullptr, &free);
    unsigned size = 0;
    const int status = takeSessionPage(&page, &size);
    if (status != TR_SUCCESS)
        return status;
    // The raw page is freed right after decoding, since only the decoded mapping is handed out
    // from here on.
    const int r = decompressDozezoPage(page.get(), size);
    page.reset();
    log_debug(CLOG_PREFIX "Dozezo Decompression returned %d", CLOG_ARGS, r);
    if (r != 0) {
        releaseDecompressed();
        log_error(CLOG_PREFIX "[ERROR] reading cached page failed", CLOG_ARGS);
        return TR_READ_ERROR;
    }
    return TR_SUCCESS;
}

int IOComm::handOutDecodedPiece(int *length, DataBuffer *out)
{
    // In cached mode the first call of a session decodes that session's page. Later calls find the
    // cursor set and hand out the following pieces, and once the page is used up takeSessionPage
    // refuses a second page.
    if (m_cachedPageMode && m_decompPos == nullptr) {
        // One cached page per session, decompressed as a whole.
        const int decoded = decodeCachedPage();
        if (decoded != TR_SUCCESS)
            return decoded;
    }
    if (m_decompRemaining == 0 || m_decompPos == nullptr) {
        releaseDecompressed();
        return TR_NO_MORE_DATA;
    }
    // Pieces are at most IMAGE_PIECE_SIZE bytes, handed out from a cursor into the mapping. For
    // example, a page of 2.5 × IMAGE_PIECE_SIZE bytes goes out as two full pieces and one half
    // piece, and the next call returns TR_NO_MORE_DATA and releases the page.
    unsigned n = m_decompRemaining < static_cast<unsigned>(IMAGE_PIECE_SIZE) ? m_decompRemaining
                                                                             : IMAGE_PIECE_SIZE;
    out->SetRawData(m_decompPos, static_cast<int>(n));
    m_decompPos += n;
    m_decompRemaining -= n;
    *length = static_cast<int>(n);
    return TR_SUCCESS;
}

// A cached uncompressed page goes out whole in one piece. The next call finds the page already
// given and returns TR_NO_MORE_DATA.
int IOComm::handOutCachedPage(int *length, DataBuffer *out)
{
    PageBytes page(nullptr, &free);
    unsigned size = 0;
    const int status = takeSessionPage(&page, &size);
    if (status != TR_SUCCESS)
        return status;
    log_debug(CLOG_PREFIX "handing over cached page...", CLOG_ARGS);
    // An empty page is still a success, with a length of 0 and nothing handed out.
    if (page && size > 0)
        out->SetRawData(page.get(), static_cast<int>(size));
    *length = static_cast<int>(size);
    return TR_SUCCESS;
}

int IOComm::readImageChunk(unsigned char *chunk, int *got)
{
    memset(chunk, 0, CHUNK_SIZE);
    *got = 0;
    // The Quor parser may still hold data of the last chunk.
    if (m_quor && m_nsdParser.hasPendingData())
        return TR_SUCCESS;
    log_debug(CLOG_PREFIX "Ready to READ Scan Data", CLOG_ARGS);
    // Front ends with blocking reads look at their Stop button between
    // reads: after READ_PATIENCE_MS without data the read returns with
    // nothing. The device's own time-out runs from the first of those
    // reads and is not restarted by them.
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    const steady_clock::time_point began = steady_clock::now();
    // The device's time-out counts from the first read of a quiet spell. Each read waits for what
    // is left of it, but no longer than READ_PATIENCE_MS and no less than 1 ms.
    long left = m_deviceTimeoutMs;
    if (m_quiet)
        left -= std::chrono::duration_cast<milliseconds>(began - m_quietSince).count();
    const long wait = std::max(1L, std::min(left, READ_PATIENCE_MS));
    *got = CHUNK_SIZE;
    m_readTimedOut.store(false);
    const int r = Read(chunk, got, wait);
    // Data, a failure other than a time-out, or a cancel each end the quiet spell and are returned
    // as they are.
    if (r == TR_SUCCESS || !m_readTimedOut.load() || cancelRequested()) {
        m_quiet = false;
        return r;
    }
    if (!m_quiet) {
        m_quiet = true;
        m_quietSince = began;
    }
    const long quietMs =
        std::chrono::duration_cast<milliseconds>(steady_clock::now() - m_quietSince).count();
    // Only after the whole device time-out without data does the time-out reach the caller, as a
    // read error. Until then TR_WOULD_BLOCK lets the front end look at its Stop button and call
    // again.
    if (quietMs >= m_deviceTimeoutMs) {
        log_error(CLOG_PREFIX "[ERROR] no image data for %ld ms; ending the page", CLOG_ARGS,
                  quietMs);
        m_quiet = false;
        return r;
    }
    return TR_WOULD_BLOCK;
}

// A chunk that starts with a record header (0x1B 0x4E 0x02) has HEADER_LEN bytes skipped before
// the parser sees it. The parser's result is returned as the status of readBand, with two
// exceptions: an allocation failure returns the record status for out of memory, and an empty page
// end returns TR_NO_MORE_DATA.
int IOComm::handOutQuorData(const unsigned char *chunk, int got, int *length, DataBuffer *out)
{
    int skip = 0;
    if (got >= CResponseQuor::HEADER_LEN && chunk[0] == 0x1B && chunk[1] == 0x4E &&
        chunk[2] == 0x02) {
        log_debug(CLOG_PREFIX "I have a RECORD HEADER", CLOG_ARGS);
        skip = CResponseQuor::HEADER_LEN;
    }
    int n = got - skip;
    // At least one byte is allocated, so the parser always gets a valid block, even when the chunk
    // was only a header.
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[n > 0 ? n : 1]);
    if (!bytes)
        return kRecordOutOfMemory;
    if (n > 0)
        memcpy(bytes.get(), chunk + skip, n);
    // The parser strips the framing and may hand back another new[] block
    // (and another length) in place of the one it is given.
    unsigned char *parsed = bytes.release();
    int result = m_nsdParser.doParse(parsed, n);
    bytes.reset(parsed);
    bool deliver = false;
    if (result == ParseNetworkScanData::NSD_DATA) {
        // Bands of a page: the end of the one before is behind us.
        m_jobPageFollows = false;
        deliver = true;
    } else if (result == ParseNetworkScanData::NSD_PAGE_END) {
        log_debug(CLOG_PREFIX "Got EndOfPage", CLOG_ARGS);
        m_jobPageFollows = true;
        // A page end that still carried data hands that data out now and reports the end on the
        // next readBand call, through m_pageEndedWithData.
        if (n > 0) {
            deliver = true;
            m_pageEndedWithData = 1;
        } else {
            result = TR_NO_MORE_DATA;
        }
    } else if (result == ParseNetworkScanData::NSD_JOB_DONE) {
        log_debug(CLOG_PREFIX "Scan Finish", CLOG_ARGS);
        m_jobPageFollows = false;
    }
    if (deliver && n > 0) {
        out->SetRawData(bytes.get(), n);
        out->SetProcessedDataSize(n);
        *length = n;
    }
    return result;
}

// A page start record (status 9) with byte 10 set to 1 and at least 31 bytes carries width,
// height, x and y offsets and a trim, as five little-endian ints from byte 11. These are checked
// and stored in attrs before the record's status is returned.
int IOComm::pageRecordStatus(unsigned char *chunk, int got, ImageData *attrs)
{
    if (chunk[8] == 9 && got >= 31 && chunk[10] == 1 && attrs != nullptr) {
        const int w = leI32(chunk + 11), h = leI32(chunk + 15), x = leI32(chunk + 19),
                  y = leI32(chunk + 23), trim = leI32(chunk + 27);
        log_debug(CLOG_PREFIX "---------------------> width = %d", CLOG_ARGS, w);
        log_debug(CLOG_PREFIX "---------------------> height = %d", CLOG_ARGS, h);
        log_debug(CLOG_PREFIX "---------------------> offset_x = %d", CLOG_ARGS, x);
        log_debug(CLOG_PREFIX "---------------------> offset_y = %d", CLOG_ARGS, y);
        log_debug(CLOG_PREFIX "---------------------> trim = %d", CLOG_ARGS, trim);
        if (!attrs->SetInterleaveInfo(w, h, x, y, trim)) {
            // The page would be cut from outside its own lines.
            log_error(CLOG_PREFIX "[ERROR] page start record out of the page; ending the page",
                      CLOG_ARGS);
            return TR_READ_ERROR;
        }
    }
    // The status returned is the one the response parser reads from the record, not byte 8
    // directly.
    CResponse reply;
    reply.setHeader(chunk, got);
    const int status = reply.getRecordResponse();
    log_debug(CLOG_PREFIX "%s", CLOG_ARGS, recordStatusText(status));
    return status;
}

// Feeds the chunk to the session's raw buffer and lets the command strip its framing. Each round
// moves the bytes that are ready into out and adds them to *length, so one chunk can give several
// pieces.
int IOComm::handOutPlainData(const unsigned char *chunk, int got, int *length, DataBuffer *out)
{
    if (m_rawData == nullptr) {
        m_rawData = new (std::nothrow) DataBuffer();
        if (m_rawData == nullptr)
            return kRecordOutOfMemory;
    }
    m_rawData->SetRawData(chunk, got);
    // Without a command, all of the raw bytes count as processed, so the whole chunk goes out in
    // the first round.
    if (m_command == nullptr) {
        // No framing to strip: everything is image data.
        m_rawData->SetProcessedDataSize(m_rawData->GetRawDataSize());
    }
    for (;;) {
        const int rawBefore = m_rawData->GetRawDataSize();
        const int more = m_command != nullptr ? m_command->removeESC(m_rawData) : 0;
        const int ready = m_rawData->GetProcessedDataSize();
        if (ready > 0 && m_rawData->GetProcessedData(out, ready) != 0)
            *length += ready;
        // The loop ends when removeESC reports nothing more to do, or when a round neither made
        // data ready nor used up raw bytes, which would otherwise loop forever on an incomplete
        // record.
        if (more == 0 || (ready == 0 && m_rawData->GetRawDataSize() == rawBefore))
            break;
    }
    return TR_SUCCESS;
}
