#ifndef FILTER_SNMP_SNMPCONSTANTS_H
#define FILTER_SNMP_SNMPCONSTANTS_H

// Constants of the SNMP side of printer-autoconfig: the MIB objects it walks,
// the texts its table parsers look for and the device IDs and option names
// its answers carry (the same numbers the PPD side maps to keywords).
// Include this header from .cpp files only.

// ---- SNMP message codec ----------------------------------------------------
static const unsigned char SNMP_VERSION_2C = 1;
static const unsigned char SNMP_PDU_GET = 0xA0;
static const unsigned char SNMP_PDU_GETNEXT = 0xA1;
static const unsigned char SNMP_PDU_GETRESPONSE = 0xA2;
static const unsigned char ASN1_INTEGER = 0x02;
static const unsigned char ASN1_OCTET_STRING = 0x04;
static const unsigned char ASN1_NULL = 0x05;
static const unsigned char ASN1_OBJECT_ID = 0x06;
static const unsigned char ASN1_SEQUENCE = 0x30;
static const unsigned char ASN1_COUNTER32 = 0x41;
static const int SNMP_MAX_COMMUNITY_LENGTH = 251;
static const int SNMP_PORT = 161;

// Default read community, used when CUPS' snmp.conf names none.
static const char* const SNMP_DEFAULT_COMMUNITY = "gazebo";

// ---- Walked MIB objects ----------------------------------------------------
static const char* const SNMP_PRT_MARKER_SUPPLIES_TABLE_OID = ".1.3.6.1.2.1.43.11.1";
static const char* const SNMP_PRT_LOCALIZATION_TABLE_OID = ".1.3.6.1.2.1.43.7.1";
static const char* const SNMP_PRT_GENERAL_TABLE_OID = ".1.3.6.1.2.1.43.5.1";
static const char* const SNMP_PRT_MARKER_COLORANT_TABLE_OID = ".1.3.6.1.2.1.43.12.1";
static const char* const SNMP_PRT_MEDIAPATH_TYPE_TABLE_OID = ".1.3.6.1.2.1.43.13.4.1.9.1";
static const char* const SNMP_PRT_OUTPUT_NAME_TABLE_OID = ".1.3.6.1.2.1.43.9.2.1.7.1";
static const char* const SNMP_PRT_INPUT_MEDIANAME_TABLE_OID = ".1.3.6.1.2.1.43.8.2.1.13.1";
static const char* const SNMP_HW_INVENTORY_TABLE_OID = ".1.3.6.1.4.1.641.6.3.1";
static const char* const SNMP_HR_STORAGE_TABLE_OID = ".1.3.6.1.2.1.25.2.3";
static const char* const SNMP_A3_DEVICE_TABLE_OID = ".1.3.6.1.2.1.43.13.4.1.6.1.1";
static const char* const SNMP_COLOR_DEVICE_TABLE_OID = ".1.3.6.1.2.1.43.11.1.1.6";
static const char* const SNMP_MAX_SUPPORTED_RESOLUTION_OID = ".1.3.6.1.2.1.43.15.1.1.8";
static const char* const SNMP_SUPPORTED_DATASTREAM_TABLE_OID = ".1.3.6.1.2.1.43.15.1.1.5";

// ---- Texts the table parsers look for ----------------------------------------
static const char* const FLASH_SNMP_RESPONSE_STRING = "%flash%";
static const char* const COLOR_SNMP_RESPONSE_STRING = "Cyan";
static const char* const DATASTREAM_SNMP_RESPONSE_STRING = "PostScript";
static const char* const HW_INVENTORY_DATA_KEY_STAPLE_NAME = "Staple";
static const char* const HW_INVENTORY_DATA_KEY_BOOKSTAPLE_NAME = "BookStaple";
static const char* const HW_INVENTORY_DATA_KEY_FOLD_NAME = "Fold";
static const char* const HW_INVENTORY_DATA_KEY_PUNCH_NAME = "Punch";
static const char* const HW_INVENTORY_DATA_KEY_OFFSET_NAME = "Offset";
static const char* const PRT_MARKER_COLORANT_VALUE_CYAN = "cyan";
static const char* const PRT_MARKER_COLORANT_VALUE_MAGENTA = "magenta";
static const char* const PRT_MARKER_COLORANT_VALUE_YELLOW = "yellow";
static const char* const HOLE_PUNCH_BOX_SNMP_DESCRIPTION = "Hole Punch Box";

// Hardware inventory row types that describe a finisher.
static const int HW_INVENTORY_FINISHER_TYPE = 7;
static const int HW_INVENTORY_FINISHER_TYPE_EXT = 263;

// ---- Device IDs ---------------------------------------------------------------
static const int TRAY2_DEVICE_ID = 2;
static const int TRAY3_DEVICE_ID = 3;
static const int TRAY4_DEVICE_ID = 4;
static const int TRAY5_DEVICE_ID = 5;
static const int MANUAL_PAPER_DEVICE_ID = 128;
static const int MANUAL_ENVELOP_DEVICE_ID = 129;
static const int MANUAL_FEEDER_ID = 130;
static const int MPFEEDER_DEVICE_ID = 131;

static const int STAPPLE_DEVICE_ID = 1;
static const int FOLD_DEVICE_ID = 2;
static const int HOLEPUNCH_DEVICE_ID = 3;
static const int OFFSET_DEVICE_ID = 4;

static const int RES_2400IQ_DEVICE_ID = 1;
static const int RES_4800CQ_DEVICE_ID = 2;
static const int RES_1200DPI_DEVICE_ID = 3;
static const int RES_600DPI_DEVICE_ID = 4;
static const int RES_1200IQ_DEVICE_ID = 5;

static const char* const RES_2400IQ_PPD_NAME = "Opt2400IQ";
static const char* const RES_4800CQ_PPD_NAME = "Opt4800CQ";
static const char* const RES_1200DPI_PPD_NAME = "Opt1200DPI";
static const char* const RES_600DPI_PPD_NAME = "Opt600DPI";
static const char* const RES_1200IQ_PPD_NAME = "Opt1200IQ";

// ---- NPA supply numbering that SNMP supplies are mapped onto ------------------
static const int NPA_TONER_SPECIAL_SUPPLYTYPE = 3;
static const int NPA_PC_DRUM_SUPPLYTYPE = 4;
static const int NPA_FUSER_SUPPLYTYPE = 5;
static const int NPA_INK_SUPPLYTYPE = 6;
static const int NPA_OTHER_SUPPLYTYPE = 7;

static const int NPA_TONER_BLACK_FIXEDID = 1;
static const int NPA_TONER_CYAN_FIXEDID = 2;
static const int NPA_TONER_MAGENTA_FIXEDID = 3;
static const int NPA_TONER_YELLOW_FIXEDID = 4;
static const int NPA_DRUM_BLACK_FIXEDID = 16;
static const int NPA_DRUM_CYAN_FIXEDID = 17;
static const int NPA_DRUM_MAGENTA_FIXEDID = 18;
static const int NPA_DRUM_YELLOW_FIXEDID = 19;
static const int NPA_INK_MONO_BLACK_FIXEDID = 64;
static const int NPA_INK_COLOR_CYAN_FIXEDID = 65;
static const int NPA_INK_COLOR_MAGENTA_FIXEDID = 66;
static const int NPA_INK_COLOR_YELLOW_FIXEDID = 67;
static const int NPA_WASTE_TONER_FIXEDID = 112;
static const int NPA_HOLE_PUNCH_BOX_FIXEDID = 114;
static const int NPA_UNKNOWN_FIXEDID = 255;

// Parse status of the SNMP parsers before any table has been taken in.
static const int SNMP_PARSE_STATUS_NO_DATA = 14;

#endif
