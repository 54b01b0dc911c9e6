// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/image/DecompDozezo.h"

#include <climits>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DOZEZO_HAVE_AVX2_PATH 1
#endif

namespace {

// The tables keep their rows.
// clang-format off
// ITU-T T.81 Table K.1 and K.2 (row order).
const int aiDefaultLuminanceQuantTable[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

const int aiDefaultChrominanceQuantTable[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Position in coding order -> index in row order.
const int aiZigZagSequence[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// clang-format on

// Tables K.3 to K.6: code-length counts for lengths 1..16 and AC values.
const uint8_t aiHuffLumDCCodes[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t aiHuffChromDCCodes[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const uint8_t aiHuffLumACCodes[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t aiHuffLumRSValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const uint8_t aiHuffChromACCodes[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const uint8_t aiHuffChromRSValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// YCbCr -> RGB in units of 1/1024.
const int YCbCrToRGBMatrix[3][3] = {{1024, 0, 1436}, {1024, -352, -731}, {1024, 1815, 0}};

const int NUM_DC_CODES = 12;
const int NUM_AC_CODES = 162;

inline int clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}
inline unsigned char clampWide(long long v)
{
    return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline unsigned int be32(const unsigned char *p)
{
    return (static_cast<unsigned int>(p[0]) << 24) | (static_cast<unsigned int>(p[1]) << 16) |
           (static_cast<unsigned int>(p[2]) << 8) | static_cast<unsigned int>(p[3]);
}

// One 8-point pass of the islow transform. in/out step through memory with
// the given strides; 'shift' is the descale of this pass. T is the
// arithmetic type: int when the inputs are small enough for every product
// and sum to fit (|x| < 2^13), long long otherwise. Both give the same
// integers.
template <typename T>
inline void idct8(const int *in, int inStep, int *out, int outStep, int shift)
{
    const int CONST_BITS = 13;
    const T round = static_cast<T>(1) << (shift - 1);

    if (in[inStep] == 0 && in[2 * inStep] == 0 && in[3 * inStep] == 0 && in[4 * inStep] == 0 &&
        in[5 * inStep] == 0 && in[6 * inStep] == 0 && in[7 * inStep] == 0) {
        // Only the first term: every output is the same (exactly what the
        // full computation below gives).
        int v = static_cast<int>(
            (static_cast<T>(in[0]) * (static_cast<T>(1) << CONST_BITS) + round) >> shift);
        for (int k = 0; k < 8; ++k)
            out[k * outStep] = v;
        return;
    }

    T z2 = in[2 * inStep];
    T z3 = in[6 * inStep];
    T z1 = (z2 + z3) * 4433;
    T tmp2 = z1 + z3 * -15137;
    T tmp3 = z1 + z2 * 6270;

    z2 = in[0];
    z3 = in[4 * inStep];
    T tmp0 = (z2 + z3) * (static_cast<T>(1) << CONST_BITS);
    T tmp1 = (z2 - z3) * (static_cast<T>(1) << CONST_BITS);

    T tmp10 = tmp0 + tmp3;
    T tmp13 = tmp0 - tmp3;
    T tmp11 = tmp1 + tmp2;
    T tmp12 = tmp1 - tmp2;

    tmp0 = in[7 * inStep];
    tmp1 = in[5 * inStep];
    tmp2 = in[3 * inStep];
    tmp3 = in[inStep];

    z1 = tmp0 + tmp3;
    z2 = tmp1 + tmp2;
    z3 = tmp0 + tmp2;
    T z4 = tmp1 + tmp3;
    T z5 = (z3 + z4) * 9633;

    tmp0 *= 2446;
    tmp1 *= 16819;
    tmp2 *= 25172;
    tmp3 *= 12299;
    z1 *= -7373;
    z2 *= -20995;
    z3 *= -16069;
    z4 *= -3196;
    z3 += z5;
    z4 += z5;
    tmp0 += z1 + z3;
    tmp1 += z2 + z4;
    tmp2 += z2 + z3;
    tmp3 += z1 + z4;

    out[0] = static_cast<int>((tmp10 + tmp3 + round) >> shift);
    out[7 * outStep] = static_cast<int>((tmp10 - tmp3 + round) >> shift);
    out[1 * outStep] = static_cast<int>((tmp11 + tmp2 + round) >> shift);
    out[6 * outStep] = static_cast<int>((tmp11 - tmp2 + round) >> shift);
    out[2 * outStep] = static_cast<int>((tmp12 + tmp1 + round) >> shift);
    out[5 * outStep] = static_cast<int>((tmp12 - tmp1 + round) >> shift);
    out[3 * outStep] = static_cast<int>((tmp13 + tmp0 + round) >> shift);
    out[4 * outStep] = static_cast<int>((tmp13 - tmp0 + round) >> shift);
}

// Largest magnitude for which the int version of a pass cannot overflow:
// the widest sum is below 2^17.5 times the largest input.
const int kSmallInput = 8191;

// Samples for which the colour conversion's sums stay within 32 bits.
inline bool smallSamples(const int *v)
{
    for (int i = 0; i < 64; ++i)
        if (v[i] > 65535 || v[i] < -65535)
            return false;
    return true;
}

inline bool allSmall(const int *v)
{
    for (int i = 0; i < 64; ++i)
        if (v[i] > kSmallInput || v[i] < -kSmallInput)
            return false;
    return true;
}

}  // namespace

void jpeg_idct(const int *coef, int *out)
{
    int ws[64];
    // Rows first (descale 11), then columns (descale 18).
    if (allSmall(coef))
        for (int r = 0; r < 8; ++r)
            idct8<int>(coef + r * 8, 1, ws + r * 8, 1, 11);
    else
        for (int r = 0; r < 8; ++r)
            idct8<long long>(coef + r * 8, 1, ws + r * 8, 1, 11);
    if (allSmall(ws))
        for (int c = 0; c < 8; ++c)
            idct8<int>(ws + c, 8, out + c, 8, 18);
    else
        for (int c = 0; c < 8; ++c)
            idct8<long long>(ws + c, 8, out + c, 8, 18);
}

#ifdef DOZEZO_HAVE_AVX2_PATH
namespace {

typedef int v8si __attribute__((vector_size(32)));

__attribute__((target("avx2"))) inline void transpose8(v8si *m)
{
    __m256i r0 = (__m256i)m[0], r1 = (__m256i)m[1], r2 = (__m256i)m[2], r3 = (__m256i)m[3];
    __m256i r4 = (__m256i)m[4], r5 = (__m256i)m[5], r6 = (__m256i)m[6], r7 = (__m256i)m[7];
    __m256i t0 = _mm256_unpacklo_epi32(r0, r1), t1 = _mm256_unpackhi_epi32(r0, r1);
    __m256i t2 = _mm256_unpacklo_epi32(r2, r3), t3 = _mm256_unpackhi_epi32(r2, r3);
    __m256i t4 = _mm256_unpacklo_epi32(r4, r5), t5 = _mm256_unpackhi_epi32(r4, r5);
    __m256i t6 = _mm256_unpacklo_epi32(r6, r7), t7 = _mm256_unpackhi_epi32(r6, r7);
    __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    m[0] = (v8si)_mm256_permute2x128_si256(u0, u4, 0x20);
    m[1] = (v8si)_mm256_permute2x128_si256(u1, u5, 0x20);
    m[2] = (v8si)_mm256_permute2x128_si256(u2, u6, 0x20);
    m[3] = (v8si)_mm256_permute2x128_si256(u3, u7, 0x20);
    m[4] = (v8si)_mm256_permute2x128_si256(u0, u4, 0x31);
    m[5] = (v8si)_mm256_permute2x128_si256(u1, u5, 0x31);
    m[6] = (v8si)_mm256_permute2x128_si256(u2, u6, 0x31);
    m[7] = (v8si)_mm256_permute2x128_si256(u3, u7, 0x31);
}

// The same pass as idct8<int>, on eight independent lines at once: in[k]
// holds input k of every line, out[k] receives output k.
__attribute__((target("avx2"))) inline void idct8x8(const v8si *in, v8si *out, int shift)
{
    const int round = 1 << (shift - 1);
    v8si z2 = in[2], z3 = in[6];
    v8si z1 = (z2 + z3) * 4433;
    v8si tmp2 = z1 + z3 * -15137;
    v8si tmp3 = z1 + z2 * 6270;
    z2 = in[0];
    z3 = in[4];
    v8si tmp0 = (z2 + z3) << 13;
    v8si tmp1 = (z2 - z3) << 13;
    v8si tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    tmp0 = in[7];
    tmp1 = in[5];
    tmp2 = in[3];
    tmp3 = in[1];
    z1 = tmp0 + tmp3;
    z2 = tmp1 + tmp2;
    z3 = tmp0 + tmp2;
    v8si z4 = tmp1 + tmp3;
    v8si z5 = (z3 + z4) * 9633;
    tmp0 *= 2446;
    tmp1 *= 16819;
    tmp2 *= 25172;
    tmp3 *= 12299;
    z1 *= -7373;
    z2 *= -20995;
    z3 *= -16069;
    z4 *= -3196;
    z3 += z5;
    z4 += z5;
    tmp0 += z1 + z3;
    tmp1 += z2 + z4;
    tmp2 += z2 + z3;
    tmp3 += z1 + z4;
    out[0] = (tmp10 + tmp3 + round) >> shift;
    out[7] = (tmp10 - tmp3 + round) >> shift;
    out[1] = (tmp11 + tmp2 + round) >> shift;
    out[6] = (tmp11 - tmp2 + round) >> shift;
    out[2] = (tmp12 + tmp1 + round) >> shift;
    out[5] = (tmp12 - tmp1 + round) >> shift;
    out[3] = (tmp13 + tmp0 + round) >> shift;
    out[4] = (tmp13 - tmp0 + round) >> shift;
}

const bool kUseAvx2 = __builtin_cpu_supports("avx2");

// Colour conversion of one 8x8 area, the same integers as the scalar loop:
// base = 1024 Y + (128 << 10); R = (base + 1436 Cr + 128) >> 10;
// G = (base - 352 Cb - 731 Cr + 128) >> 10; B = (base + 1815 Cb + 128) >> 10.
__attribute__((target("avx2"))) void convertAreaAvx2(const int *y, const int *cb, const int *cr,
                                                     unsigned char *out, size_t rowBytes)
{
    for (int i = 0; i < 8; ++i) {
        v8si Y, Cb, Cr;
        std::memcpy(&Y, y + i * 8, sizeof Y);
        std::memcpy(&Cb, cb + i * 8, sizeof Cb);
        std::memcpy(&Cr, cr + i * 8, sizeof Cr);
        const v8si base = Y * 1024 + (128 << 10);
        v8si r = (base + Cr * 1436 + 128) >> 10;
        v8si g = (base + Cb * -352 + Cr * -731 + 128) >> 10;
        v8si b = (base + Cb * 1815 + 128) >> 10;
        // Saturating packs clamp to 0..255 on the way to bytes: per 128-bit
        // half, r0..r3 g0..g3 b0..b3 (then b again), interleaved by a shuffle.
        const __m256i rg = _mm256_packs_epi32((__m256i)r, (__m256i)g);
        const __m256i bb = _mm256_packs_epi32((__m256i)b, (__m256i)b);
        const __m256i bytes = _mm256_packus_epi16(rg, bb);
        const __m256i order =
            _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1, 0, 4, 8, 1, 5, 9,
                             2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
        const __m256i rgb = _mm256_shuffle_epi8(bytes, order);
        const __m128i lo = _mm256_castsi256_si128(rgb);
        const __m128i hi = _mm256_extracti128_si256(rgb, 1);
        unsigned char *o = out + i * rowBytes;
        // Exactly 24 bytes: nothing beyond this area's row is touched.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o), lo);
        const int loTail = _mm_cvtsi128_si32(_mm_srli_si128(lo, 8));
        std::memcpy(o + 8, &loTail, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o + 12), hi);
        const int hiTail = _mm_cvtsi128_si32(_mm_srli_si128(hi, 8));
        std::memcpy(o + 20, &hiTail, 4);
    }
}

}  // namespace
#endif

// ---------------------------------------------------------------- HuffCodec

HuffCodec::HuffCodec()
    : acLookup(65536), acFast(1u << FAST_BITS), codesGenerated(false), initialised(false)
{
    std::memset(dcCodes, 0, sizeof dcCodes);
    std::memset(acCodes, 0, sizeof acCodes);
    std::memset(dcLookup, 0, sizeof dcLookup);
}

int HuffCodec::acIndex(int rs)
{
    if (rs == 0x00)
        return 160;
    if (rs == 0xF0)
        return 161;
    int run = (rs >> 4) & 0x0F;
    int size = rs & 0x0F;
    if (rs < 0 || rs > 0xFF || size < 1 || size > 10)
        return -1;
    return run + 16 * (size - 1);
}

int HuffCodec::rsFromIndex(int index)
{
    if (index == 160)
        return 0x00;
    if (index == 161)
        return 0xF0;
    return 16 * (index % 16) + (index / 16) + 1;
}

int HuffCodec::Initialize(const uint8_t *dcCounts, const uint8_t *acCounts, const uint8_t *acValues)
{
    initialised = false;
    codesGenerated = false;

    // DC: canonical codes for categories 0..11.
    int total = 0;
    for (int l = 0; l < 16; ++l)
        total += dcCounts[l];
    if (total != NUM_DC_CODES)
        return 257;
    std::memset(dcCodes, 0, sizeof dcCodes);
    unsigned int code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < dcCounts[len - 1]; ++i, ++k, ++code) {
            dcCodes[k].code = static_cast<uint16_t>(code);
            dcCodes[k].length = static_cast<uint8_t>(len);
            dcCodes[k].count = 1;
        }
        code <<= 1;
    }

    // AC: canonical codes stored at the run/size value's table index.
    total = 0;
    for (int l = 0; l < 16; ++l)
        total += acCounts[l];
    if (total != NUM_AC_CODES)
        return 258;
    std::memset(acCodes, 0, sizeof acCodes);
    code = 0;
    k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < acCounts[len - 1]; ++i, ++k, ++code) {
            int index = acIndex(acValues[k]);
            if (index < 0)
                return 1;
            acCodes[index].code = static_cast<uint16_t>(code);
            acCodes[index].length = static_cast<uint8_t>(len);
            acCodes[index].count++;
        }
        code <<= 1;
    }
    for (int i = 0; i < NUM_AC_CODES; ++i)
        if (acCodes[i].count != 1)
            return 259;
    codesGenerated = true;

    // DC lookup by the top 8 bits: the category whose left-aligned code of at
    // most 8 bits is the largest value not above the index.
    std::memset(dcLookup, 0, sizeof dcLookup);
    for (int cat = 0; cat < NUM_DC_CODES; ++cat) {
        if (dcCodes[cat].length > 8)
            continue;
        int start = dcCodes[cat].code << (8 - dcCodes[cat].length);
        for (int x = start; x < 256; ++x)
            dcLookup[x] = static_cast<uint8_t>(cat);
    }

    // AC lookup by 16 bits; where the extra bits of the value lie inside the
    // same 16 bits, the extended value is resolved in the same step.
    for (auto &e : acLookup)
        e = AcEntry{0, 0, 0, 0};
    for (int i = 0; i < NUM_AC_CODES; ++i) {
        const int len = acCodes[i].length;
        const int rs = rsFromIndex(i);
        const int size = rs & 0x0F;
        const unsigned int first = static_cast<unsigned int>(acCodes[i].code) << (16 - len);
        const unsigned int count = 1u << (16 - len);
        for (unsigned int x = 0; x < count; ++x) {
            AcEntry e{static_cast<uint8_t>(rs), static_cast<uint8_t>(len), 0, 0};
            if (rs == 0x00 || rs == 0xF0) {
                e.fastLength = static_cast<uint8_t>(len);
            } else if (len + size <= 16) {
                const unsigned int bits = first + x;
                const int v = static_cast<int>((bits >> (16 - len - size)) & ((1u << size) - 1));
                e.fastLength = static_cast<uint8_t>(len + size);
                e.fastValue =
                    static_cast<int16_t>((v & (1 << (size - 1))) ? v : v - ((1 << size) - 1));
            }
            acLookup[first + x] = e;
        }
    }
    for (unsigned int x = 0; x < (1u << FAST_BITS); ++x) {
        const AcEntry &e = acLookup[x << (16 - FAST_BITS)];
        if (e.fastLength != 0 && e.fastLength <= FAST_BITS)
            acFast[x] = e.fastLength | (static_cast<uint32_t>(e.rs) << 8) |
                        (static_cast<uint32_t>(static_cast<uint16_t>(e.fastValue)) << 16);
        else if (e.length != 0 && e.length <= FAST_BITS)
            acFast[x] =
                (static_cast<uint32_t>(e.rs) << 8) | (static_cast<uint32_t>(e.length) << 16);
        else
            acFast[x] = 0;
    }
    initialised = true;
    return 0;
}

// ------------------------------------------------------------------ Huffman

Huffman::Huffman(int stuffing) : m_start(nullptr)
{
    m_reader.stuffing = stuffing;
}

int Huffman::Initialize()
{
    int rc = m_tables[0].Initialize(aiHuffLumDCCodes, aiHuffLumACCodes, aiHuffLumRSValues);
    if (rc != 0)
        return rc;
    return m_tables[1].Initialize(aiHuffChromDCCodes, aiHuffChromACCodes, aiHuffChromRSValues);
}

void Huffman::Start(const unsigned char *data, int length)
{
    m_start = data;
    m_reader.pos = data;
    m_reader.end = data + (length > 0 ? length : 0);
    m_reader.allowed = length > 0 ? length : 0;
    m_reader.buffer = 0;
    m_reader.bits = 0;
    m_reader.padBits = 0;
}

long long Huffman::bytesConsumed() const
{
    if (m_start == nullptr)
        return 0;
    long long loaded = m_reader.pos - m_start;
    long long unused = (m_reader.bits - m_reader.padBits) / 8;
    return loaded > unused ? loaded - unused : 0;
}

int Huffman::DecodeDC(int t, int &value)
{
    return m_reader.DecodeDC(m_tables[t], value);
}

// Loads bytes until the buffer holds at least 57 bits. Past the end of the
// input zero bits are appended; they may be peeked at (the last code of a
// chunk is usually shorter than a full peek) but never consumed.
void BitReader::RefillBytes()
{
    while (bits <= 56) {
        unsigned int byte = 0;
        if (allowed > 0 && pos < end) {
            byte = *pos++;
            --allowed;
            if (byte == 0xFF && stuffing == 1 && pos < end) {
                ++pos;  // stuffing byte after 0xFF
                --allowed;
            }
        } else {
            padBits += 8;
        }
        buffer = (buffer << 8) | byte;
        bits += 8;
    }
}

__attribute__((always_inline)) inline int BitReader::Receive(int n, int &value)
{
    if (n == 0) {
        value = 0;
        return 0;
    }
    Fill(n);
    int v = static_cast<int>((buffer >> (bits - n)) & ((1u << n) - 1));
    bits -= n;
    if (bits < padBits)
        return DOZEZO_ERR_INPUT_EXHAUSTED;
    // EXTEND (T.81 F.2.2.1)
    value = (v & (1 << (n - 1))) ? v : v - ((1 << n) - 1);
    return 0;
}

__attribute__((always_inline)) inline int BitReader::DecodeDC(const HuffCodec &tab, int &value)
{
    Fill(16);
    unsigned int peek = static_cast<unsigned int>((buffer >> (bits - 16)) & 0xFFFF);
    int cat = tab.dcLookup[peek >> 8];
    if (tab.dcCodes[cat].length > 7) {
        int found = -1;
        for (int c = cat; c < NUM_DC_CODES && c <= 15; ++c) {
            int len = tab.dcCodes[c].length;
            if (len > 0 && (peek >> (16 - len)) == tab.dcCodes[c].code) {
                found = c;
                break;
            }
        }
        if (found < 0)
            return DOZEZO_ERR_NO_CODE;
        cat = found;
    }
    bits -= tab.dcCodes[cat].length;
    if (bits < padBits)
        return DOZEZO_ERR_INPUT_EXHAUSTED;
    return Receive(cat, value);
}

// One AC symbol: run/size byte and extended value. Most symbols take one
// step of the first-step table, code and value together. Otherwise the code
// comes from that table when it is short, else from the 16-bit table, and
// its extra bits follow. Checked=false leaves out the end-of-input check of
// the one-step case (the caller knows the input cannot run out).
template <bool Checked>
__attribute__((always_inline)) inline int BitReader::DecodeAC(const HuffCodec &tab, int &rs,
                                                              int &value)
{
    Fill(16);
    const unsigned int peek = static_cast<unsigned int>((buffer >> (bits - 16)) & 0xFFFF);
    const uint32_t f = tab.acFast[peek >> (16 - HuffCodec::FAST_BITS)];
    if (__builtin_expect((f & 0xFF) != 0, 1)) {
        bits -= static_cast<int>(f & 0xFF);
        if (Checked && bits < padBits)
            return DOZEZO_ERR_INPUT_EXHAUSTED;
        rs = static_cast<int>((f >> 8) & 0xFF);
        value = static_cast<int16_t>(f >> 16);
        return 0;
    }
    int length;
    if (f != 0) {
        length = static_cast<int>(f >> 16);
        rs = static_cast<int>((f >> 8) & 0xFF);
    } else {
        const HuffCodec::AcEntry &e = tab.acLookup[peek];
        if (e.length == 0)
            return DOZEZO_ERR_NO_CODE;
        length = e.length;
        rs = e.rs;
    }
    bits -= length;
    if (bits < padBits)
        return DOZEZO_ERR_INPUT_EXHAUSTED;
    value = 0;
    const int size = rs & 0x0F;  // 0 for end of block and sixteen zeros
    return size != 0 ? Receive(size, value) : 0;
}

int Huffman::DecodeAC(int t, int &rs, int &value)
{
    return m_reader.DecodeAC<true>(m_tables[t], rs, value);
}

// ------------------------------------------------------------------- Dozezo

Dozezo::Dozezo(int mode)
    : m_initStatus(0), m_dcPred{0, 0, 0}, m_shift(10), m_round(128), m_outCount(0), m_huffman(mode),
      m_mode(mode)
{
    QualityFactor(80);
    for (int i = 0; i < 64; ++i) {
        m_lumQuant8[i] = m_lumQuant[i] * 8;
        m_chromQuant8[i] = m_chromQuant[i] * 8;
    }
    m_initStatus = m_huffman.Initialize();
}

void Dozezo::ScaleTable(const int *base, int quality, int *out)
{
    int scale;
    if (quality <= 0)
        scale = 10000;
    else if (quality < 50)
        scale = 5000 / quality;
    else if (quality <= 100)
        scale = 200 - 2 * quality;
    else
        scale = 0;  // the chunk header's quality is any 32-bit value; above 100 all steps are 1
    for (int i = 0; i < 64; ++i) {
        long long v = (static_cast<long long>(scale) * base[i] + 50) / 100;
        if (v < 1)
            v = 1;
        if (v > 255)
            v = 255;
        out[i] = static_cast<int>(v);
    }
}

void Dozezo::QualityFactor(int quality)
{
    QualityFactor(quality, quality);
}

void Dozezo::QualityFactor(int luminance, int chrominance)
{
    ScaleTable(aiDefaultLuminanceQuantTable, luminance, m_lumQuant);
    ScaleTable(aiDefaultChrominanceQuantTable, chrominance, m_chromQuant);
    QuantColumns();
}

int Dozezo::CheckSize(int width, int height, int channels) const
{
    if (width < 0)
        return DOZEZO_ERR_WIDTH;
    if (m_mode == 1) {
        if (width % 8 != 0)
            return DOZEZO_ERR_WIDTH;
    } else if (width % (channels == 3 ? 16 : 48) != 0) {
        return DOZEZO_ERR_WIDTH;
    }
    if (height < 0 || height % 8 != 0)
        return DOZEZO_ERR_HEIGHT;
    return 0;
}

namespace {

// Position in coding order -> index in column order (column * 8 + row): the
// block is kept transposed so that the transform's first pass can load each
// coefficient column as one vector.
struct ColumnZigZag {
    int index[64];
    ColumnZigZag()
    {
        for (int i = 0; i < 64; ++i)
            index[i] = (aiZigZagSequence[i] % 8) * 8 + aiZigZagSequence[i] / 8;
    }
};
const ColumnZigZag kColumnZigZag;

// A block never takes more than 27 + 63 * 26 bits (under 210 bytes, twice
// that with a stuffing byte after every byte), and a refill looks at most 16
// bytes ahead: with this much input left, the end cannot be reached inside
// the block and the per-symbol end checks can be left out.
const int kBlockInputMargin = 1024;

// Entropy decoding of one block: DC difference and AC symbols, stored
// undequantized in column order into coef (zeroed by the caller). 'ac' tells
// whether any AC coefficient was written. Checked=false when the input
// cannot run out inside this block.
template <bool Checked>
__attribute__((always_inline)) inline int decodeBlock(BitReader &r, const HuffCodec &tab, int &pred,
                                                      int16_t *coef, bool &ac)
{
    int diff = 0;
    int rc = r.DecodeDC(tab, diff);
    if (rc != 0)
        return rc;
    // Valid data keeps the predictor within 11 bits; corrupt data must not
    // overflow it (16 bits, as a coefficient is held by other decoders).
    long long p = static_cast<long long>(pred) + diff;
    if (p > 32767)
        p = 32767;
    if (p < -32768)
        p = -32768;
    pred = static_cast<int>(p);
    coef[0] = static_cast<int16_t>(pred);

    const int *zz = kColumnZigZag.index;
    int position = 1;
    while (position < 64) {
        int rs = 0, value = 0;
        if ((rc = r.DecodeAC<Checked>(tab, rs, value)) != 0)
            return rc;
        if ((rs & 0x0F) == 0) {
            if (rs == 0x00)
                break;       // end of block: the rest stays 0
            position += 16;  // 0xF0: sixteen zeros
            if (position > 64)
                return DOZEZO_ERR_AC_OVERRUN;
            continue;
        }
        position += rs >> 4;
        if (position > 63)
            return DOZEZO_ERR_AC_OVERRUN;
        coef[zz[position++]] = static_cast<int16_t>(value);
        ac = true;
    }
    return 0;
}

// Dequantization and inverse transform of one block held in column order,
// the plain way: row-order products, jpeg_idct.
void transformScalar(const int16_t *coef, const int *quant, int *samples)
{
    int c[64];
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
            c[row * 8 + col] = coef[col * 8 + row] * quant[row * 8 + col];
    jpeg_idct(c, samples);
}

#ifdef DOZEZO_HAVE_AVX2_PATH
// The same as transformScalar with eight lanes: the column-order block is
// loaded column by column (input k of every row), dequantized with 32-bit
// products and put through both passes. Returns false, with nothing written,
// when a coefficient or an intermediate value is too large for 32-bit sums.
__attribute__((target("avx2"))) bool transformAvx2(const int16_t *coef, const int *quantColumns,
                                                   int *out)
{
    v8si m[8];
    __m256i big = _mm256_setzero_si256();
    const __m256i limit = _mm256_set1_epi32(kSmallInput);
    for (int k = 0; k < 8; ++k) {
        const __m256i c =
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(coef + 8 * k)));
        const __m256i q =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(quantColumns + 8 * k));
        const __m256i d = _mm256_mullo_epi32(c, q);
        big = _mm256_or_si256(big, _mm256_cmpgt_epi32(_mm256_abs_epi32(d), limit));
        m[k] = (v8si)d;
    }
    if (!_mm256_testz_si256(big, big))
        return false;
    v8si ws[8];
    idct8x8(m, ws, 11);  // ws[k] = output k of every row
    for (int k = 0; k < 8; ++k)
        big = _mm256_or_si256(big, _mm256_cmpgt_epi32(_mm256_abs_epi32((__m256i)ws[k]), limit));
    if (!_mm256_testz_si256(big, big))
        return false;
    transpose8(ws);  // ws[j] = row j of the intermediate block
    v8si res[8];
    idct8x8(ws, res, 18);
    for (int r = 0; r < 8; ++r)
        std::memcpy(out + r * 8, &res[r], sizeof(v8si));
    return true;
}

// Gray samples to bytes: +128, clamped by the saturating packs.
__attribute__((target("avx2"))) void storeGrayAvx2(const int *y, unsigned char *out,
                                                   size_t rowBytes)
{
    const __m256i bias = _mm256_set1_epi32(128);
    for (int i = 0; i < 8; i += 2) {
        const __m256i a = _mm256_add_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + i * 8)), bias);
        const __m256i b = _mm256_add_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + i * 8 + 8)), bias);
        // packs works per 128-bit half: a0..3 b0..3 | a4..7 b4..7
        const __m256i w = _mm256_packs_epi32(a, b);
        const __m256i bytes = _mm256_packus_epi16(w, w);  // per half: a0..3 b0..3 (twice)
        const __m128i lo = _mm256_castsi256_si128(bytes), hi = _mm256_extracti128_si256(bytes, 1);
        const __m128i rowA = _mm_unpacklo_epi32(lo, hi);  // a0..3 a4..7
        const __m128i rowB = _mm_unpacklo_epi32(_mm_srli_si128(lo, 4), _mm_srli_si128(hi, 4));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i * rowBytes), rowA);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + (i + 1) * rowBytes), rowB);
    }
}
#endif

}  // namespace

void Dozezo::QuantColumns()
{
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            m_lumQuantColumns[col * 8 + row] = m_lumQuant[row * 8 + col];
            m_chromQuantColumns[col * 8 + row] = m_chromQuant[row * 8 + col];
        }
}

__attribute__((always_inline)) inline int Dozezo::DecompressBlock(BitReader &reader, int component,
                                                                  int *samples, bool &small)
{
    const HuffCodec &table = m_huffman.table(component == 0 ? 0 : 1);
    alignas(32) int16_t coef[64];
    std::memset(coef, 0, sizeof coef);
    bool ac = false;
    int rc;
    if (reader.padBits != 0 || reader.end - reader.pos < kBlockInputMargin ||
        reader.allowed < kBlockInputMargin)
        rc = decodeBlock<true>(reader, table, m_dcPred[component], coef, ac);
    else
        rc = decodeBlock<false>(reader, table, m_dcPred[component], coef, ac);
    if (rc != 0)
        return rc;

    const int *quant = component == 0 ? m_lumQuant : m_chromQuant;
    if (!ac) {
        // A flat block: both passes reduce to the first term.
        const long long first = (static_cast<long long>(coef[0]) * quant[0] * 8192 + 1024) >> 11;
        const int v = static_cast<int>((first * 8192 + 131072) >> 18);
        for (int i = 0; i < 64; ++i)
            samples[i] = v;
        small = v <= 65535 && v >= -65535;
        return 0;
    }
#ifdef DOZEZO_HAVE_AVX2_PATH
    // Results of the vector path are below 2^13 in magnitude.
    if (kUseAvx2 &&
        transformAvx2(coef, component == 0 ? m_lumQuantColumns : m_chromQuantColumns, samples)) {
        small = true;
        return 0;
    }
#endif
    transformScalar(coef, quant, samples);
    small = smallSamples(samples);
    return 0;
}

int Dozezo::DecompressThreePlanes(unsigned char *data, int length, unsigned char *output, int width,
                                  int height, int *produced, int *consumed)
{
    return DecompressToLines(3, data, length, output, width, height, static_cast<size_t>(width) * 3,
                             width, height, produced, consumed);
}

int Dozezo::DecompressOnePlane(unsigned char *data, int length, unsigned char *output, int width,
                               int height, int *produced, int *consumed)
{
    return DecompressToLines(1, data, length, output, width, height, static_cast<size_t>(width),
                             width, height, produced, consumed);
}

int Dozezo::DecompressToLines(int channels, unsigned char *data, int length, unsigned char *output,
                              int width, int height, size_t lineBytes, int visibleWidth,
                              int visibleLines, int *produced, int *consumed)
{
    if (produced)
        *produced = 0;
    if (consumed)
        *consumed = 0;
    if (m_initStatus != 0)
        return m_initStatus;
    const bool colour = channels == 3;
    int rc = CheckSize(width, height, colour ? 3 : 1);
    if (rc != 0)
        return rc;
    if (visibleWidth > width)
        visibleWidth = width;
    if (visibleLines > height)
        visibleLines = height;

    m_huffman.Start(data, length);
    m_dcPred[0] = m_dcPred[1] = m_dcPred[2] = 0;
    m_outCount = 0;
    const int areaBytes = colour ? 64 * 3 : 64;
    alignas(32) int samples[3][64];
    const int *y = samples[0], *cb = samples[1], *cr = samples[2];
    const int components = colour ? 3 : 1;
    const int(*m)[3] = YCbCrToRGBMatrix;
    // The reader is worked on in a local copy (registers) for the whole
    // band and stored back at the end.
    BitReader reader = m_huffman.reader();
    for (int row = 0; row < height && rc == 0; row += 8) {
        for (int col = 0; col < width; col += 8) {
            bool small[3] = {true, true, true};
            for (int c = 0; c < components && rc == 0; ++c)
                rc = DecompressBlock(reader, c, samples[c], small[c]);
            if (rc != 0)
                break;
            m_outCount += areaBytes;
            // Only the visible part of the area is stored.
            const int rows = visibleLines - row < 8 ? visibleLines - row : 8;
            const int cols = visibleWidth - col < 8 ? visibleWidth - col : 8;
            if (rows <= 0 || cols <= 0)
                continue;
            unsigned char *area =
                output + static_cast<size_t>(row) * lineBytes + static_cast<size_t>(col) * channels;
#ifdef DOZEZO_HAVE_AVX2_PATH
            // Valid samples are small; the vector forms use 32-bit sums.
            const bool smallY = small[0], smallCb = small[1], smallCr = small[2];
            if (kUseAvx2 && rows == 8 && cols == 8) {
                if (!colour && smallY) {
                    storeGrayAvx2(y, area, lineBytes);
                    continue;
                }
                if (colour && m_shift == 10 && m_round == 128 && smallY && smallCb && smallCr) {
                    convertAreaAvx2(y, cb, cr, area, lineBytes);
                    continue;
                }
            }
#endif
            for (int i = 0; i < rows; ++i) {
                unsigned char *out = area + static_cast<size_t>(i) * lineBytes;
                if (!colour) {
                    for (int j = 0; j < cols; ++j)
                        out[j] = static_cast<unsigned char>(clamp255(y[i * 8 + j] + 128));
                    continue;
                }
                for (int j = 0; j < cols; ++j) {
                    // Samples of corrupt data can be far outside 0..255:
                    // the sums are formed in 64 bits and clamped.
                    const int s = i * 8 + j;
                    const long long base =
                        static_cast<long long>(m[0][0]) * y[s] + (128LL << m_shift);
                    out[0] = clampWide((base + static_cast<long long>(m[0][2]) * cr[s] + m_round) >>
                                       m_shift);
                    out[1] = clampWide((base + static_cast<long long>(m[1][1]) * cb[s] +
                                        static_cast<long long>(m[1][2]) * cr[s] + m_round) >>
                                       m_shift);
                    out[2] = clampWide((base + static_cast<long long>(m[2][1]) * cb[s] + m_round) >>
                                       m_shift);
                    out += 3;
                }
            }
        }
    }
    m_huffman.reader() = reader;
    if (produced)
        *produced = m_outCount;
    if (consumed)
        *consumed = static_cast<int>(m_huffman.bytesConsumed());
    return rc;
}

// ------------------------------------------------------------ CDecompDozezo

CDecompDozezo::CDecompDozezo(int mode)
    : m_dozezo(mode), m_lines(0), m_width(0), m_channels(0), m_bitsPerPixel(0), m_offset(0),
      m_qualityFactor(0), m_mode(mode)
{}

unsigned int CDecompDozezo::GetChunkSize(const unsigned char *header)
{
    return be32(header);
}
unsigned int CDecompDozezo::GetChunkHeight(const unsigned char *header)
{
    return be32(header + 4);
}
unsigned int CDecompDozezo::GetChunkWidth(const unsigned char *header)
{
    return be32(header + 8);
}
unsigned int CDecompDozezo::GetChunkQualityFactor(const unsigned char *header)
{
    return be32(header + 12);
}

int CDecompDozezo::StartDecomp(int width, int lines, int channels, int bitsPerPixel)
{
    m_width = width;
    m_lines = lines;
    m_channels = channels;
    m_bitsPerPixel = bitsPerPixel;
    m_offset = 0;
    if (m_mode == 1) {
        m_padBytesPerLine = (width % 8 != 0) ? channels * (8 - width % 8) : 0;
    } else {
        int bytes = width * channels;
        m_padBytesPerLine = (bytes % 48 != 0) ? 48 - bytes % 48 : 0;
    }
    return m_padBytesPerLine;
}

int CDecompDozezo::Decomp(unsigned char *input, int inputLength, int *consumed,
                          unsigned char *output, int outputSize, int *produced)
{
    if (!input || !consumed || !output || !produced) {
        log_debug(CLOG_PREFIX "Null pointer passed!", CLOG_ARGS);
        return DECOMP_ERROR;
    }
    *consumed = 0;
    *produced = 0;
    if (inputLength < 16)
        return DECOMP_ERROR_MORE_DATA;
    if (m_offset < 0 || m_offset >= inputLength)
        m_offset = 0;

    // Header, possibly split across the end of the circular input.
    unsigned char header[16];
    const int tail = inputLength - m_offset;
    if (tail >= 16) {
        std::memcpy(header, input + m_offset, 16);
    } else {
        std::memcpy(header, input + m_offset, tail);
        std::memcpy(header + tail, input, 16 - tail);
    }
    const unsigned int size = GetChunkSize(header);
    const unsigned int quality = GetChunkQualityFactor(header);
    const unsigned int width = GetChunkWidth(header);
    const unsigned int height = GetChunkHeight(header);
    log_debug(CLOG_PREFIX "dwChunkSize = %d", CLOG_ARGS, static_cast<int>(size));
    log_debug(CLOG_PREFIX "GetChunkQualityFactor = %d", CLOG_ARGS, static_cast<int>(quality));
    log_debug(CLOG_PREFIX "after getchunkwidth = %d", CLOG_ARGS, static_cast<int>(width));
    log_debug(CLOG_PREFIX "after getchunkheight = %d", CLOG_ARGS, static_cast<int>(height));

    // A chunk must hold its header and fit in what we were given; anything
    // else is a corrupt stream, not something to read past.
    if (size != 0 && (size < 16 || size > static_cast<unsigned int>(inputLength))) {
        log_debug(CLOG_PREFIX "invalid chunk size %u for %d bytes of input", CLOG_ARGS, size,
                  inputLength);
        return DECOMP_ERROR;
    }
    if (width > 65536 || height > 65536) {
        log_debug(CLOG_PREFIX "invalid chunk geometry %ux%u", CLOG_ARGS, width, height);
        return DECOMP_ERROR;
    }
    // The chunk's lines are lines of the page: a chunk taller than the page
    // or wider than its (block-rounded) lines does not belong to it.
    if (m_lines > 0 && height > (static_cast<unsigned int>(m_lines) + 7) / 8 * 8) {
        log_debug(CLOG_PREFIX "chunk of %u lines does not fit a page of %d lines", CLOG_ARGS,
                  height, m_lines);
        return DECOMP_ERROR;
    }
    if (m_width > 0 && width > (static_cast<unsigned int>(m_width) + 63) / 64 * 64) {
        log_debug(CLOG_PREFIX "chunk of %u pixels does not fit a page of %d pixels", CLOG_ARGS,
                  width, m_width);
        return DECOMP_ERROR;
    }
    const long long lineBytes =
        (m_width > 0 ? static_cast<long long>(m_width) : 0) * (m_channels > 0 ? m_channels : 0);
    const long long declared = lineBytes * height;  // both factors bounded: no overflow
    if (declared > 0x7FFFFFFF) {
        log_debug(CLOG_PREFIX "chunk of %u lines of %lld bytes is too large", CLOG_ARGS, height,
                  lineBytes);
        return DECOMP_ERROR;
    }

    m_dozezo.QualityFactor(static_cast<int>(quality));
    int rc = 0;
    if (size != 0 && width > 0) {
        unsigned char *chunk;
        if (tail >= static_cast<int>(size)) {
            chunk = input + m_offset;
        } else {
            m_wrapped.resize(size);
            std::memcpy(m_wrapped.data(), input + m_offset, tail);
            std::memcpy(m_wrapped.data() + tail, input, size - tail);
            chunk = m_wrapped.data();
        }
        int stride;
        if (m_mode == 1)
            stride = static_cast<int>((width + 7) / 8 * 8);
        else {
            int unit = m_channels == 1 ? 48 : 16;
            stride = static_cast<int>((width + unit - 1) / unit * unit);
        }
        const int rows = static_cast<int>((height + 7) / 8 * 8);
        const int channels = m_channels == 1 ? 1 : 3;
        if (static_cast<long long>(stride) * rows * channels > outputSize) {
            log_debug(CLOG_PREFIX "chunk of %dx%d does not fit the output of %d bytes", CLOG_ARGS,
                      stride, rows, outputSize);
            return DECOMP_ERROR;
        }
        int made = 0, used = 0;
        if (channels == 1)
            rc = m_dozezo.DecompressOnePlane(chunk + 16, static_cast<int>(size) - 16, output,
                                             stride, rows, &made, &used);
        else
            rc = m_dozezo.DecompressThreePlanes(chunk + 16, static_cast<int>(size) - 16, output,
                                                stride, rows, &made, &used);
    }
    *produced = static_cast<int>(declared);
    *consumed = static_cast<int>(size);
    m_offset += static_cast<int>(size);
    if (m_offset >= inputLength)
        m_offset -= inputLength;

    if (rc == 0)
        return DECOMP_LINE_COMPLETED;
    if (rc >= DOZEZO_ERR_WIDTH && rc <= DOZEZO_ERR_AC_OVERRUN)
        return DECOMP_ERROR;
    return rc;
}
