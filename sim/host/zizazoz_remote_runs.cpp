/*
 * Does two image computations on the host, each driven by a context of raw bytes that holds the
 * parameters and receives the results. One scores the sharpness of tiles in one of three image
 * levels: a tile is lifted twice into bands, each pass yields an edge map, and the two maps are
 * compared. The other smooths packed 12-bit samples down the columns of an image in place. Both
 * return an empty string on success or the reason for refusal, and write the result word last.
 */
#include "sim/host/zizazoz_remote_runs.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "sim/host/host_link.h"

namespace sim {

namespace {

template <typename T>
T rd(const std::vector<uint8_t>& b, size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}
template <typename T>
void wr(std::vector<uint8_t>& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

// The blur context, as its layout gives it.
constexpr size_t kVersion = 0x0, kResult = 0x8, kGeometry = 0xA0, kLevelRecord = 1472, kLevelUsed = 0x11E0,
                 kGeometryEnd = 0x1200, kLevelCount = 0x1204, kDescriptors = 0x1208, kDescriptor = 20, kOutput = 0x124C,
                 kScoresBytes = 0x400;
// In a level record.
constexpr size_t kTilesAcross = 0x140, kTilesDown = 0x150, kTileW = 0x160, kTileH = 0x180, kEdges = 0x1A0,
                 kEnabled = 0x5A0, kThreshold = 0x5B0;

using Plane = std::vector<int16_t>;  // row-major, its width known to the caller

// Sums are made in int and cut back to 16 bits after each step, so a value past the range wraps
// instead of saturating.
int16_t s16(int v) { return static_cast<int16_t>(v); }

// One lifting level: a (sum of two rows of the column low pass), h (their
// difference), v and d from the column high pass.
struct Bands {
    Plane a, h, v, d;
};
// Halving an odd w or h drops the last column or row. For two rows with samples 100, 110 and 104,
// 110, lo is 105 and 107 and hi is 5 and 3; that gives h 2, a 212, v 4 and d -1.
Bands lift(const Plane& img, int w, int h) {
    const int hw = w / 2, hh = h / 2;
    Plane lo(static_cast<size_t>(hw) * h), hi(lo.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < hw; ++x) {
            const int16_t even = img[y * w + 2 * x], odd = img[y * w + 2 * x + 1];
            const int16_t detail = s16(odd - even);
            lo[y * hw + x] = s16(even + (detail >> 1));
            hi[y * hw + x] = s16(detail >> 1);
        }
    Bands b{Plane(static_cast<size_t>(hw) * hh), Plane(static_cast<size_t>(hw) * hh),
            Plane(static_cast<size_t>(hw) * hh), Plane(static_cast<size_t>(hw) * hh)};
    for (int y = 0; y < hh; ++y)
        for (int x = 0; x < hw; ++x) {
            const int i = y * hw + x, up = 2 * y * hw + x, down = (2 * y + 1) * hw + x;
            const int16_t dl = s16(lo[down] - lo[up]);
            b.h[i] = dl;
            b.a[i] = s16(2 * lo[up] + dl);
            const int16_t dh = s16(hi[down] - hi[up]);
            b.v[i] = s16(hi[up] + (dh >> 1));
            b.d[i] = s16(dh >> 1);
        }
    return b;
}

int16_t average(const Plane& p) {
    if (p.empty()) return 0;
    int32_t s = 0;
    for (int16_t v : p) s += v;
    return s16(s / static_cast<int32_t>(p.size()));
}

// The edge map above its soft threshold: mean + (MAD-based sigma >> 1).
Plane edges(const Bands& b) {
    Plane e(b.h.size());
    for (size_t i = 0; i < e.size(); ++i) {
        const int64_t sq = int64_t{b.h[i]} * b.h[i] + int64_t{b.v[i]} * b.v[i] + int64_t{b.d[i]} * b.d[i];
        e[i] = s16(static_cast<int>(std::sqrt(static_cast<double>(sq))));
    }
    const int16_t dm = average(b.d);
    Plane dev(b.d.size());
    for (size_t i = 0; i < dev.size(); ++i) dev[i] = s16(std::abs(b.d[i] - dm));
    const int16_t mad = average(dev);
    // mad is the mean absolute deviation of d. With mad 8, sigma is 40 >> 2 = 10 and the threshold
    // lies 5 above the mean edge.
    const int16_t sigma = s16((5 * mad) >> 2);
    const int16_t thr = s16(average(e) + (sigma >> 1));
    for (int16_t& v : e) v = v > thr ? s16(v - thr) : int16_t{0};
    return e;
}

// The factor 1/16 removes the scale given to the samples when the tile was loaded. A plane without
// a positive value gives NaN, which is stored as the score.
float positive_mean(const Plane& p) {
    int32_t sum = 0, n = 0;
    for (int16_t v : p)
        if (v > 0) sum += v, ++n;
    return n ? static_cast<float>(sum) * 0.0625f / static_cast<float>(n) : std::numeric_limits<float>::quiet_NaN();
}

// The outputs are the mean fine edge, the mean coarse edge, the share of edges stronger at the
// fine scale, and the share of blurred ones among those stronger at the coarse scale. A tile under
// 4 samples wide or high yields NaN, NaN, 0 and 1.
void score_tile(const Plane& tile, int tw, int th, float threshold, float out[4]) {
    const Bands one = lift(tile, tw, th);
    const Plane e1 = edges(one);
    const int pw = tw / 4, ph = th / 4, w1 = tw / 2;
    Plane pooled(static_cast<size_t>(pw) * ph);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            int16_t m = e1[2 * y * w1 + 2 * x];
            for (int k : {2 * y * w1 + 2 * x + 1, (2 * y + 1) * w1 + 2 * x, (2 * y + 1) * w1 + 2 * x + 1})
                m = std::max(m, e1[k]);
            // Keeping the strongest of each 2 x 2 block brings the fine map to tw / 4 by th / 4,
            // the size of e2, so that one index names the same place in both.
            pooled[y * pw + x] = m;
        }
    out[0] = positive_mean(pooled);
    const Bands two = lift(one.a, w1, th / 2);
    const Plane e2 = edges(two);
    out[1] = positive_mean(e2);
    const int t = static_cast<int>(threshold);
    int edges_n = 0, sharp = 0, ramps = 0, blurred = 0;
    for (size_t i = 0; i < pooled.size(); ++i) {
        const int f = pooled[i] >> 4, c = e2[i] >> 4;
        if (std::max(f, c) <= t) continue;
        ++edges_n;
        sharp += f > c;
        // With t = 10, f = 6 and c = 14 is a blurred ramp, f = 12 and c = 14 only a ramp, and f =
        // 20 and c = 14 sharp. Equal values above t count as an edge alone.
        if (c > f) ++ramps, blurred += f < t;
    }
    out[2] = edges_n ? static_cast<float>(sharp) / static_cast<float>(edges_n) : 0.0f;
    out[3] = ramps ? static_cast<float>(blurred) / static_cast<float>(ramps) : 1.0f;
}

// The SPD context.
constexpr size_t kSpdWidth = 0x14, kSpdHeight = 0x18, kSpdTotal = 0x24, kSpdStride = 0x28, kSpdOutput = 0x34;

// Two samples share three bytes: the high eight bits of each, then a byte with the even sample's
// low bits in its low nibble. 0xABC and 0xDEF are stored as AB DE FC.
uint16_t sample(const uint8_t* line, uint32_t i) {
    const uint8_t* p = line + 3 * (i >> 1);
    return (i & 1) ? static_cast<uint16_t>((p[1] << 4) | (p[2] >> 4))
                   : static_cast<uint16_t>((p[0] << 4) | (p[2] & 15));
}
void set_sample(uint8_t* line, uint32_t i, uint32_t v) {
    uint8_t* p = line + 3 * (i >> 1);
    if (i & 1) {
        p[1] = static_cast<uint8_t>(v >> 4);
        // The other nibble belongs to the neighbouring sample and must survive.
        p[2] = static_cast<uint8_t>((p[2] & 0x0F) | ((v & 15) << 4));
    } else {
        p[0] = static_cast<uint8_t>(v >> 4);
        p[2] = static_cast<uint8_t>((p[2] & 0xF0) | (v & 15));
    }
}

}  // namespace

std::string HostBlurRun::run(std::vector<uint8_t>& c, const std::vector<uint8_t> levels[3]) {
    if (c.size() != kContextBytes) return host_format("blur context of %zu bytes, not %u", c.size(), kContextBytes);
    if (rd<uint32_t>(c, kVersion) != 1) return host_format("blur context version %u, not 1", rd<uint32_t>(c, kVersion));
    if (rd<uint32_t>(c, kLevelCount) != 3)
        return host_format("blur context with %u levels, not 3", rd<uint32_t>(c, kLevelCount));
    const unsigned used = c[kLevelUsed];
    if (used > 2) return host_format("blur context: level used %u (0-2)", used);
    for (unsigned k = 0; k < 3; ++k) {
        const size_t d = kDescriptors + kDescriptor * k;
        if (c[d] != k) return host_format("blur level descriptor %u names level %u", k, c[d]);
        if (rd<uint32_t>(c, d + 12) != levels[k].size())
            return host_format("blur level %u: %u bytes in its descriptor, %zu in the request", k,
                               rd<uint32_t>(c, d + 12), levels[k].size());
    }
    const size_t d = kDescriptors + kDescriptor * used;
    const uint64_t lw = rd<uint32_t>(c, d + 4), lh = rd<uint32_t>(c, d + 8), stride = rd<uint32_t>(c, d + 16);
    const std::vector<uint8_t>& plane = levels[used];
    // Cleared first, so disabled windows and skipped tiles read as zero.
    std::memset(c.data() + kOutput, 0, kScoresBytes);
    std::memcpy(c.data() + kOutput + kScoresBytes, c.data() + kGeometry, kGeometryEnd - kGeometry);
    const size_t rec = kGeometry + kLevelRecord * used;
    for (unsigned w = 0; w < 4; ++w) {
        if (!rd<uint32_t>(c, rec + kEnabled + 4 * w)) continue;
        const double twd = rd<double>(c, rec + kTileW + 8 * w), thd = rd<double>(c, rec + kTileH + 8 * w);
        // Negating the accepted range also turns away NaN, which fails every one of these
        // comparisons.
        if (!(twd >= 0 && twd <= 256 && thd >= 0 && thd <= 256))
            return host_format("blur window %u: tiles of %g x %g", w, twd, thd);
        const int tw = static_cast<int>(twd), th = static_cast<int>(thd);
        const int across = rd<int32_t>(c, rec + kTilesAcross + 4 * w), down = rd<int32_t>(c, rec + kTilesDown + 4 * w);
        if (across < 0 || down < 0 || across > 16 || down > 16)
            return host_format("blur window %u: %d x %d tiles", w, across, down);
        const float threshold = rd<float>(c, rec + kThreshold + 4 * w);
        unsigned t = 0;
        // At most 16 tiles a window are scored, row by row, so 5 x 4 tiles stop after the first of
        // the fourth row. A skipped tile still uses up its slot t, which keeps later scores in
        // place.
        for (int ty = 0; ty < down; ++ty)
            for (int tx = 0; tx < across && t < 16; ++tx, ++t) {
                const double x = rd<double>(c, rec + kEdges + 256 * w + 8 * tx),
                             y = rd<double>(c, rec + kEdges + 256 * w + 128 + 8 * ty);
                if (!(x >= 0 && y >= 0 && x < 65536 && y < 65536)) continue;  // a tile larger than its level: no result
                const uint64_t x0 = static_cast<uint64_t>(x), y0 = static_cast<uint64_t>(y);
                // The test on th keeps y0 + th - 1 from wrapping below zero when both are 0.
                if (x0 + tw > lw || y0 + th > lh || (th && (y0 + th - 1) * stride + x0 + tw > plane.size())) continue;
                Plane tile(static_cast<size_t>(tw) * th);
                for (int r = 0; r < th; ++r)
                    for (int k = 0; k < tw; ++k) tile[r * tw + k] = s16(plane[(y0 + r) * stride + x0 + k] * 16);
                float s[4];
                score_tile(tile, tw, th, threshold, s);
                // A slot of 64 bytes holds four scores by four windows: tile 2, score 1, window 3
                // lands at 128 + 16 + 12 = 156.
                for (unsigned m = 0; m < 4; ++m) wr(c, kOutput + 64 * t + 16 * m + 4 * w, s[m]);
            }
    }
    wr<int32_t>(c, kResult, 0);
    return "";
}

std::string HostSpdRun::run(std::vector<uint8_t>& c, std::vector<uint8_t>& image) {
    if (c.size() != kContextBytes) return host_format("SPD context of %zu bytes, not %u", c.size(), kContextBytes);
    if (rd<uint32_t>(c, kVersion) != 1) return host_format("SPD context version %u, not 1", rd<uint32_t>(c, kVersion));
    const uint32_t width = rd<uint32_t>(c, kSpdWidth), pairs = rd<uint32_t>(c, kSpdHeight),
                   total = rd<uint32_t>(c, kSpdTotal), stride = rd<uint32_t>(c, kSpdStride);
    if (total != image.size()) return host_format("SPD image of %zu bytes, its context says %u", image.size(), total);
    const uint64_t line = (uint64_t{width} * 3 + 1) / 2;
    if (pairs && (line > stride || uint64_t{2 * pairs - 1} * stride + line > total))
        return host_format("SPD image %u x %u pairs, stride %u: larger than its %u bytes", width, pairs, stride, total);
    constexpr int kRadius = 8;
    std::vector<uint32_t> sums(pairs);
    // Even and odd lines are filtered apart, each parity as its own image of `pairs` lines.
    for (uint32_t parity = 0; parity < 2; ++parity)
        for (uint32_t col = 0; col < width; ++col) {
            uint32_t run = 0;
            // The running sums of a column are finished before its samples are rewritten, so the
            // filter works on unfiltered values.
            for (uint32_t p = 0; p + 1 < pairs; ++p)
                sums[p] = run += sample(&image[(2 * p + parity) * uint64_t{stride}], col);
            // The difference of sums covers the 17 samples from p - 8 to p + 8 and is divided by
            // 8, so a flat 100 becomes 1700 >> 3 = 212. The loop bounds leave the first and last
            // nine pairs as they were, and fewer than 19 pairs change nothing.
            for (uint32_t p = kRadius + 1; p + kRadius + 2 <= pairs; ++p) {
                const uint32_t v = (sums[p + kRadius] - sums[p - kRadius - 1]) >> 3;
                set_sample(&image[(2 * p + parity) * uint64_t{stride}], col, std::min<uint32_t>(v, 4095));
            }
        }
    std::memcpy(c.data() + kSpdOutput, c.data() + kSpdWidth, 24);
    wr<int32_t>(c, kResult, 0);
    return "";
}

}  // namespace sim
