// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_PPD_PPDCONSTANTS_H
#define FILTER_PPD_PPDCONSTANTS_H

// Device IDs shared by the NPA and SNMP parsers and the PPD option maps, the
// PPD keyword names they map to, and the CUPS marker vocabulary.

// Input sources.
constexpr int TRAY2_DEVICE_ID = 2;
constexpr int TRAY3_DEVICE_ID = 3;
constexpr int TRAY4_DEVICE_ID = 4;
constexpr int TRAY5_DEVICE_ID = 5;
constexpr int MANUAL_ENVELOP_DEVICE_ID = 129;
constexpr int MANUAL_FEEDER_ID = 130;
constexpr int MPFEEDER_DEVICE_ID = 131;

constexpr const char *TRAY2_PPD_NAME = "OptTray2";
constexpr const char *TRAY3_PPD_NAME = "OptTray3";
constexpr const char *TRAY4_PPD_NAME = "OptTray4";
constexpr const char *TRAY5_PPD_NAME = "OptTray5";
constexpr const char *MANUALENVELOPE_PPD = "OptManualEnvelope";
constexpr const char *MANUAL_FEEDER_PPD = "OptEnvFeeder";
constexpr const char *MULTIPURPOSE_PPD_FEEDER = "OptMultipurposeFeeder";

// Output bins: bin n has the device ID n + 1.
constexpr int BIN1_DEVICE_ID = 2;
constexpr int BIN2_DEVICE_ID = 3;
constexpr int BIN3_DEVICE_ID = 4;
constexpr int BIN4_DEVICE_ID = 5;
constexpr int BIN5_DEVICE_ID = 6;
constexpr int BIN6_DEVICE_ID = 7;
constexpr int BIN7_DEVICE_ID = 8;
constexpr int BIN8_DEVICE_ID = 9;
constexpr int BIN9_DEVICE_ID = 10;
constexpr int BIN10_DEVICE_ID = 11;
constexpr int BIN11_DEVICE_ID = 12;
constexpr int BIN12_DEVICE_ID = 13;
constexpr int BIN13_DEVICE_ID = 14;
constexpr int BIN14_DEVICE_ID = 15;
constexpr int BIN15_DEVICE_ID = 16;

constexpr const char *BIN1_PPD_NAME = "OptBin1";
constexpr const char *BIN2_PPD_NAME = "OptBin2";
constexpr const char *BIN3_PPD_NAME = "OptBin3";
constexpr const char *BIN4_PPD_NAME = "OptBin4";
constexpr const char *BIN5_PPD_NAME = "OptBin5";
constexpr const char *BIN6_PPD_NAME = "OptBin6";
constexpr const char *BIN7_PPD_NAME = "OptBin7";
constexpr const char *BIN8_PPD_NAME = "OptBin8";
constexpr const char *BIN9_PPD_NAME = "OptBin9";
constexpr const char *BIN10_PPD_NAME = "OptBin10";
constexpr const char *BIN11_PPD_NAME = "OptBin11";
constexpr const char *BIN12_PPD_NAME = "OptBin12";
constexpr const char *BIN13_PPD_NAME = "OptBin13";
constexpr const char *BIN14_PPD_NAME = "OptBin14";
constexpr const char *BIN15_PPD_NAME = "OptBin15";

// Finishing units.
constexpr int STAPPLE_DEVICE_ID = 1;
constexpr int FOLD_DEVICE_ID = 2;
constexpr int HOLEPUNCH_DEVICE_ID = 3;
constexpr int OFFSET_DEVICE_ID = 4;

constexpr const char *STAPLE_PPD_NAME = "OptStapler";
constexpr const char *FOLD_PPD_NAME = "OptFold";
constexpr const char *HOLEPUNCH_PPD_NAME = "OptHolePunch";
constexpr const char *OFFSET_PPD_NAME = "OptOffset";

// Resolutions.
constexpr int RES_2400IQ_DEVICE_ID = 1;
constexpr int RES_4800CQ_DEVICE_ID = 2;
constexpr int RES_1200DPI_DEVICE_ID = 3;
constexpr int RES_600DPI_DEVICE_ID = 4;
constexpr int RES_1200IQ_DEVICE_ID = 5;

constexpr const char *RES_2400IQ_PPD_NAME = "Opt2400IQ";
constexpr const char *RES_4800CQ_PPD_NAME = "Opt4800CQ";
constexpr const char *RES_1200DPI_PPD_NAME = "Opt1200DPI";
constexpr const char *RES_600DPI_PPD_NAME = "Opt600DPI";
constexpr const char *RES_1200IQ_PPD_NAME = "Opt1200IQ";

// Single options (each map has the one key 0).
constexpr const char *DUPLEXER_PPD_NAME = "OptDuplex";
constexpr const char *FLASH_PPD_NAME = "OptFlash";
constexpr const char *A3_PPD_NAME = "OptPageSize";
constexpr const char *COLOR_PPD_NAME = "OptColor";

// Keyword prefix and values.
constexpr const char *PPD_DEFAULT_NAME = "Default";
constexpr const char *PPD_INSTALLED_NAME = "True";
constexpr const char *PPD_NOT_INSTALLED_NAME = "False";

// Supply types of a supplyInfo_ record.
constexpr int NPA_TONER_MICR_SUPPLYTYPE = 1;
constexpr int NPA_TONER_REGULAR_SUPPLYTYPE = 2;
constexpr int NPA_TONER_SPECIAL_SUPPLYTYPE = 3;
constexpr int NPA_PC_DRUM_SUPPLYTYPE = 4;
constexpr int NPA_FUSER_SUPPLYTYPE = 5;
constexpr int NPA_INK_SUPPLYTYPE = 6;
constexpr int NPA_OTHER_SUPPLYTYPE = 7;

// CUPS marker types.
constexpr const char *CUPS_TONER_SUPPLY_MARKERTYPE = "toner";
constexpr const char *CUPS_PHOTOCONDUCTOR_SUPPLY_MARKERTYPE = "opc";
constexpr const char *CUPS_FUSER_SUPPLY_MARKERTYPE = "fuser";
constexpr const char *CUPS_INK_SUPPLY_MARKERTYPE = "ink";
constexpr const char *CUPS_OTHER_SUPPLY_MARKERTYPE = "other";
constexpr const char *CUPS_WASTE_TONER_SUPPLY_MARKERTYPE = "wasteToner";

// CUPS marker colours.
constexpr const char *CUPS_SUPPLY_BLACK = "#000000";
constexpr const char *CUPS_SUPPLY_CYAN = "#00FFFF";
constexpr const char *CUPS_SUPPLY_MAGENTA = "#FF00FF";
constexpr const char *CUPS_SUPPLY_YELLOW = "#FFFF00";

// Fixed supply IDs.
constexpr int NPA_TONER_BLACK_FIXEDID = 1;
constexpr int NPA_TONER_CYAN_FIXEDID = 2;
constexpr int NPA_TONER_MAGENTA_FIXEDID = 3;
constexpr int NPA_TONER_YELLOW_FIXEDID = 4;
constexpr int NPA_DRUM_BLACK_FIXEDID = 16;
constexpr int NPA_DRUM_CYAN_FIXEDID = 17;
constexpr int NPA_DRUM_MAGENTA_FIXEDID = 18;
constexpr int NPA_DRUM_YELLOW_FIXEDID = 19;
constexpr int NPA_INK_MONO_BLACK_FIXEDID = 64;
constexpr int NPA_INK_COLOR_CYAN_FIXEDID = 65;
constexpr int NPA_INK_COLOR_MAGENTA_FIXEDID = 66;
constexpr int NPA_INK_COLOR_YELLOW_FIXEDID = 67;
constexpr int NPA_INK_PHOTO_BLACK_FIXEDID = 68;
constexpr int NPA_INK_PHOTO_MAGENTA_FIXEDID = 69;
constexpr int NPA_INK_PHOTO_CYAN_FIXEDID = 70;

// Supplies with a rule of their own in the marker report.
constexpr int NPA_EXCLUDED_SUPPLY_FIXEDID = 42;  // never reported
constexpr int NPA_WASTE_TONER_FIXEDID = 112;     // level inverted, own marker type
constexpr int NPA_HOLEPUNCH_BOX_FIXEDID = 114;   // level inverted

// Status a Parser getter returns while it has no data for the question.
constexpr int PARSER_NO_DATA = 14;
// Getter result of a fact read from a reply.
constexpr int PARSER_OK = 0;

#endif
