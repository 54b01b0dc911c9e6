// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_COMMAND_BYTEORDER_H
#define TESSEL_BACKEND_COMMAND_BYTEORDER_H

// Little-endian field helpers of the scanner command and reply formats.
namespace byteorder {

inline void putLE16(unsigned char *p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

inline void putLE32(unsigned char *p, unsigned v)
{
    putLE16(p, v & 0xFFFF);
    putLE16(p + 2, (v >> 16) & 0xFFFF);
}

inline unsigned getLE16(const unsigned char *p)
{
    return p[0] | (p[1] << 8);
}

inline unsigned getLE32(const unsigned char *p)
{
    return getLE16(p) | (static_cast<unsigned>(getLE16(p + 2)) << 16);
}

}  // namespace byteorder

#endif
