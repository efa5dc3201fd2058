/*
 * Turns per-tile phase detection statistics into one defocus result per tile, all of it held in a
 * shared Context byte buffer. BuildHistograms fills the bin histograms and gain records;
 * ResolveWindows then reads the histograms and GainAndFlare the gain records. MergeTiles has to
 * run after both, since it combines their window results, gain records and flare level into tile
 * flags and defocus. ProcessShiftMap is a separate path that derives the same tile records
 * straight from an input image of 16-bit shifts. It ends in ApplyWeightMap, which only changes the
 * map weight of tiles already stored.
 */
#include <math.h>
#include <string.h>

#include "camera/algorithms/pdaf/pdaf_engine.h"
#include "camera/algorithms/pdaf/pdaf_engine_walk.h"

namespace PDAF {
namespace PixelEngine {

using camera_bytes::Arg;
using camera_bytes::Put;

namespace {

// Trust given to each bin, highest at the outer bins and lowest in the middle; it scales both the
// texture test's class sum and the weights in ResolveHistogram.
constexpr uint32_t kClassWeight[kBins] = {4, 4, 3, 2, 1, 1, 1, 1, 1, 1, 2, 3, 4, 4};
// Part of each bin's mass that counts as low side; the rest, 1 minus this, is high side. Bins 6 to
// 9 ramp from 0.75 to 0.125, so mass moving across the middle shifts the balance gradually.
constexpr float kLowShare[kBins] = {1, 1, 1, 1, 1, 1, 0.75f, 0.5f, 0.25f, 0.125f, 0, 0, 0, 0};

// Saturating conversion, because casting an out-of-range float to an integer is undefined. The
// negated test also sends NaN to 0, and 4294967040 is the largest float below 2^32.
uint32_t toU32(float v) {
    if (!(v > 0)) return 0;
    return v >= 4294967040.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN becomes 0 and the ends
// saturate, which keeps the final cast in range.
int32_t roundAway(float v) {
    if (v != v) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v < 0 ? v - 0.5f : v + 0.5f);
}

// Multiplies as unsigned so that overflow wraps instead of being undefined; mul32 and add32 do the
// same for 32 bits.
int64_t mul64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int32_t mul32(int32_t a, uint32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * b); }
int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Byte position of a window result: one block of kMaxTiles records per window set, indexed by the
// window's top left tile. The modulo keeps a large index inside its own set.
uint32_t windowAt(uint32_t set, uint32_t index) {
    return ctx::kOutput + out::kWindows + set * ctx::kMaxTiles * out::kWindowBytes +
           (index % ctx::kMaxTiles) * out::kWindowBytes;
}

BinHistogram readHist(const Context& c, uint32_t t) {
    BinHistogram h;
    memcpy(&h, c.bytes + ctx::kBinHist + ctx::kBinHistBytes * (t % ctx::kMaxTiles), sizeof h);
    return h;
}

void writeHist(Context& c, uint32_t t, const BinHistogram& h) {
    memcpy(c.bytes + ctx::kBinHist + ctx::kBinHistBytes * (t % ctx::kMaxTiles), &h, sizeof h);
}

WindowResult readWindow(const Context& c, uint32_t set, uint32_t index) {
    WindowResult w;
    memcpy(&w, c.bytes + windowAt(set, index), sizeof w);
    return w;
}

void writeWindow(Context& c, uint32_t set, uint32_t index, const WindowResult& w) {
    memcpy(c.bytes + windowAt(set, index), &w, sizeof w);
}

GainRecord readGain(const Context& c, uint32_t at) {
    GainRecord g;
    memcpy(&g, c.bytes + at, sizeof g);
    return g;
}

uint32_t outputGainAt(uint32_t t) { return ctx::kOutput + out::kGain + out::kGainBytes * (t % ctx::kMaxTiles); }

}  // namespace

// Rescales each tile's bins to a common scale, removes the disparity offset, and derives a weight
// and a defocus value per bin plus a texture flag. Both work areas are cleared for all kMaxTiles
// first, so tiles beyond the current count hold zeros rather than old data.
void BuildHistograms(Context* c) {
    memset(c->bytes + ctx::kBinHist, 0, ctx::kMaxTiles * ctx::kBinHistBytes);
    memset(c->bytes + ctx::kGainWork, 0, ctx::kMaxTiles * out::kGainBytes);
    const float offset = c->Get<float>(ctx::kDisparityOffset), scale = c->Get<float>(ctx::kDefocusScale),
                gain = c->Get<float>(ctx::kDefocusGain), binWeightScale = c->Get<float>(ctx::kBinWeightScale);
    // The offset becomes fixed point with 12 fraction bits, so 0.5 is 2048. NaN or a magnitude too
    // large for the cast gives an offset of 0.
    const float wf = offset * 4096.0f;
    const int64_t w = wf == wf && fabsf(wf) < 9.0e15f ? static_cast<int64_t>(wf) : 0;
    int16_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = c->Get<int16_t>(ctx::kVariation + 2 * i);
    const uint32_t tiles = TileCount(*c);
    for (uint32_t t = 0; t < tiles; ++t) {
        TileStats s = TileStats::Read(*c, t);
        // The loop reads bins from s and writes them to n because the lower seven are mirrored; in
        // place, k = 0 would overwrite bin 0 before k = 6 reads it.
        TileStats n = s;
        // One common scale for the classes; the sharp image's disparity out.
        for (uint32_t k = 0; k < kBins; ++k) {
            const uint32_t src = k <= 6 ? 6 - k : k;
            const int64_t sigma = k <= 6 ? -1 : 1;
            // f equals (32 / m) squared, so the pairs are 1 and 32, 4 and 16, 16 and 8, 64 and 4.
            // As f multiplies both s1 and s2 it cancels in their ratio and only affects the
            // weight, while m and sigma set the size and sign of the disparity.
            int64_t f = 64, m = 4;
            if (k <= 1 || k >= 12) f = 1, m = 32;
            else if (k == 2 || k == 11) f = 4, m = 16;
            else if (k == 3 || k == 10) f = 16, m = 8;
            const int64_t s1 = s.bins[src].s1;
            // Offset times s1, rounded to a whole number. With w = 2048 and s1 = 100 this is
            // (204800 + 2048) >> 12 = 50. Taking it off s2 lowers the later ratio s2 / s1 by the
            // offset.
            const int64_t R = (mul64(w, s1) + 2048) >> 12;
            n.bins[k].mass = s.bins[src].mass;
            n.bins[k].s1 = mul64(f, s1);
            n.bins[k].s2 = mul64(f, mul64(sigma * m, s.bins[src].s2) - R);
        }
        n.Write(*c, t);
        BinHistogram h;
        memset(&h, 0, sizeof h);
        uint64_t classSum = 0, massSum = 0;
        for (uint32_t k = 0; k < kBins; ++k) {
            const int64_t s1 = n.bins[k].s1;
            const uint32_t weight = toU32(static_cast<float>(s1) / binWeightScale);
            h.weight[k] = weight;
            // s1 is the divisor below. A bin without weight keeps the zero mass and value from the
            // memset, so it adds nothing to later sums.
            if (weight != 0 && s1 != 0) {
                h.mass[k] = static_cast<uint32_t>(n.bins[k].mass);
                // The factor 256 keeps 8 fraction bits through the integer division; the float
                // expression below divides it out again before rounding.
                const int64_t ratio = mul64(256, n.bins[k].s2) / s1;
                h.value[k] = roundAway(scale * gain * static_cast<float>(ratio) / 256);
            } else {
                h.weight[k] = 0;
            }
            classSum += uint64_t{kClassWeight[k]} * h.weight[k];
            massSum += h.mass[k];
        }
        // Variation is relative to the mean, so a tile with no samples or a zero sum has none and
        // stays untextured.
        if (s.n != 0 && s.sum != 0) {
            const __int128 sum = s.sum;
            // Squared standard deviation over squared mean, times 10000, in 128 bits because the
            // products can outgrow 64. Samples 8 and 12 give n = 2, sum = 20, sumSq = 208, so (416
            // - 400) * 10000 / 400 = 400, which is 0.2 squared times 10000.
            const __int128 cv = ((static_cast<__int128>(s.sumSq) * s.n - sum * sum) * 10000) / (sum * sum);
            // Class-weighted bin weight per unit of mass, in sixteenths; a mass sum of zero
            // divides by 1 instead.
            const uint64_t mE = 16 * classSum / (massSum > 1 ? massSum : 1);
            auto below = [&](int16_t brk) { return brk == -1 || static_cast<int64_t>(mE) < brk; };
            // The breaks are tried in order and the first one above mE supplies the limit stored
            // after it. A break of -1 matches whatever mE is, and v[7] applies when none matches.
            const int16_t limit = below(v[0]) ? v[1] : below(v[2]) ? v[3] : below(v[4]) ? v[5] : v[7];
            h.textured = cv > limit;
        }
        writeHist(*c, t, h);
        GainRecord g;
        for (uint32_t k = 0; k < kChannels; ++k) {
            g.count[k] = s.channel[k].count;
            g.sumRef[k] = s.channel[k].sumRef;
            g.sumPix[k] = s.channel[k].sumPix;
        }
        memcpy(c->bytes + ctx::kGainWork + out::kGainBytes * t, &g, sizeof g);
    }
}

// Reduces one histogram, from a tile or a pooled window, to a count, a weight and a defocus in
// sixteenths. It computes a plain weighted mean and one that leans to the heavier side, then moves
// from the first to the second as the defocus grows. x sets how strong the lean can be.
void ResolveHistogram(const BinHistogram& H, WindowResult* R, float x) {
    float low = 0, high = 0;
    for (uint32_t k = 0; k < kBins; ++k) {
        low += static_cast<float>(H.mass[k]) * kLowShare[k];
        high += static_cast<float>(H.mass[k]) * (1 - kLowShare[k]);
    }
    // Balance of the two sides: 0 when equal, towards 1 when high dominates, towards -1 when low
    // does. Low 50 and high 100 give 0.5. The replacement divisor of 1 covers an empty histogram.
    const float skew = low <= high ? 1 - low / (high != 0 ? high : 1) : high / (low != 0 ? low : 1) - 1;
    const float a = fabsf(skew);
    // Skews up to 0.2 are ignored and those from 0.6 on count in full. A skew of 0.5 gives 0.3 /
    // 0.4 = 0.75, and with x = 1 the high side share C becomes 0.875.
    const float B = a <= 0.2f ? 0 : a >= 0.6f ? 1 : (a - 0.2f) / (0.6f - 0.2f);
    const float C = (1 + (skew < 0 ? -B * x : B * x)) * 0.5f;
    uint32_t baseSum = 0, adjSum = 0, cntSum = 0;
    int32_t E = 0, F = 0;
    // The end bins 0 and 13 influence the skew above but not the defocus, count or weight.
    for (uint32_t k = 1; k <= 12; ++k) {
        // Square root of the mass relative to 1024, capped at 1: a mass of 256 halves the bin's
        // weight, while more than 1024 earns nothing extra.
        const float m = powf(static_cast<float>(H.mass[k]) / 1024, 0.5f);
        const float base = (m < 1 ? m : 1) * (static_cast<float>(H.weight[k]) * static_cast<float>(kClassWeight[k]));
        // With C at 0.5 every bin is halved alike, so both means agree up to truncation; otherwise
        // bins on the favoured side keep more of their weight.
        const float adj = base * ((1 - C) * kLowShare[k] + C * (1 - kLowShare[k]));
        const uint32_t ub = toU32(base), ua = toU32(adj);
        baseSum += ub;
        adjSum += ua;
        cntSum += H.mass[k];
        E = add32(E, mul32(H.value[k], ub));
        F = add32(F, mul32(H.value[k], ua));
    }
    const int32_t G = baseSum ? static_cast<int32_t>(16 * int64_t{E} / int64_t{baseSum}) : E;
    R->texturedTiles = H.textured;
    memset(R->reserved, 0, sizeof R->reserved);
    // Without any weight there is no estimate, so the result is zeroed; texturedTiles is already
    // set and still tells the caller about texture.
    if (baseSum == 0) {
        R->count = R->weight = 0;
        R->defocus16 = 0;
        return;
    }
    R->count = (cntSum + 8) >> 4;
    R->weight = baseSum;
    R->defocus16 = G;
    // The leaning mean needs its own divisor; if its weights all truncated to zero, the plain mean
    // G stands.
    if (adjSum == 0) return;
    const int64_t Dv = 16 * int64_t{F} / int64_t{adjSum};
    const int64_t aD = Dv < 0 ? -Dv : Dv;
    if (aD <= 160) return;
    if (aD >= 320) {
        R->defocus16 = static_cast<int32_t>(Dv);
        return;
    }
    // Blend factor in 1/1024 between 160 and 320, that is 10 and 20 whole units of defocus. For aD
    // = 240 it is (245760 - 163840) / 160 = 512, an even mix of Dv and G, so the result has no
    // jump at either threshold.
    const int64_t t = (aD * 1024 - 163840) / 160;
    R->defocus16 = static_cast<int32_t>((t * Dv + (1024 - t) * G) >> 10);
}

// Resolves up to two window sets, each with its own size; a size below 1 turns the set off.
// Windows slide by one tile and are stored under their top left tile, so positions where the
// window would not fit get no result.
void ResolveWindows(Context* c) {
    const TileGrid grid = TileGrid::Of(*c);
    const float x = c->Get<float>(ctx::kAsymmetryGain);
    for (uint32_t i = 0; i < 2; ++i) {
        const int32_t W = c->Get<int32_t>(ctx::kWindowSize + 4 * i);
        if (W < 1) continue;
        // Single tiles are resolved without the texture filter used for larger windows; an
        // untextured tile still gets a result, with texturedTiles at 0.
        if (W == 1) {
            for (uint32_t t = 0; t < grid.x * grid.y; ++t) {
                WindowResult r;
                ResolveHistogram(readHist(*c, t), &r, x);
                writeWindow(*c, i, t, r);
            }
            continue;
        }
        const uint32_t h = static_cast<uint32_t>(W) < grid.y ? static_cast<uint32_t>(W) : grid.y;
        const uint32_t w = static_cast<uint32_t>(W) < grid.x ? static_cast<uint32_t>(W) : grid.x;
        if (h == 0 || w == 0) continue;
        for (uint32_t r = 0; r + h <= grid.y; ++r)
            for (uint32_t col = 0; col + w <= grid.x; ++col) {
                BinHistogram agg;
                memset(&agg, 0, sizeof agg);
                int32_t P[kBins] = {};
                for (uint32_t y = r; y < r + h; ++y)
                    for (uint32_t u = col; u < col + w; ++u) {
                        const BinHistogram t = readHist(*c, y * grid.x + u);
                        // Only textured tiles are pooled. Their number ends up in texturedTiles,
                        // which MergeTiles uses to decide how far the window may spread.
                        if (!t.textured) continue;
                        ++agg.textured;
                        for (uint32_t k = 0; k < kBins; ++k) {
                            agg.mass[k] += t.mass[k];
                            agg.weight[k] += t.weight[k];
                            P[k] = add32(P[k], mul32(t.value[k], t.weight[k]));
                        }
                    }
                for (uint32_t k = 0; k < kBins; ++k) {
                    const uint32_t wk = agg.weight[k];
                    if (wk == 0) continue;
                    // Pooled value is the weight-averaged tile value, rounded half away from zero.
                    // The half must take the sign of P because the division truncates: P = -7 with
                    // wk = 2 gives -8 / 2 = -4.
                    const int64_t half = wk >> 1;
                    agg.value[k] = static_cast<int32_t>((int64_t{P[k]} + (P[k] < 0 ? -half : half)) / int64_t{wk});
                }
                WindowResult out;
                ResolveHistogram(agg, &out, x);
                writeWindow(*c, i, r * grid.x + col, out);
            }
    }
}

// Largest relative difference between reference and pixel sums over the channels the layout uses:
// sums 110 and 100 give 0.1. Channels with a zero sum or at most 64 samples are skipped. The
// result is -1 when no channel qualifies or the layout is unknown, which callers must tell apart
// from a real error of 0.
float GainError(uint32_t layout, const GainRecord& g) {
    uint32_t used[4], n = 0;
    if (layout == 0) used[0] = 0, used[1] = 1, n = 2;
    else if (layout == 1 || layout == 3 || layout == 4) used[0] = 0, used[1] = 1, used[2] = 2, used[3] = 3, n = 4;
    else if (layout == 2) used[0] = 0, n = 1;
    else if (layout == 5) used[0] = 1, used[1] = 3, n = 2;
    else if (layout == 6) used[0] = 0, used[1] = 2, n = 2;
    float best = -1;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t k = used[i];
        if (g.sumRef[k] == 0 || g.sumPix[k] == 0 || g.count[k] <= 64) continue;
        const float e = fabsf(static_cast<float>(g.sumRef[k]) / static_cast<float>(g.sumPix[k]) - 1);
        if (e > best) best = e;
    }
    return best;
}

int CompareAscending(const float* a, const float* b) { return *a > *b ? 1 : *a < *b ? -1 : 0; }

// Publishes the gain records and, if enabled, grades flare from how the tile gain errors are
// distributed. The records must be copied first, since the errors are computed from the output
// copy.
void GainAndFlare(Context* c) {
    const uint32_t layout = c->Get<uint32_t>(ctx::kLayout);
    // Layouts 0 and 2 read at most channels 0 and 1 in GainError, so two are enough; the channels
    // left out are stored as zero.
    const uint32_t K = layout == 0 || layout == 2 ? 2 : 4;
    const uint32_t tiles = TileCount(*c);
    for (uint32_t t = 0; t < tiles; ++t) {
        const GainRecord w = readGain(*c, ctx::kGainWork + out::kGainBytes * t);
        GainRecord g;
        memset(&g, 0, sizeof g);
        for (uint32_t k = 0; k < K; ++k) {
            g.count[k] = w.count[k];
            g.sumRef[k] = w.sumRef[k];
            g.sumPix[k] = w.sumPix[k];
        }
        memcpy(c->bytes + outputGainAt(t), &g, sizeof g);
    }
    const uint32_t flare = ctx::kOutput + out::kFlare;
    memcpy(c->bytes + flare + out::kFlarePercent, c->bytes + ctx::kFlarePercent, 5);
    // The percentages are published either way. With flare off, the level in the output is left as
    // it was, and MergeTiles still reads it.
    if (!c->bytes[ctx::kFlareEnable]) return;
    float values[ctx::kMaxTiles];
    uint32_t count = 0;
    for (uint32_t t = 0; t < tiles && count < ctx::kMaxTiles; ++t) {
        const float g = GainError(layout, readGain(*c, outputGainAt(t)));
        // Tiles without a usable channel return -1 and are left out, so they do not pull the
        // percentiles down.
        if (g >= 0) values[count++] = g;
    }
    // Insertion sort: at most 128 values.
    for (uint32_t i = 1; i < count; ++i)
        for (uint32_t j = i; j > 0 && CompareAscending(&values[j - 1], &values[j]) > 0; --j) {
            const float v = values[j];
            values[j] = values[j - 1];
            values[j - 1] = v;
        }
    c->Set<uint16_t>(flare, static_cast<uint16_t>(count));
    for (uint32_t i = 0; i < count; ++i) c->Set<float>(flare + out::kFlareValues + 4 * i, values[i]);
    float pct[5] = {};
    if (count > 0)
        for (uint32_t j = 0; j < 5; ++j) {
            // Rounded rank in the sorted list: 50 percent of 10 values gives 550 / 100 = 5. At 100
            // percent the rank is 10, one past the end, hence the clamp to 9.
            uint32_t idx = (uint32_t{c->bytes[ctx::kFlarePercent + j]} * count + 50) / 100;
            if (idx > count - 1) idx = count - 1;
            pct[j] = values[idx];
            c->Set<float>(flare + out::kFlarePercentile + 4 * j, pct[j]);
        }
    uint8_t level = 0;
    // Levels are climbed in order and the first one missed ends the climb, so level 3 requires 1
    // and 2 as well. All five percentiles must reach their limits, and a negative or NaN limit
    // makes its level unreachable.
    for (uint32_t L = 1; L <= 4; ++L) {
        bool reached = true;
        for (uint32_t j = 0; j < 5; ++j) {
            const float limit = c->Get<float>(ctx::kFlareLevelLimits + 20 * (L - 1) + 4 * j);
            if (!(limit >= 0 && limit <= pct[j])) reached = false;
        }
        if (!reached) break;
        level = static_cast<uint8_t>(L);
    }
    c->bytes[flare + out::kFlareLevel] = level;
}

// Flags each window result and writes it to the tiles. A set of size 1 replaces whole tile
// records; a larger set merges into whatever the tiles hold at that point, so the order of the two
// sets matters.
void MergeTiles(Context* c) {
    const TileGrid grid = TileGrid::Of(*c);
    const uint32_t layout = c->Get<uint32_t>(ctx::kLayout);
    const bool gainCheck = c->bytes[ctx::kGainErrorCheck] != 0;
    const float limit = c->Get<float>(ctx::kGainErrorLimit), limitFlare = c->Get<float>(ctx::kGainErrorLimit + 4);
    const uint8_t level = c->bytes[ctx::kOutput + out::kFlare + out::kFlareLevel];
    // Once flare is detected the stricter of the two limits applies.
    const float gainLimit = !gainCheck ? 0 : level > 0 ? (limit < limitFlare ? limit : limitFlare) : limit;
    // Half the value that BuildHistograms gives a bin whose s2 is zero; the weak check below is
    // strictest around this defocus.
    const float P = c->Get<float>(ctx::kDisparityOffset) * c->Get<float>(ctx::kDefocusScale) *
                    c->Get<float>(ctx::kDefocusGain) * -0.5f;
    const bool textureCheck = c->bytes[ctx::kTextureCheck] != 0, rangeCheck = c->bytes[ctx::kRangeCheck] != 0;
    const int32_t focus = c->Get<int32_t>(ctx::kFocusPosition);
    const int32_t minPos = c->Get<int32_t>(ctx::kMinPosition), maxPos = c->Get<int32_t>(ctx::kMinPosition + 4);
    const bool override = c->bytes[ctx::kOverrideInvalid] != 0;
    const uint8_t mergeMode = c->bytes[ctx::kMergeMode];
    for (uint32_t i = 0; i < 2; ++i) {
        const int32_t W = c->Get<int32_t>(ctx::kWindowSize + 4 * i);
        // A window larger than the grid has clipped results but merges
        // nowhere: its block would not be W x W tiles.
        if (W < 1 || static_cast<uint32_t>(W) > grid.y || static_cast<uint32_t>(W) > grid.x) continue;
        const uint32_t h = static_cast<uint32_t>(W), w = h;
        const uint32_t weakAt = ctx::kWeakCheck + ctx::kWeakBytes * i;
        const bool weakOn = c->bytes[weakAt] != 0;
        const uint32_t divisor = c->Get<uint32_t>(weakAt + 4), strength = c->Get<uint32_t>(weakAt + 8),
                       minWeight = c->Get<uint32_t>(weakAt + 12), minCount = c->Get<uint32_t>(weakAt + 16);
        for (uint32_t r = 0; r + h <= grid.y; ++r)
            for (uint32_t col = 0; col + w <= grid.x; ++col) {
                const uint32_t at = r * grid.x + col;
                const WindowResult R = readWindow(*c, i, at);
                const float D = static_cast<float>(R.defocus16) / 16;
                // The gain error comes from the top left tile alone, even for a larger window, so
                // for those it does not reject the window; the tiles' own GAIN_ERROR flags are
                // tested further down.
                GainRecord gr = readGain(*c, outputGainAt(at));
                const float g = GainError(layout, gr);
                uint8_t f = 0;
                if (textureCheck && R.texturedTiles == 0) f |= NO_TEXTURE;
                if (rangeCheck) {
                    const float target = D + static_cast<float>(focus);
                    // The lower bound is only tested down to a defocus of -64 (-1024 sixteenths);
                    // a result further below is not flagged by it.
                    if (target >= static_cast<float>(maxPos) ||
                        (R.defocus16 >= -1024 && target <= static_cast<float>(minPos)))
                        f |= OUT_OF_RANGE;
                }
                if (weakOn) {
                    const uint32_t cnt = R.count / (divisor > 1 ? divisor : 1);
                    const float a = fabsf(D - P);
                    // Required strength falls from 40 near P to 10 beyond a distance of 32, in
                    // straight lines between. A distance of 12 gives t = 0.5 and k = 30.
                    float k = 10;
                    if (a <= 8) {
                        k = 40;
                    } else if (a <= 16) {
                        const float t = (a - 8) / 8;
                        k = 20 * t + 40 * (1 - t);
                    } else if (a <= 32) {
                        const float t = (a - 16) / 16;
                        k = 10 * t + 20 * (1 - t);
                    }
                    // The demand grows with the square root of the count, and strength is in
                    // 1/256. With k = 30, cnt = 100 and strength = 256 the weight must be at least
                    // 300. The second test flags a result only when weight and count are both
                    // under their minimum.
                    const uint32_t need = strength * toU32(k * powf(static_cast<float>(cnt), 0.5f) + 0.5f);
                    if (R.weight < need >> 8 || (R.weight < minWeight && cnt < minCount)) f |= WEAK;
                }
                // A gain error of -1, meaning not measurable, stays below any limit that is zero
                // or more.
                if (gainCheck && g >= gainLimit) f |= GAIN_ERROR;
                const uint8_t bad = f & (NO_TEXTURE | OUT_OF_RANGE | WEAK | GAIN_ERROR);
                if (W == 1) {
                    TileResult t = c->Tile(at);
                    t.count = R.count;
                    t.weight = R.weight;
                    t.defocus = D;
                    t.gainError = g;
                    t.fusionWeight = 0;
                    t.flags = static_cast<uint8_t>(bad | (i << 6) | (bad ? 0 : VALID));
                    memset(t.reserved0, 0, sizeof t.reserved0);
                    c->SetTile(at, t);
                    continue;
                }
                if (f & (NO_TEXTURE | OUT_OF_RANGE | WEAK)) continue;
                // When more than half the window is textured it may also fill its untextured
                // tiles; for 3 x 3 that takes 5, as 9 / 2 is 4. Otherwise they are skipped, like
                // tiles with a gain error, unless override is set.
                const uint8_t blocking = R.texturedTiles > h * w / 2 ? GAIN_ERROR : (NO_TEXTURE | GAIN_ERROR);
                for (uint32_t y = r; y < r + h; ++y)
                    for (uint32_t u = col; u < col + w; ++u) {
                        TileResult t = c->Tile(y * grid.x + u);
                        if (!override && (t.flags & blocking)) continue;
                        const bool valid = t.flags & VALID;
                        bool replace = !valid;
                        // Tiles without a valid result are always filled. For valid ones mode 0
                        // keeps the larger defocus, mode 1 the smaller, and other modes leave them
                        // alone.
                        if (mergeMode == 0) replace = replace || t.defocus < D;
                        else if (mergeMode == 1) replace = replace || t.defocus > D;
                        if (!replace) continue;
                        t.count = R.count;
                        t.weight = R.weight;
                        t.defocus = D;
                        // OUT_OF_RANGE and WEAK described the result being replaced, so they are
                        // dropped, while the texture and gain flags still hold for the tile. The
                        // window set index goes in at bit 6.
                        t.flags =
                            static_cast<uint8_t>((t.flags & (NO_TEXTURE | SUPERSEDED | GAIN_ERROR)) | VALID | (i << 6));
                        c->SetTile(y * grid.x + u, t);
                    }
            }
    }
}

// Averages the weight map under each tile and stretches the range from low to high onto 0 to 255.
// Only mapWeight is changed, so the tile records must be complete before this runs.
void ApplyWeightMap(Context* c) {
    if (!c->bytes[ctx::kWeightMapEnable]) return;
    const int32_t low = c->bytes[ctx::kWeightMapLow], high = c->bytes[ctx::kWeightMapHigh];
    int32_t d = high - low;
    if (d == 0) d = 1;
    // Rounded 65536 / d. With low 50 and high 150 it is 655, and an average of 100 gives 50 * 655
    // >> 8 = 127. Equal bounds use d = 1, which acts as a threshold just above low.
    const int64_t gain = (65536 + d / 2) / d;
    auto conv = [](int64_t x) -> uint8_t { return x < 0 ? 0 : x >= 65536 ? 255 : static_cast<uint8_t>(x >> 8); };
    // Weight of tiles that miss the map, the same as an average of 0 gives; the column case below
    // reaches it through avg = 0.
    const uint8_t outside = conv(-low * gain);
    const uint32_t stride = c->Get<uint16_t>(ctx::kMapWidth + 4);
    // The map is cut to its area of the context and to its row stride.
    uint32_t width = c->Get<uint16_t>(ctx::kMapWidth), height = c->Get<uint16_t>(ctx::kMapWidth + 2);
    // Together these cuts keep y * stride + x inside the kWeightMapBytes area, and the zero stride
    // test also avoids a division by zero.
    if (width > stride) width = stride;
    if (stride == 0) height = 0;
    else if (height > ctx::kWeightMapBytes / stride) height = ctx::kWeightMapBytes / stride;
    const int64_t x0 = c->Get<int32_t>(ctx::kMapX0), y0 = c->Get<int32_t>(ctx::kMapX0 + 4);
    const int64_t sx = c->Get<int32_t>(ctx::kMapX0 + 8), sy = c->Get<int32_t>(ctx::kMapX0 + 12);
    const TileGrid grid = TileGrid::Of(*c);
    // Positions are in 1/256 of a sample; the start is rounded down and the exclusive end up, so
    // partly covered samples count. Start 384 and step 512 give 1 to 4, samples 1, 2 and 3. An
    // empty span shows as to <= from.
    auto range = [](int64_t p, int64_t step, uint32_t size, int64_t& from, int64_t& to) {
        from = p >> 8;
        to = (p + step + 255) >> 8;
        if (to > size) to = size;
        if (from < 0) from = 0;
    };
    for (uint32_t i = 0; i < grid.y; ++i) {
        int64_t r0, r1;
        range(y0 + int64_t{i} * sy, sy, height, r0, r1);
        for (uint32_t j = 0; j < grid.x; ++j) {
            TileResult t = c->Tile(i * grid.x + j);
            if (r1 <= r0) {
                t.mapWeight = outside;
                c->SetTile(i * grid.x + j, t);
                continue;
            }
            int64_t c0, c1;
            range(x0 + int64_t{j} * sx, sx, width, c0, c1);
            int64_t avg = 0;
            if (c1 > c0) {
                int64_t sum = 0;
                for (int64_t y = r0; y < r1; ++y)
                    for (int64_t x = c0; x < c1; ++x) {
                        const int32_t b = c->bytes[ctx::kWeightMap + y * stride + x];
                        // Samples under low are raised to it before averaging, so a very dark spot
                        // cannot cancel brighter ones.
                        sum += b > low ? b : low;
                    }
                avg = sum / ((c1 - c0) * (r1 - r0));
            }
            t.mapWeight = conv((avg - low) * gain);
            c->SetTile(i * grid.x + j, t);
        }
    }
}

// Sorts the shift samples of each tile into 14 bins by sign and magnitude, then takes a trimmed
// mean over neighbouring tiles as the disparity. With no input or a zero tile size the cleared
// histograms stay empty and the tiles are still written.
void ProcessShiftMap(const uint8_t* input, size_t size, Context* c) {
    uint8_t* hist = c->bytes + ctx::kShiftMapHist;
    memset(hist, 0, ctx::kMaxTiles * ctx::kShiftMapHistBytes);
    const TileGrid grid = TileGrid::Of(*c);
    const uint32_t c0 = c->Get<uint16_t>(ctx::kSmColStart), r0 = c->Get<uint16_t>(ctx::kSmColStart + 2);
    const uint32_t c1 = c->Get<uint16_t>(ctx::kSmColStart + 4), r1 = c->Get<uint16_t>(ctx::kSmColStart + 6);
    const uint32_t stride = c->Get<uint16_t>(ctx::kSmStride), offset = c->Get<uint32_t>(ctx::kSmOffset);
    const uint32_t tc = c->Get<uint16_t>(ctx::kSmTileCols), trw = c->Get<uint16_t>(ctx::kSmTileCols + 2);
    const int32_t bias = c->Get<int16_t>(ctx::kShiftMapBias);
    if (input && tc && trw)
        for (uint32_t y = r0; y < r1; ++y) {
            const uint32_t row = (y - r0) / trw;
            if (row >= grid.y) break;  // the map window is cut to the grid
            for (uint32_t x = c0; x < c1; ++x) {
                const uint32_t col = (x - c0) / tc;
                if (col >= grid.x) break;
                // x and y are positions in the whole image, not in the window, and stride is in
                // bytes. A sample past the end of the input ends its row.
                const uint64_t at = uint64_t{offset} + uint64_t{y} * stride + 2ull * x;
                if (at + 2 > size) break;
                const uint16_t v = camera_bytes::get16(input + at);
                if (v == 0x3FFF) continue;
                const int32_t xv = v + bias;
                // Negative values are folded with -xv - 1, so -1 maps to 0 and both signs get
                // matching bins. The bin follows the bit length: 5 has 3 bits and lands in bin 10,
                // -5 folds to 4 and lands in bin 3, 0 goes to 7 and -1 to 6.
                const uint32_t m = static_cast<uint32_t>(xv >= 0 ? xv : -xv - 1);
                int32_t b = 0;
                for (uint32_t t = m; t; t >>= 1) ++b;
                const int32_t s = xv >= 0 ? b : -b - 1;
                const uint32_t bin = s > 6 ? 13 : s < -7 ? 0 : static_cast<uint32_t>(s + 7);
                uint8_t* p = hist + ctx::kShiftMapHistBytes * (row * grid.x + col) + 8 * bin;
                // The sum holds the raw sample without bias, which is why the bias is added to the
                // mean later. Each bin is a 32-bit sum followed by a 32-bit count.
                Put<uint32_t>(p, 0, Arg<uint32_t>(p, 0) + v);
                Put<uint32_t>(p, 4, Arg<uint32_t>(p, 4) + 1);
            }
        }
    // Tiles on each side to pool, so a span of 5 gives r = 2 and a 5 x 5 block, cut at the grid
    // edges.
    const int32_t r = c->Get<uint16_t>(ctx::kShiftMapSpan) >> 1;
    // Share trimmed from each end: 80 percent gives low = 0.1 and high = 0.9.
    const float low = static_cast<float>(100 - static_cast<int64_t>(c->Get<uint32_t>(ctx::kShiftMapPercent))) / 200,
                high = 1 - low;
    const uint32_t minCount = c->Get<uint32_t>(ctx::kShiftMapMinCount);
    const float scale = static_cast<float>(c->Get<uint16_t>(ctx::kShiftMapScale)) / 32768.0f;
    const float offsetD = c->Get<float>(ctx::kDisparityOffset), defocusScale = c->Get<float>(ctx::kDefocusScale),
                gain = c->Get<float>(ctx::kDefocusGain);
    for (uint32_t tr = 0; tr < grid.y; ++tr)
        for (uint32_t tcol = 0; tcol < grid.x; ++tcol) {
            uint32_t sum[kBins] = {}, cnt[kBins] = {};
            for (int64_t y = int64_t{tr} - r; y <= int64_t{tr} + r; ++y)
                for (int64_t x = int64_t{tcol} - r; x <= int64_t{tcol} + r; ++x) {
                    if (y < 0 || x < 0 || y >= grid.y || x >= grid.x) continue;
                    const uint8_t* p = hist + ctx::kShiftMapHistBytes * (y * grid.x + x);
                    for (uint32_t k = 0; k < kBins; ++k) {
                        sum[k] += Arg<uint32_t>(p, 8 * k);
                        cnt[k] += Arg<uint32_t>(p, 8 * k + 4);
                    }
                }
            float cum[kBins];
            uint64_t total = 0;
            for (uint32_t k = 0; k < kBins; ++k) {
                total += cnt[k];
                cum[k] = static_cast<float>(total);
            }
            if (total)
                for (float& v : cum) v /= static_cast<float>(total);
            // The kept range starts at the first bin whose cumulative share exceeds low and ends
            // where the share reaches high. Whole bins are kept, so the trim is only as fine as
            // the bins.
            uint32_t lo = 0, hi = 13;
            for (uint32_t k = 0; k < kBins; ++k)
                if (cum[k] > low) {
                    lo = k;
                    break;
                }
            for (uint32_t k = 1; k < kBins; ++k)
                if (cum[k - 1] < high && high <= cum[k]) {
                    hi = k;
                    break;
                }
            uint32_t N = 0;
            float S = 0, disparity = 0;
            if (lo <= hi) {
                for (uint32_t k = lo; k <= hi; ++k) {
                    N += cnt[k];
                    S += static_cast<float>(sum[k]);
                }
            }
            // The mean shift is negated and scaled by a factor with 15 fraction bits. With no
            // samples the disparity stays 0 and the division is avoided.
            if (N != 0) disparity = scale * -(S / static_cast<float>(N) + static_cast<float>(bias));
            TileResult t = c->Tile(tr * grid.x + tcol);
            t.count = N;
            // Too few samples give weight 0 and the invalid flag, but the defocus is stored all
            // the same, so readers have to check the flag.
            t.weight = N >= minCount ? 0x3FFF : 0;
            t.defocus = gain * (defocusScale * (disparity - offsetD));
            t.gainError = 0;
            t.fusionWeight = 0;
            t.flags = N >= minCount ? static_cast<uint8_t>(kCorrValid) : static_cast<uint8_t>(kCorrInvalid);
            memset(t.reserved0, 0, sizeof t.reserved0);
            c->SetTile(tr * grid.x + tcol, t);
        }
    ApplyWeightMap(c);
}

}  // namespace PixelEngine
}  // namespace PDAF
