// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/config/USBNetworkQuorProfileMaker.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "backend/config/ConfigReader.h"
#include "backend/config/SaneMapUtility.h"
#include "backend/config/OptionKeys.h"

namespace pt = boost::property_tree;

namespace {

// Members are appended in order; keys are never parsed as paths.
void add(pt::ptree &tree, const char *key, const std::string &value)
{
    // Values are stored as text, so write_json prints every one of them quoted, numbers included;
    // CleanUpValues removes those quotes afterwards. push_back keeps duplicate keys and their
    // order.
    tree.push_back(pt::ptree::value_type(key, pt::ptree(value)));
}

void add(pt::ptree &tree, const char *key, int value)
{
    // The number goes in as decimal text: 300 becomes "300" in the JSON until CleanUpValues
    // unquotes it.
    add(tree, key, std::to_string(value));
}

const char *imageComposition(int colorDepth)
{
    // Only depth codes 0, 1 and 2 have a composition. Any other code gives NULL, and then the
    // network profile leaves the key out while the USB profile writes compression NONE instead.
    switch (colorDepth) {
    case 0: return "BW1BIT";
    case 1: return "GRAY8BIT";
    case 2: return "RGB24BIT";
    default: return nullptr;
    }
}

// Entry `index` of a NULL-terminated list, NULL when the list is shorter.
const char *listEntry(void *list, int index)
{
    const char *const *entries = static_cast<const char *const *>(list);
    if (!entries || index < 0)
        return nullptr;
    // The walk stops at the terminating NULL, so an index past the end, such as 5 in a three-entry
    // list, gives NULL and reads nothing beyond the list.
    for (int i = 0; entries[i]; ++i) {
        if (i == index)
            return entries[i];
    }
    return nullptr;
}

// The device's darkness runs the other way from the brightness: the ends of
// the brightness range (kept in 16.16 fixed point, as SANE ranges are) are
// taken in whole units, so brightness 3 of 1..9 is darkness 7.
int darkness(ConfigReader &store, int brightness)
{
    // The list option holds a pointer to the range's ints. The first two are its low and high
    // ends.
    const int *range = *static_cast<int **>(store.GetListOptions(key::BRIGHTNESS));
    const int low = range[0] / 65536;
    const int high = range[1] / 65536;
    // Integer division drops the fraction, so ends of 65536 and 655360 become 1 and 10, and
    // brightness 4 then gives darkness 7.
    return low + high - brightness;
}

void addDocumentSource(ConfigReader &store, int documentSource, pt::ptree &tree)
{
    // The index picks a SANE string from the store's list, which is then mapped to the device's
    // string. An index outside the list still writes the key, with an empty value.
    const char *entry = listEntry(store.GetListOptions(key::DOCUMENTSOURCE), documentSource);
    add(tree, "documentSource",
        entry ? SaneMapUtility::GetDeviceStringFromSaneString(key::DOCUMENTSOURCE, entry)
              : std::string());
}

void addColorDropout(int threshold, pt::ptree &tree, int dropout)
{
    // Row dropout-1 gives the order of the three colour keys: the first key gets 255 and the other
    // two get 0. For example, dropout 2 writes colorDropoutGreen 255, colorDropoutBlue 0 and
    // colorDropoutRed 0.
    static const char *const order[3][3] = {
        {"colorDropoutBlue", "colorDropoutGreen", "colorDropoutRed"},
        {"colorDropoutGreen", "colorDropoutBlue", "colorDropoutRed"},
        {"colorDropoutRed", "colorDropoutBlue", "colorDropoutGreen"}};
    // Both callers pass only 1 to 3, which keeps dropout - 1 inside the three rows.
    const char *const *keys = order[dropout - 1];
    add(tree, keys[0], 255);
    add(tree, keys[1], 0);
    add(tree, keys[2], 0);
    add(tree, "colorDropoutThreshold", threshold);
}

// The profile text leaves through MakeProfile's char **out: its caller
// frees it with free(), so it is malloc'ed.
char *heapCopy(const std::string &text)
{
    // One byte more than the text is needed for the terminating NUL. On malloc failure NULL comes
    // back, and finish reports that as result 1.
    char *copy = static_cast<char *>(malloc(text.size() + 1));
    if (copy)
        memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Length of a match of "([0-9]+\.?[0-9]*)" starting at the quote at i, or 0.
std::size_t numberMatch(const std::string &s, std::size_t i)
{
    // Example: at the quote of "1.5", the 1, the dot and the 5 are taken, and the closing quote
    // makes the length 5, both quotes included. "1a" or "" give 0.
    std::size_t j = i + 1;
    const std::size_t digitsStart = j;
    while (j < s.size() && isDigit(s[j]))
        ++j;
    // At least one digit must follow the opening quote, so ".5" keeps its quotes.
    if (j == digitsStart)
        return 0;
    if (j < s.size() && s[j] == '.') {
        ++j;
        while (j < s.size() && isDigit(s[j]))
            ++j;
    }
    return (j < s.size() && s[j] == '"') ? j + 1 - i : 0;
}

bool equalsNoCase(const std::string &s, std::size_t at, const char *word)
{
    const std::size_t n = strlen(word);
    if (at + n > s.size())
        return false;
    for (std::size_t k = 0; k < n; ++k) {
        // Only the text is lowered, so the word passed in must already be lower case.
        if (tolower(static_cast<unsigned char>(s[at + k])) != word[k])
            return false;
    }
    return true;
}

// Length of a match of "(true|false)" (any case) starting at the quote at i, or 0.
std::size_t booleanMatch(const std::string &s, std::size_t i)
{
    // "True" with its two quotes matches with length 6. The bound check keeps the closing quote's
    // index inside the string.
    for (const char *word : {"true", "false"}) {
        const std::size_t n = strlen(word);
        if (equalsNoCase(s, i + 1, word) && i + 1 + n < s.size() && s[i + 1 + n] == '"')
            return n + 2;
    }
    return 0;
}

// One global substitution pass: each leftmost match loses its two quotes,
// scanning resumes after the match.
template <typename Matcher>
std::string unquote(const std::string &s, Matcher match)
{
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        // Only a quote can start a match. Every other character, and any quote that starts no
        // match, is copied unchanged.
        std::size_t len = s[i] == '"' ? match(s, i) : 0;
        if (len > 0) {
            // The len - 2 inner characters are copied. For "300", len is 5, so 300 is kept and i
            // moves past the closing quote.
            out.append(s, i + 1, len - 2);
            i += len;
        } else {
            out.push_back(s[i++]);
        }
    }
    return out;
}

}  // namespace

std::string USBNetworkQuorProfileMaker::CleanUpValues(const std::string &json)
{
    // Numbers are unquoted first and booleans second, each pass over the whole text. Keys are
    // scanned as well, and the second pass sees the output of the first.
    std::string text = unquote(json, numberMatch);
    text = unquote(text, booleanMatch);
    text.push_back('\n');
    return text;
}

int USBNetworkQuorProfileMaker::MakeProfile(ConfigReader *store, const ScanSettings &settings,
                                            bool network, char **out)
{
    // Both pointers are checked here, so neither variant is given NULL.
    if (!store || !out)
        return 2;
    return network ? makeNetworkProfile(store, settings, out)
                   : makeUSBProfile(store, settings, out);
}

namespace {

int finish(CLogger &log, const pt::ptree &tree, char **out)
{
    std::ostringstream raw;
    int result = 0;
    std::string text;
    try {
        // If write_json throws, text is still empty and "{}\n" is sent. If the clean-up throws,
        // text keeps the raw JSON with its quoted values. In both cases the result is 1.
        pt::write_json(raw, tree);
        text = raw.str();
        text = USBNetworkQuorProfileMaker::CleanUpValues(text);
    } catch (const std::exception &e) {
        log.log_debug(CLOG_PREFIX "profile clean-up failed: %s", CLOG_ARGS, e.what());
        if (text.empty())
            text = "{}\n";
        result = 1;
    }
    log.log_debug(CLOG_PREFIX "profile: %s", CLOG_ARGS, text.c_str());
    *out = heapCopy(text);
    // A failed copy leaves *out NULL and makes the result 1 even when the JSON was built.
    return *out ? result : 1;
}

}  // namespace

int USBNetworkQuorProfileMaker::makeNetworkProfile(ConfigReader *store,
                                                   const ScanSettings &settings, char **out)
{
    log_debug(CLOG_PREFIX CLOG_METHOD_START, CLOG_ARGS);
    ConfigReader &s = *store;
    const ScanSettings &o = settings;
    pt::ptree tree;
    // A store without an address gives an empty ipAddress value rather than a missing key.
    const char *ip = s.GetStringOption(key::IPADDRESS);

    add(tree, "shortcutId", "NextAvailable");
    add(tree, "name", o.userName + ":" + o.profileName);
    add(tree, "ipAddress", ip ? ip : "");
    add(tree, "tcpPort", 11111);
    add(tree, "fileFormat", "PXM");
    if (const char *composition = imageComposition(o.colorDepth))
        add(tree, "imageComposition", composition);
    add(tree, "compression", "ZLIB");
    add(tree, "resolution", o.dpi);
    // Darkness is written only when the model's PSSDBRIGHTNESS flag is set. It reads the
    // BRIGHTNESS range, so that range must then be in the store.
    if (s.GetIntOption(key::PSSDBRIGHTNESS))
        add(tree, "darkness", darkness(s, o.brightness));
    if (s.GetIntOption(key::DUPLEX_SUPPORT))
        add(tree, "scanDuplex", o.duplex ? 2 : 0);
    const int source = o.exSource;
    add(tree, "scanSource", source);
    if (s.GetIntOption(key::CONTENTSOURCESUPPORT))
        addDocumentSource(s, o.documentSource, tree);
    // Flatbed sources take the flatbed page list, all feeder variants and
    // "any" the ADF one.
    const bool flatbed = source == 1 || source == 7;
    // An originalSize index outside the chosen list leaves mediaSize empty.
    const char *size = listEntry(
        s.GetListOptions(flatbed ? key::FBORGPAGELIST : key::ADFORGPAGELIST), o.originalSize);
    add(tree, "mediaSize",
        size ? SaneMapUtility::GetDeviceStringFromSaneString(key::ORIGINALSIZE, size)
             : std::string());
    add(tree, "orientation", o.orientation);
    add(tree, "contrast", o.contrast);
    if (s.GetIntOption(key::BACKGROUNDREMOVAl))
        add(tree, "backgroundRemoval", o.backgroundRemoval);
    if (s.GetIntOption(key::MIRRORIMAGESUPPORT))
        add(tree, "mirrorImage", o.mirrorImage);
    // Only the value 1 adds blankpagesuppress. Any other value leaves the key out.
    if (s.GetIntOption(key::BLANKPAGEREMOVALSUPPORT) && o.blankPageRemoval == 1)
        add(tree, "blankpagesuppress", 1);
    const int dropout = o.colorDropout;
    if (s.GetIntOption(key::COLORDROPOUTSUPPORT) && dropout >= 1 && dropout <= 3)
        addColorDropout(o.colorDropoutThreshold, tree, dropout);
    // negativeImage is written only when no dropout is chosen. Its "true"/"false" text becomes a
    // JSON boolean in CleanUpValues.
    if (s.GetIntOption(key::NEGATIVEIMAGESUPPORT) && dropout == 0)
        add(tree, "negativeImage", o.negativeImage ? "true" : "false");

    // The maker passes itself as the logger, since it derives from CLogger.
    int result = finish(*this, tree, out);
    log_debug(CLOG_PREFIX CLOG_METHOD_END "%d", CLOG_ARGS, result);
    return result;
}

int USBNetworkQuorProfileMaker::makeUSBProfile(ConfigReader *store, const ScanSettings &settings,
                                               char **out)
{
    log_debug(CLOG_PREFIX CLOG_METHOD_START, CLOG_ARGS);
    ConfigReader &s = *store;
    const ScanSettings &o = settings;
    pt::ptree tree;
    add(tree, "shortcutId", "NextAvailable");
    add(tree, "name", "LinuxUSBScan");
    add(tree, "fileFormat", "PXM");
    if (const char *composition = imageComposition(o.colorDepth))
        add(tree, "imageComposition", composition);
    else
        add(tree, "compression", "NONE");
    add(tree, "resolution", o.dpi);
    // Unlike the network profile, darkness is always written here, so the store must hold a
    // BRIGHTNESS range.
    add(tree, "darkness", darkness(s, o.brightness));
    add(tree, "scanDuplex", o.duplex ? 2 : 0);
    add(tree, "scanSource", o.exSource);
    if (s.GetIntOption(key::CONTENTSOURCESUPPORT))
        addDocumentSource(s, o.documentSource, tree);
    add(tree, "offsetX", o.geometry.offsetX);
    add(tree, "offsetY", o.geometry.offsetY);
    add(tree, "customWidth", o.geometry.pixelsPerLine);
    add(tree, "customHeight", o.geometry.lines);
    add(tree, "contrast", o.contrast);
    add(tree, "backgroundRemoval", o.backgroundRemoval);
    add(tree, "mirrorImage", o.mirrorImage);
    if (o.blankPageRemoval == 1)
        add(tree, "blankpagesuppress", 1);
    const int dropout = o.colorDropout;
    if (dropout >= 1 && dropout <= 3)
        addColorDropout(o.colorDropoutThreshold, tree, dropout);
    else if (dropout == 0)
        log_debug(CLOG_PREFIX "Colordropout not applied", CLOG_ARGS);
    // A dropout value outside 0..3 writes neither the dropout keys nor negativeImage.
    if (dropout == 0)
        add(tree, "negativeImage", o.negativeImage ? "true" : "false");

    int result = finish(*this, tree, out);
    log_debug(CLOG_PREFIX CLOG_METHOD_END "%d", CLOG_ARGS, result);
    return result;
}

int USBNetworkQuorProfileMaker::getPort()
{
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The
    // socket is closed before returning, so the port is known to be free only at that moment.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        log_debug(CLOG_PREFIX "error opening socket", CLOG_ARGS);
        return -1;
    }
    sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = 0;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        log_debug(CLOG_PREFIX "error binding socket", CLOG_ARGS);
    } else if (listen(fd, 10) != 0) {
        log_debug(CLOG_PREFIX "Failed to listen", CLOG_ARGS);
    } else {
        socklen_t len = sizeof addr;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}
