// The local tone map's geometry (8 x 6 cells and the HITH window around
// them, the 16 x 12 spatial colour grid), the curve interpolation, and the
// rescaling of its stored curves and state when the exposure ratio
// changes.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/records/bt_rect.h"
#include "camera/foundation/records/ltm_frame_meta.h"
#include "ziv/cache.h"

namespace {

constexpr uint32_t kPixelsPerShift = 131072;
constexpr int kCurves = 48, kCurvesPerRow = 8, kRows = 6, kGlobalNodes = 257;
// The local curves fill the buffer from byte 0 up to the global table, so that table's offset is
// also their size limit.
constexpr uint32_t kLocalArea = ltm::ltmbuf::kGlobalLut;

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundHalfAway(double v) { return static_cast<int32_t>(v < 0 ? ceil(v - 0.5) : floor(v + 0.5)); }

// Copies bytes because an offset need not be aligned for T. Offsets are in bytes and are not
// checked here.
template <typename T>
T Get(const sLTMMetaDataBuffer* b, uint32_t at) {
    T v;
    memcpy(&v, b->bytes + at, sizeof v);
    return v;
}
template <typename T>
void Put(sLTMMetaDataBuffer* b, uint32_t at, T v) {
    memcpy(b->bytes + at, &v, sizeof v);
}

}  // namespace

int AlgoMiscRidez::CalcLTMandHITHSizes(const sBTRect* rect, float margin, sLTMSizeConfig* cfg) {
    // The negated test refuses a NaN margin as well as a negative one.
    if (!rect || !cfg || !(margin >= 0.0f)) return -1;
    // c and h are an eighth of a cell, so cell sizes are multiples of 8. A 4000 x 3000 rectangle
    // with margin 0.5 gives c = 58 and h = 57.
    const uint32_t c = static_cast<uint32_t>(floor(static_cast<float>(rect->width) / (8.0f + margin) / 8.0f));
    const uint32_t h = static_cast<uint32_t>(floor(static_cast<float>(rect->height) / (6.0f + margin) / 8.0f));
    // Empty cells: no grid to place (and the colour grid's offsets would
    // divide by them).
    if (c == 0 || h == 0) return -1;
    // The margin is held to half a cell. In the example both sides reach the cap: 232 and 228.
    const uint32_t mx = std::min<uint32_t>(RoundHalfAway(8.0 * c * margin), 4 * c);
    const uint32_t my = std::min<uint32_t>(RoundHalfAway(8.0 * h * margin), 4 * h);
    // Centres the span in the rectangle and clears the lowest bit, so a start is always even: 29
    // becomes 28.
    const auto start = [](uint32_t size, uint32_t span, uint32_t origin) {
        const int64_t v =
            RoundHalfAway((static_cast<double>(size) - static_cast<double>(span)) / 2.0) + static_cast<int64_t>(origin);
        return static_cast<uint32_t>(v & ~int64_t{1});
    };
    sLTMSizeConfig s{};
    // The example's window is 3712 + 232 = 3944 wide and starts 28 right of the rectangle; the
    // grid without margin starts at 144.
    s.hithStartX = start(rect->width, 64 * c + mx, rect->x);
    s.hithStartY = start(rect->height, 48 * h + my, rect->y);
    s.hithStopX = s.hithStartX + 64 * c + mx;
    s.hithStopY = s.hithStartY + 48 * h + my;
    s.gridX = start(rect->width, 64 * c, rect->x);
    s.gridY = start(rect->height, 48 * h, rect->y);
    s.gridWidth = static_cast<uint16_t>(64 * c), s.gridHeight = static_cast<uint16_t>(48 * h);
    s.gridEndX = s.gridX + 64 * c, s.gridEndY = s.gridY + 48 * h;
    s.firstCellCentreX = s.gridX + 4 * c, s.firstCellCentreY = s.gridY + 4 * h;
    s.cellWidth = s.cellWidth2 = 8 * c, s.cellHeight = s.cellHeight2 = 8 * h;
    s.cellsX = 8, s.cellsY = 6;
    s.hithX = s.hithStartX, s.hithY = s.hithStartY, s.hithEndX = s.hithStopX, s.hithEndY = s.hithStopY;
    s.hithWidth = s.hithSpanX = static_cast<uint16_t>(64 * c + mx);
    s.hithHeight = s.hithSpanY = static_cast<uint16_t>(48 * h + my);
    s.binWidth = 2 * c, s.binHeight = 2 * h;
    // Bins are a quarter of a cell on each axis: 3944 / 116 gives 34 across.
    s.hithBinsX = static_cast<uint16_t>(s.hithWidth / (2 * c));
    s.hithBinsY = static_cast<uint16_t>(s.hithHeight / (2 * h));
    s.hithCellWidth = static_cast<uint16_t>(8 * c + mx), s.hithCellHeight = static_cast<uint16_t>(8 * h + my);
    s.hithCellWidth2 = static_cast<uint16_t>(8 * c), s.hithCellHeight2 = static_cast<uint16_t>(8 * h);
    // Finds the smallest shift that brings the pixels of one cell with its margin below 131072.
    // The example has 696 * 684 = 476064, so the shift is 2. The product is taken in 64 bits.
    const uint64_t p = static_cast<uint64_t>(8 * c + mx) * (8 * h + my);
    uint8_t shift = 0;
    if (p >= kPixelsPerShift)
        for (shift = 1; shift < 63 && p >= (uint64_t{kPixelsPerShift} << shift); ++shift) {}
    s.hithShift = shift;
    *cfg = s;
    return 0;
}

int AlgoMiscRidez::CalcLTMspatialCCMSize(const sBTRect* rect, sLTMSpatialCCMSizeConfig* cfg) {
    if (!rect || !cfg) return -1;
    // Whole-pixel cells: a remainder of the division stays uncovered at the right and bottom.
    const uint32_t cw = rect->width / 16, ch = rect->height / 12;
    if (cw == 0 || ch == 0) return -1;
    // -(origin / cell) in 16.16, the fixed-point value taken modulo 2^32.
    const auto offset = [](uint32_t origin, uint32_t cell) {
        const float v = static_cast<float>(origin) / static_cast<float>(cell);
        // An origin of 100 with cells of 250 is 0.4, or 26214 in 16.16, and is returned negated as
        // 4294941082. fmod keeps the value within what the cast can hold.
        const double fixed = fmod(floor(static_cast<double>(v) * 65536.0), 4294967296.0);
        return static_cast<uint32_t>(0u - static_cast<uint32_t>(fixed));
    };
    sLTMSpatialCCMSizeConfig s{};
    s.originX = rect->x, s.originY = rect->y;
    s.cellWidth = s.cellWidth2 = cw, s.cellHeight = s.cellHeight2 = ch;
    s.startX = offset(rect->x, cw), s.startY = offset(rect->y, ch);
    s.x = static_cast<uint16_t>(rect->x), s.y = static_cast<uint16_t>(rect->y);
    s.endX = static_cast<uint16_t>(rect->x + 16 * cw), s.endY = static_cast<uint16_t>(rect->y + 12 * ch);
    s.gridWidth = static_cast<uint16_t>(16 * cw), s.gridHeight = static_cast<uint16_t>(12 * ch);
    s.cellsX = 16, s.cellsY = 12;
    *cfg = s;
    return 0;
}

void AlgoMiscRidez::interpolate(const float* X, const float* Y, int n, const float* Xq, float* out, int m,
                                float scale) {
    if (!X || !Y || !Xq || !out || n < 1) return;
    // i is kept from query to query and only moves forward, so Xq must rise along with X. Queries
    // outside X take the end values.
    int i = 1;
    for (int j = 0; j < m; ++j) {
        const float b = Xq[j] * scale;
        if (b <= X[0]) {
            out[j] = Y[0];
        } else if (b >= X[n - 1]) {
            out[j] = Y[n - 1];
        } else {
            while (i < n - 1 && X[i] < b) ++i;
            out[j] = Y[i - 1] + (b - X[i - 1]) / (X[i] - X[i - 1]) * (Y[i] - Y[i - 1]);
        }
    }
}

void AlgoMiscRidez::interpolate(const float* X, const float* Y, int n, const float* Xq, float* out, int m, bool uniform,
                                float scale) {
    if (!X || !Y || !Xq || !out || n < 1) return;
    // Even spacing needs two nodes a step apart and a scale to divide by.
    if (!uniform || n < 2 || scale == 0.0f || !(X[1] > X[0])) return interpolate(X, Y, n, Xq, out, m, scale);
    // Divides the node positions by the scale once instead of scaling each query. The index is
    // computed directly, so queries may come in any order; the scale must be positive for the
    // comparisons to hold.
    const float d = X[0] / scale, a = (X[1] - X[0]) / scale;
    const float end = fmaf(static_cast<float>(n - 1), a, d);
    for (int j = 0; j < m; ++j) {
        const float q = Xq[j];
        if (q <= d) {
            out[j] = Y[0];
        } else if (q < end) {
            const float t = (q - d) / a;
            // With nodes 0.25 apart from 0 and a scale of 2, q = 0.3 gives t = 2.4 and i = 2. The
            // cap below stops rounding near the end from reading past the last node.
            int i = static_cast<int>(ceilf(t)) - 1;
            if (i > n - 2) i = n - 2;
            out[j] = fmaf(t - static_cast<float>(i), Y[i + 1] - Y[i], Y[i]);
        } else {
            out[j] = Y[n - 1];
        }
    }
}

// Re-reads each stored local curve at x * ratio, squeezes the upper global curve to match, then
// updates the state that goes with them. x must be evenly spaced, as the uniform path is
// requested.
void AlgoMiscRidez::ResampleLTC(const float* x, uint16_t n, uint16_t m, float ratio, sLTMMetaDataBuffer* ltm,
                                uint16_t globalEnd) {
    if (!x || !ltm || n < 2 || !(ratio > 0.0f)) return;
    const uint32_t stride = Get<uint32_t>(ltm, ltm::ltmbuf::kZoneStride);
    // The 48 curves must lie inside the local-curve area, rows apart.
    if (stride % 2 || stride < kCurvesPerRow * n * 2u || stride * (kRows - 1) + kCurvesPerRow * n * 2u > kLocalArea)
        return;
    float L[kGlobalNodes], S[kGlobalNodes];
    // The stack arrays hold 257 nodes, so a longer curve is refused before the first read.
    if (n > kGlobalNodes) return;
    float A = 0.0f, w = 0.0f, largest = -INFINITY;
    bool found = false;
    for (int k = 0; k < kCurves; ++k) {
        const uint32_t at = (k / kCurvesPerRow) * stride + (k % kCurvesPerRow) * n * 2u;
        for (int i = 0; i < n; ++i) L[i] = static_cast<float>(Get<uint16_t>(ltm, at + 2 * i)) / 65535.0f;
        const float C = L[n - 1];
        interpolate(x, L, n, x, S, n, true, ratio);
        const float D = S[n - 2];
        // D is the second-to-last new node, and the curve with the largest D decides for the
        // global table. w is the share of the way from D to the old end that the rescaled curve
        // covers at its last node, so it must be taken before that node is overwritten. C > D
        // keeps the divisor positive.
        if (D > largest && C > D) largest = D, A = D, w = (S[n - 1] - D) / (C - D), found = true;
        // The old end value is put back, so rescaling does not lower the curve's top.
        S[n - 1] = C;
        for (int i = 0; i < n; ++i) {
            const float v = fminf(fmaxf(S[i] * 65535.0f, 0.0f), 65535.0f);
            Put<uint16_t>(ltm, at + 2 * i, static_cast<uint16_t>(v));
        }
    }
    const uint16_t nodes = m < kGlobalNodes ? m : kGlobalNodes;
    const uint16_t end = globalEnd < nodes ? globalEnd : nodes;
    if (found) {
        // The local output A becomes a position in the global table: 0.5 of 257 nodes gives 129.
        // Nodes up to E stay as they are.
        const int E = static_cast<int>(ceilf(A * static_cast<float>(nodes)));
        if (E >= 0 && E < nodes) {
            const float gE = static_cast<float>(Get<uint16_t>(ltm, ltm::ltmbuf::kGlobalLut + 2 * E)) / 65535.0f;
            for (int j = E + 1; j < end; ++j) {
                const float g = static_cast<float>(Get<uint16_t>(ltm, ltm::ltmbuf::kGlobalLut + 2 * j)) / 65535.0f;
                // Pulls the node towards node E by w: 0.9 with gE = 0.6 and w = 0.5 becomes 0.75.
                const float v = fminf(fmaxf((gE + w * (g - gE)) * 65535.0f, 0.0f), 65535.0f);
                Put<uint16_t>(ltm, ltm::ltmbuf::kGlobalLut + 2 * j, static_cast<uint16_t>(v));
            }
        }
    }
    // The gain is multiplied and the exposure product below divided by the same ratio, so a ratio
    // of 2 doubles one and halves the other.
    Put<float>(ltm, ltm::ltmbuf::kLutGain, Get<float>(ltm, ltm::ltmbuf::kLutGain) * ratio);
    const uint64_t target = Get<uint64_t>(ltm, ltm::ltmbuf::kExposureProduct);
    const double scaled = static_cast<double>(target) / ratio;
    // A ratio under 1 can push the product past 64 bits, where the cast would be undefined; it
    // saturates instead.
    Put<uint64_t>(ltm, ltm::ltmbuf::kExposureProduct,
                  scaled < 18446744073709551615.0 ? static_cast<uint64_t>(scaled) : UINT64_MAX);
    // The value CalcSoftHardGainSplit starts from, never left below 1.
    Put<float>(ltm, ltm::ltmbuf::kSoftGain, fmaxf(1.0f, Get<float>(ltm, ltm::ltmbuf::kSoftGain) * ratio));
    // Must follow the table writes above. The length covers the local area and all 257 global
    // nodes, even when fewer were changed.
    ZIV_cache_clean(ltm->bytes, kLocalArea + kGlobalNodes * 2);
}
