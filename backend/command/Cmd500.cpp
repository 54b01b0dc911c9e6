// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/command/Cmd500.h"

#include <cstdlib>
#include <cstring>

#include "backend/command/ByteOrder.h"
#include "backend/config/ConfigReader.h"
#include "backend/config/OptionKeys.h"

namespace {
// Holds one 8-byte header per command id, from 0 (abort) to 9 (custom sizes). getTableCommand
// picks the row of the current id and writes the data length over bytes 4..5.
const unsigned char HEADERS[10][Cmd500::HEADER_LEN] = {
    {0x1B, 0x53, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00},  // abort
    {0x1B, 0x53, 0x04, 0x00, 0x00, 0x00, 0x80, 0x00},  // status
    {0x1B, 0x53, 0x03, 0x00, 0x00, 0x00, 0x80, 0x00},  // properties
    {0x1B, 0x53, 0x05, 0x00, 0x00, 0x00, 0x80, 0x00},  // lock
    {0x1B, 0x53, 0x01, 0x00, 0x00, 0x00, 0x80, 0x00},  // start
    {0x1B, 0x53, 0x06, 0x00, 0x00, 0x00, 0x80, 0x00},  // unlock
    {0x1B, 0x44, 0x04, 0x00, 0x00, 0x00, 0x80, 0x00},  // wake
    {0x1B, 0x53, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00},  // image data
    {0x1B, 0x53, 0x0B, 0x00, 0x00, 0x00, 0x80, 0x00},  // scan parameters
    {0x1B, 0x53, 0x0A, 0x00, 0x00, 0x00, 0x80, 0x00},  // custom sizes
};

// Grows *buf by extra bytes (zeroed). 0 ok, 2 no memory. *buf is the command
// being built, malloc'ed for getCommand's caller.
int growBuffer(unsigned char **buf, int *len, int extra)
{
    // On failure realloc leaves the old block in place, so *buf and *len stay as they were and the
    // caller still owns them.
    unsigned char *grown = static_cast<unsigned char *>(realloc(*buf, *len + extra));
    if (grown == nullptr)
        return 2;
    // New bytes are zeroed, so every byte of the lock block that the handler does not set goes out
    // as 0.
    memset(grown + *len, 0, extra);
    *buf = grown;
    *len += extra;
    return 0;
}
}  // namespace

// Only the lock id gets a handler, so every other command is sent as its bare header with a
// two-byte length field. Scan parameters start out absent, so the lock block uses the user
// settings until prepareScanCommand runs.
Cmd500::Cmd500() : m_scanParamsPresent(0)
{
    setVersion(500);
    setStripSize(31);
    setStripMin(23);
    setCmdLen(44);
    memcpy(m_commands, HEADERS, sizeof(m_commands));
    for (int i = 0; i < 10; ++i)
        m_handlers[i] = nullptr;
    m_handlers[CMD_LOCK] = &Cmd500::appendDataScanLock;
    memset(m_scanParams, 0, sizeof(m_scanParams));
}

Cmd500::~Cmd500() {}

int Cmd500::getCommand(unsigned char **out, int *len)
{
    return getTableCommand(
        &m_commands[0][0], HEADER_LEN, 2,
        [this](unsigned char **buf, int *n) { return appendData(buf, n); }, out, len);
}

int Cmd500::appendData(unsigned char **buf, int *len)
{
    const int id = getCommandId();
    // An id without a handler adds no data and still counts as success, so the header goes out
    // alone.
    if (id < 0 || id > 9 || m_handlers[id] == nullptr) {
        log_debug(CLOG_PREFIX " Handler  null", CLOG_ARGS);
        return 0;
    }
    return m_handlers[id](buf, len, this);
}

int Cmd500::appendDataGetScanParam(unsigned char **, int *, Cmd500 *)
{
    return 0;
}

// Appends the 47-byte settings block after whatever the buffer already holds and fills it from the
// getters, then lets device parameters override it. Returns 2 on a null argument or when growing
// fails.
int Cmd500::appendDataScanLock(unsigned char **buf, int *len, Cmd500 *command)
{
    if (buf == nullptr || *buf == nullptr || len == nullptr || command == nullptr)
        return 2;
    // The block position is kept as an offset taken before growing, because realloc may move *buf.
    const int start = *len;
    if (growBuffer(buf, len, LOCK_BLOCK_LEN) != 0)
        return 2;
    command->m_remaining = 0;
    unsigned char *block = *buf + start;

    const int colorDepth = command->getColorDepth();
    const int compression = command->getCompression();
    const int compressionLevel = command->getCompressionLevel();
    const int filter = command->getFilter();
    const int pixels = command->getPixelPerLine();
    const int lines = command->getLines();
    const int offsetX = command->getScanOffsetX();
    const int offsetY = command->getScanOffsetY();
    const int dpi = command->getCurrentDPI();
    const int source = command->getSource();
    int bkgFlag = 0;
    int bkgLevel = 0;
    command->getBackgroundRemoval(&bkgFlag, &bkgLevel);

    block[0] = static_cast<unsigned char>(colorDepth);
    block[1] = static_cast<unsigned char>(compression);
    block[2] = static_cast<unsigned char>(compressionLevel);
    block[3] = static_cast<unsigned char>(filter);
    // Width, height and the two offsets are 32-bit little-endian values at bytes 4, 8, 12 and 16.
    byteorder::putLE32(block + 4, static_cast<unsigned>(pixels));
    byteorder::putLE32(block + 8, static_cast<unsigned>(lines));
    byteorder::putLE32(block + 12, static_cast<unsigned>(offsetX));
    byteorder::putLE32(block + 16, static_cast<unsigned>(offsetY));
    // The resolution is written twice, at bytes 20 and 22, so 300 dpi gives 2C 01 2C 01.
    byteorder::putLE16(block + 20, static_cast<unsigned>(dpi));
    byteorder::putLE16(block + 22, static_cast<unsigned>(dpi));
    block[24] = static_cast<unsigned char>(source);
    block[33] = static_cast<unsigned char>(bkgFlag);
    block[34] = static_cast<unsigned char>(bkgLevel);
    block[37] = static_cast<unsigned char>(command->getBrightness());
    block[38] = static_cast<unsigned char>(command->getContrast());
    block[39] = static_cast<unsigned char>(command->getDocumentSource());
    block[40] = static_cast<unsigned char>(command->getSharpness());

    // The ADF test only picks which pair of size limits gets logged; nothing from it goes into the
    // block.
    const bool adf = source != 0 && command->settings().source != 0;
    command->log_debug(
        CLOG_PREFIX "Scan Width Limit = %d", CLOG_ARGS,
        static_cast<int>(command->optionDouble(adf ? key::ADFWIDTHLIMIT : key::FLATBEDWIDTHLIMIT)));
    command->log_debug(CLOG_PREFIX "Scan Height Limit = %d", CLOG_ARGS,
                       static_cast<int>(command->optionDouble(adf ? key::ADFHEIGHTLIMIT
                                                                  : key::FLATBEDHEIGHTLIMIT)));
    command->log_debug(CLOG_PREFIX "Source = %d", CLOG_ARGS, source);
    command->log_debug(CLOG_PREFIX "Color Depth = %d", CLOG_ARGS, colorDepth);
    command->log_debug(CLOG_PREFIX "Compression = %d", CLOG_ARGS, compression);
    command->log_debug(CLOG_PREFIX "Compression Level = %d", CLOG_ARGS, compressionLevel);
    command->log_debug(CLOG_PREFIX "Filter = %d", CLOG_ARGS, filter);
    command->log_debug(CLOG_PREFIX "Scan Offset X = %d", CLOG_ARGS, offsetX);
    command->log_debug(CLOG_PREFIX "Scan Offset Y = %d", CLOG_ARGS, offsetY);
    command->log_debug(CLOG_PREFIX "Current DPI = %d", CLOG_ARGS, dpi);
    command->log_debug(CLOG_PREFIX "Pixels per Line = %d", CLOG_ARGS, pixels);
    command->log_debug(CLOG_PREFIX "Lines = %d", CLOG_ARGS, lines);

    // Device parameters are applied last, so they win over every field they set.
    applyDeviceScanParams(block, command);
    return 0;
}

// Writes the panel choices held in m_scanParams over the lock block. Does nothing unless
// prepareScanCommand has marked parameters as present.
void Cmd500::applyDeviceScanParams(unsigned char *block, Cmd500 *command)
{
    if (block == nullptr || command == nullptr)
        return;
    if (command->m_scanParamsPresent != 1) {
        command->log_debug(CLOG_PREFIX "no scan parameters from device", CLOG_ARGS);
        return;
    }
    command->log_debug(CLOG_PREFIX "overriding scan lock with scan parameters from device...",
                       CLOG_ARGS);
    command->log_debug(CLOG_PREFIX "memcopied scan params", CLOG_ARGS);
    command->log_dump(command->m_scanParams, SCAN_PARAM_LEN);
    command->log_debug(CLOG_PREFIX ">>>>>>>>>>>>>>casted back", CLOG_ARGS);
    // P skips the reply's 8-byte header, so P[n] is data byte n.
    const unsigned char *P = command->m_scanParams + HEADER_LEN;

    const int depth = command->getColorDepthFromScanParam();
    command->log_debug(CLOG_PREFIX "color depth to be sent: %d", CLOG_ARGS, depth);
    block[0] = static_cast<unsigned char>(depth);
    // Maps data byte 12 onto the filter byte at block[3], so 0 becomes 3. A value above 4 keeps
    // the one from getFilter.
    switch (P[12]) {
    case 0: block[3] = 3; break;
    case 1: block[3] = 2; break;
    case 2: block[3] = 1; break;
    case 3: block[3] = 5; break;
    case 4: block[3] = 6; break;
    default: break;
    }
    // prepareScanCommand sets P[3] to 4 or 1 from the ADF status. So the source byte is 4 with
    // documents on the ADF and 1 otherwise.
    block[24] = (P[3] == 3 || P[3] == 4) ? 4 : 1;
    memcpy(block + 26, P + 15, 7);
    // A value of 1 turns background removal off and keeps the level from getBackgroundRemoval. Any
    // other value turns it on, with that value as the level.
    if (P[22] == 1) {
        block[33] = 0;
    } else {
        block[33] = 1;
        block[34] = P[22];
    }
    block[36] = P[23];
    block[37] = P[7];
    block[38] = P[24];
    block[39] = P[25];
    // Data bytes 27..32 fill block bytes 41..46, the end of the 47-byte block.
    memcpy(block + 41, P + 27, 6);
}

// Reads data byte 4 of the stored parameters. The listed codes give 2; any other code, including
// the 0 of an empty store, gives 3.
int Cmd500::getColorDepthFromScanParam()
{
    const unsigned char mode = m_scanParams[HEADER_LEN + 4];
    int depth = 3;
    switch (mode) {
    case 2:
    case 12:
    case 14:
    case 15:
    case 16:
    case 17: depth = 2; break;
    default: depth = 3; break;
    }
    log_debug(CLOG_PREFIX "color depth from scan param: %d", CLOG_ARGS, depth);
    return depth;
}

int Cmd500::prepareScanCommand(unsigned char *data, int len, int adfStatus)
{
    // Parameters count as present even when data is null or empty; in that case every stored byte
    // stays 0.
    m_scanParamsPresent = 1;
    log_debug(CLOG_PREFIX "raw scan params", CLOG_ARGS);
    memset(m_scanParams, 0, sizeof(m_scanParams));
    if (data != nullptr && len > 0) {
        log_dump(data, len);
        // At most 92 bytes are kept. A longer reply is cut, and a shorter one leaves the rest
        // zeroed.
        memcpy(m_scanParams, data, len < SCAN_PARAM_LEN ? len : SCAN_PARAM_LEN);
    }
    unsigned char *P = m_scanParams + HEADER_LEN;

    int dpi = 150;
    // With bit 3 of data byte 0 set, the resolution stays 150. Otherwise the low nibble picks it:
    // 0x04 gives 600, while 0x0A has bit 3 set and gives 150.
    if ((P[0] & 0x08) == 0) {
        switch (P[0] & 0x0F) {
        case 1: dpi = 75; break;
        case 3: dpi = 300; break;
        case 4: dpi = 600; break;
        case 5: dpi = 1200; break;
        case 6: dpi = 2400; break;
        case 7: dpi = 4800; break;
        default: dpi = 150; break;
        }
    }

    // The ADF status overwrites data byte 3, which applyDeviceScanParams later turns into the
    // source byte.
    if (adfStatus == 2) {
        log_debug(CLOG_PREFIX "Document(s) found on the ADF.", CLOG_ARGS);
        P[3] = 4;
    } else {
        if (adfStatus == 1)
            log_debug(CLOG_PREFIX "No document(s) found on the ADF.", CLOG_ARGS);
        else if (adfStatus == 0)
            log_debug(CLOG_PREFIX "There is no ADF support.", CLOG_ARGS);
        P[3] = 1;
    }

    // Maps data byte 11 onto the size index kept for the panel, so 2 gives 6. A byte of 23 or more
    // gives 0.
    static const int sizeMap[23] = {0,  0, 6,  3,  4,  5,  11, 9, 10, 13, 14, 15,
                                    16, 2, 12, 13, 17, 19, 23, 8, 1,  24, 7};
    const int originalSize = P[11] < 23 ? sizeMap[P[11]] : 0;

    // The scanner reports grey (code 2) or colour (code 3); the options keep
    // 1 for grey and 2 for colour, so the geometry matches the data.
    const int depthCode = getColorDepthFromScanParam();
    PanelSettings panel;
    panel.dpi = dpi;
    panel.originalSize = originalSize;
    panel.colorDepth = (depthCode == 2) ? 1 : 2;
    m_panel = panel;
    return 0;
}

// Returns 0 without settings; otherwise 4 for a nonzero source and 1 for source 0, the same codes
// applyDeviceScanParams writes.
int Cmd500::getSource()
{
    if (!hasSettings())
        return 0;
    return settings().source != 0 ? 4 : 1;
}

// Box kind 0 shifts the brightness by 4 and any other kind by 3, so a setting of 0 goes out as 4
// or 3.
int Cmd500::getBrightness()
{
    const int brightness = settings().brightness;
    return brightness + (getBoxKind() == 0 ? 4 : 3);
}

int Cmd500::getContrast()
{
    const int contrast = settings().contrast;
    return getBoxKind() != 0 ? contrast + 3 : contrast;
}

int Cmd500::getSharpness()
{
    return getBoxKind() == 0 ? 3 : 0;
}

bool Cmd500::isDpiSubjectForCompression()
{
    const int dpi = settings().dpi;
    return dpi == 75 || dpi == 1200;
}

// Compression is on only for box kind 1 at 75 or 1200 dpi with a nonzero colour depth setting.
int Cmd500::getCompression()
{
    return (getBoxKind() == 1 && isDpiSubjectForCompression() && settings().colorDepth != 0) ? 1
                                                                                             : 0;
}

// The level test leaves out the colour depth, so 75 can go out while compression itself is 0.
int Cmd500::getCompressionLevel()
{
    return (getBoxKind() == 1 && isDpiSubjectForCompression()) ? 75 : 0;
}

// Values 0..9 go through the table, so 3 becomes 8 and 4..8 move down by one. Values outside that
// range pass unchanged.
int Cmd500::mapDocumentSource(int value)
{
    static const int map[10] = {0, 1, 2, 8, 3, 4, 5, 6, 7, 9};
    return (value >= 0 && value <= 9) ? map[value] : value;
}

int Cmd500::getDocumentSource()
{
    return mapDocumentSource(settings().documentSource);
}

// Without settings, the flag is 0 and the level is 1 for a nonzero box kind, else 0. Null out
// pointers are skipped.
void Cmd500::backgroundRemoval(const ScanSettings *settings, int boxKind, int *flag, int *level)
{
    int f = 0;
    int l = 0;
    if (settings == nullptr) {
        l = boxKind != 0 ? 1 : 0;
    } else if (boxKind != 0) {
        // Index into "Off", "Auto", "Mild", "Moderate", "Strong".
        const int index = settings->backgroundRemoval;
        // Off becomes level 1 and Auto level 0; the rest keep their index. The flag is set unless
        // the level is 1, so index 3 gives flag 1 and level 3.
        switch (index) {
        case 0: l = 1; break;
        case 1: l = 0; break;
        default: l = index; break;
        }
        f = (l != 1) ? 1 : 0;
    } else {
        // For box kind 0, a nonzero value goes out as its low byte with the flag on, and 0 turns
        // removal off.
        const int value = settings->backgroundRemoval;
        if (value == 0) {
            l = 0;
            f = 0;
        } else {
            l = value & 0xFF;  // -4..-1 travel as 252..255
            f = 1;
        }
    }
    if (flag)
        *flag = f;
    if (level)
        *level = l;
}

void Cmd500::getBackgroundRemoval(int *flag, int *level)
{
    backgroundRemoval(hasSettings() ? &settings() : nullptr, getBoxKind(), flag, level);
}
