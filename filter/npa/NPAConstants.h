// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_NPACONSTANTS_H
#define FILTER_NPA_NPACONSTANTS_H

// Constants of the NPA reply parsers: packet layout, container data types and
// the device IDs and option names their answers carry (the same numbers the
// PPD side maps to keywords). Include this header from .cpp files and tests
// only, so that it never meets the PPD constants in one translation unit.

// ---- NPA packet ---------------------------------------------------------
static const unsigned char NPA_SOP_BYTE = 0xA5;
static const int NPA_MIN_PACKET_SIZE = 3;  // SOP and the length field

// ---- Container replies (RDC queries) ------------------------------------
static const int NPA_HEADER_STRING_OFFSET = 12;    // "P{ID:..,DT:..}..{NE:..,LD:..}..{LD:..}"
static const int NPA_CONTAINER_TREE_OFFSET = 46;   // root container
static const int NPA_CONTAINER_MIN_REPLY = 47;     // a tree needs at least one byte
static const int NPA_CONTAINER_MAX_DEPTH = 64;     // deeper nesting is treated as malformed
static const int NPA_CONTAINER_MAX_WIDTH = 65535;  // a field cannot be wider than a packet

// ---- Fixed-layout replies -----------------------------------------------
static const int NPA_ROC_MIN_REPLY = 7;
static const int NPA_ROC_COUNT_OFFSET = 6;
static const int NPA_ROC_LENGTH_OFFSET = 7;
static const int NPA_ROC_TEXT_OFFSET = 8;
static const int NPA_SUMMARY_MIN_REPLY = 22;
static const int NPA_SUMMARY_UNIT_OFFSET = 19;
static const int NPA_INPUT_MIN_REPLY = 24;
static const int NPA_INPUT_FEEDLEN_OFFSET = 21;

static const char *const FLASH_OPTION_KEY = "FLASH";

// ---- Device IDs ---------------------------------------------------------
static const int STAPPLE_DEVICE_ID = 1;
static const int FOLD_DEVICE_ID = 2;
static const int HOLEPUNCH_DEVICE_ID = 3;
static const int OFFSET_DEVICE_ID = 4;

static const int RES_2400IQ_DEVICE_ID = 1;
static const int RES_1200DPI_DEVICE_ID = 3;
static const int RES_600DPI_DEVICE_ID = 4;
static const int RES_1200IQ_DEVICE_ID = 5;

static const char *const RES_2400IQ_PPD_NAME = "Opt2400IQ";
static const char *const RES_1200DPI_PPD_NAME = "Opt1200DPI";
static const char *const RES_600DPI_PPD_NAME = "Opt600DPI";
static const char *const RES_1200IQ_PPD_NAME = "Opt1200IQ";

#endif
