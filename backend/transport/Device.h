// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_TRANSPORT_DEVICE_H
#define TESSEL_BACKEND_TRANSPORT_DEVICE_H

// Lists the reachable scanners and creates the transport of a device name.
//
// Name lists are malloc'ed arrays of malloc'ed strings: the caller releases
// each string and the array with free().

#include <string>

class ICommunication;
class SaneConfReader;
struct TransportIdentity;

class Device {
public:
    virtual ~Device() {}

    // A USB transport for names containing "libusb", a network transport for
    // any other; the copy of the name is handed to its setDevice. The caller
    // owns the result. conf is the session's SaneConfReader (may be NULL).
    // identity (may be NULL) receives what the transport knows of its
    // scanner: the USB ids of the attached device, or the network address
    // and the family the scanner announced.
    static ICommunication *CreateInstance(const char *name, void *conf,
                                          TransportIdentity *identity);
    static int isUSB(const char *name);

    // USB and network scanners in the order the configuration chooses.
    static int getScanners(char ***names, int *count, void *conf);
    // kind: 2 USB only, 1 network only, 3 both.
    static int getScanners(char ***names, int *count, void *conf, int kind);
    // One discovery of the given kind when the configuration value of
    // flagKey is "1"; appends its new names to the list. Result: the number
    // of names the transport reported, or -1.
    static int getScanners(char ***names, int *count, void *conf, int kind, const char *flagKey);

    // Asks the network scanner at address (mDNS, directly) for its family:
    // the family ID with name set to its device name when a scanner of
    // manufacturer (and oemByte) answered, otherwise -1 (or the failed
    // socket's result). conf is the backend's SaneConfReader (may be NULL).
    static int queryFamily(const std::string &address, const std::string &manufacturer,
                           std::string &name, int oemByte, const SaneConfReader *conf);

    enum { KIND_NETWORK = 1, KIND_USB = 2, KIND_ALL = 3 };
};

#endif
