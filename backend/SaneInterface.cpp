// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/SaneInterface.h"

#include <pwd.h>
#include <unistd.h>

#include <sane/saneopts.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/SaneStatusMap.h"
#include "backend/ScanLib.h"
#include "backend/ScanSettings.h"
#include "backend/config/CLogger.h"
#include "backend/config/ConfigReader.h"
#include "backend/config/SaneMapUtility.h"
#include "backend/config/ScannerModel.h"
#include "backend/config/OptionKeys.h"
#include "backend/image/AreaCut.h"

#define SANE_INTERFACE_START "::::::::::::::: SANEINTERFACE START ::::::::::::::: "
#define SANE_INTERFACE_END "::::::::::::::: SANEINTERFACE END ::::::::::::::: "

namespace {

// Opens the session on a device. Settings the scanner's panel chose while
// it opened become the option values, as the user's choices would.
int openSession(ScanLib *session, const char *name)
{
    const int status = session->Open(name);
    if (const std::optional<PanelSettings> panel = session->TakePanelSettings()) {
        session->SetIntValue(key::CURRENTDPI, panel->dpi);
        session->SetIntValue(key::ORIGINALSIZE, panel->originalSize);
        session->SetIntValue(key::COLORDEPTH, panel->colorDepth);
    }
    return status;
}

// Size of every string option: a text of at most 49 bytes and its NUL.
const int STRING_OPTION_SIZE = 50;
const char PLACEHOLDER_ENTRY[] = "NET_PSEUDO_PLACE_HOLDER::";

// ---------------------------------------------------------------------------
// Fixed value lists
// ---------------------------------------------------------------------------

const SANE_String_Const content_type_list[] = {"Text", "Text/Graphics", "Photo", nullptr};
// Colour modes under SANE's well-known names, in the order of the colour
// codes (0 line art, 1 gray, 2 colour).
const SANE_String_Const net_mode_list[] = {SANE_VALUE_SCAN_MODE_LINEART, SANE_VALUE_SCAN_MODE_GRAY,
                                           SANE_VALUE_SCAN_MODE_COLOR, nullptr};
const SANE_String_Const net_duplex_source_list[] = {"Flatbed", "ADF", "ADF Duplex", nullptr};
const char SOURCE_DUPLEX[] = "ADF Duplex";

// Spellings of earlier versions that saved settings and scripts still use:
// setting one selects the value it always stood for.
struct OldSpelling {
    const char *old;
    const char *now;
};
const OldSpelling kOldModes[] = {{"1-bit Black & White", SANE_VALUE_SCAN_MODE_LINEART},
                                 {"8-bit Grayscale", SANE_VALUE_SCAN_MODE_GRAY},
                                 {"24-bit Color", SANE_VALUE_SCAN_MODE_COLOR}};
const OldSpelling kOldSources[] = {{"Single Page", "Flatbed"}, {"Multiple Pages", "ADF"}};
const SANE_String_Const net_orientation_list[] = {"Portrait", "Landscape", nullptr};
const SANE_String_Const usb_orientation_list[] = {"Portrait", nullptr};
const SANE_String_Const colordropout_list[] = {"None", "Red", "Green", "Blue", nullptr};
const SANE_String_Const isd_bkgremoval_list[] = {"Off",      "Auto",   "Mild",
                                                 "Moderate", "Strong", nullptr};
const SANE_String_Const net_doc_source_list[] = {
    "BW Laser", "Color Laser", "Inkjet Plain", "Inkjet Glossy", "Retail Photo", "Photo",
    "Magazine", "Newspaper",   "Brochure",     "Auto/Other",    nullptr};
const SANE_String_Const isd_usb_doc_source_list[] = {
    "BW Laser", "Color Laser", "Inkjet Plain", "Inkjet Glossy", "Retail Photo",
    "Magazine", "Newspaper",   "Brochure",     nullptr};

const SANE_Range pssd_brightness_range = {SANE_FIX(1), SANE_FIX(9), SANE_FIX(1)};
const SANE_Range isd_brightness_range = {SANE_FIX(-2), SANE_FIX(2), SANE_FIX(1)};
const SANE_Range pssd_contrast_range = {SANE_FIX(0), SANE_FIX(5), SANE_FIX(1)};
const SANE_Range isd_contrast_range = {SANE_FIX(-2), SANE_FIX(2), SANE_FIX(1)};
const SANE_Range pssd_bkgremoval_range = {SANE_FIX(-4), SANE_FIX(4), SANE_FIX(1)};
const SANE_Range colordropoutthreshold_range = {SANE_FIX(0), SANE_FIX(254), SANE_FIX(1)};

// ---------------------------------------------------------------------------
// Page sizes
// ---------------------------------------------------------------------------

// The fixed page tables belong to the scanner model (ScannerModel).
bool lookupSize(const char *name, bool widerA4, double *x, double *y)
{
    return ScannerModel::pageSize(name, widerA4, x, y);
}

const SANE_String_Const *const net_page_size_list = ScannerModel::networkPageNames();
const int NET_PAGE_SIZES = ScannerModel::NETWORK_PAGE_SIZES;

// Corners of the network page sizes: fixed, computed once.
struct NetCorners {
    double brx[NET_PAGE_SIZES];
    double bry[NET_PAGE_SIZES];
    NetCorners()
    {
        for (int i = 0; i < NET_PAGE_SIZES; ++i)
            lookupSize(net_page_size_list[i], false, &brx[i], &bry[i]);
    }
};

const NetCorners &netCorners()
{
    static const NetCorners corners;
    return corners;
}

const int DEFAULT_CUSTOM_NAMES = 6;

void fillFixed(UsbPageTable &table, const ScannerModel::PageNames &fixed)
{
    table.count = 0;
    for (int i = 0; i < fixed.count && i < PAGE_LIST_CAPACITY - 1; ++i) {
        table.names[i] = fixed.names[i];
        lookupSize(fixed.names[i], fixed.widerA4, &table.brx[i], &table.bry[i]);
        table.count = i + 1;
    }
    table.names[table.count] = nullptr;
}

// The handle keeps the lists of both box kinds; the model's box kind picks
// one (currentUsbTable).
void fillFixedPssd(UsbPageTable &t)
{
    fillFixed(t, ScannerModel::usbPageNames(0, false));
}
void fillFixedIsdAdf(UsbPageTable &t)
{
    fillFixed(t, ScannerModel::usbPageNames(1, true));
}
void fillFixedIsdFlatbed(UsbPageTable &t)
{
    fillFixed(t, ScannerModel::usbPageNames(1, false));
}

int listCount(const SANE_String_Const *list)
{
    int n = 0;
    while (list != nullptr && list[n] != nullptr)
        ++n;
    return n;
}

int listIndex(const SANE_String_Const *list, const char *text)
{
    for (int i = 0; list != nullptr && text != nullptr && list[i] != nullptr; ++i)
        if (strcmp(list[i], text) == 0)
            return i;
    return -1;
}

// Entry at index, or NULL when the list has no such entry.
SANE_String_Const listEntry(const SANE_String_Const *list, int index)
{
    if (list == nullptr || index < 0 || index >= listCount(list))
        return nullptr;
    return list[index];
}

const SANE_String_Const *stringList(const ScanHandle &h, int option)
{
    if (h.opt[option].constraint_type != SANE_CONSTRAINT_STRING_LIST)
        return nullptr;
    return h.opt[option].constraint.string_list;
}

void copyText(void *value, const char *text, int size)
{
    if (size <= 0)
        return;
    char *out = static_cast<char *>(value);
    strncpy(out, text != nullptr ? text : "", size - 1);
    out[size - 1] = '\0';
}

int boxKindOf(ScanLib *s)
{
    return s->Model().boxKind();
}

UsbPageTable &currentUsbTable(ScanHandle &h)
{
    ScanLib *s = h.session.get();
    if (boxKindOf(s) != 1)
        return h.pssdPages;
    return s->GetIntValue(key::SCAN_SOURCE) == 1 ? h.isdAdfPages : h.isdFlatbedPages;
}

void setActive(ScanHandle &h, int option, bool active)
{
    if (active)
        h.opt[option].cap &= ~SANE_CAP_INACTIVE;
    else
        h.opt[option].cap |= SANE_CAP_INACTIVE;
}

void makeBool(ScanHandle &h, int option)
{
    SANE_Option_Descriptor &o = h.opt[option];
    o.type = SANE_TYPE_BOOL;
    o.size = sizeof(SANE_Word);
    o.constraint_type = SANE_CONSTRAINT_NONE;
    o.constraint.string_list = nullptr;
}

void setStringList(ScanHandle &h, int option, const SANE_String_Const *list)
{
    SANE_Option_Descriptor &o = h.opt[option];
    o.type = SANE_TYPE_STRING;
    o.size = STRING_OPTION_SIZE;
    o.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    o.constraint.string_list = list;
}

void setRange(ScanHandle &h, int option, const SANE_Range *range)
{
    SANE_Option_Descriptor &o = h.opt[option];
    o.type = SANE_TYPE_FIXED;
    o.size = sizeof(SANE_Word);
    o.constraint_type = SANE_CONSTRAINT_RANGE;
    o.constraint.range = range;
}

const SANE_String_Const *storeList(ScanLib *s, const char *name)
{
    return static_cast<const SANE_String_Const *>(s->GetListValue(name));
}

template <typename T>
const T *storeSlot(ScanLib *s, const char *name)
{
    void *slot = s->GetListValue(name);
    if (slot == nullptr)
        return nullptr;
    return *static_cast<T **>(slot);
}

void pointPageSizes(ScanHandle &h, const SANE_String_Const *names, const double *brx,
                    const double *bry)
{
    setStringList(h, OPT_PAGE_SIZE, names);
    h.brx = brx;
    h.bry = bry;
}

void pointUsbPageTable(ScanHandle &h, UsbPageTable &table)
{
    pointPageSizes(h, table.names, table.brx, table.bry);
}

// Quor page lists get their corners from the network table.
void pointQuorPageList(ScanHandle &h, const SANE_String_Const *names)
{
    const NetCorners &net = netCorners();
    int n = listCount(names);
    for (int i = 0; i < n && i < QUOR_PAGE_CAPACITY; ++i) {
        int k = listIndex(net_page_size_list, names[i]);
        h.quorBrx[i] = k >= 0 ? net.brx[k] : 0.0;
        h.quorBry[i] = k >= 0 ? net.bry[k] : 0.0;
    }
    pointPageSizes(h, names, h.quorBrx, h.quorBry);
}

const char *optionName(int n)
{
    static const char *const names[OPT_TOTAL] = {"OPT_NUM_OPTS",
                                                 "OPT_SCANNER_GROUP",
                                                 "OPT_IP_ADDRESS",
                                                 "OPT_INTERFACE",
                                                 "OPT_PROFILE_GROUP",
                                                 "OPT_USER_NAME",
                                                 "OPT_PROFILE_NAME",
                                                 "OPT_IMAGE_GROUP",
                                                 "OPT_CONTENT_TYPE",
                                                 "OPT_RESOLUTION",
                                                 "OPT_MODE",
                                                 "OPT_DOC_SOURCE",
                                                 "OPT_PAGE_SIZE",
                                                 "OPT_ORIENTATION",
                                                 "OPT_SCAN_SIDE",
                                                 "OPT_SCAN_NOW",
                                                 "OPT_SCAN_SOURCE",
                                                 "OPT_ADVANCED_GROUP",
                                                 "OPT_BRIGHTNESS",
                                                 "OPT_CONTRAST",
                                                 "OPT_ADVANCE_IMAGING_GROUP",
                                                 "OPT_MIRRORIMAGE",
                                                 "OPT_NEGATIVEIMAGE",
                                                 "OPT_BLNKPGREMOVAL",
                                                 "OPT_COLORDROPOUT",
                                                 "OPT_COLORDROPOUTTHRESHOLD",
                                                 "OPT_BKGREMOVAL",
                                                 "OPT_RESET",
                                                 "OPT_STANDARD_GROUP",
                                                 "OPT_STD_RESOLUTION",
                                                 "OPT_TL_X",
                                                 "OPT_TL_Y",
                                                 "OPT_BR_X",
                                                 "OPT_BR_Y",
                                                 "OPT_PREVIEW"};
    return (n >= 0 && n < OPT_TOTAL) ? names[n] : "OPT_UNKNOWN";
}

bool isQuorFamily(int familyId)
{
    return ScannerModel::isQuorFamily(familyId);
}

// ---------------------------------------------------------------------------
// The device registry (made by sane_init, ended by sane_exit)
// ---------------------------------------------------------------------------

// The device list handed to the front end: owned by the registry, valid
// until the next sane_get_devices or sane_exit.
struct ListedDevice {
    std::string name;
    std::string vendor;
    std::string model;
    SANE_Device device;
};

struct DeviceRegistry {
    DeviceRegistry() { ScanLib::BeginBackend(); }
    ~DeviceRegistry() { ScanLib::EndBackend(); }
    DeviceRegistry(const DeviceRegistry &) = delete;
    DeviceRegistry &operator=(const DeviceRegistry &) = delete;

    std::mutex lock;
    std::vector<std::unique_ptr<ListedDevice>> listed;
    std::vector<const SANE_Device *> list;        // NULL-terminated when filled
    std::map<std::string, int> familyIds;         // device name -> family ID
    std::map<std::string, std::string> deviceAt;  // network address -> device name
};

std::unique_ptr<DeviceRegistry> g_registry;

int familyIdOf(const std::string &name)
{
    DeviceRegistry *r = g_registry.get();
    if (r == nullptr)
        return 0;
    std::lock_guard<std::mutex> hold(r->lock);
    auto it = r->familyIds.find(name);
    return it == r->familyIds.end() ? 0 : it->second;
}

// Remembers a device name's family and network address (first one wins).
void rememberDevice(const std::string &name, int familyId, const std::string &address)
{
    DeviceRegistry *r = g_registry.get();
    if (r == nullptr)
        return;
    std::lock_guard<std::mutex> hold(r->lock);
    r->familyIds.insert(std::make_pair(name, familyId));
    r->deviceAt.insert(std::make_pair(address, name));
}

// The device name remembered for a network address ("" when none).
std::string deviceAtAddress(const std::string &address)
{
    DeviceRegistry *r = g_registry.get();
    if (r == nullptr)
        return std::string();
    std::lock_guard<std::mutex> hold(r->lock);
    auto it = r->deviceAt.find(address);
    return it == r->deviceAt.end() ? std::string() : it->second;
}

// ---------------------------------------------------------------------------
// The table of open handles
// ---------------------------------------------------------------------------

// Lock-free, so that sane_cancel may look its handle up in a signal
// handler. A call holds its slot's use count while it works on the handle;
// closing takes the handle out of its slot, then waits until no call uses
// it before deleting it. A call that finds the slot emptied after counting
// itself in lets the handle be.
struct HandleSlot {
    std::atomic<ScanHandle *> handle;
    std::atomic<int> users;
};
HandleSlot g_handles[OPEN_HANDLE_CAPACITY];

bool enterHandle(ScanHandle *h)
{
    for (HandleSlot &slot : g_handles) {
        ScanHandle *empty = nullptr;
        if (slot.handle.compare_exchange_strong(empty, h))
            return true;
    }
    return false;
}

void waitForUsers(HandleSlot &slot)
{
    while (slot.users.load() != 0)
        std::this_thread::yield();
}

// Takes the handle out of the table: true for the one caller that found it
// there, once no call uses it any more.
bool takeHandle(const void *handle)
{
    if (handle == nullptr)
        return false;
    for (HandleSlot &slot : g_handles) {
        ScanHandle *h = static_cast<ScanHandle *>(const_cast<void *>(handle));
        if (slot.handle.load() == h && slot.handle.compare_exchange_strong(h, nullptr)) {
            waitForUsers(slot);
            return true;
        }
    }
    return false;
}

// One call's use of an open handle: get() is NULL for a handle that is not
// open. Async-signal-safe.
class HandleUse {
public:
    explicit HandleUse(const void *handle) : m_slot(nullptr), m_handle(nullptr)
    {
        if (handle == nullptr)
            return;
        for (HandleSlot &slot : g_handles) {
            if (slot.handle.load() != handle)
                continue;
            ++slot.users;
            if (slot.handle.load() == handle) {
                m_slot = &slot;
                m_handle = static_cast<ScanHandle *>(const_cast<void *>(handle));
                return;
            }
            --slot.users;
        }
    }
    ~HandleUse()
    {
        if (m_slot != nullptr)
            --m_slot->users;
    }
    HandleUse(const HandleUse &) = delete;
    HandleUse &operator=(const HandleUse &) = delete;
    ScanHandle *get() const { return m_handle; }

private:
    HandleSlot *m_slot;
    ScanHandle *m_handle;
};

std::string slashesToColons(const std::string &name)
{
    std::string out = name;
    for (char &c : out)
        if (c == '/')
            c = ':';
    return out;
}

// Called with the registry's lock held.
void freeDeviceList(DeviceRegistry &r)
{
    CLogger log;
    const int count = static_cast<int>(r.listed.size());
    for (int i = 0; i < count; ++i)
        log.log_debug(CLOG_PREFIX "cleaning device %d/%d...", CLOG_ARGS, i + 1, count);
    r.listed.clear();
    r.list.clear();
}

// A device from one raw entry of the scanner list
// (vendor/model/name/address/family, ':' for '/' in the name), or the
// network placeholder. Called with the registry's lock held.
std::unique_ptr<ListedDevice> makeDevice(DeviceRegistry &r, const char *entry)
{
    std::unique_ptr<ListedDevice> d(new ListedDevice());
    if (strstr(entry, PLACEHOLDER_ENTRY) != nullptr) {
        d->vendor = "MFP";
        d->model = "Network";
        d->name = "libnet/SPECIFY_DEVICE";
    } else {
        std::string fields[5];
        int field = 0;
        for (const char *p = entry; *p != '\0'; ++p) {
            if (*p == '/') {
                if (++field >= 5)
                    break;
                continue;
            }
            fields[field] += *p;
        }
        std::string name = fields[2];
        for (char &c : name)
            if (c == ':')
                c = '/';
        int familyId = atoi(fields[4].c_str());
        r.familyIds.insert(std::make_pair(name, familyId));
        r.deviceAt.insert(std::make_pair(fields[3], name));
        d->vendor = fields[0];
        d->model = fields[1];
        // Network scanners name themselves with the vendor in front: the
        // model carries it once, front ends show the two side by side.
        const std::string prefix = d->vendor + " ";
        if (!d->vendor.empty() && d->model.size() > prefix.size() &&
            d->model.compare(0, prefix.size(), prefix) == 0)
            d->model.erase(0, prefix.size());
        d->name = name;
    }
    d->device.name = d->name.c_str();
    d->device.vendor = d->vendor.c_str();
    d->device.model = d->model.c_str();
    d->device.type = "Scanner";
    return d;
}

// Word stored from a fixed-point option value: value / 65536 rounded down.
int fromFixed(SANE_Word v)
{
    return v >> SANE_FIXED_SCALE_SHIFT;
}

}  // namespace

// ---------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------

ScanHandle::ScanHandle(ScanLib *owned, bool usbDevice, bool pseudoDevice)
    : session(owned), listed(false), usb(usbDevice), pseudo(pseudoDevice), dpi(0), opt(),
      brx(nullptr), bry(nullptr), pssdPages(), isdAdfPages(), isdFlatbedPages(), customWidth(),
      customHeight(), customCount(0), quorBrx(), quorBry(), usbResolutions(1, 0), usbModes(),
      docSources(), usbSources(), tlxRange(), tlyRange(), brxRange(), bryRange(), wantBrx(-1.0),
      wantBry(-1.0), tlx(0.0), tly(0.0), scanning(false), jobStarted(false)
{
    fillFixedPssd(pssdPages);
    fillFixedIsdAdf(isdAdfPages);
    fillFixedIsdFlatbed(isdFlatbedPages);
    const NetCorners &net = netCorners();
    brx = net.brx;
    bry = net.bry;
    listed = enterHandle(this);
}

ScanHandle::~ScanHandle()
{
    // Deleted without sane_close (a test, sane_exit): leave the table first.
    takeHandle(this);
}

ScanLib *SessionOf(SANE_Handle handle)
{
    HandleUse use(handle);
    return use.get() != nullptr ? use.get()->session.get() : nullptr;
}

bool IsOpenHandle(SANE_Handle handle)
{
    HandleUse use(handle);
    return use.get() != nullptr;
}

int KnownDeviceCount()
{
    DeviceRegistry *r = g_registry.get();
    if (r == nullptr)
        return 0;
    std::lock_guard<std::mutex> hold(r->lock);
    return static_cast<int>(r->listed.size());
}

const SANE_Device *const *KnownDeviceList()
{
    DeviceRegistry *r = g_registry.get();
    if (r == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> hold(r->lock);
    return r->list.empty() ? nullptr : r->list.data();
}

int KnownFamilyId(const std::string &name)
{
    return familyIdOf(name);
}

std::string KnownDeviceAt(const std::string &address)
{
    return deviceAtAddress(address);
}

namespace {
// One front-end call on a handle: the handle is in use (not deleted under
// the call) and the session's work lock is held, so that the call and the
// session's cancel thread never work on the session at once. handle and
// session are NULL for a handle that is not open. A call that works on the
// session's store or parts beside a page being read ahead (PAUSE_PUMP)
// holds the read pump for its length.
class SessionCall {
public:
    enum Pump { LEAVE_PUMP, PAUSE_PUMP };
    explicit SessionCall(SANE_Handle h, Pump pump = LEAVE_PUMP)
        : m_use(h), handle(m_use.get()),
          session(handle != nullptr ? handle->session.get() : nullptr)
    {
        if (session != nullptr) {
            m_work = std::unique_lock<std::recursive_mutex>(session->WorkLock());
            m_paused = pump == PAUSE_PUMP;
            if (m_paused)
                session->PauseReadPump();
        }
    }
    ~SessionCall()
    {
        if (m_paused)
            session->ResumeReadPump();
    }
    SessionCall(const SessionCall &) = delete;
    SessionCall &operator=(const SessionCall &) = delete;

private:
    HandleUse m_use;
    std::unique_lock<std::recursive_mutex> m_work;
    bool m_paused = false;

public:
    ScanHandle *const handle;
    ScanLib *const session;
};
}  // namespace

PageSizeTable GetNetworkPageSizeTable()
{
    const NetCorners &net = netCorners();
    return PageSizeTable{net_page_size_list, net.brx, net.bry};
}

// ---------------------------------------------------------------------------
// Value checks
// ---------------------------------------------------------------------------

SANE_String_Const search_string_list(const SANE_String_Const *list, SANE_String_Const text)
{
    int i = listIndex(list, text);
    return i < 0 ? nullptr : list[i];
}

SANE_Status CheckValue(const SANE_Option_Descriptor *opt, void *value, SANE_Int *info)
{
    if (opt == nullptr || value == nullptr)
        return SANE_STATUS_INVAL;
    switch (opt->constraint_type) {
    case SANE_CONSTRAINT_WORD_LIST: {
        SANE_Word v = *static_cast<SANE_Word *>(value);
        const SANE_Word *list = opt->constraint.word_list;
        if (list == nullptr)
            return SANE_STATUS_INVAL;
        for (int i = 1; i <= list[0]; ++i)
            if (list[i] == v)
                return SANE_STATUS_GOOD;
        return SANE_STATUS_INVAL;
    }
    case SANE_CONSTRAINT_STRING_LIST:
        if (search_string_list(opt->constraint.string_list, static_cast<const char *>(value)) ==
            nullptr)
            return SANE_STATUS_INVAL;
        return SANE_STATUS_GOOD;
    case SANE_CONSTRAINT_RANGE: {
        SANE_Word *v = static_cast<SANE_Word *>(value);
        const SANE_Range *r = opt->constraint.range;
        if (r == nullptr)
            return SANE_STATUS_INVAL;
        if (*v < r->min) {
            *v = r->min;
            if (info != nullptr)
                *info |= SANE_INFO_INEXACT;
        } else if (*v > r->max) {
            *v = r->max;
            if (info != nullptr)
                *info |= SANE_INFO_INEXACT;
        }
        return SANE_STATUS_GOOD;
    }
    default: return SANE_STATUS_GOOD;
    }
}

bool isValidIPBasic(const char *text)
{
    if (text == nullptr)
        return false;
    std::vector<std::string> parts;
    std::string current;
    for (const char *p = text;; ++p) {
        if (*p == '.' || *p == '\0') {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
            if (*p == '\0')
                break;
        } else {
            current += *p;
        }
    }
    if (parts.size() != 4)
        return false;
    bool allZero = true;
    for (const std::string &part : parts) {
        if (part.size() > 3)
            return false;
        for (char c : part)
            if (c < '0' || c > '9')
                return false;
        int v = atoi(part.c_str());
        if (v > 255)
            return false;
        if (v != 0)
            allZero = false;
    }
    return !allZero;
}

// ---------------------------------------------------------------------------
// Option table
// ---------------------------------------------------------------------------

namespace {

// Resolutions in the key order of the list.
void readUsbResolutions(ScanHandle &h)
{
    std::map<std::string, int> resolutions;
    h.session->GetIntListValue(key::RESOLUTIONS_LIST, resolutions);
    h.usbResolutions.assign(1, 0);
    for (const auto &r : resolutions)
        h.usbResolutions.push_back(r.second);
    h.usbResolutions[0] = static_cast<SANE_Word>(h.usbResolutions.size() - 1);
}

// Colour modes.
void readUsbModes(ScanHandle &h)
{
    std::map<std::string, int> depths;
    h.session->GetIntListValue(key::COLORDEPTH_LIST, depths);
    for (const auto &d : depths) {
        h.usbModes[0] = SANE_VALUE_SCAN_MODE_LINEART;
        if (d.second == 0) {
            h.usbModes[1] = SANE_VALUE_SCAN_MODE_GRAY;
            h.usbModes[2] = SANE_VALUE_SCAN_MODE_COLOR;
        } else if (d.second == 1) {
            h.usbModes[1] = SANE_VALUE_SCAN_MODE_GRAY;
        } else {
            h.usbModes[1] = SANE_VALUE_SCAN_MODE_COLOR;
        }
    }
    h.usbModes[3] = nullptr;
}

// Original types the scanner reported (content sources).
void readDocSources(ScanHandle &h)
{
    CLogger log;
    std::map<std::string, std::string> types;
    h.session->GetStringListValue(key::ORIGINALTYPE_LIST, types);
    int n = 0;
    for (const auto &t : types) {
        if (n >= USB_DOC_SOURCE_NAMES) {
            log.log_debug(CLOG_PREFIX "content source list full; dropping %s", CLOG_ARGS,
                          t.second.c_str());
            continue;
        }
        h.docSourceNames[n] = t.second;
        h.docSources[n] = h.docSourceNames[n].c_str();
        ++n;
    }
    h.docSources[n] = nullptr;
}

// Sources: those the scanner reported, the fixed pair when it reported none.
void readUsbSources(ScanHandle &h)
{
    std::map<std::string, int> sourceTypes;
    h.session->GetIntListValue(key::SOURCETYPE_LIST, sourceTypes);
    bool flatbed = false, feeder = false;
    for (const auto &t : sourceTypes) {
        if (t.second == 1)
            flatbed = true;
        else
            feeder = true;
    }
    if (!flatbed && !feeder)
        flatbed = feeder = true;
    int n = 0;
    if (flatbed)
        h.usbSources[n++] = "Flatbed";
    if (feeder)
        h.usbSources[n++] = "ADF";
    h.usbSources[n] = nullptr;
}

// Custom sizes.
void readCustomSizes(ScanHandle &h)
{
    CLogger log;
    ScanLib *s = h.session.get();
    std::map<std::string, std::string> names;
    std::map<std::string, double> widths, lengths;
    s->GetStringListValue(key::PAPERSIZENAME_LIST, names);
    s->GetDoubleListValue(key::PAPERWIDTH_LIST, widths);
    s->GetDoubleListValue(key::PAPERLENGTH_LIST, lengths);
    int reported = s->GetIntValue(key::NO_CUSTOM_SCANSIZES);
    if (reported > CUSTOM_SIZE_CAPACITY)
        log.log_debug(CLOG_PREFIX "%d custom sizes reported; keeping %d", CLOG_ARGS, reported,
                      CUSTOM_SIZE_CAPACITY);
    h.customCount = 0;
    for (int i = 0; i < reported && i < CUSTOM_SIZE_CAPACITY; ++i) {
        std::string idx = std::to_string(i);
        std::string name = names[key::PAPERSIZENAME_ + idx];
        if (name.empty()) {
            if (i >= DEFAULT_CUSTOM_NAMES)
                log.log_debug(CLOG_PREFIX "unnamed custom size %d", CLOG_ARGS, i + 1);
            name = "Custom Scan " + std::to_string(i + 1);
        }
        h.customNames[i] = name;
        h.customWidth[i] = widths[key::PAPERWIDTH_ + idx];
        h.customHeight[i] = lengths[key::PAPERLENGTH_ + idx];
        h.customCount = i + 1;
    }
}

// Page-size table of the current kind: fixed names, then custom sizes.
void fillCurrentPageTable(ScanHandle &h)
{
    CLogger log;
    UsbPageTable &table = currentUsbTable(h);
    if (&table == &h.pssdPages)
        fillFixedPssd(table);
    else if (&table == &h.isdAdfPages)
        fillFixedIsdAdf(table);
    else
        fillFixedIsdFlatbed(table);
    for (int i = 0; i < h.customCount; ++i) {
        if (table.count >= PAGE_LIST_CAPACITY - 1) {
            log.log_debug(CLOG_PREFIX "page size list full; dropping custom size %s", CLOG_ARGS,
                          h.customNames[i].c_str());
            continue;
        }
        table.names[table.count] = h.customNames[i].c_str();
        table.brx[table.count] = MM_PER_INCH * h.customWidth[i];
        table.bry[table.count] = MM_PER_INCH * h.customHeight[i];
        ++table.count;
        table.names[table.count] = nullptr;
    }
}

}  // namespace

void GetListValues(ScanHandle &h)
{
    if (h.session == nullptr)
        return;
    readUsbResolutions(h);
    readUsbModes(h);
    readDocSources(h);
    readUsbSources(h);
    readCustomSizes(h);
    fillCurrentPageTable(h);
}

namespace {

// Index of the current page size in the page-size option's list: the
// stored index, or the first entry when the list has no such entry.
int currentPageIndex(const ScanHandle &h)
{
    const SANE_String_Const *pages = stringList(h, OPT_PAGE_SIZE);
    int index = h.session->GetIntValue(key::ORIGINALSIZE);
    return (index >= 0 && index < listCount(pages)) ? index : 0;
}

// The largest area the current source takes, in millimetres, as the
// scanner reported it: the glass for the flatbed, the widest and longest
// sheet for the feeder (0 where it reported none).
void sourceLimit(ScanHandle &h, double *x, double *y)
{
    ScanLib *s = h.session.get();
    const bool feeder = s->GetIntValue(key::SCAN_SOURCE) == 1;
    *x = MM_PER_INCH * s->GetDoubleValue(feeder ? key::ADFWIDTHLIMIT : key::FLATBEDWIDTHLIMIT);
    *y = MM_PER_INCH * s->GetDoubleValue(feeder ? key::ADFHEIGHTLIMIT : key::FLATBEDHEIGHTLIMIT);
}

// A page dimension as the current source scans it: at most the range's
// maximum (a size within the range's fixed-point rounding stays as it is).
double clampTo(const SANE_Range &range, double mm)
{
    const double most = SANE_UNFIX(range.max);
    return (most > 0.0 && mm > most + 0.001) ? most : mm;
}

// The geometry options follow the current source and page-size list: all
// four corners range up to what the source takes (the largest listed size
// where the scanner reported no limit).
void refreshGeometry(ScanHandle &h)
{
    const SANE_String_Const *pages = stringList(h, OPT_PAGE_SIZE);
    const int count = listCount(pages);
    double maxX = 0.0, maxY = 0.0;
    for (int i = 0; i < count && h.brx != nullptr && h.bry != nullptr; ++i) {
        maxX = std::max(maxX, h.brx[i]);
        maxY = std::max(maxY, h.bry[i]);
    }
    double limitX = 0.0, limitY = 0.0;
    sourceLimit(h, &limitX, &limitY);
    if (limitX > 0.0 && limitY > 0.0 && maxX > 0.0 && maxY > 0.0) {
        maxX = std::min(maxX, limitX);
        maxY = std::min(maxY, limitY);
    }
    // Any area within the source's reach: the devices scan whole sizes from
    // the origin and the area is cut out of the page.
    h.tlxRange = SANE_Range{0, SANE_FIX(maxX), 0};
    h.tlyRange = SANE_Range{0, SANE_FIX(maxY), 0};
    h.brxRange = SANE_Range{0, SANE_FIX(maxX), 0};
    h.bryRange = SANE_Range{0, SANE_FIX(maxY), 0};
    h.tlx = clampTo(h.tlxRange, h.tlx);
    h.tly = clampTo(h.tlyRange, h.tly);
    const bool active = SANE_OPTION_IS_ACTIVE(h.opt[OPT_PAGE_SIZE].cap) && maxX > 0.0 && maxY > 0.0;
    for (int n : {OPT_TL_X, OPT_TL_Y, OPT_BR_X, OPT_BR_Y})
        setActive(h, n, active);
}

// The corner (mm) of the current page size as the source scans it (0 where
// the list has no such entry).
double pageCorner(const ScanHandle &h, bool x)
{
    const int i = currentPageIndex(h);
    const double *corners = x ? h.brx : h.bry;
    const bool listed = listEntry(stringList(h, OPT_PAGE_SIZE), i) != nullptr;
    return (corners != nullptr && listed) ? clampTo(x ? h.brxRange : h.bryRange, corners[i]) : 0.0;
}

// The bottom-right corner (mm) of the area: the one asked for through
// br-x/br-y, else the page size's. The page the device scans covers the
// corner asked for where a listed size does; where none does (a scanner
// that takes its listed sizes only), the area stops at the page's edge.
double areaCorner(const ScanHandle &h, bool x)
{
    const double want = x ? h.wantBrx : h.wantBry;
    const double page = pageCorner(h, x);
    if (want < 0.0)
        return page;
    const double asked = clampTo(x ? h.brxRange : h.bryRange, want);
    return page > 0.0 ? std::min(asked, page) : asked;
}

// Stands for "to the end of the page" where the page's length is not known.
const int kToPageEnd = INT_MAX / 4;

// One side of the area in pixels: from..to millimetres at dpi, on a page
// side of `pagePixels` (0 or less: not known). A side that reaches the
// page's own edge takes the page to its end, whatever the device's rounding
// made of the page's length.
void areaSpan(double from, double to, bool toEdge, int dpi, int pagePixels, int *start, int *count)
{
    if (to < from)
        std::swap(from, to);
    *start = static_cast<int>(std::lround(from * dpi / MM_PER_INCH));
    int end = static_cast<int>(std::lround(to * dpi / MM_PER_INCH));
    if (toEdge)
        end = pagePixels > 0 ? pagePixels : kToPageEnd;
    if (pagePixels > 0) {
        *start = std::min(*start, pagePixels - 1);
        end = std::min(end, pagePixels);
    }
    *count = std::max(end - *start, 1);
}

// The one place where the area's corners become the pixels cut out of a
// page of pagePixels by pageLines (0 or less: not known yet) at dpi. False
// when the area is the whole page.
bool areaInPixels(const ScanHandle &h, int pagePixels, int pageLines, int dpi, AreaCut::Area *area)
{
    if (dpi <= 0 || pagePixels <= 0)
        return false;
    const double edgeX = pageCorner(h, true), edgeY = pageCorner(h, false);
    const double brX = areaCorner(h, true), brY = areaCorner(h, false);
    areaSpan(h.tlx, brX, edgeX <= 0.0 || brX >= edgeX - 0.01, dpi, pagePixels, &area->left,
             &area->width);
    areaSpan(h.tly, brY, edgeY <= 0.0 || brY >= edgeY - 0.01, dpi, pageLines, &area->top,
             &area->height);
    const int allLines = pageLines > 0 ? pageLines : kToPageEnd;
    return area->left != 0 || area->width < pagePixels || area->top != 0 || area->height < allLines;
}

// The parameters of the area cut, from those of the page.
void describeCut(const AreaCut &cut, SANE_Parameters *params)
{
    const AreaCut::Area &area = cut.area();
    params->pixels_per_line = area.width;
    params->bytes_per_line = static_cast<SANE_Int>(cut.bytesPerLine());
    if (params->lines > 0)
        params->lines = std::min(area.height, std::max(params->lines - area.top, 0));
    else if (area.height < kToPageEnd)
        params->lines = area.height;
}

// The resolution of the page the parameters describe: that of the network
// page read last (the file's own where it was not enlarged), else the one
// the scanner is asked for.
int pageDpi(const ScanHandle &h)
{
    if (!h.usb) {
        if (const std::optional<NetPageResult> page = h.session->NetPage())
            return page->dpi;
    }
    return h.session->GetIntValue(key::CURRENTDPI);
}

// Before a network page arrives its size is not known (0): the page size's
// corners at the scan resolution stand for it.
void estimatePage(const ScanHandle &h, SANE_Parameters *params)
{
    const int dpi = h.session->GetIntValue(key::CURRENTDPI);
    if (params->pixels_per_line > 0 || dpi <= 0)
        return;
    params->pixels_per_line =
        static_cast<int>(std::lround(pageCorner(h, true) * dpi / MM_PER_INCH));
    params->lines = static_cast<int>(std::lround(pageCorner(h, false) * dpi / MM_PER_INCH));
    const int channels = params->format == SANE_FRAME_RGB ? 3 : 1;
    params->bytes_per_line = (channels * params->depth * params->pixels_per_line + 7) / 8;
}

// The cut of the asked area out of a page with the parameters `params`
// (none where the area is the whole page); the parameters become the area's.
std::unique_ptr<AreaCut> cutForArea(const ScanHandle &h, SANE_Parameters *params)
{
    AreaCut::Area area{};
    const int dpi = pageDpi(h);
    if (!areaInPixels(h, params->pixels_per_line, params->lines, dpi, &area))
        return nullptr;
    const AreaCut::Depth depth = params->format == SANE_FRAME_RGB ? AreaCut::Depth::Color
                                 : params->depth == 1             ? AreaCut::Depth::LineArt
                                                                  : AreaCut::Depth::Gray;
    auto cut = std::make_unique<AreaCut>(params->pixels_per_line, depth, area);
    describeCut(*cut, params);
    return cut;
}

// The smallest listed size (by area, the first on a tie) that covers x by y
// millimetres; the largest one when none does; -1 when no entry has a size.
int pickCoveringSize(const ScanHandle &h, double x, double y)
{
    const double slack = 0.01;
    const int count = listCount(stringList(h, OPT_PAGE_SIZE));
    int best = -1, largest = -1;
    // Sizes are compared as the source scans them: a size past the source's
    // limit is cut to it, so asking for the most it takes gets that.
    x = clampTo(h.brxRange, x);
    y = clampTo(h.bryRange, y);
    double bestArea = 0.0, largestArea = 0.0;
    for (int i = 0; i < count && h.brx != nullptr && h.bry != nullptr; ++i) {
        const double w = clampTo(h.brxRange, h.brx[i]), l = clampTo(h.bryRange, h.bry[i]);
        if (w <= 0.0 || l <= 0.0)
            continue;
        if (largest < 0 || w * l > largestArea + slack) {
            largest = i;
            largestArea = w * l;
        }
        if (w + slack >= x && l + slack >= y && (best < 0 || w * l < bestArea - slack)) {
            best = i;
            bestArea = w * l;
        }
    }
    return best >= 0 ? best : largest;
}

// A value outside the option's range (the store's default of 0 against a
// range of 1..9) becomes the middle of the range.
void settleIntoRange(ScanHandle &h, int option, const char *key)
{
    const SANE_Option_Descriptor &o = h.opt[option];
    if (o.constraint_type != SANE_CONSTRAINT_RANGE || o.constraint.range == nullptr)
        return;
    const int low = o.constraint.range->min >> SANE_FIXED_SCALE_SHIFT;
    const int high = o.constraint.range->max >> SANE_FIXED_SCALE_SHIFT;
    const int value = h.session->GetIntValue(key);
    if (value < low || value > high)
        h.session->SetIntValue(key, low + (high - low) / 2);
}

// A preview scans at 75 dpi, or at the lowest listed resolution when the
// list has other values but no 75.
int previewDpi(const ScanHandle &h)
{
    const SANE_Option_Descriptor &o = h.opt[OPT_RESOLUTION];
    if (o.constraint_type != SANE_CONSTRAINT_WORD_LIST || o.constraint.word_list == nullptr)
        return 75;
    const SANE_Word *list = o.constraint.word_list;
    int lowest = 75;
    for (int i = 1; i <= list[0]; ++i) {
        if (list[i] == 75)
            return 75;
        if (i == 1 || list[i] < lowest)
            lowest = list[i];
    }
    return lowest;
}

bool previewing(const ScanHandle &h)
{
    return h.usb && h.session->GetIntValue(key::PREVIEW) == 1;
}

// The resolution the scanner is asked for: the preview's while a USB
// preview is on, else the one the front end chose. The geometry and the
// scan command both follow it, so a preview's image has the size the
// parameters announce.
int effectiveDpi(const ScanHandle &h)
{
    return previewing(h) ? previewDpi(h) : h.dpi;
}

// The one place the scan parameters are brought up to date: the store
// computes the image geometry from the resolution the scanner is asked for
// (and the page corners), so that resolution goes in whenever the chosen
// one or the preview changes, and before the parameters are read.
void updateScanDpi(ScanHandle &h)
{
    h.session->SetIntValue(key::CURRENTDPI, effectiveDpi(h));
}

void initStandardOptions(ScanHandle &h)
{
    SANE_Option_Descriptor &group = h.opt[OPT_STANDARD_GROUP];
    group.name = "standard-group";
    group.title = "Standard";
    group.desc = "";
    group.type = SANE_TYPE_GROUP;
    group.cap = 0;

    // resolution: option 9 under its standard name.
    SANE_Option_Descriptor &res = h.opt[OPT_STD_RESOLUTION];
    res = h.opt[OPT_RESOLUTION];
    res.name = SANE_NAME_SCAN_RESOLUTION;
    res.title = SANE_TITLE_SCAN_RESOLUTION;
    res.desc = SANE_DESC_SCAN_RESOLUTION;

    const struct {
        int n;
        const char *name, *title, *desc;
        const SANE_Range *range;
    } geometry[] = {
        {OPT_TL_X, SANE_NAME_SCAN_TL_X, SANE_TITLE_SCAN_TL_X, SANE_DESC_SCAN_TL_X, &h.tlxRange},
        {OPT_TL_Y, SANE_NAME_SCAN_TL_Y, SANE_TITLE_SCAN_TL_Y, SANE_DESC_SCAN_TL_Y, &h.tlyRange},
        {OPT_BR_X, SANE_NAME_SCAN_BR_X, SANE_TITLE_SCAN_BR_X, SANE_DESC_SCAN_BR_X, &h.brxRange},
        {OPT_BR_Y, SANE_NAME_SCAN_BR_Y, SANE_TITLE_SCAN_BR_Y, SANE_DESC_SCAN_BR_Y, &h.bryRange},
    };
    for (const auto &g : geometry) {
        SANE_Option_Descriptor &o = h.opt[g.n];
        o.name = g.name;
        o.title = g.title;
        o.desc = g.desc;
        o.unit = SANE_UNIT_MM;
        setRange(h, g.n, g.range);
    }
    refreshGeometry(h);

    // preview: where the preview setting has a meaning, on USB.
    SANE_Option_Descriptor &preview = h.opt[OPT_PREVIEW];
    preview.name = SANE_NAME_PREVIEW;
    preview.title = SANE_TITLE_PREVIEW;
    preview.desc = SANE_DESC_PREVIEW;
    preview.type = SANE_TYPE_BOOL;
    setActive(h, OPT_PREVIEW, h.usb);
}

// What the option table of a handle is built from: the kind of device and
// scanner decide every list, range and state.
struct TableBuild {
    ScanHandle &h;
    ScanLib *s;
    bool usb;
    bool quor;
    int boxKind;
};

// Every descriptor starts out as an empty, selectable word option.
void clearDescriptors(ScanHandle &h)
{
    for (int i = 0; i < OPT_TOTAL; ++i) {
        h.opt[i] = SANE_Option_Descriptor();
        h.opt[i].size = sizeof(SANE_Word);
        h.opt[i].cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
        h.opt[i].name = "";
        h.opt[i].title = "";
        h.opt[i].desc = "";
        h.opt[i].constraint_type = SANE_CONSTRAINT_NONE;
    }
}

void describe(ScanHandle &h, int n, const char *name, const char *title, const char *desc,
              SANE_Value_Type type)
{
    h.opt[n].name = name;
    h.opt[n].title = title;
    h.opt[n].desc = desc;
    h.opt[n].type = type;
    if (type == SANE_TYPE_STRING)
        h.opt[n].size = STRING_OPTION_SIZE;
}

void buildScannerGroup(const TableBuild &b)
{
    ScanHandle &h = b.h;
    describe(h, OPT_NUM_OPTS, "", "Number of options",
             "Read-only option that specifies how many options a specific devices supports.",
             SANE_TYPE_INT);
    h.opt[OPT_NUM_OPTS].cap = SANE_CAP_SOFT_DETECT;

    describe(h, OPT_SCANNER_GROUP, "scanner-group", "Scanner", "", SANE_TYPE_GROUP);

    describe(h, OPT_IP_ADDRESS, "ip-address", "IP Address",
             "The IP address / hostname associated with this scan job.", SANE_TYPE_STRING);
    setActive(h, OPT_IP_ADDRESS, h.pseudo);

    describe(h, OPT_INTERFACE, "interface", "Interface",
             "The interface associated with this scan job.", SANE_TYPE_STRING);
    h.opt[OPT_INTERFACE].cap = SANE_CAP_INACTIVE;
}

void buildProfileGroup(const TableBuild &b)
{
    ScanHandle &h = b.h;
    describe(h, OPT_PROFILE_GROUP, "profile-information-group", "Profile Information", "",
             SANE_TYPE_GROUP);

    describe(h, OPT_USER_NAME, "user-name", "User Name",
             "The user name associated with this scan job.", SANE_TYPE_STRING);
    setActive(h, OPT_USER_NAME, !b.usb);
    describe(h, OPT_PROFILE_NAME, "profile-name", "Profile Name",
             "The profile name associated with this scan job.", SANE_TYPE_STRING);
    setActive(h, OPT_PROFILE_NAME, !b.usb);
}

void buildContentType(const TableBuild &b)
{
    describe(b.h, OPT_CONTENT_TYPE, "content-type", "Content Type",
             "Indicates the type of material to be scanned.", SANE_TYPE_STRING);
    setStringList(b.h, OPT_CONTENT_TYPE,
                  b.quor ? storeList(b.s, key::CONTENTTYPE) : content_type_list);
}

void buildResolution(const TableBuild &b)
{
    SANE_Option_Descriptor &o = b.h.opt[OPT_RESOLUTION];
    describe(b.h, OPT_RESOLUTION, "scan-resolution", "Resolution",
             "The resolution of the scan job in dots per inch.", SANE_TYPE_INT);
    o.unit = SANE_UNIT_DPI;
    o.constraint_type = SANE_CONSTRAINT_WORD_LIST;
    if (b.quor) {
        static const SANE_Word empty_list[] = {0};
        const SANE_Word *list = storeSlot<SANE_Word>(b.s, key::SCANRESOLUTION);
        o.constraint.word_list = list != nullptr ? list : empty_list;
    } else if (const SANE_Word *fixed = b.s->Model().fixedResolutions(b.usb)) {
        // The network list, or the old laser models' USB list.
        o.constraint.word_list = fixed;
    } else {
        o.constraint.word_list = b.h.usbResolutions.data();
    }
}

void buildMode(const TableBuild &b)
{
    describe(b.h, OPT_MODE, "mode", "Color Depth", "The color depth of the scan job.",
             SANE_TYPE_STRING);
    setStringList(b.h, OPT_MODE, (b.usb && !b.quor) ? b.h.usbModes : net_mode_list);
}

void buildDocSource(const TableBuild &b)
{
    ScanHandle &h = b.h;
    describe(h, OPT_DOC_SOURCE, "content-source", "Content Source", "Content Source.",
             SANE_TYPE_STRING);
    if (b.quor) {
        if (b.s->GetIntValue(key::CONTENTSOURCESUPPORT)) {
            setStringList(h, OPT_DOC_SOURCE, storeList(b.s, key::DOCUMENTSOURCE));
        } else {
            setStringList(h, OPT_DOC_SOURCE, net_doc_source_list);
            setActive(h, OPT_DOC_SOURCE, false);
            if (b.usb)
                makeBool(h, OPT_DOC_SOURCE);
        }
    } else if (b.usb) {
        if (b.boxKind == 1) {
            setStringList(h, OPT_DOC_SOURCE, isd_usb_doc_source_list);
        } else {
            setStringList(h, OPT_DOC_SOURCE, h.docSources);
            int support = b.s->GetIntValue(key::ORIGINALDOCUMENTSUPPORT);
            if (support == 0 || support == -1)
                setActive(h, OPT_DOC_SOURCE, false);
        }
    } else {
        setStringList(h, OPT_DOC_SOURCE, net_doc_source_list);
    }
}

void buildPageSize(const TableBuild &b)
{
    ScanHandle &h = b.h;
    describe(h, OPT_PAGE_SIZE, "original-size", "Original Size",
             (b.usb && b.boxKind == 1)
                 ? "The size of the area to be scanned. Values will change depending on the scan "
                   "source."
                 : "The size of the area to be scanned.",
             SANE_TYPE_STRING);
    if (b.quor) {
        pointQuorPageList(h, storeList(b.s, b.s->GetIntValue(key::SCAN_SOURCE) == 1
                                                ? key::ADFPAGELIST
                                                : key::FBPAGELIST));
    } else if (!b.usb) {
        const NetCorners &net = netCorners();
        pointPageSizes(h, net_page_size_list, net.brx, net.bry);
    } else {
        pointUsbPageTable(h, currentUsbTable(h));
    }
}

// Whether the scanner's feeder scans both sides: Quor scanners report it;
// the command sets of the other USB scanners have no way to ask for it;
// classic network scanners do not report it and the scan tool is asked.
bool duplexFeeder(ScanHandle &h)
{
    ScanLib *s = h.session.get();
    if (s->IsQuor())
        return s->GetIntValue(key::DUPLEX_SUPPORT) != 0;
    return !h.usb;
}

// scan-both-sides applies only while the feeder of a duplex scanner is the
// source; elsewhere it is inactive and both sides are off.
void refreshBothSides(ScanHandle &h)
{
    ScanLib *s = h.session.get();
    const bool possible = duplexFeeder(h) && s->GetIntValue(key::SCAN_SOURCE) == 1;
    setActive(h, OPT_SCAN_SIDE, possible);
    if (!possible && s->GetIntValue(key::SCANBOTHSIDES) != 0)
        s->SetIntValue(key::SCANBOTHSIDES, 0);
}

void buildSidesAndTiming(const TableBuild &b)
{
    ScanHandle &h = b.h;
    describe(h, OPT_ORIENTATION, "orientation", "Orientation",
             "The orientation of the scan output.", SANE_TYPE_STRING);
    setStringList(h, OPT_ORIENTATION, b.usb ? usb_orientation_list : net_orientation_list);

    describe(h, OPT_SCAN_SIDE, "scan-both-sides", "Scan both sides",
             "Scan both sides of the document.", SANE_TYPE_BOOL);
    refreshBothSides(h);

    describe(h, OPT_SCAN_NOW, "scan-now", "Start Immediately", "Start scan operation immediately.",
             SANE_TYPE_BOOL);
    setActive(h, OPT_SCAN_NOW, !b.usb);
}

// The Quor source list: the reported sources, and "ADF Duplex" after them
// where the feeder scans both sides.
const SANE_String_Const *quorSourceList(ScanHandle &h, ScanLib *s)
{
    // The list stays at one address for the handle's life (a front end may
    // hold the descriptor's pointer): a fixed capacity, never grown.
    const size_t capacity = 16;
    if (h.quorSources.capacity() < capacity)
        h.quorSources.reserve(capacity);
    const SANE_String_Const *reported = storeList(s, key::SCAN_SOURCE);
    h.quorSources.clear();
    for (int i = 0; reported != nullptr && reported[i] != nullptr && i < 14; ++i)
        h.quorSources.push_back(reported[i]);
    if (s->GetIntValue(key::DUPLEX_SUPPORT) != 0 && listIndex(reported, "ADF") >= 0)
        h.quorSources.push_back(SOURCE_DUPLEX);
    h.quorSources.push_back(nullptr);
    return h.quorSources.data();
}

void buildScanSource(const TableBuild &b)
{
    describe(b.h, OPT_SCAN_SOURCE, "source", "Scan source",
             "The source of the document to be scanned: the flatbed, the feeder, or the "
             "feeder scanning both sides.",
             SANE_TYPE_STRING);
    // Classic network scanners do not tell what their feeder can do: both
    // sources are offered, and the feeder on both sides as before.
    setStringList(b.h, OPT_SCAN_SOURCE,
                  b.quor ? quorSourceList(b.h, b.s)
                         : (b.usb ? b.h.usbSources : net_duplex_source_list));
}

void buildImageGroup(const TableBuild &b)
{
    describe(b.h, OPT_IMAGE_GROUP, "image-group", "Image Settings", "", SANE_TYPE_GROUP);
    buildContentType(b);
    buildResolution(b);
    buildMode(b);
    buildDocSource(b);
    buildPageSize(b);
    buildSidesAndTiming(b);
    buildScanSource(b);
}

void buildAdvancedGroup(const TableBuild &b)
{
    ScanHandle &h = b.h;
    ScanLib *s = b.s;
    describe(h, OPT_ADVANCED_GROUP, "advanced-settings-group", "Advanced Settings", "",
             SANE_TYPE_GROUP);
    if (b.usb)
        setActive(h, OPT_ADVANCED_GROUP, false);
    else
        h.opt[OPT_ADVANCED_GROUP].cap = 0;

    describe(h, OPT_BRIGHTNESS, "brightness", "Brightness",
             "Adjusts the brightness setting for this scan.", SANE_TYPE_FIXED);
    describe(h, OPT_CONTRAST, "contrast", "Contrast",
             "Adjusts the contrast setting used for this scan.", SANE_TYPE_FIXED);
    if (b.quor) {
        setRange(h, OPT_BRIGHTNESS, storeSlot<SANE_Range>(s, key::BRIGHTNESS));
        setActive(h, OPT_BRIGHTNESS, s->GetIntValue(key::PSSDBRIGHTNESS) != 0);
        setRange(h, OPT_CONTRAST, storeSlot<SANE_Range>(s, key::CONTRAST));
        return;
    }
    setRange(h, OPT_BRIGHTNESS, b.boxKind == 1 ? &isd_brightness_range : &pssd_brightness_range);
    setRange(h, OPT_CONTRAST, b.boxKind == 1 ? &isd_contrast_range : &pssd_contrast_range);
    if (b.usb && b.boxKind != 1) {
        setActive(h, OPT_BRIGHTNESS, s->GetIntValue(key::PSSDBRIGHTNESS) != 0);
        setActive(h, OPT_CONTRAST, s->GetIntValue(key::PSSDCONTRAST) != 0);
    }
    // The network scan tool is given the brightness as it stands: a
    // store without one must not send 0 against a range of 1..9.
    if (!b.usb)
        settleIntoRange(h, OPT_BRIGHTNESS, key::BRIGHTNESS);
}

// The imaging features the scanner reported.
struct ImagingSupport {
    bool mirror;
    bool negative;
    bool blank;
    bool dropout;
    bool background;
};

void buildColorDropout(const TableBuild &b, const ImagingSupport &support)
{
    ScanHandle &h = b.h;
    describe(h, OPT_COLORDROPOUT, "colordropout", "Color Dropout", "Color Dropout.",
             SANE_TYPE_STRING);
    describe(h, OPT_COLORDROPOUTTHRESHOLD, "colordropoutthreshold", "Color Dropout Threshold",
             "Color Dropout Threshold.", SANE_TYPE_FIXED);
    if (!b.quor) {
        setStringList(h, OPT_COLORDROPOUT, colordropout_list);
        if ((b.usb || b.boxKind == 1) && b.s->GetIntValue(key::COLORDROPOUT) == 0)
            setActive(h, OPT_COLORDROPOUT, false);
        setRange(h, OPT_COLORDROPOUTTHRESHOLD, &colordropoutthreshold_range);
        setActive(h, OPT_COLORDROPOUTTHRESHOLD, false);
    } else if (support.dropout) {
        setStringList(h, OPT_COLORDROPOUT, storeList(b.s, key::COLORDROPOUT));
        setRange(h, OPT_COLORDROPOUTTHRESHOLD,
                 storeSlot<SANE_Range>(b.s, key::COLORDROPOUTTHRESHOLD));
    } else {
        setStringList(h, OPT_COLORDROPOUT, colordropout_list);
        setActive(h, OPT_COLORDROPOUT, false);
        setRange(h, OPT_COLORDROPOUTTHRESHOLD, &colordropoutthreshold_range);
        setActive(h, OPT_COLORDROPOUTTHRESHOLD, false);
        if (b.usb) {
            makeBool(h, OPT_COLORDROPOUT);
            makeBool(h, OPT_COLORDROPOUTTHRESHOLD);
        }
    }
}

void buildBackgroundRemoval(const TableBuild &b, const ImagingSupport &support)
{
    ScanHandle &h = b.h;
    describe(h, OPT_BKGREMOVAL, "bkgremoval", "Background Removal", "Background Removal.",
             SANE_TYPE_FIXED);
    if (b.quor) {
        setRange(h, OPT_BKGREMOVAL, storeSlot<SANE_Range>(b.s, key::BKGREMOVAL));
        setActive(h, OPT_BKGREMOVAL, support.background);
    } else if (b.usb) {
        if (b.boxKind == 1)
            setStringList(h, OPT_BKGREMOVAL, isd_bkgremoval_list);
        else
            makeBool(h, OPT_BKGREMOVAL);
        setActive(h, OPT_BKGREMOVAL, support.background);
    } else if (b.boxKind == 1) {
        setStringList(h, OPT_BKGREMOVAL, isd_bkgremoval_list);
    } else {
        setRange(h, OPT_BKGREMOVAL, &pssd_bkgremoval_range);
    }
}

void buildReset(const TableBuild &b, const ImagingSupport &support)
{
    ScanHandle &h = b.h;
    describe(h, OPT_RESET, "reset", "Reset", "Resets advance imaging options to its default value.",
             SANE_TYPE_BUTTON);
    // A button carries no value (SANE standard): its size is 0, and a
    // front end passes no buffer when it presses it.
    h.opt[OPT_RESET].size = 0;
    bool anySupported = support.mirror || support.negative || support.blank ||
                        (b.quor && (support.dropout || support.background));
    if ((b.usb && !b.quor) || !anySupported)
        setActive(h, OPT_RESET, false);
}

void buildAdvanceImagingGroup(const TableBuild &b)
{
    ScanHandle &h = b.h;
    ScanLib *s = b.s;
    describe(h, OPT_ADVANCE_IMAGING_GROUP, "advance-imaging-group", "Advance Imaging", "",
             SANE_TYPE_GROUP);
    h.opt[OPT_ADVANCE_IMAGING_GROUP].cap = SANE_CAP_ADVANCED;

    ImagingSupport support;
    support.mirror = s->GetIntValue(key::MIRRORIMAGESUPPORT) != 0;
    support.negative = s->GetIntValue(key::NEGATIVEIMAGESUPPORT) != 0;
    support.blank = s->GetIntValue(key::BLANKPAGEREMOVALSUPPORT) != 0;
    support.dropout = s->GetIntValue(key::COLORDROPOUTSUPPORT) != 0;
    support.background = s->GetIntValue(key::BACKGROUNDREMOVAl) != 0;

    describe(h, OPT_MIRRORIMAGE, "mirrorimage", "Mirror Image",
             "Scans the image then rotates it 180 degrees horizontally.", SANE_TYPE_BOOL);
    setActive(h, OPT_MIRRORIMAGE, support.mirror);
    describe(h, OPT_NEGATIVEIMAGE, "negativeimage", "Negative Image", "Negative Image.",
             SANE_TYPE_BOOL);
    setActive(h, OPT_NEGATIVEIMAGE, support.negative);
    describe(h, OPT_BLNKPGREMOVAL, "blankpageremoval", "Blank Page Removal", "Blank Page Removal.",
             SANE_TYPE_BOOL);
    setActive(h, OPT_BLNKPGREMOVAL, support.blank);

    buildColorDropout(b, support);
    buildBackgroundRemoval(b, support);
    buildReset(b, support);
}

// A list that came out empty (a scanner that reports no original types)
// is no list to choose from: the option is offered without one, inactive.
void dropEmptyLists(ScanHandle &h)
{
    for (int n = 0; n < OPT_NUM_OPTIONS; ++n) {
        SANE_Option_Descriptor &o = h.opt[n];
        if (o.constraint_type == SANE_CONSTRAINT_STRING_LIST &&
            listCount(o.constraint.string_list) == 0) {
            o.constraint_type = SANE_CONSTRAINT_NONE;
            o.constraint.string_list = nullptr;
            setActive(h, n, false);
        }
    }
}

}  // namespace

void InitOptions(ScanHandle &h)
{
    clearDescriptors(h);
    ScanLib *s = h.session.get();
    if (s == nullptr)
        return;

    const TableBuild build{h, s, h.usb, s->IsQuor(), boxKindOf(s)};
    buildScannerGroup(build);
    buildProfileGroup(build);
    buildImageGroup(build);
    buildAdvancedGroup(build);
    buildAdvanceImagingGroup(build);
    dropEmptyLists(h);
    initStandardOptions(h);
}

void UpdateOptions(ScanLib *s)
{
    if (s != nullptr)
        s->SetIntValue(key::CURRENTDPI, s->GetIntValue(key::CURRENTDPI));
}

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

SANE_Status sane_ScanLib_init(SANE_Int *version_code, SANE_Auth_Callback)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    log.log_debug(CLOG_PREFIX "::::::::::::::: SCANLIB START ::::::::::::::: ", CLOG_ARGS);
    if (version_code != nullptr)
        *version_code = SANE_VERSION_CODE(1, 0, 1);
    if (g_registry == nullptr)
        g_registry.reset(new (std::nothrow) DeviceRegistry());
    if (g_registry == nullptr) {
        log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
        return SANE_STATUS_NO_MEM;
    }
    log.log_debug(CLOG_PREFIX "::::::::::::::: SCANLIB END ::::::::::::::: ", CLOG_ARGS);
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return SANE_STATUS_GOOD;
}

void sane_ScanLib_exit(void)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    log.log_debug(CLOG_PREFIX "::::::::::::::: SCANLIB START ::::::::::::::: ", CLOG_ARGS);
    // Handles the front end left open are closed first.
    for (HandleSlot &slot : g_handles) {
        ScanHandle *h = slot.handle.load();
        if (h != nullptr)
            sane_ScanLib_close(h);
    }
    g_registry.reset();
    log.log_debug(CLOG_PREFIX "::::::::::::::: SCANLIB END ::::::::::::::: ", CLOG_ARGS);
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
}

SANE_Status sane_ScanLib_get_devices(const SANE_Device ***device_list, SANE_Bool)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    char **raw = nullptr;
    int count = 0;
    DeviceRegistry *r = g_registry.get();
    if (device_list == nullptr || r == nullptr || ScanLib::GetScanners(&raw, &count) != 0) {
        log.log_debug(CLOG_PREFIX "SL_STATUS_INVAL %d", CLOG_ARGS, SANE_STATUS_INVAL);
        log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
        return SANE_STATUS_INVAL;
    }
    if (count < 0)
        count = 0;
    // The lister hands over a malloc'ed array of malloc'ed entries.
    std::unique_ptr<char *, decltype(&free)> entries(raw, &free);
    std::lock_guard<std::mutex> hold(r->lock);
    freeDeviceList(*r);
    bool noMemory = false;
    for (int i = 0; i < count && raw != nullptr; ++i) {
        std::unique_ptr<char, decltype(&free)> entry(raw[i], &free);
        if (entry == nullptr || noMemory)
            continue;
        try {
            r->listed.push_back(makeDevice(*r, entry.get()));
            r->list.push_back(&r->listed.back()->device);
        } catch (const std::bad_alloc &) {
            noMemory = true;
        }
    }
    try {
        r->list.push_back(nullptr);
    } catch (const std::bad_alloc &) {
        noMemory = true;
    }
    if (noMemory) {
        freeDeviceList(*r);
        log.log_debug(CLOG_PREFIX "SL_STATUS_NO_MEM %d", CLOG_ARGS, SANE_STATUS_NO_MEM);
        return SANE_STATUS_NO_MEM;
    }
    *device_list = r->list.data();
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return SANE_STATUS_GOOD;
}

SANE_Status sane_ScanLib_open(SANE_String_Const name, SANE_Handle *handle)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    if (name == nullptr || handle == nullptr) {
        log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
        return SANE_STATUS_INVAL;
    }
    std::string copy = slashesToColons(name);
    const bool usb = copy.find("libusb") != std::string::npos;
    const bool pseudo = !usb && copy.find("SPECIFY_DEVICE") != std::string::npos;

    std::unique_ptr<ScanHandle> h(new ScanHandle(new ScanLib(), usb, pseudo));
    if (!h->listed) {
        log.log_error(CLOG_PREFIX "%d handles are open already; %s is not opened", CLOG_ARGS,
                      OPEN_HANDLE_CAPACITY, name);
        log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
        return SANE_STATUS_NO_MEM;
    }
    ScanLib *session = h->session.get();
    session->SetQuorFlag(isQuorFamily(familyIdOf(name)));
    const SANE_Status status = toSaneStatus(openSession(session, copy.c_str()));
    if (status == SANE_STATUS_GOOD) {
        // Options the scanner has no say in start at their defaults: the
        // flatbed, and a scan that waits for sane_start.
        session->SetIntValue(key::SCAN_SOURCE, 0);
        session->SetIntValue(key::SCAN_NOW, 0);
        if (!session->IsQuor()) {
            GetListValues(*h);
        } else if (!pseudo) {
            session->SetIntValue(key::SCAN_SOURCE, 1);
            session->SetIntValue(key::EXSCANSOURCE, 0);
        }
        // A classic USB scanner with a feeder only starts on the feeder (and
        // its page list is the feeder's).
        if (usb && !session->IsQuor() && listIndex(h->usbSources, "Flatbed") < 0 &&
            session->GetIntValue(key::SCAN_SOURCE) != 1) {
            session->SetIntValue(key::SCAN_SOURCE, 1);
            GetListValues(*h);
        }
        InitOptions(*h);
        h->dpi = session->GetIntValue(key::CURRENTDPI);
        updateScanDpi(*h);
        if (usb) {
            // The device scans from the origin whatever the model file says;
            // the area's own top-left corner is cut out of the page.
            session->SetDoubleValue(key::CURRENTTLX, 0.0);
            session->SetDoubleValue(key::CURRENTTLY, 0.0);
        }
        if (usb && h->brx != nullptr && h->bry != nullptr) {
            int size = session->GetIntValue(key::ORIGINALSIZE);
            int entries = listCount(h->opt[OPT_PAGE_SIZE].constraint.string_list);
            if (size >= 0 && size < entries) {
                session->SetDoubleValue(key::CURRENTBRX, h->brx[size]);
                session->SetDoubleValue(key::CURRENTBRY, h->bry[size]);
            }
        }
    }
    session->SetIntValue(key::CONNECTION, usb ? 1 : 0);
    if (status == SANE_STATUS_GOOD)
        *handle = h.release();
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return status;
}

void sane_ScanLib_close(SANE_Handle handle)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    // Only a handle that is open is closed (once): any other is let be.
    if (!takeHandle(handle)) {
        log.log_debug(CLOG_PREFIX "not an open handle", CLOG_ARGS);
        log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
        return;
    }
    std::unique_ptr<ScanHandle> h(static_cast<ScanHandle *>(handle));
    if (h->session != nullptr) {
        std::lock_guard<std::recursive_mutex> work(h->session->WorkLock());
        h->session->CancelAndFlush();
    }
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
}

const SANE_Option_Descriptor *sane_ScanLib_get_option_descriptor(SANE_Handle handle, SANE_Int n)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    // No work lock: a front end may ask for descriptors while the cancel
    // thread drains the scanner.
    HandleUse use(handle);
    ScanHandle *h = use.get();
    if (h == nullptr || n < 0 || n >= OPT_TOTAL) {
        log.log_debug(CLOG_PREFIX "invalid option number", CLOG_ARGS);
        log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
        return nullptr;
    }
    ScanLib *s = h->session.get();
    // The page list follows the source here. A Quor scanner is left out: its
    // flatbed and feeder lists are the ones it reported at open, kept in the
    // store, and setting the source already pointed the option at the right
    // one and carried the chosen size over by name; the fixed lists of the
    // classic scanners would replace them.
    if (s != nullptr && h->usb && !s->IsQuor() && boxKindOf(s) == 1) {
        if (s->GetIntValue(key::SCAN_SOURCE) == 1) {
            pointUsbPageTable(*h, h->isdAdfPages);
            // The feeder list is shorter than the flatbed one: a size chosen
            // on the flatbed may lie past its end, and would name no entry
            // (and no corners) of the feeder list. The first feeder size
            // takes its place, scan area included.
            if (s->GetIntValue(key::ORIGINALSIZE) >= h->isdAdfPages.count) {
                s->SetIntValue(key::ORIGINALSIZE, 0);
                s->SetDoubleValue(key::CURRENTTLX, 0.0);
                s->SetDoubleValue(key::CURRENTTLY, 0.0);
                s->SetDoubleValue(key::CURRENTBRX, h->isdAdfPages.brx[0]);
                s->SetDoubleValue(key::CURRENTBRY, h->isdAdfPages.bry[0]);
            }
        } else {
            pointUsbPageTable(*h, h->isdFlatbedPages);
        }
        refreshGeometry(*h);
    }
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return &h->opt[n];
}

namespace {

// Options that hold one store value, read and written as the option's type
// says: a string option holds the index into its list, a boolean or plain
// word the value, a fixed-point option the whole number. Options marked
// ownSetter are set by a setter of their own (their SET has side effects).
struct StoredOption {
    int option;
    const char *key;
    bool ownSetter;
};

const StoredOption kStoredOptions[] = {
    {OPT_CONTENT_TYPE, key::CONTENTTYPE, false},
    {OPT_MODE, key::COLORDEPTH, true},
    {OPT_DOC_SOURCE, key::DOCUMENTSOURCE, true},
    {OPT_PAGE_SIZE, key::ORIGINALSIZE, true},
    {OPT_ORIENTATION, key::ORIENTATION, false},
    {OPT_SCAN_SIDE, key::SCANBOTHSIDES, true},
    {OPT_SCAN_NOW, key::SCAN_NOW, false},
    {OPT_BRIGHTNESS, key::BRIGHTNESS, false},
    {OPT_CONTRAST, key::CONTRAST, false},
    {OPT_MIRRORIMAGE, key::MIRRORIMAGE, false},
    {OPT_NEGATIVEIMAGE, key::NEGATIVEIMAGE, false},
    {OPT_BLNKPGREMOVAL, key::BLANKPAGEREMOVAL, false},
    {OPT_COLORDROPOUT, key::COLORDROPOUT, true},
    {OPT_COLORDROPOUTTHRESHOLD, key::COLORDROPOUTTHRESHOLD, false},
    {OPT_BKGREMOVAL, key::BKGREMOVAL, false},
};

const StoredOption *storedOption(int n)
{
    for (const StoredOption &o : kStoredOptions)
        if (o.option == n)
            return &o;
    return nullptr;
}

// GET of a stored option. Inactive or not, a GET always writes the current
// value: for a string option the entry at the stored index, else the list's
// first entry, else an empty text.
void getStoredValue(ScanHandle &h, int n, const char *key, void *value)
{
    ScanLib *s = h.session.get();
    const SANE_Option_Descriptor &opt = h.opt[n];
    SANE_Word *word = static_cast<SANE_Word *>(value);
    switch (opt.type) {
    case SANE_TYPE_STRING: {
        SANE_String_Const entry = listEntry(stringList(h, n), s->GetIntValue(key));
        if (entry == nullptr)
            entry = listEntry(stringList(h, n), 0);
        copyText(value, entry != nullptr ? entry : "", opt.size);
        break;
    }
    case SANE_TYPE_FIXED: *word = SANE_FIX(s->GetIntValue(key)); break;
    default: *word = s->GetIntValue(key); break;
    }
}

void getUserName(ScanHandle &h, void *value)
{
    const char *stored = h.session->GetStringValue(key::USERNAME);
    if (stored != nullptr && strcmp(stored, "current") == 0) {
        copyText(value, "current", h.opt[OPT_USER_NAME].size);
    } else {
        struct passwd *pw = getpwuid(getuid());
        copyText(value, (pw != nullptr && pw->pw_name != nullptr) ? pw->pw_name : "User1",
                 h.opt[OPT_USER_NAME].size);
    }
}

// The entry of the source list that the stored source names (the first
// entry when none does).
void getScanSource(ScanHandle &h, void *value)
{
    ScanLib *s = h.session.get();
    const SANE_String_Const *list = stringList(h, OPT_SCAN_SOURCE);
    SANE_String_Const entry = nullptr;
    if (s->IsQuor()) {
        int wanted = s->GetIntValue(key::EXSCANSOURCE);
        for (int i = 0; list != nullptr && list[i] != nullptr; ++i) {
            if (SaneMapUtility::GetIDFromSaneString(key::SCAN_SOURCE, list[i]) == wanted) {
                entry = list[i];
                break;
            }
        }
    } else {
        int source = s->GetIntValue(key::SCAN_SOURCE);
        if (h.usb)
            entry = search_string_list(list, source == 1 ? "ADF" : "Flatbed");
        else if (source == 0 || source == 1)
            entry = listEntry(list, source);
    }
    if (entry == nullptr)
        entry = listEntry(list, 0);
    if (s->GetIntValue(key::SCAN_SOURCE) == 1 && s->GetIntValue(key::SCANBOTHSIDES) == 1 &&
        search_string_list(list, SOURCE_DUPLEX) != nullptr)
        entry = SOURCE_DUPLEX;
    copyText(value, entry != nullptr ? entry : "", h.opt[OPT_SCAN_SOURCE].size);
}

SANE_Status getValue(ScanHandle &h, int n, void *value)
{
    ScanLib *s = h.session.get();
    const SANE_Option_Descriptor &opt = h.opt[n];
    SANE_Word *word = static_cast<SANE_Word *>(value);
    switch (n) {
    case OPT_NUM_OPTS: *word = OPT_TOTAL; break;
    case OPT_IP_ADDRESS: copyText(value, s->GetStringValue(key::IPADDRESS), opt.size); break;
    case OPT_USER_NAME: getUserName(h, value); break;
    case OPT_PROFILE_NAME: copyText(value, s->GetStringValue(key::PROFILENAME), opt.size); break;
    case OPT_RESOLUTION:
    case OPT_STD_RESOLUTION:
        // While a preview is on the chosen resolution stays the answer.
        *word = previewing(h) ? h.dpi : s->GetIntValue(key::CURRENTDPI);
        break;
    case OPT_PREVIEW: *word = s->GetIntValue(key::PREVIEW) == 1 ? SANE_TRUE : SANE_FALSE; break;
    case OPT_SCAN_SOURCE: getScanSource(h, value); break;
    case OPT_TL_X: *word = SANE_FIX(h.tlx); break;
    case OPT_TL_Y: *word = SANE_FIX(h.tly); break;
    case OPT_BR_X:
    case OPT_BR_Y: *word = SANE_FIX(areaCorner(h, n == OPT_BR_X)); break;
    case OPT_RESET: break;
    default: {
        const StoredOption *stored = storedOption(n);
        if (stored == nullptr)
            return SANE_STATUS_INVAL;
        getStoredValue(h, n, stored->key, value);
        break;
    }
    }
    return SANE_STATUS_GOOD;
}

// The device a network address names, and whether it is a Quor scanner:
// from the device list, else asked of the address itself.
struct AddressTarget {
    bool quor;
    bool resolved;
    std::string deviceName;
};

AddressTarget resolveAddress(ScanLib *s, const std::string &address)
{
    AddressTarget target{false, false, std::string()};
    const std::string known = deviceAtAddress(address);
    if (!known.empty()) {
        target.deviceName = known;
        target.quor = isQuorFamily(familyIdOf(target.deviceName));
        target.resolved = true;
    } else if (isValidIPBasic(address.c_str())) {
        std::string name;
        int fid = s->queryFamilyIdAndName(address, name);
        target.quor = isQuorFamily(fid);
        if (fid >= 0) {
            rememberDevice(name, fid, address);
            target.deviceName = name;
            target.resolved = true;
        }
    }
    return target;
}

// A Quor scanner at the address: the session opens it and keeps the source
// chosen so far (the feeder on the first address); on failure the earlier
// address stays.
void openQuorAddress(ScanHandle &h, const AddressTarget &target, const std::string &previous)
{
    ScanLib *s = h.session.get();
    s->SetQuorFlag(true);
    int source = s->GetIntValue(key::SCAN_SOURCE);
    int exSource = s->GetIntValue(key::EXSCANSOURCE);
    int status = openSession(s, slashesToColons(target.deviceName).c_str());
    s->SetIntValue(key::SCAN_SOURCE, source);
    s->SetIntValue(key::EXSCANSOURCE, exSource);
    if (s->getIpFlagFirst()) {
        s->SetIntValue(key::SCAN_SOURCE, 1);
        s->SetIntValue(key::EXSCANSOURCE, 0);
        s->setIpFlagFirst(0);
    }
    if (status != SANE_STATUS_GOOD) {
        s->SetQuorFlag(false);
        s->SetStringValue(key::IPADDRESS, previous.c_str());
    } else {
        InitOptions(h);
    }
}

// A classic scanner after a Quor one: its lists and options come back.
SANE_Status leaveQuor(ScanHandle &h, const AddressTarget &target, const std::string &address)
{
    CLogger log;
    ScanLib *s = h.session.get();
    s->SetQuorFlag(false);
    if (target.resolved &&
        openSession(s, slashesToColons(target.deviceName).c_str()) != SANE_STATUS_GOOD) {
        log.log_debug(CLOG_PREFIX "SL_STATUS_IO_ERROR %d", CLOG_ARGS, SANE_STATUS_IO_ERROR);
        return SANE_STATUS_IO_ERROR;
    }
    GetListValues(h);
    InitOptions(h);
    s->SetStringValue(key::IPADDRESS, address.c_str());
    return SANE_STATUS_GOOD;
}

SANE_Status setNetworkAddress(ScanHandle &h, const char *text, SANE_Int *info)
{
    ScanLib *s = h.session.get();
    const char *stored = s->GetStringValue(key::IPADDRESS);
    std::string previous = stored != nullptr ? stored : "";
    if (previous == "0.0.0.0")
        s->setIpFlagFirst(1);
    std::string address = text;
    s->SetStringValue(key::IPADDRESS, address.c_str());

    const AddressTarget target = resolveAddress(s, address);
    if (target.quor) {
        openQuorAddress(h, target, previous);
    } else if (s->IsQuor()) {
        SANE_Status status = leaveQuor(h, target, address);
        if (status != SANE_STATUS_GOOD)
            return status;
    } else {
        return SANE_STATUS_GOOD;
    }
    if (info != nullptr)
        *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
    return SANE_STATUS_GOOD;
}

void selectPageSize(ScanHandle &h, int index);

void setSource(ScanHandle &h, const char *chosen, SANE_Int *info)
{
    ScanLib *s = h.session.get();
    h.wantBrx = h.wantBry = -1.0;
    h.tlx = h.tly = 0.0;
    // "ADF Duplex" is the feeder with both sides on; any other source has
    // them off.
    const bool bothSides = strcmp(chosen, SOURCE_DUPLEX) == 0;
    const char *text = bothSides ? "ADF" : chosen;
    s->SetIntValue(key::SCANBOTHSIDES, bothSides ? 1 : 0);
    if (info != nullptr)
        *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
    if (!s->IsQuor()) {
        // The lists hold only the sources the scanner has: go by the name.
        s->SetIntValue(key::SCAN_SOURCE, strcmp(text, "ADF") == 0 ? 1 : 0);
        refreshBothSides(h);
        if (h.usb && boxKindOf(s) == 1)
            pointUsbPageTable(h, currentUsbTable(h));
        refreshGeometry(h);
        // The page keeps its size, cut to what the new source takes.
        if (h.usb)
            selectPageSize(h, currentPageIndex(h));
    } else {
        int id = SaneMapUtility::GetIDFromSaneString(key::SCAN_SOURCE, text);
        s->SetIntValue(key::EXSCANSOURCE, id);
        int source = (id == 1 || id == 7) ? 0 : 1;
        s->SetIntValue(key::SCAN_SOURCE, source);

        const SANE_String_Const *pages = stringList(h, OPT_PAGE_SIZE);
        SANE_String_Const current = listEntry(pages, s->GetIntValue(key::ORIGINALSIZE));
        if (current == nullptr)
            current = listEntry(pages, 0);
        std::string name = current != nullptr ? current : "";

        const SANE_String_Const *newPages =
            storeList(s, source == 0 ? key::FBPAGELIST : key::ADFPAGELIST);
        int index = listIndex(newPages, name.c_str());
        if (index < 0) {
            name = "Letter";
            index = listIndex(newPages, "Letter");
            if (index < 0)
                index = 0;
        }
        s->SetIntValue(key::ORIGINALSIZE, index);
        if (h.usb) {
            const NetCorners &net = netCorners();
            int k = listIndex(net_page_size_list, name.c_str());
            s->SetDoubleValue(key::CURRENTTLX, 0.0);
            s->SetDoubleValue(key::CURRENTTLY, 0.0);
            s->SetDoubleValue(key::CURRENTBRX, k >= 0 ? net.brx[k] : 0.0);
            s->SetDoubleValue(key::CURRENTBRY, k >= 0 ? net.bry[k] : 0.0);
        }
        InitOptions(h);
        if (h.usb)
            selectPageSize(h, currentPageIndex(h));
    }
}

// The page size at `index` of the page-size option's list becomes current;
// on USB the scan area becomes that size.
void selectPageSize(ScanHandle &h, int index)
{
    ScanLib *s = h.session.get();
    s->SetIntValue(key::ORIGINALSIZE, index);
    if (h.usb && h.brx != nullptr && h.bry != nullptr && index >= 0) {
        s->SetDoubleValue(key::CURRENTTLX, 0.0);
        s->SetDoubleValue(key::CURRENTTLY, 0.0);
        s->SetDoubleValue(key::CURRENTBRX, clampTo(h.brxRange, h.brx[index]));
        s->SetDoubleValue(key::CURRENTBRY, clampTo(h.bryRange, h.bry[index]));
    }
}

// br-x or br-y set to `mm`: the smallest listed size that covers the corner
// asked for (the other coordinate as last asked, else the current size's).
void setCorner(ScanHandle &h, int n, SANE_Word word, SANE_Int *info)
{
    const int current = currentPageIndex(h);
    const double mm = SANE_UNFIX(word);
    if (n == OPT_BR_X)
        h.wantBrx = mm;
    else
        h.wantBry = mm;
    const double x = h.wantBrx >= 0.0 ? h.wantBrx : h.brx[current];
    const double y = h.wantBry >= 0.0 ? h.wantBry : h.bry[current];
    const int index = pickCoveringSize(h, x, y);
    if (index < 0)
        return;
    CLogger log;
    log.log_debug(CLOG_PREFIX "corner %.1f x %.1f mm: page size %s", CLOG_ARGS, x, y,
                  listEntry(stringList(h, OPT_PAGE_SIZE), index));
    selectPageSize(h, index);
    if (info != nullptr) {
        // The corner is kept as asked (within the source's reach): the area
        // is cut out of the covering page.
        *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
        if (SANE_FIX(areaCorner(h, n == OPT_BR_X)) != word)
            *info |= SANE_INFO_INEXACT;
    }
}

// tl-x or tl-y set to `mm`: the area's top-left corner, within the source's
// reach. The device still scans from the origin; the page size stays.
void setTopLeft(ScanHandle &h, int n, SANE_Word word, SANE_Int *info)
{
    const bool x = n == OPT_TL_X;
    double &corner = x ? h.tlx : h.tly;
    corner = std::max(0.0, clampTo(x ? h.tlxRange : h.tlyRange, SANE_UNFIX(word)));
    if (info != nullptr) {
        *info |= SANE_INFO_RELOAD_PARAMS;
        if (SANE_FIX(corner) != word)
            *info |= SANE_INFO_INEXACT;
    }
}

// Options whose value is an index into their string list.
bool isListOption(int n)
{
    switch (n) {
    case OPT_CONTENT_TYPE:
    case OPT_MODE:
    case OPT_DOC_SOURCE:
    case OPT_PAGE_SIZE:
    case OPT_ORIENTATION:
    case OPT_SCAN_SOURCE:
    case OPT_COLORDROPOUT:
    case OPT_BKGREMOVAL: return true;
    default: return false;
    }
}

// The value an old spelling of a mode or source stands for; other texts
// as they are.
const char *currentSpelling(int n, const char *text)
{
    if (n == OPT_MODE) {
        for (const OldSpelling &o : kOldModes)
            if (strcmp(text, o.old) == 0)
                return o.now;
    } else if (n == OPT_SCAN_SOURCE) {
        for (const OldSpelling &o : kOldSources)
            if (strcmp(text, o.old) == 0)
                return o.now;
    }
    return text;
}

// The checks of a SET before anything changes: a value the option's list
// or range does not allow is refused (a range value is pulled into it).
SANE_Status checkSetValue(const ScanHandle &h, int n, void *value, SANE_Int *info)
{
    const SANE_Option_Descriptor &opt = h.opt[n];
    // A text is read only inside the option's size (a remote client through
    // saned chooses the bytes): one that does not end there is refused.
    if (opt.type == SANE_TYPE_STRING &&
        (opt.size <= 0 || memchr(value, '\0', static_cast<size_t>(opt.size)) == nullptr))
        return SANE_STATUS_INVAL;
    // A list option whose list came out empty has nothing to choose.
    if (isListOption(n) && opt.type == SANE_TYPE_STRING &&
        opt.constraint_type != SANE_CONSTRAINT_STRING_LIST)
        return SANE_STATUS_INVAL;
    if (opt.type == SANE_TYPE_BUTTON)
        return n == OPT_RESET ? SANE_STATUS_GOOD : SANE_STATUS_INVAL;
    if (opt.type == SANE_TYPE_STRING && opt.constraint_type == SANE_CONSTRAINT_STRING_LIST &&
        search_string_list(opt.constraint.string_list, static_cast<const char *>(value)) == nullptr)
        return SANE_STATUS_INVAL;
    return CheckValue(&opt, value, info);
}

// One SET of an option value that passed its checks.
struct SetRequest {
    ScanHandle &h;
    ScanLib *s;
    int n;
    void *value;
    SANE_Word word;    // the value of a word option (0 for a string option)
    const char *text;  // the value of a string option (NULL for others)
    SANE_Int *info;

    // Index of the text in the option's list.
    int index() const { return listIndex(stringList(h, n), text); }
    void tell(SANE_Int flags) const
    {
        if (info != nullptr)
            *info |= flags;
    }
};

const SANE_Int RELOAD_ALL = SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;

// SET of a stored option without side effects (see kStoredOptions).
void setStoredValue(const SetRequest &r, const char *key)
{
    switch (r.h.opt[r.n].type) {
    case SANE_TYPE_STRING: r.s->SetIntValue(key, r.index()); break;
    case SANE_TYPE_FIXED: r.s->SetIntValue(key, fromFixed(r.word)); break;
    default: r.s->SetIntValue(key, r.word); break;
    }
}

SANE_Status setProfileText(const SetRequest &r)
{
    const char *text = static_cast<const char *>(r.value);
    if (!ScanLib::isValidName(text))
        return SANE_STATUS_INVAL;
    r.s->SetStringValue(r.n == OPT_USER_NAME ? key::USERNAME : key::PROFILENAME, text);
    return SANE_STATUS_GOOD;
}

void setResolution(const SetRequest &r)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX "option: OPT_RESOLUTION; value: %d", CLOG_ARGS, r.word);
    r.h.dpi = r.word;
    updateScanDpi(r.h);
    r.tell(SANE_INFO_RELOAD_PARAMS);
}

void setPreview(const SetRequest &r)
{
    r.s->SetIntValue(key::PREVIEW, r.word == SANE_TRUE ? 1 : 0);
    updateScanDpi(r.h);
    r.tell(SANE_INFO_RELOAD_PARAMS);
}

// On a classic network scanner the colour depth decides which of the
// contrast, colour dropout and negative image options apply.
void setColorMode(const SetRequest &r)
{
    ScanHandle &h = r.h;
    int depth = r.index();
    r.s->SetIntValue(key::COLORDEPTH, depth);
    if (!r.s->IsQuor() && !h.usb) {
        setActive(h, OPT_CONTRAST, depth != 0);
        setActive(h, OPT_COLORDROPOUT, true);
        setActive(h, OPT_COLORDROPOUTTHRESHOLD, true);
        setActive(h, OPT_NEGATIVEIMAGE, true);
        if (depth == 2) {
            setActive(h, OPT_COLORDROPOUT, false);
            setActive(h, OPT_COLORDROPOUTTHRESHOLD, false);
        } else if (r.s->GetIntValue(key::COLORDROPOUT) != 0) {
            setActive(h, OPT_NEGATIVEIMAGE, false);
        } else {
            setActive(h, OPT_COLORDROPOUTTHRESHOLD, false);
        }
    }
    r.tell(RELOAD_ALL);
}

void setDocSource(const SetRequest &r)
{
    if (r.text != nullptr)
        r.s->SetIntValue(key::DOCUMENTSOURCE, r.index());
}

void setPageSize(const SetRequest &r)
{
    selectPageSize(r.h, r.index());
    r.h.wantBrx = r.h.wantBry = -1.0;
    r.h.tlx = r.h.tly = 0.0;
    r.tell(RELOAD_ALL);
}

// Network and Quor scanners: a colour dropout excludes the negative image,
// and the threshold applies only with a dropout colour.
void setColorDropout(const SetRequest &r, bool quorOrNet)
{
    if (!quorOrNet || r.text == nullptr)
        return;
    int i = r.index();
    r.s->SetIntValue(key::COLORDROPOUT, i);
    setActive(r.h, OPT_NEGATIVEIMAGE, true);
    setActive(r.h, OPT_COLORDROPOUTTHRESHOLD, true);
    if (i > 0)
        setActive(r.h, OPT_NEGATIVEIMAGE, false);
    else
        setActive(r.h, OPT_COLORDROPOUTTHRESHOLD, false);
    r.tell(RELOAD_ALL);
}

void resetAdvancedImaging(const SetRequest &r, bool quorOrNet)
{
    if (!quorOrNet)
        return;
    r.s->SetIntValue(key::BKGREMOVAL, 0);
    r.s->SetIntValue(key::MIRRORIMAGE, 0);
    r.s->SetIntValue(key::NEGATIVEIMAGE, 0);
    r.s->SetIntValue(key::COLORDROPOUT, 0);
    r.s->SetIntValue(key::COLORDROPOUTTHRESHOLD, 128);
    setActive(r.h, OPT_NEGATIVEIMAGE, true);
    setActive(r.h, OPT_COLORDROPOUTTHRESHOLD, false);
    r.tell(RELOAD_ALL);
}

SANE_Status setValue(ScanHandle &h, int n, void *value, SANE_Int *info)
{
    CLogger log;
    ScanLib *s = h.session.get();
    const SANE_Option_Descriptor &opt = h.opt[n];
    // An inactive option has no value to set.
    if (!SANE_OPTION_IS_ACTIVE(opt.cap))
        return SANE_STATUS_INVAL;
    char spelled[STRING_OPTION_SIZE];
    if (opt.type == SANE_TYPE_STRING && opt.size > 0 &&
        memchr(value, '\0', static_cast<size_t>(opt.size)) != nullptr) {
        copyText(spelled, currentSpelling(n, static_cast<const char *>(value)), sizeof spelled);
        value = spelled;
    }
    SANE_Status status = checkSetValue(h, n, value, info);
    if (status != SANE_STATUS_GOOD)
        return status;

    const SetRequest r{
        h,
        s,
        n,
        value,
        (opt.type == SANE_TYPE_STRING || value == nullptr) ? 0 : *static_cast<SANE_Word *>(value),
        opt.type == SANE_TYPE_STRING ? static_cast<const char *>(value) : nullptr,
        info};
    const bool quorOrNet = s->IsQuor() || !h.usb;

    log.log_debug(CLOG_PREFIX "SaneInterface::Control option SANE_ACTION_SET_VALUE->%s", CLOG_ARGS,
                  optionName(n));
    switch (n) {
    case OPT_NUM_OPTS: break;
    case OPT_TL_X:
    case OPT_TL_Y: setTopLeft(h, n, r.word, info); break;
    case OPT_IP_ADDRESS:
        if (h.pseudo)
            return setNetworkAddress(h, static_cast<const char *>(value), info);
        break;
    case OPT_USER_NAME:
    case OPT_PROFILE_NAME: return setProfileText(r);
    case OPT_RESOLUTION:
    case OPT_STD_RESOLUTION: setResolution(r); break;
    case OPT_PREVIEW: setPreview(r); break;
    case OPT_MODE: setColorMode(r); break;
    case OPT_DOC_SOURCE: setDocSource(r); break;
    case OPT_PAGE_SIZE: setPageSize(r); break;
    case OPT_BR_X:
    case OPT_BR_Y: setCorner(h, n, r.word, info); break;
    case OPT_SCAN_SOURCE: setSource(h, r.text, info); break;
    case OPT_SCAN_SIDE:
        // The source reads back as "ADF" or "ADF Duplex" after it.
        setStoredValue(r, key::SCANBOTHSIDES);
        r.tell(RELOAD_ALL);
        break;
    case OPT_COLORDROPOUT: setColorDropout(r, quorOrNet); break;
    case OPT_RESET: resetAdvancedImaging(r, quorOrNet); break;
    default: {
        const StoredOption *stored = storedOption(n);
        if (stored == nullptr || stored->ownSetter)
            return SANE_STATUS_INVAL;
        setStoredValue(r, stored->key);
        break;
    }
    }
    return SANE_STATUS_GOOD;
}

}  // namespace

SANE_Status sane_ScanLib_control_option(SANE_Handle handle, SANE_Int n, SANE_Action action,
                                        void *value, SANE_Int *info)
{
    SessionCall call(handle, SessionCall::PAUSE_PUMP);
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    ScanHandle *h = call.handle;
    SANE_Status status = SANE_STATUS_GOOD;
    if (h == nullptr || h->session == nullptr || n < 0 || n >= OPT_TOTAL ||
        (value == nullptr && h->opt[n].type != SANE_TYPE_BUTTON)) {
        status = SANE_STATUS_INVAL;
    } else if (h->scanning.load() &&
               (action == SANE_ACTION_SET_VALUE || action == SANE_ACTION_SET_AUTO)) {
        // Every setting shapes the scan under way: it waits for its end.
        log.log_debug(CLOG_PREFIX "option %s refused during a scan", CLOG_ARGS, optionName(n));
        status = SANE_STATUS_DEVICE_BUSY;
    } else {
        if (info != nullptr)
            *info = 0;
        switch (action) {
        case SANE_ACTION_GET_VALUE: status = getValue(*h, n, value); break;
        case SANE_ACTION_SET_VALUE: status = setValue(*h, n, value, info); break;
        case SANE_ACTION_SET_AUTO:
            if (!(h->opt[n].cap & SANE_CAP_SOFT_SELECT) || !(h->opt[n].cap & SANE_CAP_AUTOMATIC))
                status = SANE_STATUS_INVAL;
            break;
        default: break;
        }
    }
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return status;
}

namespace {

// Frame format and line length for a colour depth (0 line art, 1 grey,
// 2 colour). Line art has whole bytes per line: pages carry a line's last
// pixels in a partly used byte, on USB and on the network alike. Another
// depth is taken as line art when otherAsLineArt is set (network), and
// leaves the format as it was otherwise (USB).
void setFrameFormat(SANE_Parameters *params, int color, bool otherAsLineArt)
{
    if (color == 1) {
        params->format = SANE_FRAME_GRAY;
        params->depth = 8;
        params->bytes_per_line = params->pixels_per_line;
    } else if (color == 2) {
        params->format = SANE_FRAME_RGB;
        params->depth = 8;
        params->bytes_per_line = 3 * params->pixels_per_line;
    } else if (color == 0 || otherAsLineArt) {
        params->format = SANE_FRAME_GRAY;
        params->depth = 1;
        params->bytes_per_line = (params->pixels_per_line + 7) / 8;
    }
}

// The parameters of the page the current settings describe.
void computeParameters(ScanHandle &handle, SANE_Parameters *params)
{
    ScanHandle *h = &handle;
    ScanLib *s = h->session.get();
    CLogger log;
    UpdateOptions(s);
    int color = s->GetIntValue(key::COLORDEPTH);
    log.log_debug("values is %d", color);
    if (h->usb) {
        updateScanDpi(*h);
        params->pixels_per_line = s->GetIntValue(key::PIXELS_PER_LINE);
        params->lines = s->GetIntValue(key::LINES);
        setFrameFormat(params, color, false);
        updateScanDpi(*h);
    } else {
        // The page the transport read last (none yet: 0, estimated from the
        // page size by the caller).
        const std::optional<NetPageResult> page = s->NetPage();
        params->pixels_per_line = page ? page->pixelsPerLine : 0;
        params->lines = page ? page->lines : 0;
        setFrameFormat(params, color, true);
    }
    // A page is one frame (grey or single-pass colour), also when another
    // page of a feeder job follows it.
    params->last_frame = SANE_TRUE;
}

}  // namespace

SANE_Status sane_ScanLib_get_parameters(SANE_Handle handle, SANE_Parameters *params)
{
    SessionCall call(handle, SessionCall::PAUSE_PUMP);
    CLogger log;
    log.log_debug("entering here");
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    ScanHandle *h = call.handle;
    ScanLib *s = call.session;
    if (s == nullptr || params == nullptr) {
        log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
        return SANE_STATUS_INVAL;
    }
    computeParameters(*h, params);
    // The area: the one cut at the start while its page is read, else the
    // one the current settings ask for.
    if (h->scanning.load() && h->cut != nullptr) {
        describeCut(*h->cut, params);
    } else if (!h->scanning.load()) {
        estimatePage(*h, params);
        cutForArea(*h, params);
    }
    log.log_debug(CLOG_PREFIX "dump in para bytes %d", CLOG_ARGS, params->bytes_per_line);
    log.log_debug(CLOG_PREFIX "dump in para lines %d", CLOG_ARGS, params->lines);
    log.log_debug(CLOG_PREFIX "dump in para pixels %d", CLOG_ARGS, params->pixels_per_line);
    log.log_debug(CLOG_PREFIX "dump in para dpi %d", CLOG_ARGS, s->GetIntValue(key::CURRENTDPI));
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return SANE_STATUS_GOOD;
}

SANE_Status sane_ScanLib_start(SANE_Handle handle)
{
    SessionCall call(handle);
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    ScanHandle *h = call.handle;
    ScanLib *s = call.session;
    if (s == nullptr) {
        log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
        return SANE_STATUS_INVAL;
    }
    // The last page's read pump ends here, also before the next page of a
    // job that the session hands out without the device.
    s->StopReadPump();
    if (s->NextPageOfJob()) {
        h->cut.reset();
        h->scanning = true;
        h->jobStarted = true;
        h->pageExpected = 0;  // no page is read for this start
        log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
        return SANE_STATUS_GOOD;
    }
    UpdateOptions(s);
    if (!h->usb) {
        const char *address = s->GetStringValue(key::IPADDRESS);
        if (address != nullptr) {
            const std::string device = deviceAtAddress(address);
            if (!device.empty())
                s->SetQuorFlag(isQuorFamily(familyIdOf(device)));
        }
    }
    ConfigReader *options = s->GetConfigReader();
    const ScanSettings settings =
        options != nullptr ? settingsFromOptions(*options) : ScanSettings();
    const SANE_Status status = toSaneStatus(s->Start(settings));
    if (s->Settings().area.brx != settings.area.brx) {
        // The scan trimmed the width: the parameters and the next scan
        // keep the area it scanned.
        s->SetDoubleValue(key::CURRENTBRX, s->Settings().area.brx);
    }
    log.log_debug(CLOG_PREFIX "ScanLib start status: %d", CLOG_ARGS, status);
    if (status != SANE_STATUS_GOOD) {
        log.log_debug(CLOG_PREFIX "ScanLib start failed", CLOG_ARGS);
        h->scanning = false;
        h->jobStarted = false;
        if (s->GetIntValue(key::CURRENTDPI) != effectiveDpi(*h)) {
            updateScanDpi(*h);
            UpdateOptions(s);
        }
    } else {
        log.log_debug(CLOG_PREFIX "ScanLib start succeeded", CLOG_ARGS);
        h->scanning = true;
        h->jobStarted = true;
        h->pageDelivered = 0;
        h->pageExpected = 0;
        // The page the device sends, and the area cut out of it.
        SANE_Parameters p;
        computeParameters(*h, &p);
        h->cut = cutForArea(*h, &p);
        if (h->usb && p.lines > 0 && p.bytes_per_line > 0)
            h->pageExpected = static_cast<long long>(p.lines) * p.bytes_per_line;
    }
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return status;
}

namespace {

// The page's bytes as the session hands them out, through the area's cut
// where there is one: page bytes are read into buf, the area's bytes of
// them kept, and handed out up to max. Lines above the area are read past
// (a read that got only those reads on); lines below it are read and
// dropped so that the page still ends as the device ends it.
SANE_Status readArea(ScanHandle &h, SANE_Byte *buf, SANE_Int max, SANE_Int *length)
{
    ScanLib *s = h.session.get();
    if (h.cut == nullptr)
        return toSaneStatus(s->AcquireImage(buf, max, length));
    for (;;) {
        if (h.cut->pending() > 0) {
            *length = static_cast<SANE_Int>(h.cut->take(buf, static_cast<size_t>(max)));
            return SANE_STATUS_GOOD;
        }
        SANE_Int got = 0;
        const SANE_Status status = toSaneStatus(s->AcquireImage(buf, max, &got));
        if (status != SANE_STATUS_GOOD || got <= 0)
            return status;
        h.cut->put(buf, static_cast<size_t>(got));
    }
}

}  // namespace

SANE_Status sane_ScanLib_read(SANE_Handle handle, SANE_Byte *buf, SANE_Int max_length,
                              SANE_Int *length)
{
    SessionCall call(handle);
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    ScanLib *s = call.session;
    if (length != nullptr)
        *length = 0;
    if (s == nullptr || buf == nullptr || length == nullptr) {
        log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
        return SANE_STATUS_INVAL;
    }
    ScanHandle *h = call.handle;
    if (h == nullptr || !h->jobStarted) {
        log.log_debug(CLOG_PREFIX "read without a started scan", CLOG_ARGS);
        log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
        return SANE_STATUS_INVAL;
    }
    log.log_debug(CLOG_PREFIX "max bytes: %d", CLOG_ARGS, max_length);
    SANE_Status status = readArea(*h, buf, max_length, length);
    if (status == SANE_STATUS_GOOD) {
        h->pageDelivered += *length;
    } else {
        *length = 0;
        h->scanning = false;
    }
    if (status == SANE_STATUS_EOF && h->pageDelivered < h->pageExpected) {
        // The data could not fill the page its parameters describe (the
        // scanner ended early, or a page start block claimed a geometry its
        // data cannot fill): never a good page.
        log.log_error(CLOG_PREFIX "[ERROR] page ended after %lld of %lld bytes", CLOG_ARGS,
                      h->pageDelivered, h->pageExpected);
        status = SANE_STATUS_IO_ERROR;
    }
    log.log_debug(CLOG_PREFIX "ret: %d; bytes read: %d", CLOG_ARGS, status, *length);
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return status;
}

void sane_ScanLib_cancel(SANE_Handle handle)
{
    // May run in a signal handler or beside a call in another thread: then
    // only the request is recorded, and the busy call ends the scan. The
    // look-up of the handle is lock-free: a handle that is not open is let be.
    HandleUse use(handle);
    if (use.get() != nullptr && use.get()->session != nullptr) {
        use.get()->session->CancelFromFrontEnd();
        use.get()->scanning = false;
    }
}

SANE_Status sane_ScanLib_set_io_mode(SANE_Handle handle, SANE_Bool non_blocking)
{
    SessionCall call(handle);
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    ScanLib *s = call.session;
    SANE_Status status = SANE_STATUS_INVAL;
    if (s != nullptr && !call.handle->jobStarted) {
        // No page to poll before a start: only blocking reads.
        status = non_blocking == SANE_TRUE ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
    } else if (s != nullptr) {
        status = toSaneStatus(s->SetIoMode(non_blocking == SANE_TRUE));
    }
    log.log_debug(CLOG_PREFIX "non-blocking %d: %d", CLOG_ARGS, non_blocking, status);
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return status;
}

SANE_Status sane_ScanLib_get_select_fd(SANE_Handle handle, SANE_Int *fd)
{
    SessionCall call(handle);
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    ScanLib *s = call.session;
    int got = -1;
    SANE_Status status = SANE_STATUS_INVAL;
    if (s != nullptr && fd != nullptr)
        status =
            call.handle->jobStarted ? toSaneStatus(s->GetSelectFd(&got)) : SANE_STATUS_UNSUPPORTED;
    if (status == SANE_STATUS_GOOD)
        *fd = got;
    log.log_debug(CLOG_PREFIX "select fd %d: %d", CLOG_ARGS, got, status);
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return status;
}
