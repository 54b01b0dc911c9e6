// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/image/AreaCut.h"

#include <algorithm>
#include <cstring>

size_t AreaCut::strideOf(int pixels, Depth depth)
{
    // A negative pixel count counts as 0. Line art rounds up to whole bytes, so 10 pixels take 2
    // bytes.
    const size_t p = pixels > 0 ? static_cast<size_t>(pixels) : 0;
    switch (depth) {
    case Depth::LineArt: return (p + 7) / 8;
    case Depth::Gray: return p;
    case Depth::Color: return 3 * p;
    }
    return p;
}

AreaCut::AreaCut(int pagePixels, Depth depth, Area area) : m_depth(depth), m_area(area)
{
    pagePixels = std::max(pagePixels, 0);
    m_area.left = std::clamp(m_area.left, 0, pagePixels);
    // Example: on a 100-pixel page, left 90 with width 30 gives width 10, and left 120 becomes
    // left 100 with width 0.
    m_area.width = std::clamp(m_area.width, 0, pagePixels - m_area.left);
    m_area.top = std::max(m_area.top, 0);
    m_area.height = std::max(m_area.height, 0);
    m_pageStride = strideOf(pagePixels, depth);
    m_areaStride = strideOf(m_area.width, depth);
    m_partial.reserve(m_pageStride);
}

void AreaCut::put(const uint8_t *data, size_t n)
{
    // With no page stride no line can ever complete, so all input is dropped.
    if (m_pageStride == 0)
        return;
    while (n > 0) {
        // When no partial line is waiting, whole lines are cut straight from the input without
        // being copied first.
        if (m_partial.empty() && n >= m_pageStride) {
            cutLine(data);
            data += m_pageStride;
            n -= m_pageStride;
            continue;
        }
        // The partial line is filled only up to one line's length, so the bytes of the next line
        // stay in data.
        const size_t part = std::min(n, m_pageStride - m_partial.size());
        m_partial.insert(m_partial.end(), data, data + part);
        data += part;
        n -= part;
        if (m_partial.size() == m_pageStride) {
            cutLine(m_partial.data());
            m_partial.clear();
        }
    }
}

void AreaCut::cutLine(const uint8_t *line)
{
    // Every page line advances m_line, including lines outside the area, so index stays a page
    // line number.
    const int index = m_line++;
    if (index < m_area.top || index >= m_area.top + m_area.height || m_areaStride == 0)
        return;
    // Once every cut byte has been taken, the buffer starts over, so m_out does not grow across
    // the page.
    if (m_outStart > 0 && m_outStart == m_out.size()) {
        m_out.clear();
        m_outStart = 0;
    }
    const size_t at = m_out.size();
    m_out.resize(at + m_areaStride, 0);
    uint8_t *dst = m_out.data() + at;
    const size_t left = static_cast<size_t>(m_area.left);
    const size_t width = static_cast<size_t>(m_area.width);
    switch (m_depth) {
    case Depth::Gray: std::memcpy(dst, line + left, width); break;
    case Depth::Color: std::memcpy(dst, line + 3 * left, 3 * width); break;
    case Depth::LineArt: {
        const unsigned shift = left % 8;
        const uint8_t *src = line + left / 8;
        if (shift == 0) {
            std::memcpy(dst, src, m_areaStride);
        } else {
            // Each output byte is made of the tail of one page byte and the
            // head of the next (absent past the end of the line).
            const uint8_t *end = line + m_pageStride;
            for (size_t i = 0; i < m_areaStride; ++i) {
                const unsigned hi = src[i];
                const unsigned lo = (src + i + 1 < end) ? src[i + 1] : 0u;
                // Example: left 3 gives shift 3, so each output byte is the low 5 bits of one page
                // byte followed by the high 3 bits of the next.
                dst[i] = static_cast<uint8_t>((hi << shift) | (lo >> (8 - shift)));
            }
        }
        // Pixels past the area's width in its last byte are white (0).
        const unsigned used = width % 8;
        if (used != 0)
            dst[m_areaStride - 1] &= static_cast<uint8_t>(0xFFu << (8 - used));
        break;
    }
    }
}

size_t AreaCut::take(uint8_t *out, size_t max)
{
    const size_t n = std::min(max, pending());
    if (n > 0) {
        std::memcpy(out, m_out.data() + m_outStart, n);
        m_outStart += n;
    }
    if (m_outStart == m_out.size()) {
        m_out.clear();
        m_outStart = 0;
    }
    return n;
}
