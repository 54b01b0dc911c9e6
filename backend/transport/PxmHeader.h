// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// The netpbm-style ("PXM") image header that starts a network scanner's page,
// both in the page files the scan tool writes and in the first block of a
// page the scanner streams: "P" (stored pixels) or "Z" (zlib-compressed
// pixels), then 4 (1 bit), 5 (8-bit grey) or 6 (24-bit colour); comment
// lines; width and height; the maximum sample value unless 1 bit; one
// whitespace byte; the pixels.
#ifndef TESSEL_BACKEND_TRANSPORT_PXMHEADER_H
#define TESSEL_BACKEND_TRANSPORT_PXMHEADER_H

#include <cstddef>
#include <optional>
#include <string>

struct PxmHeader {
    // The longest header the parser takes (a reader of a file needs no more
    // bytes than this to find the first pixel).
    static constexpr std::size_t MAX_BYTES = 16384;
    // The longest comment line, without its '#' and line feed.
    static constexpr std::size_t MAX_COMMENT = 4096;

    char encoding = 0;       // 'P' stored or 'Z' zlib
    int bitsPerPixel = 0;    // 1, 8 or 24
    std::string comment;     // the first comment after the magic, '#' and line end removed
    long width = 0;          // at most 7 digits, may be 0
    long height = 0;         // at most 7 digits, may be 0
    long maxValue = 0;       // 0 for 1 bit, else 1..65535
    std::size_t length = 0;  // header bytes: the offset of the first pixel byte
};

// Reads the header at the start of data (length bytes; the data may go on
// with the pixels). Comment lines may stand before the magic and before each
// number. Results: the header; std::nullopt when the data does not start with
// a whole header (cut off, a malformed or overlong field, more than
// MAX_BYTES). The caller checks the dimensions against what it can take.
std::optional<PxmHeader> parsePxmHeader(const unsigned char *data, std::size_t length);

#endif
