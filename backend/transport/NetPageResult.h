// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// What a network page turned out to be once it was read: the size of the
// image the transport hands out and the resolution its pixels have. The
// network transport makes one for every page it decodes; the session and the
// option code read it for the image stages, the parameters of the page and
// the cut of the scan area. Nothing of it goes into the option store.
#ifndef TESSEL_BACKEND_TRANSPORT_NETPAGERESULT_H
#define TESSEL_BACKEND_TRANSPORT_NETPAGERESULT_H

#include <optional>

struct NetPageResult {
    // The image handed out, after any turn and enlargement.
    int pixelsPerLine = 0;
    int lines = 0;
    int bytesPerLine = 0;  // whole bytes: a 1-bit line ends in a partly used byte
    int bitsPerPixel = 0;  // 1, 8 or 24
    // Resolution of the pixels handed out: the page file's, or the one the
    // scan asked for where the page was enlarged to it, was coded in Dozezo
    // bands (which name none) or its file names none.
    int dpi = 0;
    // What the page file said: its resolution (0: none) and its size as
    // decoded and turned, before any enlargement.
    int fileDpi = 0;
    int decodedWidth = 0;
    int decodedHeight = 0;
    bool enlarged = false;
    bool dozezo = false;

    bool operator==(const NetPageResult &o) const
    {
        return pixelsPerLine == o.pixelsPerLine && lines == o.lines &&
               bytesPerLine == o.bytesPerLine && bitsPerPixel == o.bitsPerPixel && dpi == o.dpi &&
               fileDpi == o.fileDpi && decodedWidth == o.decodedWidth &&
               decodedHeight == o.decodedHeight && enlarged == o.enlarged && dozezo == o.dozezo;
    }
    bool operator!=(const NetPageResult &o) const { return !(*this == o); }
};

// Bits of one pixel and whole bytes of one line of width pixels, for a
// colour code (0 line art, 1 grey, 2 colour); 0 for another code.
inline int netPageBitsPerPixel(int colorDepth)
{
    return colorDepth == 0 ? 1 : colorDepth == 1 ? 8 : colorDepth == 2 ? 24 : 0;
}
inline int netPageBytesPerLine(int width, int colorDepth)
{
    return static_cast<int>((static_cast<long long>(width) * netPageBitsPerPixel(colorDepth) + 7) /
                            8);
}

#endif
