// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/config/SaneConfReader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <sys/stat.h>

#include "backend/config/ConfLines.h"

namespace {

// Brand names accepted in network discovery when the configuration file
// names neither the maker nor its OEM brand.
const char kDefaultManufacturers[] = "Norvale,Kest,Tessel";

bool containsNoCase(const std::string &text, const std::string &word)
{
    // Case-insensitive substring test; the casts to unsigned char keep tolower defined for bytes
    // above 127.
    auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

// Whole token as a hexadecimal number (an optional 0x prefix) up to 0xFFFF.
bool parseHexId(const std::string &token, int &out)
{
    const char *s = token.c_str();
    char *end = nullptr;
    errno = 0;
    // strtoul accepts a sign and wraps a negative value, so "-0" would give 0. The explicit sign
    // checks refuse such tokens. *end != '\0' demands that the whole token be hexadecimal: "04f9"
    // gives 0x04F9, while "0x1g" is refused.
    unsigned long v = strtoul(s, &end, 16);
    if (end == s || *end != '\0' || errno == ERANGE || v > 0xFFFF || token[0] == '-' ||
        token[0] == '+')
        return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

int SaneConfReader::LoadConf(const char *path)
{
    if (!path)
        return 0;
    std::unique_ptr<FILE, int (*)(FILE *)> file(conflines::OpenRegular(path, *this), fclose);
    if (!file) {
        log_debug(CLOG_PREFIX "cannot open %s", CLOG_ARGS, path);
        return 0;
    }

    const std::string p(path);
    // Norvale is tested first, so a path containing both names, in any case, pushes "Norvale". A
    // path with neither pushes the comma-separated default list.
    const char *name = containsNoCase(p, "Norvale") ? "Norvale"
                       : containsNoCase(p, "Kest")  ? "Kest"
                                                    : kDefaultManufacturers;
    log_debug(CLOG_PREFIX "pushing manufacturer name %s", CLOG_ARGS, name);
    PushManufacturer(name);

    for (const std::string &line : conflines::ReadLines(file.get(), *this)) {
        // Any line without '=' is taken as a model line.
        if (line.find('=') == std::string::npos) {
            parseModelLine(line);
            continue;
        }
        const std::vector<std::string> pieces = conflines::SplitAtEquals(line);
        if (pieces.size() < 2)
            continue;
        const std::string &key = pieces[0];
        // The key is the first piece and the value the last; any pieces between them are not used.
        std::string value = pieces.back();
        if (key == "VENDOR_NAMES") {
            // rfind splits at the last colon only, so "A,B:12" stores OEMBYTE "12" and
            // VENDOR_NAMES "A,B". A trailing colon with nothing after it is still cut off, but
            // OEMBYTE is left unset.
            const std::size_t colon = value.rfind(':');
            if (colon != std::string::npos) {
                const std::string oem = value.substr(colon + 1);
                if (!oem.empty()) {
                    log_debug(CLOG_PREFIX "key: OEMBYTE, value: %s", CLOG_ARGS, oem.c_str());
                    m_settings["OEMBYTE"] = oem;
                }
                value.erase(colon);
            }
        }
        // A later line with the same key replaces the earlier value.
        m_settings[key] = value;
    }

    const char *usb = getConfigValue("DISCOVER_USB_FLAG");
    const char *net = getConfigValue("DISCOVER_NET_FLAG");
    const char *vendors = getConfigValue("VENDOR_NAMES");
    log_debug(CLOG_PREFIX "DISCOVER_USB_FLAG: %s", CLOG_ARGS, usb ? usb : "(none)");
    log_debug(CLOG_PREFIX "DISCOVER_NET_FLAG: %s", CLOG_ARGS, net ? net : "(none)");
    log_debug(CLOG_PREFIX "VENDOR_NAMES: %s", CLOG_ARGS, vendors ? vendors : "(none)");
    return 1;
}

void SaneConfReader::parseModelLine(const std::string &line)
{
    // first word (unused), vid, pid (hexadecimal), feature file, model, Quor flag
    std::istringstream in(line);
    // Up to six whitespace-separated fields are read and any extra ones are ignored. Fewer than
    // five fields, as on a blank line, drop the line.
    std::string fields[6];
    int n = 0;
    while (n < 6 && in >> fields[n])
        ++n;
    if (n < 5)
        return;
    int vid = 0;
    int pid = 0;
    if (!parseHexId(fields[1], vid) || !parseHexId(fields[2], pid)) {
        log_debug(CLOG_PREFIX "model line with malformed IDs ignored", CLOG_ARGS);
        return;
    }
    int quor = 0;
    if (n == 6)
        quor = atoi(fields[5].c_str());
    std::string model = fields[4];
    // Underscores become spaces, so "Model_X1" is stored as "Model X1".
    std::replace(model.begin(), model.end(), '_', ' ');
    Add(vid, pid, fields[3], model, quor);
}

void SaneConfReader::Add(int vid, int pid, const std::string &featureFile, const std::string &model,
                         int quorFlag)
{
    log_debug(CLOG_PREFIX "vid: 0x%4.4x, pid: 0x%4.4x, name: %s, model :%s, Quor : %d", CLOG_ARGS,
              vid, pid, featureFile.c_str(), model.c_str(), quorFlag);
    ScannerInfo info;
    info.vid = vid;
    info.pid = pid;
    info.featureFile = featureFile;
    info.model = model;
    info.quor = quorFlag;
    // Duplicate IDs are appended as well, but find returns the first match, so the earlier line
    // wins.
    m_scanners.push_back(info);
}

void SaneConfReader::PushManufacturer(const char *text)
{
    m_manufacturer = text ? text : "";
    // Longer names are cut to kManufacturerMax bytes.
    if (m_manufacturer.size() > kManufacturerMax)
        m_manufacturer.resize(kManufacturerMax);
}

const ScannerInfo *SaneConfReader::find(int vid, int pid) const
{
    for (const ScannerInfo &s : m_scanners) {
        if (s.vid == vid && s.pid == pid)
            return &s;
    }
    return nullptr;
}

int SaneConfReader::isFound(int vid, int pid) const
{
    return find(vid, pid) ? 1 : 0;
}

const char *SaneConfReader::GetFeatureFile(int vid, int pid) const
{
    const ScannerInfo *s = find(vid, pid);
    return s ? s->featureFile.c_str() : nullptr;
}

int SaneConfReader::GetQuorDevice(int vid, int pid) const
{
    const ScannerInfo *s = find(vid, pid);
    return s ? s->quor : 0;
}

std::string SaneConfReader::GetManufacturer() const
{
    const char *vendors = getConfigValue("VENDOR_NAMES");
    // A non-empty VENDOR_NAMES setting takes precedence over the pushed name. "Norvale" is used
    // only when both are empty.
    if (vendors && *vendors)
        return vendors;
    return m_manufacturer.empty() ? std::string("Norvale") : m_manufacturer;
}

int SaneConfReader::GetOemByte() const
{
    const char *oem = getConfigValue("OEMBYTE");
    if (!oem)
        return -1;
    char *end = nullptr;
    errno = 0;
    long v = strtol(oem, &end, 10);
    // The value must be a whole decimal number from 0 to 255: "12a" and "300" give -1. strtol does
    // accept leading spaces and a sign, so " +7" gives 7.
    if (end == oem || *end != '\0' || errno == ERANGE || v < 0 || v > 255) {
        CLogger log;
        log.log_debug(CLOG_PREFIX "OEM byte \"%s\" is not a number from 0 to 255", CLOG_ARGS, oem);
        return -1;
    }
    return static_cast<int>(v);
}

const char *SaneConfReader::getConfigValue(const char *key) const
{
    if (!key)
        return nullptr;
    auto it = m_settings.find(key);
    // The pointer stays valid until the key is assigned again or the reader is destroyed.
    return it == m_settings.end() ? nullptr : it->second.c_str();
}
