// Refinements of the histogram white point: the mixed-lighting score and
// the grey-world pull after it, the lux-dependent tint, the pull toward the
// centroid around the white point, and the estimate from the cool or warm
// band when the frame has too few usable statistics.
#include <math.h>

#include <initializer_list>

#include "camera/algorithms/awb/awb_core.h"

namespace {

// Adjusts or replaces a white point held in histogram bins, x along columns and y along rows, with
// bin centres at half units. The mixed-lighting score and the tint change no state. The grey-world
// and centroid pulls rewrite whitePoint in place, so each starts from what ran before it and their
// order affects the result. The estimate for sparse frames leaves whitePoint alone: it starts from
// smoothedWhitePoint, writes unlockWhitePoint and returns which band it used. Tuning positions are
// mostly in 1/256 of a bin.
float Clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Rounds v half up, so 2.5 looks up 3, and takes negatives as 0. The count comes from xs alone, so
// ys needs the same length. Callers scale ratios and distances by 256 to keep a fraction through
// the rounding.
float Curve(std::initializer_list<uint32_t> xs, std::initializer_list<uint32_t> ys, float v) {
    sTuningCurvePoint c{};
    c.count = static_cast<uint32_t>(xs.size());
    uint32_t i = 0;
    for (uint32_t x : xs) c.x[i++] = x;
    i = 0;
    for (uint32_t y : ys) c.y[i++] = y;
    return CAWBAFE::calculateWeightFromTuningTable(&c, static_cast<uint32_t>(v < 0 ? 0 : floorf(v + 0.5f)));
}

}  // namespace

// Looks for two lights as a valley between histogram columns, then scales its depth by how the
// weighted counts lie on either side. The result is 0 to 1, and 0 when any condition fails.
float CAWBAFE::calcMixLightingScore() const {
    const auto& H = currentHist;
    const uint8_t* W = curWeight;
    uint64_t colSum[kAwbBins] = {}, h = 0;
    for (uint32_t c = 0; c < kAwbBins; ++c) {
        for (uint32_t r = 0; r < kAwbBins; ++r) colSum[c] += H[r][c];
        if (colSum[c] > h) h = colSum[c];
    }
    // The midpoint of the two positions as a column: 2048 and 4096 give 6144 / 512 = 12.
    const int32_t d = (mixLightingX[0] + mixLightingX[2]) / 512;
    uint64_t e = UINT64_MAX;
    for (int32_t c = d - 1; c <= d + 1; ++c) {
        // A column outside the histogram counts as empty, which makes the valley as deep as
        // possible instead of reading out of bounds.
        const uint64_t v = c >= 0 && c < 32 ? colSum[c] : 0;
        if (v < e) e = v;
    }
    if (h == 0) return 0;
    const float l = static_cast<float>(e) / h;
    // The valley must be below half the tallest column; at 0.5 the factor 1 - 2l in the result
    // reaches 0 as well, so there is no jump.
    if (l >= 0.5f) return 0;
    const float x0 = mixLightingX[0], x1 = mixLightingX[1], x2 = mixLightingX[2], m = 256.0f * d;
    const float lo = fminf(m, x0), hi = fmaxf(m, x2);
    double sum = 0, total = 0, o = 0, rr = 0, t = 0, u = 0;
    for (uint32_t r = 0; r < kAwbBins; ++r)
        for (uint32_t c = 0; c < kAwbBins; ++c) {
            const uint32_t v = H[r][c];
            if (!v) continue;
            // sum takes every bin and total just those with a weight, so their ratio at the end
            // lowers the score when much of the frame is unweighted.
            sum += v;
            const uint8_t w = W[r * kAwbBins + c];
            if (!w) continue;
            total += v;
            const double b = static_cast<double>(v) * w;
            const float xq = 256.0f * c + 128;
            if (hi < xq && xq < x1) o += b;
            if (xq > fmaxf(m, x1)) rr += b;
            if (xq > x1 || xq < x0) t += b;
            if (xq < lo) u += b;
        }
    // No weighted counts lie outside x0 to x1, and both ratios below divide by t.
    if (t == 0) return 0;
    const float s = fminf(sqrtf(static_cast<float>(u / t)), 1);
    const float a = Clampf(static_cast<float>(10 * (rr - o) / t), 0, 1);
    if (a * s == 0) return 0;
    // With l = 0.25, u/t = 0.25, (rr - o)/t = 0.05 and total/sum = 0.8, s and a are both 0.5 and
    // the score is 0.5 * 0.5 * 0.5 * 0.8 = 0.1.
    return Clampf(static_cast<float>((1 - 2 * l) * s * a * total / sum), 0, 1);
}

// Mixes the white point with the centroid of the bins that have a weight; the weight is a mask
// here, not a factor. s = 0 keeps the point and s = 1 lands on the centroid.
void CAWBAFE::blendGrayWorldforMixLighting(float s) {
    uint64_t n = 0, sx = 0, sy = 0;
    for (uint32_t r = 0; r < kAwbBins; ++r)
        for (uint32_t c = 0; c < kAwbBins; ++c) {
            if (!curWeight[r * kAwbBins + c]) continue;
            const uint64_t v = currentHist[r][c];
            n += v;
            // Twice the bin centre keeps the sum in integers: 10 counts in column 7 add 150,
            // halved to 75, giving 7.5.
            sx += v * (2 * c + 1);
            sy += v * (2 * r + 1);
        }
    if (n == 0) return;
    const float x = static_cast<float>((sx >> 1) / static_cast<double>(n)),
                y = static_cast<float>((sy >> 1) / static_cast<double>(n));
    // The pull acts just toward larger x; otherwise y stays too.
    if (x <= whitePoint[0]) return;
    whitePoint[0] = s * x + (1 - s) * whitePoint[0];
    whitePoint[1] = s * y + (1 - s) * whitePoint[1];
}

// Interpolates the tint between lux nodes and fades it by 1 - s, so a full score gives none. Needs
// at least one node, as luxNodes[n - 1] is read unconditionally.
float CAWBAFE::postWPCalcTinting(const uint32_t* hist, uint16_t L, float s) const {
    const float x = whitePoint[0];
    // The last column whose centre is not beyond x: 10.7 gives 10, while 10.3 gives 9.
    const int32_t edge = static_cast<int32_t>(x - 0.5f);
    const uint32_t n = luxNodeCount;
    const auto tintAt = [&](uint32_t k) {
        double S = 0, Z = 0;
        for (uint32_t i = 0; i < kAwbBins * kAwbBins; ++i) {
            if (weightTables[k][i]) S += hist[i];
            else if (static_cast<int32_t>(i % kAwbBins) <= edge) Z += hist[i];
        }
        const float e = S > 0 ? fmaxf(1 - static_cast<float>(Z / S), 0) : 0;
        // Nodes past the tint table give 0, and the table is not read for them.
        const float k6 = k < kAwbPostTintEntries ? 1.0f : 0.0f;
        const float a = k6 ? postTint[k].a : 0, b = k6 ? postTint[k].b : 0;
        // With e = 0.75, a = 512, b = 16 and x = 8 the tint is 0.75 * 384 / 256 = 1.125.
        return fmaxf(e * (a - x * b) / 256, 0);
    };
    float T;
    if (L < luxNodes[0]) {
        T = tintAt(0);
    } else if (L >= luxNodes[n - 1]) {
        T = tintAt(n - 1);
    } else {
        uint32_t f = 0;
        while (f + 1 < n && !(L < luxNodes[f + 1])) ++f;
        // An exact node needs one pass over the histogram instead of two.
        if (L == luxNodes[f]) {
            T = tintAt(f);
        } else {
            const float span = static_cast<float>(luxNodes[f + 1] - luxNodes[f]);
            T = span > 0 ? (tintAt(f) * (luxNodes[f + 1] - L) + tintAt(f + 1) * (L - luxNodes[f])) / span : tintAt(f);
        }
    }
    return (1 - s) * T;
}

// Takes the centroid of a window around the white point, clipped to the histogram, and pulls the
// point toward it. residualCentroid carries the smoothed centroid from call to call.
void CAWBAFE::ComputePriorCCMResidualTileGains(uint32_t, uint32_t count, const uint32_t* hist, sAWBInternalParams* p) {
    const float x = whitePoint[0], y = whitePoint[1], dx = ratioSpaceWindow[0], dy = ratioSpaceWindow[1];
    const float ylo = fmaxf(y - dy, 0), yhi = fminf(y + dy, 31), xlo = fmaxf(x - dx, 0), xhi = fminf(x + dx, 31);
    // Bin indices are 1-based here: y = 10.5 with dy = 2 spans 8.5 to 12.5, so rows 9 to 13, and
    // cover gives the two edge rows half weight each.
    const int32_t i0 = static_cast<int32_t>(ylo + 1), i1 = static_cast<int32_t>(yhi + 1);
    const int32_t j0 = static_cast<int32_t>(xlo + 1), j1 = static_cast<int32_t>(xhi + 1);
    const auto cover = [](int32_t k, float lo, float hi, int32_t first, int32_t last) {
        if (k == first && k - lo < 1) return k - lo;
        if (k == last && hi + 1 - k < 1) return hi + 1 - k;
        return 1.0f;
    };
    double sa = 0, sxm = 0, sym = 0;
    for (int32_t i = i0; i <= i1 && i <= 32; ++i)
        for (int32_t j = j0; j <= j1 && j <= 32; ++j) {
            if (i < 1 || j < 1) continue;
            const float w = cover(i, ylo, yhi, i0, i1) * cover(j, xlo, xhi, j0, j1);
            const double a = floor(w * hist[(i - 1) * kAwbBins + (j - 1)] + 0.5);
            sa += a;
            sxm += a * (2 * j - 1);
            sym += a * (2 * i - 1);
        }
    // In the steady state the centroid is averaged half and half with the stored one; otherwise
    // the stored value is replaced, so old light does not carry over.
    const bool steady = flashState < 2 && frameCount >= steadyFrame && !p->singleShot;
    if (sa > 0) {
        const float cx = static_cast<float>(floor(sxm / 2) / sa), cy = static_cast<float>(floor(sym / 2) / sa);
        if (steady) {
            p->residualCentroid[0] = (cx + p->residualCentroid[0]) / 2;
            p->residualCentroid[1] = (cy + p->residualCentroid[1]) / 2;
        } else {
            p->residualCentroid[0] = cx, p->residualCentroid[1] = cy;
        }
        // The pull is full once the window holds a tenth of count: 300 of 10000 gives 0.3. A zero
        // count means full pull and avoids the division.
        const float t = count ? fminf(static_cast<float>(10 * sa / count), 1) : 1;
        // The test uses this frame's centroid but the target is the smoothed one. x moves just
        // when it lies above cx, while y moves either way.
        if (x > cx) whitePoint[0] = (1 - t) * x + t * p->residualCentroid[0];
        whitePoint[1] = (1 - t) * y + t * p->residualCentroid[1];
        return;
    }
    if (!steady) {
        p->residualCentroid[0] = x, p->residualCentroid[1] = y;
        return;
    }
    // An empty window in the steady state brings both to their midpoint: x = 12 and a stored 10
    // both become 11.
    whitePoint[0] = p->residualCentroid[0] = (x + p->residualCentroid[0]) / 2;
    whitePoint[1] = p->residualCentroid[1] = (y + p->residualCentroid[1]) / 2;
}

// Returns 0 for no estimate, with unlockWhitePoint left at (0, 0), or 1 or 2 for the band used.
// The second band is tested last and would overwrite the first.
uint8_t CAWBAFE::calculateWPNoEnoughStats(uint16_t L, uint32_t count, uint32_t minCount) {
    unlockWhitePoint[0] = unlockWhitePoint[1] = 0;
    const uint32_t n = luxNodeCount;
    float P[5][2];
    uint32_t g0 = 0, g1 = 0;
    float f = 0;
    if (L >= luxNodes[n - 1]) {
        g0 = g1 = n - 1;
    } else if (L >= luxNodes[0]) {
        while (g0 + 1 < n && !(L < luxNodes[g0 + 1])) ++g0;
        g1 = g0 + 1;
        const float span = static_cast<float>(luxNodes[g1] - luxNodes[g0]);
        f = span > 0 ? (L - luxNodes[g0]) / span : 0;
    }
    for (int k = 0; k < 5; ++k)
        for (int a = 0; a < 2; ++a)
            P[k][a] = ((1 - f) * framePoints[g0 * 5 + k][a] + f * framePoints[g1 * 5 + k][a]) / 256;
    double v = 0, t = 0, tm = 0, w = 0, wm = 0;
    for (uint32_t j = 0; j < kAwbBins; ++j)
        for (uint32_t k = 0; k < kAwbBins; ++k) {
            const double b = currentHist[j][k];
            v += b;
            // v is summed before this test, so it stays the total of the frame while neither band
            // collects outside lux 61 to 19999.
            if (L < 61 || L > 19999) continue;
            if (P[4][1] < j && j < P[0][1] && k < (P[0][0] + P[4][0]) / 2) t += b, tm += (2 * j + 1) * b;
            if (L <= 399 && k > (P[1][0] + P[2][0]) / 2) w += b, wm += (2 * j + 1) * b;
        }
    if (v == 0 || minCount == 0) return 0;
    // A band must hold more than 60% of all counts: of 1000, at least 601. This also keeps t and w
    // above zero where they divide.
    const double C = floor(0.6 * v + 0.5);
    const float E = floorf(static_cast<float>(count) / minCount * 256 + 0.5f);
    uint8_t result = 0;
    const float* sw = smoothedWhitePoint;
    if (C < t) {
        const float J = Clampf(static_cast<float>(tm / 2 / t), P[4][1], P[0][1]);
        const float dy = P[0][1] - P[4][1];
        // The x on the line from point 4 to point 0 at the band's mean row; a level line falls
        // back to point 4.
        const float g = P[4][0] + (dy != 0 ? (P[0][0] - P[4][0]) / dy * (J - P[4][1]) : 0);
        const float q = hypotf(g - sw[0], J - sw[1]);
        // The first curve's points fall to 0 as count goes from half of minCount to all of it, so
        // the estimate fades out as statistics suffice.
        const float G = Curve({128, 256}, {256, 0}, E) *
                        Curve({256, 512}, {0, 128}, static_cast<float>(t / minCount * 256)) *
                        Curve({0, 1024, 2048}, {128, 128, 51}, q * 256) * Curve({60, 20000}, {255, 255}, L);
        // This band may lower x but not raise it, while y is blended in both cases.
        unlockWhitePoint[0] = g <= sw[0] ? g * G + sw[0] * (1 - G) : sw[0];
        unlockWhitePoint[1] = J * G + (1 - G) * sw[1];
        result = 1;
    }
    if (C < w) {
        const float H = Clampf(static_cast<float>(wm / 2 / w), P[2][1], P[1][1]);
        const float dy = P[1][1] - P[2][1];
        const float xr = P[2][0] + (dy != 0 ? (P[1][0] - P[2][0]) / dy * (H - P[2][1]) : 0);
        const float D = Curve({128, 256}, {256, 0}, E) *
                        Curve({256, 512}, {0, 128}, static_cast<float>(w / minCount * 256)) *
                        Curve({0, 512, 2048}, {255, 255, 0}, fabsf(sw[0] - xr) * 256) *
                        Curve({60, 300, 600, 1000}, {0, 255, 128, 96}, L);
        // Unlike the first band, x can move in either direction here, and D weighs just the
        // distance along x.
        unlockWhitePoint[0] = D * xr + (1 - D) * sw[0];
        unlockWhitePoint[1] = D * H + (1 - D) * sw[1];
        result = 2;
    }
    return result;
}
