// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/NPALangSettings.h"

#include "filter/log/Logger.h"
#include "filter/log/Utility.h"

// The ID starts at 0 and the lookup never resets it, so a locale that matches nothing keeps the ID
// of an earlier lookup, or 0 on the first.
NPALangSettings::NPALangSettings() : currentLang("en"), currentLangID(0)
{
    createNPALangIDsMap();
}

NPALangSettings::~NPALangSettings() {}

// Full codes such as "fr_CA" and bare codes such as "fr" sit side by side, so the full-code lookup
// is tried first and the language-only lookup is only a fallback.
void NPALangSettings::createNPALangIDsMap()
{
    // Identifiers 14 and 23 are not used; plain "en" falls back to 0.
    static const struct {
        const char *lang;
        unsigned char id;
    } table[] = {
        {"en_US", 0},  {"de", 1},  {"fr", 2},  {"fr_CA", 3}, {"es", 4},  {"it", 5},
        {"da", 6},     {"no", 7},  {"nl", 8},  {"ja", 9},    {"ko", 10}, {"zh_TW", 11},
        {"zh_CN", 12}, {"sv", 13}, {"fi", 15}, {"pt", 16},   {"ru", 17}, {"cs", 18},
        {"pl", 19},    {"hu", 20}, {"tr", 21}, {"el", 22},   {"ro", 24}, {"ar", 25},
    };
    for (const auto &row : table) {
        langIDMap[row.lang] = row.id;
    }
}

unsigned char NPALangSettings::getNPALangID()
{
    Logger log("NPALangSettings", "getNPALangID");
    // The OS locale is read again on each call, so a locale changed between calls is picked up.
    populateCurrentLangInfo();
    return currentLangID;
}

int NPALangSettings::populateCurrentLangInfo()
{
    Logger log("NPALangSettings", "populateCurrentLangInfo");
    getOSCurrentLang();
    getpreferredNPALangID();
    log.Log("Preffered NPA Lang ID: %d", currentLangID);
    return 0;
}

int NPALangSettings::getOSCurrentLang()
{
    Logger log("NPALangSettings", "getOSCurrentLang");
    std::string lang;
    Utility::getCurrentLocaleLang(lang);
    log.Log("current lang Name: %s", lang.c_str());
    currentLang = lang;
    return 0;
}

int NPALangSettings::getpreferredNPALangID()
{
    Logger log("NPALangSettings", "getpreferredNPALangID");
    findNPALangIDFromOSLocale();
    log.Log("map is empty. Prefered NPA Lang ID: %d", currentLangID);
    return 0;
}

int NPALangSettings::findNPALangIDFromOSLocale()
{
    Logger log("NPALangSettings", "findNPALangIDFromOSLocale");
    log.Log("Current Lang = %s", currentLang.c_str());
    // Worked cases: "fr_CA" matches here and gives 3; "de_DE" misses, and its prefix "de" then
    // gives 1; "en_GB" misses both times and leaves the ID as it was.
    auto found = langIDMap.find(currentLang);
    if (found != langIDMap.end()) {
        currentLangID = found->second;
        return 0;
    }
    // With no "_" the find gives npos and substr keeps the whole string, so this second lookup
    // repeats the first one and misses again.
    const std::string language = currentLang.substr(0, currentLang.find('_'));
    found = langIDMap.find(language);
    if (found != langIDMap.end()) {
        currentLangID = found->second;
    }
    return 0;
}
