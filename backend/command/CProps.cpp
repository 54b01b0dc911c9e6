// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/command/CProps.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "backend/command/ByteOrder.h"
#include "backend/command/CSources.h"

namespace {
// Indexed by bit number in the original-document word. The nine names must stay in bit order,
// because GetSupportedOriginalTypes and originalTypeName both index this array directly.
const char *const ORIGINAL_TYPES[CProps::NUM_ORIGINAL_TYPES] = {
    "Auto/Other", "BW Laser",  "Color Laser", "Inkjet Plain", "Photo",
    "Magazine",   "Newspaper", "Press",       "Inkjet Glossy"};

// Capability bits of the version-5 image-processing word.
enum {
    // Bit positions within the word returned by ImageProcessingSupport. A word of 0x0103 has bits
    // 0, 1 and 8 set, which means mirror, negative and background removal.
    BIT_MIRROR = 0,
    BIT_NEGATIVE = 1,
    BIT_DROPOUT = 2,
    BIT_DESCREEN = 4,
    BIT_TEMPERATURE = 5,
    BIT_SATURATION = 6,
    BIT_BALANCE = 7,
    BIT_BKG_REMOVAL = 8,
    BIT_PSSD_BRIGHTNESS = 10,
    BIT_PSSD_CONTRAST = 11,
    BIT_BKG_REMOVAL_ALT = 12,
    BIT_ISD_BRIGHTNESS = 14,
    BIT_ISD_CONTRAST = 15
};

// Size of the buffer that getPaperName allocates: a name is kept to at most 1023 bytes, so at
// least one zero byte always follows it.
const int PAPER_NAME_SIZE = 1024;
}  // namespace

// Until setData succeeds, every byte and word accessor returns -1 and there are no sources.
CProps::CProps() : m_data(), m_length(0), m_extension(0), m_declaredSources(0) {}

// CProps owns the CSources records it parsed, so it deletes them here.
CProps::~CProps()
{
    for (size_t i = 0; i < m_sources.size(); ++i)
        delete m_sources[i];
}

const char *CProps::originalTypeName(int bit)
{
    return (bit >= 0 && bit < NUM_ORIGINAL_TYPES) ? ORIGINAL_TYPES[bit] : nullptr;
}

// Returns 2 if the bytes are null, the length is not positive or the copy cannot be allocated; in
// each of these cases the previous payload and sources stay as they were. Otherwise it returns 0,
// even when fewer sources parsed than the payload declares.
int CProps::setData(const unsigned char *bytes, int len)
{
    if (bytes == nullptr || len <= 0)
        return 2;
    unsigned char *copy = new (std::nothrow) unsigned char[len];
    if (copy == nullptr)
        return 2;
    memcpy(copy, bytes, len);
    // The old records are freed only after the new copy has succeeded.
    for (size_t i = 0; i < m_sources.size(); ++i)
        delete m_sources[i];
    m_sources.clear();
    // This must come before the byteAt calls below, because those calls read m_data and m_length.
    m_data.reset(copy);
    m_length = len;

    const int major = byteAt(0);
    // From major version 5 onward, six extra header bytes come before the source count. The count
    // then sits at offset 12 instead of 6, and the first source record starts at 13 instead of 7.
    m_extension = major >= 5 ? 6 : 0;
    log_debug(CLOG_PREFIX "protocol major version: %d  minor version: %d", CLOG_ARGS, major,
              byteAt(1));
    const int countPos = m_extension ? 12 : 6;
    // A payload too short to hold the count byte makes byteAt return -1, which is read as no
    // sources.
    m_declaredSources = byteAt(countPos) < 0 ? 0 : byteAt(countPos);
    log_debug(CLOG_PREFIX "total number of sources: %d", CLOG_ARGS, m_declaredSources);

    int pos = 7 + m_extension;
    for (int i = 0; i < m_declaredSources; ++i) {
        if (pos >= m_length)
            break;
        CSources *source = new CSources();
        if (source->setData(m_data.get() + pos, m_length - pos) != 0) {
            delete source;
            break;
        }
        m_sources.push_back(source);
        const bool complete =
            source->getNumOfResolutions() == source->getDeclaredNumOfResolutions();
        // In version 5 and later a single byte follows each record. If the first record starts at
        // 13 and is 20 bytes long, the second starts at 34.
        pos += source->getRecordSize() + (m_extension ? 1 : 0);
        if (!complete)
            break;  // the payload ended inside this record
    }
    if (static_cast<int>(m_sources.size()) < m_declaredSources)
        log_debug(CLOG_PREFIX "payload holds %d of %d sources", CLOG_ARGS,
                  static_cast<int>(m_sources.size()), m_declaredSources);
    return 0;
}

const unsigned char *CProps::getPayload(int *len) const
{
    if (len)
        *len = m_length;
    return m_data.get();
}

// Returns -1 outside the payload, so a caller can tell a missing byte apart from any real byte
// value from 0 to 255.
int CProps::byteAt(int pos)
{
    if (m_data == nullptr || pos < 0 || pos >= m_length)
        return -1;
    return m_data[pos];
}

// Both bytes must lie inside the payload, which means pos + 1 must be less than the length.
int CProps::word16At(int pos)
{
    if (m_data == nullptr || pos < 0 || pos + 1 >= m_length)
        return -1;
    return static_cast<int>(byteorder::getLE16(m_data.get() + pos));
}

int CProps::getMajorVersion()
{
    return byteAt(0);
}
int CProps::getMinorVersion()
{
    return byteAt(1);
}
int CProps::getCodeSet()
{
    return byteAt(2);
}
int CProps::getCompressionTech()
{
    return byteAt(3);
}
int CProps::getAlignmentColor()
{
    return byteAt(4);
}
int CProps::getAlignmentGray()
{
    return byteAt(5);
}
int CProps::getDuplexSupport()
{
    return byteAt(9);
}
// This is the number of records that actually parsed, which can be fewer than
// getDeclaredNumOfSources.
int CProps::getNumOfSources()
{
    return static_cast<int>(m_sources.size());
}
int CProps::getDeclaredNumOfSources()
{
    return m_declaredSources;
}

// The pointer is still owned by CProps; it stops being valid after the next successful setData or
// when CProps is destroyed.
CSources *CProps::getSource(int index)
{
    if (index < 0 || index >= static_cast<int>(m_sources.size()))
        return nullptr;
    return m_sources[index];
}

// Version 5 keeps the capability word at offsets 6-7 and the original-document
// word at offsets 10-11 (little-endian); a payload that ends after the low
// byte gives the low byte alone.
int CProps::ImageProcessingSupport()
{
    if (m_data == nullptr || getMajorVersion() < 5)
        return -1;
    int word = word16At(6);
    return word >= 0 ? word : byteAt(6);
}

int CProps::OriginalDocumentSupport()
{
    if (m_data == nullptr || getMajorVersion() < 5)
        return -1;
    int word = word16At(10);
    return word >= 0 ? word : byteAt(10);
}

int CProps::capabilityBit(int bit)
{
    const int caps = ImageProcessingSupport();
    // If there is no capability word (no payload, or a version below 5), every feature reads as
    // unsupported.
    if (caps < 0)
        return 0;
    return (caps >> bit) & 1;
}

int CProps::isMirrorImageSupported()
{
    return capabilityBit(BIT_MIRROR);
}
int CProps::isNegativeImageSupported()
{
    return capabilityBit(BIT_NEGATIVE);
}
int CProps::isColorDropoutSupported()
{
    return capabilityBit(BIT_DROPOUT);
}
int CProps::isDescreenSupported()
{
    return capabilityBit(BIT_DESCREEN);
}
int CProps::isTemperatureSupported()
{
    return capabilityBit(BIT_TEMPERATURE);
}
int CProps::isColorSaturationSupported()
{
    return capabilityBit(BIT_SATURATION);
}
int CProps::isColorBalanceSupported()
{
    return capabilityBit(BIT_BALANCE);
}
int CProps::isBackgroundRemovalSupported()
{
    // Either of the two background-removal bits is enough to count as support.
    return (capabilityBit(BIT_BKG_REMOVAL) || capabilityBit(BIT_BKG_REMOVAL_ALT)) ? 1 : 0;
}
int CProps::isPSSDBrightnessSupported()
{
    return capabilityBit(BIT_PSSD_BRIGHTNESS);
}
int CProps::isPSSDContrastSupported()
{
    return capabilityBit(BIT_PSSD_CONTRAST);
}
int CProps::isISDBrightnessSupported()
{
    return capabilityBit(BIT_ISD_BRIGHTNESS);
}
int CProps::isISDContrastSupported()
{
    return capabilityBit(BIT_ISD_CONTRAST);
}

// Appends names to the vector without clearing it and returns how many it added. A value of 0x0011
// adds "Auto/Other" and "Photo".
int CProps::GetSupportedOriginalTypes(std::vector<std::string> *names)
{
    const int value = OriginalDocumentSupport();
    log_debug(CLOG_PREFIX "the document type support value %d", CLOG_ARGS, value);
    if (value < 0 || names == nullptr)
        return 0;
    int added = 0;
    for (int bit = 0; bit < NUM_ORIGINAL_TYPES; ++bit) {
        const int mask = 1 << bit;
        log_debug(CLOG_PREFIX "The Mask value %x counter %d", CLOG_ARGS, mask, bit);
        if (value & mask) {
            log_debug(CLOG_PREFIX "the document type value %s", CLOG_ARGS, ORIGINAL_TYPES[bit]);
            names->push_back(ORIGINAL_TYPES[bit]);
            ++added;
        }
    }
    return added;
}

int CProps::getNumOfCustomSizes()
{
    // Reads byte 0 of whatever payload setData stored last, and gives 0 if there is no payload.
    int v = byteAt(0);
    return v < 0 ? 0 : v;
}

int CProps::getPaperNameLength(int pos)
{
    int v = byteAt(pos);
    return v < 0 ? 0 : v;
}

// Returns a zero-filled buffer of PAPER_NAME_SIZE bytes, which the caller frees with free(). The
// buffer stays empty if pos is outside the payload or len is not positive. Asking for 40 bytes at
// pos 100 of a 120-byte payload copies 20 of them.
char *CProps::getPaperName(int pos, int len)
{
    char *name = static_cast<char *>(calloc(PAPER_NAME_SIZE, 1));  // the caller frees it
    if (name == nullptr)
        return nullptr;
    if (m_data == nullptr || pos < 0 || pos >= m_length || len <= 0)
        return name;
    int n = len;
    if (n > m_length - pos)
        n = m_length - pos;
    if (n > PAPER_NAME_SIZE - 1)
        n = PAPER_NAME_SIZE - 1;
    memcpy(name, m_data.get() + pos, n);
    return name;
}

double CProps::customScanSizeWidth(int pos)
{
    // The stored 16-bit little-endian value is divided by 1000, so 8500 gives 8.5. If fewer than
    // two bytes remain at pos, the result is 0.0.
    int v = word16At(pos);
    return v < 0 ? 0.0 : v / 1000.0;
}

double CProps::customScanSizeLength(int pos)
{
    int v = word16At(pos);
    return v < 0 ? 0.0 : v / 1000.0;
}
