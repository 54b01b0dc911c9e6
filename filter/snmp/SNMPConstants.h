// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_SNMP_SNMPCONSTANTS_H
#define FILTER_SNMP_SNMPCONSTANTS_H

#include "filter/ppd/PPDConstants.h"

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
static const char *const SNMP_DEFAULT_COMMUNITY = "gazebo";

// ---- Walked MIB objects ----------------------------------------------------
static const char *const SNMP_PRT_MARKER_SUPPLIES_TABLE_OID = ".1.3.6.1.2.1.43.11.1";
static const char *const SNMP_PRT_LOCALIZATION_TABLE_OID = ".1.3.6.1.2.1.43.7.1";
static const char *const SNMP_PRT_GENERAL_TABLE_OID = ".1.3.6.1.2.1.43.5.1";
static const char *const SNMP_PRT_MARKER_COLORANT_TABLE_OID = ".1.3.6.1.2.1.43.12.1";
static const char *const SNMP_PRT_MEDIAPATH_TYPE_TABLE_OID = ".1.3.6.1.2.1.43.13.4.1.9.1";
static const char *const SNMP_PRT_OUTPUT_NAME_TABLE_OID = ".1.3.6.1.2.1.43.9.2.1.7.1";
static const char *const SNMP_PRT_INPUT_MEDIANAME_TABLE_OID = ".1.3.6.1.2.1.43.8.2.1.13.1";
static const char *const SNMP_HW_INVENTORY_TABLE_OID = ".1.3.6.1.4.1.641.6.3.1";
static const char *const SNMP_HR_STORAGE_TABLE_OID = ".1.3.6.1.2.1.25.2.3";
static const char *const SNMP_A3_DEVICE_TABLE_OID = ".1.3.6.1.2.1.43.13.4.1.6.1.1";
static const char *const SNMP_COLOR_DEVICE_TABLE_OID = ".1.3.6.1.2.1.43.11.1.1.6";
static const char *const SNMP_MAX_SUPPORTED_RESOLUTION_OID = ".1.3.6.1.2.1.43.15.1.1.8";
static const char *const SNMP_SUPPORTED_DATASTREAM_TABLE_OID = ".1.3.6.1.2.1.43.15.1.1.5";

// ---- Texts the table parsers look for ----------------------------------------
static const char *const FLASH_SNMP_RESPONSE_STRING = "%flash%";
static const char *const COLOR_SNMP_RESPONSE_STRING = "Cyan";
static const char *const DATASTREAM_SNMP_RESPONSE_STRING = "PostScript";
static const char *const HW_INVENTORY_DATA_KEY_STAPLE_NAME = "Staple";
static const char *const HW_INVENTORY_DATA_KEY_BOOKSTAPLE_NAME = "BookStaple";
static const char *const HW_INVENTORY_DATA_KEY_FOLD_NAME = "Fold";
static const char *const HW_INVENTORY_DATA_KEY_PUNCH_NAME = "Punch";
static const char *const HW_INVENTORY_DATA_KEY_OFFSET_NAME = "Offset";
static const char *const PRT_MARKER_COLORANT_VALUE_CYAN = "cyan";
static const char *const PRT_MARKER_COLORANT_VALUE_MAGENTA = "magenta";
static const char *const PRT_MARKER_COLORANT_VALUE_YELLOW = "yellow";
static const char *const HOLE_PUNCH_BOX_SNMP_DESCRIPTION = "Hole Punch Box";

// Hardware inventory row types that describe a finisher.
static const int HW_INVENTORY_FINISHER_TYPE = 7;
static const int HW_INVENTORY_FINISHER_TYPE_EXT = 263;

// ---- Device IDs and NPA supply numbering ----------------------------------------
// The IDs the answers carry are those of the PPD option maps (PPDConstants.h).

// "Manual Paper" input: reported by some devices, has no PPD option.
static const int MANUAL_PAPER_DEVICE_ID = 128;
// Fixed ID of a supply the PPD side knows no colour or kind for.
static const int NPA_UNKNOWN_FIXEDID = 255;

// Parse status of the SNMP parsers before any table has been taken in.
static const int SNMP_PARSE_STATUS_NO_DATA = PARSER_NO_DATA;

#endif
