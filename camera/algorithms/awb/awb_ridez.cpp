/*
 * Turns each frame's colour statistics into a smoothed white point, white-balance gains, a colour
 * temperature and a colour matrix. Process drives a frame: it counts frames through warm-up,
 * chooses the lux inputs, runs the active scheme and then interpolates the matrix from the
 * smoothed point. In the auto scheme ComputeAWBGains fills curWeight and framePoints, builds and
 * filters the histogram, lets ComputeAWBGainsCore place whitePoint, and limits its motion against
 * smoothedWhitePoint. The order matters, because the tile histogram and the core both read
 * curWeight, and the core projects onto framePoints. filteredHist, smoothedWhitePoint and
 * internal's scores persist between frames.
 */
#include "camera/algorithms/awb/awb_ridez.h"

#include <math.h>
#include <string.h>

#include "framework/log/logger.h"

namespace {

constexpr char kSource[] = "drivers/Algorithm/3A/AWB/CAWBAFERidez";
constexpr uint32_t kTileBytes = 64;
constexpr float kStableZoneOffset = 100;

uint32_t Rd32(const uint8_t* p, uint32_t at) {
    uint32_t v;
    memcpy(&v, p + at, sizeof v);
    return v;
}

float Clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

CAWBAFERidez::CAWBAFERidez(const char* name, CObject* parent) : CAWBAFE(name, parent) { InitialReset(true); }

void CAWBAFERidez::InitialReset(bool tileHist) {
    MinimalReset();
    CAWBAFE::InitialReset(tileHist);
    // Centres are kept doubled so they stay whole: bin 3 holds 7 for a centre of 3.5.
    // WeightedCentroid halves the result again.
    for (uint32_t i = 0; i < kAwbBins; ++i) binCentre[i] = static_cast<float>(2 * i + 1);
    photometerMeta = {};
    flashWp = {};
}

void CAWBAFERidez::MinimalReset() {
    CAWBAFE::MinimalReset();
    awbphoto::sPhotometerAWBMetadata& m = photometerMeta;
    m.newSample = m.index = m.count = m.initialised = 0;
    m.daylight = m.secondScore = m.changeScore = 0;
    photometerDaylight = 0;
    mainFlashResult = 0;
    outdoorBlend = false;
    digitalFlashFrame = 0;
}

void CAWBAFERidez::LuxInputs(const sAWBFrameInput& f) {
    if (frameCount > warmupFrames) {
        lux = f.aeLux;
        luxLevel = static_cast<uint16_t>(fminf(floorf(lux + 0.5f), 65535));
        luxP25 = f.aeLuxLevel;
        luxP75 = f.aeLuxTarget;
        exposureProduct = static_cast<uint32_t>(floorf(f.ispGain * f.digitalGain / 256.0f + 0.5f));
        sceneBrightness = f.sceneBrightness;
        return;
    }
    lux = 1.0f;
    luxLevel = luxP25 = luxP75 = 1;
    exposureProduct = 256;
    sceneBrightness = 180;
    if (f.skipWarmup[0] || f.skipWarmup[1]) {
        frameCount = warmupFrames;
        return;
    }
    const uint32_t e = static_cast<uint32_t>(
        (static_cast<uint64_t>(f.exposure & 0xFFFF) * f.analogGain * f.digitalGain * f.ispGain) >> 16);
    if (frameCount == 1) {
        lastExposureProduct = e;
        return;
    }
    // The first frame sets the baseline. While later frames match it warm-up goes on; the first
    // difference ends it.
    if (e == lastExposureProduct) return;
    frameCount = warmupFrames;
    // On that frame the real lux is taken at once only above the third node from the top, for
    // instance luxNodes[3] of six. Otherwise lux stays 1 until the next frame.
    if (luxNodeCount >= 3 && f.aeLux > luxNodes[luxNodeCount - 3]) {
        lux = f.aeLux;
        luxLevel = static_cast<uint16_t>(fminf(floorf(lux + 0.5f), 65535));
        luxP25 = f.aeLuxLevel;
        luxP75 = f.aeLuxTarget;
    }
}

void CAWBAFERidez::Process(const sAWBFrameInput* f) {
    if (!f) return;
    if (frameCount < steadyFrame) ++frameCount;
    if (frameCount > warmupFrames && freezeAfterWarmup) return;
    channelByte = static_cast<uint8_t>(f->channel);
    digitalFlashFrame = f->digitalFlash;
    // Restoring has to come before LuxInputs, because it sets frameCount to steadyFrame and
    // LuxInputs decides by that count whether to use the real lux.
    if (f->awbRestore && !restored) RestoreSaved();
    LuxInputs(*f);
    // skipNextEstimate leaves out the scheme for one frame; the matrix and the grey-world values
    // below are still refreshed, and the flag is cleared at the end.
    if (!skipNextEstimate) {
        switch (scheme) {
            case kAWBSchemeAuto:
                stable = static_cast<uint8_t>(ComputeAWBGains(luxLevel, f->analogGain));
                for (int i = 0; i < 3; ++i)
                    manualGain[i] = static_cast<uint16_t>(wbGain[i] > 65535 ? 65535 : wbGain[i]);
                break;
            case kAWBSchemeGrayWorld: ProcessSchemeGrayworld(luxLevel); break;
            case kAWBSchemeTap: ProcessSchemeTapToWB(luxLevel); break;
            case kAWBSchemeManual:
                luxLevel = static_cast<uint16_t>(fminf(floorf(f->aeLux + 0.5f), 65535));
                ProcessSchemeManualWB(luxLevel);
                break;
            default: break;
        }
        if (spatialCcmEnable) {
            sAWBFaceRecord& fr = faceRecord;
            awbfd::calculateSkinOnlyWBGain(*this, &skinGains, fr.fd.fdStatus, fr.faceWhitePoint, fr.fd.fdWeight,
                                           luxLevel);
        }
    }
    InterpCCMfromBases(smoothedWhitePoint[0], smoothedWhitePoint[1], lux, ccm, &ccmStrength, ccmBases, ccmDesatFactor);
    ProcessRawHistogram();
    ComputeAWBGainsGrayworld(128, 128);
    cctForRgb = static_cast<int16_t>(cct > 32767 ? 32767 : cct);
    restored = 0;
    skipNextEstimate = 0;
    prevLuxLevel = luxLevel;
}

// A new master resumes from the white point and histogram the group's
// last estimate saved, in steady state, when that point is a temperature
// the x-to-CCT table covers.
void CAWBAFERidez::RestoreSaved() {
    const uint32_t n = x2CctCount < 1 ? 1 : x2CctCount > kAwbX2CctEntries ? kAwbX2CctEntries : x2CctCount;
    const float x = internal.savedWhitePoint[0];
    // x falls as temperature rises, so the last row is the lower bound. With rows from 5724 down
    // to 2834 the point must lie strictly between 11.07 and 22.36 bins; the negated test also
    // rejects NaN.
    if (!(x > x2CctLut[n - 1][0] / 256.0f && x < x2CctLut[0][0] / 256.0f)) return;
    frameCount = steadyFrame;
    restored = 1;
    whitePoint[0] = smoothedWhitePoint[0] = x;
    whitePoint[1] = smoothedWhitePoint[1] = internal.savedWhitePoint[1];
    // The saved histogram becomes the time filter's history. With the steady frame count set
    // above, and no flash, ComputeAWBChromaHistogram blends into it instead of overwriting it.
    memcpy(filteredHist, internal.savedHist, sizeof filteredHist);
    GainsFromWhitePoint(x, whitePoint[1]);
    cct = GetCCTFromColorRatio(x, x2CctLut);
}

// The daylight value pulls the frame's projection points toward the
// daylight ones (not under flash) and, between the middle lux nodes, the
// weight table toward the outdoor one.
void CAWBAFERidez::DaylightPoints(float value, uint16_t L) {
    const float d = flickerAwbEnable && flashState < 2 && value > 0 ? fminf(value, 1) : 0;
    daylight = d;
    int32_t share = -1;
    if (d <= 0) {
        memcpy(framePoints, projectionPoints, sizeof framePoints);
    } else {
        for (uint32_t i = 0; i < kAwbProjectionPoints; ++i)
            for (int k = 0; k < 2; ++k)
                framePoints[i][k] =
                    static_cast<int16_t>(floorf((1 - d) * projectionPoints[i][k] + d * daylightPoints[i][k] + 0.5f));
        // This overwrites curWeight, so BlendWeightTable has to run earlier in the frame; a result
        // of -1 leaves its table in place.
        share = OutdoorWeights(d, L);
    }
    // A line where the outdoor blend begins and ends, not every frame.
    if ((share >= 0) != outdoorBlend) {
        outdoorBlend = share >= 0;
        if (outdoorBlend)
            CLogger::Print("%s: outdoor weights at lux %u: daylight %.2f, outdoor share %.3f\n", Name(),
                           static_cast<unsigned>(L), static_cast<double>(d), share / 4096.0);
        else CLogger::Print("%s: outdoor weights off at lux %u\n", Name(), static_cast<unsigned>(L));
    }
}

int32_t CAWBAFERidez::OutdoorWeights(float d, uint16_t L) {
    static constexpr sTuningCurvePoint kByDaylight = {4, {0, 25, 102, 128}, {0, 51, 204, 256}};
    static constexpr sTuningCurvePoint kByLux = {4, {400, 800, 1200, 6400}, {0, 224, 250, 256}};
    const uint32_t n = luxNodeCount > kAwbLuxNodes ? kAwbLuxNodes : luxNodeCount;
    // The range runs from luxNodes[2] up to but not including luxNodes[n - 2]. With four nodes
    // both ends are the same node, so the blend takes effect from five nodes up.
    if (n < 4 || L < luxNodes[2] || !(L < luxNodes[n - 2])) return -1;
    const float a = calculateWeightFromTuningTable(&kByDaylight, static_cast<uint32_t>(floorf(d * 255 + 0.5f)));
    const float b = calculateWeightFromTuningTable(&kByLux, L);
    const int32_t w = static_cast<int32_t>(a * b * 4096);
    const uint8_t* from = weightTables[n - 4];
    const uint8_t* to = weightTables[n - 2];
    for (uint32_t k = 0; k < kAwbBins * kAwbBins; ++k) {
        int32_t v = (from[k] * (4096 - w) + to[k] * w + 2048) >> 12;
        // A bin counted by the first table must not drop to 0, which WeightedCentroid would treat
        // as excluded. For 1 blended toward 0 with w = 3000, 1096 + 2048 shifts down to 0 and is
        // raised to 1.
        if (from[k] && v == 0) v = 1;
        curWeight[k] = static_cast<uint8_t>(v);
    }
    return w;
}

void CAWBAFERidez::BlendWeightTable(uint16_t L) {
    const uint32_t n = luxNodeCount;
    // Warm-up uses the first table whatever the lux, including the frame on which LuxInputs ends
    // warm-up with the real lux.
    if (L < luxNodes[0] || frameCount <= warmupFrames) {
        memcpy(curWeight, weightTables[0], sizeof curWeight);
        return;
    }
    if (L >= luxNodes[n - 1]) {
        memcpy(curWeight, weightTables[n - 1], sizeof curWeight);
        return;
    }
    uint32_t i = 0;
    while (i + 2 < n && !(L < luxNodes[i + 1])) ++i;
    const int32_t span = luxNodes[i + 1] - luxNodes[i];
    // The upper table's share in 1/4096: L = 500 between nodes 400 and 800 gives 1024, a quarter.
    // Equal nodes take the lower table instead of dividing by zero.
    const int32_t w = span ? ((L - luxNodes[i]) * 4096) / span : 0;
    for (uint32_t k = 0; k < kAwbBins * kAwbBins; ++k) {
        const int32_t a = weightTables[i][k], b = weightTables[i + 1][k];
        int32_t v = (a * (4096 - w) + b * w + 2048) >> 12;
        if (a && v == 0) v = 1;
        curWeight[k] = static_cast<uint8_t>(v);
    }
}

// Dead zones and steps of the white point's motion from the smoothed one
// (Q): true when the new point P lies inside the dead zones (it stays Q),
// else P is moved at most one step toward it.
bool CAWBAFERidez::LimitWhitePointMotion(float P[2], uint16_t L, float A) const {
    const float* Q = smoothedWhitePoint;
    uint32_t C = GetCCTFromColorRatio(P[0], x2CctLut);
    C = C < 2500 ? 2500 : C > 6500 ? 6500 : C;
    float g = Clampf(P[0] - GetColorRatioXFromCCT(C + static_cast<uint32_t>(kStableZoneOffset)), 0.125f, 0.5f);
    float h, l, m;
    if (wpStableZoneEnable) {
        g = calculateWeightFromTuningTable(&wpStableZone.xDeadZone, L);
        h = calculateWeightFromTuningTable(&wpStableZone.yDeadZone, L);
        l = calculateWeightFromTuningTable(&wpStableZone.xStep, L);
        m = calculateWeightFromTuningTable(&wpStableZone.yStep, L);
    } else {
        // The y dead zone shrinks as temperature rises: 0.5 bin at 2500, 0.25 at 4000 and 0.125 at
        // 6500. At 3250, d is 0.5 and h is 0.375.
        if (C <= 4000) {
            const float d = (C - 2500.0f) / 1500;
            h = 0.25f * d + 0.5f * (1 - d);
        } else {
            const float e = (C - 4000.0f) / 2500;
            h = 0.125f * e + 0.25f * (1 - e);
        }
        // Steps never exceed the dead zones here. The x step uses moveStep, which SmoothDaylight
        // can lower, while y uses the frame's full step.
        m = fminf(A, h);
        l = fminf(moveStep, g);
    }
    const bool smooth = smoothing.active != 0;
    // With smoothing active the limit equals the step and the hold below is skipped, so the result
    // is a plain rate limit on each axis.
    const float E = smooth ? l : g, F = smooth ? m : h;
    if (!smooth && fabsf(Q[0] - P[0]) <= E && fabsf(Q[1] - P[1]) <= F) return true;
    // An axis beyond its limit moves one step; with Q at 15, P at 16, a limit of 0.5 and a step of
    // 0.125 it lands on 15.125. An axis within its limit keeps P as estimated, even when the other
    // one is stepped.
    if (P[0] - Q[0] > E) P[0] = Q[0] + l;
    if (P[0] - Q[0] < -E) P[0] = Q[0] - l;
    if (P[1] - Q[1] > F) P[1] = Q[1] + m;
    if (P[1] - Q[1] < -F) P[1] = Q[1] - m;
    return false;
}

// Returns 1 when the white point is held, in which case gains, colour temperature and desaturation
// factor keep their last values, and 0 otherwise.
int CAWBAFERidez::ComputeAWBGains(uint16_t luxLevelIn, uint16_t analogGain) {
    const uint16_t L = ComputeAmbientLuxLevel(luxLevelIn);
    internal.luxLevel = L;
    // frameRate is in 1/256 frames per second, so w is 30 divided by the rate: A is 0.125 at 30,
    // 0.0625 at 60, and 0.25 when the rate is 0.
    const float w = frameRate ? 7680.0f / frameRate : 2.0f;
    float A = Clampf(w, 0.25f, 2) * 0.125f, r = 1, f = 0;
    if (frameRate && smoothing.active && smoothing.samplingRate) {
        // T is the frame period and S the sampling period. The step scales with their ratio, so T
        // equal to S gives A = 0.125, r = 1 and f = 0.5.
        const float T = 256.0f / frameRate, S = 16777216.0f / smoothing.samplingRate;
        A = 0.125f * T / S;
        r = T / S;
        f = T / (T + S);
    }
    whitePointStep = A;
    moveStep = A;
    BlendWeightTable(L);
    float d = photometerDaylight;
    if (flickerAwbEnable && smoothing.active) d = SmoothDaylight(d, A, r, f);
    DaylightPoints(d, L);
    ComputeAWBChromaHistogram(L, analogGain);
    // Overrides the x of the first and last point in each group of five. It has to follow
    // DaylightPoints, which rebuilds framePoints on each estimate, so the change lasts for one
    // estimate.
    if (snowHint)
        for (uint32_t g = 0; g < kAwbLuxNodes; ++g) {
            framePoints[g * 5][0] = static_cast<int16_t>(snowSceneX[g]);
            framePoints[g * 5 + 4][0] = static_cast<int16_t>(snowSceneX[g]);
        }
    if (digitalFlashFrame) DigitalFlashEstimate();
    memcpy(internal.savedHist, filteredHist, sizeof internal.savedHist);
    ComputeAWBGainsCore(&filteredHist[0][0], framePoints, &internal);

    float P[2] = {whitePoint[0], whitePoint[1]};
    // Motion is limited only in steady state without flash; otherwise P goes through as estimated.
    // When it is limited, whitePoint keeps the estimate and smoothedWhitePoint gets the stepped
    // value.
    if (frameCount == steadyFrame && flashState < 2 && LimitWhitePointMotion(P, L, A)) {
        whitePoint[0] = smoothedWhitePoint[0];
        whitePoint[1] = smoothedWhitePoint[1];
        return 1;
    }
    smoothedWhitePoint[0] = internal.savedWhitePoint[0] = P[0];
    smoothedWhitePoint[1] = internal.savedWhitePoint[1] = P[1];
    GainsFromWhitePoint(P[0], P[1]);
    cct = GetCCTFromColorRatio(P[0], x2CctLut);
    // Three quarters new, one quarter old: from 1.0 toward 0.6 the factor goes to 0.7. A held
    // white point returns earlier and leaves it unchanged.
    if (ccmDesatEnable)
        ccmDesatFactor =
            0.75f * calculateCCMDesatFactorForSkin(L, framePoints, ccmDesatStrength) + 0.25f * ccmDesatFactor;
    return 0;
}

// Bright scenes, a face far from the white point and a confident face
// each take saturation off the matrix. A host strength above 1.0 would
// turn the saturation base negative: the factor stops at 0.
float CAWBAFERidez::calculateCCMDesatFactorForSkin(uint16_t L, const int16_t (*points)[2], float strength) const {
    static constexpr sTuningCurvePoint kByLux = {3, {1500, 3000, 6400}, {0, 128, 256}};
    static constexpr sTuningCurvePoint kByDistance = {3, {256, 512, 1024}, {128, 180, 256}};
    static constexpr sTuningCurvePoint kByConfidence = {3, {0, 64, 128}, {0, 128, 256}};
    const sAWBFaceRecord& fr = faceRecord;
    if (fr.fd.fdStatus != 0) return 1.0f;
    float left = 0, right = 0, x = fr.faceWhitePoint[0], y = fr.faceWhitePoint[1];
    const float px = ComputeProjection(L, &left, &right, &x, &y, points);
    const auto q8 = [](float v) { return v > 0 ? static_cast<uint32_t>(fminf(floorf(v * 256 + 0.5f), 4.0e9f)) : 0u; };
    const float c = calculateWeightFromTuningTable(&kByLux, L);
    const float d = calculateWeightFromTuningTable(&kByDistance, q8(fabsf(px - smoothedWhitePoint[0])));
    const float e = calculateWeightFromTuningTable(&kByConfidence, q8(fr.fd.fdWeight));
    const float f = 1 - c * d * e * strength;
    return f > 0 ? f : 0;
}

void CAWBAFERidez::ComputeAWBChromaHistogram(uint16_t, uint16_t analogGain) {
    const float fps = frameRate / 256.0f;
    // Above 30 frames per second the filter window grows with the square root of the rate: at 120,
    // k is 2 and the two lengths are 40 and 80.
    const float k = fmaxf(1.0f, sqrtf(fps / 30));
    const uint32_t shortLen = static_cast<uint32_t>(20 * k), longLen = static_cast<uint32_t>(40 * k);
    const uint32_t index = analogGain / 1024 > 4 ? 4 : analogGain / 1024;
    const uint32_t n = index <= 1 ? shortLen : longLen;
    // The share the old histogram keeps: 0.5 for a length of 20, 0.75 for 40. Higher analog gain,
    // from 2048 up, selects the longer one.
    histFilterWeight = n ? (n - 10.0f) / n : 0;
    memset(currentHist, 0, sizeof currentHist);
    if (hwChromaHist)
        for (uint32_t r = 0; r < kAwbBins; ++r) memcpy(currentHist[r], hwChromaHist + 4160 + r * 256, kAwbBins * 4);
    // Without a hardware histogram in the statistics the tiles stand in.
    if (tileHistogram || !hwChromaHist) ComputeChromaHistfromTile();
    if (fdAwbEnable) {
        faceRecord.channel = channelByte;
        ComputeSkinColor_fdProbApproach(&currentHist[0][0]);
    }
    if (frameCount < steadyFrame || flashState > 1) {
        memcpy(filteredHist, currentHist, sizeof filteredHist);
        return;
    }
    if (smoothing.active && frameRate && smoothing.samplingRate) {
        const float T = 256.0f / frameRate, S = 16777216.0f / smoothing.samplingRate;
        const float v = T / (T + 5 * S);
        if (v > 0) histFilterWeight = v;
    }
    const float wt = histFilterWeight;
    for (uint32_t r = 0; r < kAwbBins; ++r)
        for (uint32_t c = 0; c < kAwbBins; ++c)
            filteredHist[r][c] = static_cast<uint32_t>((1 - wt) * currentHist[r][c] + wt * filteredHist[r][c] + 0.5f);
}

uint32_t CAWBAFERidez::ComputeChromaHistfromTile() {
    static_assert(sizeof(float) == 4);
    // Starts from the counts already in currentHist, so tiles add to a hardware histogram when
    // both are in use; sums stay in float and are rounded once at the end.
    float acc[kAwbBins][kAwbBins];
    for (uint32_t r = 0; r < kAwbBins; ++r)
        for (uint32_t c = 0; c < kAwbBins; ++c) acc[r][c] = static_cast<float>(currentHist[r][c]);
    float ylo = tileYThreshold[0], yhi = tileYThreshold[1];
    if (yhi > 256) ylo /= 256, yhi /= 256;
    uint32_t count = 0;
    for (uint32_t row = 0; tileStats && row < tilesY; ++row)
        for (uint32_t col = 0; col < tilesX; ++col) {
            const uint8_t* e = tileStats + (row * tilesX + col) * kTileBytes;
            // A tile record has four 16-byte groups, each read at its second word: red at 4, green
            // at 20, blue at 36 and the sample count at 52.
            const uint32_t N = Rd32(e, 48 + 4);
            if (N == 0) continue;
            const float r = TileMean(Rd32(e, 4), N), g = TileMean(Rd32(e, 16 + 4), N), b = TileMean(Rd32(e, 32 + 4), N);
            if (DbgLevel() >= kDbgLevelError && (r > 257 || g > 257 || b > 257)) {
                RUZ_ERR(kSource, "CAWBAFE::ComputeChromaHistfromTile Tile ID: x=%d y=%d \n", static_cast<int>(row),
                        static_cast<int>(col));
                RUZ_ERR(kSource, "         PF1 [R G B N]: %d %d %d %d \n", static_cast<int>(Rd32(e, 4)),
                        static_cast<int>(Rd32(e, 20)), static_cast<int>(Rd32(e, 36)), static_cast<int>(N));
            }
            const float lg = Log2Level(g);
            if (lg < ylo || lg > yhi) continue;
            const float I = g * N / 138;
            if (!(I > 0)) continue;
            float v[3] = {Log2Level(r), lg, Log2Level(b)};
            float x, y;
            GetBinIndices(&x, &y, v, kAWBLogLevels);
            if (!(y <= 31 && x >= 0 && x <= 31 && y >= 0)) continue;
            // Bin centres lie at half positions, so the shift splits a tile between its nearest
            // bins: x = 10.75 gives 0.75 to bin 10 and 0.25 to bin 11.
            const float fx = x - 0.5f, fy = y - 0.5f;
            const int x0 = static_cast<int>(floorf(fx)), y0 = static_cast<int>(floorf(fy));
            const float ax = fx - x0, ay = fy - y0;
            const int xs[2] = {x0, x0 + 1}, ys[2] = {y0, y0 + 1};
            const float wx[2] = {1 - ax, ax}, wy[2] = {1 - ay, ay};
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    const float share = wx[i] * wy[j];
                    // Shares past the edge are dropped, not moved inward: at x = 0.25, a quarter
                    // would belong to bin -1 and is lost.
                    if (!(share > 0) || xs[i] < 0 || xs[i] > 31 || ys[j] < 0 || ys[j] > 31) continue;
                    acc[ys[j]][xs[i]] += I * share;
                }
            const int rr = static_cast<int>(floorf(y + 0.5f)), rc = static_cast<int>(floorf(x + 0.5f));
            if (rr >= 0 && rr < 32 && rc >= 0 && rc < 32 && curWeight[rr * kAwbBins + rc]) count += N / 2;
        }
    for (uint32_t r = 0; r < kAwbBins; ++r)
        for (uint32_t c = 0; c < kAwbBins; ++c) currentHist[r][c] = static_cast<uint32_t>(acc[r][c] + 0.5f);
    return count;
}

// The trimmed histogram's mass where the weight table counts it, and the
// centroid of its weighted bins clipped at 64 times their mean.
CAWBAFERidez::sCentroid CAWBAFERidez::WeightedCentroid() const {
    sCentroid r{};
    uint64_t hw = 0, n = 0;
    for (uint32_t k = 0; k < kAwbBins * kAwbBins; ++k) {
        const uint64_t v = static_cast<uint64_t>(currentHist[k / 32][k % 32]) * curWeight[k];
        if (!v) continue;
        r.mass += currentHist[k / 32][k % 32];
        hw += v;
        ++n;
    }
    // Caps any bin at 64 times the mean so that one strong colour cannot dominate: a mean of 500
    // gives 32000. With no weighted bins K is 0, the loop is skipped and the centroid stays at 0.
    const uint64_t K = 64 * (hw / (n ? n : 1));
    double sx = 0, sy = 0;
    for (uint32_t row = 0; K && row < kAwbBins; ++row) {
        uint64_t rc = 0, rx = 0;
        for (uint32_t c = 0; c < kAwbBins; ++c) {
            uint64_t v = static_cast<uint64_t>(currentHist[row][c]) * curWeight[row * 32 + c];
            if (v > K) v = K;
            rc += v;
            rx += static_cast<uint64_t>(v * binCentre[c]);
        }
        r.clipped += static_cast<double>(rc);
        sx += static_cast<double>(rx);
        sy += static_cast<double>(rc) * (2 * row + 1);
    }
    if (r.clipped > 0) {
        r.x = static_cast<float>(sx / 2 / r.clipped);
        r.y = static_cast<float>(sy / 2 / r.clipped);
    }
    return r;
}

// The centroid of the whole trimmed histogram; its centre when empty.
void CAWBAFERidez::PlainCentroid(float* x, float* y) const {
    double t = 0, mx = 0, my = 0;
    for (uint32_t r = 0; r < kAwbBins; ++r)
        for (uint32_t c = 0; c < kAwbBins; ++c) {
            t += currentHist[r][c];
            mx += currentHist[r][c] * (c + 0.5);
            my += currentHist[r][c] * (r + 0.5);
        }
    *x = t > 0 ? static_cast<float>(mx / t) : 15.5f;
    *y = t > 0 ? static_cast<float>(my / t) : 15.5f;
}

void CAWBAFERidez::ComputeAWBGainsCore(const uint32_t* hist, const int16_t (*points)[2], sAWBInternalParams* p) {
    p->lowStatsUsed = 0;
    // The least mass for a fresh estimate is the product of two fields packed in windowWord over
    // 64, but at least 512: 640 by 480 gives 4800, 200 by 100 gives 312 and so 512.
    const uint32_t packed = ((windowWord >> 18) * ((windowWord >> 2) & 0x3FFF)) / 64;
    const uint32_t M = packed > 512 ? packed : 512;
    // trimWeights is set just for the TrimHistogram call and cleared after it. From lux node 3 up
    // the trim uses that node's own table; the centroid still uses curWeight.
    trimWeights = (luxNodeCount > 3 && p->luxLevel >= luxNodes[3]) ? weightTables[3] : curWeight;
    TrimHistogram(hist, p->luxLevel);
    trimWeights = nullptr;
    const sCentroid w = WeightedCentroid();
    const uint64_t S = w.mass;
    const double sc = w.clipped;
    const float cx = sc > 0 ? w.x : whitePoint[0], cy = sc > 0 ? w.y : whitePoint[1];
    if (S >= M) {
        if (sc > 0) whitePoint[0] = cx, whitePoint[1] = cy;
        p->estimateValid = 1;
    } else if (p->estimateValid && flashState < 2 && frameCount == steadyFrame) {
        // Too little mass with an earlier estimate: U is the share the smoothed point keeps. With
        // U = 0.25, a projected x of 17 and a smoothed one of 15 give 16.5.
        const float U = calculateWeightFromTuningTable(
            &lowLightWpBlending, sceneBrightness < 0 ? 0u : static_cast<uint32_t>(sceneBrightness));
        if (sc > 0 && U < 1) {
            float l, r, x = cx, y = cy;
            const float px = ComputeProjection(luxNodes[1], &l, &r, &x, &y, points);
            whitePoint[0] = (1 - U) * px + U * smoothedWhitePoint[0];
            whitePoint[1] = (1 - U) * y + U * smoothedWhitePoint[1];
        } else if (unlockWpEnable && calculateWPNoEnoughStats(p->luxLevel, static_cast<uint32_t>(S), M)) {
            whitePoint[0] = unlockWhitePoint[0];
            whitePoint[1] = unlockWhitePoint[1];
        } else {
            whitePoint[0] = smoothedWhitePoint[0];
            whitePoint[1] = smoothedWhitePoint[1];
        }
        p->lowStatsUsed = 1;
    } else {
        // No earlier estimate, warm-up or flash: the unweighted centroid is taken even if the mass
        // is thin, and in steady state it marks the estimate valid.
        PlainCentroid(&whitePoint[0], &whitePoint[1]);
        if (frameCount == steadyFrame) p->estimateValid = 1;
    }
    p->rawWhitePoint[0] = whitePoint[0];
    p->rawWhitePoint[1] = whitePoint[1];
    if (p->lowStatsUsed && KeepLowStatsPoint(*p, points)) {
        // The kept point was placed in the region already: only its
        // bounds are needed, for the face pulls.
        float left, right, px = whitePoint[0], py = whitePoint[1];
        ComputeProjection(p->luxLevel, &left, &right, &px, &py, points);
        if (faceRecord.fd.fdStatus == 0) FacePulls(p, left, right, whitePoint[0]);
        p->estimatedWhitePoint[0] = whitePoint[0];
        p->estimatedWhitePoint[1] = whitePoint[1];
        return;
    }

    float s = calcMixLightingScore();
    // Averaging with the last frame's score damps jumps in the blend; flash, warm-up and single
    // shots use the fresh score alone.
    if (flashState < 2 && frameCount >= steadyFrame && !p->singleShot) s = (s + p->mixScore) / 2;
    p->mixScore = s;
    if (s > 0) blendGrayWorldforMixLighting(s);
    if (p->luxLevel <= luxNodes[luxNodeCount - 1] && S > 0 && !p->lowStatsUsed)
        ComputePriorCCMResidualTileGains(M, static_cast<uint32_t>(S), hist, p);

    const float x0 = whitePoint[0];
    float left, right, px = whitePoint[0], py = whitePoint[1];
    float x = ComputeProjection(p->luxLevel, &left, &right, &px, &py, points);
    whitePoint[1] = py;
    if (!p->lowStatsUsed && flashState <= 1) {
        float t = postWPCalcTinting(hist, p->luxLevel, p->mixScore);
        if (frameCount >= steadyFrame && !p->singleShot) t = (t + p->tint) / 2;
        p->tint = t;
        // A positive tint moves x left. From x0 = 14 projected to 15 with t = 0.3 it gives 14.7;
        // if projection did not move x right, the result is at most x0 - t.
        x = x > x0 ? x - t : fminf(x, x0 - t);
    }
    // The tint may push x past the region's left edge, so it is clamped there; the face pulls come
    // later and may go beyond it.
    whitePoint[0] = fmaxf(x, left);
    if (faceRecord.fd.fdStatus == 0) FacePulls(p, left, right, x0);
    p->estimatedWhitePoint[0] = whitePoint[0];
    p->estimatedWhitePoint[1] = whitePoint[1];
}

// A white point kept for too few statistics below the upper lux nodes
// skips the mixed-lighting blend and the projection, unless daylight puts
// the smoothed point outside the frame's region.
bool CAWBAFERidez::KeepLowStatsPoint(const sAWBInternalParams& p, const int16_t (*points)[2]) const {
    const uint32_t n = luxNodeCount > kAwbLuxNodes ? kAwbLuxNodes : luxNodeCount;
    if (n < 2 || p.singleShot || !(p.luxLevel < luxNodes[n - 2])) return false;
    if (!flickerAwbEnable || !(photometerDaylight > 0) || n < 4 || !(p.luxLevel > luxNodes[3])) return true;
    int32_t P[5][2];
    BlendPoints(p.luxLevel, points, P, true);
    const float x = smoothedWhitePoint[0], y = smoothedWhitePoint[1];
    const bool outside = x < P[0][0] / 256.0f || y > P[0][1] / 256.0f ||
                         x > (P[1][0] > P[2][0] ? P[1][0] : P[2][0]) / 256.0f || y < P[3][1] / 256.0f;
    return !outside;
}

// The white point pulled toward the face's: toward a warmer face from
// lux node 2 up without spatial CCM, and (the bright-face pull) toward a
// face left of the region from lux node 3 up; each weight the mean of the
// last and the frame's, after the faces' second frame.
void CAWBAFERidez::FacePulls(sAWBInternalParams* p, float left, float right, float x0) {
    static constexpr sTuningCurvePoint kPullByDistance = {3, {0, 2, 10}, {0, 64, 128}};
    static constexpr sTuningCurvePoint kPullByLux = {5, {400, 1500, 6400, 15000, 20000}, {0, 64, 96, 154, 205}};
    static constexpr sTuningCurvePoint kBrightByDistance = {3, {1, 3, 5}, {192, 128, 64}};
    static constexpr sTuningCurvePoint kBrightByLux = {4, {5000, 6400, 20000, 65535}, {0, 128, 192, 128}};
    const sAWBFaceRecord& fr = faceRecord;
    const float fx = fr.faceWhitePoint[0], fy = fr.faceWhitePoint[1], fyMax = fr.rawFaceWhitePoint[1];
    const uint16_t L = p->luxLevel;
    const auto bins = [](float v) { return v > 0 ? static_cast<uint32_t>(fminf(v, 65535)) : 0u; };
    float& x = whitePoint[0];
    float& y = whitePoint[1];
    if (!spatialCcmEnable && L >= luxNodes[2] && flashState < 2 && fr.fd.faceFrames > 1) {
        // Distance in whole bins, rounded. A face not beyond the right edge gives 0, where the
        // curve starts at 0, so an earlier pull halves each frame instead of stopping at once.
        const uint32_t a = fx > right ? bins(fx > x ? fx - x + 0.5f : 0.5f) : 0;
        const float U = (p->facePull + calculateWeightFromTuningTable(&kPullByDistance, a) *
                                           calculateWeightFromTuningTable(&kPullByLux, L)) /
                        2;
        p->facePull = U;
        x = x * (1 - U) + U * fx;
        if (y < fyMax) y = y * (1 - U) + U * fy;
    } else {
        // Cleared so that a later pull does not average in an old weight.
        p->facePull = 0;
    }
    if (brightFacePullOn && L >= luxNodes[3] && flashState < 2 && fr.fd.faceFrames > 1) {
        const uint32_t a = fx < left && left > x0 ? bins(fx < x ? x - fx + 0.5f : 0.5f) : 0;
        const float V = (p->brightFacePull + calculateWeightFromTuningTable(&kBrightByDistance, a) *
                                                 calculateWeightFromTuningTable(&kBrightByLux, L)) /
                        2;
        p->brightFacePull = V;
        x = x * (1 - V) + V * fx;
    } else {
        p->brightFacePull = 0;
    }
}
