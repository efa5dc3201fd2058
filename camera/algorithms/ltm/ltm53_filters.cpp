// The LTM53 driver's filters: the inputs and outputs over time, and the
// zone curves over space along the device's rotation between frames.
#include <math.h>
#include <string.h>

#include "camera/algorithms/ltm/ltm53_drv.h"
#include "framework/log/logger.h"

namespace ltm {

namespace {

// The shares add up to 1 (245 + 11 = 256). This fixed rate serves the exposure weight and ignores
// the bank's strength: when the input steps from 1 to 2, the first frame moves the weight by 11 /
// 256, about 0.043.
constexpr float kFrom = 245.0f / 256.0f, kTo = 11.0f / 256.0f;

// a is the share of h that is kept: 1 leaves h as it was, 0 takes x.
float Blend(float h, float x, float a) { return a * h + (1.0f - a) * x; }

void BlendN(float* h, const float* x, uint32_t n, float a) {
    for (uint32_t i = 0; i < n; ++i) h[i] = Blend(h[i], x[i], a);
}

// The curve read at r x on its 65 levels, held at its last point beyond;
// the last entry keeps its value.
void Rescale(float* c, float r) {
    // Read from a copy, because with r below 1 the loop would otherwise interpolate between
    // entries it has already rewritten. With r = 0.5, entry 5 is read at 2.5, halfway between
    // entries 2 and 3; with r = 1.5, entry 10 takes entry 15 and everything from entry 43 on takes
    // the last point.
    float src[kZonePoints];
    memcpy(src, c, sizeof src);
    for (int i = 0; i < 64; ++i) {
        const float at = r * static_cast<float>(i);
        // Keeps k + 1 within the 65 points, and sends a NaN position to the last point too.
        if (!(at < 64.0f)) {
            c[i] = src[64];
            continue;
        }
        const int k = at > 0.0f ? static_cast<int>(at) : 0;
        c[i] = src[k] + (at - static_cast<float>(k)) * (src[k + 1] - src[k]);
    }
}

// Old exposure over new. Equal products give exactly 1, which the callers test for to skip the
// rescaling.
float Ratio(uint64_t h, uint64_t x) { return static_cast<float>(static_cast<double>(h) / static_cast<double>(x)); }

// The global curves and the rest: steps shared by both output filters.
void FilterRest(sLtmComputeOutput& h, const sLtmComputeOutput& x, float a) {
    BlendN(h.rgbToneCurve, x.rgbToneCurve, kCurvePoints, a);
    // The old table is in units of its own scale, so its share is converted to the new one: with a
    // = 0.5, an old scale of 2 and a new scale of 1, the old entries count fully. It has to be
    // worked out before lutScale is overwritten below.
    const float al = x.lutScale != 0.0f ? a * (h.lutScale / x.lutScale) : a;
    for (uint32_t i = 0; i < kCurvePoints; ++i) h.globalLut[i] = al * h.globalLut[i] + (1.0f - a) * x.globalLut[i];
    // A part the new result does not mark as valid keeps its older values, while the flags taken
    // over below still say that this frame had none.
    if (x.validFlags & kValidCcm) memcpy(h.spatialCcm, x.spatialCcm, sizeof h.spatialCcm);
    if (x.validFlags & kValidAux) memcpy(h.auxCurve, x.auxCurve, sizeof h.auxCurve);
    h.lutGain = x.lutGain;
    h.lutScale = x.lutScale;
    h.validFlags = static_cast<uint8_t>((h.validFlags & ~kValidAll) | (x.validFlags & kValidAll));
    h.keyLevel = x.keyLevel;
}

}  // namespace

void CLTMDrvLTM53::FilterInput(sLtmComputeInput& h, const sLtmComputeInput& x) const {
    const float a = mBank.strength[0] / 256.0f;
    // Every field not blended is the frame's: blend in place over the copy.
    float weight[kZones], luma[kZones], map[kCcmCells];
    // The old values of the blended fields are saved first, since the assignment below replaces
    // the whole record.
    memcpy(weight, h.zoneWeight, sizeof weight);
    memcpy(luma, h.zoneLuma, sizeof luma);
    memcpy(map, h.ccmWeightMap, sizeof map);
    const float lux = h.sceneLux, dark = h.darkRatio, flash = h.digitalFlashRatio, exposure = h.exposureWeight;
    const float gamut = static_cast<float>(h.gamutBoundaryRatio);
    h = x;
    // After the copy h holds the new values and the saved array the old ones, so the arguments are
    // swapped and the share becomes 1 - a; the result is still a x old + (1 - a) x new.
    BlendN(h.zoneWeight, weight, kZones, 1.0f - a);
    BlendN(h.zoneLuma, luma, kZones, 1.0f - a);
    BlendN(h.ccmWeightMap, map, kCcmCells, 1.0f - a);
    h.sceneLux = Blend(lux, x.sceneLux, a);
    h.darkRatio = Blend(dark, x.darkRatio, a);
    h.digitalFlashRatio = Blend(flash, x.digitalFlashRatio, a);
    // The fraction is cut off: 4 and 5 at half strength give 4.
    h.gamutBoundaryRatio = static_cast<uint32_t>(Blend(gamut, static_cast<float>(x.gamutBoundaryRatio), a));
    h.exposureWeight = kFrom * exposure + kTo * x.exposureWeight;
}

void CLTMDrvLTM53::FilterOutput(sLtmComputeOutput& h, const sLtmComputeOutput& x, float a) const {
    const float r = Ratio(h.exposureProduct, x.exposureProduct);
    memset(h.meanCurve, 0, sizeof h.meanCurve);
    for (uint32_t z = 0; z < kZones; ++z) {
        // The old curve is moved to the new frame's exposure before the blend, so that both are
        // read at the same scene brightness.
        if (r != 1.0f) Rescale(h.localCurves[z], r);
        BlendN(h.localCurves[z], x.localCurves[z], kZonePoints, a);
        h.localCurves[z][0] = 0.0f;
        // The mean is rebuilt from the filtered curves, not filtered itself, so it agrees with
        // them entry by entry.
        for (uint32_t i = 0; i < kZonePoints; ++i) h.meanCurve[i] += h.localCurves[z][i];
    }
    for (float& v : h.meanCurve) v *= 1.0f / 48.0f;
    h.exposureProduct = x.exposureProduct;
    FilterRest(h, x, a);
}

void CLTMDrvLTM53::FilterOutputSpatially(sLtmComputeOutput& h, const sLtmComputeOutput& x) {
    const float r = Ratio(h.exposureProduct, x.exposureProduct);
    // A zone may draw on any neighbour's old curve, including ones the loop has already
    // overwritten in h, so the old curves are read from this copy.
    memcpy(mScratch, h.localCurves, sizeof mScratch);
    if (r != 1.0f)
        for (auto& c : mScratch) Rescale(c, r);
    h.exposureProduct = x.exposureProduct;
    memset(h.meanCurve, 0, sizeof h.meanCurve);
    for (uint32_t z = 0; z < kZones; ++z) {
        const float y = mGrid[z].row, xc = mGrid[z].col;
        // Row and column are places in the old 6 x 8 grid. Row 2.25 and column 3.5 mix zones 19
        // and 20 equally, then 27 and 28, and weigh the two results 0.75 and 0.25. Past the edge
        // both indices clamp to the same row or column, so the border curve is held.
        const int r0 = static_cast<int>(fminf(5.0f, fmaxf(0.0f, floorf(y))));
        const int r1 = static_cast<int>(fminf(5.0f, fmaxf(0.0f, ceilf(y))));
        const int c0 = static_cast<int>(fminf(7.0f, fmaxf(0.0f, floorf(xc))));
        const int c1 = static_cast<int>(fminf(7.0f, fmaxf(0.0f, ceilf(xc))));
        const float fy = y - floorf(y), fx = xc - floorf(xc), w = mWeights[z];
        for (uint32_t i = 0; i < kZonePoints; ++i) {
            const float top = (1.0f - fx) * mScratch[r0 * 8 + c0][i] + fx * mScratch[r0 * 8 + c1][i];
            const float bottom = (1.0f - fx) * mScratch[r1 * 8 + c0][i] + fx * mScratch[r1 * 8 + c1][i];
            const float hv = (1.0f - fy) * top + fy * bottom;
            h.localCurves[z][i] = w * hv + (1.0f - w) * x.localCurves[z][i];
        }
        h.localCurves[z][0] = 0.0f;
        for (uint32_t i = 0; i < kZonePoints; ++i) h.meanCurve[i] += h.localCurves[z][i];
    }
    for (float& v : h.meanCurve) v *= 1.0f / 48.0f;
    // The global curves have no place in the grid, so they take the mean of the zone weights.
    FilterRest(h, x, mMeanWeight);
}

int CLTMDrvLTM53::ComputeHomography(const _sQuaternion& q, const sLtmFrameMeta& meta, float h[9]) const {
    static constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float f = meta.focalPx, cx = meta.centreX, cy = meta.centreY;
    const bool warn = mChannel == 0 || mChannel == 1 || mChannel == 4;
    if (warn && !(f > 0.0f)) CLogger::Error("WRN: ", kLtm53Source, 1726, "pMetaData->distParams.pixEFL <= 0\n");
    if (warn && !(cx > 0.0f)) CLogger::Error("WRN: ", kLtm53Source, 1727, "pMetaData->distParams.cxyX <= 0\n");
    // A bad centreY gives the identity as well, without a warning. Callers may ignore the -1,
    // since the matrix is usable either way.
    if (!(f > 0.0f) || !(cx > 0.0f) || !(cy > 0.0f)) {
        memcpy(h, kIdentity, sizeof kIdentity);
        return -1;
    }
    // This matrix is its own inverse, so multiplying by it on both sides expresses the rotation in
    // the image's axes. No rotation therefore ends as the identity homography.
    static constexpr float kT[9] = {0, -1, 0, -1, 0, 0, 0, 0, -1};
    float r[9], tr[9], m[9], km[9];
    GVSRotationMatrixFromQuaternion(r, &q);
    GVSMatrix3x3Multiply(kT, r, tr);
    GVSMatrix3x3Multiply(tr, kT, m);
    const float k[9] = {f, 0, cx, 0, f, cy, 0, 0, 1};
    const float kinv[9] = {1.0f / f, 0, -cx / f, 0, 1.0f / f, -cy / f, 0, 0, 1};
    GVSMatrix3x3Multiply(k, m, km);
    GVSMatrix3x3Multiply(km, kinv, h);
    return 0;
}

void CLTMDrvLTM53::MapGrid(const sLtmFrameMeta& meta, const sLtmDriverMetaData& history) {
    // Needs the history record of the earlier frame, so Process calls this before storing the new
    // one.
    const _sQuaternion rel = GVSMultiplyByInverseOfQuaternion(&history.quaternion, &mMd.quaternion);
    ComputeHomography(rel, meta, mHomography);
    const float* h = mHomography;
    const sLtmRect& g = mMd.zoneGrid;
    const sLtmRect& hg = history.zoneGrid;
    for (uint32_t i = 0; i < kZoneRows; ++i)
        for (uint32_t j = 0; j < kZoneCols; ++j) {
            // Each zone's point goes through the homography and is then measured in the old grid's
            // zones. Without rotation, x = 100, width 200 and j = 2 give u = 500; in an old grid
            // at 300 with width 150 that is column 1.33.
            const float u = static_cast<float>(g.x) + static_cast<float>(j) * static_cast<float>(g.width);
            const float v = static_cast<float>(g.y) + static_cast<float>(i) * static_cast<float>(g.height);
            const float w = h[6] * u + h[7] * v + h[8];
            const float x = (h[0] * u + h[1] * v + h[2]) / w, y = (h[3] * u + h[4] * v + h[5]) / w;
            ltmGridpoint& p = mGrid[i * kZoneCols + j];
            p.row = (y - static_cast<float>(hg.y)) / static_cast<float>(hg.height);
            p.col = (x - static_cast<float>(hg.x)) / static_cast<float>(hg.width);
            // A rotation that sends the centre to infinity leaves the zone where it is.
            if (!isfinite(p.row) || !isfinite(p.col)) p = {static_cast<float>(i), static_cast<float>(j)};
        }
}

void CLTMDrvLTM53::PanoramaWeights() {
    float sum = 0.0f;
    for (uint32_t z = 0; z < kZones; ++z) {
        // Distance in zones by which a point lies outside the old grid, 0 inside it; the first
        // 0.02 is forgiven below.
        const float dy = fmaxf(0.0f, fmaxf(-mGrid[z].row, mGrid[z].row - 5.0f));
        const float dx = fmaxf(0.0f, fmaxf(-mGrid[z].col, mGrid[z].col - 7.0f));
        const float d = fmaxf(0.0f, sqrtf(dx * dx + dy * dy) - 0.02f);
        const uint32_t row = z / kZoneCols;
        // Inside the old grid the weight is 1 and the old curve is kept whole. Outside, the middle
        // rows fade over one zone, while the top and bottom rows drop to 0 at once: at d = 0.5 a
        // middle zone gets 0.5, an outer one 0.
        mWeights[z] = row == 0 || row == kZoneRows - 1 ? (d == 0.0f ? 1.0f : 0.0f) : 1.0f - fminf(1.0f, d);
        sum += mWeights[z];
    }
    mMeanWeight = fminf(1.0f, fmaxf(0.0f, sum / 48.0f));
}

}  // namespace ltm
