// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Three-way vocabulary between the texts shown by the SANE options, the words
// Quor scanners use in their JSON documents and the small numbers kept in the
// option store, per option key.  All tables are process-wide and filled once.
#ifndef TESSEL_BACKEND_CONFIG_SANEMAPUTILITY_H
#define TESSEL_BACKEND_CONFIG_SANEMAPUTILITY_H

#include <atomic>
#include <map>
#include <string>

class SaneMapUtility {
public:
    using SSMap = std::map<std::string, std::string>;
    using SIMap = std::map<std::string, int>;

    // Identifier of a device word; 0 for a word not in the table, -1 for a
    // key without an identifier table.
    static int GetIDFromDeviceString(std::string key, std::string deviceWord);
    // Identifier of the device word the SANE text maps to; -1 for a key
    // without an identifier table.
    static int GetIDFromSaneString(std::string key, std::string saneText);
    // Device word of a SANE text; a text that is no SANE text of the table
    // is taken for a device word of its own and returned as it is (so that
    // a device word survives the way to a SANE text and back); "-1" for an
    // unknown key.
    static std::string GetDeviceStringFromSaneString(std::string key, std::string saneText);
    // First SANE text (in SANE-text order) whose device word is deviceWord;
    // the word itself when none; "-1" for an unknown key.
    static std::string GetSaneStringFromDeviceString(std::string key, std::string deviceWord);

    // Fills the tables once (std::call_once: two handles' first calls may
    // meet); every operation calls it first.
    static void initialize();

    // Set once the tables are filled.
    static std::atomic<bool> initialized;

private:
    // SANE text to device word, and device word to identifier, per table;
    // the tables by option key.
    static SSMap m_fileFormatWords, m_compressionWords, m_imageCompositionWords, m_contentTypeWords,
        m_scanSourceWords, m_documentSourceWords, m_mediaSizeWords, m_orientationWords,
        m_scanDuplexWords, m_mirrorImageWords, m_pdfVersionWords, m_colorDropoutWords;
    static SIMap m_fileFormatIds, m_compressionIds, m_imageCompositionIds, m_contentTypeIds,
        m_scanSourceIds, m_documentSourceIds, m_mediaSizeIds, m_orientationIds, m_scanDuplexIds,
        m_mirrorImageIds, m_pdfVersionIds;
    static std::map<std::string, SSMap *> m_wordTables;
    static std::map<std::string, SIMap *> m_idTables;
};

#endif
