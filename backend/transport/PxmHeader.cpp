// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/transport/PxmHeader.h"

#include <algorithm>

namespace {

constexpr int kMaxDigits = 7;
constexpr long kMaxSampleValue = 65535;

bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Walks the header bytes; every step stays inside the data it was given.
class HeaderCursor {
public:
    HeaderCursor(const unsigned char *data, std::size_t length) : m_data(data), m_length(length) {}

    std::size_t position() const { return m_position; }
    bool atEnd() const { return m_position >= m_length; }
    unsigned char peek() const { return m_data[m_position]; }
    std::size_t left() const { return m_length - m_position; }
    void advance(std::size_t count) { m_position += count; }

    // Skips the comment line at the cursor ('#' to its line feed); its text
    // goes to text when that is not null. false when the line does not end
    // within the data or is longer than PxmHeader::MAX_COMMENT.
    bool skipComment(std::string *text)
    {
        const std::size_t start = m_position + 1;
        const std::size_t limit = std::min(m_length, start + PxmHeader::MAX_COMMENT + 1);
        std::size_t end = start;
        while (end < limit && m_data[end] != '\n')
            ++end;
        if (end >= limit)
            return false;
        if (text != nullptr) {
            std::size_t textEnd = end;
            if (textEnd > start && m_data[textEnd - 1] == '\r')
                --textEnd;
            text->assign(reinterpret_cast<const char *>(m_data + start), textEnd - start);
        }
        m_position = end + 1;
        return true;
    }

    // Skips the whitespace and comments before a number (at least one byte
    // of them); the first comment seen goes to comment when it is empty.
    bool skipToNumber(std::string &comment, bool &commentTaken)
    {
        bool separated = false;
        while (!atEnd()) {
            if (peek() == '#') {
                if (!skipComment(commentTaken ? nullptr : &comment))
                    return false;
                commentTaken = true;
            } else if (isSpace(peek())) {
                advance(1);
            } else {
                return separated;
            }
            separated = true;
        }
        return false;
    }

    // A decimal number of 1..kMaxDigits digits, followed by a whitespace
    // byte that is not consumed.
    bool readNumber(long &value)
    {
        value = 0;
        int digits = 0;
        while (!atEnd() && isDigit(peek())) {
            if (++digits > kMaxDigits)
                return false;
            value = value * 10 + (peek() - '0');
            advance(1);
        }
        return digits > 0 && !atEnd() && isSpace(peek());
    }

private:
    const unsigned char *m_data;
    std::size_t m_length;
    std::size_t m_position = 0;
};

}  // namespace

std::optional<PxmHeader> parsePxmHeader(const unsigned char *data, std::size_t length)
{
    if (data == nullptr)
        return std::nullopt;
    HeaderCursor cursor(data, std::min(length, PxmHeader::MAX_BYTES));
    while (!cursor.atEnd() && cursor.peek() == '#')
        if (!cursor.skipComment(nullptr))
            return std::nullopt;
    if (cursor.left() < 2)
        return std::nullopt;
    PxmHeader header;
    header.encoding = static_cast<char>(cursor.peek());
    if (header.encoding != 'P' && header.encoding != 'Z')
        return std::nullopt;
    cursor.advance(1);
    switch (cursor.peek()) {
    case '4': header.bitsPerPixel = 1; break;
    case '5': header.bitsPerPixel = 8; break;
    case '6': header.bitsPerPixel = 24; break;
    default: return std::nullopt;
    }
    cursor.advance(1);
    bool commentTaken = false;
    if (!cursor.skipToNumber(header.comment, commentTaken) || !cursor.readNumber(header.width) ||
        !cursor.skipToNumber(header.comment, commentTaken) || !cursor.readNumber(header.height))
        return std::nullopt;
    if (header.bitsPerPixel != 1) {
        if (!cursor.skipToNumber(header.comment, commentTaken) ||
            !cursor.readNumber(header.maxValue) || header.maxValue < 1 ||
            header.maxValue > kMaxSampleValue)
            return std::nullopt;
    }
    // Exactly one whitespace byte ends the header: a pixel may look like one.
    cursor.advance(1);
    header.length = cursor.position();
    return header;
}
