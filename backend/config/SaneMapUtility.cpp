// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/config/SaneMapUtility.h"

#include <cstddef>
#include <mutex>

#include "backend/config/OptionKeys.h"

// Set to true only at the end of the call_once body, after every table and both key indexes are
// filled. The operations below rely on call_once and do not read this flag.
std::atomic<bool> SaneMapUtility::initialized{false};

// Word tables, one per option, each mapping a SANE text to the device word. Colour dropout is the
// only option with a word table and no identifier table.
SaneMapUtility::SSMap SaneMapUtility::m_fileFormatWords, SaneMapUtility::m_compressionWords,
    SaneMapUtility::m_imageCompositionWords, SaneMapUtility::m_contentTypeWords,
    SaneMapUtility::m_scanSourceWords, SaneMapUtility::m_documentSourceWords,
    SaneMapUtility::m_mediaSizeWords, SaneMapUtility::m_orientationWords,
    SaneMapUtility::m_scanDuplexWords, SaneMapUtility::m_mirrorImageWords,
    SaneMapUtility::m_pdfVersionWords, SaneMapUtility::m_colorDropoutWords;
// Identifier tables, keyed by the device word rather than by the SANE text, so a SANE text reaches
// its identifier only through its word table.
SaneMapUtility::SIMap SaneMapUtility::m_fileFormatIds, SaneMapUtility::m_compressionIds,
    SaneMapUtility::m_imageCompositionIds, SaneMapUtility::m_contentTypeIds,
    SaneMapUtility::m_scanSourceIds, SaneMapUtility::m_documentSourceIds,
    SaneMapUtility::m_mediaSizeIds, SaneMapUtility::m_orientationIds,
    SaneMapUtility::m_scanDuplexIds, SaneMapUtility::m_mirrorImageIds,
    SaneMapUtility::m_pdfVersionIds;
// Option key to word table. "FILEFORMAT" and "PDFVERSION" are literal strings; the other keys come
// from the key constants. A key not listed here makes every operation return its unknown-key
// value.
std::map<std::string, SaneMapUtility::SSMap *> SaneMapUtility::m_wordTables;
// Same keys as the word index except COLORDROPOUT. Identifier lookups for that key therefore
// return -1.
std::map<std::string, SaneMapUtility::SIMap *> SaneMapUtility::m_idTables;

namespace {

// One vocabulary row: the SANE text, the device word and the identifier stored for that device
// word.
struct Entry {
    const char *sane;
    const char *device;
    int id;
};

// Copies each row into the word table and, when si is given, into the identifier table. Rows are
// taken in array order, so a later row with the same SANE text or device word overwrites the
// earlier one.
template <std::size_t N>
void fill(SaneMapUtility::SSMap &ss, SaneMapUtility::SIMap *si, const Entry (&entries)[N])
{
    for (const Entry &e : entries) {
        ss[e.sane] = e.device;
        // A null si is how colour dropout gets a word table without an identifier table.
        if (si)
            (*si)[e.device] = e.id;
    }
}

// Identifiers need not be consecutive (3 and 5 are absent here), so an identifier is not an index
// into the row array.
const Entry kFileFormat[] = {{"TIFF", "TIFF", 0}, {"JPEG", "JPEG", 1}, {"PDF", "PDF", 2},
                             {"PXM", "PXM", 4},   {"RAW", "RAW", 6},   {"XPS", "XPS", 7}};

// The SANE text and the device word can differ. For example, "CCITTG4" maps to the device word
// "CCITT G.4", and that word has identifier 0.
const Entry kCompression[] = {{"CCITTG4", "CCITT G.4", 0},
                              {"JPEG", "JPEG", 1},
                              {"PACKBITS", "PACKBITS", 2},
                              {"ZLIB", "ZLIB", 3},
                              {"NONE", "NONE", 4},
                              {"LZW", "LZW", 5},
                              {"CCITTG31", "CCITT G3.1", 6},
                              {"CCITTG32", "CCITT G3.2", 7},
                              {"JBIG", "JBIG", 8},
                              {"JBIG2", "JBIG2", 9},
                              {"PNG", "PNG", 10},
                              {"DOZEZO", "DOZEZO", 11},
                              {"MRC", "MRC", 12},
                              {"JPEG2000", "JPEG2000", 13}};

// No row here has identifier 0. In this table a 0 from GetIDFromDeviceString can only mean an
// unknown word, whereas in tables such as file format 0 is also TIFF's identifier.
const Entry kImageComposition[] = {{"1-bit Black & White", "BW1BIT", 1},
                                   {"8-bit Grayscale", "GRAY8BIT", 2},
                                   {"24-bit Color", "RGB24BIT", 3}};

// The SANE text "Graphics" maps to the device word "Graphic" with identifier 8, so
// GetSaneStringFromDeviceString turns "Graphic" back into "Graphics".
const Entry kContentType[] = {
    {"Text", "Text", 0}, {"Mixed", "Mixed", 1}, {"Photo", "Photo", 2}, {"Graphics", "Graphic", 8}};

const Entry kScanSource[] = {{"ADF", "adf", 0},
                             {"Flatbed", "flatbed", 1},
                             {"Any", "any", 2},
                             {"Automatic Document Feeder 1 Page", "adf1page", 3},
                             {"Automatic Document Feeder 1 Page only", "adf1pageonly", 4},
                             {"Automatic Document Feeder 1 Sheet", "adf1sheet", 5},
                             {"Automatic Document Feeder 1 Sheet Only", "adf1sheetonly", 6},
                             {"Flatbed 1 Page Only", "flatbed1pageonly", 7}};

const Entry kDocumentSource[] = {{"BW Laser", "BWLaser", 0},
                                 {"Color Laser", "ColorLaser", 1},
                                 {"Inkjet Plain", "InkJet", 2},
                                 {"Photo", "Photo", 3},
                                 {"Magazine", "Magazine", 4},
                                 {"Newspaper", "Newspaper", 5},
                                 {"Press", "Press", 6},
                                 {"General Office", "GeneralOffice", 7},
                                 {"Inkjet Glossy", "InkJetGlossy", 8},
                                 {"Auto", "Auto", 9}};

// The SANE and device names are reversed for the photo sizes ("4x6 Photo" versus "Photo 4x6"), and
// "Auto Size" and "Mixed Size" shorten to "Auto" and "Mixed". Hagaki's identifier 35 leaves a gap
// after 25.
const Entry kMediaSize[] = {{"Letter", "Letter", 0},
                            {"Executive", "Executive", 1},
                            {"Legal", "Legal", 2},
                            {"A3", "A3", 3},
                            {"A4", "A4", 4},
                            {"A5", "A5", 5},
                            {"B4", "B4", 6},
                            {"B5", "B5", 7},
                            {"Tabloid", "Tabloid", 8},
                            {"Folio", "Folio", 9},
                            {"Statement", "Statement", 10},
                            {"3x5 Photo", "Photo 3x5", 11},
                            {"4x6 Photo", "Photo 4x6", 12},
                            {"Business Card", "Business Card", 13},
                            {"Auto Size", "Auto", 14},
                            {"Mixed Size", "Mixed", 15},
                            {"Book Original", "Book Original", 16},
                            {"Oficio M\xC3\xA9xico", "Oficio", 17},
                            {"Universal", "Universal", 18},
                            {"Custom Scan 1", "Custom 1", 19},
                            {"Custom Scan 2", "Custom 2", 20},
                            {"Custom Scan 3", "Custom 3", 21},
                            {"Custom Scan 4", "Custom 4", 22},
                            {"Custom Scan 5", "Custom 5", 23},
                            {"Custom Scan 6", "Custom 6", 24},
                            {"A6", "A6", 25},
                            {"Hagaki", "Hagaki", 35}};

// Orientation and the tables below use lowercase device words, so the lookups, which compare exact
// strings, fail on capitalised input.
const Entry kOrientation[] = {{"Portrait", "portrait", 0}, {"Landscape", "landscape", 1}};

const Entry kScanDuplex[] = {
    {"Simplex", "simplex", 0}, {"Short Edge", "shortedge", 1}, {"Long Edge", "longedge", 2}};

const Entry kMirrorImage[] = {{"Off", "off", 0},
                              {"Vertical", "vertical", 1},
                              {"Horizontal", "horizontal", 2},
                              {"Both", "both", 3}};

// SANE texts use '-' where the device word has '.', for example "1-4" to "1.4" to identifier 2.
const Entry kPdfVersion[] = {{"1-2", "1.2", 0},   {"1-3", "1.3", 1}, {"1-4", "1.4", 2},
                             {"1-5", "1.5", 3},   {"1-6", "1.6", 4}, {"A-1A", "A-1a", 5},
                             {"A-1B", "A-1b", 6}, {"1-7", "1.7", 7}};

// Every row carries 0, but fill is given no identifier table here, so these identifiers are never
// stored.
const Entry kColorDropout[] = {{"Blue", "blue", 0}, {"Green", "green", 0}, {"Red", "red", 0}};

// Guards the one-time fill shared by all operations.
std::once_flag g_initOnce;

}  // namespace

void SaneMapUtility::initialize()
{
    // Concurrent first callers wait until the lambda returns. If it throws, the flag stays unset
    // and the next call runs the fill again.
    std::call_once(g_initOnce, [] {
        fill(m_fileFormatWords, &m_fileFormatIds, kFileFormat);
        fill(m_compressionWords, &m_compressionIds, kCompression);
        fill(m_imageCompositionWords, &m_imageCompositionIds, kImageComposition);
        fill(m_contentTypeWords, &m_contentTypeIds, kContentType);
        fill(m_scanSourceWords, &m_scanSourceIds, kScanSource);
        fill(m_documentSourceWords, &m_documentSourceIds, kDocumentSource);
        fill(m_mediaSizeWords, &m_mediaSizeIds, kMediaSize);
        fill(m_orientationWords, &m_orientationIds, kOrientation);
        fill(m_scanDuplexWords, &m_scanDuplexIds, kScanDuplex);
        fill(m_mirrorImageWords, &m_mirrorImageIds, kMirrorImage);
        fill(m_pdfVersionWords, &m_pdfVersionIds, kPdfVersion);
        fill(m_colorDropoutWords, nullptr, kColorDropout);

        // Assigned only after every table is filled, so an entry never points to an empty table
        // once call_once has returned.
        m_wordTables = {{"FILEFORMAT", &m_fileFormatWords},
                        {key::COMPRESSION, &m_compressionWords},
                        {key::COLORDEPTH, &m_imageCompositionWords},
                        {key::CONTENTTYPE, &m_contentTypeWords},
                        {key::SCAN_SOURCE, &m_scanSourceWords},
                        {key::DOCUMENTSOURCE, &m_documentSourceWords},
                        {key::ORIGINALSIZE, &m_mediaSizeWords},
                        {key::ORIENTATION, &m_orientationWords},
                        {key::DUPLEX_SUPPORT, &m_scanDuplexWords},
                        {key::MIRRORIMAGE, &m_mirrorImageWords},
                        {"PDFVERSION", &m_pdfVersionWords},
                        {key::COLORDROPOUT, &m_colorDropoutWords}};
        // COLORDROPOUT is left out on purpose because it has no identifier table, which is why
        // GetIDFrom… returns -1 for it.
        m_idTables = {
            {"FILEFORMAT", &m_fileFormatIds},          {key::COMPRESSION, &m_compressionIds},
            {key::COLORDEPTH, &m_imageCompositionIds}, {key::CONTENTTYPE, &m_contentTypeIds},
            {key::SCAN_SOURCE, &m_scanSourceIds},      {key::DOCUMENTSOURCE, &m_documentSourceIds},
            {key::ORIGINALSIZE, &m_mediaSizeIds},      {key::ORIENTATION, &m_orientationIds},
            {key::DUPLEX_SUPPORT, &m_scanDuplexIds},   {key::MIRRORIMAGE, &m_mirrorImageIds},
            {"PDFVERSION", &m_pdfVersionIds}};
        initialized = true;
    });
}

// Looks up the key's identifier table, then the word. For example, ("FILEFORMAT", "PDF") gives 2,
// ("FILEFORMAT", "BMP") gives 0, and (COLORDROPOUT, "red") gives -1.
int SaneMapUtility::GetIDFromDeviceString(std::string key, std::string deviceWord)
{
    initialize();
    auto table = m_idTables.find(key);
    if (table == m_idTables.end())
        return -1;
    auto it = table->second->find(deviceWord);
    return it == table->second->end() ? 0 : it->second;
}

// Two steps: the SANE text goes to a device word through the word table, then that word goes to an
// identifier. Both tables must exist for the key, otherwise the result is -1.
int SaneMapUtility::GetIDFromSaneString(std::string key, std::string saneText)
{
    initialize();
    auto ids = m_idTables.find(key);
    auto words = m_wordTables.find(key);
    if (ids == m_idTables.end() || words == m_wordTables.end())
        return -1;
    auto w = words->second->find(saneText);
    // An unknown SANE text becomes the empty word, which no identifier table holds, so the result
    // is 0. Unlike GetDeviceStringFromSaneString, a device word passed in here is not taken as it
    // stands.
    const std::string device = w == words->second->end() ? std::string() : w->second;
    auto it = ids->second->find(device);
    return it == ids->second->end() ? 0 : it->second;
}

// The sentinel for an unknown key is the string "-1", not a number. For example, (ORIGINALSIZE,
// "Auto Size") gives "Auto".
std::string SaneMapUtility::GetDeviceStringFromSaneString(std::string key, std::string saneText)
{
    initialize();
    auto table = m_wordTables.find(key);
    if (table == m_wordTables.end())
        return "-1";
    // Option lists hold the device's own word where the vocabulary has no
    // text for it (GetSaneStringFromDeviceString lets it through): such a
    // word goes back to the device as it is.
    auto it = table->second->find(saneText);
    return it == table->second->end() ? saneText : it->second;
}

// Reverse lookup by linear scan over the word table.
std::string SaneMapUtility::GetSaneStringFromDeviceString(std::string key, std::string deviceWord)
{
    initialize();
    auto table = m_wordTables.find(key);
    if (table == m_wordTables.end())
        return "-1";
    // The map iterates in SANE-text order, so when two SANE texts share a device word, the one
    // sorting first wins. For example, (ORIGINALSIZE, "Photo 4x6") gives "4x6 Photo".
    for (const auto &entry : *table->second) {
        if (entry.second == deviceWord)
            return entry.first;
    }
    return deviceWord;
}
