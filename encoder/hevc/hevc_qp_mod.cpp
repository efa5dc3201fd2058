// The HEVC QP modulation's per-picture decisions (see hevc_qp_mod.h).
#include "encoder/hevc/hevc_qp_mod.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "encoder/flow/orvo_commands.h"
#include "encoder/hevc/hevc_lrme.h"
#include "encoder/ratecontrol/rc_records.h"

namespace {
// Turns a picture's statistics into QP-modulation words, written at fixed byte offsets into the
// caller's `mb`, `me` and `md` blocks. The modulation scales two threshold tables by the picture's
// activity, takes a QP floor from the number of thresholds in use, then derives de-ringing and
// strength from that floor. Later steps read words and state that earlier ones stored, so their
// order matters. Running values live in `sHevcQpModState`, several of them as one entry per `la`
// index, and a fresh picture restarts most of them. Separate helpers smooth tables and statistics,
// pack regions and decide static-area handling.
constexpr uint8_t kDering[8][8] = {{2, 2, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 3, 3},
                                   {2, 2, 2, 2, 2, 3, 4, 5}, {2, 2, 2, 2, 3, 4, 5, 6}, {2, 2, 2, 2, 3, 5, 6, 7},
                                   {2, 2, 2, 3, 4, 6, 7, 8}, {2, 2, 2, 3, 4, 6, 8, 9}};
// Rows follow the running rate value, columns the share of blocks counted in statistics word 4,
// 12.5 points a column. The 8-bit table below uses 5 points a column.
constexpr uint8_t kStrength10[8][8] = {{8, 8, 8, 8, 8, 7, 7, 6}, {8, 8, 8, 8, 7, 7, 6, 6}, {8, 8, 8, 7, 7, 6, 6, 5},
                                       {8, 8, 7, 7, 6, 6, 5, 5}, {8, 7, 7, 6, 6, 5, 5, 4}, {7, 7, 6, 6, 6, 5, 4, 3},
                                       {7, 6, 6, 6, 5, 4, 3, 2}, {6, 6, 6, 5, 4, 3, 2, 1}};
constexpr uint8_t kStrength8[8][8] = {{8, 8, 8, 8, 8, 8, 8, 8}, {8, 8, 8, 8, 8, 8, 8, 7}, {8, 8, 8, 8, 8, 8, 7, 6},
                                      {8, 8, 8, 8, 8, 7, 6, 5}, {8, 8, 8, 8, 7, 6, 5, 4}, {8, 8, 8, 7, 6, 5, 4, 3},
                                      {8, 8, 7, 6, 5, 4, 3, 2}, {8, 7, 6, 5, 4, 3, 2, 1}};
// By QP above the bit depth's offset, plus 12: the flat-area offset W and
// the mapped QP V.
constexpr uint8_t kFlatOffset[64] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  2,  3,
                                     4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 14, 15, 15, 16, 16,
                                     17, 17, 18, 18, 19, 19, 20, 20, 21, 21, 21, 21, 22, 22, 22, 22,
                                     22, 23, 23, 23, 23, 23, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25};
constexpr uint8_t kMappedQp[64] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  2,  3,
                                   4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 15, 16, 17, 18,
                                   18, 19, 20, 21, 21, 22, 22, 23, 24, 24, 25, 25, 26, 26, 26, 27,
                                   27, 27, 28, 28, 28, 29, 29, 29, 29, 29, 30, 30, 30, 30, 30, 30};

uint32_t get(const uint8_t* b, uint32_t at) { return orvoGet32(b, at); }
void put(uint8_t* b, uint32_t at, uint32_t v) { orvoPut32(b, at, v); }
void puti(uint8_t* b, uint32_t at, int32_t v) { orvoPut32(b, at, static_cast<uint32_t>(v)); }
// The shift by 12 gives QPs down to 12 below the offset their own entry; anything outside lands on
// the first or last of the 64 entries. A `v` of 20 reads entry 32.
uint32_t byQp(const uint8_t* table, int32_t v) { return table[v + 12 < 0 ? 0 : v + 12 > 63 ? 63 : v + 12]; }
int32_t mini(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t maxi(int32_t a, int32_t b) { return a > b ? a : b; }
}  // namespace

// Reads levels from words 3 to 258 and their bins' occupancy from words 259 to 514. Empty bins
// repeat the last occupied level, and those before the first occupied bin get 0.
void HevcLevelTableFromBins(const uint32_t* bef, uint8_t* table) {
    uint32_t first = 0;
    for (uint32_t i = 0; i < 256; ++i)
        if (bef[259 + i]) {
            first = bef[3 + i];
            break;
        }
    // The first occupied bin limits the whole table: a first level of 4 caps later ones at 20, and
    // no cap exceeds 50, so a level fits its byte.
    const uint32_t cap = 5 * first < 50 ? 5 * first : 50;
    uint8_t last = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        if (bef[259 + i]) last = static_cast<uint8_t>(bef[3 + i] < cap ? bef[3 + i] : cap);
        table[i] = last;
    }
}

// Blends the new table with the one last written, rounding up: 13 and 10 give 12. Since the blend
// itself is saved, an old picture's weight halves each time.
void HevcLevelTable(sHevcQpModState& s, uint32_t frameNumber, uint8_t* mb) {
    for (uint32_t i = 0; i < 256; ++i)
        mb[204 + i] =
            s.savedTableSet ? static_cast<uint8_t>((s.levelTable[i] + s.savedTable[i] + 1) >> 1) : s.levelTable[i];
    // Frame 0 saves its table without raising the flag, so if the flag was clear the next picture
    // still goes out unblended.
    if (frameNumber != 0) s.savedTableSet = 1;
    memcpy(s.savedTable, mb + 204, 256);
}

// Steps a running offset by 4 to hold `c` between 75 and 85 percent of `b`; within that band it
// stays. The 64-bit products keep the percentages from overflowing.
void HevcAdaptiveOffset(sHevcQpModState& s, uint32_t a, uint32_t b, uint32_t c, uint32_t pictures, uint32_t blocks8x8,
                        bool deep, uint32_t transfer, int32_t qpStep) {
    s.adaptiveB = b;
    s.adaptiveC = c;
    // The lower bound is -48 when `deep` without transfer 18, otherwise -144.
    const int32_t lo = -16 * (deep && transfer != 18 ? 3 : 9);
    int32_t candidate;
    // After the first picture, a `b` below 0.75 percent of the 8x8 blocks is too small a sample to
    // steer by, and the offset returns to 0.
    if (pictures != 0 && (blocks8x8 == 0 || uint64_t{b} * 400 / blocks8x8 <= 2)) {
        candidate = 0;
    } else if (uint64_t{c} * 100 < uint64_t{b} * 75 || uint64_t{c} * 100 > uint64_t{b} * 85) {
        const bool down = uint64_t{c} * 100 < uint64_t{b} * 75;
        candidate = s.adaptiveOffset == 0 && transfer == 18 ? lo : s.adaptiveOffset + (down ? -4 : 4);
    } else {
        candidate = s.adaptiveOffset;
    }
    // A `qpStep` of 3 allows up to 48, 6 or more allows 80, and a negative one 0. The upper bound
    // is thus never below the lower one.
    const int32_t up = maxi(qpStep < 6 ? 16 * qpStep : 80, 0);
    s.adaptiveOffset = mini(maxi(candidate, lo), up);
    s.adaptiveFactor = blocks8x8 ? static_cast<uint32_t>(uint64_t{a} * 4 / blocks8x8) : 0;
}

void HevcTakePictureStats(uint32_t* w, const uint32_t* seb, bool fresh) {
    if (fresh) {
        memcpy(w, seb, 5 * sizeof *w);
        return;
    }
    // Each side is halved before the sum so it cannot overflow 32 bits; the cost is a dropped
    // remainder, 3 and 5 giving 3.
    for (uint32_t k : {0u, 3u, 4u}) w[k] = seb[k] / 2 + w[k] / 2;
    // Word 1 is signed. Halved as unsigned, a small negative value would become a huge positive
    // one.
    w[1] = static_cast<uint32_t>(static_cast<int32_t>(seb[1]) / 2 + static_cast<int32_t>(w[1]) / 2);
    w[2] = seb[2];
}

namespace {
// Activity, counts and thresholds (their MbInput words).
sHevcQpModCounts thresholds(const sHevcQpModInputs& in, sHevcQpModState& s, uint8_t* mb, bool fresh, int32_t* A,
                            uint32_t* B) {
    // A reference into the state: changing `R` updates the activity the next picture averages
    // with. A given hint is written to the block but leaves `R` alone.
    uint32_t& R = s.activity[in.la & 1];
    if (in.activityHint == -1) {
        R = fresh ? 1000 : ((in.blocks ? s.varSumLast[in.la & 1] / in.blocks : 0) + R + 1) / 2;
        if (in.tenBit && R < 50) R = 50;
        put(mb, 112, R);
    } else {
        put(mb, 112, static_cast<uint32_t>(in.activityHint));
    }
    sHevcQpModCounts n{4, 6, R};
    if (!fresh) {
        // More activity allows more thresholds, and each `drl` step takes one away: an activity of
        // 50 gives 4, less a `drl` of 1 leaves 3.
        const int32_t a = mini(static_cast<int32_t>((R + 7) / 14), 7) - static_cast<int32_t>(in.drl);
        n.countA = static_cast<uint32_t>(maxi(a, 0));
        n.countB = 8;
    }
    if (in.lowRateVariant) {
        const float b = in.bitsPerPixel;
        n.countA = b <= 0.05f ? 0 : b <= 0.073f ? 1 : b <= 0.091f ? 2 : 3;
    }
    // Comes last because it overrides the counts chosen above and replaces the picture's activity
    // with a fixed scale of 128.
    if (in.external) n = {16, 8, 128};
    const int32_t* ta = HevcQpLutTableA(in.external);
    const int32_t* tb = HevcQpLutTableB(in.external);
    // A 10-bit threshold below 30 ends the list.
    bool ended = false;
    for (uint32_t i = 0; i < 16; ++i) {
        int32_t v = -1;
        if (!ended && i < n.countA && ta[i] >= 0) {
            // Table entries are in 1/1024 of the scale, rounded: entry 512 at scale 1000 gives
            // 500. Unused entries become -1, the mark the QP floor's count stops at.
            v = (ta[i] * static_cast<int32_t>(n.scale) + 512) >> 10;
            if (in.tenBit && !in.external && v < 30) v = -1, ended = true;
        }
        A[i] = v;
        puti(mb, 16 + 4 * i, v);
    }
    for (uint32_t j = 0; j < 8; ++j) {
        // Unused entries take 0xFFFF here, not -1, as these are compared as unsigned upper
        // thresholds.
        B[j] = j < n.countB && tb[j] >= 0 ? (static_cast<uint32_t>(tb[j]) * n.scale + 512) >> 10 : 0xFFFF;
        put(mb, 80 + 4 * j, B[j]);
    }
    return n;
}
}  // namespace

sHevcQpModCounts HevcQpModulation(const sHevcQpModInputs& in, sHevcQpModState& s, uint8_t* mb, uint8_t* me,
                                  uint8_t* md) {
    const bool fresh = in.frameNumber == 0 || in.resetRc;
    const uint32_t la = in.la & 1, n = in.blocks;
    const int32_t qp = static_cast<int32_t>(in.qp), bd = static_cast<int32_t>(in.qpBdOffset);
    int32_t A[16];
    uint32_t B[8];
    const sHevcQpModCounts counts = thresholds(in, s, mb, fresh, A, B);
    // A default, replaced below once a picture that is not fresh has a flat-block share.
    put(md, 36, 1);
    // Activity class: the thresholds around the picture's activity.
    const uint32_t t = in.activityHint != -1 ? static_cast<uint32_t>(in.activityHint) : n ? s.varSumLast[la] / n : 0;
    int32_t cls = 0;
    if (in.external && t) {
        for (uint32_t j = 0; j < 8; ++j) cls += B[j] < t;
        // The 64-bit comparison keeps an unused -1 below the activity; as unsigned it would count
        // as above it.
        for (uint32_t i = 0; i < 16; ++i) cls -= A[i] > static_cast<int64_t>(t);
    }
    puti(me, 1052, cls);
    s.activityClass = static_cast<uint32_t>(cls);
    if (fresh) s.flatRefQp = in.qp;
    // The QP floor below the used thresholds.
    int32_t k = 0;
    while (k < 16 && A[k] != -1) ++k;
    // Each threshold in use lowers the floor by one: QP 30 with four gives 26, and word 176
    // becomes 3.
    const int32_t F = maxi(qp - k, 0);
    // With all 16 thresholds in use the word is not written here and keeps what the block held,
    // which the later read picks up.
    if (k < 16) puti(mb, 176, k - 1);
    int32_t M = F;
    const int32_t u = static_cast<int32_t>(in.drl);
    if (!in.flatArea) {
        puti(me, 44, F);
    } else {
        const int32_t v = qp - bd, w = static_cast<int32_t>(byQp(kFlatOffset, v));
        // Moves from the table's offset at `drl` 0 to the QP itself at 7. With no bit-depth
        // offset, QP 32 has offset 22, so a `drl` of 3 gives 22 + floor(30 / 7) = 26.
        const int32_t flat = bd + w + static_cast<int32_t>(floor(u * (v - w) / 7.0));
        if (in.perceptual) puti(me, 56, flat);
        M = mini(F, flat);
        puti(me, 44, M);
        puti(mb, 180, M);
        s.flatQp[la] = static_cast<uint32_t>(M);
        const int32_t bias = static_cast<int32_t>(s.picStats[la][1]), b = bias / 16;
        // Outside transfer 18 a negative bias fades as `drl` nears 7: a bias of -112 gives -7, and
        // a `drl` of 3 reduces it to -4.
        puti(me, 48, bias < -15 && in.transfer != 18 ? b * (7 - u) / 7 : b);
    }
    if (!fresh && n) {
        const double share = static_cast<double>(s.flatCount[la]) / n;
        const int32_t ref = static_cast<int32_t>(s.flatRefQp);
        // The exponential weight runs from 0 with no flat blocks to 1 with all flat, staying small
        // at first. At half, the weight is 1/9, so reference 20 and QP 40 give 22, still capped by
        // the floor.
        puti(me, 40, mini(F, ref + static_cast<int32_t>((pow(64.0, share) - 1) / 63 * (qp - ref))));
        const uint32_t cl = share < 0.125 ? 0 : share < 0.25 ? 1 : 2;
        put(md, 36, cl);
        put(mb, 184, cl);
    }
    // The threshold at the floor and the distances from it.
    const int32_t k1 = static_cast<int32_t>(get(mb, 176));
    uint32_t at;
    if (in.tenBit) {
        at = k1 < 0 ? s.activity[la] : static_cast<uint32_t>(A[k1 > 15 ? 15 : k1]);
        puti(mb, 176, maxi(k1, 0));
    } else {
        at = k1 < 0 ? 0 : static_cast<uint32_t>(A[k1 > 15 ? 15 : k1]);
    }
    put(mb, 164, at);
    const int32_t m176 = static_cast<int32_t>(get(mb, 176));
    const bool floorFlag = in.flatArea && m176 >= 1 && qp != M + m176;
    put(mb, 160, floorFlag);
    int32_t dist = qp - M - m176;
    const uint64_t c4pct = n ? uint64_t{s.picStats[la][4]} * 100 / n : 0;
    // The larger cut needs a threshold of at least 13, so its result stays at 1 or more.
    put(mb, 172, floorFlag && at >= 13 && c4pct < 31 ? at - 12 : at - 3);
    // The running rate value and its row of the tables.
    if (fresh) s.rateValue = 100;
    else if (!in.intra) {
        // The divisor is held to at least 1, so a `rateB` close to or above `rateA` cannot produce
        // a zero or negative quotient.
        const double d = in.rateA > in.rateB + 1 ? in.rateA - in.rateB : 1;
        const double g = floor(in.rateA / d * in.rateC);
        // With 300, 100 and 100 for the rates the new value is 150; averaged with a former 100 it
        // gives 125, which selects row 2. Intra pictures leave the value untouched.
        s.rateValue = static_cast<uint32_t>((g < 1000 ? g : 1000) / 2) + s.rateValue / 2;
    }
    const uint32_t r = fresh ? 2 : s.rateValue >= 400 ? 7 : s.rateValue / 50;
    // De-ringing.
    const double c1 = s.picStats[la][0], c2 = s.picStats[la][2];
    // One column per 5 percent of the blocks, with 35 percent and above sharing the last.
    const uint32_t col = n ? static_cast<uint32_t>(mini(static_cast<int32_t>(20 * c1 / n), 7)) : 0;
    const double p = n ? 100 * c1 / n : 0, e = n ? c2 / n * p : 0;
    float& L = s.deringLevel;
    // Rises quickly and falls slowly: a level of 4 jumps to 9, then climbs by 1 to at most 12.
    // Once the measure drops below 4 it loses a quarter per picture down to 9, and from there
    // moves a quarter of the way to the table's value.
    if (e >= 4) L = L + 1 < 9 ? 9 : L + 1 > 12 ? 12 : L + 1;
    else if (L > 9) L -= 0.25f;
    else L = 0.75f * L + 0.25f * kDering[r][col];
    put(me, 32, static_cast<uint32_t>(floor(L + 0.5)));
    // Modulation strength.
    uint32_t strength = 0;
    if (in.optionB) {
        const double q = static_cast<double>(c4pct);
        if (in.tenBit) strength = kStrength10[r][mini(static_cast<int32_t>(0.08 * q), 7)];
        else strength = q >= 41 ? 0 : kStrength8[r][mini(static_cast<int32_t>(0.2 * q), 7)];
        put(mb, 192, strength);
    }
    // Scales the distance in eighths: strength 6 over a distance of 7 gives 5, strength 8 keeps it
    // whole.
    puti(mb, 168, in.optionB ? static_cast<int32_t>(strength) * dist / 8 : 0);
    const double c3 = n ? static_cast<double>(s.picStats[la][3]) / n : 0;
    put(me, 36, c3 < 0.5 ? 0 : c3 < 0.75 ? 2 : 3);
    uint32_t mapped = in.qpBdOffset + byQp(kMappedQp, qp - bd);
    // The check for at least 3 keeps the reduced QP from going below the bit depth's offset.
    if (mapped - in.qpBdOffset >= 3 && in.tenBit && in.transfer == 18 && !in.fixedPRps) mapped -= 3;
    put(me, 60, mapped);
    return counts;
}

// Packs the regions with confidence above 600 to the front and records the box around them. Ten
// records of 64 bytes from 136 end at 776, and ten rectangles of 24 bytes from there end at the
// count word 1016, so the limit of 10 must hold.
void HevcSelectRegions(const uint8_t* rects, const sZerxRect* blocks, uint32_t count, uint8_t* me) {
    constexpr uint32_t kRectBytes = 64, kConfidence = 8, kNeeded = 600;
    // The box's top-left starts from the values already in the block, so the caller must set them
    // beforehand; with no region kept they go back unchanged.
    uint32_t n = 0, x0 = get(me, 1024), y0 = get(me, 1028), x1 = 0, y1 = 0;
    auto lower = [](uint32_t& v, int32_t w) {
        // Negative coordinates are ignored, as the cast would turn them into very large ones.
        if (w >= 0 && static_cast<uint32_t>(w) < v) v = static_cast<uint32_t>(w);
    };
    auto higher = [](uint32_t& v, int32_t w) {
        if (w >= 0 && static_cast<uint32_t>(w) > v) v = static_cast<uint32_t>(w);
    };
    for (uint32_t i = 0; i < count && i < 10; ++i) {
        const uint8_t* r = rects + kRectBytes * i;
        if (static_cast<int32_t>(get(r, kConfidence)) <= static_cast<int32_t>(kNeeded)) continue;
        const sZerxRect& b = blocks[i];
        memcpy(me + 136 + kRectBytes * n, r, kRectBytes);
        memcpy(me + 776 + 24 * n, &b, 24);
        lower(x0, b.iX0);
        lower(y0, b.iY0);
        higher(x1, b.iX1);
        higher(y1, b.iY1);
        ++n;
    }
    put(me, 1016, n);
    put(me, 1024, x0);
    put(me, 1028, y0);
    put(me, 1032, x1);
    put(me, 1036, y1);
}

// The first matching rule wins: a rate-control reset overrules all, and a due new map comes before
// keeping the current one.
uint32_t HevcStaticAreaAction(const sHevcStaticAreaState& s, const sHevcStaticAreaPicture& p) {
    if (p.resetRc) return kStaticAreaNone;
    const bool layerZero = !s.hierarchical || p.temporalId == 0;
    if (s.counter >= 3 && p.pSlice && layerZero) return kStaticAreaNewMap;
    if (p.intra && p.frameNumber != 0) return kStaticAreaIntraMap;
    // In a hierarchical stream layer 0 keeps the map, and a higher layer does so only directly
    // next to its anchor after an intra picture.
    if (p.pSlice && (s.hierarchical ? p.temporalId == 0 || (p.anchorDistance == 1 && s.prevIntra) : s.prevIntra))
        return kStaticAreaKeep;
    return kStaticAreaNone;
}

// Gives 63 when there is no rate-control record, the picture is intra, or either class has fewer
// than 2 frames counted.
uint32_t HevcStaticAreaQpLimit(const sCRCContext* rc, bool intra) {
    if (!rc || intra) return 63;
    auto frames = [rc](int k) {
        return rc->classSlotCounts[k][0] + rc->classSlotCounts[k][1] + rc->classSlotCounts[k][2];
    };
    if (frames(0) < 2 || frames(1) < 2) return 63;
    // Three QPs per unit of ratio below 8: a ratio near 6 gives about 6, 4 or less gives 12, 8 or
    // more gives 0. The 0.1 avoids a division by zero.
    const double v = floor((8 - rc->classRateFactor[0] / (rc->classRateFactor[1] + 0.1)) * 12 * 0.25);
    return v < 0 ? 0 : v > 12 ? 12 : static_cast<uint32_t>(v);
}

int32_t HevcStaticAreaBoundStep(int32_t step, bool dataRateLimits, int32_t startQp) {
    if (step < 0) return 0;
    if (!dataRateLimits) return step > 12 ? 12 : step;
    // By start QP: 6 up to 27, one less every four QPs, 0 from 48.
    const int32_t q = startQp < 0 ? 0 : startQp > 63 ? 63 : startQp;
    // Start QP 40 gives 5 - 12 / 4 = 2, so a step of 4 is cut to 2.
    const int32_t cap = q < 28 ? 6 : q >= 48 ? 0 : 5 - (q - 28) / 4;
    return step < cap ? step : cap;
}

// Collects the first and last column of a one-bit-per-block map into one bit per row; row 40 goes
// to word 1, bit 8.
void HevcStaticBorder(const uint32_t* map, uint32_t rows, uint32_t wordsPerRow, uint32_t lastColumn, uint32_t* first,
                      uint32_t* last) {
    constexpr uint32_t kMapWords = 1088;
    for (uint32_t i = 0; i < 3; ++i) first[i] = last[i] = 0;
    // 96 rows fill the three output words, and the word check keeps reads within the map. Rows not
    // reached stay 0 from the clearing above.
    for (uint32_t r = 0; r < rows && r < 96 && r * wordsPerRow + lastColumn / 32 < kMapWords; ++r) {
        first[r / 32] |= (map[r * wordsPerRow] & 1) << (r % 32);
        // Column 119 is bit 23 of the row's word 3.
        last[r / 32] |= ((map[r * wordsPerRow + lastColumn / 32] >> (lastColumn % 32)) & 1) << (r % 32);
    }
}
