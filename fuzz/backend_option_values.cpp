// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Option values as a front end, or a remote client through saned, sends
// them: sane_control_option with any option number, action, value size and
// bytes, on the option tables of a USB, a network and a placeholder handle.
//
// Input: [kind][steps...], each step [option][action][size: 16 bits][bytes
// of that size]. kind: bits 0-1 USB / network / placeholder. action: bits
// 0-1 GET, SET, SET_AUTO, another; bit 7 a start of a scan is pretended (the
// handle's scan flag), so that the refusal during a scan is driven too.
// The value buffer has exactly the larger of the size asked for and the
// option's own size (a front end must give at least that): a read past it
// shows as a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "backend/SaneInterface.h"
#include "backend/ScanLib.h"
#include "backend/config/FlatFileReader.h"
#include "backend/config/OptionKeys.h"
#include "fuzz/FuzzInput.h"

namespace {

// A session with the lists a USB scanner or a network one reports.
ScanHandle *makeHandle(int kind)
{
    const bool usb = kind == 0;
    ScanHandle *h = new ScanHandle(new ScanLib(), usb, kind == 2);
    ScanLib *s = h->session.get();
    s->SetConfigReader(new FlatFileReader());
    s->SetIntValue(key::BOXKIND, 0);
    s->SetIntValue(key::CONNECTION, usb ? 1 : 0);
    s->SetIntValue(key::CURRENTDPI, 300);
    if (usb) {
        s->SetIntListValue(key::RESOLUTIONS_LIST,
                           {{"RESOLUTIONS_1", 75}, {"RESOLUTIONS_2", 150}, {"RESOLUTIONS_3", 300}});
        s->SetIntListValue(key::COLORDEPTH_LIST, {{"MODE_1", 1}, {"MODE_2", 0}, {"MODE_3", 2}});
    }
    GetListValues(*h);
    InitOptions(*h);
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const int kind = in.byte() % 3;
    std::unique_ptr<ScanHandle> h(makeHandle(kind));
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        const int option = static_cast<int8_t>(in.byte());  // negative numbers too
        const unsigned actionByte = in.byte();
        const size_t asked = in.word();
        h->scanning = (actionByte & 0x80) != 0;
        const SANE_Action action = static_cast<SANE_Action>(actionByte & 3);
        const SANE_Option_Descriptor *d = sane_ScanLib_get_option_descriptor(h.get(), option);
        const size_t own = d != nullptr && d->size > 0 ? static_cast<size_t>(d->size) : 4;
        const size_t length = asked > own ? asked : own;
        std::unique_ptr<unsigned char[]> value(new unsigned char[length]);
        const std::vector<unsigned char> bytes = in.take(asked);
        memset(value.get(), 0, length);
        if (!bytes.empty())
            memcpy(value.get(), bytes.data(), bytes.size());
        SANE_Int info = 0;
        const bool button = d != nullptr && d->type == SANE_TYPE_BUTTON && (asked & 1) != 0;
        const SANE_Status st = sane_ScanLib_control_option(h.get(), option, action,
                                                           button ? nullptr : value.get(), &info);
        // What a GET writes stays inside the option's size, and a string
        // value read back ends inside it.
        if (st == SANE_STATUS_GOOD && action == SANE_ACTION_GET_VALUE && d != nullptr &&
            d->type == SANE_TYPE_STRING && memchr(value.get(), 0, own) == nullptr)
            __builtin_trap();
        // No setting changes during a scan.
        if (h->scanning.load() &&
            (action == SANE_ACTION_SET_VALUE || action == SANE_ACTION_SET_AUTO) &&
            st == SANE_STATUS_GOOD)
            __builtin_trap();
    }
    h->scanning = false;
    return 0;
}
