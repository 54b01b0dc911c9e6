// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_SANEINTERFACE_H
#define TESSEL_BACKEND_SANEINTERFACE_H

// The SANE interface layer: the device list, the option table and the
// translation of each SANE call into calls on a scan session (ScanLib).

#include <sane/sane.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ScanLib;

enum SaneOptionNumber {
    OPT_NUM_OPTS = 0,
    OPT_SCANNER_GROUP = 1,
    OPT_IP_ADDRESS = 2,
    OPT_INTERFACE = 3,
    OPT_PROFILE_GROUP = 4,
    OPT_USER_NAME = 5,
    OPT_PROFILE_NAME = 6,
    OPT_IMAGE_GROUP = 7,
    OPT_CONTENT_TYPE = 8,
    OPT_RESOLUTION = 9,
    OPT_MODE = 10,
    OPT_DOC_SOURCE = 11,
    OPT_PAGE_SIZE = 12,
    OPT_ORIENTATION = 13,
    OPT_SCAN_SIDE = 14,
    OPT_SCAN_NOW = 15,
    OPT_SCAN_SOURCE = 16,
    OPT_ADVANCED_GROUP = 17,
    OPT_BRIGHTNESS = 18,
    OPT_CONTRAST = 19,
    OPT_ADVANCE_IMAGING_GROUP = 20,
    OPT_MIRRORIMAGE = 21,
    OPT_NEGATIVEIMAGE = 22,
    OPT_BLNKPGREMOVAL = 23,
    OPT_COLORDROPOUT = 24,
    OPT_COLORDROPOUTTHRESHOLD = 25,
    OPT_BKGREMOVAL = 26,
    OPT_RESET = 27,
    OPT_NUM_OPTIONS = 28,
    // Options under the names front ends look for; they mirror options of
    // the table above and come after it so that its numbers stay.
    OPT_STANDARD_GROUP = 28,
    OPT_STD_RESOLUTION = 29,
    OPT_TL_X = 30,
    OPT_TL_Y = 31,
    OPT_BR_X = 32,
    OPT_BR_Y = 33,
    OPT_PREVIEW = 34,
    OPT_TOTAL = 35
};

// The device registry: the device list handed to the front end and what it
// taught about each device (its family ID, the device at a network
// address). sane_init makes it and sane_exit ends it; without it
// sane_get_devices answers INVAL and nothing is remembered. Its calls may
// come from several threads (one per handle).
int KnownDeviceCount();                                 // entries of the current list
const SANE_Device *const *KnownDeviceList();            // NULL when there is none
int KnownFamilyId(const std::string &name);             // 0 when unknown
std::string KnownDeviceAt(const std::string &address);  // "" when unknown

// Capacities of the lists a handle builds from its scanner.
static const int PAGE_LIST_CAPACITY = 30;  // names, terminating NULL included
static const int BR_LIST_CAPACITY = 40;
static const int CUSTOM_SIZE_CAPACITY = 10;
static const int QUOR_PAGE_CAPACITY = 100;
// Original types reported by a classic USB scanner that the content-source
// list takes; further names are dropped and logged.
static const int USB_DOC_SOURCE_NAMES = 9;

// A page-size list: names (NULL-terminated) and the bottom-right corner of
// each size in millimetres (the top-left corner is 0,0).
struct UsbPageTable {
    SANE_String_Const names[PAGE_LIST_CAPACITY];
    double brx[BR_LIST_CAPACITY];
    double bry[BR_LIST_CAPACITY];
    int count;
};

// Everything one open handle owns: the scan session and the option table
// built for it, with the value lists the table points into. The SANE handle
// given to the front end is a pointer to this object; two handles open at
// once share nothing but the device list.
//
// Every handle enters the table of open handles when it is made and leaves
// it when it is deleted; each entry point looks its handle up there first,
// so that a handle already closed (or never opened) gets INVAL and its
// freed memory is never touched.
class AreaCut;

struct ScanHandle {
    explicit ScanHandle(ScanLib *owned, bool usbDevice = false, bool pseudoDevice = false);
    ~ScanHandle();
    ScanHandle(const ScanHandle &) = delete;
    ScanHandle &operator=(const ScanHandle &) = delete;

    std::unique_ptr<ScanLib> session;
    bool listed;  // in the table of open handles (false: the table is full)
    bool usb;     // a USB device
    bool pseudo;  // the network placeholder device
    int dpi;      // the resolution the front end chose; restored after temporary changes

    SANE_Option_Descriptor opt[OPT_TOTAL];
    // Corners of the entries of the page-size option's current list.
    const double *brx;
    const double *bry;

    // USB page-size lists: box kind other than 1, and the ADF and flatbed
    // lists of box kind 1 (ScannerModel::usbPageNames); each holds the
    // fixed sizes, then the custom ones.
    UsbPageTable pssdPages;
    UsbPageTable isdAdfPages;
    UsbPageTable isdFlatbedPages;
    std::string customNames[CUSTOM_SIZE_CAPACITY];
    double customWidth[CUSTOM_SIZE_CAPACITY];
    double customHeight[CUSTOM_SIZE_CAPACITY];
    int customCount;
    // Corners of a Quor scanner's page list, from the network sizes.
    double quorBrx[QUOR_PAGE_CAPACITY];
    double quorBry[QUOR_PAGE_CAPACITY];

    std::vector<SANE_Word> usbResolutions;  // word list: count, then values
    SANE_String_Const usbModes[4];
    std::string docSourceNames[USB_DOC_SOURCE_NAMES];
    SANE_String_Const docSources[USB_DOC_SOURCE_NAMES + 1];
    SANE_String_Const usbSources[4];
    // Quor scanners: the sources they report, "ADF Duplex" added where the
    // feeder scans both sides.
    std::vector<SANE_String_Const> quorSources;

    // Ranges of the geometry options, the corner a front end asked for
    // through br-x/br-y (negative: none asked since the size was chosen),
    // and the top-left corner (mm) of the area cut out of the page.
    SANE_Range tlxRange;
    SANE_Range tlyRange;
    SANE_Range brxRange;
    SANE_Range bryRange;
    double wantBrx;
    double wantBry;
    double tlx;
    double tly;

    // From a good sane_start until the page's read ends (EOF, error or
    // cancel) or sane_cancel: the scan's settings may not change then, so
    // the parameters keep describing the data being delivered. Atomic:
    // sane_cancel may clear it from a signal handler.
    std::atomic<bool> scanning;
    // From a good sane_start until a start fails: a read before any start
    // has no job to read from and is refused without device traffic.
    bool jobStarted;
    // USB: the bytes the page's parameters promise (0: not checked) and the
    // bytes handed out so far; a page that ends short is an I/O error.
    long long pageExpected;
    long long pageDelivered;
    // From a good sane_start: the area of the page handed out, where it is
    // not the whole page (the device scans whole sizes from the origin).
    std::unique_ptr<AreaCut> cut;
};

// At most this many handles are open at once; sane_open answers NO_MEM
// past it.
static const int OPEN_HANDLE_CAPACITY = 128;

// The session behind an open SANE handle (NULL for NULL and for a handle
// that is not open).
ScanLib *SessionOf(SANE_Handle handle);
// Whether the handle is open (in the table of open handles).
bool IsOpenHandle(SANE_Handle handle);

SANE_Status sane_ScanLib_init(SANE_Int *version_code, SANE_Auth_Callback authorize);
void sane_ScanLib_exit(void);
SANE_Status sane_ScanLib_get_devices(const SANE_Device ***device_list, SANE_Bool local_only);
SANE_Status sane_ScanLib_open(SANE_String_Const name, SANE_Handle *handle);
void sane_ScanLib_close(SANE_Handle handle);
const SANE_Option_Descriptor *sane_ScanLib_get_option_descriptor(SANE_Handle handle, SANE_Int n);
SANE_Status sane_ScanLib_control_option(SANE_Handle handle, SANE_Int n, SANE_Action action,
                                        void *value, SANE_Int *info);
SANE_Status sane_ScanLib_get_parameters(SANE_Handle handle, SANE_Parameters *params);
SANE_Status sane_ScanLib_start(SANE_Handle handle);
SANE_Status sane_ScanLib_read(SANE_Handle handle, SANE_Byte *buf, SANE_Int max_length,
                              SANE_Int *length);
void sane_ScanLib_cancel(SANE_Handle handle);
SANE_Status sane_ScanLib_set_io_mode(SANE_Handle handle, SANE_Bool non_blocking);
SANE_Status sane_ScanLib_get_select_fd(SANE_Handle handle, SANE_Int *fd);

// Option table and value lists of a handle.
void GetListValues(ScanHandle &handle);
void InitOptions(ScanHandle &handle);
void UpdateOptions(ScanLib *session);
SANE_Status CheckValue(const SANE_Option_Descriptor *opt, void *value, SANE_Int *info);
SANE_String_Const search_string_list(const SANE_String_Const *list, SANE_String_Const text);
bool isValidIPBasic(const char *text);

// The network page-size table (fixed), used for Quor page lists and the
// Quor scan area.
struct PageSizeTable {
    const SANE_String_Const *names;
    const double *brx;
    const double *bry;
};
PageSizeTable GetNetworkPageSizeTable();

#endif
