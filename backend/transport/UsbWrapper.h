// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_TRANSPORT_USBWRAPPER_H
#define TESSEL_BACKEND_TRANSPORT_USBWRAPPER_H

// USB access in the classic libusb-0.1 style (bus and device lists as linked
// records, usb_open, usb_bulk_read, ...) without linking any USB library.
//
// The constructor loads libusb-1.0 or, failing that, libusb-0.1 with dlopen.
// With libusb-0.1 every call goes to the library function of the same name.
// With libusb-1.0 the records below are built here from libusb-1.0 calls and
// every error is translated to an errno value (returned negated). Without a
// library every operation returns 0 or NULL. Library functions are looked up
// with dlsym at each call.

#include <stdint.h>

#include "backend/config/CLogger.h"

#ifndef USBW_PATH_MAX
#define USBW_PATH_MAX 4096
#endif

// Records of the libusb-0.1 interface (64-bit Linux layout).
struct usb_endpoint_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bEndpointAddress;
    uint8_t bmAttributes;
    uint16_t wMaxPacketSize;
    uint8_t bInterval;
    uint8_t bRefresh;
    uint8_t bSynchAddress;
    unsigned char *extra;
    int extralen;
};

struct usb_interface_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bInterfaceNumber;
    uint8_t bAlternateSetting;
    uint8_t bNumEndpoints;
    uint8_t bInterfaceClass;
    uint8_t bInterfaceSubClass;
    uint8_t bInterfaceProtocol;
    uint8_t iInterface;
    struct usb_endpoint_descriptor *endpoint;
    unsigned char *extra;
    int extralen;
};

struct usb_interface {
    struct usb_interface_descriptor *altsetting;
    int num_altsetting;
};

struct usb_config_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t wTotalLength;
    uint8_t bNumInterfaces;
    uint8_t bConfigurationValue;
    uint8_t iConfiguration;
    uint8_t bmAttributes;
    uint8_t MaxPower;
    struct usb_interface *interface;
    unsigned char *extra;
    int extralen;
};

struct usb_device_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    uint8_t iManufacturer;
    uint8_t iProduct;
    uint8_t iSerialNumber;
    uint8_t bNumConfigurations;
};

struct usb_bus;

struct usb_device {
    struct usb_device *next, *prev;
    char filename[USBW_PATH_MAX + 1];
    struct usb_bus *bus;
    struct usb_device_descriptor descriptor;
    struct usb_config_descriptor *config;
    void *dev;  // libusb-1.0 mode: the libusb_device*, one reference held
    uint8_t devnum;
    unsigned char num_children;
    struct usb_device **children;
};

struct usb_bus {
    struct usb_bus *next, *prev;
    char dirname[USBW_PATH_MAX + 1];
    struct usb_device *devices;
    uint32_t location;
    struct usb_device *root_dev;
};

// Opaque to callers. In libusb-1.0 mode it is UsbWrapper's own record; in
// libusb-0.1 mode the library's.
struct usb_dev_handle;

class UsbWrapper : private CLogger {
public:
    // Tries the standard library locations (libusb-1.0 first).
    UsbWrapper();
    // Tries the given files in order; a name containing "libusb-0.1" selects
    // the libusb-0.1 mode, any other the libusb-1.0 mode. Used by tests and
    // by installations with libraries in other places.
    UsbWrapper(const char *const *paths, int count);
    ~UsbWrapper();
    UsbWrapper(const UsbWrapper &) = delete;
    UsbWrapper &operator=(const UsbWrapper &) = delete;

    int usb_init();
    int usb_find_busses();
    int usb_find_devices();
    struct usb_bus *usb_get_busses();
    struct usb_bus *getUsbBusses();
    usb_dev_handle *usb_open(struct usb_device *dev);
    int usb_close(usb_dev_handle *handle);
    int usb_get_string_simple(usb_dev_handle *handle, int index, char *buffer, size_t size);
    int usb_set_configuration(usb_dev_handle *handle, int configuration);
    int usb_claim_interface(usb_dev_handle *handle, int interface);
    int usb_release_interface(usb_dev_handle *handle, int interface);
    int usb_detach_kernel_driver_np(usb_dev_handle *handle, int interface);
    int usb_reset(usb_dev_handle *handle);
    int usb_bulk_write(usb_dev_handle *handle, int ep, const char *bytes, int size, int timeout);
    int usb_bulk_read(usb_dev_handle *handle, int ep, char *bytes, int size, int timeout);
    char *usb_strerror();

    // Which library was loaded (both 0: none).
    int isLibUsb01() const { return m_libUsb01; }
    int isLibUsb10() const { return m_libUsb10; }
    void setDebug(int debug) { m_debug = debug; }

    // errno value of a libusb-1.0 result (0 for success, ERANGE when unknown).
    static int translateError(int libusbResult);

private:
    void loadLibrary(const char *const *paths, int count);
    void *sym(const char *name);
    int buildBusList();
    int buildDeviceLists();
    int initDevice(struct usb_device *dev);
    int usbReadWrite(usb_dev_handle *handle, int ep, char *bytes, int size, int timeout, bool read);
    // Calls name01 (libusb-0.1) or name10 (libusb-1.0, errors translated)
    // with the handle and the interface number; *done tells that the
    // libusb-1.0 call succeeded.
    int interfaceCall(usb_dev_handle *handle, int interface, const char *name01, const char *name10,
                      bool *done);
    void releaseDevice(struct usb_device *dev);
    void releaseBusList(struct usb_bus *head);

    void *m_context;  // libusb_context*
    int m_debug;
    struct usb_bus *m_busses;  // own bus list (libusb-1.0 mode)
    void *m_library;           // dlopen handle
    int m_libUsb01;
    int m_libUsb10;
};

#endif
