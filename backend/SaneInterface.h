#ifndef TESSEL_BACKEND_SANEINTERFACE_H
#define TESSEL_BACKEND_SANEINTERFACE_H

// The SANE interface layer: the device list, the option table and the
// translation of each SANE call into calls on a scan session (ScanLib).

#include <sane/sane.h>

#include <map>
#include <string>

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
    OPT_NUM_OPTIONS = 28
};

// Family IDs above this value belong to the Quor generation.
static const int QUOR_FAMILY_ID_LIMIT = 163;

// Process-wide state of the layer (one SANE front end thread, no locking).
extern const SANE_Device **g_pDeviceListPtr;
extern int iNum;
extern std::map<std::string, int> DeviceNameFamilyIDMap;
extern std::map<std::string, std::string> IPAddressDeviceNameMap;
extern int iUsb;
extern int iPseudo;
extern int iDpi;
extern SANE_Option_Descriptor m_opt[OPT_NUM_OPTIONS];
extern double *BRX_list;
extern double *BRY_list;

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

// Option table and value lists.
void GetListValues(ScanLib *session);
void InitOptions(ScanLib *session);
void UpdateOptions(ScanLib *session);
SANE_Status CheckValue(const SANE_Option_Descriptor *opt, void *value, SANE_Int *info);
SANE_String_Const search_string_list(const SANE_String_Const *list, SANE_String_Const text);
bool isValidIPBasic(const char *text);

// Page-size tables (name list NULL-terminated, bottom-right corners in mm).
struct PageSizeTable {
    const SANE_String_Const *names;
    const double *brx;
    const double *bry;
};
// The network table, used for Quor page lists and the Quor scan area.
PageSizeTable GetNetworkPageSizeTable();
// The USB tables of the current library state: kind 0 = BOXKIND not 1,
// 1 = BOXKIND 1 ADF, 2 = BOXKIND 1 flatbed.
PageSizeTable GetUsbPageSizeTable(int kind);
// List of original types reported by the scanner: at most
// USB_DOC_SOURCE_NAMES names; excess names are dropped and logged.
static const int USB_DOC_SOURCE_NAMES = 9;
void ClearUsbDocSourceList();
int AddUsbDocSourceName(const char *name);
const SANE_String_Const *GetUsbDocSourceList();

#endif
