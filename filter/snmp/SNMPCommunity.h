#ifndef FILTER_SNMP_SNMPCOMMUNITY_H
#define FILTER_SNMP_SNMPCOMMUNITY_H

#include <string>

// The SNMP read community. Administrators set it the way they do for CUPS'
// own SNMP back end: a "Community" line in "snmp.conf" in the CUPS server
// root (CUPS_SERVERROOT, else /etc/cups). The first non-empty value wins;
// without one the printers' factory default "gazebo" is used.
// The community is a credential: it is never logged.
class SNMPCommunity {
public:
    // The community to use for this run.
    static std::string lookup();
    // The first usable Community value of the file at `path`; `fallback`
    // when the file is missing or names none.
    static std::string readConfigFile(const std::string& path, const std::string& fallback);
    // Path of snmp.conf as CUPS finds it.
    static std::string configFilePath();
};

#endif
