// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef BACKEND_IMAGE_DECOMPDOZEZO_H
#define BACKEND_IMAGE_DECOMPDOZEZO_H

// The Dozezo codec: scanners that compress send their page as a sequence of
// chunks ("bands"), each a 16-byte big-endian header (chunk size including the
// header, height, width, quality factor) followed by baseline-JPEG entropy
// coded 8x8 blocks without any marker or table segment. The Huffman tables
// are the example tables of ITU-T T.81 Annex K, the quantization tables the
// Annex K tables scaled by the chunk's quality factor (IJG formula). Colour
// chunks carry Y, Cb, Cr blocks for every 8x8 area (no subsampling).

#include "backend/config/CLogger.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Decoder result codes.
enum {
    DOZEZO_OK = 0,
    DOZEZO_ERR_BAD_RS = 1,
    DOZEZO_ERR_DC_COUNT = 257,
    DOZEZO_ERR_AC_COUNT = 258,
    DOZEZO_ERR_AC_SLOT = 259,
    DOZEZO_ERR_NO_CODE = 261,
    DOZEZO_ERR_INPUT_EXHAUSTED = 513,
    DOZEZO_ERR_WIDTH = 769,
    DOZEZO_ERR_HEIGHT = 770,
    DOZEZO_ERR_AC_OVERRUN = 771
};

// Accurate integer 8x8 inverse DCT (IJG "islow" constants, rows first, then
// columns). Takes dequantized coefficients in row order, returns signed
// samples without the level shift and without range limiting.
void jpeg_idct(const int *coef, int *out);

// One Huffman table set (DC and AC) with its lookup tables.
class HuffCodec {
public:
    struct Code {
        uint16_t code;
        uint8_t length;
        uint8_t count;
    };
    struct AcEntry {
        uint8_t rs;
        uint8_t length;      // 0: no code starts with these 16 bits
        uint8_t fastLength;  // code plus extra bits when both lie in the 16 bits, else 0
        int16_t fastValue;   // the extended value of those extra bits
    };

    HuffCodec();
    static const int FAST_BITS = 11;

    // Builds the code tables from the T.81 length counts and values.
    // Returns 0 or one of the table error codes (1, 257, 258, 259).
    int Initialize(const uint8_t *dcCounts, const uint8_t *acCounts, const uint8_t *acValues);

    Code dcCodes[16];
    Code acCodes[162];
    uint8_t dcLookup[256];
    std::vector<AcEntry> acLookup;  // 65536 entries
    // Cache-friendly first step for the common short symbols, indexed by the
    // top 11 bits. When code and extra bits fit in 11 bits, an entry packs
    // the bits used (low byte), the run/size byte and the value (high 16
    // bits); when only the code fits, the low byte is 0 and the high 16 bits
    // hold the code length; 0 when the code is longer.
    std::vector<uint32_t> acFast;  // 2048 entries
    bool codesGenerated;
    bool initialised;

    // AC table index of a run/size byte, or -1 when the value is invalid.
    static int acIndex(int rs);
    static int rsFromIndex(int index);
};

// The position in one chunk's entropy-coded data. Kept apart from the code
// tables so that a block decoder can hold it in a local copy (registers)
// while it works.
struct BitReader {
    const unsigned char *pos = nullptr;
    const unsigned char *end = nullptr;
    int allowed = 0;
    uint64_t buffer = 0;  // bits left-aligned in the low 'bits' bits
    int bits = 0;
    int padBits = 0;  // zero bits appended past the end of the input
    int stuffing = 1;

    void Fill(int wanted)
    {
        if (bits < wanted && !RefillWord()) {
            // The byte-wise path is called on a copy so that a decoder's
            // local reader never has its address taken (it stays in registers).
            BitReader copy = *this;
            copy.RefillBytes();
            *this = copy;
        }
    }
    void RefillBytes();

    // Fast path of a refill: when at least 8 bytes of input lie ahead and
    // none of them is 0xFF (no stuffing to skip), whole bytes move in at
    // once. Returns false when the byte-wise path must be taken. Called with
    // fewer than 32 bits in the buffer (Fill), so at least 4 bytes fit.
    bool RefillWord()
    {
        if (padBits != 0 || end - pos < 8 || allowed < 8)
            return false;
        uint64_t word;
        std::memcpy(&word, pos, 8);
        word = __builtin_bswap64(word);
        // A 0xFF byte is a zero byte of the inverted word.
        const uint64_t ones = 0x0101010101010101ull;
        const uint64_t inverted = ~word;
        if (((inverted - ones) & ~inverted & (ones << 7)) != 0)
            return false;
        const int take = (64 - bits) / 8;  // whole bytes that fit
        buffer = take == 8 ? word : (buffer << (8 * take)) | (word >> (64 - 8 * take));
        bits += 8 * take;
        pos += take;
        allowed -= take;
        return true;
    }
    inline int Receive(int n, int &value);
    inline int DecodeDC(const HuffCodec &table, int &value);
    template <bool Checked>
    inline int DecodeAC(const HuffCodec &table, int &rs, int &value);
};

// Bit reader over one chunk's entropy-coded data, with the two code tables
// (0 luminance, 1 chrominance).
class Huffman {
public:
    explicit Huffman(int stuffing);

    int Initialize();  // builds both code tables; 0 on success
    void Start(const unsigned char *data, int length);

    // Decodes one DC difference (already extended) of table t; 0 or an error.
    int DecodeDC(int t, int &value);
    // Decodes one AC symbol of table t: run/size byte and extended value.
    int DecodeAC(int t, int &rs, int &value);

    // Bytes of input used so far, rounded.
    long long bytesConsumed() const;

    const HuffCodec &table(int t) const { return m_tables[t]; }
    BitReader &reader() { return m_reader; }

private:
    const unsigned char *m_start;
    BitReader m_reader;
    HuffCodec m_tables[2];
};

class Dozezo {
public:
    explicit Dozezo(int mode);

    void QualityFactor(int quality);
    void QualityFactor(int luminance, int chrominance);

    int DecompressThreePlanes(unsigned char *data, int length, unsigned char *output, int width,
                              int height, int *produced, int *consumed);
    int DecompressOnePlane(unsigned char *data, int length, unsigned char *output, int width,
                           int height, int *produced, int *consumed);
    // The same for 1 (gray) or 3 (colour) channels, storing into lines of
    // lineBytes bytes and only the first visibleWidth pixels of the first
    // visibleLines lines (the whole width x height is still decoded, and
    // *produced counts it all). Lets a caller decode a band straight into a
    // page whose lines are narrower than the band's whole blocks.
    int DecompressToLines(int channels, unsigned char *data, int length, unsigned char *output,
                          int width, int height, size_t lineBytes, int visibleWidth,
                          int visibleLines, int *produced, int *consumed);

    // Quantization tables in force (row order), for tests and diagnostics.
    const int *LuminanceTable() const { return m_lumQuant; }
    const int *ChrominanceTable() const { return m_chromQuant; }

    static void ScaleTable(const int *base, int quality, int *out);

private:
    int CheckSize(int width, int height, int channels) const;
    // Decodes and transforms one block into 64 samples; 'small' tells that
    // every sample is within +-65535 (the colour conversion's vector form).
    int DecompressBlock(BitReader &reader, int component, int *samples, bool &small);
    void QuantColumns();

    int m_initStatus;
    int m_dcPred[3];
    int m_shift;
    int m_round;
    int m_lumQuant8[64];
    int m_chromQuant8[64];
    int m_lumQuant[64];
    int m_chromQuant[64];
    int m_outCount;
    int m_lumQuantColumns[64];  // the tables in column order (column * 8 + row)
    int m_chromQuantColumns[64];
    Huffman m_huffman;
    int m_mode;
};

// Abstract band decompressor used by the image pipeline.
class CDecomp {
public:
    static constexpr int DECOMP_ERROR = -1;
    static constexpr int DECOMP_DONE = 1;
    static constexpr int DECOMP_LINE_COMPLETED = 2;
    static constexpr int DECOMP_ERROR_MORE_DATA = 3;

    CDecomp() : m_padBytesPerLine(0) {}
    virtual ~CDecomp() {}
    virtual int StartDecomp(int width, int lines, int channels, int bitsPerPixel) = 0;
    virtual int EndDecomp() = 0;
    virtual int Decomp(unsigned char *input, int inputLength, int *consumed, unsigned char *output,
                       int outputSize, int *produced) = 0;
    virtual void SetQualityFactor(int) {}
    virtual int GetMaxLinesPerBand() { return 1; }
    virtual int GetNumPadBytesPerLine() { return m_padBytesPerLine; }

protected:
    int m_padBytesPerLine;
};

class CDecompDozezo : public CDecomp, private CLogger {
public:
    explicit CDecompDozezo(int mode);
    ~CDecompDozezo() override {}

    int StartDecomp(int width, int lines, int channels, int bitsPerPixel) override;
    int EndDecomp() override { return 0; }
    int Decomp(unsigned char *input, int inputLength, int *consumed, unsigned char *output,
               int outputSize, int *produced) override;
    void SetQualityFactor(int quality) override { m_qualityFactor = quality; }
    int GetMaxLinesPerBand() override { return 32; }
    int GetNumPadBytesPerLine() override { return m_padBytesPerLine; }

    static unsigned int GetChunkSize(const unsigned char *header);
    static unsigned int GetChunkHeight(const unsigned char *header);
    static unsigned int GetChunkWidth(const unsigned char *header);
    static unsigned int GetChunkQualityFactor(const unsigned char *header);

private:
    Dozezo m_dozezo;
    int m_lines;
    int m_width;
    int m_channels;
    int m_bitsPerPixel;
    int m_offset;
    int m_qualityFactor;
    int m_mode;
    std::vector<unsigned char> m_wrapped;  // chunk assembled across the end of a circular input
};

#endif
