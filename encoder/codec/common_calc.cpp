/*
 * Does the arithmetic behind several encoder controls, on plain values, so most of it can be
 * checked by hand. One path unpacks motion statistics, settles on a global vector, packs it into
 * two words and writes them to the engines. Another turns luma histograms into means and
 * deviations, sets neutral prediction weights, replaces them where a weighting matches better, and
 * finally derives the coded deltas. These steps share byte records and structs supplied by the
 * caller and have to run in that order.
 */
#include "encoder/codec/common_calc.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "encoder/hardware/encoder_window.h"

namespace {

// Rows are picked by level and -1 marks the unused tail, so level 0 has seven usable entries and
// level 8 four.
constexpr int32_t kTableA[9][16] = {{882, 651, 471, 328, 216, 115, 35, -1, -1, -1, -1, -1, -1, -1, -1, -1},
                                    {882, 651, 471, 328, 216, 115, 35, -1, -1, -1, -1, -1, -1, -1, -1, -1},
                                    {802, 592, 428, 298, 196, 105, 32, -1, -1, -1, -1, -1, -1, -1, -1, -1},
                                    {802, 592, 428, 298, 196, 105, 32, -1, -1, -1, -1, -1, -1, -1, -1, -1},
                                    {651, 471, 328, 216, 115, 35, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
                                    {651, 471, 328, 216, 115, 35, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
                                    {471, 328, 216, 115, 35, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
                                    {471, 328, 216, 115, 35, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
                                    {328, 216, 115, 35, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}};
// All eight columns are in use here, so the caller's count alone decides where this list ends.
constexpr int32_t kTableB[9][8] = {
    {1136, 1402, 1741, 2187, 2798, 3684, 5082, 7606}, {1033, 1275, 1583, 1988, 2544, 3349, 4620, 6915},
    {1033, 1275, 1583, 1988, 2544, 3349, 4620, 6915}, {1025, 1136, 1402, 1741, 2187, 2798, 3684, 5082},
    {1025, 1136, 1402, 1741, 2187, 2798, 3684, 5082}, {1025, 1025, 1136, 1402, 1741, 2187, 2798, 3684},
    {1025, 1025, 1136, 1402, 1741, 2187, 2798, 3684}, {1025, 1025, 1025, 1136, 1402, 1741, 2187, 2798},
    {1025, 1025, 1025, 1136, 1402, 1741, 2187, 2798}};

// The weighted-prediction fields of the HEVC slice record.
constexpr uint32_t kLumaDenom = 428, kChromaDenom = 429, kDeltaChromaDenom = 430, kLumaFlag[2] = {431, 447},
                   kChromaFlag[2] = {463, 479}, kLumaWeight[2] = {495, 511}, kLumaOffset[2] = {527, 543},
                   kChromaWeight[2] = {559, 591}, kChromaOffset[2] = {623, 687}, kDeltaLuma[2] = {752, 768},
                   kDeltaChroma[2] = {784, 816}, kDeltaChromaOffset[2] = {848, 912}, kSliceType = 24, kNumRefL0 = 284,
                   kNumRefL1 = 288;

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
// Keeps the low bits and moves the sign up by flipping the top one and subtracting it: with 7
// bits, 0x7F becomes 0x3F - 0x40 = -1. The width has to be 1 to 31, as a shift by 32 is undefined.
int32_t signExtend(uint32_t v, unsigned bits) {
    const uint32_t m = 1u << (bits - 1);
    v &= (1u << bits) - 1;
    return static_cast<int32_t>((v ^ m) - m);
}
// memcpy is needed because the record's fields can start at odd offsets, such as 623 for the
// chroma offsets.
int16_t get16(const uint8_t* r, uint32_t at) {
    int16_t v;
    memcpy(&v, r + at, 2);
    return v;
}
// Keeps the low 16 bits, so callers clamp beforehand if the value may be larger.
void put16(uint8_t* r, uint32_t at, int32_t v) {
    const int16_t x = static_cast<int16_t>(v);
    memcpy(r + at, &x, 2);
}

}  // namespace

// Scales one row of each table in 1/1024 units with rounding, so 1024 leaves values unchanged and
// 512 turns 35 into (17920 + 512) >> 10 = 18. Unused entries become -1 in the first list and
// 0xFFFF in the second. The product is 32 bits wide: with the largest entry, 7606, the scale must
// not exceed 282340.
void OrvoGenerateQpLut(int32_t scale, int32_t* a, int32_t* b, uint8_t level, uint8_t countA, uint8_t countB) {
    // Higher levels share the last row instead of reading past the tables.
    if (level > 8) level = 8;
    for (uint32_t i = 0; i < 16; ++i) {
        const int32_t t = kTableA[level][i];
        a[i] = i < countA && t != -1 ? (t * scale + 512) >> 10 : -1;
    }
    for (uint32_t i = 0; i < 8; ++i) {
        const int32_t t = kTableB[level][i];
        b[i] = i < countB && t >= 0 ? (t * scale + 512) >> 10 : 0xFFFF;
    }
}

// Each 64-bit word holds 32 two-bit fields, and the mask row of w words is applied again to each
// row. Mode 1 counts non-zero fields, mode 2 those of 2 or 3, mode 3 those equal to 3: fields 0,
// 1, 2, 3 (0xE4) give 3, 2 and 1.
uint32_t OrvoCalcAccumCpb0(uint32_t mode, const uint64_t* flags, const uint64_t* mask, uint32_t w, uint32_t rows) {
    // A zero width has to leave here, since the loop takes the remainder by w.
    if (mode < 1 || mode > 3 || !w) return 0;
    uint32_t total = 0;
    for (uint64_t k = 0; k < uint64_t{w} * rows; ++k) {
        const uint64_t v = flags[k] & mask[k % w];
        for (unsigned f = 0; f < 32; ++f) {
            const uint32_t field = (v >> (2 * f)) & 3;
            total += mode == 1 ? field != 0 : mode == 2 ? (field >> 1) : field == 3;
        }
    }
    return total;
}

// Formats 1, 2 and 3 give 64, 128 and 256; format 0, an unknown one, or s equal to 1 gives 0.
uint32_t OrvoMbChromaStride(uint32_t c, uint32_t s) {
    if (c == 0 || s == 1) return 0;
    return c == 1 ? 64 : c == 2 ? 128 : c == 3 ? 256 : 0;
}

// Unpacks the raw sums and eight candidate words. A candidate has x in bits 0 to 6, y in bits 8 to
// 13 and its count from bit 16, so 0x00053F7F reads as (-1, -1) with count 5. Width, height and
// the search range code are not set here, yet OrvoGlobalMv needs them.
void OrvoLoadGlobalMotion(sGlobalMotion& g, uint32_t xSum, uint32_t ySum, uint32_t count, const uint32_t* cand) {
    g.sumX = signExtend(xSum, 21);
    g.sumY = signExtend(ySum, 20);
    g.blockCount = count & 0x3FFF;
    for (uint32_t i = 0; i < 8; ++i) {
        g.candX[i] = static_cast<int16_t>(signExtend(cand[i], 7));
        g.candY[i] = static_cast<int16_t>(signExtend(cand[i] >> 8, 6));
        g.candCount[i] = (cand[i] >> 16) & 0x3FFF;
    }
}

void OrvoGlobalMv(sGlobalMotion& g) {
    int32_t x0 = g.candX[0], y0 = g.candY[0];
    uint32_t support = g.candCount[0];
    // Candidates 1 to 4 add their counts when both components lie within 1 of candidate 0, so a
    // motion split over neighbouring values still gathers its support.
    for (uint32_t i = 1; i < 5; ++i)
        if (abs(g.candX[i] - x0) < 2 && abs(g.candY[i] - y0) < 2) support += g.candCount[i];
    const int32_t rows = g.height >> 5, cols = g.width >> 5, blocks = rows * cols;
    const int32_t mx = blocks ? g.sumX / blocks : 0, my = blocks ? g.sumY / blocks : 0;
    // Takes away the blocks that the mean motion moves out, one column or row for four units. At
    // 1920x1088 there are 60 x 34 = 2040 blocks; a mean of (8, 0) leaves 2040 - 2 * 34 = 1972.
    const double area = blocks - (abs(mx) / 4 * rows + abs(my) / 4 * cols);
    const bool nearMean = abs(x0 - mx) < 2 && abs(y0 - my) < 2;
    // Signed: a mean motion past the picture leaves a negative area, which
    // any support reaches.
    const int64_t held = support;
    // A vector near the mean needs 35% of the area, another one 50%: 690 or 986 blocks out of
    // 1972. Without that support the global vector becomes zero.
    const bool stands =
        (nearMean && held >= static_cast<int32_t>(0.35 * area)) || held >= static_cast<int32_t>(0.5 * area);
    if (!stands) x0 = y0 = 0;
    static constexpr int32_t kLy[8] = {5, 3, 1, 3, -1, -1, -1, 5}, kLx[8] = {11, 7, 3, 9, -1, -1, -1, 11};
    const uint32_t r = g.searchRangeCode;
    const int32_t ly = r < 8 ? kLy[r] : -1, lx = r < 8 ? kLx[r] : -1;
    // The lower bound first, then the smaller of the value and the upper.
    auto bound = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v < hi ? v : hi); };
    g.gmvY = static_cast<int16_t>(bound((y0 + 2) >> 2, -ly, ly));
    // Rounds to the nearest multiple of four units, then limits it by the search range. With code
    // 2, x0 = 40 gives 10, cut to 3.
    g.gmvX = static_cast<int16_t>(bound((x0 + 2) >> 2, -lx, lx));
    const int32_t ry = r == 0 || r == 7 ? 89 : r == 1 || r == 3 ? 57 : r == 2 ? 25 : -7;
    const int32_t rx = r == 0 || r == 7 ? 185 : r == 1 ? 121 : r == 2 ? 57 : r == 3 ? 153 : -7;
    g.refineY = static_cast<int16_t>(bound(8 * y0, 16 * g.gmvY - ry + 4, 16 * g.gmvY + ry - 3));
    // The finer vector, 8 * x0, is kept within a window around the limited coarse one. In the same
    // case 320 is cut to 16 * 3 + 57 - 7 = 98.
    g.refineX = static_cast<int16_t>(bound(8 * x0, 16 * g.gmvX - rx + 7, 16 * g.gmvX + rx - 7));
}

// Negative parts are cast to unsigned and masked before shifting, so their sign bits cannot spill
// into other fields. Set 1 with gmv (3, -1) and refinement (80, -48) gives 0xDE300001 and 0x68050.
void OrvoGlobalMvWords(const sGlobalMotion& g, uint32_t set, uint32_t* a, uint32_t* b) {
    *a = 0xC0000000u | set | (static_cast<uint32_t>(g.gmvY) & 0xF) << 25 | (static_cast<uint32_t>(g.gmvX) & 0x1F) << 20;
    *b = (static_cast<uint32_t>(g.refineX) & 0x1FF) | (static_cast<uint32_t>(g.refineY) & 0xFF) << 11;
}

// Writes both words of each valid set to the engines, and to the second one if used. A set that is
// not valid keeps its registers. The full pipe reset zeroes several of these slots, so this has to
// come after it.
void OrvoProgramGlobalMv(const sGlobalMotion* g, const bool* valid, bool secondEngine) {
    for (uint32_t k = 0; k < 2; ++k) {
        if (!valid[k]) continue;
        uint32_t a, b;
        OrvoGlobalMvWords(g[k], k, &a, &b);
        for (uint32_t r : {0x11E000Cu, 0x11E400Cu, 0x11E800Cu, 0x111000Cu, 0x119000Cu, 0x117000Cu})
            orvo::Write32(r + 4 * k, a);
        if (secondEngine) orvo::Write32(0x11F000C + 4 * k, a);
        orvo::Write32(k ? 0x11906DC : 0x11905DC, b);
        orvo::Write32(0x11E4118 + 4 * k, b);
        if (secondEngine) orvo::Write32(0x11F4118 + 4 * k, b);
    }
}

// Loads the histogram and reduces it to a mean and a mean distance from it. In 8 bits, 10 samples
// at 100 and 30 at 200 give a mean of 175 and a deviation of (750 + 750) / 40 = 37.5. An empty
// histogram gives 0 for both instead of dividing by zero.
void OrvoDeriveWpParams(const uint32_t* words, uint32_t bitDepth, sLumaStats& s) {
    memset(s.bins, 0, sizeof s.bins);
    const uint32_t n = bitDepth == 8 ? 256 : 1024;
    for (uint32_t j = 0; j < 256; ++j) {
        if (bitDepth == 8) s.bins[j] = words[j] & 0x7FFFFF;
        else if (bitDepth == 10)
            for (uint32_t q = 0; q < 4; ++q) s.bins[4 * j + q] = words[j] & 0x7FFFFF;
    }
    double sum = 0, weighted = 0;
    for (uint32_t i = 0; i < n; ++i) {
        sum += s.bins[i];
        weighted += static_cast<double>(i) * s.bins[i];
    }
    s.mean = sum ? weighted / sum : 0;
    double dev = 0, first = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        dev += (i > s.mean ? i - s.mean : s.mean - i) * s.bins[i];
        first += s.bins[i];
    }
    s.meanAbsDev = first ? dev / first : 0;
}

// Sets neutral weights, zero offsets and cleared flags, so entries that are not weighed later
// still hold usable values. At least two and at most 16 entries per list are filled. The weight is
// stored as a signed byte, so denominator 6 gives 64 but 7 gives 127.
void OrvoInitWeights(uint8_t* t, int32_t numL0Minus1, int32_t numL1Minus1) {
    const int32_t lw = clamp(1 << (t[kLumaDenom] & 7), -128, 127), cw = clamp(1 << (t[kChromaDenom] & 7), -128, 127);
    const int32_t count[2] = {numL0Minus1 > 1 ? numL0Minus1 + 1 : 2, numL1Minus1 > 1 ? numL1Minus1 + 1 : 2};
    for (uint32_t l = 0; l < 2; ++l)
        for (int32_t i = 0; i < count[l] && i < 16; ++i) {
            t[kLumaWeight[l] + i] = static_cast<uint8_t>(lw);
            t[kLumaOffset[l] + i] = 0;
            t[kLumaFlag[l] + i] = 0;
            t[kChromaFlag[l] + i] = 0;
            for (uint32_t c = 0; c < 2; ++c) {
                t[kChromaWeight[l] + 2 * i + c] = static_cast<uint8_t>(cw);
                put16(t, kChromaOffset[l] + 4 * i + 2 * c, 0);
            }
        }
}

namespace {
// One list entry's weight and offset against reference `r`.
void weighEntry(uint32_t bitDepth, bool keepFine, const sLumaStats& r, const sLumaStats& cur, uint8_t* t, uint32_t l,
                uint32_t i) {
    // Weight W, a power of two, stands for a factor of 1; the weights below are fractions of it.
    const uint32_t denom = t[kLumaDenom] & 7;
    const int32_t W = 1 << denom;
    int32_t w2;
    double o;
    if (r.meanAbsDev <= 0) {
        w2 = W;
        o = cur.mean - r.mean;
    } else {
        // The weight is the ratio of the deviations. With denominator 6, deviations of 20 now and
        // 40 in the reference give 32, and means of 100 and 80 then give an offset of 100 - 80 *
        // 32 / 64 = 60.
        const int32_t w = r.meanAbsDev < 1.0 ? W : static_cast<int32_t>(cur.meanAbsDev * W / r.meanAbsDev + 0.5);
        w2 = clamp(w, 0, 127);
        // Lifts a small non-zero weight to one sixteenth of W: 8 of 128, 4 of 64 or 2 of 32. Zero
        // stays zero.
        if (W > 16 && w2 >= 1) {
            if (denom == 7 && w2 <= 7) w2 = 8;
            else if (denom == 6 && w2 <= 3) w2 = 4;
            else if (denom == 5 && w2 == 1) w2 = 2;
        }
        o = cur.mean - r.mean * w2 / W;
    }
    int32_t off = static_cast<int32_t>(o + 0.5);
    // Clears the bits that the later shift by 2 drops, so the trial below uses the offset that is
    // stored: 61 becomes 60 here and 15 in the record.
    if (bitDepth == 10 && !keepFine) off &= ~3;
    int32_t weight = w2;
    if (!(w2 == W && off == 0)) {
        uint64_t plain = 0, weighted = 0;
        uint32_t moved[256] = {};
        for (uint32_t j = 0; j < 256; ++j) {
            // Moves each reference bin to where the weighting would put it. The clamp also keeps
            // the index inside moved.
            const int32_t to = clamp((W / 2 + static_cast<int32_t>(j) * w2) / W + off, 0, 255);
            moved[to] += r.bins[j];
        }
        for (uint32_t j = 0; j < 256; ++j) {
            plain += cur.bins[j] > r.bins[j] ? cur.bins[j] - r.bins[j] : r.bins[j] - cur.bins[j];
            weighted += cur.bins[j] > moved[j] ? cur.bins[j] - moved[j] : moved[j] - cur.bins[j];
        }
        // Weighting has to earn its place: if the moved histogram is further from the current one
        // than the plain reference, the entry returns to neutral. A tie keeps the weighting.
        if (weighted > plain) weight = W, off = 0;
    }
    if (bitDepth == 10 && !keepFine) off >>= 2;
    weight = clamp(weight, -128, 127);
    t[kLumaWeight[l] + i] = static_cast<uint8_t>(weight);
    t[kLumaOffset[l] + i] = static_cast<uint8_t>(off);
    t[kLumaFlag[l] + i] = weight != W || off != 0;
    t[kChromaFlag[l] + i] = 0;
}
}  // namespace

// List 0 weighs entry i against refs[i], up to four; a null reference leaves the values from
// OrvoInitWeights in place. refs must have a slot 2 for B slices.
void OrvoComputeWeights(uint32_t bitDepth, bool keepFine, const sLumaStats* const* refs, const sLumaStats& cur,
                        uint8_t* t, uint32_t numL0Minus1, uint32_t numL1Minus1, uint32_t sliceType) {
    for (uint32_t i = 0; i <= numL0Minus1 && i < 4; ++i)
        if (refs[i]) weighEntry(bitDepth, keepFine, *refs[i], cur, t, 0, i);
    if (sliceType != 1 || !refs[2]) return;  // B slices (record type 1) weigh list 1 too
    // The entries of list 1 are all weighed against the one reference in slot 2.
    for (uint32_t i = 0; i <= numL1Minus1 && i < 16; ++i) weighEntry(bitDepth, keepFine, *refs[2], cur, t, 1, i);
}

// Turns final weights into differences from the neutral weight, so it must come after they are
// settled. Flagged entries alone get a delta; the others keep what the record held. A luma weight
// of 32 with denominator 6 becomes -32.
void OrvoFinalizeWeights(uint8_t* t) {
    const int32_t ld = t[kLumaDenom] & 7, cd = t[kChromaDenom] & 7;
    t[kDeltaChromaDenom] = static_cast<uint8_t>(cd - ld);
    int32_t counts[2];
    memcpy(&counts[0], t + kNumRefL0, 4);
    memcpy(&counts[1], t + kNumRefL1, 4);
    uint32_t type;
    memcpy(&type, t + kSliceType, 4);
    // List 1 is read for record type 1 alone, so its fields are not touched for other slices.
    for (uint32_t l = 0; l < (type == 1 ? 2u : 1u); ++l)
        for (int32_t i = 0; i <= counts[l] && i < 16; ++i) {
            if (t[kLumaFlag[l] + i])
                t[kDeltaLuma[l] + i] = static_cast<uint8_t>(static_cast<int8_t>(t[kLumaWeight[l] + i]) - (1 << ld));
            if (!t[kChromaFlag[l] + i]) continue;
            for (uint32_t c = 0; c < 2; ++c) {
                const int32_t w = static_cast<int8_t>(t[kChromaWeight[l] + 2 * i + c]);
                t[kDeltaChroma[l] + 2 * i + c] = static_cast<uint8_t>(w - (1 << cd));
                const int32_t p = (128 * w) >> cd;
                const int32_t off = get16(t, kChromaOffset[l] + 4 * i + 2 * c);
                // The offset is coded against a prediction from the weight. With denominator 6,
                // weight 80 and offset 10, p is 160 and the delta 10 + 160 - 128 = 42.
                const int32_t delta = clamp(static_cast<int16_t>(off + p - 128), -512, 511);
                put16(t, kDeltaChromaOffset[l] + 4 * i + 2 * c, delta);
                // Rebuilds the offset from the clamped delta, so the record holds what a decoder
                // will derive: 42 - 160 + 128 = 10 again, or a changed value if the delta was cut.
                put16(t, kChromaOffset[l] + 4 * i + 2 * c, clamp(delta - p + 128, -128, 127));
            }
        }
}
