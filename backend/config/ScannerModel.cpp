// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/config/ScannerModel.h"

#include <cstddef>
#include <cstring>

#include "backend/config/ConfigReader.h"
#include "backend/config/OptionKeys.h"

namespace {

// UTF-8 bytes for the é. All page tables use this one constant, so strcmp matches the same name
// across lists.
const char OFICIO_MEXICO[] = "Oficio M\xc3\xa9xico";

// A fixed page size in millimetres, portrait: width before height.
struct FixedSize {
    const char *name;
    double width;
    double height;
};

// The only names pageSize knows. "Book Original", "Auto Size", "Mixed Size", "Universal" and the
// "Custom Scan" names appear in the name lists but not here, so pageSize returns false for them.
const FixedSize kPageSizes[] = {
    {"Letter", 215.9, 279.4},
    {"Executive", 184.2, 266.7},
    {"Legal", 215.9, 355.6},
    {"A3", 297, 420},
    {"A4", 210, 297},
    {"A5", 148, 210},
    {"A6", 105, 148},
    {"B4", 257, 364},
    {"B5", 182, 257},
    {"Tabloid", 279.4, 431.8},
    {"Folio", 215.9, 330.2},
    {"Statement", 139.7, 215.9},
    {"3x5 Photo", 76.2, 127},
    {"4x6 Photo", 101.6, 152.4},
    {"3.5x5 in", 88.9, 127},
    {"4x8 in", 101.6, 203.2},
    {"5x7 in", 127, 177.8},
    {"8x10 in", 203.2, 254},
    {"L", 89, 127},
    {"2L", 127, 178},
    {"Hagaki", 100, 148},
    {"9x13 cm", 90, 130},
    {"10x15 cm", 100, 150},
    {"10x20 cm", 100, 200},
    {"13x18 cm", 130, 180},
    {"20x25 cm", 200, 250},
    {"Business Card", 51, 89},
    {OFICIO_MEXICO, 215.9, 340.4},
};

// Sized NETWORK_PAGE_SIZES + 1, so the 38 names are followed by the terminating nullptr. A 39th
// name would fail to compile, and a shorter list would leave extra nullptrs that end the list
// early. Its 38 entries line up one-to-one with kSizeCodesBox0.
const SANE_String_Const kNetworkPageNames[ScannerModel::NETWORK_PAGE_SIZES + 1] = {"Letter",
                                                                                   "Executive",
                                                                                   "Legal",
                                                                                   "A3",
                                                                                   "A4",
                                                                                   "A5",
                                                                                   "A6",
                                                                                   "B4",
                                                                                   "B5",
                                                                                   "Tabloid",
                                                                                   "Folio",
                                                                                   "Statement",
                                                                                   "3x5 Photo",
                                                                                   "4x6 Photo",
                                                                                   "3.5x5 in",
                                                                                   "4x8 in",
                                                                                   "5x7 in",
                                                                                   "8x10 in",
                                                                                   "L",
                                                                                   "2L",
                                                                                   "Hagaki",
                                                                                   "9x13 cm",
                                                                                   "10x15 cm",
                                                                                   "10x20 cm",
                                                                                   "13x18 cm",
                                                                                   "20x25 cm",
                                                                                   "Business Card",
                                                                                   "Book Original",
                                                                                   "Auto Size",
                                                                                   "Mixed Size",
                                                                                   "Universal",
                                                                                   OFICIO_MEXICO,
                                                                                   "Custom Scan 1",
                                                                                   "Custom Scan 2",
                                                                                   "Custom Scan 3",
                                                                                   "Custom Scan 4",
                                                                                   "Custom Scan 5",
                                                                                   "Custom Scan 6",
                                                                                   nullptr};

// Box kinds other than 1: one list for both sources.
const char *const kOneListNames[] = {"Letter",
                                     "Executive",
                                     "Legal",
                                     "A3",
                                     "A4",
                                     "A5",
                                     "A6",
                                     "B4",
                                     "B5",
                                     "Tabloid",
                                     "Folio",
                                     "Statement",
                                     "3x5 Photo",
                                     "4x6 Photo",
                                     "Business Card",
                                     "Book Original",
                                     "Auto Size",
                                     "Mixed Size",
                                     "Universal",
                                     OFICIO_MEXICO};
// Box kind 1: the feeder and the flatbed lists.
const char *const kFeederNames[] = {"Letter", "Executive", "Legal",   "A4",       "A5",
                                    "B5",     "Folio",     "8x10 in", "20x25 cm", OFICIO_MEXICO};
// For box kind 1 the flatbed list holds the photo and metric sizes, which the feeder list lacks.
// Both lists end with OFICIO_MEXICO.
const char *const kFlatbedNames[] = {
    "Letter",     "Executive", "Legal",     "A4",        "A5",        "A6",
    "B5",         "Folio",     "Statement", "3x5 Photo", "4x6 Photo", "3.5x5 in",
    "4x8 in",     "5x7 in",    "8x10 in",   "L",         "2L",        "Hagaki",
    "9x13 cm",    "10x15 cm",  "10x20 cm",  "13x18 cm",  "20x25 cm",  "Business Card",
    OFICIO_MEXICO};

// SANE word-list layout: the first word is the count. Here 7 resolutions follow, from 75 to 1200.
const SANE_Word kNetworkResolutions[] = {7, 75, 150, 200, 300, 400, 600, 1200};
// Count 3, then 150, 200 and 300.
const SANE_Word kOldLaserResolutions[] = {3, 150, 200, 300};

// Codes of the outside network scan tool, by the store's index.
const int kSizeCodesBox0[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                              13, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,
                              14, 15, 16, 17, 18, 20, 21, 22, 23, 24, 25, 26};
// 32 codes against the 38 of box kind 0, so indexes 32 to 37 give -1 for every box kind other than
// 0. Code 3 is absent here, as are 7 and 9.
const int kSizeCodesBox1[] = {0,  1,  2,  4,  5,  6,  8,  10, 11, 12, 13, 27, 28, 29, 30, 31,
                              32, 33, 34, 35, 36, 37, 38, 14, 18, 20, 21, 22, 23, 24, 25, 26};
// Ten source codes, for indexes 0 to 9. Code 9 is never produced.
const int kSourceCodesBox0[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10};
// Nine entries with code 5 absent, so index 5 gives 6 and index 9 is already out of range.
const int kSourceCodesBox1[] = {0, 1, 2, 3, 4, 6, 7, 8, 10};

// Bounds-checked table read. A negative index or one at or past N gives -1. For example,
// codeAt(kSourceCodesBox1, 9) gives -1 because N is 9.
template <std::size_t N>
int codeAt(const int (&table)[N], int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= N)
        return -1;
    return table[index];
}

// The family of the old laser models that keep the scanner's own list.
const int OLD_LASER_OWN_LIST_FAMILY = 16;

// Compile-time element count of an array, as int to match PageNames::count.
template <typename T, int N>
constexpr int countOf(T (&)[N])
{
    return N;
}

}  // namespace

// Threshold test: 163 is classic, 164 and above are Quor.
bool ScannerModel::isQuorFamily(int familyId)
{
    return familyId >= QUOR_FIRST_FAMILY_ID;
}

// m_usb is not in this list; its member initializer sets it to true.
ScannerModel::ScannerModel()
    : m_generation(ScannerGeneration::CLASSIC), m_familyId(0), m_boxKind(0), m_commandSet(0),
      m_npa(false), m_cachesFeederJobs(false), m_consumesPendingData(false), m_oldLaser(false),
      m_compression(0), m_compressionLevel(0), m_flatbed{0.0, 0.0}, m_feeder{0.0, 0.0}
{}

// Flags read with == 1 stay off for any other value, such as 2, while ENABLE_NPA turns on for any
// nonzero value. The limits are read last, through the same readLimits used when the scanner
// reports its own.
ScannerModel ScannerModel::fromFeatureFile(ConfigReader &store, bool quor)
{
    ScannerModel m;
    m.m_generation = quor ? ScannerGeneration::QUOR : ScannerGeneration::CLASSIC;
    m.m_familyId = store.GetIntOption(key::FAMILYID);
    m.m_boxKind = store.GetIntOption(key::BOXKIND);
    m.m_commandSet = store.GetIntOption(key::COMMANDVERSION);
    m.m_npa = store.GetIntOption(key::ENABLE_NPA) != 0;
    m.m_cachesFeederJobs = store.GetIntOption(key::USB_MULTIPAGE_FLAG) == 1;
    m.m_consumesPendingData = store.GetIntOption(key::USB_CONSUME_FLAG) == 1;
    m.m_oldLaser = store.GetIntOption(key::USB_OLD_LASER_FLAG) == 1;
    m.m_compression = store.GetIntOption(key::COMPRESSION);
    m.m_compressionLevel = store.GetIntOption(key::COMPRESSIONLEVEL);
    m.readLimits(store);
    return m;
}

// Overwrites both areas with whatever the store holds now, so calling it again after the store is
// updated replaces the feature-file values.
void ScannerModel::readLimits(ConfigReader &store)
{
    m_flatbed = Area{store.GetDoubleOption(key::FLATBEDWIDTHLIMIT),
                     store.GetDoubleOption(key::FLATBEDHEIGHTLIMIT)};
    m_feeder =
        Area{store.GetDoubleOption(key::ADFWIDTHLIMIT), store.GetDoubleOption(key::ADFHEIGHTLIMIT)};
}

// Only box kind 1 splits the lists by source and sets widerA4. Every other kind returns the single
// list with the feeder argument ignored.
ScannerModel::PageNames ScannerModel::usbPageNames(int boxKind, bool feeder)
{
    if (boxKind != 1)
        return PageNames{kOneListNames, countOf(kOneListNames), false};
    if (feeder)
        return PageNames{kFeederNames, countOf(kFeederNames), true};
    return PageNames{kFlatbedNames, countOf(kFlatbedNames), true};
}

const SANE_String_Const *ScannerModel::networkPageNames()
{
    return kNetworkPageNames;
}

// A null name matches no row, so it falls through to 0, 0 and false. width and height are written
// on every path and must not be null. For example, ("A4", true) gives 210.3 × 297 and ("A4",
// false) gives 210 × 297. widerA4 changes nothing for other names.
bool ScannerModel::pageSize(const char *name, bool widerA4, double *width, double *height)
{
    for (const FixedSize &p : kPageSizes) {
        if (name != nullptr && strcmp(p.name, name) == 0) {
            *width = p.width;
            *height = p.height;
            if (widerA4 && strcmp(name, "A4") == 0)
                *width = 210.3;
            return true;
        }
    }
    *width = 0.0;
    *height = 0.0;
    return false;
}

// Order matters. Quor returns null before usb is looked at. A classic network model always gets
// the network list. Over USB only an old laser model that is neither box kind 1 nor family 16 gets
// the short list; every other model uses the scanner's own list.
const SANE_Word *ScannerModel::fixedResolutions(bool usb) const
{
    if (isQuor())
        return nullptr;
    if (!usb)
        return kNetworkResolutions;
    if (m_boxKind != 1 && m_familyId != OLD_LASER_OWN_LIST_FAMILY && m_oldLaser)
        return kOldLaserResolutions;
    return nullptr;
}

const SANE_Word *ScannerModel::networkResolutions()
{
    return kNetworkResolutions;
}

const SANE_Word *ScannerModel::oldLaserResolutions()
{
    return kOldLaserResolutions;
}

// Box kind 0 selects the first table and any other value the second. For example, index 14 gives
// 27 for box kind 0 and 30 for box kind 1.
int ScannerModel::networkSizeCode(int index) const
{
    return m_boxKind == 0 ? codeAt(kSizeCodesBox0, index) : codeAt(kSizeCodesBox1, index);
}

// Same split as the size codes. For example, index 5 gives 5 for box kind 0 and 6 otherwise.
int ScannerModel::networkSourceCode(int index) const
{
    return m_boxKind == 0 ? codeAt(kSourceCodesBox0, index) : codeAt(kSourceCodesBox1, index);
}
