// Chroma coordinates: colours and gains to bins of the 32 x 32 histogram
// and back, the tuning curves, the projection of a white point into the
// lux-dependent region of plausible illuminants, and the trimming of the
// spill of out-of-region colour before the white point is searched.
#include <math.h>
#include <string.h>

#include "camera/algorithms/awb/awb_core.h"
#include "framework/log/logger.h"

namespace {

// Maps colours to histogram bins and back, and keeps a white point inside a region that depends on
// lux. GetBinIndices is the forward path: it enters at the stage its input is in and ends in
// ChromaToBin. ComputeChannelGainsfromHistWP undoes the same steps with the same csc and
// colorHist, so a change to one direction needs the matching change in the other.
// ComputeProjection takes its region from BlendPoints, while TrimHistogram blends framePoints
// itself and leaves its result in currentHist, with trimSpill as scratch.
constexpr char kSource[] = "drivers/Algorithm/3A/AWB/CAWBAFE";

// min(255, round(32 log2 k)) for k >= 2; 0 and 16 for 0 and 1.
constexpr uint16_t kLog2[256] = {
    0,   16,  32,  51,  64,  74,  83,  90,  96,  101, 106, 111, 115, 118, 122, 125, 128, 131, 133, 136, 138, 141,
    143, 145, 147, 149, 150, 152, 154, 155, 157, 159, 160, 161, 163, 164, 165, 167, 168, 169, 170, 171, 173, 174,
    175, 176, 177, 178, 179, 180, 181, 182, 182, 183, 184, 185, 186, 187, 187, 188, 189, 190, 191, 191, 192, 193,
    193, 194, 195, 195, 196, 197, 197, 198, 199, 199, 200, 201, 201, 202, 202, 203, 203, 204, 205, 205, 206, 206,
    207, 207, 208, 208, 209, 209, 210, 210, 211, 211, 212, 212, 213, 213, 214, 214, 214, 215, 215, 216, 216, 217,
    217, 217, 218, 218, 219, 219, 219, 220, 220, 221, 221, 221, 222, 222, 223, 223, 223, 224, 224, 224, 225, 225,
    225, 226, 226, 226, 227, 227, 227, 228, 228, 228, 229, 229, 229, 230, 230, 230, 231, 231, 231, 232, 232, 232,
    233, 233, 233, 233, 234, 234, 234, 235, 235, 235, 235, 236, 236, 236, 237, 237, 237, 237, 238, 238, 238, 238,
    239, 239, 239, 239, 240, 240, 240, 241, 241, 241, 241, 242, 242, 242, 242, 242, 243, 243, 243, 243, 244, 244,
    244, 244, 245, 245, 245, 245, 246, 246, 246, 246, 246, 247, 247, 247, 247, 248, 248, 248, 248, 248, 249, 249,
    249, 249, 249, 250, 250, 250, 250, 250, 251, 251, 251, 251, 251, 252, 252, 252, 252, 252, 253, 253, 253, 253,
    253, 254, 254, 254, 254, 254, 255, 255, 255, 255, 255, 255, 255, 255};

// What the statistics' cut to 8 bits takes off a tile's mean, by the mean
// (Q8): half a step once the pixels spread over steps, less near black.
const sTuningCurvePoint kTileOffsetCurve = {4, {0, 1280, 3840, 65280}, {25, 77, 128, 128}};

// The projection's last-segment weight over lux.
const sTuningCurvePoint kLastSegmentCurve = {5, {6400, 12400, 15400, 18400, 20000}, {0, 166, 230, 251, 256}};

}  // namespace

// Interpolates linearly between table entries, so the result is about 32 per octave. For 2.5 it
// takes entries 2 and 3: 32 + (51 - 32) * 0.5 = 41.5.
float CAWBAFE::Log2Level(float v) {
    // Written as a negated comparison so that NaN also becomes 0; the cast to a table index below
    // needs a real number in 0 to 255.
    if (!(v > 0)) v = 0;
    if (v > 255) v = 255;
    // At exactly 255 the upper neighbour stays 255, which keeps the read inside the table.
    const int lo = static_cast<int>(v), hi = lo + 1 > 255 ? 255 : lo + 1;
    return kLog2[lo] + (kLog2[hi] - kLog2[lo]) * (v - lo);
}

// Turns gains into the levels a grey would have before them, the smallest gain giving 200. Gains
// 2, 1, 2 become 100, 200, 100. One zero gain makes k zero and with it all three levels.
void CAWBAFE::GainsToLevels(float* v) {
    const float k = 200 * fminf(v[0], fminf(v[1], v[2]));
    for (int i = 0; i < 3; ++i) v[i] = v[i] != 0 ? k / v[i] : 0;
}

// Replaces only the middle level, by the weighted mean of the three. Levels 100, 200, 100 under
// weights 1, 2, 1 give 600 / 4 = 150. Weights that sum to zero give 0 instead of a division.
void CAWBAFE::LevelsToLuma(float* v, const int16_t* weights) {
    const float wr = weights[0], wy = weights[1], wb = weights[2];
    const float sum = wr + wy + wb;
    v[1] = sum != 0 ? fminf((v[0] * wr + v[1] * wy + v[2] * wb) / sum, 255) : 0;
}

// Piecewise linear curve with y in 1/256; outside the points the end values hold. With
// kTileOffsetCurve, 2560 lies halfway between 1280 and 3840, so the result is (77 + 128) / 2 /
// 256, about 0.40. The x values must ascend for the search to find the right segment.
float CAWBAFE::calculateWeightFromTuningTable(const sTuningCurvePoint* t, uint32_t a) {
    const uint32_t n = t->count > kAwbCurvePoints ? kAwbCurvePoints : t->count;
    if (n == 0) return 0;
    if (n == 1) return t->y[0] / 256.0f;
    uint32_t k = 1;
    while (k < n && !(a < t->x[k])) ++k;
    if (k > n - 1) k = n - 1;
    // The subtractions are done in float because a is unsigned: below the first point the
    // difference has to come out negative, so that u is clamped to 0. A zero span takes the later
    // point.
    const float span = static_cast<float>(t->x[k]) - static_cast<float>(t->x[k - 1]);
    float u = span != 0 ? (static_cast<float>(a) - static_cast<float>(t->x[k - 1])) / span : 1.0f;
    u = u >= 1 ? 1 : u <= 0 ? 0 : u;
    const float v = (u * t->y[k] + (1 - u) * t->y[k - 1]) / 256;
    return v < 0 ? 0 : v;
}

// Adds the offset for the tile's own mean, looked up in Q8. A sum of 1000 over 100 pixels is 10,
// looked up at 2560, giving about 10.4. An empty tile returns plain 0, without an offset.
float CAWBAFE::TileMean(uint32_t sum, uint32_t count) {
    if (count == 0) return 0;
    const float v = static_cast<float>(sum) / count;
    return v + calculateWeightFromTuningTable(&kTileOffsetCurve, static_cast<uint32_t>(floorf(v * 256 + 0.5f)));
}

void CAWBAFE::ChromaToBin(float c1, float c2, float* x, float* y) const {
    ChromaToBin(c1, c2, colorHist.axisScale, csc.offset, x, y);
}

// Each axis works out to scale * (offset + gain * chroma) / 65536 - 16. With scale 256 and offset
// 8064, zero chroma lands at 31.5 - 16 = 15.5. A zero scale gives bin 0 rather than a division by
// zero.
void CAWBAFE::ChromaToBin(float c1, float c2, const uint32_t* scale, const int16_t* offset, float* x, float* y) const {
    const float mr = colorHist.rangeMode <= 256 ? 1.0f : 256.0f;
    const float gx = csc.axisGainEnable ? csc.axisGain[0] * 255.0f / 8192 : 1.0f;
    const float gy = csc.axisGainEnable ? csc.axisGain[1] * 255.0f / 8192 : 1.0f;
    const float sx = static_cast<float>(scale[0]), sy = static_cast<float>(scale[1]);
    *x = sx ? sx / 65536 * (offset[0] - 1048576.0f / sx + mr * gx * c1) : 0;
    *y = sy ? sy / 65536 * (offset[1] - 1048576.0f / sy + mr * gy * c2) : 0;
    // A colour configuration from the host can put a point anywhere: keep
    // it a number inside a range the bin arithmetic handles.
    const auto tame = [](float v) { return v == v ? fminf(fmaxf(v, -1024.0f), 1024.0f) : 15.5f; };
    *x = tame(*x);
    *y = tame(*y);
}

// Works in place: v is overwritten stage by stage, so callers must not expect their input back. A
// state past kAWBChroma returns with x and y unwritten.
void CAWBAFE::GetBinIndices(float* x, float* y, float* v, eAWBStatState state) const {
    if (state > kAWBChroma) return;
    if (state <= kAWBGains) {
        // A zero gain is only logged. The levels then all become 0, their logs are equal, and the
        // point lands where zero chroma does.
        if ((v[0] == 0 || v[1] == 0 || v[2] == 0) && DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kSource, "CAWBAFESarn::calculateC1C2FromWBGain: input WBGain = %f %f %f \n", v[0], v[1], v[2]);
        GainsToLevels(v);
        state = kAWBLevels;
    }
    // The luma mean has to be taken on linear levels, so this stage comes before the logarithms.
    if (state == kAWBLevels) {
        LevelsToLuma(v, csc.lumaWeight);
        state = kAWBLumaLevels;
    }
    if (state == kAWBLumaLevels) {
        v[0] = Log2Level(v[0]);
        v[1] = Log2Level(v[1]);
        v[2] = Log2Level(v[2]);
        state = kAWBLogLevels;
    }
    if (state == kAWBLogLevels) {
        // Both differences are taken before v[1] is overwritten with c1. The middle column of
        // csc.chroma is not read, since the inputs are already differences from luma.
        const float dr = v[0] - v[1], db = v[2] - v[1];
        const float c1 = (dr * csc.chroma[0][0] + db * csc.chroma[0][2]) / 4096;
        const float c2 = (dr * csc.chroma[1][0] + db * csc.chroma[1][2]) / 4096;
        v[1] = c1;
        v[2] = c2;
    }
    ChromaToBin(v[1], v[2], x, y);
}

// Inverse of GetBinIndices: bin to chroma, chroma to the ratios R/Y and B/Y, then green from the
// luma equation. With weights 1, 2, 1 and both ratios 0.5, green is (4 - 0.5 - 0.5) / 2 = 1.5 of
// luma, so both gains are 1.5 / 0.5 = 3.
void CAWBAFE::ComputeChannelGainsfromHistWP(float x, float y, float* gR, float* gB) const {
    const float mr = colorHist.rangeMode <= 256 ? 1.0f : 256.0f;
    const float gx = csc.axisGainEnable ? csc.axisGain[0] * 255.0f / 8192 : 1.0f;
    const float gy = csc.axisGainEnable ? csc.axisGain[1] * 255.0f / 8192 : 1.0f;
    const float sx = static_cast<float>(colorHist.axisScale[0]), sy = static_cast<float>(colorHist.axisScale[1]);
    const float ax = mr * gx, ay = mr * gy;
    const float c1 = sx && ax ? (x / (sx / 65536) - (csc.offset[0] - 1048576.0f / sx)) / ax : 0;
    const float c2 = sy && ay ? (y / (sy / 65536) - (csc.offset[1] - 1048576.0f / sy)) / ay : 0;
    const float a = csc.chroma[0][0] / 4096.0f, b = csc.chroma[0][2] / 4096.0f, c = csc.chroma[1][0] / 4096.0f,
                d = csc.chroma[1][2] / 4096.0f;
    // Squared lengths of the two matrix rows. Multiplying by the transpose and dividing by these
    // inverts the matrix exactly when the rows are orthogonal; a row of zeros adds nothing.
    const float t = a * a + b * b, w = c * c + d * d;
    const float rY = exp2f(((t ? c1 * a / t : 0) + (w ? c2 * c / w : 0)) / 32);
    const float bY = exp2f(((t ? c1 * b / t : 0) + (w ? c2 * d / w : 0)) / 32);
    const float wr = csc.lumaWeight[0], wy = csc.lumaWeight[1], wb = csc.lumaWeight[2];
    const float gwy = (wr + wy + wb) - wb * bY - wr * rY;
    *gR = wy ? gwy / (wy * rY) : 1.0f;
    *gB = wy ? gwy / (wy * bY) : 1.0f;
    // Large R/Y and B/Y ratios can make the solved green zero or negative. Such a gain, a NaN or
    // one of 65536 and more falls back to 1.
    if (!(*gR > 0 && *gR < 65536)) *gR = 1.0f;
    if (!(*gB > 0 && *gB < 65536)) *gB = 1.0f;
}

// The five points of the lux group of L, blended between two groups.
void CAWBAFE::BlendPoints(uint16_t L, const int16_t (*p)[2], int32_t out[5][2], bool curveLast) const {
    const uint32_t n = luxNodeCount < 1 ? 1 : luxNodeCount > kAwbLuxNodes ? kAwbLuxNodes : luxNodeCount;
    uint32_t g0 = 0, g1 = 0;
    int32_t J = 0;
    // At or above the last node the last group is used alone; below the first node g0, g1 and J
    // stay 0 and the first group is used alone.
    if (L >= luxNodes[n - 1]) {
        g0 = g1 = n - 1;
    } else if (L >= luxNodes[0]) {
        uint32_t i = 0;
        while (i + 1 < n && !(L < luxNodes[i + 1])) ++i;
        g0 = i;
        g1 = i + 1;
        const int32_t span = luxNodes[i + 1] - luxNodes[i];
        // J is the Q12 share of the upper group. Between nodes 400 and 1500, L = 950 gives 550 *
        // 4096 / 1100 = 2048, an even mix.
        J = span ? ((L - luxNodes[i]) * 4096) / span : 0;
        // The last segment can follow kLastSegmentCurve instead of a straight line. Its positions
        // are fixed and span the default last nodes, 6400 and 20000. At 12400 the share is 166 /
        // 256 * 4096 = 2656, where the straight line would give 1807.
        if (curveLast && n >= 2 && L >= luxNodes[n - 2])
            J = static_cast<int32_t>(4096 * calculateWeightFromTuningTable(&kLastSegmentCurve, L) + 0.5f);
    }
    for (int k = 0; k < 5; ++k)
        for (int a = 0; a < 2; ++a) out[k][a] = (p[g0 * 5 + k][a] * (4096 - J) + p[g1 * 5 + k][a] * J) >> 12;
}

// Moves a point outside the five-cornered region onto its border and reports the region's left and
// right edge at the resulting height. Corners 0 and 1 are the top left and right, 2 the lower
// right, 3 the bottom and 4 the lower left. The new x is returned; y is written through the
// pointer.
float CAWBAFE::ComputeProjection(uint16_t L, float* left, float* right, float* x, float* y,
                                 const int16_t (*points)[2]) const {
    int32_t P[5][2];
    BlendPoints(L, points, P, true);
    const int32_t X0 = P[0][0], Y0 = P[0][1], X1 = P[1][0], Y1 = P[1][1], X2 = P[2][0], Y2 = P[2][1], X3 = P[3][0],
                  Y3 = P[3][1], X4 = P[4][0], Y4 = P[4][1];
    const int32_t X = static_cast<int32_t>(*x * 256 + 0.5f), Y = static_cast<int32_t>(*y * 256 + 0.5f);
    // Products are formed in 64 bits, and an edge whose two corners coincide on the divisor's axis
    // contributes 0 instead of dividing by zero.
    const auto div = [](int64_t a, int64_t b) { return b ? a / b : 0; };
    int32_t Xp = X, Yp = Y;
    bool inside = false;
    // The tests run in order and later ones rely on earlier ones having failed: top, right side,
    // lower right, lower left, left side. The top is taken as flat at Y0.
    if (Y >= Y0) {
        Yp = Y0;
        Xp = X < X0 ? X0 : X > X1 ? X1 : X;
    } else if (X >= (X1 < X2 ? X1 : X2) && Y >= Y2) {
        // On the right side a point moves only horizontally. With corners (5481, 5828) and (5773,
        // 3223), Y = 4526 puts the edge at 5481 + 145 = 5626; a smaller X stays as it is.
        const int32_t edge = X1 + static_cast<int32_t>(div(static_cast<int64_t>(Y - Y1) * (X2 - X1), Y2 - Y1));
        Xp = X < edge ? X : edge;
    } else if (X >= X3 && Y < Y2) {
        // Along the two bottom edges a point moves vertically, but beyond the outer corner there
        // is no edge above it, so it snaps to that corner.
        if (X >= X2) {
            Xp = X2, Yp = Y2;
        } else {
            const int32_t edge = Y3 + static_cast<int32_t>(div(static_cast<int64_t>(X - X3) * (Y2 - Y3), X2 - X3));
            Yp = Y > edge ? Y : edge;
        }
    } else if (X < X3 && Y < Y4) {
        if (X <= X4) {
            Xp = X4, Yp = Y4;
        } else {
            const int32_t edge = Y3 + static_cast<int32_t>(div(static_cast<int64_t>(X - X3) * (Y4 - Y3), X4 - X3));
            Yp = Y > edge ? Y : edge;
        }
    } else if (X <= (X0 > X4 ? X0 : X4) && Y >= Y4) {
        const int32_t edge = X0 + static_cast<int32_t>(div(static_cast<int64_t>(Y - Y0) * (X4 - X0), Y4 - Y0));
        Xp = X > edge ? X : edge;
    } else {
        inside = true;
    }
    // Heights below corner 3 count as corner 3, so the two bottom edges are not extended past the
    // point where they meet.
    const int32_t up3 = Yp - Y3 > 0 ? Yp - Y3 : 0;
    const int32_t l = Yp >= Y4 ? X4 : X3 + static_cast<int32_t>(div(static_cast<int64_t>(up3) * (X4 - X3), Y4 - Y3));
    int32_t r;
    if (Yp >= Y1) r = X1;
    else if (Yp >= Y2) r = X2 + static_cast<int32_t>(div(static_cast<int64_t>(Yp - Y2) * (X2 - X1), Y2 - Y1));
    else r = X3 + static_cast<int32_t>(div(static_cast<int64_t>(up3) * (X2 - X3), Y2 - Y3));
    *left = l / 256.0f;
    *right = r / 256.0f;
    // A point that no side claimed is returned as it came, without the rounding to 1/256, and y is
    // left alone.
    if (inside) return *x;
    *y = Yp / 256.0f;
    return Xp / 256.0f;
}

// Estimates how much colour from zero-weight bins spreads into the weighted ones and subtracts it.
// trimSpill starts with the zero-weight counts, loses those beside the region, is smeared
// vertically and horizontally, and is then scaled by column. Both hist and the weights must hold
// kAwbBins squared entries.
void CAWBAFE::TrimHistogram(const uint32_t* hist, uint16_t L) {
    const uint8_t* W = trimWeights ? trimWeights : curWeight;
    uint32_t(&E)[kAwbBins][kAwbBins] = trimSpill;
    for (uint32_t k = 0; k < kAwbBins * kAwbBins; ++k) E[k / kAwbBins][k % kAwbBins] = W[k] == 0 ? hist[k] : 0;
    // Side regions: the trimming blends between the groups of the inner nodes.
    const uint32_t n = luxNodeCount;
    if (n >= 3) {
        // Lux is held between the second and the second-to-last node, so the first and last groups
        // get no share. With the default nodes, 20000 is treated as 6400.
        uint32_t lc = L < luxNodes[1] ? luxNodes[1] : L;
        if (lc > luxNodes[n - 2]) lc = luxNodes[n - 2];
        uint32_t i = 1;
        while (i + 1 < n - 1 && !(luxNodes[i] <= lc && lc <= luxNodes[i + 1])) ++i;
        const int32_t span = luxNodes[i + 1] - luxNodes[i];
        const int32_t w = span ? ((static_cast<int32_t>(lc) - luxNodes[i]) * 4096) / span : 0;
        int32_t P[5][2];
        for (int k = 0; k < 5; ++k)
            for (int a = 0; a < 2; ++a)
                P[k][a] = (framePoints[i * 5 + k][a] * (4096 - w) + framePoints[(i + 1) * 5 + k][a] * w) >> 12;
        // Converts a Q8 coordinate to a bin index, half a bin lower and rounded down, never
        // negative: 2364 gives 2236 >> 8 = 8.
        const auto row = [](int32_t v) { return v < 128 ? 0 : (v - 128) >> 8; };
        const int32_t r0 = row(P[3][1]);
        const int32_t r1 = row(P[0][1]) < 31 ? row(P[0][1]) : 31;
        const int32_t c1 = P[0][0] > 8319 ? 31 : row(P[0][0]);
        // Clears the columns up to the top left corner, and the loop after it those from the right
        // edge on, so colour beside the region is not taken as spill.
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = 0; c <= c1 && c < 32; ++c) E[r][c] = 0;
        const int32_t r2 = row(P[1][1]) < 31 ? row(P[1][1]) : 31;
        const int32_t c2 = row(P[1][0] < P[2][0] ? P[1][0] : P[2][0]);
        for (int32_t r = r0; r <= r2; ++r)
            for (int32_t c = c2; c <= 31; ++c) E[r][c] = 0;
    }
    // Filters in place from the top row down, because each row reads up to six lower rows that
    // must still be unfiltered. Only taps 7 to 12 are used; the defaults 98, 49, 49, 24, 24, 12
    // add up to 256, which is unity.
    for (int r = 31; r >= 1; --r)
        for (uint32_t c = 0; c < kAwbBins; ++c) {
            uint64_t s = 0;
            for (int k = 1; k <= (r < 6 ? r : 6); ++k) s += static_cast<uint64_t>(trimFilterV[6 + k]) * E[r - k][c];
            E[r][c] = static_cast<uint32_t>((s + 128) >> 8);
        }
    // Row 0 has no lower rows to receive spill from. It can be cleared only now, since rows 1 to 6
    // have just read it.
    for (uint32_t c = 0; c < kAwbBins; ++c) E[0][c] = 0;
    for (uint32_t r = 0; r < kAwbBins; ++r) {
        uint32_t before[kAwbBins];
        // The horizontal filter needs both neighbours unfiltered, hence the copy of the row. At
        // the borders the missing neighbour counts as 0.
        memcpy(before, E[r], sizeof before);
        for (uint32_t c = 0; c < kAwbBins; ++c) {
            uint64_t s = static_cast<uint64_t>(trimFilterH[1]) * before[c];
            if (c > 0) s += static_cast<uint64_t>(trimFilterH[0]) * before[c - 1];
            if (c < 31) s += static_cast<uint64_t>(trimFilterH[2]) * before[c + 1];
            E[r][c] = static_cast<uint32_t>((s + 128) >> 8);
        }
    }
    for (uint32_t k = 0; k < kAwbBins * kAwbBins; ++k) {
        uint32_t& e = E[k / kAwbBins][k % kAwbBins];
        // Zero-weight bins keep their count. With the default profile, column 13 has scale 128: a
        // spill of 80 becomes 40, and a count of 100 becomes 60. A spill above the count leaves 0,
        // as the unsigned difference would wrap.
        e = W[k] ? static_cast<uint32_t>((static_cast<uint64_t>(trimScaleProfile[k % kAwbBins]) * e + 128) >> 8) : 0;
        currentHist[k / kAwbBins][k % kAwbBins] = hist[k] > e ? hist[k] - e : 0;
    }
}

void CAWBAFE::ProcessRawHistogram() {
    for (uint32_t i = 0; i < 4; ++i) {
        rawHistMean[i] = 0;
        if (!rawHist) continue;
        uint64_t sum = 0, moment = 0;
        for (uint32_t k = 0; k < 256; ++k) {
            uint32_t h;
            memcpy(&h, rawHist + (i * 256 + k) * 4, sizeof h);
            sum += h;
            moment += static_cast<uint64_t>(k) * h;
        }
        rawHistMean[i] = sum ? static_cast<uint32_t>(moment * 256 / sum) : 0;
    }
}

// States 2 and 3 are the ones SetFlashStateForHistAWB sets when the flash has just switched;
// otherwise L passes through. On a switch the lower of L and flashLux[0] is used, capped at 1490:
// 5000 and 3000 give 1490.
uint16_t CAWBAFE::ComputeAmbientLuxLevel(uint16_t L) const {
    if (flashState < 2) return L;
    uint16_t v = flashLux[0] < L ? flashLux[0] : L;
    return v < 1490 ? v : 1490;
}
