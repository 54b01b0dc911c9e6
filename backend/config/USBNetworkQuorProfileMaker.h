// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Builds the JSON scan profile that tells a Quor scanner what to scan, from
// the scan's settings and what the session's store says about the model
// (its features, the device's lists); a network and a USB variant.
#ifndef TESSEL_BACKEND_CONFIG_USBNETWORKQUORPROFILEMAKER_H
#define TESSEL_BACKEND_CONFIG_USBNETWORKQUORPROFILEMAKER_H

#include <string>

#include "backend/ScanSettings.h"
#include "backend/config/CLogger.h"

class ConfigReader;

class USBNetworkQuorProfileMaker : private CLogger {
public:
    USBNetworkQuorProfileMaker() = default;
    ~USBNetworkQuorProfileMaker() = default;

    // 2 when the store (or out) is NULL; otherwise the variant's result.  *out
    // receives a malloc'ed text that the caller frees.
    int MakeProfile(ConfigReader *store, const ScanSettings &settings, bool network, char **out);
    // 0 when the final text was produced, 1 when the number/boolean clean-up
    // could not be applied (the raw text is returned then).
    int makeNetworkProfile(ConfigReader *store, const ScanSettings &settings, char **out);
    int makeUSBProfile(ConfigReader *store, const ScanSettings &settings, char **out);

    // A TCP port that is free right now, -1 on failure.
    int getPort();

    // Unquotes values that are plain numbers ("300", "1.5") and the words
    // true/false in any letter case, in the way the two substitutions
    //   s/"([0-9]+\.?[0-9]*)"/\1/g  and  s/"([Tt][Rr][Uu][Ee]|[Ff][Aa][Ll][Ss][Ee])"/\1/g
    // would, and ends the text with a newline as an echo of it would.
    static std::string CleanUpValues(const std::string &json);
};

#endif
