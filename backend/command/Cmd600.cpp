// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/command/Cmd600.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "backend/command/Cmd500.h"
#include "backend/config/ConfigReader.h"
#include "backend/config/USBNetworkQuorProfileMaker.h"
#include "backend/config/OptionKeys.h"

namespace {
// Holds one 10-byte header per command id; the ids marked as not used are all zeros.
// getTableCommand writes the data length over bytes 4..7.
const unsigned char HEADERS[10][Cmd600::HEADER_LEN] = {
    {0x1B, 0x4E, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00},  // abort
    {0x1B, 0x4E, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00},  // status
    {0x1B, 0x4E, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00},  // properties
    {0},                                                           // lock: not used
    {0x1B, 0x4E, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00},  // start
    {0},                                                           // unlock: not used
    {0},                                                           // wake: not used
    {0x1B, 0x4E, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00},  // image data
    {0},                                                           // scan parameters: not used
    {0},                                                           // custom sizes: not used
};
}  // namespace

Cmd600::Cmd600()
{
    setVersion(600);
    setStripSize(39);
    setStripMin(31);
    setCmdLen(44);
    memcpy(m_commands, HEADERS, sizeof(m_commands));
    for (int i = 0; i < 10; ++i)
        m_handlers[i] = nullptr;
    // Only the start command carries data, the JSON profile; every other id goes out as its bare
    // header.
    m_handlers[CMD_START] = &Cmd600::appendDataScanLock;
    memset(m_scanParams, 0, sizeof(m_scanParams));
}

Cmd600::~Cmd600() {}

int Cmd600::getCommand(unsigned char **out, int *len)
{
    // The data length field is four bytes wide here, so a profile over 65535 bytes still fits.
    return getTableCommand(
        &m_commands[0][0], HEADER_LEN, 4,
        [this](unsigned char **buf, int *n) { return appendData(buf, n); }, out, len);
}

int Cmd600::appendData(unsigned char **buf, int *len)
{
    const int id = getCommandId();
    if (id < 0 || id > 9 || m_handlers[id] == nullptr)
        return 0;
    log_debug(CLOG_PREFIX "Calling Handlers", CLOG_ARGS);
    return m_handlers[id](buf, len, this);
}

int Cmd600::appendDataGetScanParam(unsigned char **, int *, Cmd600 *)
{
    return 0;
}

// Builds the scan profile text from the config and settings and appends it without its terminating
// NUL. Returns 2 on a null argument, a missing profile or no memory.
int Cmd600::appendDataScanLock(unsigned char **buf, int *len, Cmd600 *command)
{
    if (buf == nullptr || *buf == nullptr || len == nullptr || command == nullptr)
        return 2;
    char *made = nullptr;
    USBNetworkQuorProfileMaker maker;
    maker.MakeProfile(command->getConfigReader(), command->settings(), false, &made);
    std::unique_ptr<char, decltype(&free)> profile(made,
                                                   &free);  // MakeProfile's text is ours to free
    if (!profile)
        return 2;
    const int size = static_cast<int>(strlen(profile.get()));
    command->log_debug(CLOG_PREFIX "The JSON Profile - size %d: %s\n", CLOG_ARGS, size,
                       profile.get());
    // *buf is the command being built, malloc'ed for getCommand's caller.
    unsigned char *grown = static_cast<unsigned char *>(realloc(*buf, *len + size));
    // On failure *buf and *len are untouched, and the profile is still freed by its owner.
    if (grown == nullptr)
        return 2;
    memcpy(grown + *len, profile.get(), size);
    *buf = grown;
    *len += size;
    return 0;
}

// Does nothing, so device scan parameters are never stored for this set.
int Cmd600::prepareScanCommand(unsigned char *, int, int)
{
    return 0;
}

int Cmd600::getSource()
{
    if (!hasSettings())
        return 0;
    return settings().source != 0 ? 4 : 1;
}

int Cmd600::getSharpness()
{
    return getBoxKind() == 0 ? 3 : 0;
}

// Mirrors the brightness within the option's range: for a range of -100..100, a setting of 30 goes
// out as -30. With no range it becomes the negated setting, and 0 without a config.
int Cmd600::getBrightness()
{
    if (m_config == nullptr)
        return 0;
    int min = 0;
    int max = 0;
    void *slot = m_config->GetListOptions(key::BRIGHTNESS);
    if (slot != nullptr) {
        const int *range = *static_cast<int **>(slot);
        if (range != nullptr) {
            // The range bounds are SANE fixed-point values, so dividing by 65536 gives the whole
            // number.
            min = range[0] / 65536;
            max = range[1] / 65536;
        }
    }
    return min + max - settings().brightness;
}

int Cmd600::getContrast()
{
    return settings().contrast;
}
// Unlike Cmd500, compression depends only on box kind 1, not on the resolution or colour depth.
int Cmd600::getCompression()
{
    return getBoxKind() == 1 ? 1 : 0;
}
int Cmd600::getCompressionLevel()
{
    return getBoxKind() == 1 ? 75 : 0;
}
int Cmd600::getDocumentSource()
{
    return Cmd500::mapDocumentSource(settings().documentSource);
}

void Cmd600::getBackgroundRemoval(int *flag, int *level)
{
    Cmd500::backgroundRemoval(hasSettings() ? &settings() : nullptr, getBoxKind(), flag, level);
}
