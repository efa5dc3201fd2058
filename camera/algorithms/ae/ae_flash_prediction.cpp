// The main flash's prediction under face metering: the face and the scene
// each lit as the pre-flash lit them, blended by the face's weight, the
// target raised for dark pre-flash frames and lowered where the flash
// lights the face strongly; and the flash-off average taken again with
// faces seen only under the pre-flash.
#include <string.h>

#include "camera/algorithms/ae/ae_core.h"

namespace aecore {
namespace {

// PredictFaces takes two metered frames, flash.flashOff and flash.preflash, and treats the
// difference between them as the flash's share of the light, which a * b scales to give
// flash.predicted. ReCalculateLODOffAverage serves it by measuring the faces in the flash-off luma
// grid; it has to run first, because the face branch compares that face average with the pre-flash
// one. Averages are compared only after ToLux has converted each with its own frame's parameters.
// The results stay in the shared flash record and in flashG1 and flashG2.
constexpr float kFaceGainMost = 1.3f, kFlashGainLeast = 0.7f;

// A linear ramp from `hi` at or below x0 to `lo` at or above x1.
float Ramp(float x, float x0, float x1, float hi, float lo) {
    if (x <= x0) return hi;
    if (x >= x1) return lo;
    return hi + (x - x0) * (lo - hi) / (x1 - x0);
}

}  // namespace

void CAEAFE::PredictFaces(float a, float b) {
    sFlashAEParams& B = flash.flashOff;
    const sFlashAEParams& C = flash.preflash;
    // Faces seen only under the pre-flash: the flash-off averages again
    // with them, weighed at most as the face metering weighs a face.
    if (!B.nonFilter.faceWeight && flashFaceCount && aeStats) {
        uint32_t face = 0;
        // The window is scaled down by the same shifts the helper applies to aeStats, so the area
        // passed from 0, 0 covers the whole window there.
        const int32_t W = aeStats->windowWidth >> (aeStats->hShift & 15),
                      H = aeStats->windowHeight >> (aeStats->vShift & 15);
        sCAEFDExposureParameters metering;
        memcpy(&metering, fdMetering, sizeof metering);
        B.nonFilter.aeAverage = ReCalculateLODOffAverage(B.nonFilter.aeAverage, fd.descr, fd.rects, flash.flashOffLuma,
                                                         0, 0, W, H, kAvgGrid, kAvgGrid, metering.maxFaceWeight, &face);
        B.nonFilter.faceAverage = face;
    }
    // The target starts from the pre-flash frame's, not the flash-off frame's.
    uint32_t target = C.nonFilter.aeTarget;
    const float sOff = ToLux(static_cast<float>(B.nonFilter.sceneAverage), B, B.modeFactor);
    float sPre = ToLux(static_cast<float>(C.nonFilter.sceneAverage), C, C.modeFactor);
    // A pre-flash scene darker than the flash-off one counts as no flash light, so the scaled
    // difference below cannot pull the prediction down.
    if (sPre < sOff) sPre = sOff;
    // With sOff 20, sPre 30 and a * b of 4 the prediction is 20 + 40 + 0.5 = 60.5.
    const float sPred = sOff + a * b * (sPre - sOff) + 0.5f;
    float g1 = 1.0f, g2 = 1.0f;
    if (C.nonFilter.faceWeight) {
        const float fOff = ToLux(static_cast<float>(B.nonFilter.faceAverage), B, B.modeFactor);
        float fPre = ToLux(static_cast<float>(C.nonFilter.faceAverage), C, C.modeFactor);
        if (fPre < fOff) fPre = fOff;
        const float fFlash = fPre - fOff, fPred = fOff + a * b * fFlash + 0.5f;
        // The pre-flash face weight counts five times, out of 1024: a weight of 100 gives the face
        // 500/1024 of the blend, and from 205 on the face takes all of it. The cap also keeps 1024
        // - wf from wrapping.
        const uint32_t wf = C.nonFilter.faceWeight * 5 < 1024 ? C.nonFilter.faceWeight * 5 : 1024;
        // The cast makes this true for a gain below 1: the flash hardly reaches the face, so the
        // target is held to the curve's first value.
        if (static_cast<uint32_t>(fFlash) == 0 && luxTargetCurve.count && target > luxTargetCurve.y[0])
            target = luxTargetCurve.y[0];
        const auto blend = [wf](float s, float f) { return (s * (1024 - wf) + f * wf) / 1024.0f; };
        flash.flashOffBrightness = blend(sOff, fOff);
        flash.preflashBrightness = blend(sPre, fPre);
        flash.predicted = blend(sPred, fPred);
        // g1 looks at the blended brightness and g2 at the flash's part on the face alone. A blend
        // of 4.5 and a face gain of 15 give 1.15 and 0.85, which turn a target of 200 into 195.
        g1 = Ramp(flash.preflashBrightness, 3, 6, kFaceGainMost, 1.0f);
        g2 = Ramp(fFlash, 10, 20, 1.0f, kFlashGainLeast);
    } else {
        flash.flashOffBrightness = sOff;
        flash.preflashBrightness = sPre;
        flash.predicted = sPred;
        g1 = Ramp(sPre, 5, 15, kFaceGainMost, 1.0f);
    }
    flashG1 = g1;
    flashG2 = g2;
    const double raised = static_cast<double>(g1) * g2 * target;
    // The bound is tested in double before the cast, since converting a value outside the uint32_t
    // range is undefined.
    const uint32_t t = raised < 4294967295.0 ? static_cast<uint32_t>(raised) : 0xFFFFFFFFu;
    // The curve's fourth value, or its last if it has fewer, is the ceiling for the target. With
    // no curve the ceiling is t itself and nothing is cut.
    const uint32_t last =
        luxTargetCurve.count ? luxTargetCurve.y[(luxTargetCurve.count < 4 ? luxTargetCurve.count : 4) - 1] : t;
    flash.target = t < last ? t : last;
    // What the flash adds (kept from the last evaluation).
    flash.flashPart = flash.predicted > flash.flashOffBrightness ? flash.predicted - flash.flashOffBrightness : 0.0f;
}

// Spreads the face rectangles over a grid of luma cells, averages the luma by how much of each
// cell they cover, and mixes that average into prev by a weight that grows with the covered area.
// Unusable input returns prev with a face average of 0.
uint32_t CAEAFE::ReCalculateLODOffAverage(uint32_t prev, const sCIspFDProcDescr& d, const int32_t rects[][4],
                                          const uint32_t luma[kAvgGrid][kAvgGrid], int32_t x0, int32_t y0, int32_t w,
                                          int32_t h, int32_t cols, int32_t rows, int32_t maxWeight,
                                          uint32_t* faceAverage) const {
    if (faceAverage) *faceAverage = 0;
    if (w <= 0 || h <= 0 || !rects || !luma) return prev;
    const uint32_t faces = d.w[6] < kFaceRects ? d.w[6] : kFaceRects;
    const uint32_t gc = cols > 0 && cols <= static_cast<int32_t>(kAvgGrid) ? static_cast<uint32_t>(cols) : kAvgGrid;
    const uint32_t gr = rows > 0 && rows <= static_cast<int32_t>(kAvgGrid) ? static_cast<uint32_t>(rows) : kAvgGrid;
    const uint32_t Ws =
        aeStats ? static_cast<uint32_t>(aeStats->windowWidth >> (aeStats->hShift & 15)) : static_cast<uint32_t>(w);
    const uint32_t Hs =
        aeStats ? static_cast<uint32_t>(aeStats->windowHeight >> (aeStats->vShift & 15)) : static_cast<uint32_t>(h);
    const uint32_t shift = aeStats ? (aeStats->commonShift & 31) : 0;
    uint32_t coverage[kAvgGrid][kAvgGrid] = {};
    uint64_t total = 0;
    for (uint32_t f = 0; f < faces; ++f) {
        // Negative coordinates become 0 before the unsigned cast. The product is formed before the
        // shift: at a shift of 10, a coordinate of 512 in a window of 64 lands at 32.
        const uint64_t X = static_cast<uint64_t>(rects[f][0] > 0 ? rects[f][0] : 0) * Ws >> shift;
        const uint64_t Y = static_cast<uint64_t>(rects[f][1] > 0 ? rects[f][1] : 0) * Hs >> shift;
        const uint64_t FW = static_cast<uint64_t>(rects[f][2] > 0 ? rects[f][2] : 0) * Ws >> shift;
        const uint64_t FH = static_cast<uint64_t>(rects[f][3] > 0 ? rects[f][3] : 0) * Hs >> shift;
        const auto unit = [](int64_t v, int64_t o, int64_t size) {
            // Positions become 1/4096ths of the area. Only the low side is clamped here; the
            // overlap with the cells bounds the high side.
            const int64_t u = (v - o) * 4096 / size;
            return u < 0 ? int64_t{0} : u;
        };
        const int64_t ax = unit(static_cast<int64_t>(X), x0, w), ay = unit(static_cast<int64_t>(Y), y0, h);
        const int64_t bx = unit(static_cast<int64_t>(X + FW), x0, w), by = unit(static_cast<int64_t>(Y + FH), y0, h);
        for (uint32_t r = 0; r < gr; ++r)
            for (uint32_t c = 0; c < gc; ++c) {
                const int64_t tx = c * 4096 / gc, ty = r * 4096 / gr;
                const int64_t tx1 = (c + 1) * 4096 / gc, ty1 = (r + 1) * 4096 / gr;
                const int64_t ox = (bx < tx1 ? bx : tx1) - (ax > tx ? ax : tx);
                const int64_t oy = (by < ty1 ? by : ty1) - (ay > ty ? ay : ty);
                if (ox <= 0 || oy <= 0) continue;
                // On a 16 by 16 grid a cell is 256 units a side, so full cover gives 65536 / 256 =
                // 256 and half cover 128. Larger cells are capped at 256.
                const uint64_t area = static_cast<uint64_t>(ox * oy) / 256;
                const uint32_t add = static_cast<uint32_t>(area < 256 ? area : 256);
                // Overlapping faces add to the same cell twice, but total grows alike, so sum /
                // total stays a weighted mean.
                coverage[r][c] += add;
                total += add;
            }
    }
    uint64_t sum = 0;
    for (uint32_t r = 0; r < gr; ++r)
        for (uint32_t c = 0; c < gc; ++c) sum += static_cast<uint64_t>(luma[r][c]) * coverage[r][c];
    const uint32_t face = total ? static_cast<uint32_t>(sum / total) : 0;
    if (faceAverage) *faceAverage = face;
    // The weight follows the root of the area: a total of 4096 gives 4 * 64 = 256, so a face of 80
    // and a prev of 40 mix to 50. With no cover the weight is 0 and prev comes back unchanged.
    uint32_t weight = 4 * sqrti(static_cast<uint32_t>(total < 0xFFFFFFFF ? total : 0xFFFFFFFF));
    // A negative maxWeight sets no limit of its own; the 1024 cap still applies, as 1024 - weight
    // would wrap without it.
    if (maxWeight >= 0 && weight > static_cast<uint32_t>(maxWeight)) weight = static_cast<uint32_t>(maxWeight);
    if (weight > 1024) weight = 1024;
    return static_cast<uint32_t>((static_cast<uint64_t>(weight) * face + static_cast<uint64_t>(1024 - weight) * prev) /
                                 1024);
}

}  // namespace aecore
