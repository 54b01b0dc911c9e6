// The Dozezo decoder's fast paths (table-driven block decoding, the unchecked
// stretch far from the end of the input, the vector transform and colour
// conversion) against a plain decoder written here from the codec's rules:
// one symbol at a time through the Huffman class, the scalar transform and
// the colour formulas in 64-bit arithmetic. Both must give the same bytes,
// the same result code and the same produced count, for valid, damaged and
// cut streams alike.
#include "backend/image/DecompDozezo.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// Coding order -> row-order index, walked diagonal by diagonal.
struct ZigZag {
    int index[64];
    ZigZag() {
        int i = 0;
        for (int s = 0; s < 15; ++s) {
            const int lo = s > 7 ? s - 7 : 0, hi = s < 7 ? s : 7;
            if (s % 2 == 0)
                for (int r = hi; r >= lo; --r) index[i++] = r * 8 + (s - r);
            else
                for (int r = lo; r <= hi; ++r) index[i++] = r * 8 + (s - r);
        }
    }
};

// Saturates a 64-bit intermediate into 0..255, so colour sums that overshoot either way become 0
// or 255 instead of wrapping.
unsigned char clampByte(long long v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Decodes one 8x8 block the slow way: one DC difference added to the channel's running predictor,
// then AC run/size symbols placed in zigzag order and dequantized with the table at their
// row-order position, then the inverse transform into `samples`. The first nonzero code from the
// Huffman reader, or DOZEZO_ERR_AC_OVERRUN, is returned and `samples` is left unwritten.
int referenceBlock(Huffman &huff, int table, int &pred, const int *quant, int *samples) {
    static const ZigZag zz;
    int diff = 0;
    int rc = huff.DecodeDC(table, diff);
    if (rc != 0) return rc;
    long long p = static_cast<long long>(pred) + diff;
    // The sum is formed in 64 bits and held to the 16-bit signed range, so a damaged stream cannot
    // overflow the predictor: 32000 plus a difference of 1000 gives 33000, stored as 32767.
    pred = static_cast<int>(p > 32767 ? 32767 : p < -32768 ? -32768 : p);
    int coef[64] = {0};
    coef[0] = pred * quant[0];
    int k = 1;
    while (k < 64) {
        int rs = 0, value = 0;
        if ((rc = huff.DecodeAC(table, rs, value)) != 0) return rc;
        // End of block: every coefficient not yet set stays zero.
        if (rs == 0x00) break;
        // ZRL skips sixteen zero coefficients. Reaching exactly 64 is allowed and ends the loop
        // without another symbol (k = 48 gives 64), while k = 49 gives 65 and is an overrun.
        if (rs == 0xF0) {
            k += 16;
            if (k > 64) return DOZEZO_ERR_AC_OVERRUN;
            continue;
        }
        // The high nibble is the run of zeros before this coefficient. After the run, k must still
        // name a slot in 1..63.
        k += rs >> 4;
        if (k > 63) return DOZEZO_ERR_AC_OVERRUN;
        // zz maps the coding position to a row-order index, and k moves past the coefficient just
        // placed.
        const int at = zz.index[k++];
        coef[at] = value * quant[at];
    }
    jpeg_idct(coef, samples);
    return 0;
}

// Decodes width x height (whole blocks) like DecompressThreePlanes or
// DecompressOnePlane: every finished 8x8 area is stored, an error stops.
int referenceDecode(int mode, int channels, int quality, const Bytes &data, int width, int height, Bytes &out,
                    int &produced) {
    // Used only for its quantization tables at this quality; the block decoding itself goes
    // through the Huffman object below.
    Dozezo tables(mode);
    tables.QualityFactor(quality);
    Huffman huff(mode);
    if (huff.Initialize() != 0) return -1;
    huff.Start(data.data(), static_cast<int>(data.size()));
    // One DC predictor per channel. It carries over from block to block and is never reset, as in
    // a single scan.
    int pred[3] = {0, 0, 0};
    int s[3][64];
    produced = 0;
    // Blocks go in raster order. Within each 8x8 area the channels come Y, Cb, Cr. Table 0 serves
    // luminance, and table 1 serves both chroma channels.
    for (int row = 0; row < height; row += 8)
        for (int col = 0; col < width; col += 8) {
            for (int c = 0; c < channels; ++c) {
                const int rc = referenceBlock(huff, c == 0 ? 0 : 1, pred[c],
                                              c == 0 ? tables.LuminanceTable() : tables.ChrominanceTable(), s[c]);
                // Stops at the first error. Earlier areas stay written and counted, and the failed
                // area keeps whatever `out` held before.
                if (rc != 0) return rc;
            }
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 8; ++j) {
                    const int n = i * 8 + j;
                    // Byte offset of pixel (row + i, col + j): for width 16, 3 channels, row 8, i
                    // 1, col 8, j 2 it is (9 * 16 + 10) * 3 = 462.
                    unsigned char *px = &out[(static_cast<size_t>(row + i) * width + col + j) * channels];
                    if (channels == 1) {
                        px[0] = clampByte(static_cast<long long>(s[0][n]) + 128);
                        continue;
                    }
                    const long long y = s[0][n], cb = s[1][n], cr = s[2][n];
                    // Fixed point with 10 fraction bits: base is 1024 * (y + 128). The multipliers
                    // are the usual YCbCr-to-RGB factors scaled by 1024 (1436 is about 1.402 *
                    // 1024), and the + 128 before the shift rounds to nearest. All-zero samples
                    // give (131072 + 128) >> 10 = 128.
                    const long long base = 1024 * y + (128LL << 10);
                    px[0] = clampByte((base + 1436 * cr + 128) >> 10);
                    px[1] = clampByte((base - 352 * cb - 731 * cr + 128) >> 10);
                    px[2] = clampByte((base + 1815 * cb + 128) >> 10);
                }
            // Counted in bytes: 64 pixels per channel for each finished area.
            produced += 64 * channels;
        }
    return 0;
}

// Compresses `img` with libjpeg into memory and keeps only the entropy-coded scan. That is
// everything after the SOS header, up to but not including the final EOI marker. Returns an empty
// vector if no SOS is found.
Bytes entropyCoded(const Bytes &img, int w, int h, int channels, int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = channels;
    cinfo.in_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // No subsampling, so each MCU is one 8x8 block per component in Y, Cb, Cr order. This matches
    // the block order referenceDecode reads.
    for (int i = 0; i < cinfo.num_components; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // JSAMPROW is non-const, but libjpeg only reads the input rows.
        JSAMPROW row = const_cast<unsigned char *>(&img[static_cast<size_t>(cinfo.next_scanline) * w * channels]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes jpg(mem, mem + size);
    jpeg_destroy_compress(&cinfo);
    // jpeg_mem_dest's buffer is allocated by libjpeg and released by the caller with free.
    free(mem);
    // Starts after SOI and hops from marker to marker. The big-endian length counts its own two
    // bytes, so the next marker is at i + 2 + len.
    for (size_t i = 2; i + 4 <= jpg.size();) {
        const size_t len = (static_cast<size_t>(jpg[i + 2]) << 8) | jpg[i + 3];
        if (jpg[i + 1] == 0xDA) return Bytes(jpg.begin() + i + 2 + len, jpg.end() - 2);
        i += 2 + len;
    }
    return Bytes();
}

}  // namespace

TEST(DozezoReference, SameBytesAsThePlainDecoder) {
    unsigned seed = 2024;
    // A 32-bit linear congruential step with a fixed seed makes every run see the same cases.
    // Callers use only the upper bits (>> 16, >> 24), since the low bits of this generator repeat
    // quickly.
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    int compared = 0, failed = 0;
    for (int t = 0; t < 160; ++t) {
        const int mode = t % 4 == 3 ? 0 : 1;
        const int channels = t % 2 ? 3 : 1;
        // Widths are whole multiples of this unit: 8 pixels in mode 1, and 16 (colour) or 48
        // (gray) in mode 0.
        const int unit = mode == 1 ? 8 : (channels == 3 ? 16 : 48);
        // Wide enough for runs of blocks far from the end of the input.
        const int width = unit * (1 + static_cast<int>(next() >> 16) % (mode == 1 ? 40 : 6));
        const int height = 8 * (1 + t % 5);
        // Quality is 100 when t is a multiple of 7, otherwise 5 when t is a multiple of 11,
        // otherwise 20..99.
        const int quality = t % 7 == 0 ? 100 : t % 11 == 0 ? 5 : 20 + static_cast<int>(next() >> 16) % 80;
        Bytes img(static_cast<size_t>(width) * height * channels);
        for (size_t i = 0; i < img.size(); ++i) {
            const int kind = t % 3;
            const int v = kind == 0 ? static_cast<int>(next() >> 24)                  // noise: long codes
                          : kind == 1 ? ((i / (width * channels)) % 16 < 8 ? 250 : 5)  // hard edges
                                      : static_cast<int>((i * 37) >> 3) & 255;        // ramps
            img[i] = static_cast<unsigned char>(v);
        }
        Bytes data = entropyCoded(img, width, height, channels, quality);
        // Cases with t % 6 equal to 0 or 5 stay intact. A cut keeps (1 + t % 4) fifths: for t = 2
        // and 100 bytes, 60 bytes remain.
        switch (t % 6) {
        case 1:  // damaged bytes
            for (size_t k = t % 5; k < data.size(); k += 5 + t % 9) data[k] ^= static_cast<unsigned char>(next() >> 24);
            break;
        case 2:  // cut short
            data.resize(data.size() * (1 + t % 4) / 5);
            break;
        case 3:  // runs of 0xFF
            for (size_t k = t % 13; k + 1 < data.size(); k += 11) data[k] = data[k + 1] = 0xFF;
            break;
        case 4:  // no stuffing bytes at all
            for (size_t k = 0; k + 1 < data.size(); ++k)
                if (data[k] == 0xFF && data[k + 1] == 0) data.erase(data.begin() + static_cast<long>(k) + 1);
            break;
        default:
            break;
        }
        // Both outputs start filled with 0x5A, so bytes a decoder leaves unwritten after an error
        // must also agree.
        Bytes want(static_cast<size_t>(width) * height * channels, 0x5A), got = want;
        int wantProduced = 0, gotProduced = 0, consumed = 0;
        const int wantRc = referenceDecode(mode, channels, quality, data, width, height, want, wantProduced);
        Dozezo dz(mode);
        dz.QualityFactor(quality);
        const int gotRc = channels == 3 ? dz.DecompressThreePlanes(data.data(), static_cast<int>(data.size()), got.data(),
                                                                   width, height, &gotProduced, &consumed)
                                        : dz.DecompressOnePlane(data.data(), static_cast<int>(data.size()), got.data(),
                                                                width, height, &gotProduced, &consumed);
        ++compared;
        // The consumed count is not compared; result code, produced count and every output byte
        // are.
        const bool same = wantRc == gotRc && wantProduced == gotProduced && want == got;
        // Every mismatch is counted, but only the first five are described, to keep the log
        // readable.
        if (!same && ++failed <= 5)
            ADD_FAILURE() << "case " << t << " (mode " << mode << ", " << channels << " channels, " << width << "x"
                          << height << ", quality " << quality << ", " << data.size() << " bytes): reference rc "
                          << wantRc << " produced " << wantProduced << ", decoder rc " << gotRc << " produced "
                          << gotProduced << (want == got ? ", same bytes" : ", different bytes");
    }
    EXPECT_EQ(failed, 0) << "of " << compared;
}
