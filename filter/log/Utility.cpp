// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/log/Utility.h"

#include <iconv.h>
#include <sys/utsname.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filter/log/Logger.h"

// Both statics are defined in this order in one file, so the map is ready before initCUPS_2_0
// runs. Both run before main, and so before LogSettings::initialize, so the Logger lines on that
// path write nothing.
std::map<int, std::string> Utility::codePageStringMap = Utility::createCodePageStringMap();
bool Utility::cups_2_0 = Utility::initCUPS_2_0();

std::map<int, std::string> Utility::createCodePageStringMap()
{
    std::map<int, std::string> pages;
    // Keys are the code page numbers convertStringToUTF8 receives; a number not listed is treated
    // as UTF-8.
    pages[5] = "ISO-8859-2";
    pages[8] = "ISO-8859-5";
    pages[12] = "ISO-8859-9";
    pages[17] = "SHIFT_JIS";
    pages[106] = "UTF-8";
    pages[2009] = "CP850";
    return pages;
}

void Utility::parseOSRelease(const std::string &sysName, const std::string &release,
                             SysOSType &osType, int &major, int &minor)
{
    osType = OS_OTHER;
    size_t firstDot = release.find('.');
    std::string majorText = release.substr(0, firstDot);
    // major is the number before the first dot; strtol gives 0 for text that does not start with
    // digits.
    major = static_cast<int>(std::strtol(majorText.c_str(), nullptr, 10));
    minor = 0;
    // minor is read only between the first and second dots. "19.6.0" gives 19 and 6, while "5.15",
    // with no second dot, gives minor 0.
    if (firstDot != std::string::npos) {
        size_t secondDot = release.find('.', firstDot + 1);
        if (secondDot != std::string::npos) {
            std::string minorText = release.substr(firstDot + 1, secondDot - firstDot - 1);
            minor = static_cast<int>(std::strtol(minorText.c_str(), nullptr, 10));
        }
    }
    if (sysName == "Darwin") {
        osType = OS_DARWIN;
        // 4 is taken off the Darwin kernel major, so release "19.6.0" ends as major 15.
        major -= 4;
    }
}

int Utility::getCurrentOSDetails(SysOSType &osType, int &major, int &minor)
{
    Logger logger("Utility", "getCurrentOSDetails");
    osType = OS_OTHER;
    struct utsname info;
    // On uname failure osType is OS_OTHER, and major and minor are left as the caller passed them.
    if (uname(&info) != 0) {
        return -1;
    }
    parseOSRelease(info.sysname, info.release, osType, major, minor);
    logger.Log("Current OS is =%s, and Mejor version =%d, Minor version =%d", info.sysname, major,
               minor);
    return 0;
}

int Utility::getCurrentLocaleLang(std::string &lang)
{
    Logger logger("Utility", "getCurrentLocaleLang");
    lang = "";
    const char *value = std::getenv("APPLE_LANG");
    // APPLE_LANG wins over LANG. With neither set, lang stays empty; the function returns 0 in
    // every case.
    if (value == nullptr) {
        value = std::getenv("LANG");
    }
    std::string text = value != nullptr ? value : "";
    logger.Log("Environment Var LANG =%s", text.c_str());
    if (!text.empty()) {
        // Everything from the first dot on is dropped: "en_US.UTF-8" gives "en_US", and a value
        // with no dot is kept whole.
        lang = text.substr(0, text.find('.'));
    }
    logger.Log("System Language =%s", lang.c_str());
    return 0;
}

int Utility::convertStringToUTF8(int codePage, std::string in, std::string &out)
{
    Logger logger("Utility", "convertStringToUTF8");
    logger.Log("Convert Input string =%s", in.c_str());
    // The copy gets a terminator only so it can be logged with %s; the conversion reads just
    // in.size() bytes.
    std::vector<char> input(in.begin(), in.end());
    input.push_back('\0');
    logger.Log("Input buffer string =%s", input.data());
    // Output room is twice the input size. An empty input leaves no room, and iconv then converts
    // nothing, giving an empty result.
    size_t outCapacity = in.size() * 2;
    std::vector<char> output(outCapacity + 1, '\0');

    std::string encoding = "UTF-8";
    auto row = codePageStringMap.find(codePage);
    if (row != codePageStringMap.end()) {
        encoding = row->second;
    }
    logger.Log("Conversion Code Page =%d, Encoding =%s", codePage, encoding.c_str());

    int result = 0;
    // Code page 106, or any number missing from the map, skips iconv and copies the input as it
    // is.
    if (encoding == "UTF-8") {
        out = in;
    } else {
        logger.Log("2. Encoding =%s", encoding.c_str());
        iconv_t converter = iconv_open("UTF-8", encoding.c_str());
        if (converter == reinterpret_cast<iconv_t>(-1)) {
            logger.Log("iConv open fails = %d", -1);
            out = in;
            result = -1;
        } else {
            char *inPtr = input.data();
            size_t inLeft = in.size();
            char *outPtr = output.data();
            size_t outLeft = outCapacity;
            size_t converted = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
            int handle = static_cast<int>(reinterpret_cast<intptr_t>(converter));
            // On every failure path the output is the unchanged input and the result is -1, so
            // callers always get some text.
            if (converted == static_cast<size_t>(-1)) {
                int error = errno;
                logger.Log("Conversion Failed. Error =%d", -1);
                // E2BIG means the output room of twice the input size ran out before the input
                // did.
                if (error == E2BIG) {
                    logger.Log("out buffer small %d", handle);
                } else if (error == EINVAL) {
                    logger.Log("incomplete sequence %d", handle);
                } else if (error == EILSEQ) {
                    logger.Log("invalid sequence %d", handle);
                }
                out = in;
                result = -1;
            } else {
                // produced counts the bytes iconv wrote. The text is cut at the first NUL, so an
                // embedded zero ends the result.
                size_t produced = outCapacity - outLeft;
                std::string text(output.data(), produced);
                size_t zero = text.find('\0');
                if (zero != std::string::npos) {
                    text.resize(zero);
                }
                out = text;
                logger.Log("Converted string =%s", out.c_str());
            }
            // The converter is closed only on the path where it opened.
            iconv_close(converter);
        }
    }
    logger.Log("Final Converted string =%s", out.c_str());
    return result;
}

bool Utility::isCUPS_2_0()
{
    // The value is fixed at static initialization and does not change during a run.
    return cups_2_0;
}

bool Utility::initCUPS_2_0()
{
    Logger logger("Utility", "initCUPS_2_0");
    SysOSType osType = OS_OTHER;
    int major = 0;
    int minor = 0;
    // Only Darwin with an adjusted major above 9 counts. Kernel release 14 gives 10 and true,
    // while 13 gives 9 and false. A failed uname gives false.
    if (getCurrentOSDetails(osType, major, minor) == 0 && osType == OS_DARWIN && major > 9) {
        logger.Log("CUPS_2_0 =%s", "TRUE");
        return true;
    }
    return false;
}

void Utility::toUpper(std::string &text)
{
    for (char &c : text) {
        // Goes through unsigned char because toupper needs a value representable as unsigned char;
        // the result follows the current C locale.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
}

std::string Utility::hideURIPassword(const std::string &uri)
{
    size_t scheme = uri.find("://");
    // User information can only lie between the end of "://" (or the start of the string, when
    // there is none) and the first '/', '?' or '#' after it.
    size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    size_t end = uri.find_first_of("/?#", start);
    if (end == std::string::npos) {
        end = uri.size();
    }
    size_t at = uri.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) {
        return uri;
    }
    size_t colon = uri.find(':', start);
    if (colon == std::string::npos || colon > at) {
        return uri;
    }
    return uri.substr(0, colon + 1) + "***" + uri.substr(at);
}
