// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/SaneInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "backend/ScanLib.h"
#include "backend/command/ICommand.h"
#include "backend/config/FlatFileReader.h"
#include "backend/transport/NetComm.h"
#include "ScriptedTransport.h"

namespace {

// Session with an empty option store, as the SANE layer sees it after open.
struct Session {
    ScanHandle *h;
    ScanLib *s;
    ConfigReader *store;

    // Builds the handle and session the way an open leaves them, minus the device. The keys are
    // written after the config reader is attached, and ReadModel runs once here after BOXKIND and
    // CONNECTION are set. init runs ReadModel again, because each setup changes keys after
    // construction.
    Session(bool usb, bool pseudo, bool quor, int boxKind)
    {
        // The handle takes the new ScanLib and exposes it as h->session; the usb and pseudo flags
        // go to the handle itself, not to the store.
        h = new ScanHandle(new ScanLib(), usb, pseudo);
        // Borrowed from the handle and not owned here: it becomes invalid once the destructor
        // deletes h.
        s = h->session.get();
        // The store is handed to the session by SetConfigReader; this struct never deletes it.
        store = new FlatFileReader();
        s->SetConfigReader(store);
        s->SetQuorFlag(quor);
        s->SetIntValue("BOXKIND", boxKind);
        // CONNECTION is 1 for USB and 0 for network, the same values the open path leaves, as the
        // entry-point tests read back.
        s->SetIntValue("CONNECTION", usb ? 1 : 0);
        // 300 dpi is the value the option tests expect CURRENTDPI to keep when a resolution
        // outside the list is refused.
        s->SetIntValue("CURRENTDPI", 300);
        s->ReadModel();
    }
    ~Session() { delete h; }

    void stringList(const char *name, const std::vector<const char *> &words)
    {
        // Each word is duplicated with strdup so the store gets its own heap copies rather than
        // pointers into the caller's literals; a string list is one pointer per entry.
        std::vector<void *> values;
        for (const char *w : words)
            values.push_back(strdup(w));
        store->SetListOptions(name, values.data(), static_cast<int>(values.size()));
    }
    void intList(const char *name, std::vector<int> ints)
    {
        // An integer list is passed differently from a string list: one pointer to the whole int
        // array sits in values[0], while the count is the number of ints. So the store reads count
        // ints through that single pointer.
        void *values[1] = {ints.data()};
        store->SetListOptions(name, values, static_cast<int>(ints.size()));
    }
    // A Quor scanner's capability lists.
    void quorLists()
    {
        // A Quor session takes its capability lists from the store. Classic sessions build them
        // through GetListValues instead, which init skips for Quor.
        stringList("CONTENTTYPE", {"Text", "Photo"});
        // From these four values the table expects exactly two offered resolutions, the first
        // being 300.
        intList("SCANRESOLUTION", {300, 300, 600, 600});
        stringList("SCAN_SOURCE", {"adf", "flatbed"});
        stringList("ADFPAGELIST", {"Letter", "A4"});
        stringList("FBPAGELIST", {"Letter", "Legal"});
        // Going by the table rows, the first two values become the brightness range's min and max:
        // SANE_FIX(1) to SANE_FIX(5) for Quor.
        intList("BRIGHTNESS", {SANE_FIX(1), SANE_FIX(5), SANE_FIX(1)});
        intList("CONTRAST", {SANE_FIX(-3), SANE_FIX(3), SANE_FIX(1)});
    }
    // The model keys were set by hand: read the model as open does.
    void init()
    {
        // Lists are read before InitOptions builds the descriptors from them. Reversing the order
        // would leave the option table built from stale or empty lists.
        s->ReadModel();
        if (!s->IsQuor())
            GetListValues(*h);
        InitOptions(*h);
    }
    // True when the INACTIVE bit is clear in the option's cap word, the same check a front end
    // makes.
    bool active(int n) const { return SANE_OPTION_IS_ACTIVE(h->opt[n].cap); }
};

int count(const SANE_String_Const *list)
{
    // Counts entries up to the terminating null. A null list counts as 0, so a missing constraint
    // shows up as a count mismatch rather than a crash.
    int n = 0;
    while (list != nullptr && list[n] != nullptr)
        ++n;
    return n;
}

// One row per kind of scanner: the constructor arguments, a setup that writes extra store keys
// before init, and the values the built option table must show.
struct TableCase {
    const char *what;
    bool usb, pseudo, quor;
    int boxKind;
    std::function<void(Session &)> setup;
    // expectations
    int resolutions;
    // The first entry after the count in the resolution word list, i.e. word_list[1].
    int firstResolution;
    // Number of entries in the colour mode string list.
    int modes;
    const char *firstSource;
    // Number of page size names offered, e.g. 20 fixed USB sizes for kind 0 and 25 for kind 1.
    int pages;
    const char *firstPage;
    SANE_Word brightnessMin, brightnessMax;
    // Whether the option is active, tested separately from its type because an inactive option
    // still has a type and a range.
    bool brightnessActive;
    SANE_Value_Type docType;
    bool docActive;
    SANE_Value_Type bkgType;
    bool bkgActive;
    // Activeness of the user name, scan-now, address and reset options, in that order.
    bool userActive, scanNowActive, ipActive, resetActive;
};

void usbClassicLists(Session &x)
{
    // Three resolutions with 75 first, which the classic USB rows expect as firstResolution.
    x.s->SetIntListValue("RESOLUTIONS_LIST",
                         {{"RESOLUTIONS_1", 75}, {"RESOLUTIONS_2", 150}, {"RESOLUTIONS_3", 300}});
    // Two colour codes, yet the table expects three modes: per UsbModeListFollowsColourCodes, a
    // code 0 yields Lineart, Gray and Color.
    x.s->SetIntListValue("COLORDEPTH_LIST", {{"MODE_1", 1}, {"MODE_2", 0}});
}

TEST(OptionTable, DependsOnConnectionGenerationAndKind)
{
    // Short aliases keep the rows readable; B, S and F are the types the document-source and
    // background-removal options may take.
    const SANE_Value_Type B = SANE_TYPE_BOOL, S = SANE_TYPE_STRING, F = SANE_TYPE_FIXED;
    // Rows differ by connection, pseudo flag, Quor flag and box kind. The expected fields show
    // that resolutions, page sizes, brightness range and the type of background removal all depend
    // on these four inputs.
    const TableCase cases[] = {
        {"usb classic kind 0",
         true,
         false,
         false,
         0,
         usbClassicLists,
         3,
         75,
         3,
         "Flatbed",
         20,
         "Letter",
         SANE_FIX(1),
         SANE_FIX(9),
         false,
         S,
         false,
         B,
         false,
         false,
         false,
         false,
         false},
        {"usb classic kind 0 old laser",
         true,
         false,
         false,
         0,
         [](Session &x) {
             // With USB_OLD_LASER_FLAG, the row expects the resolution list to start at 150
             // instead of 75, still with three entries. The other keys make brightness, document
             // source and background removal active.
             usbClassicLists(x);
             x.s->SetIntValue("USB_OLD_LASER_FLAG", 1);
             x.s->SetIntValue("PSSDBRIGHTNESS", 1);
             x.s->SetIntValue("BACKGROUNDREMOVAl", 1);
             x.s->SetIntValue("ORIGINALDOCUMENTSUPPORT", 5);
             // A non-empty original type list is what lets the string-typed document source become
             // active in this row.
             x.s->SetStringListValue("ORIGINALTYPE_LIST",
                                     {{"ORIGINALTYPE_1", "Laser"}, {"ORIGINALTYPE_2", "Inkjet"}});
         },
         3,
         150,
         3,
         "Flatbed",
         20,
         "Letter",
         SANE_FIX(1),
         SANE_FIX(9),
         true,
         S,
         true,
         B,
         true,
         false,
         false,
         false,
         false},
        {"usb classic kind 1",
         true,
         false,
         false,
         1,
         usbClassicLists,
         3,
         75,
         3,
         "Flatbed",
         25,
         "Letter",
         SANE_FIX(-2),
         SANE_FIX(2),
         true,
         S,
         true,
         S,
         false,
         false,
         false,
         false,
         false},
        {"network classic",
         false,
         false,
         false,
         0,
         [](Session &x) { x.s->SetIntValue("MIRRORIMAGESUPPORT", 1); },
         7,
         75,
         3,
         "Flatbed",
         38,
         "Letter",
         SANE_FIX(1),
         SANE_FIX(9),
         true,
         S,
         true,
         F,
         true,
         true,
         true,
         false,
         true},
        {"network classic kind 1",
         false,
         false,
         false,
         1,
         [](Session &) {},
         7,
         75,
         3,
         "Flatbed",
         38,
         "Letter",
         SANE_FIX(-2),
         SANE_FIX(2),
         true,
         S,
         true,
         S,
         true,
         true,
         true,
         false,
         false},
        {"network quor",
         false,
         false,
         true,
         0,
         [](Session &x) {
             // SCAN_SOURCE 1 selects the feeder. The row expects "ADF" first in the source list
             // and the ADF page list, so two pages starting with Letter.
             x.quorLists();
             x.s->SetIntValue("SCAN_SOURCE", 1);
             x.s->SetIntValue("PSSDBRIGHTNESS", 1);
             // With colour dropout support set, the network Quor row keeps document source as a
             // string. The USB Quor row without it expects BOOL.
             x.s->SetIntValue("COLORDROPOUTSUPPORT", 1);
         },
         2,
         300,
         3,
         "ADF",
         2,
         "Letter",
         SANE_FIX(1),
         SANE_FIX(5),
         true,
         S,
         false,
         F,
         false,
         true,
         true,
         false,
         true},
        {"usb quor without content source",
         true,
         false,
         true,
         0,
         [](Session &x) { x.quorLists(); },
         2,
         300,
         3,
         "ADF",
         2,
         "Letter",
         SANE_FIX(1),
         SANE_FIX(5),
         false,
         B,
         false,
         F,
         false,
         false,
         false,
         false,
         false},
        {"network placeholder",
         false,
         true,
         false,
         0,
         [](Session &) {},
         7,
         75,
         3,
         "Flatbed",
         38,
         "Letter",
         SANE_FIX(1),
         SANE_FIX(9),
         true,
         S,
         true,
         F,
         true,
         true,
         true,
         true,
         false},
    };
    // Each row gets a fresh Session so no list or key leaks from one row into the next;
    // SCOPED_TRACE labels every failure with the row name.
    for (const TableCase &c : cases) {
        SCOPED_TRACE(c.what);
        Session x(c.usb, c.pseudo, c.quor, c.boxKind);
        c.setup(x);
        // setup must run before init, because InitOptions reads the keys the setup writes.
        x.init();

        // Pins the enum size, so adding an option fails here first and prompts updating the table
        // expectations.
        EXPECT_EQ(OPT_NUM_OPTIONS, 28);
        EXPECT_EQ(SANE_TYPE_INT, x.h->opt[OPT_NUM_OPTS].type);
        EXPECT_EQ(SANE_CAP_SOFT_DETECT, x.h->opt[OPT_NUM_OPTS].cap);
        // The interface option is inactive in every row, whatever the connection.
        EXPECT_EQ(SANE_CAP_INACTIVE, x.h->opt[OPT_INTERFACE].cap);
        EXPECT_STREQ("scan-resolution", x.h->opt[OPT_RESOLUTION].name);
        EXPECT_EQ(SANE_UNIT_DPI, x.h->opt[OPT_RESOLUTION].unit);

        // By SANE convention word_list[0] holds the number of entries that follow, so res[0] is
        // the count and res[1] the first resolution.
        const SANE_Word *res = x.h->opt[OPT_RESOLUTION].constraint.word_list;
        ASSERT_NE(nullptr, res);
        EXPECT_EQ(c.resolutions, res[0]);
        EXPECT_EQ(c.firstResolution, res[1]);
        EXPECT_EQ(c.modes, count(x.h->opt[OPT_MODE].constraint.string_list));
        ASSERT_EQ(SANE_CONSTRAINT_STRING_LIST, x.h->opt[OPT_SCAN_SOURCE].constraint_type);
        EXPECT_STREQ(c.firstSource, x.h->opt[OPT_SCAN_SOURCE].constraint.string_list[0]);
        // pages[0] is read without a null check: each row expects at least one page size.
        const SANE_String_Const *pages = x.h->opt[OPT_PAGE_SIZE].constraint.string_list;
        EXPECT_EQ(c.pages, count(pages));
        EXPECT_STREQ(c.firstPage, pages[0]);
        // Index 0 is Letter in millimetres: 8.5 in * 25.4 = 215.9 and 11 in * 25.4 = 279.4.
        EXPECT_DOUBLE_EQ(215.9, x.h->brx[0]);
        EXPECT_DOUBLE_EQ(279.4, x.h->bry[0]);

        ASSERT_EQ(SANE_CONSTRAINT_RANGE, x.h->opt[OPT_BRIGHTNESS].constraint_type);
        ASSERT_NE(nullptr, x.h->opt[OPT_BRIGHTNESS].constraint.range);
        EXPECT_EQ(c.brightnessMin, x.h->opt[OPT_BRIGHTNESS].constraint.range->min);
        EXPECT_EQ(c.brightnessMax, x.h->opt[OPT_BRIGHTNESS].constraint.range->max);
        EXPECT_EQ(c.brightnessActive, x.active(OPT_BRIGHTNESS));
        EXPECT_EQ(c.docType, x.h->opt[OPT_DOC_SOURCE].type);
        EXPECT_EQ(c.docActive, x.active(OPT_DOC_SOURCE));
        // When document source falls back to BOOL it must look like a plain SANE boolean: no
        // constraint and 4 bytes, the size of a SANE_Word.
        if (c.docType == SANE_TYPE_BOOL) {
            EXPECT_EQ(SANE_CONSTRAINT_NONE, x.h->opt[OPT_DOC_SOURCE].constraint_type);
            EXPECT_EQ(4, x.h->opt[OPT_DOC_SOURCE].size);
        }
        EXPECT_EQ(c.bkgType, x.h->opt[OPT_BKGREMOVAL].type);
        EXPECT_EQ(c.bkgActive, x.active(OPT_BKGREMOVAL));
        EXPECT_EQ(c.userActive, x.active(OPT_USER_NAME));
        EXPECT_EQ(c.scanNowActive, x.active(OPT_SCAN_NOW));
        EXPECT_EQ(c.ipActive, x.active(OPT_IP_ADDRESS));
        EXPECT_EQ(c.resetActive, x.active(OPT_RESET));
        // The advanced group is inactive exactly on USB and active on the network, in every row.
        EXPECT_EQ(c.usb, !x.active(OPT_ADVANCED_GROUP));
        EXPECT_EQ(SANE_CAP_ADVANCED, x.h->opt[OPT_ADVANCE_IMAGING_GROUP].cap);
        // Every string option in every row is sized 50 bytes, the size the string tests later
        // probe.
        for (int n = 0; n < OPT_NUM_OPTIONS; ++n)
            if (x.h->opt[n].type == SANE_TYPE_STRING) {
                EXPECT_EQ(50, x.h->opt[n].size) << n;
            }
    }
}

TEST(OptionTable, UsbModeListFollowsColourCodes)
{
    const struct {
        std::vector<int> codes;
        std::vector<const char *> modes;
    } cases[] = {
        {{0}, {"Lineart", "Gray", "Color"}},
        {{1}, {"Lineart", "Gray"}},
        {{2}, {"Lineart", "Color"}},
    };
    for (const auto &c : cases) {
        // Each code list gets its own Session, so only the colour list written below differs
        // between cases.
        Session x(true, false, false, 0);
        // Start from a clean list: a code-0 run leaves its third entry behind.
        x.s->SetIntListValue("COLORDEPTH_LIST", {{"MODE_1", 1}});
        // A first GetListValues with only MODE_1 runs before the real codes are written, so the
        // mode list starts from one entry.
        GetListValues(*x.h);
        std::map<std::string, int> codes;
        int k = 0;
        // Keys are numbered from 1: the first code becomes MODE_1, the second MODE_2.
        for (int code : c.codes)
            codes["MODE_" + std::to_string(++k)] = code;
        x.s->SetIntListValue("COLORDEPTH_LIST", codes);
        x.init();
        const SANE_String_Const *modes = x.h->opt[OPT_MODE].constraint.string_list;
        // Only the expected entries are compared, so any trailing entry past c.modes.size() is not
        // checked.
        for (size_t i = 0; i < c.modes.size(); ++i)
            EXPECT_STREQ(c.modes[i], modes[i]);
    }
}

TEST(OptionTable, CustomSizesNeverOverflowThePageList)
{
    // 14 custom sizes are offered; the page list has room for fewer than that.
    Session x(true, false, false, 0);
    std::map<std::string, std::string> names;
    std::map<std::string, double> widths, lengths;
    for (int i = 0; i < 14; ++i) {
        std::string idx = std::to_string(i);
        // Index 1 has an empty name. The expectations show it listed as "Custom Scan 2", the
        // generated name using the 1-based number.
        names["PAPERSIZENAME_" + idx] = i == 1 ? "" : "Size" + idx;
        // Widths and lengths are in inches: width 2.0 + i and length 3.0, converted to millimetres
        // by 25.4 in brx/bry.
        widths["PAPERWIDTH_" + idx] = 2.0 + i;
        lengths["PAPERLENGTH_" + idx] = 3.0;
    }
    x.s->SetIntValue("NO_CUSTOM_SCANSIZES", 14);
    x.s->SetStringListValue("PAPERSIZENAME_LIST", names);
    x.s->SetDoubleListValue("PAPERWIDTH_LIST", widths);
    x.s->SetDoubleListValue("PAPERLENGTH_LIST", lengths);
    x.init();
    const SANE_String_Const *pages = x.h->opt[OPT_PAGE_SIZE].constraint.string_list;
    // Kind 0 has 20 fixed sizes, so 9 of the 14 custom sizes fit: 20 + 9 = 29. Index 20 is the
    // first custom size.
    ASSERT_EQ(29, count(pages)) << "20 fixed sizes and 9 custom sizes fit";
    EXPECT_STREQ("Size0", pages[20]);
    EXPECT_STREQ("Custom Scan 2", pages[21]);
    // Custom size 0 is 2.0 in wide: 25.4 * 2.0 = 50.8 mm.
    EXPECT_DOUBLE_EQ(25.4 * 2.0, x.h->brx[20]);
    EXPECT_DOUBLE_EQ(25.4 * 3.0, x.h->bry[21]);

    // The kind-1 flatbed list has room for four.
    Session y(true, false, false, 1);
    // Only names are written for kind 1; the flatbed list has 25 fixed sizes there, so 25 + 4 = 29
    // entries again.
    y.s->SetIntValue("NO_CUSTOM_SCANSIZES", 14);
    y.s->SetStringListValue("PAPERSIZENAME_LIST", names);
    y.init();
    EXPECT_EQ(29, count(y.h->opt[OPT_PAGE_SIZE].constraint.string_list));
}

TEST(OptionDescriptor, RangeAndAdfSwitch)
{
    // Kind 1 gives a 25-entry flatbed page list, against which the shorter ADF list is compared
    // below.
    Session x(true, false, false, 1);
    x.init();
    // Out-of-range indices in both directions give a null descriptor, not a pointer past the
    // table.
    EXPECT_EQ(nullptr, sane_ScanLib_get_option_descriptor(x.h, OPT_TOTAL));
    EXPECT_EQ(nullptr, sane_ScanLib_get_option_descriptor(x.h, -1));
    EXPECT_EQ(&x.h->opt[OPT_NUM_OPTS], sane_ScanLib_get_option_descriptor(x.h, 0));

    // Index 12 of the flatbed list does not exist in the ADF list.
    x.s->SetIntValue("ORIGINALSIZE", 12);
    // Asking for the page size descriptor is not a pure read: it rebuilds the list for the current
    // source.
    x.s->SetIntValue("SCAN_SOURCE", 1);
    const SANE_Option_Descriptor *d = sane_ScanLib_get_option_descriptor(x.h, OPT_PAGE_SIZE);
    // With the feeder selected the list shrinks to 10 entries, so stored index 12 no longer
    // exists. It is reset to 0, and the corners are reset to Letter with the top-left at 0.
    EXPECT_EQ(10, count(d->constraint.string_list));
    EXPECT_EQ(0, x.s->GetIntValue("ORIGINALSIZE"));
    EXPECT_DOUBLE_EQ(215.9, x.s->GetDoubleValue("CURRENTBRX"));
    EXPECT_DOUBLE_EQ(279.4, x.s->GetDoubleValue("CURRENTBRY"));
    EXPECT_DOUBLE_EQ(0.0, x.s->GetDoubleValue("CURRENTTLX"));

    // Switching back to the flatbed and asking again restores the 25-entry kind 1 list.
    x.s->SetIntValue("SCAN_SOURCE", 0);
    d = sane_ScanLib_get_option_descriptor(x.h, OPT_PAGE_SIZE);
    EXPECT_EQ(25, count(d->constraint.string_list));
}

SANE_Status setWord(SANE_Handle s, int n, SANE_Word v, SANE_Int *info = nullptr)
{
    // The word is passed by address of a local copy, so the caller's value is never changed; info
    // is optional.
    return sane_ScanLib_control_option(s, n, SANE_ACTION_SET_VALUE, &v, info);
}

SANE_Status setText(SANE_Handle s, int n, const char *text, SANE_Int *info = nullptr)
{
    // The 64-byte zeroed buffer is larger than the options' 50 bytes. strncpy with size - 1 leaves
    // at least one NUL, so the value always ends inside the buffer.
    char buf[64] = {0};
    strncpy(buf, text, sizeof(buf) - 1);
    return sane_ScanLib_control_option(s, n, SANE_ACTION_SET_VALUE, buf, info);
}

std::string getText(SANE_Handle s, int n)
{
    // Zeroed first, so the returned string stops at the first NUL even when the option writes
    // nothing. The EXPECT inside records a failed GET without ending the test.
    char buf[64];
    memset(buf, 0, sizeof(buf));
    EXPECT_EQ(SANE_STATUS_GOOD,
              sane_ScanLib_control_option(s, n, SANE_ACTION_GET_VALUE, buf, nullptr));
    return buf;
}

SANE_Word getWord(SANE_Handle s, int n)
{
    // An unlikely start value shows a GET that reports GOOD but never writes the word.
    SANE_Word w = -12345;
    EXPECT_EQ(SANE_STATUS_GOOD,
              sane_ScanLib_control_option(s, n, SANE_ACTION_GET_VALUE, &w, nullptr));
    return w;
}

TEST(OptionControl, SetChecksConstraintsAndReportsInfo)
{
    Session x(false, false, false, 0);
    // The reset option is only exercised after this key makes it active.
    x.s->SetIntValue("MIRRORIMAGESUPPORT", 1);  // the reset button applies
    x.init();
    SANE_Int info = -1;

    // 250 is not in the resolution word list, so the set is refused and CURRENTDPI keeps the 300
    // written by the Session constructor.
    EXPECT_EQ(SANE_STATUS_INVAL, setWord(x.h, OPT_RESOLUTION, 250, &info));
    EXPECT_EQ(300, x.s->GetIntValue("CURRENTDPI"));
    EXPECT_EQ(SANE_STATUS_GOOD, setWord(x.h, OPT_RESOLUTION, 600, &info));
    // A resolution change only changes the scan parameters: no option reload is asked for.
    EXPECT_EQ(SANE_INFO_RELOAD_PARAMS, info);
    EXPECT_EQ(600, x.h->dpi);
    EXPECT_EQ(600, getWord(x.h, OPT_RESOLUTION));

    // 12 is past the network classic brightness range of 1 to 9. The set succeeds, but it is
    // clamped to 9 and reported INEXACT.
    SANE_Word bright = SANE_FIX(12.0);
    EXPECT_EQ(SANE_STATUS_GOOD, sane_ScanLib_control_option(x.h, OPT_BRIGHTNESS,
                                                            SANE_ACTION_SET_VALUE, &bright, &info));
    EXPECT_EQ(SANE_INFO_INEXACT, info);
    // The store keeps the whole number, 9, while the option reads back the fixed-point
    // SANE_FIX(9).
    EXPECT_EQ(9, x.s->GetIntValue("BRIGHTNESS"));
    EXPECT_EQ(SANE_FIX(9), getWord(x.h, OPT_BRIGHTNESS));

    // Fixed-point values are shifted down: -1.5 gives -2.
    EXPECT_EQ(SANE_STATUS_GOOD, setWord(x.h, OPT_BKGREMOVAL, SANE_FIX(-1.5)));
    // The whole number is taken by an arithmetic shift of the fixed-point word, which rounds
    // toward minus infinity: -1.5 becomes -2, not -1.
    EXPECT_EQ(-2, x.s->GetIntValue("BKGREMOVAL"));

    // A mode text that is neither a SANE name nor an accepted older spelling is refused.
    EXPECT_EQ(SANE_STATUS_INVAL, setText(x.h, OPT_MODE, "16-bit Color"));
    // The old spelling of a mode selects it and reads back as SANE names it.
    EXPECT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_MODE, "8-bit Grayscale", &info));
    // A mode change also reloads options because it changes which image options are active, as the
    // checks below show.
    EXPECT_EQ(SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS, info);
    EXPECT_EQ(1, x.s->GetIntValue("COLORDEPTH"));
    // In grey, contrast and negative image apply, and the dropout threshold waits for a dropout
    // colour to be chosen.
    EXPECT_TRUE(x.active(OPT_CONTRAST));
    EXPECT_FALSE(x.active(OPT_COLORDROPOUTTHRESHOLD));
    EXPECT_TRUE(x.active(OPT_NEGATIVEIMAGE));
    EXPECT_EQ("Gray", getText(x.h, OPT_MODE));

    // "Green" is stored as 2. Choosing a dropout colour activates its threshold and deactivates
    // negative image, so the two are never both active after this step.
    EXPECT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_COLORDROPOUT, "Green", &info));
    EXPECT_EQ(2, x.s->GetIntValue("COLORDROPOUT"));
    EXPECT_TRUE(x.active(OPT_COLORDROPOUTTHRESHOLD));
    EXPECT_FALSE(x.active(OPT_NEGATIVEIMAGE));

    // Lineart turns contrast off.
    EXPECT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_MODE, "1-bit Black & White"));
    EXPECT_FALSE(x.active(OPT_CONTRAST));
    // Colour mode turns off both colour dropout and its threshold.
    EXPECT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_MODE, "24-bit Color"));
    EXPECT_FALSE(x.active(OPT_COLORDROPOUT));
    EXPECT_FALSE(x.active(OPT_COLORDROPOUTTHRESHOLD));

    // Reset.
    x.s->SetIntValue("MIRRORIMAGE", 1);
    // Store keys are set directly, so the reset is seen to clear values that did not come through
    // the options.
    x.s->SetIntValue("NEGATIVEIMAGE", 1);
    // Reset is a button: a null value pointer is accepted for it.
    EXPECT_EQ(SANE_STATUS_GOOD,
              sane_ScanLib_control_option(x.h, OPT_RESET, SANE_ACTION_SET_VALUE, nullptr, &info));
    EXPECT_EQ(SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS, info);
    for (const char *key : {"BKGREMOVAL", "MIRRORIMAGE", "NEGATIVEIMAGE", "COLORDROPOUT"})
        EXPECT_EQ(0, x.s->GetIntValue(key)) << key;
    // Reset puts the dropout threshold back to 128 rather than 0, and reactivation follows the
    // cleared dropout: negative image on, threshold off.
    EXPECT_EQ(128, x.s->GetIntValue("COLORDROPOUTTHRESHOLD"));
    EXPECT_TRUE(x.active(OPT_NEGATIVEIMAGE));
    EXPECT_FALSE(x.active(OPT_COLORDROPOUTTHRESHOLD));
}

TEST(OptionControl, InvalidRequests)
{
    Session x(false, false, false, 0);
    x.init();
    SANE_Word w = 0;
    // These indexes refuse both set and get with INVAL.
    for (int n : {1, 3, 4, 7, 17, 20, int(OPT_STANDARD_GROUP)})
        EXPECT_EQ(SANE_STATUS_INVAL,
                  sane_ScanLib_control_option(x.h, n, SANE_ACTION_SET_VALUE, &w, nullptr))
            << n;
    for (int n : {1, 3, 4, 7, 17, 20, int(OPT_STANDARD_GROUP)})
        EXPECT_EQ(SANE_STATUS_INVAL,
                  sane_ScanLib_control_option(x.h, n, SANE_ACTION_GET_VALUE, &w, nullptr))
            << n;
    // OPT_TOTAL is one past the last index and is refused like any other out-of-range index.
    EXPECT_EQ(SANE_STATUS_INVAL,
              sane_ScanLib_control_option(x.h, OPT_TOTAL, SANE_ACTION_GET_VALUE, &w, nullptr));
    // A null value pointer on a GET is refused instead of being dereferenced.
    EXPECT_EQ(SANE_STATUS_INVAL, sane_ScanLib_control_option(
                                     x.h, OPT_RESOLUTION, SANE_ACTION_GET_VALUE, nullptr, nullptr));
    // No option offers automatic values.
    EXPECT_EQ(SANE_STATUS_INVAL,
              sane_ScanLib_control_option(x.h, OPT_RESOLUTION, SANE_ACTION_SET_AUTO, &w, nullptr));
    // An action value outside the SANE enum is answered GOOD.
    EXPECT_EQ(SANE_STATUS_GOOD, sane_ScanLib_control_option(
                                    x.h, OPT_RESOLUTION, static_cast<SANE_Action>(7), &w, nullptr));
    // The option count read through option 0 is OPT_TOTAL, not OPT_NUM_OPTIONS.
    EXPECT_EQ(OPT_TOTAL, getWord(x.h, OPT_NUM_OPTS));

    // The set of "scan user" is refused at this point, before any profile name has been set.
    EXPECT_EQ(SANE_STATUS_INVAL, setText(x.h, OPT_USER_NAME, "scan user"));
    // An empty profile name is refused, while a non-empty one is stored and read back unchanged.
    EXPECT_EQ(SANE_STATUS_INVAL, setText(x.h, OPT_PROFILE_NAME, ""));
    EXPECT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_PROFILE_NAME, "docs"));
    EXPECT_EQ("docs", getText(x.h, OPT_PROFILE_NAME));
    EXPECT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_USER_NAME, "current"));
    EXPECT_EQ("current", getText(x.h, OPT_USER_NAME));
    // "someone" is accepted with GOOD, but what reads back is a different, non-empty name.
    EXPECT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_USER_NAME, "someone"));
    std::string owner = getText(x.h, OPT_USER_NAME);
    EXPECT_NE("someone", owner);
    EXPECT_FALSE(owner.empty());
}

TEST(OptionControl, BooleanStandInsKeepTheirSize)
{
    // A USB Quor scanner without colour dropout offers BOOL stand-ins; reading
    // them must not write a text into the 4-byte value.
    Session x(true, false, true, 0);
    // Quor lists without COLORDROPOUTSUPPORT make colour dropout a BOOL, as the table's USB Quor
    // row shows for the related options.
    x.quorLists();
    x.init();
    ASSERT_EQ(SANE_TYPE_BOOL, x.h->opt[OPT_COLORDROPOUT].type);
    // The guard bytes follow the 4-byte word directly; char arrays need no padding, so any write
    // past 4 bytes lands in them.
    struct {
        SANE_Word value;
        unsigned char guard[8];
    } out;
    // 0x5A fills both the word and the guard, so an intact guard proves the GET wrote no more than
    // 4 bytes.
    memset(&out, 0x5A, sizeof(out));
    EXPECT_EQ(SANE_STATUS_GOOD,
              sane_ScanLib_control_option(x.h, OPT_COLORDROPOUT, SANE_ACTION_GET_VALUE, &out.value,
                                          nullptr));
    for (unsigned char g : out.guard)
        EXPECT_EQ(0x5A, g);
}

TEST(OptionControl, PageSizeSetsUsbScanArea)
{
    Session x(true, false, false, 0);
    x.init();
    SANE_Int info = 0;
    // Choosing a size by name reloads options and parameters, because the corners change with it.
    EXPECT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_PAGE_SIZE, "A4", &info));
    EXPECT_EQ(SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS, info);
    // A4 is index 4 of the USB kind 0 list; on USB its millimetre size goes straight to CURRENTBRX
    // and CURRENTBRY.
    EXPECT_EQ(4, x.s->GetIntValue("ORIGINALSIZE"));
    EXPECT_DOUBLE_EQ(210.0, x.s->GetDoubleValue("CURRENTBRX"));
    EXPECT_DOUBLE_EQ(297.0, x.s->GetDoubleValue("CURRENTBRY"));
    EXPECT_EQ("A4", getText(x.h, OPT_PAGE_SIZE));
    // Choosing the source by name stores the feeder as 1.
    EXPECT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_SCAN_SOURCE, "ADF"));
    EXPECT_EQ(1, x.s->GetIntValue("SCAN_SOURCE"));
    EXPECT_EQ("ADF", getText(x.h, OPT_SCAN_SOURCE));
}

// Each option that holds one store value writes its own key, as its type
// says (list index, boolean, whole number of a fixed-point value), leaves
// the other keys alone, and reads back what was set.
TEST(OptionControl, EachStoredOptionWritesItsOwnKey)
{
    // Every key any case could touch is snapshotted before the set and checked after it.
    const char *const keys[] = {
        "CONTENTTYPE", "ORIENTATION", "DOCUMENTSOURCE",        "SCANBOTHSIDES",
        "SCAN_NOW",    "MIRRORIMAGE", "NEGATIVEIMAGE",         "BLANKPAGEREMOVAL",
        "BRIGHTNESS",  "CONTRAST",    "COLORDROPOUTTHRESHOLD", "BKGREMOVAL"};
    // Each case names either a text (for string options) or a word (for the rest), the key it must
    // write, and the value stored there.
    const struct {
        bool usb;
        int boxKind;
        int option;
        const char *text;  // string options
        SANE_Word word;    // the others
        const char *key;
        int stored;
    } cases[] = {
        {false, 0, OPT_CONTENT_TYPE, "Photo", 0, "CONTENTTYPE", 2},
        {false, 0, OPT_ORIENTATION, "Landscape", 0, "ORIENTATION", 1},
        {false, 0, OPT_DOC_SOURCE, "Magazine", 0, "DOCUMENTSOURCE", 6},
        {false, 0, OPT_SCAN_SIDE, nullptr, SANE_TRUE, "SCANBOTHSIDES", 1},
        {false, 0, OPT_SCAN_NOW, nullptr, SANE_TRUE, "SCAN_NOW", 1},
        {false, 0, OPT_MIRRORIMAGE, nullptr, SANE_TRUE, "MIRRORIMAGE", 1},
        {false, 0, OPT_NEGATIVEIMAGE, nullptr, SANE_TRUE, "NEGATIVEIMAGE", 1},
        {false, 0, OPT_BLNKPGREMOVAL, nullptr, SANE_TRUE, "BLANKPAGEREMOVAL", 1},
        {false, 0, OPT_BRIGHTNESS, nullptr, SANE_FIX(7), "BRIGHTNESS", 7},
        {false, 0, OPT_CONTRAST, nullptr, SANE_FIX(3), "CONTRAST", 3},
        {false, 0, OPT_COLORDROPOUTTHRESHOLD, nullptr, SANE_FIX(200), "COLORDROPOUTTHRESHOLD", 200},
        {false, 0, OPT_BKGREMOVAL, nullptr, SANE_FIX(3), "BKGREMOVAL", 3},
        {false, 1, OPT_BKGREMOVAL, "Mild", 0, "BKGREMOVAL", 2},
        {true, 0, OPT_BKGREMOVAL, nullptr, SANE_TRUE, "BKGREMOVAL", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.usb ? " usb" : " network") + " boxkind " +
                     std::to_string(c.boxKind));
        Session x(c.usb, false, false, c.boxKind);
        // The both-sides option only applies on the feeder, so SCAN_SOURCE is set to 1 before
        // init.
        if (c.option == OPT_SCAN_SIDE)
            x.s->SetIntValue("SCAN_SOURCE", 1);  // both sides apply to the feeder only
        x.init();
        // Whether the scanner supports the option is another test's matter:
        // an inactive option takes no value.
        x.h->opt[c.option].cap &= ~SANE_CAP_INACTIVE;
        // The snapshot is taken after init and after the cap change, so only the set below can
        // explain a difference.
        std::map<std::string, int> before;
        for (const char *k : keys)
            before[k] = x.s->GetIntValue(k);
        ASSERT_EQ(SANE_STATUS_GOOD, c.text != nullptr ? setText(x.h, c.option, c.text)
                                                      : setWord(x.h, c.option, c.word));
        // The named key must hold the expected value, and every other key must be unchanged.
        for (const char *k : keys)
            EXPECT_EQ(strcmp(k, c.key) == 0 ? c.stored : before[k], x.s->GetIntValue(k)) << k;
        // String options read back their text. Word options read back exactly the SANE_Word set,
        // e.g. SANE_FIX(7) and not the stored 7.
        if (c.text != nullptr)
            EXPECT_EQ(c.text, getText(x.h, c.option));
        else
            EXPECT_EQ(c.word, getWord(x.h, c.option));
    }
}

TEST(OptionControl, QuorSourceChangeKeepsOrReplacesPageSize)
{
    const struct {
        const char *current;
        const char *expected;
    } cases[] = {{"A4", "Letter"}, {"Letter", "Letter"}};
    for (const auto &c : cases) {
        // USB Quor session with the feeder selected; EXSCANSOURCE starts at 0.
        Session x(true, false, true, 0);
        x.quorLists();
        // The flatbed list is replaced with Legal then Letter, so Letter sits at index 1 and is
        // not the first entry.
        x.stringList("FBPAGELIST", {"Legal", "Letter"});
        x.s->SetIntValue("SCAN_SOURCE", 1);
        x.s->SetIntValue("EXSCANSOURCE", 0);
        x.init();
        // Both sizes are in the ADF list (Letter, A4), so the sets succeed on the feeder.
        ASSERT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_PAGE_SIZE, c.current));
        SANE_Int info = 0;
        ASSERT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_SCAN_SOURCE, "Flatbed", &info));
        EXPECT_EQ(SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS, info);
        // EXSCANSOURCE ends as 1, the source in use before the change, while SCAN_SOURCE becomes
        // the flatbed's 0.
        EXPECT_EQ(1, x.s->GetIntValue("EXSCANSOURCE"));
        EXPECT_EQ(0, x.s->GetIntValue("SCAN_SOURCE"));
        // A4 is not in the flatbed list, so it is replaced by Letter, at index 1, not by Legal at
        // index 0. Letter is kept as it is, with the same index.
        EXPECT_EQ(1, x.s->GetIntValue("ORIGINALSIZE"));
        EXPECT_EQ(c.expected, getText(x.h, OPT_PAGE_SIZE));
        EXPECT_EQ("Flatbed", getText(x.h, OPT_SCAN_SOURCE));
        // 215.9 mm is Letter's width either way.
        EXPECT_DOUBLE_EQ(215.9, x.s->GetDoubleValue("CURRENTBRX"));
    }
    // "A4" is kept when the flatbed list has it.
    Session y(false, false, true, 0);
    // A network Quor session whose flatbed list does contain A4.
    y.quorLists();
    y.stringList("FBPAGELIST", {"Letter", "A4"});
    y.s->SetIntValue("SCAN_SOURCE", 1);
    y.init();
    ASSERT_EQ(SANE_STATUS_GOOD, setText(y.h, OPT_PAGE_SIZE, "A4"));
    ASSERT_EQ(SANE_STATUS_GOOD, setText(y.h, OPT_SCAN_SOURCE, "Flatbed"));
    // The chosen size survives the source change when the new source's list has it.
    EXPECT_EQ("A4", getText(y.h, OPT_PAGE_SIZE));
}

TEST(StandardNames, ResolutionMirrorsScanResolution)
{
    Session x(false, false, false, 0);
    x.init();
    // The standard "resolution" option is a second view of scan-resolution.
    const SANE_Option_Descriptor *d = sane_ScanLib_get_option_descriptor(x.h, OPT_STD_RESOLUTION);
    ASSERT_NE(nullptr, d);
    EXPECT_STREQ("resolution", d->name);
    EXPECT_EQ(SANE_UNIT_DPI, d->unit);
    // Both descriptors share the same word list pointer, so the offered values cannot differ.
    EXPECT_EQ(x.h->opt[OPT_RESOLUTION].constraint.word_list, d->constraint.word_list);
    SANE_Int info = 0;
    // The same list check applies through the standard name: 250 is refused.
    EXPECT_EQ(SANE_STATUS_INVAL, setWord(x.h, OPT_STD_RESOLUTION, 250));
    // A value set through the standard name updates CURRENTDPI, h->dpi and what scan-resolution
    // reads. Setting scan-resolution is then seen through the standard option.
    EXPECT_EQ(SANE_STATUS_GOOD, setWord(x.h, OPT_STD_RESOLUTION, 150, &info));
    EXPECT_EQ(SANE_INFO_RELOAD_PARAMS, info);
    EXPECT_EQ(150, x.s->GetIntValue("CURRENTDPI"));
    EXPECT_EQ(150, x.h->dpi);
    EXPECT_EQ(150, getWord(x.h, OPT_RESOLUTION));
    EXPECT_EQ(SANE_STATUS_GOOD, setWord(x.h, OPT_RESOLUTION, 600));
    EXPECT_EQ(600, getWord(x.h, OPT_STD_RESOLUTION));
}

// The corner picks the smallest listed size that covers it; each case starts
// from Letter and sets br-x, then br-y.
TEST(StandardNames, CornerChoosesSmallestCoveringSize)
{
    const struct {
        const char *what;
        bool usb;
        int boxKind;
        double x, y;
        const char *size;
        // Set only for the corner past every size, where the br-y set is reported INEXACT.
        bool inexact;  // on the br-y step: only a corner past the range
    } cases[] = {
        {"exact A4", true, 0, 210, 297, "A4", false},
        {"inside 4x6", true, 0, 100, 150, "4x6 Photo", false},
        {"exact 10x15 cm, kind 1 flatbed", true, 1, 100, 150, "10x15 cm", false},
        {"network list, exact 10x15 cm", false, 0, 100, 150, "10x15 cm", false},
        {"just above Letter", true, 0, 216, 280, "B4", false},
        {"larger than every size: the largest", true, 0, 400, 500, "A3", true},
        {"zero area", true, 0, 0, 0, "Business Card", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Session x(c.usb, false, false, c.boxKind);
        // ORIGINALSIZE 0 makes every case start from Letter, which the next assert confirms.
        x.s->SetIntValue("ORIGINALSIZE", 0);
        x.init();
        ASSERT_EQ("Letter", getText(x.h, OPT_PAGE_SIZE));
        const SANE_Option_Descriptor *bx = sane_ScanLib_get_option_descriptor(x.h, OPT_BR_X);
        ASSERT_TRUE(SANE_OPTION_IS_ACTIVE(bx->cap));
        EXPECT_EQ(SANE_UNIT_MM, bx->unit);
        SANE_Int info = 0;
        // br-x alone already reloads parameters; the size name is only compared after br-y.
        EXPECT_EQ(SANE_STATUS_GOOD, setWord(x.h, OPT_BR_X, SANE_FIX(c.x), &info));
        EXPECT_TRUE(info & SANE_INFO_RELOAD_PARAMS);
        info = 0;
        EXPECT_EQ(SANE_STATUS_GOOD, setWord(x.h, OPT_BR_Y, SANE_FIX(c.y), &info));
        EXPECT_EQ(c.size, getText(x.h, OPT_PAGE_SIZE));
        EXPECT_EQ(c.inexact, (info & SANE_INFO_INEXACT) != 0);
        // The corner reads back as asked where the chosen size covers it:
        // the area is cut out of that page, which the device is asked for.
        // Past every size it stops at the chosen page's edge.
        const int i = x.s->GetIntValue("ORIGINALSIZE");
        // The chosen size index gives brx[i] and bry[i] in millimetres; each corner reads back as
        // asked, clamped to those edges.
        EXPECT_EQ(std::min(SANE_FIX(c.x), SANE_FIX(x.h->brx[i])), getWord(x.h, OPT_BR_X));
        EXPECT_EQ(std::min(SANE_FIX(c.y), SANE_FIX(x.h->bry[i])), getWord(x.h, OPT_BR_Y));
        // On USB the store holds the whole chosen page, not the asked corner; the network path is
        // not checked here.
        if (c.usb) {
            EXPECT_DOUBLE_EQ(x.h->brx[i], x.s->GetDoubleValue("CURRENTBRX"));
            EXPECT_DOUBLE_EQ(x.h->bry[i], x.s->GetDoubleValue("CURRENTBRY"));
        }
    }
}

TEST(StandardNames, TopLeftIsKeptAndSizeChoiceForgetsTheCorners)
{
    Session x(true, false, false, 0);
    x.init();
    SANE_Int info = 0;
    // The top-left is kept as asked, 5 mm, and reported with RELOAD_PARAMS only.
    EXPECT_EQ(SANE_STATUS_GOOD, setWord(x.h, OPT_TL_X, SANE_FIX(5), &info));
    EXPECT_EQ(SANE_INFO_RELOAD_PARAMS, info);
    EXPECT_EQ(SANE_FIX(5), getWord(x.h, OPT_TL_X));
    EXPECT_EQ(0, getWord(x.h, OPT_TL_Y));
    // The device still scans from the origin.
    EXPECT_DOUBLE_EQ(0.0, x.s->GetDoubleValue("CURRENTTLX"));
    // A size chosen by name stands for its corners: the top-left is 0 again.
    ASSERT_EQ(SANE_STATUS_GOOD, setWord(x.h, OPT_TL_Y, SANE_FIX(7)));
    // Choosing A4 by name sets the corners to A4's full size and the top-left back to 0, undoing
    // the 5 and 7 mm set earlier.
    ASSERT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_PAGE_SIZE, "A4"));
    EXPECT_EQ(0, getWord(x.h, OPT_TL_X));
    EXPECT_EQ(0, getWord(x.h, OPT_TL_Y));
    EXPECT_EQ(SANE_FIX(210), getWord(x.h, OPT_BR_X));
    EXPECT_EQ(SANE_FIX(297), getWord(x.h, OPT_BR_Y));

    // A corner asked for, then a size chosen by name, then one coordinate:
    // the other comes from the named size, not from the earlier corner.
    ASSERT_EQ(SANE_STATUS_GOOD, setWord(x.h, OPT_BR_Y, SANE_FIX(100)));
    // After br-y 100 the size is re-chosen; then Legal is picked by name, which resets both
    // corners to Legal.
    ASSERT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_PAGE_SIZE, "Legal"));
    // br-x 200 is combined with Legal's height (355.6 mm, 14 in), not with the earlier 100 mm, so
    // the smallest covering size stays Legal.
    ASSERT_EQ(SANE_STATUS_GOOD, setWord(x.h, OPT_BR_X, SANE_FIX(200)));
    EXPECT_EQ("Legal", getText(x.h, OPT_PAGE_SIZE));
}

TEST(StandardNames, PreviewScansAtTheLowestResolutionOnUsb)
{
    const struct {
        std::map<std::string, int> resolutions;
        // The CURRENTDPI expected while previewing: the lowest listed resolution, 150 in the
        // second case even though 300 is listed first.
        int previewDpi;
    } cases[] = {
        {{{"RESOLUTIONS_1", 75}, {"RESOLUTIONS_2", 150}, {"RESOLUTIONS_3", 300}}, 75},
        {{{"RESOLUTIONS_1", 300}, {"RESOLUTIONS_2", 150}, {"RESOLUTIONS_3", 600}}, 150},
    };
    for (const auto &c : cases) {
        Session x(true, false, false, 0);
        // Each case replaces the resolution list before init, so the preview resolution is taken
        // from the new list.
        x.s->SetIntListValue("RESOLUTIONS_LIST", c.resolutions);
        x.init();
        ASSERT_TRUE(x.active(OPT_PREVIEW));
        // 300 is chosen before the preview and must read back unchanged throughout it.
        ASSERT_EQ(SANE_STATUS_GOOD, setWord(x.h, OPT_RESOLUTION, 300));
        SANE_Int info = 0;
        ASSERT_EQ(SANE_STATUS_GOOD, setWord(x.h, OPT_PREVIEW, SANE_TRUE, &info));
        EXPECT_EQ(SANE_INFO_RELOAD_PARAMS, info);
        EXPECT_EQ(SANE_TRUE, getWord(x.h, OPT_PREVIEW));
        // While previewing, CURRENTDPI holds the preview resolution, but the resolution option
        // keeps reading the chosen 300.
        EXPECT_EQ(c.previewDpi, x.s->GetIntValue("CURRENTDPI"));
        EXPECT_EQ(300, getWord(x.h, OPT_RESOLUTION));
        // A resolution chosen during the preview waits for its end.
        ASSERT_EQ(SANE_STATUS_GOOD, setWord(x.h, OPT_STD_RESOLUTION, 150));
        // A resolution set during the preview is remembered but not applied: CURRENTDPI stays at
        // the preview value.
        EXPECT_EQ(c.previewDpi, x.s->GetIntValue("CURRENTDPI"));
        ASSERT_EQ(SANE_STATUS_GOOD, setWord(x.h, OPT_PREVIEW, SANE_FALSE));
        // Ending the preview applies the resolution chosen during it, 150, and clears the PREVIEW
        // key.
        EXPECT_EQ(150, x.s->GetIntValue("CURRENTDPI"));
        EXPECT_EQ(0, x.s->GetIntValue("PREVIEW"));
    }
    // No preview on the network: the option is there, inactive.
    Session n(false, false, false, 0);
    // On the network the preview option exists in the table but is inactive.
    n.init();
    EXPECT_FALSE(n.active(OPT_PREVIEW));
}

TEST(OptionValues, NetworkBrightnessStartsInsideItsRange)
{
    const struct {
        int boxKind;
        bool stored;
        int value;
        SANE_Word expected;
    } cases[] = {{0, false, 0, SANE_FIX(5)}, {0, true, 7, SANE_FIX(7)}, {1, false, 0, 0}};
    for (const auto &c : cases) {
        Session x(false, false, false, c.boxKind);
        // Only the stored case writes BRIGHTNESS; otherwise the key is left as the Session made
        // it.
        if (c.stored)
            x.s->SetIntValue("BRIGHTNESS", c.value);
        x.init();
        EXPECT_EQ(c.expected, getWord(x.h, OPT_BRIGHTNESS)) << c.boxKind << " " << c.value;
    }
}

TEST(OptionValues, UsbSourcesAreThoseReported)
{
    const struct {
        std::map<std::string, int> types;
        std::vector<std::string> sources;
    } cases[] = {
        {{{"SOURCETYPE_1", 1}}, {"Flatbed"}},
        {{{"SOURCETYPE_1", 2}}, {"ADF"}},
        {{{"SOURCETYPE_1", 1}, {"SOURCETYPE_2", 3}}, {"Flatbed", "ADF"}},
        {{}, {"Flatbed", "ADF"}},
    };
    for (const auto &c : cases) {
        Session x(true, false, false, 0);
        // An empty map is still written, so the store holds an empty source list rather than none.
        x.s->SetIntListValue("SOURCETYPE_LIST", c.types);
        x.init();
        const SANE_String_Const *list = x.h->opt[OPT_SCAN_SOURCE].constraint.string_list;
        ASSERT_EQ(static_cast<int>(c.sources.size()), count(list));
        for (size_t i = 0; i < c.sources.size(); ++i)
            EXPECT_EQ(c.sources[i], list[i]);
        // Chosen by name: the feeder is source 1 wherever it stands.
        const bool feeder = c.sources.back() == "ADF";
        // "ADF" is accepted only when the list offers it. Wherever it stands, the feeder is stored
        // as 1, and a refused set leaves the flatbed's 0.
        EXPECT_EQ(feeder ? SANE_STATUS_GOOD : SANE_STATUS_INVAL,
                  setText(x.h, OPT_SCAN_SOURCE, "ADF"));
        EXPECT_EQ(feeder ? 1 : 0, x.s->GetIntValue("SCAN_SOURCE"));
        EXPECT_EQ(feeder ? "ADF" : "Flatbed", getText(x.h, OPT_SCAN_SOURCE));
    }
}

// Sources and both sides per kind of scanner: the earlier network names
// select the same source, "ADF Duplex" is the feeder with both sides on,
// and scan-both-sides is settable only where the source scans both sides.
TEST(OptionValues, SourcesAndBothSides)
{
    const struct {
        const char *what;
        bool usb, quor;
        int duplexSupport;
        std::vector<std::string> sources;
    } cases[] = {
        {"usb classic", true, false, 1, {"Flatbed", "ADF"}},
        {"network classic", false, false, 0, {"Flatbed", "ADF", "ADF Duplex"}},
        {"quor duplex", false, true, 1, {"ADF", "Flatbed", "ADF Duplex"}},
        {"quor simplex", true, true, 0, {"ADF", "Flatbed"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Session x(c.usb, false, c.quor, 0);
        if (c.quor)
            x.quorLists();
        // DUPLEX_SUPPORT is written before init, because the source list is built there.
        x.s->SetIntValue("DUPLEX_SUPPORT", c.duplexSupport);
        x.init();
        const SANE_String_Const *list = x.h->opt[OPT_SCAN_SOURCE].constraint.string_list;
        ASSERT_EQ(static_cast<int>(c.sources.size()), count(list));
        for (size_t i = 0; i < c.sources.size(); ++i)
            EXPECT_EQ(c.sources[i], list[i]);
        // A source list ending in "ADF Duplex" is the test's sign that both sides can be scanned.
        const bool duplex = c.sources.back() == "ADF Duplex";

        SANE_Int info = 0;
        // Changing source reloads options because the activeness of scan-both-sides depends on it.
        ASSERT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_SCAN_SOURCE, "Flatbed", &info));
        EXPECT_TRUE(info & SANE_INFO_RELOAD_OPTIONS);
        EXPECT_FALSE(x.active(OPT_SCAN_SIDE));
        // On the flatbed both sides is inactive, so a set is refused and SCANBOTHSIDES stays 0.
        EXPECT_EQ(SANE_STATUS_INVAL, setWord(x.h, OPT_SCAN_SIDE, SANE_TRUE));
        EXPECT_EQ(0, x.s->GetIntValue("SCANBOTHSIDES"));

        ASSERT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_SCAN_SOURCE, "ADF"));
        EXPECT_EQ(1, x.s->GetIntValue("SCAN_SOURCE"));
        // On the feeder both sides is active only where duplex is offered. Turning it on makes the
        // source read back as "ADF Duplex".
        EXPECT_EQ(duplex, x.active(OPT_SCAN_SIDE));
        EXPECT_EQ(duplex ? SANE_STATUS_GOOD : SANE_STATUS_INVAL,
                  setWord(x.h, OPT_SCAN_SIDE, SANE_TRUE));
        EXPECT_EQ(duplex ? 1 : 0, x.s->GetIntValue("SCANBOTHSIDES"));
        EXPECT_EQ(duplex ? "ADF Duplex" : "ADF", getText(x.h, OPT_SCAN_SOURCE));
        if (!duplex) {
            // Without duplex the "ADF Duplex" name itself is refused.
            EXPECT_EQ(SANE_STATUS_INVAL, setText(x.h, OPT_SCAN_SOURCE, "ADF Duplex"));
            continue;
        }
        // The feeder alone turns both sides off; "ADF Duplex" turns them on.
        ASSERT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_SCAN_SOURCE, "ADF"));
        // Choosing plain "ADF" turns both sides off again. "ADF Duplex" stores the feeder, 1, with
        // both sides on.
        EXPECT_EQ(0, x.s->GetIntValue("SCANBOTHSIDES"));
        ASSERT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_SCAN_SOURCE, "ADF Duplex"));
        EXPECT_EQ(1, x.s->GetIntValue("SCAN_SOURCE"));
        EXPECT_EQ(1, x.s->GetIntValue("SCANBOTHSIDES"));
        EXPECT_EQ("ADF Duplex", getText(x.h, OPT_SCAN_SOURCE));
        // Back on the flatbed, both sides are off again.
        ASSERT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_SCAN_SOURCE, "Flatbed"));
        // The flatbed clears SCANBOTHSIDES, so both sides never stays on for a source that cannot
        // use it.
        EXPECT_EQ(0, x.s->GetIntValue("SCANBOTHSIDES"));
    }
    // The earlier network names.
    Session n(false, false, false, 0);
    // A network classic session, where the older source names are accepted.
    n.init();
    // The older names map to the current ones and read back in the current spelling. Any other
    // text is refused.
    ASSERT_EQ(SANE_STATUS_GOOD, setText(n.h, OPT_SCAN_SOURCE, "Multiple Pages"));
    EXPECT_EQ(1, n.s->GetIntValue("SCAN_SOURCE"));
    EXPECT_EQ("ADF", getText(n.h, OPT_SCAN_SOURCE));
    ASSERT_EQ(SANE_STATUS_GOOD, setText(n.h, OPT_SCAN_SOURCE, "Single Page"));
    EXPECT_EQ(0, n.s->GetIntValue("SCAN_SOURCE"));
    EXPECT_EQ("Flatbed", getText(n.h, OPT_SCAN_SOURCE));
    EXPECT_EQ(SANE_STATUS_INVAL, setText(n.h, OPT_SCAN_SOURCE, "Two Pages"));
}

// br-x/br-y range up to what the current source takes, follow the source,
// and read back the area that will be scanned; asking for the most gets it.
TEST(OptionValues, AreaIsTheCurrentSourcesLargest)
{
    Session x(true, false, false, 0);
    // Limits are in inches and become millimetres in the br ranges: glass 8.5 x 11.69 in, feeder
    // 8.5 x 14 in.
    x.s->SetDoubleValue("FLATBEDWIDTHLIMIT", 8.5);
    x.s->SetDoubleValue("FLATBEDHEIGHTLIMIT", 11.69);
    x.s->SetDoubleValue("ADFWIDTHLIMIT", 8.5);
    x.s->SetDoubleValue("ADFHEIGHTLIMIT", 14.0);
    // Both source codes are reported, so both sources are offered and switching is possible.
    x.s->SetIntListValue("SOURCETYPE_LIST", {{"SOURCETYPE_1", 1}, {"SOURCETYPE_2", 2}});
    x.init();
    // 8.5 * 25.4 = 215.9 mm and 11.69 * 25.4 is about 296.93 mm, the flatbed maximum of br-x and
    // br-y.
    const double glassX = 8.5 * 25.4, glassY = 11.69 * 25.4;
    EXPECT_NEAR(glassX, SANE_UNFIX(x.h->opt[OPT_BR_X].constraint.range->max), 0.01);
    EXPECT_NEAR(glassY, SANE_UNFIX(x.h->opt[OPT_BR_Y].constraint.range->max), 0.01);

    // A size longer than the glass reads back cut to it, and so is scanned.
    ASSERT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_PAGE_SIZE, "Legal"));
    // Legal is 355.6 mm long, which the glass cannot take. Both the option and CURRENTBRY read the
    // 296.93 mm cut.
    EXPECT_NEAR(glassY, SANE_UNFIX(getWord(x.h, OPT_BR_Y)), 0.01);
    EXPECT_NEAR(glassY, x.s->GetDoubleValue("CURRENTBRY"), 0.01);

    // The feeder takes Legal whole.
    SANE_Int info = 0;
    // Switching to the feeder reloads options, because the br-y range follows the source.
    ASSERT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_SCAN_SOURCE, "ADF", &info));
    EXPECT_TRUE(info & SANE_INFO_RELOAD_OPTIONS);
    // The feeder's 14 in limit is 355.6 mm, so Legal now fits whole, in the range, the option and
    // the store.
    EXPECT_NEAR(355.6, SANE_UNFIX(x.h->opt[OPT_BR_Y].constraint.range->max), 0.01);
    EXPECT_NEAR(355.6, SANE_UNFIX(getWord(x.h, OPT_BR_Y)), 0.01);
    EXPECT_NEAR(355.6, x.s->GetDoubleValue("CURRENTBRY"), 0.01);

    // Back on the flatbed, the most it takes (a front end's automatic size).
    ASSERT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_SCAN_SOURCE, "Flatbed"));
    // A5 is chosen first so the maxima set next are seen to replace a smaller size.
    ASSERT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_PAGE_SIZE, "A5"));
    // Setting both corners to their range maxima, as a front end's automatic size would, selects
    // the whole glass.
    ASSERT_EQ(SANE_STATUS_GOOD, setWord(x.h, OPT_BR_X, x.h->opt[OPT_BR_X].constraint.range->max));
    ASSERT_EQ(SANE_STATUS_GOOD, setWord(x.h, OPT_BR_Y, x.h->opt[OPT_BR_Y].constraint.range->max));
    EXPECT_NEAR(glassX, SANE_UNFIX(getWord(x.h, OPT_BR_X)), 0.01);
    EXPECT_NEAR(glassY, SANE_UNFIX(getWord(x.h, OPT_BR_Y)), 0.01);
    EXPECT_NEAR(glassX, x.s->GetDoubleValue("CURRENTBRX"), 0.01);
    EXPECT_NEAR(glassY, x.s->GetDoubleValue("CURRENTBRY"), 0.01);
    // Past the range is pulled into it.
    EXPECT_EQ(SANE_STATUS_GOOD, setWord(x.h, OPT_BR_Y, SANE_FIX(420.0)));
    // 420 mm is past the 296.93 mm maximum: the set still returns GOOD, and the corner is clamped
    // into the range.
    EXPECT_NEAR(glassY, SANE_UNFIX(getWord(x.h, OPT_BR_Y)), 0.01);
}

TEST(OptionValues, EmptyListIsNoListAndInactiveGetsWriteAValue)
{
    // A classic USB scanner that reports no original types.
    Session x(true, false, false, 0);
    // Original documents are reported as supported, but no ORIGINALTYPE_LIST is written, so the
    // list is empty.
    x.s->SetIntValue("ORIGINALDOCUMENTSUPPORT", 1);
    x.init();
    const SANE_Option_Descriptor &doc = x.h->opt[OPT_DOC_SOURCE];
    // An empty list gives no constraint, not a list constraint with no entries, and the option is
    // inactive.
    EXPECT_EQ(SANE_CONSTRAINT_NONE, doc.constraint_type);
    EXPECT_FALSE(x.active(OPT_DOC_SOURCE));
    // An inactive option refuses a set.
    EXPECT_EQ(SANE_STATUS_INVAL, setText(x.h, OPT_DOC_SOURCE, "Laser"));

    // GET of inactive options writes a value: a text (maybe empty) or a word.
    for (int n :
         {int(OPT_IP_ADDRESS), int(OPT_DOC_SOURCE), int(OPT_USER_NAME), int(OPT_SCAN_NOW)}) {
        // Each listed option must be inactive in this session before its GET is checked.
        ASSERT_FALSE(x.active(n)) << n;
        char buf[64];
        // The 0x5A fill shows whether the GET wrote anything. A string must have a NUL within the
        // option's size, and a word's four bytes must add up to zero, which the fill cannot.
        memset(buf, 0x5A, sizeof(buf));
        EXPECT_EQ(SANE_STATUS_GOOD,
                  sane_ScanLib_control_option(x.h, n, SANE_ACTION_GET_VALUE, buf, nullptr));
        if (x.h->opt[n].type == SANE_TYPE_STRING)
            EXPECT_NE(nullptr, memchr(buf, 0, static_cast<size_t>(x.h->opt[n].size))) << n;
        else
            EXPECT_EQ(0, buf[0] + buf[1] + buf[2] + buf[3]) << n;
    }
}

TEST(OptionTable, HandlesKeepTheirOwnTables)
{
    // Two sessions coexist: a USB kind 1 handle and a network Quor handle on the feeder, each with
    // its own option table.
    Session usb(true, false, false, 1);
    usbClassicLists(usb);
    usb.init();
    Session net(false, false, true, 0);
    net.quorLists();
    net.s->SetIntValue("SCAN_SOURCE", 1);
    net.init();
    // The USB handle still offers its own lists and corners.
    EXPECT_EQ(25, count(usb.h->opt[OPT_PAGE_SIZE].constraint.string_list));
    // The USB kind 1 list has 25 sizes and 3 resolutions; the Quor ADF list has 2 sizes and 2
    // resolutions.
    EXPECT_EQ(2, count(net.h->opt[OPT_PAGE_SIZE].constraint.string_list));
    EXPECT_EQ(3, usb.h->opt[OPT_RESOLUTION].constraint.word_list[0]);
    EXPECT_EQ(2, net.h->opt[OPT_RESOLUTION].constraint.word_list[0]);
    // "10x15 cm" exists only in the USB list. It is accepted there (100 mm wide), and refused by
    // the network handle.
    ASSERT_EQ(SANE_STATUS_GOOD, setText(usb.h, OPT_PAGE_SIZE, "10x15 cm"));
    EXPECT_DOUBLE_EQ(100.0, usb.s->GetDoubleValue("CURRENTBRX"));
    EXPECT_EQ(SANE_STATUS_INVAL, setText(net.h, OPT_PAGE_SIZE, "10x15 cm"));
    ASSERT_EQ(SANE_STATUS_GOOD, setText(net.h, OPT_PAGE_SIZE, "A4"));
    // Each handle reads back its own choice, so a set on one table does not change the other.
    EXPECT_EQ("10x15 cm", getText(usb.h, OPT_PAGE_SIZE));
    EXPECT_EQ("A4", getText(net.h, OPT_PAGE_SIZE));
}

TEST(OptionControl, PlaceholderAddress)
{
    // Pseudo network session: the address option is settable.
    Session x(false, true, false, 0);
    x.init();
    // The placeholder address is taken as the option value and stored as IPADDRESS, though no
    // known device is registered at it.
    EXPECT_EQ(SANE_STATUS_GOOD, setText(x.h, OPT_IP_ADDRESS, "0.0.0.0"));
    EXPECT_STREQ("0.0.0.0", x.s->GetStringValue("IPADDRESS"));
    EXPECT_EQ("0.0.0.0", getText(x.h, OPT_IP_ADDRESS));
    EXPECT_EQ("", KnownDeviceAt("0.0.0.0"));

    const struct {
        const char *text;
        bool valid;
    } cases[] = {{"192.0.2.1", true}, {"0.0.0.0", false}, {"256.1.1.1", false}, {"1.2.3", false},
                 {"1..2.3.4", true},  {"a.b.c.d", false}, {"1.2.3.4.5", false}};
    // The rows show the check: four dot-separated parts with numbers up to 255 pass, and all zeros
    // fails. Three or five parts fail, and so do letters. "1..2.3.4" passes.
    for (const auto &c : cases)
        EXPECT_EQ(c.valid, isValidIPBasic(c.text)) << c.text;
}

// Hostile values of every string option: the bytes are read only inside the
// option's size (the buffers below have exactly that size, so a read past
// them shows under the sanitizers), and a value that does not end there is
// refused without changing anything.
TEST(OptionControl, StringValuesStayInsideTheirSize)
{
    struct Kind {
        const char *what;
        bool usb, pseudo;
    } kinds[] = {{"network placeholder", false, true}, {"usb", true, false}};
    for (const Kind &k : kinds) {
        Session x(k.usb, k.pseudo, false, 0);
        if (k.usb)
            usbClassicLists(x);
        x.init();
        int strings = 0;
        // Every index up to OPT_TOTAL is asked through the public descriptor call; null
        // descriptors and non-string options are skipped.
        for (int n = 0; n < OPT_TOTAL; ++n) {
            const SANE_Option_Descriptor *d = sane_ScanLib_get_option_descriptor(x.h, n);
            if (d == nullptr || d->type != SANE_TYPE_STRING)
                continue;
            ++strings;
            SCOPED_TRACE(std::string(k.what) + " " + d->name);
            EXPECT_EQ(50, d->size);
            // The test buffers below are sized to the option, so a read past them shows under the
            // sanitizers.
            const size_t size = static_cast<size_t>(d->size);
            // What a GET gives (the interface has no value: INVAL).
            auto get = [&]() {
                char buf[64] = {0};
                SANE_Status st =
                    sane_ScanLib_control_option(x.h, n, SANE_ACTION_GET_VALUE, buf, nullptr);
                return std::to_string(st) + ":" + buf;
            };
            const std::string before = get();
            const struct {
                const char *what;
                std::vector<char> bytes;
                SANE_Status status;
            } cases[] = {
                {"full, no end", std::vector<char>(size, 'a'), SANE_STATUS_INVAL},
                {"full of a list entry's bytes", std::vector<char>(size, 'A'), SANE_STATUS_INVAL},
                {"1 MiB string", std::vector<char>(1 << 20, 'b'), SANE_STATUS_INVAL},
            };
            // Each case is copied, so writing the NUL into the oversize case leaves the table rows
            // untouched. Only the case longer than size gets a terminator, at its very end.
            for (auto c : cases) {
                if (c.bytes.size() > size)
                    c.bytes.back() = '\0';
                EXPECT_EQ(c.status, sane_ScanLib_control_option(x.h, n, SANE_ACTION_SET_VALUE,
                                                                c.bytes.data(), nullptr))
                    << c.what;
            }
            // No refused value may change what the option reads back.
            EXPECT_EQ(before, get());
        }
        // At least 8 string options are checked per session kind, so a descriptor change that hid
        // them would fail here.
        EXPECT_GE(strings, 8) << k.what;
    }

    // The longest text a string option holds: 49 bytes and the NUL.
    Session x(false, true, false, 0);
    // A pseudo network session, where both name options accept values.
    x.init();
    for (int n : {int(OPT_USER_NAME), int(OPT_PROFILE_NAME)}) {
        // 49 characters plus the NUL exactly fill the 50-byte option: accepted and stored whole.
        std::vector<char> longest(50, 'n');
        longest[49] = '\0';
        EXPECT_EQ(SANE_STATUS_GOOD, sane_ScanLib_control_option(x.h, n, SANE_ACTION_SET_VALUE,
                                                                longest.data(), nullptr));
        EXPECT_EQ(std::string(49, 'n'),
                  x.s->GetStringValue(n == OPT_USER_NAME ? "USERNAME" : "PROFILENAME"));
    }
    // Bytes after the NUL are not part of the value.
    std::vector<char> address(50, '9');
    memcpy(address.data(), "0.0.0.0", 8);
    EXPECT_EQ(SANE_STATUS_GOOD,
              sane_ScanLib_control_option(x.h, OPT_IP_ADDRESS, SANE_ACTION_SET_VALUE,
                                          address.data(), nullptr));
    EXPECT_STREQ("0.0.0.0", x.s->GetStringValue("IPADDRESS"));
}

// --- entry points with scripted discovery and transport ---------------------

std::vector<std::string> g_entries;
// One scripted transport at a time: makeTransport takes it and clears this pointer. TearDown
// deletes any transport that no open took.
scripted::Transport *g_transport = nullptr;

int listEntries(char ***list, int *count, void *)
{
    *count = static_cast<int>(g_entries.size());
    *list = static_cast<char **>(calloc(g_entries.size() + 1, sizeof(char *)));
    // The array is calloc'd with one extra slot, so it ends in a null pointer. Each entry is a
    // strdup copy, and *count has already been set before the loop.
    for (size_t i = 0; i < g_entries.size(); ++i)
        (*list)[i] = strdup(g_entries[i].c_str());
    return 0;
}

// No scanner answers at an address asked for.
int noFamily(const std::string &, const std::string &, std::string &, int, const SaneConfReader *)
{
    // Every family query fails, so no device is found behind a requested address.
    return -1;
}

std::string g_lastOpened;
ICommunication *makeTransport(const char *name, void *, TransportIdentity *identity)
{
    // The name the open asked for is recorded, e.g. "libusb:001:004" for the SANE name
    // "libusb/001/004".
    g_lastOpened = name;
    scripted::Transport *t = g_transport;
    // Clearing the global makes each scripted transport serve one open only. A later open with
    // nothing queued gets null, which the failed-open checks rely on.
    g_transport = nullptr;
    if (t != nullptr)
        t->identify(identity);
    return t;
}

ImagePipeline *makePipeline()
{
    // A new pass-through pipeline on every call.
    return new scripted::PassThroughPipeline();
}

class EntryPoints : public ::testing::Test {
protected:
    // A config directory the fixture writes backend and model files into.
    scripted::ConfigDir conf;
    void SetUp() override
    {
        // The config directory is in the environment before init and before any file is read. The
        // backend and model files are written before any device list or open reads them.
        setenv("SANE_CONFIG_DIR", conf.dir.c_str(), 1);
        ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_init(nullptr, nullptr));
        ScanLib::OverrideBackendName("tessel");
        ScanLib::SetScannerLister(listEntries);
        ScanLib::SetTransportFactory(makeTransport);
        ScanLib::SetPipelineFactory(makePipeline);
        ScanLib::SetFamilyQuery(noFamily);
        conf.writeBackendConf("tessel", "model.cfg");
        // The model file every open reads: command version, box kind 0 and 300 dpi, the values the
        // open tests expect.
        conf.write("model.cfg", "[INTEGERS]\nCOMMANDVERSION=401\nBOXKIND=0\nCURRENTDPI=300\n");
    }
    void TearDown() override
    {
        // exit runs first, so handles still open are closed while the hooks are still set. The
        // hooks are cleared afterwards, so later tests outside the fixture start without them.
        sane_ScanLib_exit();
        delete g_transport;
        g_transport = nullptr;
        ScanLib::SetScannerLister(nullptr);
        ScanLib::SetTransportFactory(nullptr);
        ScanLib::SetPipelineFactory(nullptr);
        ScanLib::SetFamilyQuery(nullptr);
        ScanLib::OverrideBackendName(nullptr);
        unsetenv("SANE_CONFIG_DIR");
    }
};

TEST_F(EntryPoints, DeviceListFromRawEntries)
{
    // Raw entries are vendor/model/name with, for the network, an address and a family number
    // after it. The last entry is the pseudo placeholder.
    g_entries = {"Maker/Model A/libusb:001:004",
                 "Maker/Model N/libnet:00:11:22:33:44:55/192.0.2.10/170",
                 "Maker/Model O/libnet:00:11:22:33:44:66/192.0.2.11/163/extra/more",
                 "Maker/Maker P 10/libnet:00:11:22:33:44:77/192.0.2.12/107",
                 "Maker/MakerQ/libnet:00:11:22:33:44:88/192.0.2.13/107",
                 "NET_PSEUDO_PLACE_HOLDER::"};
    const SANE_Device **list = nullptr;
    // The colons in each raw name become slashes in the SANE device name.
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_get_devices(&list, SANE_FALSE));
    ASSERT_NE(nullptr, list);
    const struct {
        const char *name, *vendor, *model;
    } expected[] = {{"libusb/001/004", "Maker", "Model A"},
                    {"libnet/00/11/22/33/44/55", "Maker", "Model N"},
                    {"libnet/00/11/22/33/44/66", "Maker", "Model O"},
                    // The vendor once, as front ends show the two side by side.
                    {"libnet/00/11/22/33/44/77", "Maker", "P 10"},
                    {"libnet/00/11/22/33/44/88", "Maker", "MakerQ"},
                    {"libnet/SPECIFY_DEVICE", "MFP", "Network"}};
    for (size_t i = 0; i < 6; ++i) {
        ASSERT_NE(nullptr, list[i]);
        EXPECT_STREQ(expected[i].name, list[i]->name);
        EXPECT_STREQ(expected[i].vendor, list[i]->vendor);
        EXPECT_STREQ(expected[i].model, list[i]->model);
        EXPECT_STREQ("Scanner", list[i]->type);
    }
    // The list ends in a null pointer after the six devices.
    EXPECT_EQ(nullptr, list[6]);
    EXPECT_EQ(6, KnownDeviceCount());
    EXPECT_EQ(170, KnownFamilyId("libnet/00/11/22/33/44/55"));
    // Fields past the family number are ignored: the entry with "/extra/more" still gives family
    // 163.
    EXPECT_EQ(163, KnownFamilyId("libnet/00/11/22/33/44/66"));
    EXPECT_EQ("libnet/00/11/22/33/44/55", KnownDeviceAt("192.0.2.10"));

    // A failing discovery keeps the earlier list.
    ScanLib::SetScannerLister([](char ***, int *, void *) { return 3; });
    // The lister's nonzero return fails discovery: INVAL and a null list, while the earlier
    // registry and list stay available.
    const SANE_Device **again = nullptr;
    EXPECT_EQ(SANE_STATUS_INVAL, sane_ScanLib_get_devices(&again, SANE_FALSE));
    EXPECT_EQ(nullptr, again);
    EXPECT_EQ(6, KnownDeviceCount());
    ASSERT_NE(nullptr, KnownDeviceList());
    EXPECT_STREQ("libusb/001/004", KnownDeviceList()[0]->name);

    // sane_exit ends the registry: no list, nothing remembered (here and in
    // the network address book), and no list until the next sane_init.
    NetComm::RememberAddress("libnet:00:11:22:33:44:55", "192.0.2.10");
    // exit clears the device registry and the network address book alike.
    sane_ScanLib_exit();
    EXPECT_EQ("", NetComm::AddressOf("libnet:00:11:22:33:44:55"));
    EXPECT_EQ(nullptr, KnownDeviceList());
    EXPECT_EQ(0, KnownDeviceCount());
    EXPECT_EQ(0, KnownFamilyId("libnet/00/11/22/33/44/55"));
    EXPECT_EQ("", KnownDeviceAt("192.0.2.10"));
    // Even with the lister restored, get_devices is refused until init runs again.
    ScanLib::SetScannerLister(listEntries);
    EXPECT_EQ(SANE_STATUS_INVAL, sane_ScanLib_get_devices(&again, SANE_FALSE));
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_init(nullptr, nullptr));
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_get_devices(&again, SANE_FALSE));
    EXPECT_EQ(6, KnownDeviceCount());
}

// A read on an open handle that was never started has no job to read from:
// INVAL at once, without a command or read sent to the device.
TEST_F(EntryPoints, ReadWithoutStartIsRefusedAtOnce)
{
    // The open takes this transport; t keeps a pointer to it to count what the device saw.
    g_transport = new scripted::Transport();
    scripted::Transport *t = g_transport;
    SANE_Handle h = nullptr;
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_open("libusb/001/004", &h));
    // Whatever the open sent is the baseline: a refused read may add nothing to it.
    const size_t sentAtOpen = t->sent.size();
    SANE_Byte buf[64];
    // len starts nonzero and must come back 0, so a front end never sees stale data as read.
    SANE_Int len = 7;
    EXPECT_EQ(SANE_STATUS_INVAL, sane_ScanLib_read(h, buf, sizeof buf, &len));
    EXPECT_EQ(0, len);
    EXPECT_EQ(sentAtOpen, t->sent.size());
    EXPECT_EQ(0, t->bandReads) << "the read reached the device";
    sane_ScanLib_close(h);
}

// A handle that is not open (closed already, never opened, or left open
// at sane_exit and closed there) gets INVAL, or nothing for the calls that
// return nothing; its memory is never touched (the sanitized build runs
// this test).
TEST_F(EntryPoints, CallsOnAHandleThatIsNotOpenAnswerInval)
{
    // A handle closed normally is no longer reported open.
    g_transport = new scripted::Transport();
    SANE_Handle closed = nullptr;
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_open("libusb/001/004", &closed));
    EXPECT_TRUE(IsOpenHandle(closed));
    sane_ScanLib_close(closed);
    EXPECT_FALSE(IsOpenHandle(closed));

    g_transport = new scripted::Transport();
    SANE_Handle leftOpen = nullptr;
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_open("libusb/001/004", &leftOpen));
    // A second handle, opened and closed while leftOpen stays open, shows that closing one handle
    // does not close another.
    g_transport = new scripted::Transport();
    SANE_Handle other = nullptr;
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_open("libusb/001/004", &other));
    sane_ScanLib_close(other);
    // Nothing is queued, so TearDown has no transport to delete.
    g_transport = nullptr;
    sane_ScanLib_exit();  // closes leftOpen
    EXPECT_FALSE(IsOpenHandle(leftOpen));

    // A zeroed 512-byte block posing as a handle: after every call on it, each word must still be
    // 0.
    long never[64] = {};
    // Closed, closed by exit and never opened must all be answered the same way: INVAL, null
    // descriptor and session, no effect from cancel or close.
    for (SANE_Handle h : {closed, leftOpen, static_cast<SANE_Handle>(never)}) {
        SCOPED_TRACE(h == never ? "never opened" : h == closed ? "closed" : "closed by exit");
        SANE_Byte buf[16];
        SANE_Int len = 7;
        EXPECT_EQ(SANE_STATUS_INVAL, sane_ScanLib_read(h, buf, sizeof(buf), &len));
        EXPECT_EQ(0, len);
        SANE_Word dpi = 0;
        EXPECT_EQ(SANE_STATUS_INVAL, sane_ScanLib_control_option(
                                         h, OPT_RESOLUTION, SANE_ACTION_GET_VALUE, &dpi, nullptr));
        SANE_Int count = 0;
        EXPECT_EQ(SANE_STATUS_INVAL, sane_ScanLib_control_option(
                                         h, OPT_NUM_OPTS, SANE_ACTION_GET_VALUE, &count, nullptr));
        SANE_Parameters p;
        EXPECT_EQ(SANE_STATUS_INVAL, sane_ScanLib_get_parameters(h, &p));
        EXPECT_EQ(SANE_STATUS_INVAL, sane_ScanLib_start(h));
        EXPECT_EQ(nullptr, sane_ScanLib_get_option_descriptor(h, 0));
        EXPECT_EQ(nullptr, SessionOf(h));
        sane_ScanLib_cancel(h);
        // A second close does nothing.
        sane_ScanLib_close(h);  // a second close does nothing
    }
    for (long word : never)
        EXPECT_EQ(0, word) << "the memory behind a handle that was never opened was written";
}

// The table of open handles holds OPEN_HANDLE_CAPACITY: one open more is
// refused with NO_MEM (no handle given), and closing one makes room again.
TEST_F(EntryPoints, OpenPastTheHandleTableIsRefused)
{
    std::vector<std::unique_ptr<ScanHandle>> held;
    for (;;) {
        // A directly constructed handle registers in the open-handle table and reports listed
        // while there is room. The loop stops at the first one refused, which is then deleted.
        std::unique_ptr<ScanHandle> one(new ScanHandle(new ScanLib()));
        if (!one->listed)
            break;
        held.push_back(std::move(one));
    }
    // The held count equals the capacity only when no earlier test left a handle open.
    EXPECT_EQ(static_cast<size_t>(OPEN_HANDLE_CAPACITY), held.size())
        << "handles of earlier tests are still open";
    g_transport = new scripted::Transport();
    SANE_Handle h = nullptr;
    // With the table full, the open fails with NO_MEM and h stays null.
    EXPECT_EQ(SANE_STATUS_NO_MEM, sane_ScanLib_open("libusb/001/004", &h));
    EXPECT_EQ(nullptr, h);
    // Deleting one held handle frees its slot, so the next open succeeds.
    held.pop_back();
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_open("libusb/001/004", &h));
    EXPECT_TRUE(IsOpenHandle(h));
    sane_ScanLib_close(h);
}

// Closing a handle leaves the other open handles working, and a handle
// closed while another thread cancels it is deleted once, after the cancel.
TEST_F(EntryPoints, CloseWhileAnotherThreadCancels)
{
    // The race is repeated, since one round may never overlap the close with a cancel.
    for (int round = 0; round < 20; ++round) {
        g_transport = new scripted::Transport();
        SANE_Handle h = nullptr;
        ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_open("libusb/001/004", &h));
        g_transport = nullptr;
        std::atomic<bool> go(false);
        // The canceller spins until the flag is set, then sends 200 cancels that race the close on
        // the main thread.
        std::thread canceller([&] {
            while (!go.load()) {
            }
            for (int i = 0; i < 200; ++i)
                sane_ScanLib_cancel(h);
        });
        go = true;
        sane_ScanLib_close(h);
        canceller.join();
        // After the join the handle must be gone, with close and every cancel finished.
        EXPECT_FALSE(IsOpenHandle(h));
    }
}

TEST_F(EntryPoints, MissingConfigurationFails)
{
    // With an absent backend name and no config directory, no configuration is found, and the
    // device list is refused.
    ScanLib::OverrideBackendName("tessel-test-absent");
    unsetenv("SANE_CONFIG_DIR");
    const SANE_Device **list = nullptr;
    EXPECT_EQ(SANE_STATUS_INVAL, sane_ScanLib_get_devices(&list, SANE_FALSE));
}

TEST_F(EntryPoints, OpenUsbDeviceAndComputeParameters)
{
    g_transport = new scripted::Transport();
    SANE_Handle h = nullptr;
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_open("libusb/001/004", &h));
    ASSERT_NE(nullptr, h);
    // The SANE name's slashes are turned back into colons for the transport.
    EXPECT_EQ("libusb:001:004", g_lastOpened);
    ScanLib *s = SessionOf(h);
    EXPECT_EQ(1, s->GetIntValue("CONNECTION"));
    EXPECT_TRUE(static_cast<ScanHandle *>(h)->usb);
    EXPECT_EQ(300, static_cast<ScanHandle *>(h)->dpi);
    EXPECT_DOUBLE_EQ(215.9, s->GetDoubleValue("CURRENTBRX"));

    // Black and white, 2551 pixels: 319 bytes per line (rounded up).
    s->SetIntValue("COLORDEPTH", 0);
    // The width limit of 20 in is far past the area, so nothing is cut.
    s->SetDoubleValue("FLATBEDWIDTHLIMIT", 20.0);
    // 2551 pixels at 300 dpi is 2551 * 25.4 / 300, about 215.99 mm. One-bit lines take 2551 / 8 =
    // 318.875 bytes, rounded up to 319.
    s->SetDoubleValue("CURRENTBRX", 2551 * 25.4 / 300);
    SANE_Parameters p;
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_get_parameters(h, &p));
    EXPECT_EQ(2551, p.pixels_per_line);
    EXPECT_EQ(319, p.bytes_per_line);
    EXPECT_EQ(1, p.depth);
    EXPECT_EQ(SANE_FRAME_GRAY, p.format);
    EXPECT_EQ(1, p.last_frame);

    // A preview computes at 75 dpi and scans at 75 dpi too; the option
    // still reads the chosen resolution.
    s->SetIntValue("PREVIEW", 1);
    // Colour at the preview's 75 dpi: 2551 * 75 / 300 = 637.75, giving 638 pixels and 3 bytes per
    // pixel, 1914 bytes per line.
    s->SetIntValue("COLORDEPTH", 2);
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_get_parameters(h, &p));
    EXPECT_EQ(638, p.pixels_per_line);
    EXPECT_EQ(3 * 638, p.bytes_per_line);
    EXPECT_EQ(SANE_FRAME_RGB, p.format);
    // Computing the parameters writes the preview resolution into CURRENTDPI, while the option
    // below still reads 300.
    EXPECT_EQ(75, s->GetIntValue("CURRENTDPI"));
    SANE_Word dpi = 0;
    ASSERT_EQ(SANE_STATUS_GOOD,
              sane_ScanLib_control_option(h, OPT_RESOLUTION, SANE_ACTION_GET_VALUE, &dpi, nullptr));
    EXPECT_EQ(300, dpi);
    // Turning the preview off through the option puts the chosen 300 back into CURRENTDPI.
    SANE_Word off = SANE_FALSE;
    SANE_Int info = 0;
    ASSERT_EQ(SANE_STATUS_GOOD,
              sane_ScanLib_control_option(h, OPT_PREVIEW, SANE_ACTION_SET_VALUE, &off, &info));
    EXPECT_EQ(SANE_INFO_RELOAD_PARAMS, info);
    EXPECT_EQ(300, s->GetIntValue("CURRENTDPI"));
    // The store's PREVIEW flag is set again directly, without going through the option.
    s->SetIntValue("PREVIEW", 1);

    // Start after a page that another page of the job follows: nothing is
    // sent, the transport holds that page already.
    scripted::Transport *usb = static_cast<scripted::Transport *>(s->GetIO());
    usb->pipeline = new scripted::PassThroughPipeline();
    s->SetPipeline(usb->pipeline);
    usb->image = {{0, 500, true}};
    unsigned char band[100];
    int got = -1;
    // One acquire of the scripted band leaves the job with a page that follows.
    ASSERT_EQ(SL_STATUS_GOOD, s->AcquireImage(band, sizeof(band), &got));
    ASSERT_TRUE(s->JobPageFollows());
    size_t sent = static_cast<scripted::Transport *>(s->GetIO())->sent.size();
    // A start with a page already held sends no command and clears the follow flag.
    EXPECT_EQ(SANE_STATUS_GOOD, sane_ScanLib_start(h));
    EXPECT_FALSE(s->JobPageFollows());
    EXPECT_EQ(sent, static_cast<scripted::Transport *>(s->GetIO())->sent.size());

    // That start has a page to hand out: it can be polled.
    SANE_Int fd = -1;
    // In non-blocking mode a started handle offers a file descriptor to poll.
    EXPECT_EQ(SANE_STATUS_GOOD, sane_ScanLib_set_io_mode(h, SANE_TRUE));
    EXPECT_EQ(SANE_STATUS_GOOD, sane_ScanLib_get_select_fd(h, &fd));
    EXPECT_GE(fd, 0);
    sane_ScanLib_close(h);
}

TEST_F(EntryPoints, PanelChoicesBecomeTheOptionValuesOfTheOpenedHandle)
{
    // A 500-set scanner whose panel chose 600 dpi grey: the scan-parameters
    // reply is fetched while the handle opens.
    conf.write("model.cfg", "[INTEGERS]\nCOMMANDVERSION=500\nBOXKIND=0\nCURRENTDPI=300\n"
                            "COLORDEPTH=2\n");
    // The variable is set only around the open and unset right after, so it cannot leak into later
    // tests even if the open fails.
    setenv("SCAN_ENABLE_DEMON", "1", 1);
    scripted::Transport *t = new scripted::Transport();
    scripted::Bytes panel(33, 0);
    panel[0] = 0x04;                                                                  // 600 dpi
    panel[4] = 2;                                                                     // grey
    // Scripted replies are queued per command index in the transport.
    t->replies[6].push_back(scripted::Bytes{0x1B, 0x44, 0x04, 0, 0, 0, 0, 0, 0, 0});  // awake
    t->replies[8].push_back(scripted::classicReply(11, 0, 0, panel));
    g_transport = t;
    SANE_Handle h = nullptr;
    const SANE_Status opened = sane_ScanLib_open("libusb/001/004", &h);
    unsetenv("SCAN_ENABLE_DEMON");
    ASSERT_EQ(SANE_STATUS_GOOD, opened);
    ScanLib *s = SessionOf(h);
    // The panel query is sent exactly once during the open.
    EXPECT_EQ(1, t->count(8));
    // The panel's grey and 600 dpi override the config file's COLORDEPTH 2 and CURRENTDPI 300.
    EXPECT_EQ(1, s->GetIntValue("COLORDEPTH"));
    EXPECT_EQ(600, static_cast<ScanHandle *>(h)->dpi);
    // The open consumed the panel settings, so a second take finds nothing.
    EXPECT_FALSE(s->TakePanelSettings().has_value()) << "taken by the open";
    sane_ScanLib_close(h);
}

TEST_F(EntryPoints, TheWidthAStartTrimmedIsTheWidthOfTheParameters)
{
    scripted::Transport *t = new scripted::Transport();
    t->replies[1].push_back(scripted::classicReply(4));  // status: flatbed ready
    t->replies[3].push_back(scripted::classicReply(5));  // locked
    t->replies[4].push_back(scripted::classicReply(1));  // started
    g_transport = t;
    SANE_Handle h = nullptr;
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_open("libusb/001/004", &h));
    ScanLib *s = SessionOf(h);
    s->SetStringValue("USERNAME", "scan");
    s->SetStringValue("PROFILENAME", "docs");
    // A 10 in limit (254 mm) leaves the 216 mm width uncut before the start.
    s->SetDoubleValue("FLATBEDWIDTHLIMIT", 10.0);
    s->SetDoubleValue("CURRENTBRX", 216.0);
    ASSERT_EQ(300, s->GetIntValue("CURRENTDPI"));
    SANE_Parameters p;
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_get_parameters(h, &p));
    // 216 mm at 300 dpi is 216 / 25.4 * 300, about 2551.2, giving 2551 pixels.
    EXPECT_EQ(2551, p.pixels_per_line);  // 216 mm

    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_start(h));
    // The start trims the width to 215 mm: 215 / 25.4 * 300 is about 2539.4, so both the
    // parameters and the communication layer give 2539.
    EXPECT_DOUBLE_EQ(215.0, s->GetDoubleValue("CURRENTBRX"));
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_get_parameters(h, &p));
    EXPECT_EQ(2539, p.pixels_per_line);  // 215 mm, as the lock command asked
    EXPECT_EQ(2539, s->GetComm()->getPixelPerLine());
    sane_ScanLib_cancel(h);
    sane_ScanLib_close(h);
}

TEST_F(EntryPoints, NetworkParametersAndFailedOpen)
{
    scripted::Transport *t = new scripted::Transport();
    g_transport = t;
    g_transport->local = 0;
    SANE_Handle h = nullptr;
    // A network open by SANE name.
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_open("libnet/00/11/22/33/44/77", &h));
    ScanLib *s = SessionOf(h);
    EXPECT_EQ(0, s->GetIntValue("CONNECTION"));
    EXPECT_STREQ("192.0.2.7", s->GetStringValue("IPADDRESS"));
    s->SetIntValue("COLORDEPTH", 0);
    // The parameters are those of the page the transport read last.
    NetPageResult page;
    // Network parameters come from the page the transport read last, not from the corners.
    page.pixelsPerLine = 2551;
    page.lines = 3300;
    page.dpi = 300;
    t->page = page;
    SANE_Parameters p;
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_get_parameters(h, &p));
    EXPECT_EQ(2551, p.pixels_per_line);
    EXPECT_EQ(3300, p.lines);
    // 2551 one-bit pixels need ceil(2551 / 8) = 319 bytes.
    EXPECT_EQ(319, p.bytes_per_line) << "2551 one-bit pixels need 319 whole bytes";
    // The area is cut out at the resolution the page has, which need not be
    // the one asked for: an inch from the left edge is 600 pixels here.
    ASSERT_NE(600, s->GetIntValue("CURRENTDPI"));
    // The page's 600 dpi, not CURRENTDPI, converts the top-left: 25.4 mm is one inch, 600 pixels,
    // so 2551 - 600 = 1951.
    page.dpi = 600;
    t->page = page;
    static_cast<ScanHandle *>(h)->tlx = 25.4;
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_get_parameters(h, &p));
    EXPECT_EQ(2551 - 600, p.pixels_per_line);
    // The top-left goes back to 0, so the next page's width is reported whole.
    static_cast<ScanHandle *>(h)->tlx = 0.0;
    page.pixelsPerLine = 100;
    page.lines = 50;
    t->page = page;
    // Grey at 100 pixels gives 100 bytes per line, one per pixel.
    s->SetIntValue("COLORDEPTH", 1);
    t->pipeline = new scripted::PassThroughPipeline();
    s->SetPipeline(t->pipeline);
    t->image = {{0, 500, true}};
    unsigned char band[100];
    int got = -1;
    // After one acquire another page follows, yet the current page still reports last_frame 1.
    ASSERT_EQ(SL_STATUS_GOOD, s->AcquireImage(band, sizeof(band), &got));
    ASSERT_TRUE(s->JobPageFollows());
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_get_parameters(h, &p));
    EXPECT_EQ(100, p.pixels_per_line);
    EXPECT_EQ(50, p.lines);
    EXPECT_EQ(100, p.bytes_per_line);
    EXPECT_EQ(1, p.last_frame) << "a page is its own last frame, also when another page follows";

    SANE_Byte buf[16];
    SANE_Int len = 99;
    // A null buffer is refused and len is set to 0.
    EXPECT_EQ(SANE_STATUS_INVAL, sane_ScanLib_read(h, nullptr, 16, &len));
    EXPECT_EQ(0, len);
    sane_ScanLib_close(h);

    // No device behind the name: no handle.
    SANE_Handle none = reinterpret_cast<SANE_Handle>(0x1);
    // Nothing is queued, so makeTransport gives null. The open reports DEVICE_BUSY and leaves the
    // caller's handle variable untouched.
    EXPECT_EQ(SANE_STATUS_DEVICE_BUSY, sane_ScanLib_open("libusb/009/009", &none));
    EXPECT_EQ(reinterpret_cast<SANE_Handle>(0x1), none);
    (void)buf;

    // A Quor scanner (family 170 in the device list) that does not answer
    // its properties command: an I/O error, not the transport's code.
    g_entries = {"Maker/Model N/libnet:00:11:22:33:44:55/192.0.2.10/170"};
    // Listing again registers family 170, so the open below treats the device as Quor. A scripted
    // transport with no replies makes the properties command fail, which is reported as IO_ERROR.
    const SANE_Device **list = nullptr;
    ASSERT_EQ(SANE_STATUS_GOOD, sane_ScanLib_get_devices(&list, SANE_FALSE));
    g_transport = new scripted::Transport();
    g_transport->local = 0;
    EXPECT_EQ(SANE_STATUS_IO_ERROR, sane_ScanLib_open("libnet/00/11/22/33/44/55", &none));
}

TEST(EntryPointsInit, VersionCode)
{
    SANE_Int version = 0;
    // The version code is written only when a pointer is given.
    EXPECT_EQ(SANE_STATUS_GOOD, sane_ScanLib_init(&version, nullptr));
    EXPECT_EQ(0x01000001, version);
    // A second init without exit still succeeds, and the version pointer may be null.
    EXPECT_EQ(SANE_STATUS_GOOD, sane_ScanLib_init(nullptr, nullptr));
}

}  // namespace
