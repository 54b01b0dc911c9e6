// SPDX-License-Identifier: GPL-2.0-or-later
// Page generator and checker of the simulated USB scanner.
//
// Every page the simulated scanner sends is a known pattern in page
// coordinates, so a test can recompute each pixel of what a front end wrote:
//
//   scanpage raw   MODE W H OFFX OFFY PAGE                  > pixels
//   scanpage dozezo MODE W H OFFX OFFY PAGE QUALITY BANDH   > band stream
//   scanpage check FILE.pnm MODE W H OFFX OFFY PAGE [QUALITY BANDH]
//
// MODE is bw (1 bit, most significant bit first, 1 = black), gray (8 bit) or
// color (8 bit RGB). W is the pixel count of a line as the scanner sends it.
// The band stream is a sequence of bands, each a 16-byte big-endian header
// (band size including the header, lines, pixels per line, quality) and the
// baseline JPEG entropy-coded data of the band (standard tables, no
// subsampling, no restarts). "check" compares a PNM file with the pattern:
// exactly for raw pages; for compressed pages exactly with what the backend's
// own decoder (Dozezo) makes of the same bands, decoded band by band as the
// USB transport does, after checking that this decode is close to the
// pattern (so a decoder that produces garbage cannot pass).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "backend/image/DecompDozezo.h"

namespace {

enum Mode { BW, GRAY, COLOR };

bool parseMode(const char *s, Mode *m)
{
    if (!strcmp(s, "bw"))
        *m = BW;
    else if (!strcmp(s, "gray"))
        *m = GRAY;
    else if (!strcmp(s, "color"))
        *m = COLOR;
    else
        return false;
    return true;
}

int channels(Mode m)
{
    return m == COLOR ? 3 : 1;
}

size_t lineBytes(Mode m, int w)
{
    return m == BW ? (static_cast<size_t>(w) + 7) / 8 : static_cast<size_t>(w) * channels(m);
}

// The pattern, in absolute page pixels (the scan offset included). Ramps and
// a blocky texture that tell lines, columns, channels and pages apart; 8-bit
// samples stay within 24..231 so that compression ringing at the edges does
// not leave the sample range (libjpeg clamps there before its colour
// conversion, which would widen the comparison bound).
unsigned sample(Mode m, int x, int y, int c, int page)
{
    switch (m) {
    case BW: return ((x / 4) + (y / 3) + page) % 3 == 0 ? 1u : 0u;
    case GRAY: return 24u + static_cast<unsigned>(x + 2 * y + 37 * page) % 208u;
    case COLOR:
    default:
        if (c == 0)
            return 24u + static_cast<unsigned>(x + 2 * y + 37 * page) % 208u;
        if (c == 1)
            return 24u + static_cast<unsigned>(3 * x + y + 85) % 208u;
        return 24u + static_cast<unsigned>((x / 3) ^ (y / 5) ^ (page * 29)) % 208u;
    }
}

std::vector<unsigned char> makePage(Mode m, int w, int h, int ox, int oy, int page)
{
    const size_t lb = lineBytes(m, w);
    std::vector<unsigned char> out(lb * h, 0);
    for (int y = 0; y < h; ++y) {
        unsigned char *row = &out[lb * y];
        for (int x = 0; x < w; ++x) {
            if (m == BW) {
                if (sample(m, x + ox, y + oy, 0, page))
                    row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            } else {
                for (int c = 0; c < channels(m); ++c)
                    row[static_cast<size_t>(x) * channels(m) + c] =
                        static_cast<unsigned char>(sample(m, x + ox, y + oy, c, page));
            }
        }
    }
    return out;
}

std::vector<unsigned char> encodeJpeg(const unsigned char *img, int w, int h, int ch, int quality)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = ch;
    cinfo.in_color_space = ch == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = FALSE;
    cinfo.restart_interval = 0;
    cinfo.dct_method = JDCT_ISLOW;
    for (int i = 0; i < cinfo.num_components; ++i) {
        cinfo.comp_info[i].h_samp_factor = 1;
        cinfo.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<unsigned char *>(img + static_cast<size_t>(cinfo.next_scanline) * w * ch);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<unsigned char> out(mem, mem + memSize);
    jpeg_destroy_compress(&cinfo);
    free(mem);
    return out;
}

// Entropy-coded data between the SOS segment and EOI.
std::vector<unsigned char> scanData(const std::vector<unsigned char> &jpg)
{
    size_t i = 2;
    while (i + 4 <= jpg.size()) {
        if (jpg[i] != 0xFF)
            break;
        unsigned marker = jpg[i + 1];
        size_t len = (static_cast<size_t>(jpg[i + 2]) << 8) | jpg[i + 3];
        if (marker == 0xDA) {
            size_t start = i + 2 + len;
            return std::vector<unsigned char>(jpg.begin() + start, jpg.end() - 2);
        }
        i += 2 + len;
    }
    fprintf(stderr, "scanpage: no scan segment in the encoded band\n");
    exit(2);
}

void putBe32(std::vector<unsigned char> &v, unsigned x)
{
    v.push_back(static_cast<unsigned char>(x >> 24));
    v.push_back(static_cast<unsigned char>(x >> 16));
    v.push_back(static_cast<unsigned char>(x >> 8));
    v.push_back(static_cast<unsigned char>(x));
}

unsigned getBe32(const unsigned char *p)
{
    return (static_cast<unsigned>(p[0]) << 24) | (static_cast<unsigned>(p[1]) << 16) |
           (static_cast<unsigned>(p[2]) << 8) | p[3];
}

// The backend's decode of a band stream: every band padded to whole 8x8
// blocks, its payload followed by 16 zero bytes, its first lines cropped to
// the line width. Returns false (with a message) when the decoder refuses a
// band or the bands do not add up to h lines.
bool decodeBands(Mode m, const std::vector<unsigned char> &bands, int w, int h,
                 std::vector<unsigned char> *out)
{
    const int ch = channels(m);
    Dozezo dozezo(1);
    out->clear();
    size_t pos = 0;
    int lines = 0;
    while (pos + 16 <= bands.size()) {
        const unsigned size = getBe32(&bands[pos]), bh = getBe32(&bands[pos + 4]),
                       bw = getBe32(&bands[pos + 8]), q = getBe32(&bands[pos + 12]);
        if (size < 16 || size > bands.size() - pos || bw != static_cast<unsigned>(w)) {
            fprintf(stderr, "scanpage: malformed band at %zu\n", pos);
            return false;
        }
        std::vector<unsigned char> payload(size, 0);
        std::copy(bands.begin() + pos + 16, bands.begin() + pos + size, payload.begin());
        const int w8 = (static_cast<int>(bw) + 7) / 8 * 8, h8 = (static_cast<int>(bh) + 7) / 8 * 8;
        std::vector<unsigned char> band(static_cast<size_t>(w8) * h8 * ch);
        dozezo.QualityFactor(static_cast<int>(q));
        int produced = 0, consumed = 0;
        const int r = ch == 3
                          ? dozezo.DecompressThreePlanes(payload.data(), static_cast<int>(size),
                                                         band.data(), w8, h8, &produced, &consumed)
                          : dozezo.DecompressOnePlane(payload.data(), static_cast<int>(size),
                                                      band.data(), w8, h8, &produced, &consumed);
        if (r != 0) {
            fprintf(stderr, "scanpage: the decoder refused the band at %zu: %d\n", pos, r);
            return false;
        }
        for (unsigned y = 0; y < bh; ++y) {
            const unsigned char *row = &band[static_cast<size_t>(y) * w8 * ch];
            out->insert(out->end(), row, row + static_cast<size_t>(w) * ch);
        }
        lines += static_cast<int>(bh);
        pos += size;
    }
    if (pos != bands.size() || lines != h) {
        fprintf(stderr, "scanpage: the bands hold %d of %d lines\n", lines, h);
        return false;
    }
    return true;
}

// Bands of the page.
std::vector<unsigned char> makeBands(Mode m, const std::vector<unsigned char> &page, int w, int h,
                                     int quality, int bandH)
{
    std::vector<unsigned char> out;
    const int ch = channels(m);
    const size_t lb = static_cast<size_t>(w) * ch;
    for (int y = 0; y < h; y += bandH) {
        const int bh = std::min(bandH, h - y);
        auto jpg = encodeJpeg(&page[lb * y], w, bh, ch, quality);
        auto data = scanData(jpg);
        putBe32(out, static_cast<unsigned>(data.size() + 16));
        putBe32(out, static_cast<unsigned>(bh));
        putBe32(out, static_cast<unsigned>(w));
        putBe32(out, static_cast<unsigned>(quality));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

bool writeAll(const std::vector<unsigned char> &v)
{
    return fwrite(v.data(), 1, v.size(), stdout) == v.size() && fflush(stdout) == 0;
}

// Minimal PNM reader (P4, P5, P6 with maxval 255).
bool readPnm(const char *path, std::string *magic, int *w, int *h, std::vector<unsigned char> *data)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    char mg[3] = {0};
    if (fread(mg, 1, 2, f) != 2) {
        fclose(f);
        return false;
    }
    *magic = mg;
    auto token = [&](int *out) {
        int c = fgetc(f);
        while (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '#') {
            if (c == '#')
                while (c != '\n' && c != EOF)
                    c = fgetc(f);
            c = fgetc(f);
        }
        int v = 0, digits = 0;
        while (c >= '0' && c <= '9') {
            v = v * 10 + (c - '0');
            ++digits;
            c = fgetc(f);
        }
        *out = v;
        return digits > 0;
    };
    int maxval = 1;
    bool ok = token(w) && token(h);
    if (ok && *magic != "P4")
        ok = token(&maxval) && maxval == 255;
    if (!ok) {
        fclose(f);
        return false;
    }
    size_t lb = *magic == "P4" ? (static_cast<size_t>(*w) + 7) / 8
                               : static_cast<size_t>(*w) * (*magic == "P6" ? 3 : 1);
    data->assign(lb * *h, 0);
    size_t got = fread(data->data(), 1, data->size(), f);
    fclose(f);
    if (got != data->size()) {
        fprintf(stderr, "scanpage: %s holds %zu of %zu image bytes\n", path, got, data->size());
        return false;
    }
    return true;
}

int check(int argc, char **argv)
{
    Mode m;
    if (argc < 9 || !parseMode(argv[3], &m))
        return 2;
    const char *path = argv[2];
    const int w = atoi(argv[4]), h = atoi(argv[5]), ox = atoi(argv[6]), oy = atoi(argv[7]),
              page = atoi(argv[8]);
    const bool compressed = argc >= 11;
    std::string magic;
    int fw = 0, fh = 0;
    std::vector<unsigned char> img;
    if (!readPnm(path, &magic, &fw, &fh, &img)) {
        fprintf(stderr, "scanpage: cannot read %s as PNM\n", path);
        return 1;
    }
    const char *want = m == BW ? "P4" : m == GRAY ? "P5" : "P6";
    // A 1-bit line travels padded to whole bytes; the front end may announce
    // the unpadded width, which then must fit in the same bytes.
    const bool paddedWidth = m == BW && fw <= w && lineBytes(m, fw) == lineBytes(m, w);
    if (magic != want || (fw != w && !paddedWidth) || fh != h) {
        fprintf(stderr, "scanpage: %s is %s %dx%d, expected %s %dx%d\n", path, magic.c_str(), fw,
                fh, want, w, h);
        return 1;
    }
    auto expected = makePage(m, w, h, ox, oy, page);
    if (compressed) {
        std::vector<unsigned char> ref;
        const int quality = atoi(argv[9]), bandH = atoi(argv[10]);
        if (m == BW || quality <= 0 || bandH <= 0 ||
            !decodeBands(m, makeBands(m, expected, w, h, quality, bandH), w, h, &ref))
            return 2;
        // The lossy decode stays near the pattern: on average within 6 per
        // sample (qualities down to 50; a wrong decode is tens away).
        double sum = 0;
        for (size_t i = 0; i < ref.size(); ++i)
            sum += std::abs(static_cast<int>(ref[i]) - static_cast<int>(expected[i]));
        if (ref.empty() || sum / ref.size() > 6.0) {
            fprintf(stderr,
                    "scanpage: the decoder's reference is %.2f per sample away from the pattern\n",
                    ref.empty() ? 0.0 : sum / ref.size());
            return 2;
        }
        expected.swap(ref);
    }
    const int bound = 0;
    const size_t lb = lineBytes(m, w);
    int worst = 0;
    size_t bad = 0, firstBad = 0;
    for (size_t i = 0; i < img.size(); ++i) {
        int d;
        if (m == BW) {
            // P4 pads each line to whole bytes; the padding bits are not compared
            const size_t x0 = (i % lb) * 8;
            unsigned mask = 0xFF;
            if (x0 + 8 > static_cast<size_t>(fw))
                mask = (0xFF00u >> (fw - x0)) & 0xFFu;
            d = ((img[i] ^ expected[i]) & mask) ? 255 : 0;
        } else {
            d = std::abs(static_cast<int>(img[i]) - static_cast<int>(expected[i]));
        }
        if (d > bound) {
            if (bad++ == 0)
                firstBad = i;
        }
        worst = std::max(worst, d);
    }
    if (bad) {
        fprintf(stderr,
                "scanpage: %s: %zu samples differ by more than %d (largest %d); first at line %zu "
                "byte %zu: got %u, want %u\n",
                path, bad, bound, worst, firstBad / lb, firstBad % lb, img[firstBad],
                expected[firstBad]);
        return 1;
    }
    printf("%s matches page %d (%s %dx%d, largest difference %d)\n", path, page, want, w, h, worst);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    Mode m;
    if (argc >= 2 && !strcmp(argv[1], "check"))
        return check(argc, argv);
    if (argc >= 8 && !strcmp(argv[1], "raw") && parseMode(argv[2], &m))
        return writeAll(makePage(m, atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]),
                                 atoi(argv[7])))
                   ? 0
                   : 1;
    if (argc >= 10 && !strcmp(argv[1], "dozezo") && parseMode(argv[2], &m) && m != BW) {
        const int w = atoi(argv[3]), h = atoi(argv[4]);
        auto page = makePage(m, w, h, atoi(argv[5]), atoi(argv[6]), atoi(argv[7]));
        const int bandH = atoi(argv[9]);
        if (w <= 0 || h <= 0 || bandH <= 0)
            return 2;
        return writeAll(makeBands(m, page, w, h, atoi(argv[8]), bandH)) ? 0 : 1;
    }
    fprintf(stderr, "usage: scanpage raw MODE W H OFFX OFFY PAGE\n"
                    "       scanpage dozezo MODE W H OFFX OFFY PAGE QUALITY BANDH\n"
                    "       scanpage check FILE.pnm MODE W H OFFX OFFY PAGE [QUALITY BANDH]\n");
    return 2;
}
