// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/transport/UsbWrapper.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <new>

namespace {

// libusb-1.0 descriptor records (public, stable ABI of the 1.0 series).
struct lu_endpoint_descriptor {
    // Field order and types follow libusb-1.0's libusb_endpoint_descriptor, so the trees libusb
    // returns can be read through these records; a field added, dropped or reordered would shift
    // every later member.
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bEndpointAddress;
    uint8_t bmAttributes;
    uint16_t wMaxPacketSize;
    uint8_t bInterval;
    uint8_t bRefresh;
    uint8_t bSynchAddress;
    const unsigned char *extra;
    int extra_length;
};

// Mirrors libusb-1.0's interface descriptor; endpoint points at bNumEndpoints records, which
// copyAltsetting walks one by one.
struct lu_interface_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bInterfaceNumber;
    uint8_t bAlternateSetting;
    uint8_t bNumEndpoints;
    uint8_t bInterfaceClass;
    uint8_t bInterfaceSubClass;
    uint8_t bInterfaceProtocol;
    uint8_t iInterface;
    const lu_endpoint_descriptor *endpoint;
    const unsigned char *extra;
    int extra_length;
};

// One interface: altsetting points at num_altsetting alternate settings, each copied by
// copyAltsetting.
struct lu_interface {
    const lu_interface_descriptor *altsetting;
    int num_altsetting;
};

// Mirrors libusb-1.0's configuration descriptor as filled by libusb_get_config_descriptor;
// interface holds bNumInterfaces entries, and the whole tree stays owned by libusb until it is
// handed to libusb_free_config_descriptor.
struct lu_config_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t wTotalLength;
    uint8_t bNumInterfaces;
    uint8_t bConfigurationValue;
    uint8_t iConfiguration;
    uint8_t bmAttributes;
    uint8_t MaxPower;
    const lu_interface *interface;
    const unsigned char *extra;
    int extra_length;
};

// Signatures of the libusb-1.0 calls looked up by name through sym; the opaque context, device,
// device-list and handle types appear as void pointers, and each cast must match the library's
// real prototype for the call to be defined.
typedef int (*fn_init)(void **);
typedef void (*fn_exit)(void *);
typedef void (*fn_set_debug)(void *, int);
typedef long (*fn_get_device_list)(void *, void ***);
typedef void (*fn_free_device_list)(void **, int);
typedef uint8_t (*fn_u8_dev)(void *);
typedef int (*fn_get_device_descriptor)(void *, usb_device_descriptor *);
typedef int (*fn_get_config_descriptor)(void *, uint8_t, lu_config_descriptor **);
typedef void (*fn_free_config_descriptor)(lu_config_descriptor *);
typedef void *(*fn_ref_device)(void *);
typedef void (*fn_unref_device)(void *);
typedef int (*fn_open)(void *, void **);
typedef void (*fn_close)(void *);
typedef int (*fn_get_string_ascii)(void *, uint8_t, unsigned char *, int);
typedef int (*fn_handle_int)(void *, int);
typedef int (*fn_handle)(void *);
typedef int (*fn_bulk_transfer)(void *, unsigned char, unsigned char *, int, int *, unsigned int);

// libusb-0.1 signatures.
typedef void (*fn01_void)(void);
// Signatures of the libusb-0.1 calls; in that mode the bus lists, devices and handles are the
// library's own and are passed through unchanged.
typedef int (*fn01_int)(void);
typedef usb_bus *(*fn01_busses)(void);
typedef usb_dev_handle *(*fn01_open)(usb_device *);
typedef int (*fn01_handle)(usb_dev_handle *);
typedef int (*fn01_handle_int)(usb_dev_handle *, int);
typedef int (*fn01_string)(usb_dev_handle *, int, char *, size_t);
typedef int (*fn01_bulk)(usb_dev_handle *, int, char *, int, int);
typedef char *(*fn01_strerror)(void);

// Tried in order by the default constructor and the first that opens wins, so a libusb-1.0 found
// at any path here is chosen over 0.1 at the paths after it.
const char *const kDefaultPaths[] = {
    "/usr/lib64/libusb-1.0.so.0",
    "/lib/x86_64-linux-gnu/libusb-1.0.so.0",
    "/usr/lib64/libusb-0.1.so.4",
    "/lib/x86_64-linux-gnu/libusb-0.1.so.4",
    // Last resort for systems that keep the libraries elsewhere: the loader's
    // own search by soname.
    "libusb-1.0.so.0",
    "libusb-0.1.so.4",
};

// The records handed out (bus and device lists, their descriptor trees, the
// handles of usb_open) keep the C layout of libusb-0.1 and are malloc'ed
// here; UsbWrapper alone frees them (releaseBusList, releaseDevice,
// usb_close and the helpers below).
void freeEndpoints(usb_endpoint_descriptor *eps, int n)
{
    // Frees n endpoint records and each one's extra bytes; a null array is a no-op, so a partly
    // built tree can be released.
    if (eps == nullptr)
        return;
    for (int i = 0; i < n; ++i)
        free(eps[i].extra);
    free(eps);
}

void freeAltsettings(usb_interface_descriptor *alts, int n)
{
    // Frees each alternate setting's endpoints, bounded by its bNumEndpoints, then its extra
    // bytes, then the array itself.
    if (alts == nullptr)
        return;
    for (int i = 0; i < n; ++i) {
        freeEndpoints(alts[i].endpoint, alts[i].bNumEndpoints);
        free(alts[i].extra);
    }
    free(alts);
}

// Releases what a configuration record points to but not the record, which lives in the device's
// config array; the pointers are reset to null so a second call frees nothing twice.
void freeConfigContents(usb_config_descriptor *cfg)
{
    if (cfg->interface != nullptr) {
        // bNumInterfaces bounds the walk, which is why copyConfig sets it to 0 when it makes no
        // interface array.
        for (int i = 0; i < cfg->bNumInterfaces; ++i)
            freeAltsettings(cfg->interface[i].altsetting, cfg->interface[i].num_altsetting);
        free(cfg->interface);
        cfg->interface = nullptr;
    }
    free(cfg->extra);
    cfg->extra = nullptr;
}

// Copies extra bytes into a new buffer. false when memory runs out.
bool copyExtra(const unsigned char *src, int len, unsigned char **dst, int *dstLen)
{
    *dst = nullptr;
    *dstLen = 0;
    // Missing or empty extra bytes are not an error: the copy is left null with length 0.
    if (src == nullptr || len <= 0)
        return true;
    *dst = static_cast<unsigned char *>(malloc(len));
    if (*dst == nullptr)
        return false;
    memcpy(*dst, src, len);
    *dstLen = len;
    return true;
}

// Copies one alternate setting and its endpoints into malloc'ed 0.1 records; 0 or -ENOMEM, and on
// failure d holds no endpoint array, so the caller leaves this entry out of what it releases.
int copyAltsetting(const lu_interface_descriptor &s, usb_interface_descriptor *d)
{
    d->bLength = s.bLength;
    d->bDescriptorType = s.bDescriptorType;
    d->bInterfaceNumber = s.bInterfaceNumber;
    d->bAlternateSetting = s.bAlternateSetting;
    d->bNumEndpoints = s.bNumEndpoints;
    d->bInterfaceClass = s.bInterfaceClass;
    d->bInterfaceSubClass = s.bInterfaceSubClass;
    d->bInterfaceProtocol = s.bInterfaceProtocol;
    d->iInterface = s.iInterface;
    d->endpoint = nullptr;
    // Endpoint copies are made only when libusb gave both a count and an array; otherwise the
    // count is forced to 0 so later frees never pair a null array with a nonzero count.
    if (s.bNumEndpoints > 0 && s.endpoint != nullptr) {
        d->endpoint = static_cast<usb_endpoint_descriptor *>(
            calloc(s.bNumEndpoints, sizeof(usb_endpoint_descriptor)));
        if (d->endpoint == nullptr)
            return -ENOMEM;
        for (int e = 0; e < s.bNumEndpoints; ++e) {
            const lu_endpoint_descriptor &se = s.endpoint[e];
            usb_endpoint_descriptor &de = d->endpoint[e];
            de.bLength = se.bLength;
            de.bDescriptorType = se.bDescriptorType;
            de.bEndpointAddress = se.bEndpointAddress;
            de.bmAttributes = se.bmAttributes;
            de.wMaxPacketSize = se.wMaxPacketSize;
            de.bInterval = se.bInterval;
            de.bRefresh = se.bRefresh;
            de.bSynchAddress = se.bSynchAddress;
            // Entries before e hold their copied extras, e's is null from copyExtra and later ones
            // are zero from calloc, so freeing all bNumEndpoints entries releases exactly what was
            // copied.
            if (!copyExtra(se.extra, se.extra_length, &de.extra, &de.extralen)) {
                freeEndpoints(d->endpoint, s.bNumEndpoints);
                d->endpoint = nullptr;
                return -ENOMEM;
            }
        }
    } else {
        d->bNumEndpoints = 0;
    }
    if (!copyExtra(s.extra, s.extra_length, &d->extra, &d->extralen)) {
        freeEndpoints(d->endpoint, d->bNumEndpoints);
        d->endpoint = nullptr;
        return -ENOMEM;
    }
    return 0;
}

// Deep copy of a libusb-1.0 configuration tree. 0 or -ENOMEM; on failure
// nothing allocated here is left behind.
int copyConfig(const lu_config_descriptor &s, usb_config_descriptor *d)
{
    d->bLength = s.bLength;
    d->bDescriptorType = s.bDescriptorType;
    d->wTotalLength = s.wTotalLength;
    d->bNumInterfaces = s.bNumInterfaces;
    d->bConfigurationValue = s.bConfigurationValue;
    d->iConfiguration = s.iConfiguration;
    d->bmAttributes = s.bmAttributes;
    d->MaxPower = s.MaxPower;
    d->interface = nullptr;
    d->extra = nullptr;
    d->extralen = 0;
    // Same rule as for endpoints: no array or a zero count gives a zero count and a null array.
    if (s.bNumInterfaces > 0 && s.interface != nullptr) {
        d->interface =
            static_cast<usb_interface *>(calloc(s.bNumInterfaces, sizeof(usb_interface)));
        if (d->interface == nullptr)
            return -ENOMEM;
        for (int i = 0; i < s.bNumInterfaces; ++i) {
            const lu_interface &si = s.interface[i];
            usb_interface &di = d->interface[i];
            // An interface without alternate settings keeps the null pointer and zero count calloc
            // gave it, which freeAltsettings accepts.
            if (si.num_altsetting <= 0 || si.altsetting == nullptr)
                continue;
            di.altsetting = static_cast<usb_interface_descriptor *>(
                calloc(si.num_altsetting, sizeof(usb_interface_descriptor)));
            if (di.altsetting == nullptr) {
                freeConfigContents(d);
                return -ENOMEM;
            }
            for (int a = 0; a < si.num_altsetting; ++a) {
                int r = copyAltsetting(si.altsetting[a], &di.altsetting[a]);
                // Example: failure at a = 2 sets num_altsetting to 2, so only entries 0 and 1 are
                // freed; entry 2 was already cleaned inside copyAltsetting.
                if (r != 0) {
                    di.num_altsetting = a;  // release only what was copied
                    freeConfigContents(d);
                    return r;
                }
            }
            di.num_altsetting = si.num_altsetting;
        }
    } else {
        d->bNumInterfaces = 0;
    }
    // On failure here every finished interface has its num_altsetting set, so freeConfigContents
    // releases all of them.
    if (!copyExtra(s.extra, s.extra_length, &d->extra, &d->extralen)) {
        freeConfigContents(d);
        return -ENOMEM;
    }
    return 0;
}

}  // namespace

// Own handle record in libusb-1.0 mode.
struct usb_dev_handle {
    void *handle;  // libusb_device_handle*
    // The device the handle was opened on; the handle does not own it, and usb_close frees only
    // this record.
    usb_device *device;
    int lastInterface;  // -1: none claimed
};

// Maps a libusb-1.0 error code to an errno value, for example -7 to ETIMEDOUT; 0 stays 0 and any
// code outside -1..-12 becomes ERANGE.
int UsbWrapper::translateError(int r)
{
    switch (r) {
    case 0: return 0;
    case -1: return EIO;
    case -2: return EINVAL;
    case -3: return EACCES;
    case -4: return ENXIO;
    case -5: return ENOENT;
    case -6: return EBUSY;
    case -7: return ETIMEDOUT;
    case -8: return EOVERFLOW;
    case -9: return EPIPE;
    case -10: return EINTR;
    case -11: return ENOMEM;
    case -12: return ENOSYS;
    default: return ERANGE;
    }
}

// Sets errno from a libusb-1.0 result and gives the negated errno.
static int failWith(int libusbResult)
{
    // Example: failWith(-6) sets errno to EBUSY and returns -EBUSY; the -12 passed where a symbol
    // is missing gives -ENOSYS.
    errno = UsbWrapper::translateError(libusbResult);
    return -errno;
}

UsbWrapper::UsbWrapper()
    : m_context(nullptr), m_debug(0), m_busses(nullptr), m_library(nullptr), m_libUsb01(0),
      m_libUsb10(0)
{
    // Element count of the built-in path table.
    loadLibrary(kDefaultPaths, static_cast<int>(sizeof(kDefaultPaths) / sizeof(kDefaultPaths[0])));
}

// Caller-chosen paths, tried in the given order; null entries are skipped and a null array tries
// nothing.
UsbWrapper::UsbWrapper(const char *const *paths, int count)
    : m_context(nullptr), m_debug(0), m_busses(nullptr), m_library(nullptr), m_libUsb01(0),
      m_libUsb10(0)
{
    loadLibrary(paths, count);
}

void UsbWrapper::loadLibrary(const char *const *paths, int count)
{
    for (int i = 0; paths != nullptr && i < count; ++i) {
        if (paths[i] == nullptr)
            continue;
        m_library = dlopen(paths[i], RTLD_LAZY | RTLD_NOW);
        if (m_library != nullptr) {
            // The version is told only by the path text: a path holding "libusb-0.1" selects 0.1
            // mode, any other loaded path 1.0 mode, so at most one flag is set. If nothing loads,
            // both stay 0 and every call below returns its neutral value without a library.
            if (strstr(paths[i], "libusb-0.1") != nullptr)
                m_libUsb01 = 1;
            else
                m_libUsb10 = 1;
            log_debug(CLOG_PREFIX "loaded %s", CLOG_ARGS, paths[i]);
            return;
        }
        const char *why = dlerror();
        log_debug(CLOG_PREFIX "Could not open file : %s\n", CLOG_ARGS, why ? why : paths[i]);
    }
    log_error(CLOG_PREFIX "Not found libusb library version 0.1/1.0, hence code change required",
              CLOG_ARGS);
}

// Releasing the bus list unrefs devices through symbols of the library and libusb_exit needs the
// context, so both run before dlclose; in 0.1 mode the library's own lists are left to it.
UsbWrapper::~UsbWrapper()
{
    if (m_libUsb10) {
        releaseBusList(m_busses);
        m_busses = nullptr;
        if (m_context != nullptr) {
            fn_exit f = reinterpret_cast<fn_exit>(sym("libusb_exit"));
            if (f != nullptr)
                f(m_context);
            log_debug(CLOG_PREFIX "libusb_exit() of LibUsb 1.0 is called", CLOG_ARGS);
            m_context = nullptr;
        }
    }
    if (m_library != nullptr)
        dlclose(m_library);
}

// Looks the name up anew on each call, with no cache, and logs each miss; null when no library is
// loaded.
void *UsbWrapper::sym(const char *name)
{
    if (m_library == nullptr)
        return nullptr;
    void *p = dlsym(m_library, name);
    if (p == nullptr)
        log_error(CLOG_PREFIX "symbol %s not found", CLOG_ARGS, name);
    return p;
}

// Always returns 0. In 1.0 mode a second call does nothing while a context exists; a failed
// libusb_init leaves the context null, after which the find calls log and report 0 changes.
int UsbWrapper::usb_init()
{
    if (m_libUsb01) {
        fn01_void f = reinterpret_cast<fn01_void>(sym("usb_init"));
        if (f != nullptr)
            f();
        return 0;
    }
    if (!m_libUsb10 || m_context != nullptr)
        return 0;
    fn_init f = reinterpret_cast<fn_init>(sym("libusb_init"));
    void *ctx = nullptr;
    if (f == nullptr || f(&ctx) != 0) {
        log_error(CLOG_PREFIX "libusb_init() of LibUsb 1.0 -- Initialization failed!", CLOG_ARGS);
        m_context = nullptr;
        return 0;
    }
    m_context = ctx;
    // m_debug is read only here, so it takes effect only at the init that creates the context, at
    // level 3.
    if (m_debug) {
        fn_set_debug d = reinterpret_cast<fn_set_debug>(sym("libusb_set_debug"));
        if (d != nullptr)
            d(m_context, 3);
    }
    return 0;
}

// In 1.0 mode the result is the count of buses added plus removed by buildBusList, or a negated
// errno.
int UsbWrapper::usb_find_busses()
{
    if (m_libUsb01) {
        fn01_int f = reinterpret_cast<fn01_int>(sym("usb_find_busses"));
        return f != nullptr ? f() : 0;
    }
    return m_libUsb10 ? buildBusList() : 0;
}

// In 1.0 mode this must follow usb_find_busses: devices are matched only to buses already in
// m_busses.
int UsbWrapper::usb_find_devices()
{
    if (m_libUsb01) {
        fn01_int f = reinterpret_cast<fn01_int>(sym("usb_find_devices"));
        return f != nullptr ? f() : 0;
    }
    return m_libUsb10 ? buildDeviceLists() : 0;
}

// In 1.0 mode the list stays owned by this wrapper, and its records may be freed by the next find
// call or by the destructor.
usb_bus *UsbWrapper::usb_get_busses()
{
    if (m_libUsb01) {
        fn01_busses f = reinterpret_cast<fn01_busses>(sym("usb_get_busses"));
        return f != nullptr ? f() : nullptr;
    }
    return m_libUsb10 ? m_busses : nullptr;
}

usb_bus *UsbWrapper::getUsbBusses()
{
    return usb_get_busses();
}

// Frees one device made by buildDeviceLists: every configuration tree, the config array, then the
// reference initDevice took on the libusb device. It does not unlink the device; callers do that
// first.
void UsbWrapper::releaseDevice(usb_device *dev)
{
    if (dev == nullptr)
        return;
    // Bounded by bNumConfigurations, matching how initDevice sized the array.
    if (dev->config != nullptr) {
        for (int c = 0; c < dev->descriptor.bNumConfigurations; ++c)
            freeConfigContents(&dev->config[c]);
        free(dev->config);
    }
    if (dev->dev != nullptr) {
        fn_unref_device f = reinterpret_cast<fn_unref_device>(sym("libusb_unref_device"));
        if (f != nullptr)
            f(dev->dev);
    }
    free(dev);
}

// Frees each bus from head onward with all its devices; a single bus is freed alone only when its
// next pointer was cleared first, as unlink does.
void UsbWrapper::releaseBusList(usb_bus *head)
{
    while (head != nullptr) {
        usb_bus *next = head->next;
        usb_device *d = head->devices;
        while (d != nullptr) {
            usb_device *dn = d->next;
            releaseDevice(d);
            d = dn;
        }
        free(head);
        head = next;
    }
}

// Removes item from a doubly linked list and clears its links, so it can then be freed or released
// by itself or pushed onto another list.
template <typename T>
static void unlink(T *&head, T *item)
{
    if (item->prev != nullptr)
        item->prev->next = item->next;
    else
        head = item->next;
    if (item->next != nullptr)
        item->next->prev = item->prev;
    item->next = item->prev = nullptr;
}

// Prepends item; lists built this way run in reverse order of insertion.
template <typename T>
static void pushFront(T *&head, T *item)
{
    item->prev = nullptr;
    item->next = head;
    if (head != nullptr)
        head->prev = item;
    head = item;
}

// Rebuilds the bus list in two passes: distinct bus numbers from libusb's device list, then a
// merge with m_busses that keeps the existing record of each bus still present, so its devices
// survive. Returns buses added plus removed. Example: m_busses {1, 2}, devices seen on 2 and 3:
// bus 1 released, bus 3 added, result 2.
int UsbWrapper::buildBusList()
{
    if (m_context == nullptr) {
        log_debug(CLOG_PREFIX "Context NULL!!!", CLOG_ARGS);
        return 0;
    }
    fn_get_device_list getList =
        reinterpret_cast<fn_get_device_list>(sym("libusb_get_device_list"));
    fn_free_device_list freeList =
        reinterpret_cast<fn_free_device_list>(sym("libusb_free_device_list"));
    fn_u8_dev busNumber = reinterpret_cast<fn_u8_dev>(sym("libusb_get_bus_number"));
    // The -12 gives ENOSYS through failWith.
    if (getList == nullptr || freeList == nullptr || busNumber == nullptr)
        return failWith(-12);
    void **list = nullptr;
    long n = getList(m_context, &list);
    if (n < 0)
        return failWith(static_cast<int>(n));
    usb_bus *fresh = nullptr;
    // The list has one entry per device, so a bus with several devices appears several times;
    // repeats are dropped by bus number.
    for (long i = 0; i < n; ++i) {
        uint8_t location = busNumber(list[i]);
        bool known = false;
        for (usb_bus *b = fresh; b != nullptr; b = b->next)
            if (b->location == location)
                known = true;
        if (known)
            continue;
        usb_bus *bus = static_cast<usb_bus *>(calloc(1, sizeof(usb_bus)));
        if (bus == nullptr) {
            releaseBusList(fresh);
            // The second argument makes libusb drop its reference on each listed device; no device
            // is kept from this pass, so none needs one.
            freeList(list, 1);
            return -ENOMEM;
        }
        bus->location = location;
        // For bus 3, dirname becomes "003".
        snprintf(bus->dirname, sizeof(bus->dirname), "%03d", location);
        pushFront(fresh, bus);
    }
    freeList(list, 1);

    int changes = 0;
    usb_bus *old = m_busses;
    while (old != nullptr) {
        usb_bus *nextOld = old->next;
        usb_bus *match = nullptr;
        for (usb_bus *b = fresh; b != nullptr; b = b->next)
            if (b->location == old->location)
                match = b;
        if (match != nullptr) {
            // The fresh duplicate is freed and the old record, with its device list, stays in
            // place.
            unlink(fresh, match);
            free(match);
        } else {
            // Unlinking first clears old->next, so releaseBusList frees this bus and its devices
            // only.
            unlink(m_busses, old);
            releaseBusList(old);
            ++changes;
        }
        old = nextOld;
    }
    while (fresh != nullptr) {
        usb_bus *b = fresh;
        unlink(fresh, b);
        log_debug(CLOG_PREFIX "Added BUS - %d", CLOG_ARGS, static_cast<int>(b->location));
        pushFront(m_busses, b);
        ++changes;
    }
    return changes;
}

// Fills dev from its libusb device: the device descriptor first, since bNumConfigurations sizes
// the config array, then a deep copy of each configuration. 0 or a negated errno; on failure
// nothing it allocated remains and no reference is held, so the caller can free dev plainly.
int UsbWrapper::initDevice(usb_device *dev)
{
    fn_get_device_descriptor getDesc =
        reinterpret_cast<fn_get_device_descriptor>(sym("libusb_get_device_descriptor"));
    fn_get_config_descriptor getCfg =
        reinterpret_cast<fn_get_config_descriptor>(sym("libusb_get_config_descriptor"));
    fn_free_config_descriptor freeCfg =
        reinterpret_cast<fn_free_config_descriptor>(sym("libusb_free_config_descriptor"));
    fn_ref_device ref = reinterpret_cast<fn_ref_device>(sym("libusb_ref_device"));
    if (getDesc == nullptr || getCfg == nullptr || freeCfg == nullptr || ref == nullptr)
        return failWith(-12);
    int r = getDesc(dev->dev, &dev->descriptor);
    if (r < 0)
        return failWith(r);
    dev->config = nullptr;
    const int nConfigs = dev->descriptor.bNumConfigurations;
    if (nConfigs > 0) {
        dev->config =
            static_cast<usb_config_descriptor *>(calloc(nConfigs, sizeof(usb_config_descriptor)));
        if (dev->config == nullptr) {
            log_error(CLOG_PREFIX "dev->config is NULL!!!", CLOG_ARGS);
            return -ENOMEM;
        }
    }
    for (int c = 0; c < nConfigs; ++c) {
        lu_config_descriptor *cfg = nullptr;
        r = getCfg(dev->dev, static_cast<uint8_t>(c), &cfg);
        // A null tree with a non-negative result is reported as -1, which becomes EIO.
        if (r < 0 || cfg == nullptr) {
            r = failWith(r < 0 ? r : -1);
        } else {
            r = copyConfig(*cfg, &dev->config[c]);
            // The copy is independent of libusb's tree, which is returned at once.
            freeCfg(cfg);
        }
        if (r != 0) {
            for (int k = 0; k < c; ++k)
                freeConfigContents(&dev->config[k]);
            free(dev->config);
            dev->config = nullptr;
            return r;
        }
    }
    dev->num_children = 0;
    dev->children = nullptr;
    // Taken only after every step succeeded; it keeps the libusb device alive after freeList drops
    // the list's references, and releaseDevice gives it back.
    ref(dev->dev);
    return 0;
}

// Reconciles each known bus's device list with libusb's current devices, matched by device
// address; returns devices added plus removed, or a negated errno. Devices on buses missing from
// m_busses are skipped.
int UsbWrapper::buildDeviceLists()
{
    if (m_context == nullptr) {
        log_debug(CLOG_PREFIX "Context NULL!!!", CLOG_ARGS);
        return 0;
    }
    fn_get_device_list getList =
        reinterpret_cast<fn_get_device_list>(sym("libusb_get_device_list"));
    fn_free_device_list freeList =
        reinterpret_cast<fn_free_device_list>(sym("libusb_free_device_list"));
    fn_u8_dev busNumber = reinterpret_cast<fn_u8_dev>(sym("libusb_get_bus_number"));
    fn_u8_dev address = reinterpret_cast<fn_u8_dev>(sym("libusb_get_device_address"));
    if (getList == nullptr || freeList == nullptr || busNumber == nullptr || address == nullptr)
        return failWith(-12);
    void **list = nullptr;
    long n = getList(m_context, &list);
    if (n < 0)
        return failWith(static_cast<int>(n));
    int changes = 0;
    for (usb_bus *bus = m_busses; bus != nullptr; bus = bus->next) {
        usb_device *fresh = nullptr;
        // Each candidate borrows libusb's device pointer without a reference; only initDevice
        // takes one.
        for (long i = 0; i < n; ++i) {
            if (busNumber(list[i]) != bus->location)
                continue;
            usb_device *d = static_cast<usb_device *>(calloc(1, sizeof(usb_device)));
            if (d == nullptr) {
                while (fresh != nullptr) {
                    usb_device *x = fresh;
                    fresh = fresh->next;
                    free(x);  // no descriptors, no reference taken yet
                }
                freeList(list, 1);
                return -ENOMEM;
            }
            d->dev = list[i];
            d->bus = bus;
            d->devnum = address(list[i]);
            snprintf(d->filename, sizeof(d->filename), "%03d", d->devnum);
            pushFront(fresh, d);
        }
        usb_device *old = bus->devices;
        while (old != nullptr) {
            usb_device *nextOld = old->next;
            usb_device *match = nullptr;
            for (usb_device *d = fresh; d != nullptr; d = d->next)
                if (d->devnum == old->devnum)
                    match = d;
            // An address already present keeps its old record, so pointers to it, as in open
            // handles, stay valid; the candidate holds no reference and is freed plainly.
            if (match != nullptr) {
                unlink(fresh, match);
                free(match);
            } else {
                unlink(bus->devices, old);
                releaseDevice(old);
                ++changes;
            }
            old = nextOld;
        }
        while (fresh != nullptr) {
            usb_device *d = fresh;
            unlink(fresh, d);
            // A device whose descriptors cannot be read is dropped and not counted; the next call
            // tries it again.
            if (initDevice(d) != 0) {
                free(d);  // initDevice released what it made; no reference held
                continue;
            }
            log_debug(CLOG_PREFIX "device %d.%d added", CLOG_ARGS, static_cast<int>(bus->location),
                      static_cast<int>(d->devnum));
            pushFront(bus->devices, d);
            ++changes;
        }
    }
    // Freed only after every bus is processed, since candidates point into this list until
    // initDevice has referenced them.
    freeList(list, 1);
    return changes;
}

// In 1.0 mode returns a malloc'ed record wrapping libusb's handle; null on failure with errno set,
// for example EACCES from -3.
usb_dev_handle *UsbWrapper::usb_open(usb_device *dev)
{
    if (m_libUsb01) {
        fn01_open f = reinterpret_cast<fn01_open>(sym("usb_open"));
        return f != nullptr ? f(dev) : nullptr;
    }
    if (!m_libUsb10 || dev == nullptr)
        return nullptr;
    fn_open f = reinterpret_cast<fn_open>(sym("libusb_open"));
    usb_dev_handle *h = static_cast<usb_dev_handle *>(calloc(1, sizeof(usb_dev_handle)));
    if (h == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    int r = f != nullptr ? f(dev->dev, &h->handle) : -12;
    if (r != 0) {
        if (r == -3)
            log_error(CLOG_PREFIX "Can't open device due to a permission.", CLOG_ARGS);
        log_error(CLOG_PREFIX "Can't open device, %d", CLOG_ARGS, r);
        free(h);
        // Only the errno it sets is wanted; its returned value is dropped.
        failWith(r);
        return nullptr;
    }
    h->device = dev;
    h->lastInterface = -1;
    return h;
}

// Releases the libusb handle and frees the record made by usb_open; the device it points to is
// untouched.
int UsbWrapper::usb_close(usb_dev_handle *handle)
{
    if (m_libUsb01) {
        fn01_handle f = reinterpret_cast<fn01_handle>(sym("usb_close"));
        return f != nullptr ? f(handle) : 0;
    }
    if (!m_libUsb10 || handle == nullptr)
        return 0;
    fn_close f = reinterpret_cast<fn_close>(sym("libusb_close"));
    if (f != nullptr)
        f(handle->handle);
    free(handle);
    return 0;
}

// Fetches a string descriptor as ASCII into buffer, up to 500 characters; returns that length even
// when buffer cut it short, or a negated errno (-5 when there is no 1.0 handle).
int UsbWrapper::usb_get_string_simple(usb_dev_handle *handle, int index, char *buffer, size_t size)
{
    if (m_libUsb01) {
        fn01_string f = reinterpret_cast<fn01_string>(sym("usb_get_string_simple"));
        return f != nullptr ? f(handle, index, buffer, size) : -EIO;
    }
    if (!m_libUsb10 || handle == nullptr) {
        errno = EIO;
        return -5;
    }
    fn_get_string_ascii f =
        reinterpret_cast<fn_get_string_ascii>(sym("libusb_get_string_descriptor_ascii"));
    if (f == nullptr)
        return failWith(-12);
    // One byte over the 500 passed to libusb so the terminator fits after a full read.
    unsigned char text[501];
    memset(text, 0, sizeof(text));
    int r = f(handle->handle, static_cast<uint8_t>(index), text, 500);
    if (r < 0)
        return failWith(r);
    if (r > 500)
        r = 500;
    text[r] = 0;
    if (buffer != nullptr && size > 0) {
        // Example: r = 10 with size 5 copies 5 bytes and ends at buffer[4], so the caller gets
        // four characters while 10 is returned.
        size_t n = static_cast<size_t>(r) + 1;
        if (n > size)
            n = size;
        memcpy(buffer, text, n);
        buffer[n - 1] = '\0';  // always terminated, also when cut short
    }
    return r;
}

// In 1.0 mode 0 or a negated errno; -5 with EIO when no 1.0 handle is given.
int UsbWrapper::usb_set_configuration(usb_dev_handle *handle, int configuration)
{
    if (m_libUsb01) {
        fn01_handle_int f = reinterpret_cast<fn01_handle_int>(sym("usb_set_configuration"));
        return f != nullptr ? f(handle, configuration) : -EIO;
    }
    if (!m_libUsb10 || handle == nullptr) {
        errno = EIO;
        return -5;
    }
    fn_handle_int f = reinterpret_cast<fn_handle_int>(sym("libusb_set_configuration"));
    int r = f != nullptr ? f(handle->handle, configuration) : -12;
    return r == 0 ? 0 : failWith(r);
}

// Shared by claim, release and detach. *done is set only when a libusb-1.0 call succeeded, because
// only then is handle this file's own record whose lastInterface may be written; in 0.1 mode it
// belongs to the library.
int UsbWrapper::interfaceCall(usb_dev_handle *handle, int interface, const char *name01,
                              const char *name10, bool *done)
{
    *done = false;
    if (m_libUsb01) {
        fn01_handle_int f = reinterpret_cast<fn01_handle_int>(sym(name01));
        return f != nullptr ? f(handle, interface) : 0;
    }
    if (!m_libUsb10 || handle == nullptr)
        return 0;
    fn_handle_int f = reinterpret_cast<fn_handle_int>(sym(name10));
    int r = f != nullptr ? f(handle->handle, interface) : -12;
    if (r != 0)
        return failWith(r);
    *done = true;
    return 0;
}

int UsbWrapper::usb_claim_interface(usb_dev_handle *handle, int interface)
{
    bool done = false;
    const int r =
        interfaceCall(handle, interface, "usb_claim_interface", "libusb_claim_interface", &done);
    // lastInterface records the most recent claim and is reset to -1 by a successful release.
    if (done)
        handle->lastInterface = interface;
    return r;
}

int UsbWrapper::usb_release_interface(usb_dev_handle *handle, int interface)
{
    bool done = false;
    const int r = interfaceCall(handle, interface, "usb_release_interface",
                                "libusb_release_interface", &done);
    if (done)
        handle->lastInterface = -1;
    return r;
}

int UsbWrapper::usb_detach_kernel_driver_np(usb_dev_handle *handle, int interface)
{
    bool done = false;
    // No interface bookkeeping changes here, so done is ignored.
    return interfaceCall(handle, interface, "usb_detach_kernel_driver_np",
                         "libusb_detach_kernel_driver", &done);
}

// In 1.0 mode 0 or a negated errno; 0 when no library or handle.
int UsbWrapper::usb_reset(usb_dev_handle *handle)
{
    if (m_libUsb01) {
        fn01_handle f = reinterpret_cast<fn01_handle>(sym("usb_reset"));
        return f != nullptr ? f(handle) : 0;
    }
    if (!m_libUsb10 || handle == nullptr)
        return 0;
    fn_handle f = reinterpret_cast<fn_handle>(sym("libusb_reset_device"));
    int r = f != nullptr ? f(handle->handle) : -12;
    return r == 0 ? 0 : failWith(r);
}

// Bulk transfer through a staging buffer, so libusb never touches bytes directly; returns bytes
// moved or a negated errno, with EINVAL for a null handle, a negative size or a null buffer with a
// positive size.
int UsbWrapper::usbReadWrite(usb_dev_handle *handle, int ep, char *bytes, int size, int timeout,
                             bool read)
{
    if (handle == nullptr || size < 0 || (bytes == nullptr && size > 0)) {
        errno = EINVAL;
        return -EINVAL;
    }
    fn_bulk_transfer f = reinterpret_cast<fn_bulk_transfer>(sym("libusb_bulk_transfer"));
    if (f == nullptr)
        return failWith(-12);
    // A staging buffer that cannot be had is reported like libusb's own
    // out-of-memory result.
    std::unique_ptr<unsigned char[]> staging(
        new (std::nothrow) unsigned char[size > 0 ? size : 1]());
    if (!staging)
        return failWith(-11);
    if (!read && size > 0)
        memcpy(staging.get(), bytes, size);
    int transferred = 0;
    // Bit 7 of the endpoint address gives the direction: ep 2 becomes 0x82 for a read and stays 2
    // for a write, and 0x81 passed to a write becomes 1.
    const unsigned char endpoint = static_cast<unsigned char>(read ? (ep | 0x80) : (ep & ~0x80));
    int r = f(handle->handle, endpoint, staging.get(), size, &transferred,
              static_cast<unsigned int>(timeout));
    int result;
    // A timeout after some bytes moved counts as a partial success and returns that count; a
    // timeout with nothing moved sets ETIMEDOUT.
    if (r == 0 || (r == -7 && transferred > 0)) {
        if (transferred < 0)
            transferred = 0;
        // The count is clamped to 0..size before copying back, so bytes is never written past
        // size.
        if (transferred > size)
            transferred = size;
        if (read && transferred > 0)
            memcpy(bytes, staging.get(), transferred);
        result = transferred;
    } else {
        result = failWith(r);
    }
    return result;
}

int UsbWrapper::usb_bulk_write(usb_dev_handle *handle, int ep, const char *bytes, int size,
                               int timeout)
{
    // libusb-0.1 takes a non-const buffer, hence the cast; in 1.0 mode bytes is only copied from.
    if (m_libUsb01) {
        fn01_bulk f = reinterpret_cast<fn01_bulk>(sym("usb_bulk_write"));
        return f != nullptr ? f(handle, ep, const_cast<char *>(bytes), size, timeout) : 0;
    }
    if (!m_libUsb10)
        return 0;
    return usbReadWrite(handle, ep, const_cast<char *>(bytes), size, timeout, false);
}

int UsbWrapper::usb_bulk_read(usb_dev_handle *handle, int ep, char *bytes, int size, int timeout)
{
    if (m_libUsb01) {
        fn01_bulk f = reinterpret_cast<fn01_bulk>(sym("usb_bulk_read"));
        return f != nullptr ? f(handle, ep, bytes, size, timeout) : 0;
    }
    if (!m_libUsb10)
        return 0;
    return usbReadWrite(handle, ep, bytes, size, timeout, true);
}

// In 1.0 mode the text describes the current errno, which the calls above set on failure, so it
// must be fetched before anything else changes errno.
char *UsbWrapper::usb_strerror()
{
    if (m_libUsb01) {
        fn01_strerror f = reinterpret_cast<fn01_strerror>(sym("usb_strerror"));
        return f != nullptr ? f() : nullptr;
    }
    if (!m_libUsb10)
        return nullptr;
    return strerror(errno);
}
