// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/snmp/SNMPCommunity.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

#include <cups/file.h>

#include "filter/log/Logger.h"
#include "filter/snmp/SNMPConstants.h"

std::string SNMPCommunity::configFilePath()
{
    const char *root = std::getenv("CUPS_SERVERROOT");
    // An unset or empty CUPS_SERVERROOT falls back to /etc/cups; e.g. "/opt/cups" becomes
    // "/opt/cups/snmp.conf".
    std::string dir = (root != nullptr && root[0] != '\0') ? root : "/etc/cups";
    // dir is never empty here, and the slash is added only when missing, so "/opt/cups/" does not
    // end up with a double slash.
    if (dir.back() != '/') {
        dir += '/';
    }
    return dir + "snmp.conf";
}

namespace {

// "Community" with nothing after it, or with an empty quoted name: CUPS reads
// either as "no community", which turns SNMP off.
bool isNoName(const char *value)
{
    // value is null when cupsFileGetConf finds a directive with nothing after it.
    if (value == nullptr || value[0] == '\0') {
        return true;
    }
    std::string text(value);
    return text == "\"\"" || text == "''";
}

}  // namespace

std::vector<std::string> SNMPCommunity::candidates(const std::string &path,
                                                   const std::string &fallback)
{
    Logger logger("SNMPCommunity", "candidates");
    std::vector<std::string> list;
    cups_file_t *fp = cupsFileOpen(path.c_str(), "r");
    if (fp == nullptr) {
        logger.Log("No %s, using the default community", path.c_str());
    } else {
        char line[1024];
        char *value = nullptr;
        int lineNumber = 0;
        bool sawCommunity = false;
        // cupsFileGetConf skips comments and blank lines, puts the directive name in line and
        // points value at the rest.
        while (cupsFileGetConf(fp, line, sizeof(line), &value, &lineNumber) != nullptr) {
            if (strcasecmp(line, "Community") != 0) {
                continue;
            }
            if (isNoName(value)) {
                if (!sawCommunity) {
                    // The first Community line is the one CUPS goes by.
                    logger.Log("Community without a name on line %d: SNMP is off", lineNumber);
                    cupsFileClose(fp);
                    return std::vector<std::string>();
                }
                logger.Log("Community without a name on line %d ignored", lineNumber);
                continue;
            }
            // Set even for a value that is then rejected as too long, so a nameless Community line
            // after it is only ignored.
            sawCommunity = true;
            std::string candidate(value);
            if (candidate.size() > static_cast<size_t>(SNMP_MAX_COMMUNITY_LENGTH)) {
                logger.Log("Community on line %d is too long, ignored", lineNumber);
                continue;
            }
            // Duplicates are dropped and file order kept: lines naming a, b, a give a, b.
            if (std::find(list.begin(), list.end(), candidate) == list.end()) {
                list.push_back(candidate);
                logger.Log("Community taken from line %d of %s", lineNumber, path.c_str());
            }
        }
        cupsFileClose(fp);
    }
    // The fallback goes last unless the file already named it: "Community public" gives public
    // then the fallback, and a missing file gives the fallback alone.
    if (std::find(list.begin(), list.end(), fallback) == list.end()) {
        list.push_back(fallback);
    }
    return list;
}

std::string SNMPCommunity::readConfigFile(const std::string &path, const std::string &fallback)
{
    std::vector<std::string> list = candidates(path, fallback);
    // An empty list comes only from the SNMP-off case, which maps to "".
    return list.empty() ? std::string() : list.front();
}

std::vector<std::string> SNMPCommunity::lookupCandidates()
{
    return candidates(configFilePath(), SNMP_DEFAULT_COMMUNITY);
}

std::string SNMPCommunity::lookup()
{
    std::vector<std::string> list = lookupCandidates();
    return list.empty() ? std::string() : list.front();
}
