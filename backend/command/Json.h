// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_COMMAND_JSON_H
#define TESSEL_BACKEND_COMMAND_JSON_H

#include <string>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>

// Thin wrapper over a Boost property tree read and written as JSON. Paths
// use "." as separator.
//
// The getters raise an int: -1 for a missing path or a value that does not
// convert, 0 from getKeys for a missing object. These errors must be caught
// inside the component that uses the wrapper (CResponseQuor offers
// non-throwing accessors).
class Json {
public:
    Json();
    ~Json();

    // Keeps a NUL-terminated copy of the text and parses it. 0 on success,
    // -1 when the text is not a JSON document (the tree is then empty).
    int setData(const char *bytes, int len);
    const char *getText() const { return m_text.c_str(); }
    bool isEmpty() const { return m_tree.empty(); }

    template <typename T>
    T get_json_value(const std::string &path) const;
    bool get_json_value_boolean(const std::string &path, bool defaultValue) const;
    // Integers of the array at path; *out is malloc'ed (caller frees), the
    // count is returned. A missing path raises -1.
    int get_json_array(const std::string &path, int **out) const;
    // Member names of the object at path; the array and each name are
    // malloc'ed for the caller. A missing path raises 0.
    int getKeys(const std::string &path, char ***out) const;
    bool hasPath(const std::string &path) const;
    // Member names and their texts of the object at path; false when absent.
    bool getMembers(const std::string &path,
                    std::vector<std::pair<std::string, std::string>> *out) const;

    void Add(const std::string &path, const std::string &value);
    void Add(const std::string &path, const char *value);
    void Add(const std::string &path, int value);
    void Add(const std::string &path, bool value);
    std::string get_json_stream() const;

private:
    boost::property_tree::ptree m_tree;
    std::string m_text;
};

template <>
int Json::get_json_value<int>(const std::string &path) const;
template <>
bool Json::get_json_value<bool>(const std::string &path) const;
template <>
std::string Json::get_json_value<std::string>(const std::string &path) const;

#endif
