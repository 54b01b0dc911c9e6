// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef BACKEND_IMAGE_IMAGE_H
#define BACKEND_IMAGE_IMAGE_H

#include "backend/config/CLogger.h"

#include <cstdint>
#include <cstdio>

// Quarter and half turns of a page held in a raw file (rows top to bottom,
// no header; 1-bit pages MSB first with lines padded to whole bytes).
// The angle is in degrees: 90 turns clockwise, 270 counter-clockwise, and
// orientation 1 or mirror 1 reverses both; 180 is a half turn.  The rule is
// the same for 1-bit, gray and colour pages.
// Colour types: 0 = 1 bit per pixel, 1 = 8-bit gray, 2 = 24-bit colour.
class Image : private CLogger {
public:
    Image();
    Image(int width, int height, int type, int orientation, int mirror);
    ~Image();
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;

    static int getBytesPerPixel(int type);
    static int getBytesPerLine(int type, int width);

    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    // Bytes of the page in its current orientation (a quarter turn of a
    // 1-bit page changes the line padding and so the size).
    unsigned getSize() const { return m_size; }

    // The rotated page (owned by this Image), or NULL.
    unsigned char *rotateImageFromFile(FILE *file, int angle);
    unsigned char *rotateImage_Clock_270(FILE *file);
    unsigned char *rotateImage_AntiClock_270(FILE *file);
    unsigned char *rotateImage_180(FILE *file);
    unsigned char *rotate1BitImage(FILE *file, int angle);

private:
    unsigned char *quarterTurn(FILE *file, bool counterClockwise);
    // Direction of a quarter turn by angle (90 or 270) under the flags.
    bool counterClockwise(int angle) const;

    int m_type;
    int m_bytesPerPixel;
    int m_width;
    int m_height;
    unsigned m_size;
    int m_orientation;
    int m_mirror;
    unsigned char *m_buffer;
};

class ImageUtil {
public:
    // Largest enlargement factor resizeNearest takes (toDpi / fromDpi).
    static const unsigned kMaxEnlargement = 4;

    // Nearest-neighbour enlargement from fromDpi to toDpi. 'out' receives a
    // malloc'ed block (caller frees) or NULL (also for a factor above
    // kMaxEnlargement).
    static void resizeNearest(const unsigned char *data, unsigned width, unsigned height,
                              unsigned char **out, unsigned *outWidth, unsigned *outHeight,
                              unsigned short fromDpi, unsigned short toDpi,
                              unsigned char bytesPerPixel);
};

// The 4 bytes at 'bytes' as an unsigned big-endian number.
int64_t utilGetBEIntValue(const unsigned char *bytes);

#endif
