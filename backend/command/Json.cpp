// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/command/Json.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>

namespace pt = boost::property_tree;

Json::Json() {}
Json::~Json() {}

// Both the tree and the kept text are cleared first, so a null pointer, a non-positive length or a
// parse failure leaves an empty wrapper and returns -1.
int Json::setData(const char *bytes, int len)
{
    m_tree.clear();
    m_text.clear();
    if (bytes == nullptr || len <= 0)
        return -1;
    // The text ends at the first NUL or at len, whichever comes first.
    size_t n = 0;
    // Bytes after an embedded NUL are never parsed: "{}\0xyz" with len 6 keeps and parses only
    // "{}".
    while (n < static_cast<size_t>(len) && bytes[n] != '\0')
        ++n;
    m_text.assign(bytes, n);
    try {
        std::istringstream in(m_text);
        // read_json throws on malformed text; the catch turns that into -1 and drops any partly
        // built tree.
        pt::read_json(in, m_tree);
    } catch (const std::exception &) {
        m_tree.clear();
        return -1;
    }
    return 0;
}

bool Json::hasPath(const std::string &path) const
{
    return static_cast<bool>(m_tree.get_child_optional(path));
}

// Appends to out without clearing it. A member that is itself an object or array contributes an
// empty text, and the elements of a JSON array come back with empty names.
bool Json::getMembers(const std::string &path,
                      std::vector<std::pair<std::string, std::string>> *out) const
{
    boost::optional<const pt::ptree &> node = m_tree.get_child_optional(path);
    if (!node || out == nullptr)
        return false;
    for (pt::ptree::const_iterator it = node->begin(); it != node->end(); ++it)
        out->push_back(std::make_pair(it->first, it->second.data()));
    return true;
}

// Boost reports a missing path or an unconvertible value with its own exceptions; each one is
// rethrown as the int -1, as the header documents.
template <>
int Json::get_json_value<int>(const std::string &path) const
{
    try {
        return m_tree.get<int>(path);
    } catch (const std::exception &) {
        throw -1;
    }
}

template <>
bool Json::get_json_value<bool>(const std::string &path) const
{
    try {
        return m_tree.get<bool>(path);
    } catch (const std::exception &) {
        throw -1;
    }
}

template <>
std::string Json::get_json_value<std::string>(const std::string &path) const
{
    try {
        return m_tree.get<std::string>(path);
    } catch (const std::exception &) {
        throw -1;
    }
}

// Only a missing path yields the default; a present value that is not a boolean still raises -1
// through get_json_value.
bool Json::get_json_value_boolean(const std::string &path, bool defaultValue) const
{
    if (!hasPath(path))
        return defaultValue;
    return get_json_value<bool>(path);
}

// Each element converts with get_value<int>, so [1,2,3] gives 3 and an element such as "a" raises
// -1 before anything is allocated, leaving *out unchanged. One extra slot is allocated, so an
// empty array still gets a block the caller must free.
int Json::get_json_array(const std::string &path, int **out) const
{
    boost::optional<const pt::ptree &> node = m_tree.get_child_optional(path);
    if (!node || out == nullptr)
        throw -1;
    std::vector<int> values;
    try {
        for (pt::ptree::const_iterator it = node->begin(); it != node->end(); ++it)
            values.push_back(it->second.get_value<int>());
    } catch (const std::exception &) {
        throw -1;
    }
    *out = static_cast<int *>(malloc((values.size() + 1) * sizeof(int)));
    if (*out == nullptr)
        throw -1;
    for (size_t i = 0; i < values.size(); ++i)
        (*out)[i] = values[i];
    return static_cast<int>(values.size());
}

// calloc with count + 1 leaves a NULL after the last name. If a strdup fails, the names copied so
// far and the array are freed and 0 is raised, with *out not set.
int Json::getKeys(const std::string &path, char ***out) const
{
    boost::optional<const pt::ptree &> node = m_tree.get_child_optional(path);
    if (!node || out == nullptr)
        throw 0;
    const size_t count = node->size();
    char **names = static_cast<char **>(calloc(count + 1, sizeof(char *)));
    if (names == nullptr)
        throw 0;
    size_t i = 0;
    for (pt::ptree::const_iterator it = node->begin(); it != node->end(); ++it, ++i) {
        names[i] = strdup(it->first.c_str());
        if (names[i] == nullptr) {
            for (size_t j = 0; j < i; ++j)
                free(names[j]);
            free(names);
            throw 0;
        }
    }
    *out = names;
    return static_cast<int>(count);
}

// put replaces the value at an existing path instead of adding a sibling, and dotted paths create
// nested objects: Add("a.b", 1) gives {"a":{"b":"1"}}, because the JSON writer emits every value
// as a string.
void Json::Add(const std::string &path, const std::string &value)
{
    m_tree.put(path, value);
}
void Json::Add(const std::string &path, const char *value)
{
    // A null pointer is stored as an empty string.
    m_tree.put(path, std::string(value ? value : ""));
}
void Json::Add(const std::string &path, int value)
{
    m_tree.put(path, value);
}
void Json::Add(const std::string &path, bool value)
{
    m_tree.put(path, value);
}

std::string Json::get_json_stream() const
{
    std::ostringstream out;
    // With pretty printing off the document is written on one line, but write_json still appends a
    // newline, which the loop below removes.
    pt::write_json(out, m_tree, false);
    std::string text = out.str();
    while (!text.empty() && (text[text.size() - 1] == '\n'))
        text.erase(text.size() - 1);
    return text;
}
