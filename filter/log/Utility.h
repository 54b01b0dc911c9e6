// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_LOG_UTILITY_H
#define FILTER_LOG_UTILITY_H

#include <map>
#include <string>

#include "filter/Types.h"

// Questions asked of the operating system, and code page conversion.
class Utility {
public:
    static int getCurrentOSDetails(SysOSType &osType, int &major, int &minor);
    static int getCurrentLocaleLang(std::string &lang);
    static int convertStringToUTF8(int codePage, std::string in, std::string &out);
    static bool isCUPS_2_0();
    static bool initCUPS_2_0();
    static void toUpper(std::string &text);

    // The URI with the password of its user information replaced, for log
    // lines; device URIs may carry credentials.
    static std::string hideURIPassword(const std::string &uri);

    // Works out the OS type and version from a system name and kernel release
    // as uname reports them.
    static void parseOSRelease(const std::string &sysName, const std::string &release,
                               SysOSType &osType, int &major, int &minor);

    static std::map<int, std::string> codePageStringMap;
    static std::map<int, std::string> createCodePageStringMap();

private:
    static bool cups_2_0;
};

#endif
