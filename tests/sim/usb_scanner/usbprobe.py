#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A tiny libusb-1.0 client (ctypes, the library loaded from its standard path)
for checking the simulated scanner without the backend.

    usbprobe.py list                    one line per device: bus dev vid:pid manufacturer/product
    usbprobe.py xfer VID PID HEX [TIMEOUT_MS [READS]]
        writes the bytes HEX to the bulk OUT endpoint, then does READS bulk IN
        transfers of up to 55122 bytes and prints "in <rc> <hex>" for each
        (rc is libusb's result: 0, or -7 for a time-out).
"""
import ctypes
import sys

lib = ctypes.CDLL("/lib/x86_64-linux-gnu/libusb-1.0.so.0")
P = ctypes.c_void_p


class DevDesc(ctypes.Structure):
    _fields_ = [("bLength", ctypes.c_uint8), ("bDescriptorType", ctypes.c_uint8), ("bcdUSB", ctypes.c_uint16),
                ("bDeviceClass", ctypes.c_uint8), ("bDeviceSubClass", ctypes.c_uint8),
                ("bDeviceProtocol", ctypes.c_uint8), ("bMaxPacketSize0", ctypes.c_uint8),
                ("idVendor", ctypes.c_uint16), ("idProduct", ctypes.c_uint16), ("bcdDevice", ctypes.c_uint16),
                ("iManufacturer", ctypes.c_uint8), ("iProduct", ctypes.c_uint8),
                ("iSerialNumber", ctypes.c_uint8), ("bNumConfigurations", ctypes.c_uint8)]


def text(handle, index):
    if not index:
        return "-"
    buf = ctypes.create_string_buffer(256)
    n = lib.libusb_get_string_descriptor_ascii(handle, index, buf, 256)
    return buf.raw[:n].decode() if n > 0 else "?%d" % n


def main():
    ctx = P()
    assert lib.libusb_init(ctypes.byref(ctx)) == 0
    lst = ctypes.POINTER(P)()
    n = lib.libusb_get_device_list(ctx, ctypes.byref(lst))
    found = None
    for i in range(n):
        dev = lst[i]
        d = DevDesc()
        lib.libusb_get_device_descriptor(P(dev), ctypes.byref(d))
        if sys.argv[1] == "list":
            h = P()
            names = "-/-"
            if lib.libusb_open(P(dev), ctypes.byref(h)) == 0:
                names = "%s/%s" % (text(h, d.iManufacturer), text(h, d.iProduct))
                lib.libusb_close(h)
            print("%03d %03d %04x:%04x %s" % (lib.libusb_get_bus_number(P(dev)),
                                              lib.libusb_get_device_address(P(dev)), d.idVendor, d.idProduct, names))
        elif d.idVendor == int(sys.argv[2], 0) and d.idProduct == int(sys.argv[3], 0):
            found = dev
    if sys.argv[1] == "xfer":
        if not found:
            print("not found")
            return 1
        h = P()
        assert lib.libusb_open(P(found), ctypes.byref(h)) == 0
        assert lib.libusb_claim_interface(h, 0) == 0
        out = bytes.fromhex(sys.argv[4])
        done = ctypes.c_int()
        rc = lib.libusb_bulk_transfer(h, ctypes.c_ubyte(0x02), ctypes.c_char_p(out), len(out), ctypes.byref(done), 2000)
        print("out %d %d" % (rc, done.value))
        timeout = int(sys.argv[5]) if len(sys.argv) > 5 else 2000
        for _ in range(int(sys.argv[6]) if len(sys.argv) > 6 else 1):
            buf = ctypes.create_string_buffer(55122)
            rc = lib.libusb_bulk_transfer(h, ctypes.c_ubyte(0x81), buf, 55122, ctypes.byref(done), timeout)
            print("in %d %s" % (rc, buf.raw[:done.value].hex()))
        lib.libusb_release_interface(h, 0)
        lib.libusb_close(h)
    lib.libusb_free_device_list(lst, 1)
    lib.libusb_exit(ctx)
    return 0


if __name__ == "__main__":
    sys.exit(main())
