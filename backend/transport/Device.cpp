// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/transport/Device.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "backend/config/CLogger.h"
#include "backend/config/SaneConfReader.h"
#include "backend/transport/IOComm.h"
#include "backend/transport/NetComm.h"

namespace {
// The names one transport reported (malloc'ed array of malloc'ed names);
// what has not been taken over by the time it goes is freed.
struct ReportedNames {
    // Stays null until the transport fills it. getScanners sets each taken-over entry to null, so
    // the destructor frees only the names left behind.
    char **names = nullptr;
    int count = 0;
    ~ReportedNames()
    {
        for (int i = 0; names != nullptr && i < count; ++i)
            free(names[i]);
        free(names);
    }
};
}  // namespace

// A case-sensitive substring test anywhere in the name. A null name gives 0.
int Device::isUSB(const char *name)
{
    return name != nullptr && strstr(name, "libusb") != nullptr ? 1 : 0;
}

ICommunication *Device::CreateInstance(const char *name, void *conf, TransportIdentity *identity)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX "selected device is %s", CLOG_ARGS, name ? name : "(null)");
    if (name == nullptr)
        return nullptr;
    const size_t n = strlen(name);
    // Uses nothrow, so a failed allocation returns null instead of throwing. The unique_ptr frees
    // the copy on every early return before release.
    std::unique_ptr<char[]> copy(new (std::nothrow) char[n + 1]);
    if (copy == nullptr)
        return nullptr;
    memcpy(copy.get(), name, n + 1);
    TransportIdentity found;
    ICommunication *comm = nullptr;
    if (isUSB(name)) {
        IOComm *usb = new (std::nothrow) IOComm();
        if (usb == nullptr)
            return nullptr;
        // From here the transport owns the copy of the name.
        usb->setDevice(copy.release());
        found.usb = true;
        usb->attachedIds(&found.vid, &found.pid);
        comm = usb;
    } else {
        NetComm *net = new (std::nothrow) NetComm(static_cast<const SaneConfReader *>(conf));
        if (net == nullptr)
            return nullptr;
        net->setDevice(copy.release());
        const char *address = net->getIPAddress();
        // A null address from the transport is stored as "".
        found.address = address != nullptr ? address : "";
        found.familyId = net->familyId();
        comm = net;
    }
    if (identity != nullptr)
        *identity = found;
    return comm;
}

int Device::getScanners(char ***names, int *count, void *conf)
{
    return getScanners(names, count, conf, KIND_ALL);
}

// Returns 0 on success and 1 on failure. For KIND_ALL, DEVICE_LIST_ORDER_MODE "0" lists USB first
// and "1" lists network first. Any other value finds nothing and still returns 0.
int Device::getScanners(char ***names, int *count, void *conf, int kind)
{
    CLogger log;
    if (names == nullptr || count == nullptr)
        return 1;
    *names = nullptr;
    *count = 0;
    if (kind == KIND_ALL) {
        const SaneConfReader *reader = static_cast<const SaneConfReader *>(conf);
        const char *mode =
            reader != nullptr ? reader->getConfigValue("DEVICE_LIST_ORDER_MODE") : nullptr;
        int last = 0;
        if (mode != nullptr && strcmp(mode, "0") == 0) {
            getScanners(names, count, conf, KIND_USB, "DISCOVER_USB_FLAG");
            last = getScanners(names, count, conf, KIND_NETWORK, "DISCOVER_NET_FLAG");
        } else if (mode != nullptr && strcmp(mode, "1") == 0) {
            getScanners(names, count, conf, KIND_NETWORK, "DISCOVER_NET_FLAG");
            last = getScanners(names, count, conf, KIND_USB, "DISCOVER_USB_FLAG");
        } else {
            log.log_debug(CLOG_PREFIX "DEVICE_LIST_ORDER_MODE is neither 0 nor 1: no discovery",
                          CLOG_ARGS);
        }
        // Only the second discovery's result is checked, and only an empty list together with a
        // failure counts as an error.
        if (*count == 0 && last < 0)
            return 1;
        return 0;
    }
    // Any kind other than USB checks the network flag. A bad kind is rejected only after that flag
    // is found on.
    const char *flag = kind == KIND_USB ? "DISCOVER_USB_FLAG" : "DISCOVER_NET_FLAG";
    if (getScanners(names, count, conf, kind, flag) < 0)
        return 1;
    return 0;
}

int Device::getScanners(char ***names, int *count, void *conf, int kind, const char *flagKey)
{
    CLogger log;
    if (names == nullptr || count == nullptr)
        return -1;
    // A negative count is treated as an empty list.
    if (*count < 0)
        *count = 0;
    const SaneConfReader *reader = static_cast<const SaneConfReader *>(conf);
    const char *value =
        reader != nullptr && flagKey != nullptr ? reader->getConfigValue(flagKey) : nullptr;
    // An off flag returns 0 before the kind is even checked.
    if (value == nullptr || strcmp(value, "1") != 0) {
        log.log_debug(CLOG_PREFIX "%s discovery is OFF", CLOG_ARGS,
                      kind == KIND_USB ? "USB" : "network");
        return 0;
    }
    if (kind != KIND_NETWORK && kind != KIND_USB) {
        log.log_error(CLOG_PREFIX "[ERROR] Invalid communication type", CLOG_ARGS);
        return -1;
    }
    ReportedNames found;
    int n = 0;
    int r = 0;
    if (kind == KIND_NETWORK) {
        std::unique_ptr<NetComm> net(new (std::nothrow) NetComm(reader));
        r = net != nullptr ? net->getScanners(&found.names, &n, conf) : TR_NO_MEMORY;
    } else {
        std::unique_ptr<IOComm> usb(new (std::nothrow) IOComm());
        r = usb != nullptr ? usb->getScanners(&found.names, &n, conf) : TR_NO_MEMORY;
    }

    if (r != 0) {
        log.log_error(CLOG_PREFIX "[ERROR] Error getting scanners", CLOG_ARGS);
        return -1;
    }
    // A positive n with no array returns n, though nothing is appended.
    if (found.names == nullptr || n <= 0)
        return n > 0 ? n : 0;
    found.count = n;
    // The caller's list grows; the caller frees it and its names.
    char **grown =
        static_cast<char **>(realloc(*names, sizeof(char *) * (static_cast<size_t>(*count) + n)));
    if (grown == nullptr)
        return -1;
    *names = grown;
    const int start = *count;
    int total = *count;
    for (int i = 0; i < n; ++i) {
        char *name = found.names[i];
        // Duplicates are looked for only among the names this call appends. For example, reports
        // "a", "b", "a" append two names and return 3, and the second "a" is freed with found.
        bool seen = name == nullptr;
        for (int k = start; k < total && !seen; ++k)
            seen = strcmp(grown[k], name) == 0;
        if (seen)
            continue;  // a second report of the name: freed with found
        log.log_debug(CLOG_PREFIX "scanner: %s", CLOG_ARGS, name);
        grown[total++] = name;
        found.names[i] = nullptr;
    }
    *count = total;
    return n;
}

int Device::queryFamily(const std::string &address, const std::string &manufacturer,
                        std::string &name, int oemByte, const SaneConfReader *conf)
{
    // The NetComm lives only for this one query and is deleted on return.
    std::unique_ptr<NetComm> net(new (std::nothrow) NetComm(conf));
    if (net == nullptr)
        return -1;
    return net->queryFamilyIdAndName(address, manufacturer, name, oemByte);
}
