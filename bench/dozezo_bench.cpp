// SPDX-License-Identifier: GPL-2.0-or-later
// Decoder benchmark: the same entropy-coded data of a 600-dpi Letter page,
// cut into 32-line bands, decoded by the Dozezo codec and by libjpeg-turbo
// (jpeg_read_scanlines, JDCT_ISLOW) in one process, single-threaded.
//
// Usage: dozezo_bench [repetitions]
// Prints one row per case: Mpixel/s of both and the ratio Dozezo / libjpeg.
#include "backend/image/DecompDozezo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <jpeglib.h>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Builds one synthetic page, codes it in 32-line bands with libjpeg, and keeps each band both as a
// whole JPEG file and as its entropy-coded segment alone. runCase then times two decoders over
// every band of the page, each into the same one-band buffer: Dozezo on the segments and
// libjpeg-turbo on the whole files. Only the best time over the repetitions counts. main runs four
// cases: gray and colour, each at quality 80 and 95.
const int kWidth = 5104;   // 5100 pixels rounded up to whole blocks
const int kHeight = 6600;  // 11 in at 600 dpi
const int kBand = 32;

// A page-like image: text lines of dark strokes on a light background, a
// photo-like gradient block, noise.
std::vector<unsigned char> makePage(int channels)
{
    // Channels are interleaved per pixel, so a colour page takes 5104 * 6600 * 3 ≈ 101 million
    // bytes.
    std::vector<unsigned char> img(static_cast<size_t>(kWidth) * kHeight * channels);
    // A fixed seed makes the noise the same in every run and case; the generator steps once per
    // byte.
    unsigned s = 12345;
    for (int y = 0; y < kHeight; ++y) {
        const bool textLine = (y / 60) % 2 == 0 && y % 60 < 40;
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < channels; ++c) {
                s = s * 1103515245u + 12345u;
                int v = 235;
                // The gradient block covers x from 3001 and rows 4001 to 5999; the % 180 keeps its
                // values within 40..219 before the noise.
                if (x > 3000 && y > 4000 && y < 6000)
                    v = 40 + ((x - 3000) * 150 / 2104 + (y - 4000) / 20 + c * 30) % 180;
                else if (textLine && ((x / 7) % 5 != 0) && ((x * 13 + y * 7) % 23 < 9))
                    v = 30;
                // Noise adds -2..+2; the clamp then keeps the value within 0..255.
                v += static_cast<int>((s >> 16) % 5) - 2;
                img[(static_cast<size_t>(y) * kWidth + x) * channels + c] =
                    static_cast<unsigned char>(std::min(255, std::max(0, v)));
            }
        }
    }
    return img;
}

std::vector<unsigned char> encode(const unsigned char *rows, int h, int channels, int quality)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = h;
    cinfo.input_components = channels;
    cinfo.in_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    // With optimize_coding off, the standard Huffman tables are used rather than tables fitted to
    // this band.
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = FALSE;
    for (int i = 0; i < cinfo.num_components; ++i)
        cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char *>(rows + static_cast<size_t>(cinfo.next_scanline) *
                                                              kWidth * channels);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The bytes are copied out of libjpeg's buffer so that the buffer can be freed here.
    std::vector<unsigned char> out(mem, mem + size);
    jpeg_destroy_compress(&cinfo);
    free(mem);
    return out;
}

// Walks the marker segments from just after SOI. At SOS it returns the bytes after the SOS header
// up to the final two bytes (EOI). If no SOS is found, it returns an empty vector.
std::vector<unsigned char> scanData(const std::vector<unsigned char> &jpg)
{
    size_t i = 2;
    while (i + 4 <= jpg.size()) {
        // The big-endian length counts its own two bytes, so a DQT at i = 2 with length 67 puts
        // the next marker at 71.
        size_t len = (static_cast<size_t>(jpg[i + 2]) << 8) | jpg[i + 3];
        if (jpg[i + 1] == 0xDA)
            return std::vector<unsigned char>(jpg.begin() + i + 2 + len, jpg.end() - 2);
        i += 2 + len;
    }
    return {};
}

// jpeg is the whole file for libjpeg; data is the segment alone, given to Dozezo.
struct Band {
    int lines = 0;
    std::vector<unsigned char> jpeg;
    std::vector<unsigned char> data;
};

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void runCase(int channels, int quality, int reps)
{
    auto page = makePage(channels);
    std::vector<Band> bands;
    size_t compressed = 0;
    for (int y = 0; y < kHeight; y += kBand) {
        Band b;
        // 6600 lines: the last band of the page holds the 8 lines left.
        b.lines = std::min(kBand, kHeight - y);
        b.jpeg = encode(page.data() + static_cast<size_t>(y) * kWidth * channels, b.lines, channels,
                        quality);
        b.data = scanData(b.jpeg);
        compressed += b.data.size();
        bands.push_back(std::move(b));
    }
    // One band-sized buffer; every band overwrites it, so neither decoder's time includes writing
    // into page memory.
    std::vector<unsigned char> out(static_cast<size_t>(kWidth) * kBand * channels);

    double bestDz = 1e9, bestJ = 1e9;
    long checksum = 0;
    for (int r = 0; r < reps; ++r) {
        Dozezo dz(1);
        // The decoder is given the quality the bands were coded with.
        dz.QualityFactor(quality);
        auto t0 = std::chrono::steady_clock::now();
        for (auto &b : bands) {
            int produced = 0, consumed = 0;
            int rc = channels == 3
                         ? dz.DecompressThreePlanes(b.data.data(), b.data.size(), out.data(),
                                                    kWidth, b.lines, &produced, &consumed)
                         : dz.DecompressOnePlane(b.data.data(), b.data.size(), out.data(), kWidth,
                                                 b.lines, &produced, &consumed);
            if (rc != 0) {
                fprintf(stderr, "decode failed: %d\n", rc);
                exit(1);
            }
            // Reads one byte of each decoded band into checksum.
            checksum += out[produced / 2];
        }
        auto t1 = std::chrono::steady_clock::now();
        bestDz = std::min(bestDz, seconds(t0, t1));

        t0 = std::chrono::steady_clock::now();
        for (auto &b : bands) {
            jpeg_decompress_struct d;
            jpeg_error_mgr jerr;
            d.err = jpeg_std_error(&jerr);
            jpeg_create_decompress(&d);
            // libjpeg parses each band's headers as part of its timed decode.
            jpeg_mem_src(&d, b.jpeg.data(), b.jpeg.size());
            jpeg_read_header(&d, TRUE);
            d.dct_method = JDCT_ISLOW;
            d.out_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
            jpeg_start_decompress(&d);
            while (d.output_scanline < d.output_height) {
                JSAMPROW row =
                    out.data() + static_cast<size_t>(d.output_scanline) * kWidth * channels;
                jpeg_read_scanlines(&d, &row, 1);
            }
            jpeg_finish_decompress(&d);
            jpeg_destroy_decompress(&d);
            checksum += out[out.size() / 2];
        }
        t1 = std::chrono::steady_clock::now();
        bestJ = std::min(bestJ, seconds(t0, t1));
    }
    // The page area is 5104 * 6600 = 33.69 Mpixel, and the short last band is included.
    const double mpix = static_cast<double>(kWidth) * kHeight / 1e6;
    // The ratio is libjpeg time over Dozezo time, so a value above 1 means Dozezo decoded faster.
    printf("| decoder %-6s q%-3d | %7.1f MB coded | Dozezo %7.1f Mpx/s | libjpeg-turbo %7.1f Mpx/s "
           "| ratio %.2f |%s\n",
           channels == 3 ? "colour" : "gray", quality, compressed / 1e6, mpix / bestDz,
           mpix / bestJ, bestJ / bestDz, checksum == 42 ? " " : "");
}

}  // namespace

int main(int argc, char **argv)
{
    // With no argument there are 3 repetitions; a non-numeric or non-positive argument gives 1.
    int reps = argc > 1 ? atoi(argv[1]) : 3;
    if (reps < 1)
        reps = 1;
    for (int channels : {1, 3})
        for (int quality : {80, 95})
            runCase(channels, quality, reps);
    return 0;
}
