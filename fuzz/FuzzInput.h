// SPDX-License-Identifier: GPL-2.0-or-later
// Small helpers shared by the fuzz targets: a cursor over the fuzzer's bytes
// that hands out numbers and length-prefixed pieces, and a private temporary
// file for the readers that only take a path.
#ifndef TESSEL_FUZZ_FUZZINPUT_H
#define TESSEL_FUZZ_FUZZINPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : m_data(data), m_size(size), m_pos(0) {}

    bool empty() const { return m_pos >= m_size; }
    size_t remaining() const { return m_size - m_pos; }

    // Next byte, 0 once the input is used up.
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // Big-endian 16 bits.
    unsigned word()
    {
        unsigned hi = byte();
        return (hi << 8) | byte();
    }
    // The next n bytes (fewer at the end of the input).
    std::vector<unsigned char> take(size_t n)
    {
        if (n > remaining())
            n = remaining();
        std::vector<unsigned char> out(m_data + m_pos, m_data + m_pos + n);
        m_pos += n;
        return out;
    }
    // A piece whose length is given by the next byte.
    std::vector<unsigned char> piece8() { return take(byte()); }
    // A piece whose length is given by the next two bytes.
    std::vector<unsigned char> piece16() { return take(word()); }
    std::vector<unsigned char> rest() { return take(remaining()); }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos;
};

// A file in a private directory, rewritten for every input and removed at exit.
class FuzzTempFile {
public:
    FuzzTempFile()
    {
        const char *base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/tessel-fuzz-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr)
            std::abort();
        m_dir = buf.data();
        m_path = m_dir + "/input";
    }
    ~FuzzTempFile()
    {
        unlink(m_path.c_str());
        rmdir(m_dir.c_str());
    }
    const char *write(const uint8_t *data, size_t size)
    {
        FILE *f = std::fopen(m_path.c_str(), "wb");
        if (f == nullptr)
            std::abort();
        if (size > 0 && std::fwrite(data, 1, size, f) != size)
            std::abort();
        std::fclose(f);
        return m_path.c_str();
    }
    const std::string &dir() const { return m_dir; }
    const std::string &path() const { return m_path; }

private:
    std::string m_dir;
    std::string m_path;
};

#endif
