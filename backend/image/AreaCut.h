// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_IMAGE_AREACUT_H
#define TESSEL_BACKEND_IMAGE_AREACUT_H

// Cuts a rectangle out of a page as the page's lines stream past. The
// scanners take whole page sizes from the origin only; the area a front end
// asks for is cut out of that page here, after every turn and mirror, so it
// is in the coordinates the user sees.
//
// Bytes go in as they arrive, in pieces of any size (a line may be split
// across pieces); only the area's bytes come out, line by line. Nothing
// but one page line and the area's lines not yet taken is held.

#include <cstddef>
#include <cstdint>
#include <vector>

class AreaCut {
public:
    // Line art is 1 bit per pixel, packed MSB first, each line padded to
    // whole bytes; grey 8 bits; colour 24 bits (RGB).
    enum class Depth { LineArt, Gray, Color };

    struct Area {
        int left;
        int top;
        int width;
        int height;
    };

    // pagePixels: pixels per page line. The area is clamped to the page's
    // width; an area that covers the whole width from the left and starts
    // at the top passes the page through unchanged.
    AreaCut(int pagePixels, Depth depth, Area area);

    // Bytes of one page line, and of one cut line.
    size_t pageBytesPerLine() const { return m_pageStride; }
    size_t bytesPerLine() const { return m_areaStride; }
    const Area &area() const { return m_area; }

    // Takes the next n bytes of the page.
    void put(const uint8_t *data, size_t n);
    // Hands out up to max bytes of the area; returns how many.
    size_t take(uint8_t *out, size_t max);
    // Area bytes put in and not yet taken.
    size_t pending() const { return m_out.size() - m_outStart; }
    // Every line of the area has been cut (later page lines are dropped).
    bool complete() const { return m_line >= m_area.top + m_area.height; }

    static size_t strideOf(int pixels, Depth depth);

private:
    void cutLine(const uint8_t *line);

    Depth m_depth;
    Area m_area;
    size_t m_pageStride;
    size_t m_areaStride;
    std::vector<uint8_t> m_partial;  // the page line being filled
    std::vector<uint8_t> m_out;      // cut bytes not yet taken
    size_t m_outStart = 0;
    int m_line = 0;  // page lines completed so far
};

#endif
