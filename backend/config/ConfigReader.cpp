// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/config/ConfigReader.h"

#include "backend/ScanSettings.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "backend/config/OptionKeys.h"
#include "backend/config/SaneMapUtility.h"
#include "backend/config/ScannerModel.h"

namespace {

// The seven keys whose values GetComputedOption derives from the scan area on a USB connection.
bool isGeometryKey(const std::string &k)
{
    return k == key::SCANOFFSETX || k == key::SCANOFFSETY || k == key::SCANWIDTH ||
           k == key::SCANHEIGHT || k == key::PIXELS_PER_LINE || k == key::LINES ||
           k == key::BYTES_PER_LINE;
}

// Returns 1 for a new key and 2 for a replaced value, the same codes SetIntOption uses.
template <typename M, typename V>
int storeValue(M &map, const std::string &key, const V &value)
{
    auto it = map.find(key);
    if (it == map.end()) {
        map.emplace(key, value);
        return 1;
    }
    it->second = value;
    return 2;
}

}  // namespace

ConfigReader::ConfigReader() = default;

ConfigReader::~ConfigReader() = default;

// A non-zero computed value wins over the stored one. A computed 0 (any non-geometry key, or a
// geometry value that is really 0) falls back to the stored value, and a missing key gives 0.
int ConfigReader::GetIntOption(const std::string &key)
{
    int computed = GetComputedOption(key);
    if (computed != 0)
        return computed;
    auto it = m_intOptions.find(key);
    return it == m_intOptions.end() ? 0 : it->second;
}

// A missing key reads as 0.0, the same as a stored zero.
double ConfigReader::GetDoubleOption(const std::string &key) const
{
    auto it = m_doubleOptions.find(key);
    return it == m_doubleOptions.end() ? 0.0 : it->second;
}

// Returns a pointer into the stored string, which stays valid only until that key is set again or
// the reader is destroyed; a missing key gives NULL.
const char *ConfigReader::GetStringOption(const std::string &key) const
{
    auto it = m_stringOptions.find(key);
    return it == m_stringOptions.end() ? nullptr : it->second.c_str();
}

int ConfigReader::SetIntOption(const std::string &key, int value)
{
    log_debug(CLOG_PREFIX "key: %s; value: %d", CLOG_ARGS, key.c_str(), value);
    auto it = m_intOptions.find(key);
    if (it == m_intOptions.end()) {
        log_debug(CLOG_PREFIX "new key", CLOG_ARGS);
        m_intOptions.emplace(key, value);
        return 1;
    }
    log_debug(CLOG_PREFIX "existing key; replacing old value: %d", CLOG_ARGS, it->second);
    it->second = value;
    return 2;
}

int ConfigReader::SetDoubleOption(const std::string &key, double value)
{
    log_debug(CLOG_PREFIX "key: %s; value: %f", CLOG_ARGS, key.c_str(), value);
    return storeValue(m_doubleOptions, key, value);
}

int ConfigReader::SetStringOption(const std::string &key, const std::string &value)
{
    log_debug(CLOG_PREFIX "key: %s; value: %s", CLOG_ARGS, key.c_str(), value.c_str());
    return storeValue(m_stringOptions, key, value);
}

// A null pointer is stored as an empty string.
int ConfigReader::SetStringOption(const std::string &key, const char *value)
{
    return SetStringOption(key, std::string(value ? value : ""));
}

// The whole map is copied and replaces any earlier list under the key.
int ConfigReader::SetIntListOption(const std::string &key, const std::map<std::string, int> &list)
{
    return storeValue(m_intListOptions, key, list);
}

int ConfigReader::SetDoubleListOption(const std::string &key,
                                      const std::map<std::string, double> &list)
{
    return storeValue(m_doubleListOptions, key, list);
}

int ConfigReader::SetStringListOption(const std::string &key,
                                      const std::map<std::string, std::string> &list)
{
    return storeValue(m_stringListOptions, key, list);
}

// out is overwritten only when the key exists; 0 leaves it untouched.
int ConfigReader::GetIntListOption(const std::string &key, std::map<std::string, int> &out) const
{
    auto it = m_intListOptions.find(key);
    if (it == m_intListOptions.end())
        return 0;
    out = it->second;
    return 1;
}

int ConfigReader::GetDoubleListOption(const std::string &key,
                                      std::map<std::string, double> &out) const
{
    auto it = m_doubleListOptions.find(key);
    if (it == m_doubleListOptions.end())
        return 0;
    out = it->second;
    return 1;
}

int ConfigReader::GetStringListOption(const std::string &key,
                                      std::map<std::string, std::string> &out) const
{
    auto it = m_stringListOptions.find(key);
    if (it == m_stringListOptions.end())
        return 0;
    out = it->second;
    return 1;
}

template <std::size_t N>
void ConfigReader::clearStringList(StrList<N> &list)
{
    list.entries.fill(nullptr);
    for (std::string &text : list.texts)
        text.clear();
}

// entries point into texts, so texts must stay unchanged while entries are handed out. One slot is
// reserved for the closing NULL: with N = 4 and the leading "None", two words fit and a third is
// dropped and counted. Each word is translated for the front end through SaneMapUtility; null
// words are skipped and not counted.
template <std::size_t N>
void ConfigReader::fillStringList(StrList<N> &list, const char *listName, const char *vocabKey,
                                  void **values, int count, const char *leading)
{
    clearStringList(list);
    std::size_t used = 0;
    auto add = [&list, &used](const std::string &text) {
        list.texts[used] = text;
        list.entries[used] = list.texts[used].c_str();
        ++used;
    };
    if (leading)
        add(leading);
    int dropped = 0;
    for (int i = 0; values && i < count; ++i) {
        char *word = static_cast<char *>(values[i]);
        if (!word)
            continue;
        if (used + 1 < N)
            add(SaneMapUtility::GetSaneStringFromDeviceString(vocabKey, word));
        else
            ++dropped;
        // The words come malloc'ed from the reply parser, and this store
        // takes them over (see SetListOptions): they are freed here.
        free(word);
        // Clearing the slot keeps the caller from freeing the word a second time.
        values[i] = nullptr;
    }
    if (dropped > 0)
        log_debug(CLOG_PREFIX "list %s holds %zu entries; %d more dropped", CLOG_ARGS, listName,
                  N - 1, dropped);
    list.entries[used] = nullptr;
}

// Maps a list name to its member, the vocabulary key used to translate the words, and an optional
// leading entry. All four page lists translate through ORIGINALSIZE, and only the color dropout
// list starts with "None". Returns false for a name without a string list.
template <typename F>
bool ConfigReader::withStringList(const std::string &n, F &&f)
{
    if (n == key::CONTENTTYPE)
        f(m_contentTypeList, key::CONTENTTYPE, nullptr);
    else if (n == key::MIRRORIMAGE)
        f(m_mirrorImageList, key::MIRRORIMAGE, nullptr);
    else if (n == key::SCAN_SOURCE)
        f(m_scanSourceList, key::SCAN_SOURCE, nullptr);
    else if (n == key::DOCUMENTSOURCE)
        f(m_documentSourceList, key::DOCUMENTSOURCE, nullptr);
    else if (n == key::ADFPAGELIST)
        f(m_adfPageList, key::ORIGINALSIZE, nullptr);
    else if (n == key::FBPAGELIST)
        f(m_fbPageList, key::ORIGINALSIZE, nullptr);
    else if (n == key::ADFORGPAGELIST)
        f(m_adfOrgPageList, key::ORIGINALSIZE, nullptr);
    else if (n == key::FBORGPAGELIST)
        f(m_fbOrgPageList, key::ORIGINALSIZE, nullptr);
    else if (n == key::COLORDROPOUT)
        f(m_colorDropoutList, key::COLORDROPOUT, "None");
    else
        return false;
    return true;
}

// The three-int ranges; NULL for any other name.
std::array<int, 3> *ConfigReader::rangeNamed(const std::string &n)
{
    if (n == key::BRIGHTNESS)
        return &m_brightnessRange;
    if (n == key::CONTRAST)
        return &m_contrastRange;
    if (n == key::COLORDROPOUTTHRESHOLD)
        return &m_colorDropoutThresholdRange;
    if (n == key::BKGREMOVAL)
        return &m_bkgRemovalRange;
    return nullptr;
}

// The name selects the shape of values. A string list takes count malloc'ed words, the resolution
// list takes values[0] pointing to count ints read as pairs, and a range takes values[0] pointing
// to three ints. Returns 1 for a known name and 0 otherwise.
int ConfigReader::SetListOptions(const char *name, void **values, int count)
{
    if (!name) {
        log_debug(CLOG_PREFIX "No Container found", CLOG_ARGS);
        return 0;
    }
    if (count < 0)
        count = 0;
    const std::string n(name);

    if (withStringList(n, [&](auto &list, const char *vocabKey, const char *leading) {
            fillStringList(list, name, vocabKey, values, count, leading);
        }))
        return 1;
    if (n == key::SCANRESOLUTION) {
        // Only pairs with equal members are kept: {300,300,300,600,600,600} with count 6 yields
        // {2,300,600}. Slot 0 holds the count, so kResolutionCap - 1 values fit. With an odd
        // count, the last lone value is ignored.
        const int *pairs = (values && count > 0) ? static_cast<const int *>(values[0]) : nullptr;
        int kept = 0;
        int dropped = 0;
        for (int i = 0; pairs && i + 1 < count; i += 2) {
            if (pairs[i] != pairs[i + 1])
                continue;
            if (static_cast<std::size_t>(kept) + 1 < kResolutionCap)
                m_resolutionList[++kept] = pairs[i];
            else
                ++dropped;
        }
        if (dropped > 0)
            log_debug(CLOG_PREFIX "resolution list holds %zu values; %d more dropped", CLOG_ARGS,
                      kResolutionCap - 1, dropped);
        m_resolutionList[0] = kept;
        return 1;
    }
    std::array<int, 3> *range = rangeNamed(n);
    if (!range) {
        log_debug(CLOG_PREFIX "No Container found", CLOG_ARGS);
        return 0;
    }
    // Without values the range keeps its old contents, but the call still reports 1.
    const int *src = (values && count > 0) ? static_cast<const int *>(values[0]) : nullptr;
    if (src) {
        (*range)[0] = src[0];
        (*range)[1] = src[1];
        (*range)[2] = src[2];
    } else {
        log_debug(CLOG_PREFIX "no range values for %s", CLOG_ARGS, name);
    }
    return 1;
}

// String lists come back as their NULL-terminated entry array. Numeric lists come back as the
// address of m_listResult, which holds the int pointer, so the next numeric lookup overwrites what
// an earlier caller received. Unknown names get the content-type list.
void *ConfigReader::GetListOptions(const char *name)
{
    const std::string n(name ? name : "");
    void *found = nullptr;
    if (withStringList(n,
                       [&found](auto &list, const char *, const char *) { found = list.data(); }))
        return found;

    int *numeric = nullptr;
    if (n == key::SCANRESOLUTION)
        numeric = m_resolutionList.data();
    else if (std::array<int, 3> *range = rangeNamed(n))
        numeric = range->data();
    if (numeric) {
        m_listResult = numeric;
        return &m_listResult;
    }
    log_debug(CLOG_PREFIX "No List found for %s", CLOG_ARGS, n.c_str());
    return m_contentTypeList.data();
}

// The operands are reset first, so without a USB connection the corners stay 0. A stored color
// depth of 0 becomes 1.0, and the corners are read only when the connection option is 1.
void ConfigReader::SetUpOperands()
{
    m_currentDpi = m_colorDepth = 0.0;
    m_currentTlx = m_currentTly = m_currentBrx = m_currentBry = 0.0;

    auto dpi = m_intOptions.find(key::CURRENTDPI);
    if (dpi != m_intOptions.end())
        m_currentDpi = dpi->second;
    auto depth = m_intOptions.find(key::COLORDEPTH);
    if (depth != m_intOptions.end())
        m_colorDepth = depth->second == 0 ? 1.0 : depth->second;

    auto conn = m_intOptions.find(key::CONNECTION);
    if (conn != m_intOptions.end() && conn->second == 1) {
        auto setIf = [this](const char *key, double &operand) {
            auto it = m_doubleOptions.find(key);
            if (it != m_doubleOptions.end())
                operand = it->second;
        };
        setIf(key::CURRENTTLX, m_currentTlx);
        setIf(key::CURRENTBRX, m_currentBrx);
        setIf(key::CURRENTTLY, m_currentTly);
        setIf(key::CURRENTBRY, m_currentBry);
    }

    log_debug(CLOG_PREFIX "convenience variable current dpi: %f", CLOG_ARGS, m_currentDpi);
    log_debug(CLOG_PREFIX "convenience variable color depth: %f", CLOG_ARGS, m_colorDepth);
    log_debug(CLOG_PREFIX "convenience variable current tlx: %f", CLOG_ARGS, m_currentTlx);
    log_debug(CLOG_PREFIX "convenience variable current tly: %f", CLOG_ARGS, m_currentTly);
    log_debug(CLOG_PREFIX "convenience variable current brx: %f", CLOG_ARGS, m_currentBrx);
    log_debug(CLOG_PREFIX "convenience variable current bry: %f", CLOG_ARGS, m_currentBry);
}

// Without a model, a static default ScannerModel is returned, so callers need no null check.
const ScannerModel &ConfigReader::model() const
{
    static const ScannerModel none;
    return m_model != nullptr ? *m_model : none;
}

// Reads the int map directly instead of through GetIntOption, so no computed value feeds into
// another. Any key that is not computed returns 0, which GetIntOption treats as "use the stored
// value".
int ConfigReader::GetComputedOption(const std::string &key)
{
    auto storedInt = [this](const char *k) {
        auto it = m_intOptions.find(k);
        return it == m_intOptions.end() ? 0 : it->second;
    };
    const bool usb = storedInt(key::CONNECTION) == 1;
    const bool boxFloor = model().boxKind() == 1;
    int result = 0;

    if (usb && isGeometryKey(key)) {
        // One formula for the area of a USB scan, the one the scan's
        // settings use. The corners and the resolution are read again at
        // every call: the front end may have changed them since the last.
        SetUpOperands();
        // Width limits that were never set read as 0.0.
        const GeometryLimits limits{boxFloor, GetDoubleOption(key::FLATBEDWIDTHLIMIT),
                                    GetDoubleOption(key::ADFWIDTHLIMIT)};
        const ScanArea area{m_currentTlx, m_currentTly, m_currentBrx, m_currentBry};
        const ScanGeometry g =
            usbGeometry(area, geometryToInt(m_currentDpi), storedInt(key::COLORDEPTH),
                        storedInt(key::SCAN_SOURCE), limits);
        // The final else covers BYTES_PER_LINE, the only key left that isGeometryKey admits.
        if (key == key::SCANOFFSETX)
            result = g.offsetX;
        else if (key == key::SCANOFFSETY)
            result = g.offsetY;
        else if (key == key::SCANWIDTH)
            result = g.width;
        else if (key == key::SCANHEIGHT)
            result = g.height;
        else if (key == key::PIXELS_PER_LINE)
            result = g.pixelsPerLine;
        else if (key == key::LINES)
            result = g.lines;
        else
            result = g.bytesPerLine;
    } else {
        log_debug(CLOG_PREFIX "not a computed option", CLOG_ARGS);
        return 0;
    }
    log_debug(CLOG_PREFIX "Computed option: %s = %d", CLOG_ARGS, key.c_str(), result);
    return result;
}

// Shows only the int, double and string maps, not the list options, and only while ENABLE_SL_LOG
// is "1".
void ConfigReader::DisplayConfig()
{
    log_debug(CLOG_PREFIX "Display Config Options", CLOG_ARGS);
    log_debug(CLOG_PREFIX "Integer Options", CLOG_ARGS);
    for (const auto &kv : m_intOptions)
        log_debug(CLOG_PREFIX "%s = %d", CLOG_ARGS, kv.first.c_str(), kv.second);
    log_debug(CLOG_PREFIX "Double Options", CLOG_ARGS);
    for (const auto &kv : m_doubleOptions)
        log_debug(CLOG_PREFIX "%s = %f", CLOG_ARGS, kv.first.c_str(), kv.second);
    log_debug(CLOG_PREFIX "String Options", CLOG_ARGS);
    for (const auto &kv : m_stringOptions)
        log_debug(CLOG_PREFIX "%s = %s", CLOG_ARGS, kv.first.c_str(), kv.second.c_str());
}

// The results are discarded: each call prints its own log line, and each one reruns SetUpOperands
// and so refreshes the operands. Without USB, every call logs "not a computed option".
void ConfigReader::DisplayComputedValues()
{
    log_debug(CLOG_PREFIX "Display Computed Values:", CLOG_ARGS);
    static const char *const keys[] = {key::SCANOFFSETX,   key::SCANOFFSETY,     key::SCANWIDTH,
                                       key::SCANHEIGHT,    key::PIXELS_PER_LINE, key::LINES,
                                       key::BYTES_PER_LINE};
    for (const char *k : keys)
        GetComputedOption(k);
}
