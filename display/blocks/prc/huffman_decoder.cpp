/*
 * Turns an entropy-coded container into 257 rows of three curve samples. decode_container checks
 * the four-byte container header and hands the rest to decompress, which checks the magic word and
 * runs decode_stream over a BitReader. The stream holds three rows of plain values, then eight
 * code lengths from which build_table makes a 256-entry lookup table, then one symbol per
 * remaining sample. Decoding goes into a heap copy that reaches the caller's array only after the
 * whole stream has been read.
 */
#include "display/blocks/prc/huffman_decoder.h"

#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

constexpr const char* kOp = "generate_polarity_luts";
constexpr uint32_t kSymbols = 8, kEscape = 7, kHeaderRows = 3, kTableSize = 256;
constexpr uint32_t kLiteralBits = 15, kWidthBits = 4, kLengthBits = 3;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bits from the least significant end of a 64-bit buffer, topped up one
// word at a time once 31 or fewer remain.
class BitReader {
public:
    // Bytes 4 to 11 are loaded here with no length check, so the caller must have at least 12
    // bytes; decompress tests for that first.
    BitReader(const uint8_t* input, uint32_t length) : in_(input), length_(length) {
        buffer_ = uint64_t(le32(input + 4)) | uint64_t(le32(input + 8)) << 32;
        valid_ = 64;
        at_ = 12;
    }
    // False once a refill would pass the input's end or the buffer holds
    // bits above its valid count.
    bool read(uint32_t bits, uint32_t* value) {
        *value = uint32_t(buffer_ & ((uint64_t(1) << bits) - 1));
        return consume(bits);
    }
    uint32_t peek8() const { return uint32_t(buffer_ & 0xFF); }
    // After a successful call at least 32 bits are valid, which is why peek8 needs no check of its
    // own and one read may take up to 24 bits. The refill follows consumption at once, so even the
    // last symbol needs a further whole word if it leaves 31 bits or fewer.
    bool consume(uint32_t bits) {
        buffer_ >>= bits;
        valid_ -= bits;
        if (valid_ <= 31) {
            if (length_ < 4 || at_ > length_ - 4) {
                GLB_LOG("%s: Decode read beyond input\n", "decompress");
                return false;
            }
            buffer_ |= uint64_t(le32(in_ + at_)) << valid_;
            at_ += 4;
            valid_ += 32;
        }
        return valid_ >= 64 || (buffer_ >> valid_) == 0;
    }

private:
    const uint8_t* in_;
    uint32_t length_, at_, valid_;
    uint64_t buffer_;
};

// The prefix code from the eight lengths: the two longest entries merge
// seven times, each merge adding one code bit below those already given.
bool build_table(const uint32_t lengths[kSymbols], uint8_t table[kTableSize]) {
    // Working lengths may fall below zero for codes that are not complete;
    // each shift stays below 16 bits all the same.
    int32_t w[kSymbols];
    uint32_t code[kSymbols + 1] = {};
    uint8_t group[kSymbols][kSymbols], groupSize[kSymbols];
    // Groups hold symbol numbers plus one, so code[1] to code[8] are in use and code[0] stays
    // idle.
    for (uint32_t i = 0; i < kSymbols; ++i) w[i] = int32_t(lengths[i]), group[i][0] = uint8_t(i + 1), groupSize[i] = 1;
    auto exchange = [&](uint32_t a, uint32_t b) {
        int32_t tw = w[a];
        w[a] = w[b], w[b] = tw;
        uint8_t tg[kSymbols], ts = groupSize[a];
        memcpy(tg, group[a], kSymbols);
        memcpy(group[a], group[b], kSymbols);
        memcpy(group[b], tg, kSymbols);
        groupSize[a] = groupSize[b], groupSize[b] = ts;
    };
    for (uint32_t m = 0; m < kSymbols - 1; ++m) {
        // One pass over overlapping triples puts the smallest of each triple first and so carries
        // the two largest lengths to slots 6 - m and 7 - m. The last merge has just two entries
        // left and needs no pass.
        if (m <= 5)
            for (uint32_t i = 0; i <= 5 - m; ++i) {
                if (w[i] > w[i + 2] && w[i + 1] > w[i + 2]) exchange(i, i + 2);
                else if (w[i] > w[i + 1]) exchange(i, i + 1);
            }
        const uint32_t p = 6 - m, q = 7 - m;
        const int32_t n = (w[p] < w[q] ? w[p] : w[q]) - 1;
        for (uint32_t k = 0; k < groupSize[p]; ++k) {
            if (group[p][k] > kSymbols) return false;
            // Earlier bits move up to make room, so the last merge, the root of the tree, supplies
            // bit 0. That is the first bit BitReader delivers.
            code[group[p][k]] <<= (w[p] - n);
        }
        for (uint32_t k = 0; k < groupSize[q]; ++k) {
            const uint8_t s = group[q][k];
            if (s > kSymbols || groupSize[p] >= kSymbols) return false;
            code[s] = (code[s] << (w[q] - n)) + 1;
            group[p][groupSize[p]++] = s;
        }
        w[p] = n;
    }
    memset(table, 0, kTableSize);
    for (uint32_t s = 0; s < kSymbols; ++s) {
        const uint32_t len = lengths[s];
        // A code shorter than eight bits owns every index that ends in it: length 3 and code 5
        // fill 5, 13, 21 and so on, 32 entries in all. The entry keeps the symbol in its low
        // nibble and the length in its high one.
        for (uint32_t k = 0; k < (1u << (8 - len)); ++k) {
            const uint64_t at = uint64_t(code[s + 1]) + (uint64_t(k) << len);
            if (at >= kTableSize) return false;
            table[at] = uint8_t(s | len << 4);
        }
    }
    return true;
}

bool decode_stream(BitReader& bits, HuffmanDecoder::Curves& out) {
    for (uint32_t r = 0; r < kHeaderRows; ++r) {
        uint32_t width = 0;
        if (!bits.read(kWidthBits, &width)) return false;
        for (uint32_t c = 0; c < HuffmanDecoder::kChannels; ++c) {
            uint32_t v = 0;
            if (!bits.read(width, &v)) return false;
            out[r * 3 + c] = int32_t(v);
        }
    }
    uint32_t packed = 0, lengths[kSymbols];
    if (!bits.read(kSymbols * kLengthBits, &packed)) return false;
    // Each three-bit field stores the length less one, so 0 means one bit and 7 means eight, and
    // no length can exceed the table's eight index bits.
    for (uint32_t k = 0; k < kSymbols; ++k) lengths[k] = (packed >> (kLengthBits * k) & 7) + 1;
    uint8_t table[kTableSize];
    if (!build_table(lengths, table)) return false;
    for (uint32_t r = kHeaderRows; r < HuffmanDecoder::kSamples; ++r)
        for (uint32_t c = 0; c < HuffmanDecoder::kChannels; ++c) {
            const uint8_t e = table[bits.peek8()];
            if (!bits.consume(e >> 4)) return false;
            const uint32_t symbol = e & 15;
            uint32_t v = 0;
            if (symbol == kEscape) {
                if (!bits.read(kLiteralBits, &v)) return false;
                out[r * 3 + c] = int32_t(v);
            } else {
                // Symbols 0 to 6 correct a straight-line prediction by -3 to +3. With 90 and then
                // 100 above it in the channel, symbol 4 gives 200 - 90 + 1 = 111.
                const int32_t predicted = 2 * out[(r - 1) * 3 + c] - out[(r - 2) * 3 + c] + int32_t(symbol) - 3;
                out[r * 3 + c] = int16_t(uint16_t(uint32_t(predicted) & 0xFFFF));
            }
        }
    return true;
}

}  // namespace

bool HuffmanDecoder::decompress(const uint8_t* input, uint32_t length, Curves& out) {
    if (!input || length < 4) {
        GLB_LOG("%s: Decode read beyond input\n", "decompress");
        return false;
    }
    const uint32_t magic = le32(input);
    if (magic != kMagic) {
        GLB_LOG("%s: decode read wrong magic number %x\n", "decompress", magic);
        return false;
    }
    if (length < 12) {
        GLB_LOG("%s: Decode read beyond input\n", "decompress");
        return false;
    }
    // The scratch curves are 3 KB: on the heap, so that the callers' small
    // workloop stacks (a host's property set runs the decode) hold it.
    auto* decoded = static_cast<int32_t*>(calloc(kValues, sizeof(int32_t)));
    if (!decoded) {
        GLB_LOG("%s: no memory for the decoded curves\n", "decompress");
        return false;
    }
    BitReader bits(input, length);
    const bool whole = decode_stream(bits, *reinterpret_cast<Curves*>(decoded));
    if (whole) memcpy(out, decoded, sizeof(Curves));
    free(decoded);
    return whole;
}

bool HuffmanDecoder::decode_container(const uint8_t* blob, uint32_t length, Curves& out) {
    if (length <= 3) {
        GLB_LOG("%s: PRC Calib Data too short @ %x bytes\n", kOp, length);
        return false;
    }
    // Of the four header bytes only the second is examined; the coded stream with its magic word
    // starts at byte 4.
    if (blob[1] != kVersion) return false;
    if (!decompress(blob + 4, length - 4, out)) {
        GLB_LOG("%s: PRC Calib Data decode failure\n", kOp);
        return false;
    }
    return true;
}

}  // namespace GLB
