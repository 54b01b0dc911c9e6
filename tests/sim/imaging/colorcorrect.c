/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Stand-in for the scanner maker's colour-correction library.
 *
 * Exported function (the backend finds it by the name in "SCFUNC"):
 *   int TesselCorrect(unsigned char *data, int width, int lines, int stride,
 *                     int colour, unsigned char *table, int tableLength)
 *
 * Table format of this stand-in: 256 bytes (one curve for every channel) or,
 * for colour, 768 bytes (a curve for R, G and B in turn). Each sample of the
 * first width pixels of every line is replaced by its curve value; padding at
 * the end of a line is left alone. Returns 0, or 1 for arguments it cannot use.
 */
int TesselCorrect(unsigned char *data, int width, int lines, int stride, int colour,
                  unsigned char *table, int tableLength)
{
    const int channels = colour ? 3 : 1;
    if (!data || !table || width < 0 || lines < 0 || stride < width * channels)
        return 1;
    if (tableLength != 256 && !(colour && tableLength == 768))
        return 1;
    for (int l = 0; l < lines; ++l) {
        unsigned char *p = data + (long)l * stride;
        for (int x = 0; x < width * channels; ++x) {
            int curve = tableLength == 768 ? (x % 3) : 0;
            p[x] = table[curve * 256 + p[x]];
        }
    }
    return 0;
}
