// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/command/ICommand.h"

#include <cstdlib>
#include <cstring>

#include "backend/config/ConfigReader.h"
#include "backend/config/OptionKeys.h"

namespace {
// NPA framing of scanner commands.
const unsigned char NPA_START = 0xA5;
const unsigned char NPA_FLAGS = 0x10;
const unsigned char NPA_CHANNEL = 0x01;
const unsigned char NPA_COMMAND = 0x83;
const unsigned char NPA_WORD[4] = {0xAA, 0xBB, 0xCC, 0xDD};
const unsigned char NPA_TRAILER_WORDS = 0x02;
// Twelve bytes of framing before the payload, plus two 4-byte trailer words after it.
const int NPA_OVERHEAD = 20;
}  // namespace

// These defaults hold until a subclass constructor sets the version, strip size and strip min.
ICommand::ICommand()
    : m_config(nullptr), m_remaining(0), m_commandId(0), m_npa(0), m_version(0), m_stripSize(9),
      m_stripMin(1), m_local(0), m_boxKind(0), m_quor(0)
{}

ICommand::~ICommand() {}

int ICommand::setConfigReader(ConfigReader *reader)
{
    // A null reader is refused with 2, and the earlier reader stays.
    if (reader == nullptr)
        return 2;
    m_config = reader;
    log_debug(CLOG_PREFIX "COMMANDVERSION = %d", CLOG_ARGS,
              reader->GetIntOption(key::COMMANDVERSION));
    log_debug(CLOG_PREFIX "RESOLUTIONS = %d", CLOG_ARGS, reader->GetIntOption(key::RESOLUTIONS));
    log_debug(CLOG_PREFIX "RESOLUTIONS_0 = %d", CLOG_ARGS,
              reader->GetIntOption(key::RESOLUTIONS_0));
    return 0;
}

ConfigReader *ICommand::getConfigReader()
{
    return m_config;
}

void ICommand::setSettings(const ScanSettings &settings)
{
    m_settings = settings;
    m_hasSettings = true;
}
void ICommand::setCommandId(int id)
{
    m_commandId = id;
}
void ICommand::setNpa(int npa)
{
    // Any positive value turns NPA on as 1; zero or a negative value turns it off.
    m_npa = npa > 0 ? 1 : 0;
}
void ICommand::setVersion(int version)
{
    m_version = version;
}
void ICommand::setStripSize(int size)
{
    m_stripSize = size;
}
void ICommand::setStripMin(int min)
{
    m_stripMin = min;
}
void ICommand::setLocal(int local)
{
    m_local = local;
}
int ICommand::getNpa()
{
    return m_npa;
}
int ICommand::getCommandId()
{
    return m_commandId;
}
int ICommand::getVersion()
{
    return m_version;
}
int ICommand::getLocal()
{
    return m_local;
}
// Always 8, whatever set is in use, although Cmd600's headers are longer.
int ICommand::getHeaderLen()
{
    return 8;
}
void ICommand::SetQuorFlag(int quor)
{
    m_quor = quor;
}
int ICommand::getBoxKind()
{
    return m_boxKind;
}
void ICommand::setBoxKind(int boxKind)
{
    m_boxKind = boxKind;
}

// Without a config reader the fallback comes back and nothing is read.
int ICommand::optionInt(const char *key, int fallback)
{
    return m_config ? m_config->GetIntOption(key) : fallback;
}

double ICommand::optionDouble(const char *key, double fallback)
{
    return m_config ? m_config->GetDoubleOption(key) : fallback;
}

// Wraps the command in an NPA packet: a 12-byte head, pad zeros, the command, then two trailer
// words. The caller keeps ownership of in.
int ICommand::addNPA(unsigned char **out, unsigned char *in, int *len)
{
    log_debug(CLOG_PREFIX "%s -> adding npa to command", CLOG_ARGS, __func__);
    if (out == nullptr || len == nullptr || *len < 0 || (in == nullptr && *len > 0))
        return 2;
    const int L = *len;
    // The payload is padded to a multiple of 4, and the pad bytes come before it. For example, 10
    // bytes give pad 2 and total 32.
    const int pad = (L % 4 == 0) ? 0 : 4 - (L % 4);
    const int total = L + pad + NPA_OVERHEAD;
    // Handed out; the caller frees it.
    unsigned char *packet = static_cast<unsigned char *>(calloc(total, 1));
    if (packet == nullptr)
        return 2;
    packet[0] = NPA_START;
    // Bytes 1..2 hold the length after them, big-endian. For total 32 that is 29, so 0x00 0x1D.
    packet[1] = static_cast<unsigned char>(((total - 3) >> 8) & 0xFF);
    packet[2] = static_cast<unsigned char>((total - 3) & 0xFF);
    packet[3] = NPA_FLAGS;
    packet[4] = NPA_CHANNEL;
    packet[5] = NPA_COMMAND;
    memcpy(packet + 6, NPA_WORD, 4);
    packet[10] = NPA_TRAILER_WORDS;
    // Byte 11 holds the pad count, the number of zero bytes between byte 12 and the command.
    packet[11] = static_cast<unsigned char>(pad);
    if (L > 0)
        memcpy(packet + 12 + pad, in, L);
    memcpy(packet + 12 + pad + L, NPA_WORD, 4);
    memcpy(packet + 16 + pad + L, NPA_WORD, 4);
    *out = packet;
    *len = total;
    return 0;
}

int ICommand::getPixelPerLine()
{
    // All geometry getters return 0 before settings are set.
    int v = m_hasSettings ? m_settings.geometry.pixelsPerLine : 0;
    log_debug(CLOG_PREFIX "PixelsPerLine = %d", CLOG_ARGS, v);
    return v;
}

int ICommand::getLines()
{
    int v = m_hasSettings ? m_settings.geometry.lines : 0;
    log_debug(CLOG_PREFIX "Lines = %d", CLOG_ARGS, v);
    return v;
}

int ICommand::getScanOffsetX()
{
    int v = m_hasSettings ? m_settings.geometry.offsetX : 0;
    log_debug(CLOG_PREFIX "ScanOffsetX = %d", CLOG_ARGS, v);
    return v;
}

int ICommand::getScanOffsetY()
{
    int v = m_hasSettings ? m_settings.geometry.offsetY : 0;
    log_debug(CLOG_PREFIX "ScanOffsetY = %d", CLOG_ARGS, v);
    return v;
}

int ICommand::getCurrentDPI()
{
    int v = m_hasSettings ? m_settings.dpi : 0;
    log_debug(CLOG_PREFIX "CurrentDPI = %d", CLOG_ARGS, v);
    return v;
}

int ICommand::getCompression()
{
    int v = m_hasSettings ? m_settings.compression : 0;
    log_debug(CLOG_PREFIX "Compression = %d", CLOG_ARGS, v);
    return v;
}

int ICommand::getCompressionLevel()
{
    int v = m_hasSettings ? m_settings.compressionLevel : 0;
    log_debug(CLOG_PREFIX "CompressionLevel = %d", CLOG_ARGS, v);
    return v;
}

int ICommand::getFilter()
{
    // Filter 3 is the default without settings, or for content types other than 0 and 2. Preview
    // wins over the content type with 4.
    int filter = 3;
    if (m_hasSettings) {
        if (m_settings.preview) {
            filter = 4;
        } else {
            switch (m_settings.contentType) {
            case 0: filter = 1; break;
            case 2: filter = 2; break;
            default: filter = 3; break;
            }
        }
    }
    log_debug(CLOG_PREFIX "Filter = %d", CLOG_ARGS, filter);
    return filter;
}

int ICommand::getColorDepth()
{
    // Depth codes 1..3 follow settings 0..2. Any other setting gives 2 with the usb setting on and
    // 3 otherwise, and 3 without settings.
    int depth = 3;
    if (m_hasSettings) {
        switch (m_settings.colorDepth) {
        case 0: depth = 1; break;
        case 1: depth = 2; break;
        case 2: depth = 3; break;
        default: depth = m_settings.usb ? 2 : 3; break;
        }
    }
    log_debug(CLOG_PREFIX "iColorDepth = %d", CLOG_ARGS, depth);
    return depth;
}

int ICommand::getSource()
{
    // The source is 0 unless settings exist and the command is local. Then source 0 gives 1, and
    // any other source gives 3 when the multipage flag is 1, else 4.
    int source = 0;
    log_debug(CLOG_PREFIX "iLocal = %d", CLOG_ARGS, m_local);
    if (m_hasSettings && m_local) {
        if (m_settings.source == 0)
            source = 1;
        else
            source = (optionInt(key::USB_MULTIPAGE_FLAG) == 1) ? 3 : 4;
    }
    log_debug(CLOG_PREFIX "source: %d", CLOG_ARGS, source);
    return source;
}

int ICommand::getESCDataSize(unsigned char *bytes, int len)
{
    // Returns -1 unless the bytes start with ESC and reach byte 5. The size is the little-endian
    // word at bytes 4..5, so 0x23 0x00 gives 35.
    if (bytes == nullptr || len <= 4 || bytes[0] != 0x1B)
        return -1;
    if (len < 6)
        return -1;  // the length field is not complete
    return bytes[4] | (bytes[5] << 8);
}

// The base set keeps no device parameters and reports success.
int ICommand::prepareScanCommand(unsigned char *, int, int)
{
    return 0;
}
