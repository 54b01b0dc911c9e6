// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/transport/URLResolver.h"

#include "filter/log/Logger.h"

// Entries are applied in the map's key order, and each one works on the result of the ones before
// it. For example, an entry "\\." to "." turns "Lab\\.One" into "Lab.One".
std::string URLResolver::replaceCharacters(const std::string &text)
{
    std::string result = text;
    for (const auto &entry : replacements) {
        const std::string &sequence = entry.first;
        const std::string &replacement = entry.second;
        // An empty sequence is skipped because find would match it at every position.
        if (sequence.empty())
            continue;
        std::string::size_type pos = result.find(sequence, 0);
        // A sequence at the very start is left alone and ends the search.
        while (pos != std::string::npos && pos != 0 && pos < result.size()) {
            result.replace(pos, sequence.size(), replacement);
            // The search resumes after the inserted replacement, so a replacement that contains
            // its own sequence is not replaced again.
            pos = result.find(sequence, pos + replacement.size());
        }
    }
    return result;
}

namespace {

// Returns -1 for any character that is not a hex digit, and callers use that as the validity test.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string URLResolver::decodeEscapes(const std::string &text)
{
    std::string result;
    result.reserve(text.size());
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the '%': "%41" (size 3, i=0, 2<3) becomes 'A',
        // while a trailing "%4" is copied as written.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            int value = hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]);
            // "%00" falls through and is copied character by character, so the output holds no
            // zero byte from decoding. "%C3%BC" gives the two bytes 0xC3 0xBC.
            if (value != 0) {
                result += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

// The name is filled in even on failure: a text with no unescaped dot gives the whole text as the
// name but returns -1, and an empty text gives an empty name. For example,
// "Office\\.Lab._ipp._udp.local" gives "Office\\.Lab", with its escape kept, and returns 0.
int URLResolver::resolveServiceName(const std::string &text, std::string &name)
{
    Logger logger("URLResolver", "resolveServiceName");
    name.clear();
    logger.Log("Device URI =%s", text.c_str());
    int result = -1;
    if (!text.empty()) {
        // The service type starts at the first "._"; a dot preceded by a
        // backslash belongs to the instance name.
        std::string::size_type pos = text.find("._");
        while (pos != std::string::npos && pos > 0 && text[pos - 1] == '\\')
            pos = text.find("._", pos + 1);
        if (pos == std::string::npos) {
            pos = text.find('.');
            while (pos != std::string::npos && pos > 0 && text[pos - 1] == '\\')
                pos = text.find('.', pos + 1);
        }
        // A "._" at index 0 stops the search, gives an empty name and still returns 0.
        if (pos == std::string::npos) {
            name = text;
        } else {
            name = text.substr(0, pos);
            result = 0;
        }
    }
    logger.Log("Service Name =%s", name.c_str());
    return result;
}

// The type runs from the second-to-last underscore up to the first dot after the last one. For
// example, "Lab._ipp._udp.local" gives "_ipp._udp". With only one underscore, the type starts at
// that underscore.
int URLResolver::resolveServiceType(const std::string &text, std::string &type)
{
    Logger logger("URLResolver", "resolveServiceType");
    type.clear();
    logger.Log("Device URI =%s", text.c_str());
    int result = -1;
    std::string::size_type last = text.empty() ? std::string::npos : text.rfind('_');
    if (last != std::string::npos) {
        std::string::size_type before = last;
        if (last > 0) {
            std::string::size_type previous = text.rfind('_', last - 1);
            if (previous != std::string::npos)
                before = previous;
        }
        std::string::size_type dot = text.find('.', last);
        if (dot != std::string::npos) {
            type = text.substr(before, dot - before);
            result = 0;
        } else {
            type = text.substr(before);
        }
    }
    logger.Log("Service Type =%s", type.c_str());
    return result;
}

int URLResolver::resolveServiceDomainName(const std::string &text, std::string &domain)
{
    Logger logger("URLResolver", "resolveServiceDomainName");
    domain.clear();
    logger.Log("Device URI =%s", text.c_str());
    int result = -1;
    // A final dot is not a separator: the search starts one character before it.
    if (text.size() >= 2) {
        // For example, "a.local." (size 8) is searched from index 6, finds the dot at 1 and gives
        // "local.", with the final dot kept. Texts shorter than two characters return -1.
        std::string::size_type dot = text.rfind('.', text.size() - 2);
        if (dot != std::string::npos) {
            domain = text.substr(dot + 1);
            result = 0;
        }
    }
    logger.Log("Domain Name =%s", domain.c_str());
    return result;
}
