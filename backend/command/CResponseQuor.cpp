// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/command/CResponseQuor.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "backend/command/ByteOrder.h"
#include "backend/config/ConfigReader.h"
#include "backend/config/OptionKeys.h"

// m_len stays -1 until a header is stored, and both buffers start empty, so the getters take their
// no-header branch.
CResponseQuor::CResponseQuor() : m_header(), m_payload(), m_len(-1), m_payloadLen(0), m_network(0)
{}

CResponseQuor::~CResponseQuor() {}

void CResponseQuor::parsePayload()
{
    // A payload that does not parse is only logged, and setPayload still returns 0; callers see it
    // only through the status of the JSON getters.
    if (m_json.setData(reinterpret_cast<const char *>(m_payload.get()), m_payloadLen) != 0)
        log_debug(CLOG_PREFIX "reply payload is not a JSON document", CLOG_ARGS);
}

int CResponseQuor::setHeader(unsigned char *bytes, int len)
{
    if (bytes == nullptr)
        return 2;
    // At least the 10-byte header is required. The whole reply, payload included, is kept as the
    // header copy, and anything past byte 10 is also parsed as the payload: a 25-byte reply gives
    // a 15-byte payload.
    if (len <= 9)
        return 3;
    unsigned char *copy = new (std::nothrow) unsigned char[len];
    if (copy == nullptr)
        return 2;
    memcpy(copy, bytes, len);
    m_header.reset(copy);
    m_len = len;
    if (len > HEADER_LEN)
        return setPayload(bytes + HEADER_LEN, len - HEADER_LEN) == 0 ? 0 : 2;
    return 0;
}

int CResponseQuor::setPayload(unsigned char *bytes, int len)
{
    if (bytes == nullptr)
        return 3;
    // A negative length is treated as empty, and one byte is still allocated so an empty payload
    // has a buffer; parsePayload then sees length 0.
    if (len < 0)
        len = 0;
    unsigned char *copy = new (std::nothrow) unsigned char[len > 0 ? len : 1];
    if (copy == nullptr)
        return 2;
    if (len > 0)
        memcpy(copy, bytes, len);
    m_payload.reset(copy);
    m_payloadLen = len;
    parsePayload();
    return 0;
}

int CResponseQuor::getPayloadLength(int *len)
{
    int value = 0;
    // Bytes 4 to 7 hold the payload length as a little-endian 32-bit value.
    if (m_header != nullptr && m_len >= 8)
        value = static_cast<int>(byteorder::getLE32(m_header.get() + 4));
    if (len)
        *len = value;
    return value;
}

int CResponseQuor::getHeaderResponse()
{
    // Byte 8 holds the header response. A set bit 3 means no code; otherwise the low nibble is
    // returned when it is 1 to 7. Example: 0x05 gives 5, 0x0D gives 0 because bit 3 is set, and
    // 0x00 gives 0.
    if (m_header == nullptr || m_len <= 8)
        return 0;
    const unsigned char response = m_header[8];
    if (response & 0x08)
        return 0;
    const int code = response & 0x0F;
    return (code >= 1 && code <= 7) ? code : 0;
}

int CResponseQuor::getReply()
{
    // In network mode every reply is answered as id 2, whatever the header holds.
    if (m_network)
        return 2;
    int id = 0;
    // Only an ESC 'N' header whose header response is 0 is mapped, so any error code there makes
    // the reply id 0.
    if (m_header != nullptr && m_len > 8 && m_header[0] == 0x1B && m_header[1] == 0x4E &&
        getHeaderResponse() == 0) {
        switch (m_header[2]) {
        case 1: id = 4; break;
        case 2: id = 7; break;
        case 3: id = 2; break;
        case 4: id = 1; break;
        default: id = 0; break;
        }
    }
    log_debug(CLOG_PREFIX "getReply value of %d", CLOG_ARGS, id);
    return id;
}

unsigned char *CResponseQuor::getData(int *len)
{
    if (len)
        *len = m_header ? m_len : 0;
    return m_header.get();
}

int CResponseQuor::getJSONPostResponse()
{
    // The reply counts as success unless the document has an error object with at least one
    // member, so an empty error object also counts as success.
    std::vector<std::pair<std::string, std::string>> members;
    m_json.getMembers("error", &members);
    if (!members.empty()) {
        log_debug(CLOG_PREFIX "ERROR", CLOG_ARGS);
        return 1;
    }
    log_debug(CLOG_PREFIX "SUCCESS", CLOG_ARGS);
    return 0;
}

int CResponseQuor::getStatus()
{
    // Without a header this returns 0, not -1.
    if (m_header == nullptr)
        return 0;
    int status = -1;
    if (m_len > 8 && m_header[0] == 0x1B && m_header[1] == 0x4E)
        status = m_header[8];
    // Command code 1 overrides the header byte, giving 128 when the JSON has no error members and
    // 130 when it has. This check comes second, so it wins for ESC 'N' headers too.
    if (m_len > 2 && m_header[2] == 1)
        status = getJSONPostResponse() != 0 ? 130 : 128;
    log_debug(CLOG_PREFIX "getStatus value of %d", CLOG_ARGS, status);
    return status;
}

// Keys of the ADF and status documents that are absent or not boolean count
// as false.
int CResponseQuor::getADFStatus()
{
    if (m_header == nullptr)
        return -1;
    // The checks run in priority order: not installed gives 0, cover open 4, jam 3, then paper
    // loaded 2 or empty 1. A jammed tray with an open cover therefore reports 4.
    int installed = 0, coverOpen = 0, jam = 0, loaded = 0;
    getJsonBoolDefault("adfStatus.installed", 0, &installed);
    if (!installed)
        return 0;
    getJsonBoolDefault("adfStatus.adfCoverOpen", 0, &coverOpen);
    if (coverOpen)
        return 4;
    getJsonBoolDefault("adfStatus.jamPresent", 0, &jam);
    if (jam)
        return 3;
    getJsonBoolDefault("adfStatus.adfPaperLoaded", 0, &loaded);
    return loaded ? 2 : 1;
}

int CResponseQuor::getScannerStatus()
{
    if (m_header == nullptr)
        return -1;
    static const char *const keys[] = {
        "status.irPresent", "status.powersaver",       "status.ready",
        "status.warming",   "status.flatbedCoverOpen", "status.busy"};
    int ready = 0;
    // Every key is logged, but only status.ready at index 2 decides the result (ready gives -1,
    // anything else 6), so reordering keys changes which key decides.
    for (size_t i = 0; i < sizeof(keys) / sizeof(keys[0]); ++i) {
        int value = 0;
        getJsonBoolDefault(keys[i], 0, &value);
        log_debug(CLOG_PREFIX "%s = %d", CLOG_ARGS, keys[i], value);
        if (i == 2)
            ready = value;
    }
    return ready ? -1 : 6;
}

int CResponseQuor::getRecordResponse()
{
    return (m_header != nullptr && m_len > 8) ? m_header[8] : -1;
}

int CResponseQuor::isFlipped()
{
    return (m_header != nullptr && m_len > 9 && m_header[9] == 1) ? 1 : 0;
}

void CResponseQuor::setDeviceTypeNetwork(int network)
{
    // Any nonzero value switches getReply to always report 2.
    m_network = network;
}
int CResponseQuor::isDeviceNetwork()
{
    return m_network;
}

int CResponseQuor::getJsonBool(const char *path, int *out)
{
    if (m_json.isEmpty())
        return QJ_NO_DOCUMENT;
    // The Json accessor reports a missing or mistyped key by throwing an int. Only that is caught,
    // and *out is written only on success.
    try {
        bool v = m_json.get_json_value<bool>(path);
        if (out)
            *out = v ? 1 : 0;
        return QJ_OK;
    } catch (int) {
        log_debug(CLOG_PREFIX "[ERROR] missing or invalid JSON key %s", CLOG_ARGS, path);
        return QJ_MISSING;
    }
}

int CResponseQuor::getJsonBoolDefault(const char *path, int defaultValue, int *out)
{
    if (!m_json.hasPath(path)) {
        // The default is normalised to 0 or 1, so any nonzero defaultValue gives 1.
        if (out)
            *out = defaultValue ? 1 : 0;
        return QJ_OK;
    }
    return getJsonBool(path, out);
}

int CResponseQuor::getJsonInt(const char *path, int *out)
{
    if (m_json.isEmpty())
        return QJ_NO_DOCUMENT;
    try {
        int v = m_json.get_json_value<int>(path);
        if (out)
            *out = v;
        return QJ_OK;
    } catch (int) {
        log_debug(CLOG_PREFIX "[ERROR] missing or invalid JSON key %s", CLOG_ARGS, path);
        return QJ_MISSING;
    }
}

int CResponseQuor::getJsonString(const char *path, std::string *out)
{
    if (m_json.isEmpty())
        return QJ_NO_DOCUMENT;
    try {
        std::string v = m_json.get_json_value<std::string>(path);
        if (out)
            *out = v;
        return QJ_OK;
    } catch (int) {
        log_debug(CLOG_PREFIX "[ERROR] missing or invalid JSON key %s", CLOG_ARGS, path);
        return QJ_MISSING;
    }
}

int CResponseQuor::getJsonIntArray(const char *path, std::vector<int> *out)
{
    if (m_json.isEmpty())
        return QJ_NO_DOCUMENT;
    int *found = nullptr;
    try {
        int count = m_json.get_json_array(path, &found);
        // The guard frees the array on the success path, also when out is NULL, after copying
        // count ints.
        std::unique_ptr<int, decltype(&free)> values(found, &free);  // malloc'ed for us
        if (out)
            out->assign(values.get(), values.get() + count);
        return QJ_OK;
    } catch (int) {
        log_debug(CLOG_PREFIX "[ERROR] missing or invalid JSON array %s", CLOG_ARGS, path);
        return QJ_MISSING;
    }
}

int CResponseQuor::getJsonKeys(const char *path, std::vector<std::string> *out)
{
    if (m_json.isEmpty())
        return QJ_NO_DOCUMENT;
    std::vector<std::pair<std::string, std::string>> members;
    // Only member names are kept and their values are discarded. out is cleared first, so repeated
    // calls don't accumulate.
    if (!m_json.getMembers(path, &members)) {
        log_debug(CLOG_PREFIX "[ERROR] missing JSON object %s", CLOG_ARGS, path);
        return QJ_MISSING;
    }
    if (out) {
        out->clear();
        for (size_t i = 0; i < members.size(); ++i)
            out->push_back(members[i].first);
    }
    return QJ_OK;
}

namespace {
// Hands a list of words to the store (which takes ownership of the copies).
void storeWords(ConfigReader *store, const char *name, const std::vector<std::string> &words)
{
    // An empty list is stored as NULL with count 0. Each word is duplicated with strdup, and a
    // copy that fails is skipped, so the count handed over can be lower than words.size().
    if (words.empty()) {
        store->SetListOptions(name, nullptr, 0);
        return;
    }
    std::vector<void *> values;
    for (size_t i = 0; i < words.size(); ++i) {
        char *copy = strdup(words[i].c_str());
        if (copy != nullptr)
            values.push_back(copy);
    }
    store->SetListOptions(name, values.empty() ? nullptr : &values[0],
                          static_cast<int>(values.size()));
}

void storeRange(ConfigReader *store, const char *name, int start, int end)
{
    // Start and end are scaled by 65536, and so is the step, so -50..50 becomes {-3276800,
    // 3276800, 65536}. The one pointer refers to these three ints, and the count passed is 3.
    int range[3] = {start * 65536, end * 65536, 65536};
    void *values[1] = {range};
    store->SetListOptions(name, values, 3);
}

std::string blanksForUnderscores(std::string text)
{
    // The text is taken by value, so the caller's string is unchanged: A_B comes back as A B.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '_')
            text[i] = ' ';
    return text;
}
}  // namespace

int CResponseQuor::processProps(ConfigReader *store)
{
    if (store == nullptr)
        return QJ_OK;
    if (m_json.isEmpty())
        return QJ_NO_DOCUMENT;
    // Lists are filled in a fixed order, and the first failing required key returns at once,
    // leaving the lists stored before it in place.
    int rc = QJ_OK;

    std::vector<std::string> contentTypes;
    if ((rc = getJsonKeys("supportedContentTypes", &contentTypes)) != QJ_OK)
        return rc;
    storeWords(store, key::CONTENTTYPE, contentTypes);

    std::vector<int> resolutions;
    if ((rc = getJsonIntArray("supportedResolutions", &resolutions)) != QJ_OK)
        return rc;
    {
        // An empty resolution list still passes a pointer, to a zero int, with count 0.
        void *values[1] = {resolutions.empty() ? nullptr : &resolutions[0]};
        int pairs[1] = {0};
        if (resolutions.empty())
            values[0] = pairs;
        store->SetListOptions(key::SCANRESOLUTION, values, static_cast<int>(resolutions.size()));
    }

    // The source list is fixed to adf and flatbed, whatever the document says.
    std::vector<std::string> sources;
    sources.push_back("adf");
    sources.push_back("flatbed");
    storeWords(store, key::SCAN_SOURCE, sources);

    // The content-source flag defaults to on when absent, and DocumentSource is then required.
    int contentSource = 1;
    if ((rc = getJsonBoolDefault("advancedImagingFeatures.contentSource", 1, &contentSource)) !=
        QJ_OK)
        return rc;
    if (contentSource) {
        std::vector<std::string> documentSources;
        if ((rc = getJsonKeys("advancedImagingFeatures.DocumentSource", &documentSources)) != QJ_OK)
            return rc;
        storeWords(store, key::DOCUMENTSOURCE, documentSources);
    }

    std::vector<std::pair<std::string, std::string>> customNames;
    if (!m_json.getMembers("customScanSizeNames", &customNames)) {
        log_debug(CLOG_PREFIX "[ERROR] missing JSON object %s", CLOG_ARGS, "customScanSizeNames");
        return QJ_MISSING;
    }
    // Display names are keyed by the size name with underscores turned into blanks. Entries with
    // an empty display name are left out, so those sizes show their raw key.
    std::map<std::string, std::string> displayNames;
    for (size_t i = 0; i < customNames.size(); ++i)
        if (!customNames[i].second.empty())
            displayNames[blanksForUnderscores(customNames[i].first)] = customNames[i].second;

    static const char *const mediaPaths[2] = {"supportedMediaSizes.adf",
                                              "supportedMediaSizes.flatbed"};
    static const char *const orgLists[2] = {key::ADFORGPAGELIST, key::FBORGPAGELIST};
    static const char *const pageLists[2] = {key::ADFPAGELIST, key::FBPAGELIST};
    for (int k = 0; k < 2; ++k) {
        std::vector<std::string> names;
        if ((rc = getJsonKeys(mediaPaths[k], &names)) != QJ_OK)
            return rc;
        std::vector<std::string> shown;
        for (size_t i = 0; i < names.size(); ++i) {
            // Lookup tries the key as given, then with blanks for underscores, and a size without
            // a display name keeps its key. orgLists gets the raw keys and pageLists the shown
            // names in the same order, so their indexes match.
            std::map<std::string, std::string>::const_iterator it = displayNames.find(names[i]);
            if (it == displayNames.end())
                it = displayNames.find(blanksForUnderscores(names[i]));
            shown.push_back(it != displayNames.end() ? it->second : names[i]);
        }
        storeWords(store, orgLists[k], names);
        storeWords(store, pageLists[k], shown);
    }

    struct RangeSpec {
        const char *feature;
        const char *start;
        const char *end;
        const char *list;
    };
    static const RangeSpec ranges[4] = {
        {"advancedImagingFeatures.brightness", "supportedDarknessInfo.start",
         "supportedDarknessInfo.end", key::BRIGHTNESS},
        {"advancedImagingFeatures.contrast", "supportedContrastInfo.start",
         "supportedContrastInfo.end", key::CONTRAST},
        {"advancedImagingFeatures.colorDropout", "supportedColorDropoutInfo.blue.start",
         "supportedColorDropoutInfo.blue.end", key::COLORDROPOUTTHRESHOLD},
        {"advancedImagingFeatures.backgroundRemoval", "supportedBackgroundRemovalInfo.start",
         "supportedBackgroundRemovalInfo.end", key::BKGREMOVAL},
    };
    // Each feature flag is read strictly, so an absent flag fails the whole call. A disabled
    // feature stores no range, and color dropout takes the bounds of the blue channel.
    for (int k = 0; k < 4; ++k) {
        int enabled = 0;
        if ((rc = getJsonBool(ranges[k].feature, &enabled)) != QJ_OK)
            return rc;
        if (!enabled)
            continue;
        int start = 0, end = 0;
        if ((rc = getJsonInt(ranges[k].start, &start)) != QJ_OK ||
            (rc = getJsonInt(ranges[k].end, &end)) != QJ_OK)
            return rc;
        storeRange(store, ranges[k].list, start, end);
    }

    // The dropout flag is read again so that the colour names, the member names of
    // supportedColorDropoutInfo, are stored.
    int dropout = 0;
    if ((rc = getJsonBool("advancedImagingFeatures.colorDropout", &dropout)) != QJ_OK)
        return rc;
    if (dropout) {
        std::vector<std::string> colours;
        if ((rc = getJsonKeys("supportedColorDropoutInfo", &colours)) != QJ_OK)
            return rc;
        storeWords(store, key::COLORDROPOUT, colours);
    }
    return QJ_OK;
}
