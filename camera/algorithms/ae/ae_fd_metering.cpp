// The core's face metering: the frame's lux-dependent scene target, the
// capped face target and the flash capture's non-filtered target around
// the face-aware exposure computation; the face data intake and the small
// metering settings; the motion estimate on the core's luma grid.
#include <math.h>
#include <string.h>

#include "camera/algorithms/ae/ae_core.h"
#include "camera/frame/overlay/overlay_service.h"
#include "framework/log/logger.h"

namespace aecore {

// Face metering shows the core's maps on the debug overlay: none may stay
// registered once they are gone (nor the shared gain ring, which the
// cores still running show again on their next frame).
CAEAFE::~CAEAFE() {
    if (COverlayService* o = COverlayService::instance) {
        const void* maps[] = {&lowResLuma[0][0],
                              &tileWeights[0][0],
                              fullResLuma,
                              &centerWeightFDAE[0][0],
                              scaledFaceMap,
                              prim.rgb,
                              prim.histogram,
                              fd.state.histogram,
                              sifr.rgb,
                              sifr.average[0],
                              sifr.average[1],
                              sifr.average[2],
                              sifr.histogram,
                              GainRing(),
                              &flash.flashOffLuma[0][0],
                              &slowSyncWeights[0][0],
                              &slowSyncAmbientLux[0][0],
                              &flashMixMatrix[0][0],
                              &flash.overlay[0][0],
                              &slowSyncOpenFlashOff[0][0]};
        for (const void* m : maps) o->Unregister(m);
    }
}

uint32_t CAEAFE::LuxSceneTarget(uint32_t L) const {
    const sLuxTargetCurve& c = luxTargetCurve;
    const uint32_t n = c.count < 1 ? 1 : c.count > 4 ? 4 : c.count;
    const uint16_t l = static_cast<uint16_t>(L);
    if (l <= c.x[0]) return c.y[0];
    if (L >= c.x[n - 1]) return c.y[n - 1];
    for (uint32_t k = 1; k < n; ++k) {
        if (c.x[k] < L) continue;
        const int32_t dx = c.x[k] - c.x[k - 1];
        const int32_t f = dx > 0 ? static_cast<int32_t>((L - c.x[k - 1]) * 256) / dx : 256;
        return static_cast<uint32_t>(c.y[k - 1] + ((c.y[k] - c.y[k - 1]) * f) / 256);
    }
    return c.y[n - 1];
}

uint32_t CAEAFE::FlashSceneTarget(uint32_t L) const {
    const uint32_t n = luxTargetCurve.count < 1 ? 1 : luxTargetCurve.count > 4 ? 4 : luxTargetCurve.count;
    const float last = luxTargetCurve.y[n - 1];
    const float g = L < 300 ? 140.0f : L >= 600 ? last : (last - 140) * static_cast<float>(L - 300) / 300 + 140;
    float h = 1.0f;
    if (numTilesX && numTilesY) {
        float S = 0;
        for (uint32_t r = 0; r < numTilesY; ++r)
            for (uint32_t c = 0; c < numTilesX; ++c) {
                const uint32_t v = flash.flashOffLuma[r][c];
                S += v <= 700 ? 0.0f : v >= 900 ? 1.0f : static_cast<float>(v - 700) / 200;
            }
        h = S <= 4 ? 1.0f : S >= 30 ? 1.5f : S <= 12 ? 1.0f + 0.3f * (S - 4) / 8 : 1.3f + 0.2f * (S - 12) / 18;
    }
    const uint32_t a = static_cast<uint32_t>(h * g), b = static_cast<uint32_t>(1.2f * last);
    return a < b ? a : b;
}

uint32_t CAEAFE::fdAE(bool reset, uint32_t* average, uint32_t target, bool* firstFrame) {
    const uint32_t L = luxRounded[0];
    const uint32_t t = LuxSceneTarget(L);
    sCAEFDExposureParameters stored;
    memcpy(&stored, fdMetering, sizeof stored);
    stored.defSceneTgt = static_cast<int16_t>(t);
    memcpy(fdMetering, &stored, sizeof stored);
    sCAEFDExposureParameters frame = stored;
    const bool flashCapture = flash.mainFlashPending || flash.applied;
    const uint32_t nonFilteredTarget = flashCapture ? FlashSceneTarget(L) : 140;
    const uint32_t n = luxTargetCurve.count < 1 ? 1 : luxTargetCurve.count > 4 ? 4 : luxTargetCurve.count;
    if (L < luxTargetCurve.x[n - 1]) {
        const int32_t cap = static_cast<int32_t>(t + t * 192 / 256);
        if (frame.faceTarget > cap) frame.faceTarget = static_cast<int16_t>(cap);
    }
    // The histogram of the frame: the statistics' own when given, else the
    // tiles' 10-bit lumas in 256 bins.
    const uint32_t* hist = aeStats ? aeStats->histogram : nullptr;
    if (!hist) {
        memset(histogram, 0, sizeof histogram);
        for (uint32_t y = 0; y < tilesY; ++y)
            for (uint32_t x = 0; x < tilesX; ++x) {
                const uint32_t v = fullResLuma[y * kStatGrid + x] >> 2;
                ++histogram[v > 255 ? 255 : v];
            }
        hist = histogram;
    }
    // The tracker weighs the tiles by the face map: built for this grid
    // from the default face weights when nothing has built it yet.
    if (faceMapW != tilesX || faceMapH != tilesY) {
        uint16_t face[kAvgGrid][kAvgGrid];
        for (uint32_t r = 0; r < kAvgGrid; ++r)
            for (uint32_t c = 0; c < kAvgGrid; ++c) face[r][c] = DefaultFaceWeight(r, c);
        ScaleTileWeightingMatrixForFace(face);
    }
    SendMap("FDweight", scaledFaceMap, kStatGrid, static_cast<int>(tilesX), static_cast<int>(tilesY), 1, 6);
    uint32_t localTarget = target;
    sFDExposureArgs a{};
    a.luma16 = &lowResLuma[0][0];
    a.weights16 = &tileWeights[0][0];
    a.size16 = {kAvgGrid, numTilesX, numTilesY};
    a.luma32 = fullResLuma;
    a.weights32 = scaledFaceMap;
    a.size32 = {kStatGrid, tilesX, tilesY};
    a.histogram = hist;
    a.bracketing = aeInput && aeInput->bracketFrame;
    a.node = fd.nodeValid ? &fd.node : nullptr;
    a.EIT = curExpParams.currentEIT;
    a.reset = reset;
    a.state = &fd.state;
    a.params = &frame;
    a.debug = &fd.debug;
    a.deepShadow = &fdDeepShadow;
    a.aeAverage = average;
    a.aeTarget = &localTarget;
    a.nonFilteredSceneTarget = nonFilteredTarget;
    a.prevFilteredKeyScale = fdPrevKeyScale;
    a.nonFiltered = &fdNonFilter;
    a.highlightBoost = flash.mainFlashPending;
    a.flashCapture = flashCapture;
    a.lux = static_cast<uint16_t>(L);
    a.bodyDebug = &fd.bodyDebug;
    a.firstFrame = firstFrame;
    a.channel = aeChannel;
    a.previewMaster = aeInput ? aeInput->masterChannel : 0;
    a.statsMaster = aeInput ? aeInput->master3AChannel : 0;
    a.faceWeightMultiplier = fdaeEffectiveMultiplier;
    a.ltmFaceAdjRatio = &ltmFaceAdjRatio;
    a.flashWeights = flashCapture;
    a.debugFlags = debugFlags;
    computeExposureParameters(a, &fdReport);
    fdPrevKeyScale = fd.debug.w[6];
    if (flashCapture) {
        *average = fdNonFilter.aeAverage;
        localTarget = fdNonFilter.aeTarget;
        ltmFaceAdjRatio = flash.slowSyncInUse ? flash.ltmRatio : 1.0f;
    }
    if (contextSwitchConfig == 1 && localTarget > target) localTarget = target;
    return localTarget;
}

// During a pending main flash a result that lost faces since the flash-off
// snapshot is not taken: the face keeps metering the flash as it was.
void CAEAFE::SetFaceData(const sCIspFDProcDescr* d, const sCIspFDProcFaceDescr* faces, const sDetectionNode* node) {
    if (!d) return;
    const uint32_t count = d->w[6];
    if (flash.mainFlashPending && count < flashFaceCount) return;
    flashFaceCount = count;
    fd.descr = *d;
    if (node) {
        fd.node = *node;
        fd.nodeValid = true;
    } else {
        fd.nodeValid = false;
    }
    if (count == 0) return;
    fd.descrWords[0] = static_cast<uint16_t>(d->w[4]);
    fd.descrWords[1] = static_cast<uint16_t>(d->w[5]);
    const uint32_t kept = count < kFaceRects ? count : kFaceRects;
    if (count > kFaceRects) CLogger::Print("%s: %u faces, the first %u kept\n", Name(), count, kFaceRects);
    for (uint32_t i = 0; faces && i < kept; ++i) {
        fd.rects[i][0] = static_cast<int32_t>(faces[i].x);
        fd.rects[i][1] = static_cast<int32_t>(faces[i].y);
        fd.rects[i][2] = static_cast<int32_t>(faces[i].w);
        fd.rects[i][3] = static_cast<int32_t>(faces[i].h);
    }
}

void CAEAFE::SetFDMeteringParams(const sCAEFDExposureParameters* p) {
    if (p) memcpy(fdMetering, p, sizeof *p);
}

void CAEAFE::GetFDMeteringParams(sCAEFDExposureParameters* p) const {
    if (p) memcpy(p, fdMetering, sizeof *p);
}

void CAEAFE::SetPreSceneBrightness(uint32_t v) {
    if (restartPending) curSceneBrightnessEstimate = v;
}

// The 32-column luma map as the estimate's grid (luma at element 3 of
// four per tile); the state's frame count is the face metering's.
void CAEAFE::EstimateMotion() {
    constexpr uint32_t R = sCAEFDExposureState::kMotionRows, C = sCAEFDExposureState::kMotionCols;
    uint16_t grid[R * C * 4] = {};
    for (uint32_t y = 0; y < R && y < tilesY; ++y)
        for (uint32_t x = 0; x < C && x < tilesX; ++x) {
            const uint32_t v = fullResLuma[y * kStatGrid + x];
            grid[(y * C + x) * 4 + 3] = static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v);
        }
    float dx = 0, dy = 0;
    bool valid = false;
    computeMotionParameters(grid, 4, &fd.state, &dx, &dy, &valid);
    motionValid = valid;
    // Beyond a tile the estimate does not resolve anything.
    const auto q = [](float v) { return static_cast<int32_t>(lroundf((v < -64 ? -64 : v > 64 ? 64 : v) * 256)); };
    if (valid) {
        motionVector[0] = q(dx);
        motionVector[1] = q(dy);
    }
}

}  // namespace aecore

namespace aecore {

namespace {
const char* StateName(uint16_t s) {
    static const char* const kNames[] = {"INIT", "NEW", "CONFIRMING", "DETECTED", "LOST", "FADING"};
    return s < 6 ? kNames[s] : "?";
}
}  // namespace

// The frame's face metering: its average replaces the metered scene, its
// target the plain one; a line per frame while faces count.
void CAEAFE::FaceMeter() {
    const uint16_t before = fd.state.status;
    fdaeEffectiveMultiplier = FaceWeightMultiplier();
    uint32_t avg = meteredBrightness;
    fdTarget = fdAE(restartPending, &avg, inputTargetBrightness, &fdFirstFrame);
    fdAverage = avg ? avg : 1;
    meteredBrightness = fdAverage;
    fdMetered = true;
    const uint16_t now = fd.state.status;
    if (now != before || now != FD_STATUS_INIT)
        CLogger::Print(
            "%s: face %s frame %u faces %u bodies %u: scene %.1f face %.1f weight %u blend %u => average %u "
            "target %u\n",
            Name(), StateName(now), aeInput ? aeInput->frameCounter : 0, fdReport.faces, fdReport.bodies,
            static_cast<double>(fdReport.sceneAverage), static_cast<double>(fdReport.faceAverage),
            fdReport.weightAfterStep4, fdReport.blend, fdAverage, fdTarget);
}

}  // namespace aecore
