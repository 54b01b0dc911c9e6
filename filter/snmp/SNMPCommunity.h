// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_SNMP_SNMPCOMMUNITY_H
#define FILTER_SNMP_SNMPCOMMUNITY_H

#include <string>
#include <vector>

// The SNMP read community. Administrators set it the way they do for CUPS'
// own SNMP back end: "Community" lines in "snmp.conf" in the CUPS server
// root (CUPS_SERVERROOT, else /etc/cups). The printers' factory default
// "gazebo" is a candidate too: distributions ship that file with "Community
// public", which these printers do not answer out of the box. The candidates
// are tried at once (SNMPProtocol::ask). As cups-snmp.conf(5) says, a first
// "Community" line without a name (or with an empty quoted name, "") turns
// SNMP off: there are no candidates at all.
// The community is a credential: it is never logged.
class SNMPCommunity {
public:
    // The first candidate for this run ("" when SNMP is off).
    static std::string lookup();
    // The first usable Community value of the file at `path`; `fallback`
    // when the file is missing or names none; "" when SNMP is off.
    static std::string readConfigFile(const std::string &path, const std::string &fallback);
    // Every usable Community value of the file in file order, then the
    // default when it is not among them; empty when SNMP is off.
    static std::vector<std::string> candidates(const std::string &path,
                                               const std::string &fallback);
    static std::vector<std::string> lookupCandidates();
    // Path of snmp.conf as CUPS finds it.
    static std::string configFilePath();
};

#endif
