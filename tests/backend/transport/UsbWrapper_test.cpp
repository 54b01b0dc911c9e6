// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/transport/UsbWrapper.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace {

TEST(UsbWrapper, ErrorTranslation)
{
    // Codes -1 to -13 map to errno values; any other nonzero code, negative or positive, becomes
    // ERANGE, while 0 stays 0.
    const int table[][2] = {{0, 0},          {-1, EIO},     {-2, EINVAL},  {-3, EACCES},
                            {-4, ENXIO},     {-5, ENOENT},  {-6, EBUSY},   {-7, ETIMEDOUT},
                            {-8, EOVERFLOW}, {-9, EPIPE},   {-10, EINTR},  {-11, ENOMEM},
                            {-12, ENOSYS},   {-13, ERANGE}, {-99, ERANGE}, {5, ERANGE}};
    for (const auto &row : table)
        EXPECT_EQ(UsbWrapper::translateError(row[0]), row[1]) << row[0];
}

TEST(UsbWrapper, MissingLibraryLeavesEveryOperationInert)
{
    const char *const paths[] = {"/nonexistent/libusb-1.0.so.0", "/nonexistent/libusb-0.1.so.4"};
    // Neither path exists, so no library is bound and every call returns a neutral value: 0
    // counts, null pointers, or -5 with errno set to EIO without touching the caller's buffer.
    UsbWrapper usb(paths, 2);
    EXPECT_EQ(usb.isLibUsb10(), 0);
    EXPECT_EQ(usb.isLibUsb01(), 0);
    EXPECT_EQ(usb.usb_init(), 0);
    EXPECT_EQ(usb.usb_find_busses(), 0);
    EXPECT_EQ(usb.usb_find_devices(), 0);
    EXPECT_EQ(usb.usb_get_busses(), nullptr);
    usb_device dev = {};
    EXPECT_EQ(usb.usb_open(&dev), nullptr);
    char text[8] = "keep";
    errno = 0;
    EXPECT_EQ(usb.usb_get_string_simple(nullptr, 1, text, sizeof(text)), -5);
    EXPECT_EQ(errno, EIO);
    EXPECT_STREQ(text, "keep");
    errno = 0;
    EXPECT_EQ(usb.usb_set_configuration(nullptr, 1), -5);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(usb.usb_bulk_read(nullptr, 0x81, text, sizeof(text), 10), 0);
    EXPECT_EQ(usb.usb_strerror(), nullptr);
}

// The real libusb-1.0 of the system, bound by name at run time.
TEST(UsbWrapper, RealLibusbIsChosenAndEnumeratesStably)
{
    // The test runs only when the library is at one of these two paths.
    if (access("/lib/x86_64-linux-gnu/libusb-1.0.so.0", R_OK) != 0 &&
        access("/usr/lib64/libusb-1.0.so.0", R_OK) != 0)
        GTEST_SKIP() << "libusb-1.0 is not installed";
    UsbWrapper usb;
    ASSERT_EQ(usb.isLibUsb10(), 1);
    EXPECT_EQ(usb.isLibUsb01(), 0);
    EXPECT_EQ(usb.usb_init(), 0);
    ASSERT_GE(usb.usb_find_busses(), 0);
    ASSERT_GE(usb.usb_find_devices(), 0);
    usb_bus *first = usb.usb_get_busses();
    // Nothing was plugged in or out: no changes, the same records.
    EXPECT_EQ(usb.usb_find_busses(), 0);
    EXPECT_EQ(usb.usb_find_devices(), 0);
    EXPECT_EQ(usb.usb_get_busses(), first);
    for (usb_bus *bus = first; bus != nullptr; bus = bus->next) {
        char name[8];
        // Names are three-digit and zero-padded: bus location 1 gives dirname "001", device number
        // 5 gives filename "005"; each device points back to its bus and has an 18-byte device
        // descriptor.
        snprintf(name, sizeof(name), "%03u", static_cast<unsigned>(bus->location));
        EXPECT_STREQ(bus->dirname, name);
        for (usb_device *dev = bus->devices; dev != nullptr; dev = dev->next) {
            EXPECT_EQ(dev->bus, bus);
            snprintf(name, sizeof(name), "%03u", static_cast<unsigned>(dev->devnum));
            EXPECT_STREQ(dev->filename, name);
            EXPECT_EQ(dev->descriptor.bLength, 18);
        }
    }
    // A handle that is not open is refused without reaching the library.
    char byte = 0;
    // A null handle gives -EINVAL, with the errno value negated.
    EXPECT_EQ(usb.usb_bulk_read(nullptr, 0x81, &byte, 1, 10), -EINVAL);
}

}  // namespace
