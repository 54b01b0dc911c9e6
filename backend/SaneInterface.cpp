#include "backend/SaneInterface.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend/ScanLib.h"
#include "backend/config/CLogger.h"
#include "backend/config/ConfigReader.h"
#include "backend/config/SaneMapUtility.h"

#define SANE_INTERFACE_START "::::::::::::::: SANEINTERFACE START ::::::::::::::: "
#define SANE_INTERFACE_END "::::::::::::::: SANEINTERFACE END ::::::::::::::: "

// ---------------------------------------------------------------------------
// Process-wide state
// ---------------------------------------------------------------------------

const SANE_Device **g_pDeviceListPtr = nullptr;
int iNum = 0;
std::map<std::string, int> DeviceNameFamilyIDMap;
std::map<std::string, std::string> IPAddressDeviceNameMap;
int iUsb = 0;
int iPseudo = 0;
int iDpi = 0;
SANE_Option_Descriptor m_opt[OPT_NUM_OPTIONS];
double *BRX_list = nullptr;
double *BRY_list = nullptr;

namespace {

const int STRING_OPTION_SIZE = 50;
const char PLACEHOLDER_ENTRY[] = "NET_PSEUDO_PLACE_HOLDER::";

// ---------------------------------------------------------------------------
// Fixed value lists
// ---------------------------------------------------------------------------

SANE_String_Const content_type_list[] = {"Text", "Text/Graphics", "Photo", nullptr};
SANE_String_Const net_mode_list[] = {"1-bit Black & White", "8-bit Grayscale", "24-bit Color",
                                     nullptr};
SANE_String_Const usb_scan_source_list[] = {"Flatbed", "ADF", nullptr};
SANE_String_Const net_scan_source_list[] = {"Single Page", "Multiple Pages", nullptr};
SANE_String_Const net_orientation_list[] = {"Portrait", "Landscape", nullptr};
SANE_String_Const usb_orientation_list[] = {"Portrait", nullptr};
SANE_String_Const colordropout_list[] = {"None", "Red", "Green", "Blue", nullptr};
SANE_String_Const isd_bkgremoval_list[] = {"Off", "Auto", "Mild", "Moderate", "Strong", nullptr};
SANE_String_Const net_doc_source_list[] = {"BW Laser",     "Color Laser", "Inkjet Plain",
                                           "Inkjet Glossy", "Retail Photo", "Photo",
                                           "Magazine",     "Newspaper",   "Brochure",
                                           "Auto/Other",   nullptr};
SANE_String_Const isd_usb_doc_source_list[] = {"BW Laser",     "Color Laser", "Inkjet Plain",
                                               "Inkjet Glossy", "Retail Photo", "Magazine",
                                               "Newspaper",    "Brochure",    nullptr};
SANE_Word net_resolution_list[] = {7, 75, 150, 200, 300, 400, 600, 1200};
SANE_Word old_pssd_usb_resolution_list[] = {3, 150, 200, 300};

SANE_Range pssd_brightness_range = {SANE_FIX(1), SANE_FIX(9), SANE_FIX(1)};
SANE_Range isd_brightness_range = {SANE_FIX(-2), SANE_FIX(2), SANE_FIX(1)};
SANE_Range pssd_contrast_range = {SANE_FIX(0), SANE_FIX(5), SANE_FIX(1)};
SANE_Range isd_contrast_range = {SANE_FIX(-2), SANE_FIX(2), SANE_FIX(1)};
SANE_Range pssd_bkgremoval_range = {SANE_FIX(-4), SANE_FIX(4), SANE_FIX(1)};
SANE_Range colordropoutthreshold_range = {SANE_FIX(0), SANE_FIX(254), SANE_FIX(1)};

// ---------------------------------------------------------------------------
// Page sizes
// ---------------------------------------------------------------------------

const char OFICIO_MEXICO[] = "Oficio M\xc3\xa9xico";

struct PageSize {
    const char *name;
    double x;
    double y;
};

const PageSize kPageSizes[] = {
    {"Letter", 215.9, 279.4},    {"Executive", 184.2, 266.7}, {"Legal", 215.9, 355.6},
    {"A3", 297, 420},            {"A4", 210, 297},            {"A5", 148, 210},
    {"A6", 105, 148},            {"B4", 257, 364},            {"B5", 182, 257},
    {"Tabloid", 279.4, 431.8},   {"Folio", 215.9, 330.2},     {"Statement", 139.7, 215.9},
    {"3x5 Photo", 76.2, 127},    {"4x6 Photo", 101.6, 152.4}, {"3.5x5 in", 88.9, 127},
    {"4x8 in", 101.6, 203.2},    {"5x7 in", 127, 177.8},      {"8x10 in", 203.2, 254},
    {"L", 89, 127},              {"2L", 127, 178},            {"Hagaki", 100, 148},
    {"9x13 cm", 90, 130},        {"10x15 cm", 100, 150},      {"10x20 cm", 100, 200},
    {"13x18 cm", 130, 180},      {"20x25 cm", 200, 250},      {"Business Card", 51, 89},
    {OFICIO_MEXICO, 215.9, 340.4},
};

bool lookupSize(const char *name, bool boxKind1, double *x, double *y)
{
    for (const PageSize &p : kPageSizes) {
        if (strcmp(p.name, name) == 0) {
            *x = p.x;
            *y = p.y;
            if (boxKind1 && strcmp(name, "A4") == 0)
                *x = 210.3;
            return true;
        }
    }
    *x = 0.0;
    *y = 0.0;
    return false;
}

SANE_String_Const net_page_size_list[] = {
    "Letter",   "Executive", "Legal",    "A3",       "A4",          "A5",
    "A6",       "B4",        "B5",       "Tabloid",  "Folio",       "Statement",
    "3x5 Photo", "4x6 Photo", "3.5x5 in", "4x8 in",  "5x7 in",      "8x10 in",
    "L",        "2L",        "Hagaki",   "9x13 cm",  "10x15 cm",    "10x20 cm",
    "13x18 cm", "20x25 cm",  "Business Card", "Book Original", "Auto Size", "Mixed Size",
    "Universal", OFICIO_MEXICO, "Custom Scan 1", "Custom Scan 2", "Custom Scan 3",
    "Custom Scan 4", "Custom Scan 5", "Custom Scan 6", nullptr};
const int NET_PAGE_SIZES = 38;
double net_brx_list[NET_PAGE_SIZES];
double net_bry_list[NET_PAGE_SIZES];

const char *const kPssdNames[] = {"Letter",        "Executive",     "Legal",     "A3",
                                  "A4",            "A5",            "A6",        "B4",
                                  "B5",            "Tabloid",       "Folio",     "Statement",
                                  "3x5 Photo",     "4x6 Photo",     "Business Card",
                                  "Book Original", "Auto Size",     "Mixed Size", "Universal",
                                  OFICIO_MEXICO};
const char *const kIsdAdfNames[] = {"Letter", "Executive", "Legal",   "A4",       "A5",
                                    "B5",     "Folio",     "8x10 in", "20x25 cm", OFICIO_MEXICO};
const char *const kIsdFlatbedNames[] = {
    "Letter", "Executive", "Legal",    "A4",       "A5",       "A6",      "B5",
    "Folio",  "Statement", "3x5 Photo", "4x6 Photo", "3.5x5 in", "4x8 in", "5x7 in",
    "8x10 in", "L",        "2L",       "Hagaki",   "9x13 cm",  "10x15 cm", "10x20 cm",
    "13x18 cm", "20x25 cm", "Business Card", OFICIO_MEXICO};

// Capacities of the USB lists.
const int PAGE_LIST_CAPACITY = 30;   // names, terminating NULL included
const int BR_LIST_CAPACITY = 40;
const int CUSTOM_SIZE_CAPACITY = 10;
const int DEFAULT_CUSTOM_NAMES = 6;

struct UsbPageTable {
    SANE_String_Const names[PAGE_LIST_CAPACITY];
    double brx[BR_LIST_CAPACITY];
    double bry[BR_LIST_CAPACITY];
    int count;
};

UsbPageTable pssd_page_size_list;
UsbPageTable isd_adf_page_size_list;
UsbPageTable isd_flatbed_page_size_list;

std::string customSize_list[CUSTOM_SIZE_CAPACITY];
double customSize_Width[CUSTOM_SIZE_CAPACITY];
double customSize_Height[CUSTOM_SIZE_CAPACITY];
int customSize_count = 0;

// Page-size corners of a Quor session's page list.
const int QUOR_PAGE_CAPACITY = 100;
double quor_brx_list[QUOR_PAGE_CAPACITY];
double quor_bry_list[QUOR_PAGE_CAPACITY];

// Lists built from the scanner's answers.
SANE_Word *usb_resolution_list = nullptr;
SANE_String_Const usb_mode_list[4] = {nullptr, nullptr, nullptr, nullptr};
const int USB_DOC_SOURCE_CAPACITY = 12;
std::string usb_doc_source_names[USB_DOC_SOURCE_CAPACITY];
SANE_String_Const pssd_usb_doc_source_list[USB_DOC_SOURCE_CAPACITY] = {nullptr};
int usb_doc_source_count = 0;

void fillFixed(UsbPageTable &table, const char *const *names, int count, bool boxKind1)
{
    table.count = 0;
    for (int i = 0; i < count && i < PAGE_LIST_CAPACITY - 1; ++i) {
        table.names[i] = names[i];
        lookupSize(names[i], boxKind1, &table.brx[i], &table.bry[i]);
        table.count = i + 1;
    }
    table.names[table.count] = nullptr;
}

void initTables()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (int i = 0; i < NET_PAGE_SIZES; ++i)
        lookupSize(net_page_size_list[i], false, &net_brx_list[i], &net_bry_list[i]);
    fillFixed(pssd_page_size_list, kPssdNames, 20, false);
    fillFixed(isd_adf_page_size_list, kIsdAdfNames, 10, true);
    fillFixed(isd_flatbed_page_size_list, kIsdFlatbedNames, 25, true);
    BRX_list = net_brx_list;
    BRY_list = net_bry_list;
}

int listCount(const SANE_String_Const *list)
{
    int n = 0;
    while (list != nullptr && list[n] != nullptr)
        ++n;
    return n;
}

int listIndex(const SANE_String_Const *list, const char *text)
{
    for (int i = 0; list != nullptr && text != nullptr && list[i] != nullptr; ++i)
        if (strcmp(list[i], text) == 0)
            return i;
    return -1;
}

// Entry at index, or NULL when the list has no such entry.
SANE_String_Const listEntry(const SANE_String_Const *list, int index)
{
    if (list == nullptr || index < 0 || index >= listCount(list))
        return nullptr;
    return list[index];
}

const SANE_String_Const *stringList(int option)
{
    if (m_opt[option].constraint_type != SANE_CONSTRAINT_STRING_LIST)
        return nullptr;
    return m_opt[option].constraint.string_list;
}

void copyText(void *value, const char *text, int size)
{
    if (size <= 0)
        return;
    char *out = static_cast<char *>(value);
    strncpy(out, text != nullptr ? text : "", size - 1);
    out[size - 1] = '\0';
}

bool isUsbSession()
{
    return iUsb == 1;
}

int boxKindOf(ScanLib *s)
{
    return s->GetIntValue("BOXKIND");
}

UsbPageTable &currentUsbTable(ScanLib *s)
{
    if (boxKindOf(s) != 1)
        return pssd_page_size_list;
    return s->GetIntValue("SCAN_SOURCE") == 1 ? isd_adf_page_size_list
                                                : isd_flatbed_page_size_list;
}

void setActive(int option, bool active)
{
    if (active)
        m_opt[option].cap &= ~SANE_CAP_INACTIVE;
    else
        m_opt[option].cap |= SANE_CAP_INACTIVE;
}

void makeBool(int option)
{
    m_opt[option].type = SANE_TYPE_BOOL;
    m_opt[option].size = sizeof(SANE_Word);
    m_opt[option].constraint_type = SANE_CONSTRAINT_NONE;
    m_opt[option].constraint.string_list = nullptr;
}

void setStringList(int option, const SANE_String_Const *list)
{
    m_opt[option].type = SANE_TYPE_STRING;
    m_opt[option].size = STRING_OPTION_SIZE;
    m_opt[option].constraint_type = SANE_CONSTRAINT_STRING_LIST;
    m_opt[option].constraint.string_list = list;
}

void setRange(int option, const SANE_Range *range)
{
    m_opt[option].type = SANE_TYPE_FIXED;
    m_opt[option].size = sizeof(SANE_Word);
    m_opt[option].constraint_type = SANE_CONSTRAINT_RANGE;
    m_opt[option].constraint.range = range;
}

const SANE_String_Const *storeList(ScanLib *s, const char *name)
{
    return static_cast<const SANE_String_Const *>(s->GetListValue(name));
}

template <typename T> const T *storeSlot(ScanLib *s, const char *name)
{
    void *slot = s->GetListValue(name);
    if (slot == nullptr)
        return nullptr;
    return *static_cast<T **>(slot);
}

void pointPageSizes(const SANE_String_Const *names, double *brx, double *bry)
{
    setStringList(OPT_PAGE_SIZE, names);
    BRX_list = brx;
    BRY_list = bry;
}

void pointUsbPageTable(UsbPageTable &table)
{
    pointPageSizes(table.names, table.brx, table.bry);
}

// Quor page lists get their corners from the network table.
void pointQuorPageList(const SANE_String_Const *names)
{
    int n = listCount(names);
    for (int i = 0; i < n && i < QUOR_PAGE_CAPACITY; ++i) {
        int k = listIndex(net_page_size_list, names[i]);
        quor_brx_list[i] = k >= 0 ? net_brx_list[k] : 0.0;
        quor_bry_list[i] = k >= 0 ? net_bry_list[k] : 0.0;
    }
    pointPageSizes(names, quor_brx_list, quor_bry_list);
}

const char *optionName(int n)
{
    static const char *const names[OPT_NUM_OPTIONS] = {
        "OPT_NUM_OPTS",      "OPT_SCANNER_GROUP",  "OPT_IP_ADDRESS",    "OPT_INTERFACE",
        "OPT_PROFILE_GROUP", "OPT_USER_NAME",      "OPT_PROFILE_NAME",  "OPT_IMAGE_GROUP",
        "OPT_CONTENT_TYPE",  "OPT_RESOLUTION",     "OPT_MODE",          "OPT_DOC_SOURCE",
        "OPT_PAGE_SIZE",     "OPT_ORIENTATION",    "OPT_SCAN_SIDE",     "OPT_SCAN_NOW",
        "OPT_SCAN_SOURCE",   "OPT_ADVANCED_GROUP", "OPT_BRIGHTNESS",    "OPT_CONTRAST",
        "OPT_ADVANCE_IMAGING_GROUP", "OPT_MIRRORIMAGE", "OPT_NEGATIVEIMAGE", "OPT_BLNKPGREMOVAL",
        "OPT_COLORDROPOUT",  "OPT_COLORDROPOUTTHRESHOLD", "OPT_BKGREMOVAL", "OPT_RESET"};
    return (n >= 0 && n < OPT_NUM_OPTIONS) ? names[n] : "OPT_UNKNOWN";
}

bool isQuorFamily(int familyId)
{
    return familyId > QUOR_FAMILY_ID_LIMIT;
}

int familyIdOf(const std::string &name)
{
    auto it = DeviceNameFamilyIDMap.find(name);
    return it == DeviceNameFamilyIDMap.end() ? 0 : it->second;
}

std::string slashesToColons(const std::string &name)
{
    std::string out = name;
    for (char &c : out)
        if (c == '/')
            c = ':';
    return out;
}

void freeDeviceList()
{
    CLogger log;
    if (g_pDeviceListPtr != nullptr) {
        for (int i = 0; i < iNum; ++i) {
            const SANE_Device *d = g_pDeviceListPtr[i];
            if (d == nullptr)
                continue;
            log.log_debug(CLOG_PREFIX "cleaning device %d/%d...", CLOG_ARGS, i + 1, iNum);
            free(const_cast<char *>(d->name));
            free(const_cast<char *>(d->vendor));
            free(const_cast<char *>(d->model));
            delete d;
        }
        free(g_pDeviceListPtr);
    }
    g_pDeviceListPtr = nullptr;
    iNum = 0;
}

SANE_Device *makeDevice(const char *entry)
{
    SANE_Device *d = new SANE_Device();
    d->type = "Scanner";
    if (strstr(entry, PLACEHOLDER_ENTRY) != nullptr) {
        d->vendor = strdup("MFP");
        d->model = strdup("Network");
        d->name = strdup("libnet/SPECIFY_DEVICE");
        return d;
    }
    std::string fields[5];
    int field = 0;
    for (const char *p = entry; *p != '\0'; ++p) {
        if (*p == '/') {
            if (++field >= 5)
                break;
            continue;
        }
        fields[field] += *p;
    }
    std::string name = fields[2];
    for (char &c : name)
        if (c == ':')
            c = '/';
    int familyId = atoi(fields[4].c_str());
    DeviceNameFamilyIDMap.insert(std::make_pair(name, familyId));
    IPAddressDeviceNameMap.insert(std::make_pair(fields[3], name));
    d->vendor = strdup(fields[0].c_str());
    d->model = strdup(fields[1].c_str());
    d->name = strdup(name.c_str());
    return d;
}

// Word stored from a fixed-point option value: value / 65536 rounded down.
int fromFixed(SANE_Word v)
{
    return v >> SANE_FIXED_SCALE_SHIFT;
}

} // namespace

// ---------------------------------------------------------------------------
// Lists shared with the device property reader
// ---------------------------------------------------------------------------

void ClearUsbDocSourceList()
{
    for (int i = 0; i < USB_DOC_SOURCE_CAPACITY; ++i) {
        usb_doc_source_names[i].clear();
        pssd_usb_doc_source_list[i] = nullptr;
    }
    usb_doc_source_count = 0;
}

int AddUsbDocSourceName(const char *name)
{
    if (name == nullptr)
        return 0;
    if (usb_doc_source_count >= USB_DOC_SOURCE_NAMES) {
        CLogger log;
        log.log_debug(CLOG_PREFIX "content source list full; dropping %s", CLOG_ARGS, name);
        return 0;
    }
    usb_doc_source_names[usb_doc_source_count] = name;
    pssd_usb_doc_source_list[usb_doc_source_count] =
        usb_doc_source_names[usb_doc_source_count].c_str();
    ++usb_doc_source_count;
    pssd_usb_doc_source_list[usb_doc_source_count] = nullptr;
    return 1;
}

const SANE_String_Const *GetUsbDocSourceList()
{
    return pssd_usb_doc_source_list;
}

PageSizeTable GetNetworkPageSizeTable()
{
    initTables();
    return PageSizeTable{net_page_size_list, net_brx_list, net_bry_list};
}

PageSizeTable GetUsbPageSizeTable(int kind)
{
    initTables();
    UsbPageTable &t = kind == 0 ? pssd_page_size_list
                                : (kind == 1 ? isd_adf_page_size_list : isd_flatbed_page_size_list);
    return PageSizeTable{t.names, t.brx, t.bry};
}

// ---------------------------------------------------------------------------
// Value checks
// ---------------------------------------------------------------------------

SANE_String_Const search_string_list(const SANE_String_Const *list, SANE_String_Const text)
{
    int i = listIndex(list, text);
    return i < 0 ? nullptr : list[i];
}

SANE_Status CheckValue(const SANE_Option_Descriptor *opt, void *value, SANE_Int *info)
{
    if (opt == nullptr || value == nullptr)
        return SANE_STATUS_INVAL;
    switch (opt->constraint_type) {
    case SANE_CONSTRAINT_WORD_LIST: {
        SANE_Word v = *static_cast<SANE_Word *>(value);
        const SANE_Word *list = opt->constraint.word_list;
        if (list == nullptr)
            return SANE_STATUS_INVAL;
        for (int i = 1; i <= list[0]; ++i)
            if (list[i] == v)
                return SANE_STATUS_GOOD;
        return SANE_STATUS_INVAL;
    }
    case SANE_CONSTRAINT_STRING_LIST:
        if (search_string_list(opt->constraint.string_list,
                               static_cast<const char *>(value)) == nullptr)
            return SANE_STATUS_INVAL;
        return SANE_STATUS_GOOD;
    case SANE_CONSTRAINT_RANGE: {
        SANE_Word *v = static_cast<SANE_Word *>(value);
        const SANE_Range *r = opt->constraint.range;
        if (r == nullptr)
            return SANE_STATUS_INVAL;
        if (*v < r->min) {
            *v = r->min;
            if (info != nullptr)
                *info |= SANE_INFO_INEXACT;
        } else if (*v > r->max) {
            *v = r->max;
            if (info != nullptr)
                *info |= SANE_INFO_INEXACT;
        }
        return SANE_STATUS_GOOD;
    }
    default:
        return SANE_STATUS_GOOD;
    }
}

bool isValidIPBasic(const char *text)
{
    if (text == nullptr)
        return false;
    std::vector<std::string> parts;
    std::string current;
    for (const char *p = text;; ++p) {
        if (*p == '.' || *p == '\0') {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
            if (*p == '\0')
                break;
        } else {
            current += *p;
        }
    }
    if (parts.size() != 4)
        return false;
    bool allZero = true;
    for (const std::string &part : parts) {
        if (part.size() > 3)
            return false;
        for (char c : part)
            if (c < '0' || c > '9')
                return false;
        int v = atoi(part.c_str());
        if (v > 255)
            return false;
        if (v != 0)
            allZero = false;
    }
    return !allZero;
}

// ---------------------------------------------------------------------------
// Option table
// ---------------------------------------------------------------------------

void GetListValues(ScanLib *s)
{
    CLogger log;
    initTables();
    if (s == nullptr)
        return;

    // Resolutions in the key order of the list.
    std::map<std::string, int> resolutions;
    s->GetIntListValue("RESOLUTIONS_LIST", resolutions);
    free(usb_resolution_list);
    usb_resolution_list =
        static_cast<SANE_Word *>(calloc(resolutions.size() + 1, sizeof(SANE_Word)));
    if (usb_resolution_list != nullptr) {
        int n = 0;
        for (const auto &r : resolutions)
            usb_resolution_list[++n] = r.second;
        usb_resolution_list[0] = n;
    }

    // Colour modes.
    std::map<std::string, int> depths;
    s->GetIntListValue("COLORDEPTH_LIST", depths);
    for (const auto &d : depths) {
        usb_mode_list[0] = "1-bit Black & White";
        if (d.second == 0) {
            usb_mode_list[1] = "8-bit Grayscale";
            usb_mode_list[2] = "24-bit Color";
        } else if (d.second == 1) {
            usb_mode_list[1] = "8-bit Grayscale";
        } else {
            usb_mode_list[1] = "24-bit Color";
        }
    }
    usb_mode_list[3] = nullptr;

    // Custom sizes.
    std::map<std::string, std::string> names;
    std::map<std::string, double> widths, lengths;
    s->GetStringListValue("PAPERSIZENAME_LIST", names);
    s->GetDoubleListValue("PAPERWIDTH_LIST", widths);
    s->GetDoubleListValue("PAPERLENGTH_LIST", lengths);
    int reported = s->GetIntValue("NO_CUSTOM_SCANSIZES");
    if (reported > CUSTOM_SIZE_CAPACITY)
        log.log_debug(CLOG_PREFIX "%d custom sizes reported; keeping %d", CLOG_ARGS, reported,
                      CUSTOM_SIZE_CAPACITY);
    customSize_count = 0;
    for (int i = 0; i < reported && i < CUSTOM_SIZE_CAPACITY; ++i) {
        std::string idx = std::to_string(i);
        std::string name = names["PAPERSIZENAME_" + idx];
        if (name.empty()) {
            if (i >= DEFAULT_CUSTOM_NAMES)
                log.log_debug(CLOG_PREFIX "unnamed custom size %d", CLOG_ARGS, i + 1);
            name = "Custom Scan " + std::to_string(i + 1);
        }
        customSize_list[i] = name;
        customSize_Width[i] = widths["PAPERWIDTH_" + idx];
        customSize_Height[i] = lengths["PAPERLENGTH_" + idx];
        customSize_count = i + 1;
    }

    // Page-size table of the current kind: fixed names, then custom sizes.
    UsbPageTable &table = currentUsbTable(s);
    if (&table == &pssd_page_size_list)
        fillFixed(table, kPssdNames, 20, false);
    else if (&table == &isd_adf_page_size_list)
        fillFixed(table, kIsdAdfNames, 10, true);
    else
        fillFixed(table, kIsdFlatbedNames, 25, true);
    for (int i = 0; i < customSize_count; ++i) {
        if (table.count >= PAGE_LIST_CAPACITY - 1) {
            log.log_debug(CLOG_PREFIX "page size list full; dropping custom size %s", CLOG_ARGS,
                          customSize_list[i].c_str());
            continue;
        }
        table.names[table.count] = customSize_list[i].c_str();
        table.brx[table.count] = MM_PER_INCH * customSize_Width[i];
        table.bry[table.count] = MM_PER_INCH * customSize_Height[i];
        ++table.count;
        table.names[table.count] = nullptr;
    }
}

void InitOptions(ScanLib *s)
{
    initTables();
    for (int i = 0; i < OPT_NUM_OPTIONS; ++i) {
        m_opt[i] = SANE_Option_Descriptor();
        m_opt[i].size = sizeof(SANE_Word);
        m_opt[i].cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
        m_opt[i].name = "";
        m_opt[i].title = "";
        m_opt[i].desc = "";
        m_opt[i].constraint_type = SANE_CONSTRAINT_NONE;
    }
    if (s == nullptr)
        return;

    const bool usb = isUsbSession();
    const bool quor = s->IsQuor();
    const int boxKind = boxKindOf(s);

    auto set = [](int n, const char *name, const char *title, const char *desc,
                  SANE_Value_Type type) {
        m_opt[n].name = name;
        m_opt[n].title = title;
        m_opt[n].desc = desc;
        m_opt[n].type = type;
        if (type == SANE_TYPE_STRING)
            m_opt[n].size = STRING_OPTION_SIZE;
    };

    set(OPT_NUM_OPTS, "", "Number of options",
        "Read-only option that specifies how many options a specific devices supports.",
        SANE_TYPE_INT);
    m_opt[OPT_NUM_OPTS].cap = SANE_CAP_SOFT_DETECT;

    set(OPT_SCANNER_GROUP, "scanner-group", "Scanner", "", SANE_TYPE_GROUP);

    set(OPT_IP_ADDRESS, "ip-address", "IP Address",
        "The IP address / hostname associated with this scan job.", SANE_TYPE_STRING);
    setActive(OPT_IP_ADDRESS, iPseudo == 1);

    set(OPT_INTERFACE, "interface", "Interface", "The interface associated with this scan job.",
        SANE_TYPE_STRING);
    m_opt[OPT_INTERFACE].cap = SANE_CAP_INACTIVE;

    set(OPT_PROFILE_GROUP, "profile-information-group", "Profile Information", "",
        SANE_TYPE_GROUP);

    set(OPT_USER_NAME, "user-name", "User Name", "The user name associated with this scan job.",
        SANE_TYPE_STRING);
    setActive(OPT_USER_NAME, !usb);
    set(OPT_PROFILE_NAME, "profile-name", "Profile Name",
        "The profile name associated with this scan job.", SANE_TYPE_STRING);
    setActive(OPT_PROFILE_NAME, !usb);

    set(OPT_IMAGE_GROUP, "image-group", "Image Settings", "", SANE_TYPE_GROUP);

    set(OPT_CONTENT_TYPE, "content-type", "Content Type",
        "Indicates the type of material to be scanned.", SANE_TYPE_STRING);
    setStringList(OPT_CONTENT_TYPE, quor ? storeList(s, "CONTENTTYPE") : content_type_list);

    // Resolution.
    set(OPT_RESOLUTION, "scan-resolution", "Resolution",
        "The resolution of the scan job in dots per inch.", SANE_TYPE_INT);
    m_opt[OPT_RESOLUTION].unit = SANE_UNIT_DPI;
    m_opt[OPT_RESOLUTION].constraint_type = SANE_CONSTRAINT_WORD_LIST;
    if (quor) {
        m_opt[OPT_RESOLUTION].constraint.word_list = storeSlot<SANE_Word>(s, "SCANRESOLUTION");
    } else if (!usb) {
        m_opt[OPT_RESOLUTION].constraint.word_list = net_resolution_list;
    } else if (boxKind != 1 && s->GetIntValue("FAMILYID") != 16 &&
               s->GetIntValue("USB_OLD_LASER_FLAG") == 1) {
        m_opt[OPT_RESOLUTION].constraint.word_list = old_pssd_usb_resolution_list;
    } else {
        static SANE_Word empty_list[] = {0};
        m_opt[OPT_RESOLUTION].constraint.word_list =
            usb_resolution_list != nullptr ? usb_resolution_list : empty_list;
    }

    set(OPT_MODE, "mode", "Color Depth", "The color depth of the scan job.", SANE_TYPE_STRING);
    setStringList(OPT_MODE, (usb && !quor) ? usb_mode_list : net_mode_list);

    // Content source.
    set(OPT_DOC_SOURCE, "content-source", "Content Source", "Content Source.", SANE_TYPE_STRING);
    if (quor) {
        if (s->GetIntValue("CONTENTSOURCESUPPORT")) {
            setStringList(OPT_DOC_SOURCE, storeList(s, "DOCUMENTSOURCE"));
        } else {
            setStringList(OPT_DOC_SOURCE, net_doc_source_list);
            setActive(OPT_DOC_SOURCE, false);
            if (usb)
                makeBool(OPT_DOC_SOURCE);
        }
    } else if (usb) {
        if (boxKind == 1) {
            setStringList(OPT_DOC_SOURCE, isd_usb_doc_source_list);
        } else {
            setStringList(OPT_DOC_SOURCE, pssd_usb_doc_source_list);
            int support = s->GetIntValue("ORIGINALDOCUMENTSUPPORT");
            if (support == 0 || support == -1)
                setActive(OPT_DOC_SOURCE, false);
        }
    } else {
        setStringList(OPT_DOC_SOURCE, net_doc_source_list);
    }

    // Page sizes.
    set(OPT_PAGE_SIZE, "original-size", "Original Size",
        (usb && boxKind == 1)
            ? "The size of the area to be scanned. Values will change depending on the scan "
              "source."
            : "The size of the area to be scanned.",
        SANE_TYPE_STRING);
    if (quor) {
        pointQuorPageList(storeList(s, s->GetIntValue("SCAN_SOURCE") == 1 ? "ADFPAGELIST"
                                                                         : "FBPAGELIST"));
    } else if (!usb) {
        pointPageSizes(net_page_size_list, net_brx_list, net_bry_list);
    } else {
        pointUsbPageTable(currentUsbTable(s));
    }

    set(OPT_ORIENTATION, "orientation", "Orientation", "The orientation of the scan output.",
        SANE_TYPE_STRING);
    setStringList(OPT_ORIENTATION, usb ? usb_orientation_list : net_orientation_list);

    set(OPT_SCAN_SIDE, "scan-both-sides", "Scan both sides", "Scan both sides of the document.",
        SANE_TYPE_BOOL);
    if (quor && !s->GetIntValue("DUPLEX_SUPPORT"))
        setActive(OPT_SCAN_SIDE, false);

    set(OPT_SCAN_NOW, "scan-now", "Start Immediately", "Start scan operation immediately.",
        SANE_TYPE_BOOL);
    setActive(OPT_SCAN_NOW, !usb);

    set(OPT_SCAN_SOURCE, "source", "Scan source",
        (usb && !quor) ? "The source of the document to be scanned (ex: flatbed)."
                       : "Indicates the number of pages to be scanned.",
        SANE_TYPE_STRING);
    setStringList(OPT_SCAN_SOURCE, quor ? storeList(s, "SCAN_SOURCE")
                                        : (usb ? usb_scan_source_list : net_scan_source_list));

    set(OPT_ADVANCED_GROUP, "advanced-settings-group", "Advanced Settings", "", SANE_TYPE_GROUP);
    if (usb)
        setActive(OPT_ADVANCED_GROUP, false);
    else
        m_opt[OPT_ADVANCED_GROUP].cap = 0;

    // Brightness and contrast.
    set(OPT_BRIGHTNESS, "brightness", "Brightness", "Adjusts the brightness setting for this scan.",
        SANE_TYPE_FIXED);
    set(OPT_CONTRAST, "contrast", "Contrast", "Adjusts the contrast setting used for this scan.",
        SANE_TYPE_FIXED);
    if (quor) {
        setRange(OPT_BRIGHTNESS, storeSlot<SANE_Range>(s, "BRIGHTNESS"));
        setActive(OPT_BRIGHTNESS, s->GetIntValue("PSSDBRIGHTNESS") != 0);
        setRange(OPT_CONTRAST, storeSlot<SANE_Range>(s, "CONTRAST"));
    } else {
        setRange(OPT_BRIGHTNESS, boxKind == 1 ? &isd_brightness_range : &pssd_brightness_range);
        setRange(OPT_CONTRAST, boxKind == 1 ? &isd_contrast_range : &pssd_contrast_range);
        if (usb && boxKind != 1) {
            setActive(OPT_BRIGHTNESS, s->GetIntValue("PSSDBRIGHTNESS") != 0);
            setActive(OPT_CONTRAST, s->GetIntValue("PSSDCONTRAST") != 0);
        }
    }

    set(OPT_ADVANCE_IMAGING_GROUP, "advance-imaging-group", "Advance Imaging", "",
        SANE_TYPE_GROUP);
    m_opt[OPT_ADVANCE_IMAGING_GROUP].cap = SANE_CAP_ADVANCED;

    const bool mirror = s->GetIntValue("MIRRORIMAGESUPPORT") != 0;
    const bool negative = s->GetIntValue("NEGATIVEIMAGESUPPORT") != 0;
    const bool blank = s->GetIntValue("BLANKPAGEREMOVALSUPPORT") != 0;
    const bool dropout = s->GetIntValue("COLORDROPOUTSUPPORT") != 0;
    const bool background = s->GetIntValue("BACKGROUNDREMOVAl") != 0;

    set(OPT_MIRRORIMAGE, "mirrorimage", "Mirror Image",
        "Scans the image then rotates it 180 degrees horizontally.", SANE_TYPE_BOOL);
    setActive(OPT_MIRRORIMAGE, mirror);
    set(OPT_NEGATIVEIMAGE, "negativeimage", "Negative Image", "Negative Image.", SANE_TYPE_BOOL);
    setActive(OPT_NEGATIVEIMAGE, negative);
    set(OPT_BLNKPGREMOVAL, "blankpageremoval", "Blank Page Removal", "Blank Page Removal.",
        SANE_TYPE_BOOL);
    setActive(OPT_BLNKPGREMOVAL, blank);

    // Colour dropout and its threshold.
    set(OPT_COLORDROPOUT, "colordropout", "Color Dropout", "Color Dropout.", SANE_TYPE_STRING);
    set(OPT_COLORDROPOUTTHRESHOLD, "colordropoutthreshold", "Color Dropout Threshold",
        "Color Dropout Threshold.", SANE_TYPE_FIXED);
    if (quor) {
        if (dropout) {
            setStringList(OPT_COLORDROPOUT, storeList(s, "COLORDROPOUT"));
            setRange(OPT_COLORDROPOUTTHRESHOLD, storeSlot<SANE_Range>(s, "COLORDROPOUTTHRESHOLD"));
        } else {
            setStringList(OPT_COLORDROPOUT, colordropout_list);
            setActive(OPT_COLORDROPOUT, false);
            setRange(OPT_COLORDROPOUTTHRESHOLD, &colordropoutthreshold_range);
            setActive(OPT_COLORDROPOUTTHRESHOLD, false);
            if (usb) {
                makeBool(OPT_COLORDROPOUT);
                makeBool(OPT_COLORDROPOUTTHRESHOLD);
            }
        }
    } else {
        setStringList(OPT_COLORDROPOUT, colordropout_list);
        if ((usb || boxKind == 1) && s->GetIntValue("COLORDROPOUT") == 0)
            setActive(OPT_COLORDROPOUT, false);
        setRange(OPT_COLORDROPOUTTHRESHOLD, &colordropoutthreshold_range);
        setActive(OPT_COLORDROPOUTTHRESHOLD, false);
    }

    // Background removal.
    set(OPT_BKGREMOVAL, "bkgremoval", "Background Removal", "Background Removal.",
        SANE_TYPE_FIXED);
    if (quor) {
        setRange(OPT_BKGREMOVAL, storeSlot<SANE_Range>(s, "BKGREMOVAL"));
        setActive(OPT_BKGREMOVAL, background);
    } else if (usb) {
        if (boxKind == 1)
            setStringList(OPT_BKGREMOVAL, isd_bkgremoval_list);
        else
            makeBool(OPT_BKGREMOVAL);
        setActive(OPT_BKGREMOVAL, background);
    } else if (boxKind == 1) {
        setStringList(OPT_BKGREMOVAL, isd_bkgremoval_list);
    } else {
        setRange(OPT_BKGREMOVAL, &pssd_bkgremoval_range);
    }

    set(OPT_RESET, "reset", "Reset", "Resets advance imaging options to its default value.",
        SANE_TYPE_BUTTON);
    m_opt[OPT_RESET].size = 0;
    bool anySupported = mirror || negative || blank || (quor && (dropout || background));
    if ((usb && !quor) || !anySupported)
        setActive(OPT_RESET, false);
}

void UpdateOptions(ScanLib *s)
{
    if (s != nullptr)
        s->SetIntValue("CURRENTDPI", s->GetIntValue("CURRENTDPI"));
}

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

SANE_Status sane_ScanLib_init(SANE_Int *version_code, SANE_Auth_Callback)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    log.log_debug(CLOG_PREFIX "::::::::::::::: SCANLIB START ::::::::::::::: ", CLOG_ARGS);
    if (version_code != nullptr)
        *version_code = SANE_VERSION_CODE(1, 0, 1);
    initTables();
    log.log_debug(CLOG_PREFIX "::::::::::::::: SCANLIB END ::::::::::::::: ", CLOG_ARGS);
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return SANE_STATUS_GOOD;
}

void sane_ScanLib_exit(void)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    log.log_debug(CLOG_PREFIX "::::::::::::::: SCANLIB START ::::::::::::::: ", CLOG_ARGS);
    freeDeviceList();
    // The scanner's resolution list of the last USB session; every handle is
    // gone by now and the next open builds it again.
    if (m_opt[OPT_RESOLUTION].constraint.word_list == usb_resolution_list)
        m_opt[OPT_RESOLUTION].constraint.word_list = nullptr;
    free(usb_resolution_list);
    usb_resolution_list = nullptr;
    log.log_debug(CLOG_PREFIX "::::::::::::::: SCANLIB END ::::::::::::::: ", CLOG_ARGS);
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
}

SANE_Status sane_ScanLib_get_devices(const SANE_Device ***device_list, SANE_Bool)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    char **raw = nullptr;
    int count = 0;
    if (device_list == nullptr || ScanLib::GetScanners(&raw, &count) != 0) {
        log.log_debug(CLOG_PREFIX "SL_STATUS_INVAL %d", CLOG_ARGS, SANE_STATUS_INVAL);
        log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
        return SANE_STATUS_INVAL;
    }
    if (count < 0)
        count = 0;
    freeDeviceList();
    g_pDeviceListPtr =
        static_cast<const SANE_Device **>(calloc(count + 1, sizeof(SANE_Device *)));
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (raw != nullptr && raw[i] != nullptr && g_pDeviceListPtr != nullptr)
            g_pDeviceListPtr[n++] = makeDevice(raw[i]);
        if (raw != nullptr)
            free(raw[i]);
    }
    free(raw);
    if (g_pDeviceListPtr == nullptr) {
        log.log_debug(CLOG_PREFIX "SL_STATUS_NO_MEM %d", CLOG_ARGS, SANE_STATUS_NO_MEM);
        return SANE_STATUS_NO_MEM;
    }
    g_pDeviceListPtr[n] = nullptr;
    iNum = n;
    *device_list = g_pDeviceListPtr;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return SANE_STATUS_GOOD;
}

SANE_Status sane_ScanLib_open(SANE_String_Const name, SANE_Handle *handle)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    initTables();
    if (name == nullptr || handle == nullptr) {
        log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
        return SANE_STATUS_INVAL;
    }
    iUsb = 0;
    iPseudo = 0;
    std::string copy = slashesToColons(name);
    if (copy.find("libusb") != std::string::npos)
        iUsb = 1;
    else if (copy.find("SPECIFY_DEVICE") != std::string::npos)
        iPseudo = 1;

    ScanLib *session = new ScanLib();
    session->SetQuorFlag(isQuorFamily(familyIdOf(name)));
    int status = session->Open(copy.c_str());
    if (status == SANE_STATUS_GOOD) {
        if (!session->IsQuor()) {
            GetListValues(session);
        } else if (iPseudo == 0) {
            session->SetIntValue("SCAN_SOURCE", 1);
            session->SetIntValue("EXSCANSOURCE", 0);
        }
        InitOptions(session);
        iDpi = session->GetIntValue("CURRENTDPI");
        if (iUsb == 1 && BRX_list != nullptr && BRY_list != nullptr) {
            int size = session->GetIntValue("ORIGINALSIZE");
            int entries = listCount(m_opt[OPT_PAGE_SIZE].constraint.string_list);
            if (size >= 0 && size < entries) {
                session->SetDoubleValue("CURRENTBRX", BRX_list[size]);
                session->SetDoubleValue("CURRENTBRY", BRY_list[size]);
            }
        }
    }
    session->SetIntValue("CONNECTION", iUsb == 1 ? 1 : 0);
    if (status == SANE_STATUS_GOOD)
        *handle = session;
    else
        delete session;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return static_cast<SANE_Status>(status);
}

void sane_ScanLib_close(SANE_Handle handle)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    ScanLib *session = static_cast<ScanLib *>(handle);
    if (session != nullptr) {
        session->CancelAndFlush();
        delete session;
    }
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
}

const SANE_Option_Descriptor *sane_ScanLib_get_option_descriptor(SANE_Handle handle, SANE_Int n)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    if (n < 0 || n >= OPT_NUM_OPTIONS) {
        log.log_debug(CLOG_PREFIX "invalid option number", CLOG_ARGS);
        log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
        return nullptr;
    }
    ScanLib *s = static_cast<ScanLib *>(handle);
    if (s != nullptr && isUsbSession() && !s->IsQuor() && boxKindOf(s) == 1) {
        if (s->GetIntValue("SCAN_SOURCE") == 1) {
            pointUsbPageTable(isd_adf_page_size_list);
            if (s->GetIntValue("ORIGINALSIZE") >= isd_adf_page_size_list.count) {
                s->SetIntValue("ORIGINALSIZE", 0);
                s->SetDoubleValue("CURRENTTLX", 0.0);
                s->SetDoubleValue("CURRENTTLY", 0.0);
                s->SetDoubleValue("CURRENTBRX", isd_adf_page_size_list.brx[0]);
                s->SetDoubleValue("CURRENTBRY", isd_adf_page_size_list.bry[0]);
            }
        } else {
            pointUsbPageTable(isd_flatbed_page_size_list);
        }
    }
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return &m_opt[n];
}

namespace {

SANE_Status getValue(ScanLib *s, int n, void *value)
{
    const SANE_Option_Descriptor &opt = m_opt[n];
    SANE_Word *word = static_cast<SANE_Word *>(value);
    auto putIndexed = [&](const char *key) {
        if (opt.type != SANE_TYPE_STRING) {
            *word = s->GetIntValue(key);
            return;
        }
        SANE_String_Const entry = listEntry(stringList(n), s->GetIntValue(key));
        copyText(value, entry != nullptr ? entry : "", opt.size);
    };
    switch (n) {
    case OPT_NUM_OPTS:
        *word = OPT_NUM_OPTIONS;
        break;
    case OPT_IP_ADDRESS:
        if (iPseudo == 1)
            copyText(value, s->GetStringValue("IPADDRESS"), opt.size);
        break;
    case OPT_USER_NAME: {
        const char *stored = s->GetStringValue("USERNAME");
        if (stored != nullptr && strcmp(stored, "current") == 0) {
            copyText(value, "current", opt.size);
        } else {
            struct passwd *pw = getpwuid(getuid());
            copyText(value, (pw != nullptr && pw->pw_name != nullptr) ? pw->pw_name : "User1",
                     opt.size);
        }
        break;
    }
    case OPT_PROFILE_NAME:
        copyText(value, s->GetStringValue("PROFILENAME"), opt.size);
        break;
    case OPT_CONTENT_TYPE:
        putIndexed("CONTENTTYPE");
        break;
    case OPT_MODE:
        putIndexed("COLORDEPTH");
        break;
    case OPT_ORIENTATION:
        putIndexed("ORIENTATION");
        break;
    case OPT_COLORDROPOUT:
        putIndexed("COLORDROPOUT");
        break;
    case OPT_RESOLUTION:
        *word = s->GetIntValue("CURRENTDPI");
        break;
    case OPT_DOC_SOURCE:
        if (SANE_OPTION_IS_ACTIVE(opt.cap))
            putIndexed("DOCUMENTSOURCE");
        break;
    case OPT_PAGE_SIZE: {
        if (opt.type != SANE_TYPE_STRING)
            break;
        SANE_String_Const entry = listEntry(stringList(n), s->GetIntValue("ORIGINALSIZE"));
        if (entry == nullptr)
            entry = listEntry(stringList(n), 0);
        copyText(value, entry != nullptr ? entry : "", opt.size);
        break;
    }
    case OPT_SCAN_SIDE:
        *word = s->GetIntValue("SCANBOTHSIDES");
        break;
    case OPT_SCAN_NOW:
        *word = s->GetIntValue("SCAN_NOW");
        break;
    case OPT_MIRRORIMAGE:
        *word = s->GetIntValue("MIRRORIMAGE");
        break;
    case OPT_NEGATIVEIMAGE:
        *word = s->GetIntValue("NEGATIVEIMAGE");
        break;
    case OPT_BLNKPGREMOVAL:
        *word = s->GetIntValue("BLANKPAGEREMOVAL");
        break;
    case OPT_SCAN_SOURCE: {
        const SANE_String_Const *list = stringList(n);
        SANE_String_Const entry = nullptr;
        if (s->IsQuor()) {
            int wanted = s->GetIntValue("EXSCANSOURCE");
            for (int i = 0; list != nullptr && list[i] != nullptr; ++i) {
                if (SaneMapUtility::GetIDFromSaneString("SCAN_SOURCE", list[i]) == wanted) {
                    entry = list[i];
                    break;
                }
            }
        } else {
            int source = s->GetIntValue("SCAN_SOURCE");
            if (source == 0 || source == 1)
                entry = listEntry(list, source);
        }
        if (entry != nullptr)
            copyText(value, entry, opt.size);
        break;
    }
    case OPT_BRIGHTNESS:
    case OPT_CONTRAST:
    case OPT_COLORDROPOUTTHRESHOLD: {
        const char *key = n == OPT_BRIGHTNESS ? "BRIGHTNESS"
                          : n == OPT_CONTRAST ? "CONTRAST"
                                              : "COLORDROPOUTTHRESHOLD";
        *word = opt.type == SANE_TYPE_BOOL ? s->GetIntValue(key) : SANE_FIX(s->GetIntValue(key));
        break;
    }
    case OPT_BKGREMOVAL:
        if (opt.type == SANE_TYPE_STRING)
            putIndexed("BKGREMOVAL");
        else if (opt.type == SANE_TYPE_BOOL)
            *word = s->GetIntValue("BKGREMOVAL");
        else
            *word = SANE_FIX(s->GetIntValue("BKGREMOVAL"));
        break;
    case OPT_RESET:
        break;
    default:
        return SANE_STATUS_INVAL;
    }
    return SANE_STATUS_GOOD;
}

SANE_Status setNetworkAddress(ScanLib *s, const char *text, SANE_Int *info)
{
    CLogger log;
    const char *stored = s->GetStringValue("IPADDRESS");
    std::string previous = stored != nullptr ? stored : "";
    if (previous == "0.0.0.0")
        s->setIpFlagFirst(1);
    std::string address = text;
    s->SetStringValue("IPADDRESS", address.c_str());

    bool quor = false;
    bool resolved = false;
    std::string deviceName;
    auto known = IPAddressDeviceNameMap.find(address);
    if (known != IPAddressDeviceNameMap.end()) {
        deviceName = known->second;
        quor = isQuorFamily(familyIdOf(deviceName));
        resolved = true;
    } else if (isValidIPBasic(address.c_str())) {
        std::string name;
        int fid = s->getFidAndDevNameForTheIP(address, name);
        quor = isQuorFamily(fid);
        if (fid >= 0) {
            IPAddressDeviceNameMap.insert(std::make_pair(address, name));
            DeviceNameFamilyIDMap.insert(std::make_pair(name, fid));
            deviceName = name;
            resolved = true;
        }
    }

    if (quor) {
        s->SetQuorFlag(true);
        int source = s->GetIntValue("SCAN_SOURCE");
        int exSource = s->GetIntValue("EXSCANSOURCE");
        int status = s->Open(slashesToColons(deviceName).c_str());
        s->SetIntValue("SCAN_SOURCE", source);
        s->SetIntValue("EXSCANSOURCE", exSource);
        if (s->getIpFlagFirst()) {
            s->SetIntValue("SCAN_SOURCE", 1);
            s->SetIntValue("EXSCANSOURCE", 0);
            s->setIpFlagFirst(0);
        }
        if (status != SANE_STATUS_GOOD) {
            s->SetQuorFlag(false);
            s->SetStringValue("IPADDRESS", previous.c_str());
        } else {
            InitOptions(s);
        }
        if (info != nullptr)
            *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
        return SANE_STATUS_GOOD;
    }
    if (s->IsQuor()) {
        s->SetQuorFlag(false);
        if (resolved && s->Open(slashesToColons(deviceName).c_str()) != SANE_STATUS_GOOD) {
            log.log_debug(CLOG_PREFIX "SL_STATUS_IO_ERROR %d", CLOG_ARGS, SANE_STATUS_IO_ERROR);
            return SANE_STATUS_IO_ERROR;
        }
        GetListValues(s);
        InitOptions(s);
        s->SetStringValue("IPADDRESS", address.c_str());
        if (info != nullptr)
            *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
    }
    return SANE_STATUS_GOOD;
}

void setSource(ScanLib *s, const char *text, SANE_Int *info)
{
    const SANE_String_Const *list = stringList(OPT_SCAN_SOURCE);
    if (!s->IsQuor()) {
        s->SetIntValue("SCAN_SOURCE", listIndex(list, text) == 0 ? 0 : 1);
    } else {
        int id = SaneMapUtility::GetIDFromSaneString("SCAN_SOURCE", text);
        s->SetIntValue("EXSCANSOURCE", id);
        int source = (id == 1 || id == 7) ? 0 : 1;
        s->SetIntValue("SCAN_SOURCE", source);

        const SANE_String_Const *pages = stringList(OPT_PAGE_SIZE);
        SANE_String_Const current = listEntry(pages, s->GetIntValue("ORIGINALSIZE"));
        if (current == nullptr)
            current = listEntry(pages, 0);
        std::string name = current != nullptr ? current : "";

        const SANE_String_Const *newPages = storeList(s, source == 0 ? "FBPAGELIST" : "ADFPAGELIST");
        int index = listIndex(newPages, name.c_str());
        if (index < 0) {
            name = "Letter";
            index = listIndex(newPages, "Letter");
            if (index < 0)
                index = 0;
        }
        s->SetIntValue("ORIGINALSIZE", index);
        if (isUsbSession()) {
            int k = listIndex(net_page_size_list, name.c_str());
            s->SetDoubleValue("CURRENTTLX", 0.0);
            s->SetDoubleValue("CURRENTTLY", 0.0);
            s->SetDoubleValue("CURRENTBRX", k >= 0 ? net_brx_list[k] : 0.0);
            s->SetDoubleValue("CURRENTBRY", k >= 0 ? net_bry_list[k] : 0.0);
        }
        InitOptions(s);
        if (info != nullptr)
            *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
    }
    if (isUsbSession() && boxKindOf(s) == 1 && info != nullptr)
        *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
}

SANE_Status setValue(ScanLib *s, int n, void *value, SANE_Int *info)
{
    CLogger log;
    const SANE_Option_Descriptor &opt = m_opt[n];
    if (opt.type == SANE_TYPE_BUTTON) {
        if (n != OPT_RESET)
            return SANE_STATUS_INVAL;
    } else if (opt.type == SANE_TYPE_STRING && opt.constraint_type == SANE_CONSTRAINT_STRING_LIST &&
        search_string_list(opt.constraint.string_list, static_cast<const char *>(value)) ==
            nullptr)
        return SANE_STATUS_INVAL;
    SANE_Status status = opt.type == SANE_TYPE_BUTTON ? SANE_STATUS_GOOD : CheckValue(&opt, value, info);
    if (status != SANE_STATUS_GOOD)
        return status;

    SANE_Word word = (opt.type == SANE_TYPE_STRING || value == nullptr)
                         ? 0
                         : *static_cast<SANE_Word *>(value);
    const char *text = opt.type == SANE_TYPE_STRING ? static_cast<const char *>(value) : nullptr;
    auto index = [&]() { return listIndex(stringList(n), text); };
    const bool quorOrNet = s->IsQuor() || !isUsbSession();
    const int reload = SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;

    log.log_debug(CLOG_PREFIX "SaneInterface::Control option SANE_ACTION_SET_VALUE->%s",
                  CLOG_ARGS, optionName(n));
    switch (n) {
    case OPT_NUM_OPTS:
        break;
    case OPT_IP_ADDRESS:
        if (iPseudo == 1)
            return setNetworkAddress(s, static_cast<const char *>(value), info);
        break;
    case OPT_USER_NAME:
    case OPT_PROFILE_NAME:
        if (!ScanLib::isValidName(static_cast<const char *>(value)))
            return SANE_STATUS_INVAL;
        s->SetStringValue(n == OPT_USER_NAME ? "USERNAME" : "PROFILENAME",
                          static_cast<const char *>(value));
        break;
    case OPT_CONTENT_TYPE:
        s->SetIntValue("CONTENTTYPE", index());
        break;
    case OPT_RESOLUTION:
        log.log_debug(CLOG_PREFIX "option: OPT_RESOLUTION; value: %d", CLOG_ARGS, word);
        s->SetIntValue("CURRENTDPI", word);
        iDpi = word;
        if (info != nullptr)
            *info |= SANE_INFO_RELOAD_PARAMS;
        break;
    case OPT_MODE: {
        int depth = index();
        s->SetIntValue("COLORDEPTH", depth);
        if (!s->IsQuor() && !isUsbSession()) {
            setActive(OPT_CONTRAST, depth != 0);
            setActive(OPT_COLORDROPOUT, true);
            setActive(OPT_COLORDROPOUTTHRESHOLD, true);
            setActive(OPT_NEGATIVEIMAGE, true);
            if (depth == 2) {
                setActive(OPT_COLORDROPOUT, false);
                setActive(OPT_COLORDROPOUTTHRESHOLD, false);
            } else if (s->GetIntValue("COLORDROPOUT") != 0) {
                setActive(OPT_NEGATIVEIMAGE, false);
            } else {
                setActive(OPT_COLORDROPOUTTHRESHOLD, false);
            }
        }
        if (info != nullptr)
            *info |= reload;
        break;
    }
    case OPT_DOC_SOURCE:
        if (text != nullptr)
            s->SetIntValue("DOCUMENTSOURCE", index());
        break;
    case OPT_PAGE_SIZE: {
        int i = index();
        s->SetIntValue("ORIGINALSIZE", i);
        if (isUsbSession() && BRX_list != nullptr && BRY_list != nullptr) {
            s->SetDoubleValue("CURRENTTLX", 0.0);
            s->SetDoubleValue("CURRENTTLY", 0.0);
            s->SetDoubleValue("CURRENTBRX", BRX_list[i]);
            s->SetDoubleValue("CURRENTBRY", BRY_list[i]);
        }
        if (info != nullptr)
            *info |= reload;
        break;
    }
    case OPT_ORIENTATION:
        s->SetIntValue("ORIENTATION", index());
        break;
    case OPT_SCAN_SIDE:
        s->SetIntValue("SCANBOTHSIDES", word);
        break;
    case OPT_SCAN_NOW:
        s->SetIntValue("SCAN_NOW", word);
        break;
    case OPT_MIRRORIMAGE:
        s->SetIntValue("MIRRORIMAGE", word);
        break;
    case OPT_NEGATIVEIMAGE:
        s->SetIntValue("NEGATIVEIMAGE", word);
        break;
    case OPT_BLNKPGREMOVAL:
        s->SetIntValue("BLANKPAGEREMOVAL", word);
        break;
    case OPT_SCAN_SOURCE:
        setSource(s, text, info);
        break;
    case OPT_BRIGHTNESS:
        s->SetIntValue("BRIGHTNESS", fromFixed(word));
        break;
    case OPT_CONTRAST:
        s->SetIntValue("CONTRAST", fromFixed(word));
        break;
    case OPT_COLORDROPOUTTHRESHOLD:
        s->SetIntValue("COLORDROPOUTTHRESHOLD",
                       opt.type == SANE_TYPE_BOOL ? word : fromFixed(word));
        break;
    case OPT_COLORDROPOUT:
        if (quorOrNet && text != nullptr) {
            int i = index();
            s->SetIntValue("COLORDROPOUT", i);
            setActive(OPT_NEGATIVEIMAGE, true);
            setActive(OPT_COLORDROPOUTTHRESHOLD, true);
            if (i > 0)
                setActive(OPT_NEGATIVEIMAGE, false);
            else
                setActive(OPT_COLORDROPOUTTHRESHOLD, false);
            if (info != nullptr)
                *info |= reload;
        }
        break;
    case OPT_BKGREMOVAL:
        if (opt.type == SANE_TYPE_STRING)
            s->SetIntValue("BKGREMOVAL", index());
        else
            s->SetIntValue("BKGREMOVAL", opt.type == SANE_TYPE_BOOL ? word : fromFixed(word));
        break;
    case OPT_RESET:
        if (quorOrNet) {
            s->SetIntValue("BKGREMOVAL", 0);
            s->SetIntValue("MIRRORIMAGE", 0);
            s->SetIntValue("NEGATIVEIMAGE", 0);
            s->SetIntValue("COLORDROPOUT", 0);
            s->SetIntValue("COLORDROPOUTTHRESHOLD", 128);
            setActive(OPT_NEGATIVEIMAGE, true);
            setActive(OPT_COLORDROPOUTTHRESHOLD, false);
            if (info != nullptr)
                *info |= reload;
        }
        break;
    default:
        return SANE_STATUS_INVAL;
    }
    return SANE_STATUS_GOOD;
}

} // namespace

SANE_Status sane_ScanLib_control_option(SANE_Handle handle, SANE_Int n, SANE_Action action,
                                        void *value, SANE_Int *info)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    ScanLib *s = static_cast<ScanLib *>(handle);
    SANE_Status status = SANE_STATUS_GOOD;
    if (s == nullptr || n < 0 || n >= OPT_NUM_OPTIONS ||
        (value == nullptr && m_opt[n].type != SANE_TYPE_BUTTON)) {
        status = SANE_STATUS_INVAL;
    } else {
        if (info != nullptr)
            *info = 0;
        switch (action) {
        case SANE_ACTION_GET_VALUE:
            status = getValue(s, n, value);
            break;
        case SANE_ACTION_SET_VALUE:
            status = setValue(s, n, value, info);
            break;
        case SANE_ACTION_SET_AUTO:
            if (!(m_opt[n].cap & SANE_CAP_SOFT_SELECT) || !(m_opt[n].cap & SANE_CAP_AUTOMATIC))
                status = SANE_STATUS_INVAL;
            break;
        default:
            break;
        }
    }
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return status;
}

SANE_Status sane_ScanLib_get_parameters(SANE_Handle handle, SANE_Parameters *params)
{
    CLogger log;
    log.log_debug("entering here");
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    ScanLib *s = static_cast<ScanLib *>(handle);
    if (s == nullptr || params == nullptr) {
        log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
        return SANE_STATUS_INVAL;
    }
    UpdateOptions(s);
    int color = s->GetIntValue("COLORDEPTH");
    log.log_debug("values is %d", color);
    if (isUsbSession()) {
        s->SetIntValue("CURRENTDPI", s->GetIntValue("PREVIEW") == 1 ? 75 : iDpi);
        params->pixels_per_line = s->GetIntValue("PIXELS_PER_LINE");
        params->lines = s->GetIntValue("LINES");
        if (color == 1) {
            params->format = SANE_FRAME_GRAY;
            params->depth = 8;
            params->bytes_per_line = params->pixels_per_line;
        } else if (color == 2) {
            params->format = SANE_FRAME_RGB;
            params->depth = 8;
            params->bytes_per_line = 3 * params->pixels_per_line;
        } else if (color == 0) {
            params->format = SANE_FRAME_GRAY;
            params->depth = 1;
            params->bytes_per_line = (params->pixels_per_line + 7) / 8;
        }
        s->SetIntValue("CURRENTDPI", iDpi);
    } else {
        int height = s->GetIntValue("INTER_HEIGHT");
        int width = s->GetIntValue("INTER_WIDTH");
        if (height != 0 && width != 0) {
            params->pixels_per_line = width;
            params->lines = height;
        } else {
            params->pixels_per_line = s->GetIntValue("SCANWIDTH");
            params->lines = s->GetIntValue("LINES");
        }
        if (color == 1) {
            params->format = SANE_FRAME_GRAY;
            params->depth = 8;
            params->bytes_per_line = params->pixels_per_line;
        } else if (color == 2) {
            params->format = SANE_FRAME_RGB;
            params->depth = 8;
            params->bytes_per_line = 3 * params->pixels_per_line;
        } else {
            params->format = SANE_FRAME_GRAY;
            params->depth = 1;
            // Whole bytes per line: the network pages carry a line's last
            // pixels in a partly used byte, as USB pages do.
            params->bytes_per_line = (params->pixels_per_line + 7) / 8;
        }
    }
    params->last_frame = s->GetIntValue("ISLASTPAGE") == 1 ? 0 : 1;
    log.log_debug(CLOG_PREFIX "dump in para bytes %d", CLOG_ARGS, params->bytes_per_line);
    log.log_debug(CLOG_PREFIX "dump in para lines %d", CLOG_ARGS, params->lines);
    log.log_debug(CLOG_PREFIX "dump in para pixels %d", CLOG_ARGS, params->pixels_per_line);
    log.log_debug(CLOG_PREFIX "dump in para dpi %d", CLOG_ARGS, s->GetIntValue("CURRENTDPI"));
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return SANE_STATUS_GOOD;
}

SANE_Status sane_ScanLib_start(SANE_Handle handle)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    ScanLib *s = static_cast<ScanLib *>(handle);
    if (s == nullptr) {
        log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
        return SANE_STATUS_INVAL;
    }
    if (s->GetIntValue("ISLASTPAGE") == 1) {
        s->SetIntValue("ISLASTPAGE", 0);
        log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
        return SANE_STATUS_GOOD;
    }
    UpdateOptions(s);
    if (!isUsbSession()) {
        const char *address = s->GetStringValue("IPADDRESS");
        if (address != nullptr) {
            auto it = IPAddressDeviceNameMap.find(address);
            if (it != IPAddressDeviceNameMap.end())
                s->SetQuorFlag(isQuorFamily(familyIdOf(it->second)));
        }
    }
    int status = s->Start();
    log.log_debug(CLOG_PREFIX "ScanLib start status: %d", CLOG_ARGS, status);
    if (status != SANE_STATUS_GOOD) {
        log.log_debug(CLOG_PREFIX "ScanLib start failed", CLOG_ARGS);
        if (s->GetIntValue("CURRENTDPI") != iDpi) {
            s->SetIntValue("CURRENTDPI", iDpi);
            UpdateOptions(s);
        }
    } else {
        log.log_debug(CLOG_PREFIX "ScanLib start succeeded", CLOG_ARGS);
    }
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return static_cast<SANE_Status>(status);
}

SANE_Status sane_ScanLib_read(SANE_Handle handle, SANE_Byte *buf, SANE_Int max_length,
                              SANE_Int *length)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    ScanLib *s = static_cast<ScanLib *>(handle);
    if (length != nullptr)
        *length = 0;
    if (s == nullptr || buf == nullptr || length == nullptr) {
        log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
        return SANE_STATUS_INVAL;
    }
    log.log_debug(CLOG_PREFIX "max bytes: %d", CLOG_ARGS, max_length);
    int status = s->AcquireImage(buf, max_length, length);
    if (status != SANE_STATUS_GOOD)
        *length = 0;
    log.log_debug(CLOG_PREFIX "ret: %d; bytes read: %d", CLOG_ARGS, status, *length);
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return static_cast<SANE_Status>(status);
}

void sane_ScanLib_cancel(SANE_Handle handle)
{
    // May run in a signal handler or beside a call in another thread: then
    // only the request is recorded, and the busy call ends the scan.
    ScanLib *s = static_cast<ScanLib *>(handle);
    if (s == nullptr || !s->RequestCancel())
        return;
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    s->CancelAndFlush();
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
}

SANE_Status sane_ScanLib_set_io_mode(SANE_Handle, SANE_Bool)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return SANE_STATUS_UNSUPPORTED;
}

SANE_Status sane_ScanLib_get_select_fd(SANE_Handle, SANE_Int *)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_START, CLOG_ARGS);
    log.log_debug(CLOG_PREFIX SANE_INTERFACE_END, CLOG_ARGS);
    return SANE_STATUS_UNSUPPORTED;
}
