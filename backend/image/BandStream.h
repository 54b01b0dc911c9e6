// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_IMAGE_BANDSTREAM_H
#define TESSEL_BACKEND_IMAGE_BANDSTREAM_H

// Decodes a compressed (Dozezo) page band by band, as its bytes arrive from
// the scanner. A band is a 16-byte header (big-endian: band size with the
// header, height, width, quality factor) and its payload. The page's lines
// come out in order, each cropped to the page width, cut at the page height;
// lines that no band reached come out as zeros at the end of the page. The
// bytes are the same as those of the whole page decoded at once.

#include <cstddef>
#include <memory>
#include <vector>

class Dozezo;

class BandStream {
public:
    // Longest band edge a scanner sends.
    static constexpr unsigned MAX_BAND_EDGE = 65536;
    static constexpr unsigned HEADER_LEN = 16;

    BandStream();
    ~BandStream();
    BandStream(const BandStream &) = delete;
    BandStream &operator=(const BandStream &) = delete;

    // Starts a page of pixelsPerLine x lines pixels; depthCode 1 grey, 2
    // colour. Results: false for a page that cannot be decoded (then feed
    // and finish fail).
    bool begin(int pixelsPerLine, int lines, int depthCode);
    // Takes the next bytes of the page. The lines of every band they
    // complete are appended to out. Results: false when a band is malformed
    // or cannot be decoded: the page is broken (the lines of the bands before
    // it have been appended).
    bool feed(const unsigned char *data, size_t length, std::vector<unsigned char> &out);
    // The end of the page: appends the lines no band reached, as zeros.
    // Results: false when the last band or its header was cut short.
    bool finish(std::vector<unsigned char> &out);
    // Bytes of one decoded line, and of the whole page.
    size_t lineBytes() const { return m_lineBytes; }
    size_t pageBytes() const { return m_lineBytes * m_lines; }

private:
    // Decodes the band gathered in m_header and m_payload.
    bool decodeBand(std::vector<unsigned char> &out);

    std::unique_ptr<Dozezo> m_dozezo;
    size_t m_pixels = 0;  // pixels of a line of the page
    size_t m_lines = 0;   // lines of the page
    size_t m_channels = 1;
    size_t m_lineBytes = 0;
    size_t m_maxLines = 0;      // lines the bands may fill: the height rounded up to 8
    size_t m_decodedLines = 0;  // lines the bands filled so far
    size_t m_handedLines = 0;   // lines appended to the output so far
    bool m_ok = false;          // begun, and no band has failed
    bool m_ended = false;       // a band size of 0 (or below) ended the bands
    unsigned char m_header[HEADER_LEN];
    size_t m_headerHave = 0;
    size_t m_bandSize = 0;  // size of the band being gathered, header included
    // The payload of the band being gathered, followed by 16 zero bytes: the
    // decoder is given the band size as the length.
    std::vector<unsigned char> m_payload;
    size_t m_payloadHave = 0;
    std::vector<unsigned char> m_lineBuffer;  // the visible lines of one band
};

#endif
