// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_TESTS_BACKEND_SANECONFORMANCE_H
#define TESSEL_TESTS_BACKEND_SANECONFORMANCE_H

// Checks of a SANE backend's behaviour as a front end sees it, over the
// thirteen entry points only. Shared by the in-process unit test (entry
// points linked in) and the stand-alone checker that dlopen()s the built
// library. Every fault found is recorded in a Report; nothing here aborts.
//
// Where this backend deliberately departs from the SANE standard the checks
// follow the backend:
//  - GET on an inactive option answers like on an active one;
//  - SET of option 0 is accepted and does nothing;
//  - bytes_per_line of a 1-bit network page is rounded down;
//  - sane_cancel ends with the session ready again: a read after it is not
//    answered with CANCELLED, it goes on to the transport.

#include <poll.h>
#include <sane/sane.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace conformance {

// Checks a SANE backend through a caller-filled table of its thirteen entry points and writes
// every fault found into a Report, whose context string prefixes each message. The checks take an
// open handle: checkDescriptors and checkInactive read the option table, checkSettable and
// checkStandardNames drive SET and GET and try to restore earlier values, and checkReads scans the
// same page several times and compares the bytes. scanPage runs checkParameterShape and
// checkSettingsLocked between start and the first read, so option locking is tested on a live
// page. Every value buffer is a Value with guard bytes, so a write past an option's size or a
// read's length is detected.
struct Api {
    SANE_Status (*init)(SANE_Int *, SANE_Auth_Callback);
    void (*exit)();
    SANE_Status (*get_devices)(const SANE_Device ***, SANE_Bool);
    SANE_Status (*open)(SANE_String_Const, SANE_Handle *);
    void (*close)(SANE_Handle);
    const SANE_Option_Descriptor *(*get_option_descriptor)(SANE_Handle, SANE_Int);
    SANE_Status (*control_option)(SANE_Handle, SANE_Int, SANE_Action, void *, SANE_Int *);
    SANE_Status (*get_parameters)(SANE_Handle, SANE_Parameters *);
    SANE_Status (*start)(SANE_Handle);
    SANE_Status (*read)(SANE_Handle, SANE_Byte *, SANE_Int, SANE_Int *);
    void (*cancel)(SANE_Handle);
    SANE_Status (*set_io_mode)(SANE_Handle, SANE_Bool);
    SANE_Status (*get_select_fd)(SANE_Handle, SANE_Int *);
};

class Report {
public:
    // Prefixed to every fault with ": "; checkReads swaps it per pass and puts the outer text back
    // at the end.
    std::string context;
    std::vector<std::string> faults;
    int polledPages = 0;  // pages read poll-driven in non-blocking mode

    // Formats into a 512-byte buffer, so a longer message is cut short, then appends it with the
    // current context.
    void fail(const char *fmt, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
    {
        char text[512];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(text, sizeof(text), fmt, ap);
        va_end(ap);
        faults.push_back(context + ": " + text);
    }
    bool ok() const
    {
        return faults.empty();
    }
    std::string text() const
    {
        std::string all;
        for (const std::string &f : faults)
            all += f + "\n";
        return all;
    }
};

// The 28 options of the backend's own table, then a group and the options
// under the standard names: resolution, tl-x, tl-y, br-x, br-y, preview.
const int kOptionCount = 35;
// Number of the backend's own options; checkStandardNames requires "resolution" to come at or
// after this index.
const int OPT_OWN_COUNT = 28;
// Fill byte for guard areas and fresh buffers; any byte that differs from it afterwards was
// written by the backend.
const unsigned char kCanary = 0xA5;
const int kCanaryBytes = 16;
// The only info bits a SET may report; any other bit set in info is logged as a fault.
const SANE_Int kInfoBits = SANE_INFO_INEXACT | SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;

// A value buffer with guard bytes behind the option's size.
class Value {
public:
    // A size of zero or less becomes 1 so data() always points at storage; the whole buffer, guard
    // included, starts filled with kCanary.
    explicit Value(int size) : m_size(size > 0 ? size : 1), m_bytes(m_size + kCanaryBytes, kCanary)
    {}
    void *data() { return m_bytes.data(); }
    SANE_Word word() const
    {
        SANE_Word w;
        // Copied with memcpy, so the bytes need no word alignment; reads only the first word even
        // for array options.
        memcpy(&w, m_bytes.data(), sizeof(w));
        return w;
    }
    void setWord(SANE_Word w) { memcpy(m_bytes.data(), &w, sizeof(w)); }
    std::string text() const
    {
        const char *p = reinterpret_cast<const char *>(m_bytes.data());
        // strnlen bounds the length by the option size, so a value without a terminating zero
        // yields exactly m_size characters.
        return std::string(p, strnlen(p, static_cast<size_t>(m_size)));
    }
    void setText(const std::string &t)
    {
        // Clears the value part first and copies at most m_size - 1 bytes, so the text is always
        // terminated; with size 8, "abcdefghij" is stored as "abcdefg".
        std::fill(m_bytes.begin(), m_bytes.begin() + m_size, 0);
        memcpy(m_bytes.data(), t.data(),
               std::min<size_t>(t.size(), static_cast<size_t>(m_size - 1)));
    }
    bool guardIntact() const
    {
        // Only the kCanaryBytes behind m_size are checked; the value part may hold anything.
        for (int i = 0; i < kCanaryBytes; ++i)
            if (m_bytes[m_size + i] != kCanary)
                return false;
        return true;
    }
    // True when GET wrote nothing at all.
    bool untouched() const
    {
        // Covers the guard too, so it is true only while every byte still holds kCanary.
        for (unsigned char b : m_bytes)
            if (b != kCanary)
                return false;
        return true;
    }

private:
    int m_size;
    std::vector<unsigned char> m_bytes;
};

inline bool isGroup(const SANE_Option_Descriptor *d)
{
    return d->type == SANE_TYPE_GROUP;
}
inline bool hasValue(const SANE_Option_Descriptor *d)
{
    // Groups and buttons carry no value, so GET and SET checks skip them.
    return d->type != SANE_TYPE_GROUP && d->type != SANE_TYPE_BUTTON;
}
inline bool active(const SANE_Option_Descriptor *d)
{
    return SANE_OPTION_IS_ACTIVE(d->cap);
}
inline bool settable(const SANE_Option_Descriptor *d)
{
    return SANE_OPTION_IS_SETTABLE(d->cap);
}

inline bool validName(const char *name)
{
    // The first character must be a lowercase letter; null and the empty name fail, "tl-x" passes
    // and "Mode" or "2nd" fail.
    if (name == nullptr || name[0] < 'a' || name[0] > 'z')
        return false;
    for (const char *p = name; *p != '\0'; ++p)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '-'))
            return false;
    return true;
}

inline std::vector<std::string> stringList(const SANE_Option_Descriptor *d)
{
    std::vector<std::string> out;
    // Stops at the terminating null or at 1000 entries, whichever comes first, so a list without a
    // terminator cannot run on forever.
    if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list != nullptr)
        for (int i = 0; d->constraint.string_list[i] != nullptr && i < 1000; ++i)
            out.push_back(d->constraint.string_list[i]);
    return out;
}

inline std::vector<SANE_Word> wordList(const SANE_Option_Descriptor *d)
{
    std::vector<SANE_Word> out;
    // word_list[0] holds the entry count and entries follow from index 1; at most 999 are taken,
    // and a count of 0 or less gives an empty vector.
    if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list != nullptr)
        for (int i = 1; i <= d->constraint.word_list[0] && i < 1000; ++i)
            out.push_back(d->constraint.word_list[i]);
    return out;
}

// Option number by name, -1 when absent.
inline int findOption(const Api &api, SANE_Handle h, const char *name)
{
    // Starts at 1 because option 0 has the empty name; the first option whose name matches wins.
    for (int i = 1; i < kOptionCount; ++i) {
        const SANE_Option_Descriptor *d = api.get_option_descriptor(h, i);
        if (d != nullptr && d->name != nullptr && strcmp(d->name, name) == 0)
            return i;
    }
    return -1;
}

// Does value v satisfy d's constraint?
inline bool withinConstraint(const SANE_Option_Descriptor *d, Value &v)
{
    switch (d->constraint_type) {
    case SANE_CONSTRAINT_RANGE:
        // Only min and max are tested; quant is not applied to the value.
        return v.word() >= d->constraint.range->min && v.word() <= d->constraint.range->max;
    case SANE_CONSTRAINT_WORD_LIST: {
        std::vector<SANE_Word> words = wordList(d);
        return std::find(words.begin(), words.end(), v.word()) != words.end();
    }
    case SANE_CONSTRAINT_STRING_LIST: {
        std::vector<std::string> texts = stringList(d);
        return std::find(texts.begin(), texts.end(), v.text()) != texts.end();
    }
    // With no constraint only BOOL is restricted to SANE_FALSE or SANE_TRUE; any other type always
    // passes.
    default: return d->type != SANE_TYPE_BOOL || v.word() == SANE_FALSE || v.word() == SANE_TRUE;
    }
}

// The descriptors: option 0, names, titles, sizes, constraints, capabilities,
// and current values that keep to their own constraints.
inline void checkDescriptors(const Api &api, SANE_Handle h, Report &r)
{
    const SANE_Option_Descriptor *d0 = api.get_option_descriptor(h, 0);
    if (d0 == nullptr) {
        r.fail("no descriptor for option 0");
        return;
    }
    // Option 0 must carry a non-null empty name, not a missing one.
    if (d0->name == nullptr || d0->name[0] != '\0')
        r.fail("option 0 is not named \"\"");
    // Option 0 must be a single-word INT that is only soft-detectable, with no constraint.
    if (d0->type != SANE_TYPE_INT || d0->size != static_cast<SANE_Int>(sizeof(SANE_Word)) ||
        d0->cap != SANE_CAP_SOFT_DETECT || d0->constraint_type != SANE_CONSTRAINT_NONE)
        r.fail("option 0: type %d size %d cap %d constraint %d", d0->type, d0->size, d0->cap,
               d0->constraint_type);
    Value count(sizeof(SANE_Word));
    // Seeded with -1 so a backend that leaves info unwritten is caught, since a GET must report 0.
    SANE_Int info = -1;
    SANE_Status st = api.control_option(h, 0, SANE_ACTION_GET_VALUE, count.data(), &info);
    // The count in option 0 must equal kOptionCount, which the following loops use as their upper
    // bound.
    if (st != SANE_STATUS_GOOD || count.word() != kOptionCount || info != 0)
        r.fail("option 0 read: status %d value %d info %d", st, count.word(), info);
    // One past the end and -1 both probe the table bounds; each must give null.
    if (api.get_option_descriptor(h, kOptionCount) != nullptr ||
        api.get_option_descriptor(h, -1) != nullptr)
        r.fail("descriptors exist outside 0..%d", kOptionCount - 1);

    // Collects the names of value options and buttons so duplicates are found; group names are not
    // collected, so several groups may share one.
    std::set<std::string> names;
    for (int i = 1; i < kOptionCount; ++i) {
        const SANE_Option_Descriptor *d = api.get_option_descriptor(h, i);
        if (d == nullptr) {
            r.fail("option %d: no descriptor", i);
            continue;
        }
        // Any missing string skips every later check for this option, because they dereference all
        // three.
        if (d->title == nullptr || d->desc == nullptr || d->name == nullptr) {
            r.fail("option %d: missing name, title or description", i);
            continue;
        }
        if (d->title[0] == '\0')
            r.fail("option %d: empty title", i);
        if (!isGroup(d)) {
            if (!validName(d->name))
                r.fail("option %d: name \"%s\" is not made of [a-z0-9-]", i, d->name);
            if (!names.insert(d->name).second)
                r.fail("option %d: name \"%s\" used twice", i, d->name);
            if (d->desc[0] == '\0')
                r.fail("option %d (%s): empty description", i, d->name);
        } else if (d->name[0] != '\0' && !validName(d->name)) {
            r.fail("group %d: name \"%s\" is not made of [a-z0-9-]", i, d->name);
        }
        // A soft-selectable option must also be soft-detectable, and soft and hard select exclude
        // each other.
        if ((d->cap & SANE_CAP_SOFT_SELECT) && !(d->cap & SANE_CAP_SOFT_DETECT))
            r.fail("option %d (%s): SOFT_SELECT without SOFT_DETECT", i, d->name);
        if ((d->cap & SANE_CAP_SOFT_SELECT) && (d->cap & SANE_CAP_HARD_SELECT))
            r.fail("option %d (%s): both SOFT_SELECT and HARD_SELECT", i, d->name);
        if (isGroup(d) && d->constraint_type != SANE_CONSTRAINT_NONE)
            r.fail("group %d: has a constraint", i);

        const int word = static_cast<int>(sizeof(SANE_Word));
        switch (d->type) {
        case SANE_TYPE_BOOL:
            if (d->size != word || d->constraint_type != SANE_CONSTRAINT_NONE)
                r.fail("option %d (%s): BOOL of size %d, constraint %d", i, d->name, d->size,
                       d->constraint_type);
            break;
        case SANE_TYPE_INT:
        case SANE_TYPE_FIXED:
            // Numeric options are one word or an array of whole words; size 6 with 4-byte words
            // fails, 8 passes.
            if (d->size < word || d->size % word != 0)
                r.fail("option %d (%s): numeric size %d", i, d->name, d->size);
            if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
                const SANE_Range *range = d->constraint.range;
                // A negative quant or min above max is refused; quant 0 means no step and passes.
                if (range == nullptr || range->min > range->max || range->quant < 0)
                    r.fail("option %d (%s): bad range", i, d->name);
            } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
                if (d->constraint.word_list == nullptr || d->constraint.word_list[0] < 1)
                    r.fail("option %d (%s): empty word list", i, d->name);
            } else if (d->constraint_type != SANE_CONSTRAINT_NONE) {
                r.fail("option %d (%s): numeric option with constraint %d", i, d->name,
                       d->constraint_type);
            }
            break;
        case SANE_TYPE_STRING:
            if (d->size < 1)
                r.fail("option %d (%s): string size %d", i, d->name, d->size);
            if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
                std::vector<std::string> texts = stringList(d);
                // An empty list is a fault only while the option is active; checkInactive reports
                // inactive ones separately.
                if (texts.empty() && active(d))
                    r.fail("option %d (%s): active with an empty string list", i, d->name);
                // Each entry needs room for its terminating zero, so an entry as long as the size
                // is too long.
                for (const std::string &t : texts)
                    if (static_cast<int>(t.size()) >= d->size)
                        r.fail("option %d (%s): entry \"%s\" does not fit size %d", i, d->name,
                               t.c_str(), d->size);
            } else if (d->constraint_type != SANE_CONSTRAINT_NONE) {
                r.fail("option %d (%s): string option with constraint %d", i, d->name,
                       d->constraint_type);
            }
            break;
        case SANE_TYPE_BUTTON:
        case SANE_TYPE_GROUP: break;
        default: r.fail("option %d: unknown type %d", i, d->type);
        }

        // Current values: active options hold a value their constraint
        // allows; reading never writes past the option's size, inactive or not.
        if (!hasValue(d) || !(d->cap & SANE_CAP_SOFT_DETECT))
            continue;
        Value v(d->size);
        info = -1;
        st = api.control_option(h, i, SANE_ACTION_GET_VALUE, v.data(), &info);
        // The guard is checked before the status, so an overrun is found even when the GET fails.
        if (!v.guardIntact())
            r.fail("option %d (%s): GET wrote past %d bytes", i, d->name, d->size);
        if (info != 0)
            r.fail("option %d (%s): GET left info %d", i, d->name, info);
        if (active(d)) {
            if (st != SANE_STATUS_GOOD)
                r.fail("option %d (%s): GET gives %d", i, d->name, st);
            else if (!withinConstraint(d, v))
                r.fail("option %d (%s): current value %s/%d outside its constraint", i, d->name,
                       v.text().c_str(), v.word());
        } else if (st != SANE_STATUS_GOOD && st != SANE_STATUS_INVAL) {
            r.fail("option %d (%s): GET while inactive gives %d", i, d->name, st);
        }
    }
}

// SET of every settable option: values from the constraint are taken and read
// back, values outside it are refused (lists) or clipped (ranges), info
// carries only the defined bits. Every option gets its value back afterwards.
inline void checkSettable(const Api &api, SANE_Handle h, Report &r)
{
    for (int i = 1; i < kOptionCount; ++i) {
        const SANE_Option_Descriptor *d = api.get_option_descriptor(h, i);
        // Only options that are active, settable and hold a value are exercised here.
        if (d == nullptr || !hasValue(d) || !settable(d) || !active(d))
            continue;
        if (d->constraint_type == SANE_CONSTRAINT_NONE && d->type == SANE_TYPE_STRING)
            continue;  // free text (address, names): checked by the callers
        const std::string name = d->name;
        Value before(d->size);
        // The starting value is kept for restoring at the end; an option that cannot be read is
        // skipped entirely.
        if (api.control_option(h, i, SANE_ACTION_GET_VALUE, before.data(), nullptr) !=
            SANE_STATUS_GOOD)
            continue;

        // SET through the captured option number; info may be null when the caller does not care.
        auto set = [&](Value &v, SANE_Int *info) {
            return api.control_option(h, i, SANE_ACTION_SET_VALUE, v.data(), info);
        };
        auto readBack = [&](Value &v) {
            // Fetches the descriptor again before reading, since a SET may have rebuilt the option
            // table and later checks use d.
            d = api.get_option_descriptor(h, i);
            return api.control_option(h, i, SANE_ACTION_GET_VALUE, v.data(), nullptr);
        };

        if (d->type == SANE_TYPE_STRING) {
            for (const std::string &t : stringList(d)) {
                Value v(d->size);
                v.setText(t);
                SANE_Int info = -1;
                SANE_Status st = set(v, &info);
                // info starts at -1 so an unwritten info also shows undefined bits and fails.
                if (st != SANE_STATUS_GOOD || (info & ~kInfoBits) != 0) {
                    r.fail("%s: SET \"%s\" gives %d, info %d", name.c_str(), t.c_str(), st, info);
                    continue;
                }
                Value back(d->size);
                if (readBack(back) != SANE_STATUS_GOOD || back.text() != t)
                    r.fail("%s: SET \"%s\" reads back \"%s\"", name.c_str(), t.c_str(),
                           back.text().c_str());
                // Once the option turns inactive the rest of the list is not tried.
                if (!active(d))
                    break;  // the source switch may rebuild the table
            }
            Value bad(d->size);
            bad.setText("no-such-value");
            // A text not in the list must be refused with INVAL, never taken or clipped.
            if (set(bad, nullptr) != SANE_STATUS_INVAL)
                r.fail("%s: a text outside the list is not refused", name.c_str());
        } else if (d->type == SANE_TYPE_BOOL) {
            for (SANE_Word w : {SANE_TRUE, SANE_FALSE}) {
                Value v(d->size), back(d->size);
                v.setWord(w);
                SANE_Int info = -1;
                SANE_Status st = set(v, &info);
                if (st != SANE_STATUS_GOOD || (info & ~kInfoBits) != 0 ||
                    readBack(back) != SANE_STATUS_GOOD || back.word() != w)
                    r.fail("%s: SET %d gives %d, info %d, reads %d", name.c_str(), w, st, info,
                           back.word());
            }
        } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
            std::vector<SANE_Word> words = wordList(d);
            // Starts at 0 and rises to the largest entry, so top + 1 lies above every entry and
            // outside the list; for {75, 150, 300} the refused value is 301.
            SANE_Word top = 0;
            for (SANE_Word w : words) {
                top = std::max(top, w);
                Value v(d->size), back(d->size);
                v.setWord(w);
                SANE_Int info = -1;
                SANE_Status st = set(v, &info);
                if (st != SANE_STATUS_GOOD || (info & ~kInfoBits) != 0 ||
                    readBack(back) != SANE_STATUS_GOOD || back.word() != w)
                    r.fail("%s: SET %d gives %d, info %d, reads %d", name.c_str(), w, st, info,
                           back.word());
                else if (d->unit == SANE_UNIT_DPI && !(info & SANE_INFO_RELOAD_PARAMS))
                    r.fail("%s: a new resolution does not ask to reload the parameters",
                           name.c_str());
            }
            Value bad(d->size), back(d->size);
            bad.setWord(top + 1);
            // Refreshes before with the value the option holds now, after the list loop, so the
            // refused SET below is compared against the last value set.
            readBack(before);
            if (set(bad, nullptr) != SANE_STATUS_INVAL)
                r.fail("%s: %d outside the list is not refused", name.c_str(), top + 1);
            else if (readBack(back) != SANE_STATUS_GOOD || back.word() != before.word())
                r.fail("%s: a refused value changed the option", name.c_str());
        } else if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
            // Copied by value because readBack replaces d with a descriptor that may point at
            // another range.
            const SANE_Range range = *d->constraint.range;
            // A bound reads back as set, unless the backend said it had to
            // take another value (INEXACT), as for a scan area made of
            // whole page sizes.
            for (SANE_Word w : {range.min, range.max}) {
                Value v(d->size), back(d->size);
                v.setWord(w);
                SANE_Int info = -1;
                SANE_Status st = set(v, &info);
                const bool inexact = (info & SANE_INFO_INEXACT) != 0;
                // Both bounds must be taken; the check wants a read-back that differs from the
                // bound exactly when INEXACT is set, so INEXACT with an unchanged value also
                // fails.
                if (st != SANE_STATUS_GOOD || readBack(back) != SANE_STATUS_GOOD ||
                    (back.word() != w) != inexact)
                    r.fail("%s: SET bound %d gives %d, info %d, reads %d", name.c_str(), w, st,
                           info, back.word());
            }
            Value over(d->size), back(d->size);
            // SANE_FIX(3) is 3 << 16; for a mm range that is 3 mm beyond the maximum, which must
            // be clipped to max with GOOD and INEXACT.
            over.setWord(range.max + SANE_FIX(3));
            SANE_Int info = 0;
            SANE_Status st = set(over, &info);
            if (st != SANE_STATUS_GOOD || !(info & SANE_INFO_INEXACT) ||
                readBack(back) != SANE_STATUS_GOOD || back.word() != range.max)
                r.fail("%s: a value above the range gives %d, info %d, reads %d (max %d)",
                       name.c_str(), st, info, back.word(), range.max);
        }
        // SET_AUTO without the AUTOMATIC capability is refused.
        if (!(d->cap & SANE_CAP_AUTOMATIC) &&
            api.control_option(h, i, SANE_ACTION_SET_AUTO, nullptr, nullptr) != SANE_STATUS_INVAL)
            r.fail("%s: SET_AUTO accepted without the AUTOMATIC capability", name.c_str());

        // Put the value back.
        d = api.get_option_descriptor(h, i);
        // The earlier value is set back only while the option is still active and settable in the
        // refreshed table.
        if (d != nullptr && active(d) && settable(d)) {
            SANE_Status st =
                api.control_option(h, i, SANE_ACTION_SET_VALUE, before.data(), nullptr);
            if (st != SANE_STATUS_GOOD)
                r.fail("%s: the first value cannot be set again (%d)", name.c_str(), st);
        }
    }
    // Option numbers outside the table and a missing value pointer.
    SANE_Word w = 0;
    // Both one past the last option and -1 must be refused before any value is touched.
    if (api.control_option(h, kOptionCount, SANE_ACTION_GET_VALUE, &w, nullptr) !=
            SANE_STATUS_INVAL ||
        api.control_option(h, -1, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_INVAL)
        r.fail("control_option accepts an option number outside the table");
    int resolution = findOption(api, h, "scan-resolution");
    // A NULL value pointer on an existing option must give INVAL; the check is skipped when
    // scan-resolution is absent.
    if (resolution > 0 && api.control_option(h, resolution, SANE_ACTION_GET_VALUE, nullptr,
                                             nullptr) != SANE_STATUS_INVAL)
        r.fail("GET with a NULL value pointer is not refused");
    // Before a start there is no page to poll: only blocking I/O, and the
    // descriptor is left alone.
    SANE_Int fd = 4242;
    // 4242 is a sentinel: get_select_fd must answer UNSUPPORTED and leave fd as it was.
    if (api.set_io_mode(h, SANE_TRUE) != SANE_STATUS_UNSUPPORTED ||
        api.get_select_fd(h, &fd) != SANE_STATUS_UNSUPPORTED || fd != 4242)
        r.fail("set_io_mode/get_select_fd before a start do not answer UNSUPPORTED");
    // Switching to blocking mode is always accepted, also without a page.
    if (api.set_io_mode(h, SANE_FALSE) != SANE_STATUS_GOOD)
        r.fail("set_io_mode(blocking) is refused");
}

// Inactive options: GET writes no more than the option's size, SET of the
// value just read neither crashes nor reports undefined info bits.
inline void checkInactive(const Api &api, SANE_Handle h, Report &r, int *inactiveSeen = nullptr)
{
    // Counts inactive options that hold a value; handed back through inactiveSeen when the caller
    // asks.
    int seen = 0;
    for (int i = 1; i < kOptionCount; ++i) {
        const SANE_Option_Descriptor *d = api.get_option_descriptor(h, i);
        if (d == nullptr || active(d) || !hasValue(d))
            continue;
        ++seen;
        Value v(d->size);
        SANE_Status st = api.control_option(h, i, SANE_ACTION_GET_VALUE, v.data(), nullptr);
        if (!v.guardIntact())
            r.fail("inactive %s: GET wrote past its size", d->name);
        // A GET that succeeds hands out a value, active or not (front ends
        // such as python3-sane read every option).
        if (st == SANE_STATUS_GOOD && v.untouched())
            r.fail("inactive %s: GET succeeds without writing a value", d->name);
        if (d->type == SANE_TYPE_STRING && d->constraint_type == SANE_CONSTRAINT_STRING_LIST &&
            stringList(d).empty())
            r.fail("inactive %s: offered with an empty list", d->name);
        // SET is tried only with a value GET really produced, only on settable options, and never
        // on free-text strings.
        if (st != SANE_STATUS_GOOD || v.untouched() || !settable(d) ||
            (d->type == SANE_TYPE_STRING && d->constraint_type == SANE_CONSTRAINT_NONE))
            continue;
        SANE_Int info = 0;
        st = api.control_option(h, i, SANE_ACTION_SET_VALUE, v.data(), &info);
        // info starts at 0 here, so a backend that does not write it passes this test.
        if ((info & ~kInfoBits) != 0)
            r.fail("inactive %s: SET gives info %d", d->name, info);
        // An inactive option may take the value or refuse it with INVAL; any other status is a
        // fault.
        if (st != SANE_STATUS_GOOD && st != SANE_STATUS_INVAL)
            r.fail("inactive %s: SET gives %d", d->name, st);
    }
    if (inactiveSeen != nullptr)
        *inactiveSeen = seen;
}

// The status is ignored; a failed GET returns the guard bytes read as a word.
inline SANE_Word getWord(const Api &api, SANE_Handle h, int n)
{
    Value v(sizeof(SANE_Word));
    api.control_option(h, n, SANE_ACTION_GET_VALUE, v.data(), nullptr);
    return v.word();
}

inline std::string getText(const Api &api, SANE_Handle h, int n)
{
    // Sizes the buffer from the descriptor, falling back to 1 for an unknown option; the GET
    // status is ignored.
    const SANE_Option_Descriptor *d = api.get_option_descriptor(h, n);
    Value v(d != nullptr ? d->size : 1);
    api.control_option(h, n, SANE_ACTION_GET_VALUE, v.data(), nullptr);
    return v.text();
}

inline SANE_Status setWord(const Api &api, SANE_Handle h, int n, SANE_Word w,
                           SANE_Int *info = nullptr)
{
    // A single-word buffer, so this suits only options whose size is one word.
    Value v(sizeof(SANE_Word));
    v.setWord(w);
    return api.control_option(h, n, SANE_ACTION_SET_VALUE, v.data(), info);
}

inline SANE_Status setText(const Api &api, SANE_Handle h, int n, const std::string &t)
{
    // Text longer than the option's size minus one is cut to fit before the SET.
    const SANE_Option_Descriptor *d = api.get_option_descriptor(h, n);
    Value v(d != nullptr ? d->size : 1);
    v.setText(t);
    return api.control_option(h, n, SANE_ACTION_SET_VALUE, v.data(), nullptr);
}

// The options under SANE's standard names mirror the backend's own:
// "resolution" is "scan-resolution"; tl-x/tl-y stay at 0; br-x/br-y give
// the corner of the current "original-size", and setting them chooses the
// smallest listed size that covers the corner asked for.
// Any area: its corners read back as set, and the parameters before a start
// give it at the scan resolution (one pixel either way).
inline void checkAreaParameters(const Api &api, SANE_Handle h, Report &r, const int corner[4],
                                int res)
{
    // Corners in mm in the order tl-x, tl-y, br-x, br-y, giving an area of 60 - 10 = 50 mm wide
    // and 50 - 20 = 30 mm high.
    const SANE_Word want[4] = {SANE_FIX(10), SANE_FIX(20), SANE_FIX(60), SANE_FIX(50)};
    for (int k = 0; k < 4; ++k) {
        SANE_Int info = 0;
        // Each corner must read back exactly, without INEXACT, and ask to reload the parameters.
        if (setWord(api, h, corner[k], want[k], &info) != SANE_STATUS_GOOD ||
            getWord(api, h, corner[k]) != want[k] || (info & SANE_INFO_INEXACT) ||
            !(info & SANE_INFO_RELOAD_PARAMS))
            r.fail("area corner %d set to %d reads %d, info %d", k, want[k],
                   getWord(api, h, corner[k]), info);
    }
    SANE_Parameters p{};
    if (api.get_parameters(h, &p) != SANE_STATUS_GOOD) {
        r.fail("get_parameters with an area fails");
        return;
    }
    const double dpi = getWord(api, h, res);
    // Millimetres to pixels: at 300 dpi the width is 50 / 25.4 * 300 = 590.6 and the height 30 /
    // 25.4 * 300 = 354.3, each allowed one pixel off.
    const double width = 50.0 / 25.4 * dpi, lines = 30.0 / 25.4 * dpi;
    // A negative line count means unknown length, so only the width is compared then.
    if (std::abs(p.pixels_per_line - width) > 1.0 ||
        (p.lines >= 0 && std::abs(p.lines - lines) > 1.0))
        r.fail("area 50 x 30 mm at %.0f dpi: parameters %d x %d, want %.1f x %.1f", dpi,
               p.pixels_per_line, p.lines, width, lines);
    const long channels = p.format == SANE_FRAME_RGB ? 3 : 1;
    // Here bytes_per_line must be rounded up: 590 grey pixels at 1 bit give (590 + 7) / 8 = 74.
    if (p.bytes_per_line != (channels * p.depth * p.pixels_per_line + 7) / 8)
        r.fail("area: %d bytes per line for %d pixels", p.bytes_per_line, p.pixels_per_line);
}

inline void checkStandardNames(const Api &api, SANE_Handle h, Report &r)
{
    const int res = findOption(api, h, "resolution");
    const int own = findOption(api, h, "scan-resolution");
    // "resolution" must exist at index OPT_OWN_COUNT or later, and "scan-resolution" must exist
    // too.
    if (res < OPT_OWN_COUNT || own < 0) {
        r.fail("no \"resolution\" after the backend's own options (%d, %d)", res, own);
        return;
    }
    const SANE_Option_Descriptor *dr = api.get_option_descriptor(h, res);
    const SANE_Option_Descriptor *down = api.get_option_descriptor(h, own);
    // Both options must list the same resolutions in the same order.
    if (dr->type != SANE_TYPE_INT || dr->unit != SANE_UNIT_DPI || wordList(dr) != wordList(down))
        r.fail("resolution: type %d unit %d, %zu listed values against %zu", dr->type, dr->unit,
               wordList(dr).size(), wordList(down).size());
    const SANE_Word before = getWord(api, h, own);
    for (SANE_Word w : wordList(dr)) {
        SANE_Int info = 0;
        // Setting the standard option must move the backend's own one to the same value and ask to
        // reload the parameters.
        if (setWord(api, h, res, w, &info) != SANE_STATUS_GOOD || getWord(api, h, own) != w ||
            getWord(api, h, res) != w || !(info & SANE_INFO_RELOAD_PARAMS))
            r.fail("resolution %d: scan-resolution reads %d, info %d", w, getWord(api, h, own),
                   info);
    }
    // The old value goes in through the backend's own option, and the standard one must follow it.
    setWord(api, h, own, before);
    if (getWord(api, h, res) != before)
        r.fail("resolution does not follow scan-resolution");

    int corner[4];
    const char *const names[4] = {"tl-x", "tl-y", "br-x", "br-y"};
    for (int k = 0; k < 4; ++k) {
        corner[k] = findOption(api, h, names[k]);
        // A missing corner option stops the rest of the check, because later steps use all four
        // numbers.
        const SANE_Option_Descriptor *d =
            corner[k] > 0 ? api.get_option_descriptor(h, corner[k]) : nullptr;
        if (d == nullptr || d->type != SANE_TYPE_FIXED || d->unit != SANE_UNIT_MM ||
            d->constraint_type != SANE_CONSTRAINT_RANGE) {
            r.fail("%s: missing or not a FIXED mm range", names[k]);
            return;
        }
        // Only the top-left corners must start at and currently hold 0.
        if (k < 2 && (d->constraint.range->min != 0 || getWord(api, h, corner[k]) != 0))
            r.fail("%s: does not start at 0", names[k]);
    }
    // The top-left corner reaches as far as the bottom-right one.
    for (int k = 0; k < 2; ++k) {
        // Each top-left corner's range must end where the matching bottom-right corner's range
        // does.
        const SANE_Range *tl = api.get_option_descriptor(h, corner[k])->constraint.range;
        const SANE_Range *br = api.get_option_descriptor(h, corner[k + 2])->constraint.range;
        if (tl->max != br->max)
            r.fail("%s: range up to %d, %s up to %d", names[k], tl->max, names[k + 2], br->max);
    }
    const int size = findOption(api, h, "original-size");
    const SANE_Option_Descriptor *ds = size > 0 ? api.get_option_descriptor(h, size) : nullptr;
    // The size walk needs original-size and br-x both active; otherwise the check ends here.
    if (ds == nullptr || !active(ds) || !active(api.get_option_descriptor(h, corner[2])))
        return;
    const std::string first = getText(api, h, size);
    struct Entry {
        std::string name;
        SANE_Word x, y;
    };
    std::vector<Entry> sizes;
    // Records the corner that every listed size puts into br-x and br-y; sizes the backend refuses
    // are left out.
    for (const std::string &name : stringList(ds)) {
        if (setText(api, h, size, name) != SANE_STATUS_GOOD)
            continue;
        sizes.push_back({name, getWord(api, h, corner[2]), getWord(api, h, corner[3])});
    }
    for (const Entry &e : sizes) {
        // Sizes without a positive corner, such as one with no fixed extent, are not used as
        // targets.
        if (e.x <= 0 || e.y <= 0)
            continue;
        // Exactly a listed corner: that size (or one of the same size).
        SANE_Int info = 0;
        // Starts from the first size each time so the result does not depend on the previous step.
        setText(api, h, size, first);
        // INEXACT and RELOAD_PARAMS are checked from the br-y SET only, since info is passed only
        // there.
        if (setWord(api, h, corner[2], e.x) != SANE_STATUS_GOOD ||
            setWord(api, h, corner[3], e.y, &info) != SANE_STATUS_GOOD ||
            getWord(api, h, corner[2]) != e.x || getWord(api, h, corner[3]) != e.y ||
            (info & SANE_INFO_INEXACT) || !(info & SANE_INFO_RELOAD_PARAMS))
            r.fail("br-x/br-y set to the corner of %s read %d x %d, info %d", e.name.c_str(),
                   getWord(api, h, corner[2]), getWord(api, h, corner[3]), info);
        const std::string chosen = getText(api, h, size);
        bool same = false;
        // Any listed size with the same corner is accepted, so duplicates of one paper size do not
        // cause a fault.
        for (const Entry &o : sizes)
            same = same || (o.name == chosen && o.x == e.x && o.y == e.y);
        if (!same)
            r.fail("br-x/br-y at the corner of %s choose \"%s\"", e.name.c_str(), chosen.c_str());
        // A little less: a size that covers it and is no larger.
        if (e.x > SANE_FIX(2) && e.y > SANE_FIX(2)) {
            setWord(api, h, corner[2], e.x - SANE_FIX(1));
            setWord(api, h, corner[3], e.y - SANE_FIX(1));
            const SANE_Word x = getWord(api, h, corner[2]), y = getWord(api, h, corner[3]);
            // The chosen area must still cover the request and be no larger than the exact size;
            // for 210 x 297 mm, asking 209 x 296 must give at least that, with at most 62370 mm².
            if (x < e.x - SANE_FIX(1) || y < e.y - SANE_FIX(1) ||
                SANE_UNFIX(x) * SANE_UNFIX(y) > SANE_UNFIX(e.x) * SANE_UNFIX(e.y) + 1e-6)
                r.fail("br-x/br-y just inside %s give %d x %d", e.name.c_str(), x, y);
        }
    }
    // The first size is set again before and after the area check so the area starts and ends from
    // the session's original choice.
    setText(api, h, size, first);
    checkAreaParameters(api, h, r, corner, res);
    setText(api, h, size, first);
}

inline bool sameParameters(const SANE_Parameters &a, const SANE_Parameters &b)
{
    // Compares every field of the parameters, last_frame included.
    return a.format == b.format && a.last_frame == b.last_frame &&
           a.bytes_per_line == b.bytes_per_line && a.pixels_per_line == b.pixels_per_line &&
           a.lines == b.lines && a.depth == b.depth;
}

inline void checkParameterShape(const SANE_Parameters &p, Report &r, const char *when)
{
    // Only grey and single-pass RGB frames are accepted; other formats skip the remaining checks.
    if (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB) {
        r.fail("%s: frame format %d", when, p.format);
        return;
    }
    const long channels = p.format == SANE_FRAME_RGB ? 3 : 1;
    // Bits per line as a long, so wide colour lines cannot overflow an int.
    const long bits = channels * p.depth * static_cast<long>(p.pixels_per_line);
    if (p.depth != 1 && p.depth != 8)
        r.fail("%s: depth %d", when, p.depth);
    if (p.depth == 1 && p.format != SANE_FRAME_GRAY)
        r.fail("%s: 1-bit colour", when);
    // A grey or single-pass colour frame is the whole image: a front end
    // would wait for another frame of it, also inside a feeder job.
    if (p.last_frame != SANE_TRUE)
        r.fail("%s: last_frame %d for a single-pass frame", when, p.last_frame);
    // Rounded up on USB, down on the network.
    if (p.pixels_per_line <= 0 || p.bytes_per_line < bits / 8 || p.bytes_per_line > (bits + 7) / 8)
        r.fail("%s: %d bytes per line for %d pixels of %d bits x %ld", when, p.bytes_per_line,
               p.pixels_per_line, p.depth, channels);
}

// While a page is read no setting may change: every SET (the current value
// back, another list entry, the reset button) answers DEVICE_BUSY, the
// values stay, and the parameters stay those of the page being delivered.
inline void checkSettingsLocked(const Api &api, SANE_Handle h, Report &r,
                                const SANE_Parameters &started)
{
    // Runs between start and the first read, when the backend must be holding its settings.
    for (int n = 1; n < kOptionCount; ++n) {
        const SANE_Option_Descriptor *d = api.get_option_descriptor(h, n);
        if (d == nullptr || isGroup(d) || !settable(d) || !active(d))
            continue;
        if (d->type == SANE_TYPE_BUTTON) {
            // Buttons are pressed with a null value and must also answer DEVICE_BUSY.
            SANE_Status st = api.control_option(h, n, SANE_ACTION_SET_VALUE, nullptr, nullptr);
            if (st != SANE_STATUS_DEVICE_BUSY)
                r.fail("button %s during a scan gives %d", d->name, st);
            continue;
        }
        Value before(d->size);
        if (api.control_option(h, n, SANE_ACTION_GET_VALUE, before.data(), nullptr) !=
            SANE_STATUS_GOOD)
            continue;
        // Tries the current value and one other list entry: the last, or the first when the last
        // is current; options without a list get only the current value.
        std::vector<Value> tries{before};
        const std::vector<SANE_Word> words = wordList(d);
        const std::vector<std::string> texts = stringList(d);
        if (!words.empty()) {
            tries.emplace_back(d->size);
            tries.back().setWord(words.back() == before.word() ? words.front() : words.back());
        } else if (!texts.empty()) {
            tries.emplace_back(d->size);
            tries.back().setText(texts.back() == before.text() ? texts.front() : texts.back());
        }
        for (Value &v : tries) {
            SANE_Status st = api.control_option(h, n, SANE_ACTION_SET_VALUE, v.data(), nullptr);
            if (st != SANE_STATUS_DEVICE_BUSY)
                r.fail("SET of %s during a scan gives %d", d->name, st);
        }
        // Read back after all tries, so any SET that slipped through shows as a changed value.
        Value after(d->size);
        api.control_option(h, n, SANE_ACTION_GET_VALUE, after.data(), nullptr);
        if (d->type == SANE_TYPE_STRING ? after.text() != before.text()
                                        : after.word() != before.word())
            r.fail("%s changed during a scan", d->name);
    }
    SANE_Parameters now{};
    api.get_parameters(h, &now);
    // last_frame is not compared here; checkParameterShape and the end-of-page comparison cover
    // it.
    if (now.bytes_per_line != started.bytes_per_line || now.lines != started.lines ||
        now.pixels_per_line != started.pixels_per_line || now.format != started.format ||
        now.depth != started.depth)
        r.fail("parameters changed by a SET during the scan (%d x %d -> %d x %d)",
               started.bytes_per_line, started.lines, now.bytes_per_line, now.lines);
}

struct Scan {
    // Both statuses start as INVAL, so a scan that never reaches start or the end reads as failed.
    SANE_Status start = SANE_STATUS_INVAL;
    SANE_Status end = SANE_STATUS_INVAL;
    // before holds the parameters read before start, after those read right after it.
    SANE_Parameters before{}, after{};
    std::vector<unsigned char> bytes;
    bool polled = false;  // read in non-blocking mode, driven by poll() on the select fd
};

// How long a poll-driven reader waits for the descriptor before it calls the
// backend hung (a guard, not a speed target).
const int kPollGuardMs = 120000;

// One page read in pieces of `chunk` bytes (stops after `stopAfter` bytes
// when given, without cancelling). Checks every read's length rules and the
// exactness of the parameters once the scan has started.
inline Scan scanPage(const Api &api, SANE_Handle h, int chunk, Report &r, long stopAfter = -1,
                     bool poll = false)
{
    Scan s;
    // The parameters before start are only fetched; they are not compared with the later ones.
    if (api.get_parameters(h, &s.before) != SANE_STATUS_GOOD)
        r.fail("get_parameters before start fails");
    s.start = api.start(h);
    // A failed start returns at once with no reads done and end still INVAL.
    if (s.start != SANE_STATUS_GOOD)
        return s;
    if (api.get_parameters(h, &s.after) != SANE_STATUS_GOOD)
        r.fail("get_parameters after start fails");
    checkParameterShape(s.after, r, "after start");
    // Locking is tested before any data is read, while the page is still pending.
    checkSettingsLocked(api, h, r, s.after);
    // A poll-driven reader as saned and xsane are: where the backend takes
    // non-blocking mode, it waits for the select descriptor before a read.
    SANE_Int fd = -1;
    // Non-blocking mode is optional: when set_io_mode refuses, the page is read blocking and
    // polled stays false.
    if (poll && api.set_io_mode(h, SANE_TRUE) == SANE_STATUS_GOOD) {
        if (api.get_select_fd(h, &fd) != SANE_STATUS_GOOD || fd < 0)
            r.fail("non-blocking mode without a select fd (%d)", fd);
        else
            s.polled = true;
    }
    // kCanaryBytes guard bytes follow the chunk, so a read longer than the requested length is
    // caught.
    std::vector<unsigned char> buf(static_cast<size_t>(chunk) + kCanaryBytes, kCanary);
    // An iteration cap: if it runs out, end stays INVAL and the end-of-page checks are skipped.
    for (int guard = 0; guard < 50000000; ++guard) {
        if (s.polled) {
            struct pollfd p = {fd, POLLIN, 0};
            // A timeout, an error or no POLLIN after kPollGuardMs counts as a hung backend and
            // ends the page.
            if (::poll(&p, 1, kPollGuardMs) != 1 || (p.revents & POLLIN) == 0) {
                r.fail("the select fd did not become readable (revents %d)", p.revents);
                s.end = SANE_STATUS_INVAL;
                break;
            }
        }
        // A nonzero sentinel, so a backend that leaves len unwritten on a failed read is caught.
        SANE_Int len = 0x5A5A;
        SANE_Status st = api.read(h, buf.data(), chunk, &len);
        for (int i = 0; i < kCanaryBytes; ++i)
            if (buf[static_cast<size_t>(chunk) + i] != kCanary) {
                r.fail("read(%d) wrote past the buffer", chunk);
                break;
            }
        // Any non-GOOD status ends the page; EOF is the normal end, and len must be 0 with it.
        if (st != SANE_STATUS_GOOD) {
            if (len != 0)
                r.fail("read(%d) gives status %d with length %d", chunk, st, len);
            s.end = st;
            break;
        }
        if (len < 0 || len > chunk) {
            r.fail("read(%d) gives length %d", chunk, len);
            s.end = SANE_STATUS_INVAL;
            break;
        }
        s.bytes.insert(s.bytes.end(), buf.begin(), buf.begin() + len);
        // A partial read returns here with end set to GOOD, skipping the end-of-page checks and
        // without cancelling.
        if (stopAfter >= 0 && static_cast<long>(s.bytes.size()) >= stopAfter) {
            s.end = SANE_STATUS_GOOD;
            return s;
        }
    }
    if (s.end == SANE_STATUS_EOF) {
        SANE_Parameters atEnd{};
        api.get_parameters(h, &atEnd);
        checkParameterShape(atEnd, r, "at the end of the page");
        if (!sameParameters(atEnd, s.after))
            r.fail("parameters changed during the page (%d x %d -> %d x %d)",
                   s.after.bytes_per_line, s.after.lines, atEnd.bytes_per_line, atEnd.lines);
        // With a known line count the total must be exactly bytes_per_line times lines; 74 bytes
        // over 354 lines is 26196 bytes.
        const long expected = static_cast<long>(s.after.bytes_per_line) * s.after.lines;
        if (s.after.lines >= 0 && static_cast<long>(s.bytes.size()) != expected)
            r.fail("read(%d): %zu bytes for %d lines of %d bytes", chunk, s.bytes.size(),
                   s.after.lines, s.after.bytes_per_line);
        // With an unknown line count the total must still be whole lines.
        if (s.after.lines < 0 && s.after.bytes_per_line > 0 &&
            s.bytes.size() % static_cast<size_t>(s.after.bytes_per_line) != 0)
            r.fail("read(%d): %zu bytes are no whole number of lines", chunk, s.bytes.size());
        // Another read after the end stays at the end.
        SANE_Int len = 0x5A5A;
        SANE_Status again = api.read(h, buf.data(), chunk, &len);
        // After EOF a read must not give data: any non-GOOD status with length 0 passes.
        if (again == SANE_STATUS_GOOD || len != 0)
            r.fail("read after EOF gives %d with length %d", again, len);
        // The page has ended: settings may change again.
        const int res = findOption(api, h, "resolution");
        if (res > 0) {
            Value v(sizeof(SANE_Word));
            api.control_option(h, res, SANE_ACTION_GET_VALUE, v.data(), nullptr);
            // The value just read is set again; after EOF the lock must be off, so GOOD is
            // required.
            SANE_Status st = api.control_option(h, res, SANE_ACTION_SET_VALUE, v.data(), nullptr);
            if (st != SANE_STATUS_GOOD)
                r.fail("SET of resolution after the page gives %d", st);
        }
    }
    return s;
}

// The same page read at 1 byte, odd sizes and 512 KiB must be the same
// bytes; cancelling after the end and in the middle leaves a handle that
// scans the page again. `limitOneByte` bounds the 1-byte pass (bytes).
inline void checkReads(const Api &api, SANE_Handle h, Report &r, long limitOneByte = -1,
                       const std::vector<int> &chunks = {1, 7, 4093, 65537})
{
    // Each pass sets its own context, and every return puts the caller's back.
    const std::string outer = r.context;
    r.context = outer + " [512 KiB reads]";
    // The 512 KiB pass is the reference; if it fails to start or does not end in EOF, no other
    // pass is run.
    Scan reference = scanPage(api, h, 512 * 1024, r);
    if (reference.start != SANE_STATUS_GOOD || reference.end != SANE_STATUS_EOF) {
        r.fail("reference scan: start %d, end %d", reference.start, reference.end);
        r.context = outer;
        return;
    }
    if (reference.bytes.empty())
        r.fail("reference scan gave no image");
    // A cancel after EOF must leave the handle ready for the next start.
    api.cancel(h);  // after EOF

    // Driven by poll() where the backend offers it: the same page.
    r.context = outer + " [poll-driven reads]";
    // The same page read in 64 KiB pieces, poll-driven where the backend offers non-blocking mode;
    // its bytes must match the reference.
    Scan polled = scanPage(api, h, 65536, r, -1, true);
    if (polled.start != SANE_STATUS_GOOD || polled.end != SANE_STATUS_EOF ||
        polled.bytes != reference.bytes)
        r.fail("start %d end %d, %zu bytes (reference %zu)", polled.start, polled.end,
               polled.bytes.size(), reference.bytes.size());
    if (polled.polled)
        ++r.polledPages;
    api.cancel(h);

    for (int chunk : chunks) {
        char label[64];
        snprintf(label, sizeof(label), " [%d-byte reads]", chunk);
        r.context = outer + label;
        // Only the 1-byte pass is bounded by limitOneByte; with -1 it reads the whole page too.
        long stop = chunk == 1 ? limitOneByte : -1;
        Scan s = scanPage(api, h, chunk, r, stop);
        if (s.start != SANE_STATUS_GOOD) {
            r.fail("start gives %d", s.start);
            continue;
        }
        if (!sameParameters(s.after, reference.after))
            r.fail("other parameters than the reference scan");
        // A bounded pass compares just the bytes it read; a full pass must match in both length
        // and content.
        size_t n =
            stop >= 0 ? std::min(s.bytes.size(), reference.bytes.size()) : reference.bytes.size();
        if (stop < 0 && s.end != SANE_STATUS_EOF)
            r.fail("scan ends with %d", s.end);
        if ((stop < 0 && s.bytes.size() != reference.bytes.size()) ||
            memcmp(s.bytes.data(), reference.bytes.data(), n) != 0)
            r.fail("%zu bytes differ from the reference's %zu", s.bytes.size(),
                   reference.bytes.size());
        api.cancel(h);
    }

    // Cancel in the middle of the page: the next read keeps the length
    // rules, and the next start gives the whole page again.
    r.context = outer + " [cancel mid-page]";
    // Stops after half of the reference's bytes, rounded down to whole 4096-byte reads.
    Scan part = scanPage(api, h, 4096, r, static_cast<long>(reference.bytes.size() / 2));
    if (part.start == SANE_STATUS_GOOD) {
        api.cancel(h);
        std::vector<unsigned char> buf(4096);
        SANE_Int len = 0x5A5A;
        // The first read after a cancel must answer CANCELLED with length 0.
        SANE_Status st = api.read(h, buf.data(), 4096, &len);
        // The page ends there, also when it was already taken from the
        // device: the read reports the cancel.
        if (st != SANE_STATUS_CANCELLED || len != 0)
            r.fail("read after cancel gives %d with length %d", st, len);
        // A second cancel before the next start; the page after it must equal the reference byte
        // for byte.
        api.cancel(h);
        Scan again = scanPage(api, h, 32768, r);
        if (again.start != SANE_STATUS_GOOD || again.end != SANE_STATUS_EOF ||
            again.bytes != reference.bytes)
            r.fail("scan after cancel: start %d end %d, %zu bytes (reference %zu)", again.start,
                   again.end, again.bytes.size(), reference.bytes.size());
        api.cancel(h);
    } else {
        r.fail("start for the cancel check gives %d", part.start);
    }
    r.context = outer;
}

}  // namespace conformance

#endif
