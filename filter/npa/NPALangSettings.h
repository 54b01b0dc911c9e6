// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_NPALANGSETTINGS_H
#define FILTER_NPA_NPALANGSETTINGS_H

#include <map>
#include <string>

// Chooses the NPA language identifier of the supply query from the user's
// locale (APPLE_LANG, else LANG, up to its first "."): the full code is looked
// up first ("fr_CA", "zh_TW"), then the part before "_" ("de" for "de_DE");
// no match gives 0, the device's default language.
class NPALangSettings {
public:
    NPALangSettings();
    ~NPALangSettings();

    unsigned char getNPALangID();
    int populateCurrentLangInfo();
    int getOSCurrentLang();
    int getpreferredNPALangID();
    int findNPALangIDFromOSLocale();

    const std::string &getCurrentLang() const { return currentLang; }

private:
    void createNPALangIDsMap();

    std::map<std::string, unsigned char> langIDMap;
    std::string currentLang;
    unsigned char currentLangID;
};

#endif
