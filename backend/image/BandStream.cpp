// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/image/BandStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "backend/image/DecompDozezo.h"

namespace {

unsigned beU32(const unsigned char *p)
{
    // The four bytes are read big-endian, most significant first.
    return (static_cast<unsigned>(p[0]) << 24) | (static_cast<unsigned>(p[1]) << 16) |
           (static_cast<unsigned>(p[2]) << 8) | static_cast<unsigned>(p[3]);
}

size_t roundUp8(size_t n)
{
    // Rounds up to a multiple of 8: 13 gives 16, and 16 stays 16.
    return (n + 7) / 8 * 8;
}

}  // namespace

BandStream::BandStream() = default;
BandStream::~BandStream() = default;

bool BandStream::begin(int pixelsPerLine, int lines, int depthCode)
{
    // State is reset before the checks, so after a failed begin, feed and finish fail too.
    m_ok = false;
    m_ended = false;
    m_headerHave = 0;
    m_bandSize = 0;
    m_payloadHave = 0;
    m_decodedLines = 0;
    m_handedLines = 0;
    m_pixels = m_lines = m_lineBytes = m_maxLines = 0;
    if (pixelsPerLine <= 0 || lines <= 0 || pixelsPerLine > static_cast<int>(MAX_BAND_EDGE) * 4 ||
        lines > 1000000 || (depthCode != 1 && depthCode != 2))
        return false;
    m_dozezo.reset(new (std::nothrow) Dozezo(1));
    if (!m_dozezo)
        return false;
    m_pixels = static_cast<size_t>(pixelsPerLine);
    m_lines = static_cast<size_t>(lines);
    m_channels = depthCode == 2 ? 3 : 1;
    m_lineBytes = m_pixels * m_channels;
    m_maxLines = roundUp8(m_lines);
    m_ok = true;
    return true;
}

bool BandStream::feed(const unsigned char *data, size_t length, std::vector<unsigned char> &out)
{
    if (!m_ok)
        return false;
    size_t pos = 0;
    while (pos < length && !m_ended) {
        if (m_headerHave < HEADER_LEN) {
            // A header may arrive split across calls. Its bytes gather in m_header until all 16
            // are in.
            const size_t take = std::min(HEADER_LEN - m_headerHave, length - pos);
            memcpy(m_header + m_headerHave, data + pos, take);
            m_headerHave += take;
            pos += take;
            if (m_headerHave < HEADER_LEN)
                break;
            const unsigned size = beU32(m_header);
            // The size is read as signed, so 0 and any size with the top bit set end the bands.
            if (static_cast<int>(size) < 1) {
                // The bands end here; whatever follows is not looked at.
                m_ended = true;
                break;
            }
            const unsigned h = beU32(m_header + 4);
            const unsigned w = beU32(m_header + 8);
            // A size smaller than the header, or an edge of 0 or beyond MAX_BAND_EDGE, breaks the
            // page.
            if (size < HEADER_LEN || h == 0 || w == 0 || h > MAX_BAND_EDGE || w > MAX_BAND_EDGE) {
                m_ok = false;
                return false;
            }
            m_bandSize = size;
            m_payloadHave = 0;
            m_payload.clear();
        }
        const size_t payloadLen = m_bandSize - HEADER_LEN;
        const size_t take = std::min(payloadLen - m_payloadHave, length - pos);
        // The payload grows with what arrived, never with what a header
        // announces.
        try {
            m_payload.insert(m_payload.end(), data + pos, data + pos + take);
        } catch (const std::bad_alloc &) {
            m_ok = false;
            return false;
        }
        m_payloadHave += take;
        pos += take;
        // The input ran out mid-band. The next feed carries on from here with the same state.
        if (m_payloadHave < payloadLen)
            break;
        if (!decodeBand(out)) {
            m_ok = false;
            return false;
        }
        // Clearing the header count makes the next byte the start of the next band's header.
        m_headerHave = 0;
    }
    return true;
}

bool BandStream::decodeBand(std::vector<unsigned char> &out)
{
    const unsigned h = beU32(m_header + 4);
    const unsigned w = beU32(m_header + 8);
    const unsigned q = beU32(m_header + 12);
    try {
        // The payload holds bandSize - 16 bytes. Resizing to the band size appends the 16 zero
        // bytes, because the decoder is given the full band size as the length.
        m_payload.resize(m_bandSize, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    m_dozezo->QualityFactor(static_cast<int>(q));
    const size_t w8 = roundUp8(w);
    const size_t h8 = roundUp8(h);
    // Each line cropped to the page's width; the lines past the page's
    // rounded height are decoded but not kept.
    const size_t copyPixels = std::min(m_pixels, w8);
    // Example: a 10-line page has m_maxLines 16. Two bands 8 lines high each fill 8 visible lines,
    // and a third band fills none.
    const size_t visibleLines = std::min<size_t>(h, m_maxLines - m_decodedLines);
    unsigned char spare = 0;
    try {
        m_lineBuffer.assign(visibleLines * m_lineBytes, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    // With no visible lines, the decoder is still given a valid one-byte target.
    unsigned char *lines = visibleLines > 0 ? m_lineBuffer.data() : &spare;
    int produced = 0;
    int consumed = 0;
    const int r = m_dozezo->DecompressToLines(
        static_cast<int>(m_channels), m_payload.data(), static_cast<int>(m_bandSize), lines,
        static_cast<int>(w8), static_cast<int>(h8), m_lineBytes, static_cast<int>(copyPixels),
        static_cast<int>(visibleLines), &produced, &consumed);
    if (r != 0)
        return false;
    m_decodedLines += visibleLines;
    // Lines between the page's height and its rounded height stay back.
    const size_t keep = std::min(visibleLines, m_lines - std::min(m_lines, m_handedLines));
    try {
        out.insert(out.end(), m_lineBuffer.begin(), m_lineBuffer.begin() + keep * m_lineBytes);
    } catch (const std::bad_alloc &) {
        return false;
    }
    m_handedLines += keep;
    return true;
}

bool BandStream::finish(std::vector<unsigned char> &out)
{
    if (!m_ok)
        return false;
    // A header or payload that was only partly gathered, without the bands having ended, means the
    // page was cut short.
    if (!m_ended && m_headerHave > 0) {
        // A band header or payload the page ended inside.
        m_ok = false;
        return false;
    }
    if (m_handedLines < m_lines) {
        try {
            // Example: a 10-line page whose bands handed out 6 lines gets 4 zero lines here.
            out.insert(out.end(), (m_lines - m_handedLines) * m_lineBytes, 0);
        } catch (const std::bad_alloc &) {
            m_ok = false;
            return false;
        }
        m_handedLines = m_lines;
    }
    // The page is over either way, so begin must be called again before more bytes are fed.
    m_ok = false;
    return true;
}
