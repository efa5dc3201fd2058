// The host's tuning of the white-balance core. Every table is checked
// whole against its capacity before it is stored: a refused table (-1)
// leaves the one in use unchanged.
#include <math.h>
#include <string.h>

#include "camera/algorithms/awb/awb_core.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kLeastLuxNodes = 4;  // the daylight blend and the warm-up lux test address node count - 4
constexpr int16_t kLeastPoint = 128;    // half a bin: what the trimming's rows and columns accept

// An empty curve may come with null pointers, since nothing is read from it; a curve with points
// needs both arrays.
bool CurveFits(uint32_t n, const uint32_t* x, const uint32_t* y) {
    return n <= kAwbCurvePoints && (n == 0 || (x && y));
}

}  // namespace

int CAWBAFE::SetHistogramWeight(uint8_t n, const sCIspCmdCorvaneChAWBHistogramWeightEntry* e) {
    // The null test comes last but before any entry is read, and a refusal returns before
    // luxNodeCount or the tables change.
    if (n < kLeastLuxNodes || n > kAwbLuxNodes || !e) {
        CLogger::Print("%s: %u lux nodes refused\n", Name(), n);
        return -1;
    }
    // Equal neighbours pass; only a falling lux refuses the table. The check is a pass of its own,
    // so a bad last node cannot leave half a table stored.
    for (uint32_t i = 1; i < n; ++i)
        if (e[i].lux < e[i - 1].lux) {
            CLogger::Print("%s: lux nodes not increasing, refused\n", Name());
            return -1;
        }
    luxNodeCount = n;
    for (uint32_t i = 0; i < n; ++i) {
        luxNodes[i] = e[i].lux;
        // The size is that of the destination row, so the weights of an entry must fill a whole
        // table.
        memcpy(weightTables[i], e[i].weights, sizeof weightTables[i]);
    }
    return 0;
}

namespace {

// Shared by the normal and the daylight points. Coordinates are in 1/256 bin, so 128 passes and
// 127 refuses the whole list; an empty list passes even with a null pointer.
bool PointsFit(uint32_t n, const sCIspCmdCorvaneChAWBProjectionPointEntry* e) {
    if (n > kAwbProjectionPoints || (n && !e)) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (e[i].x < kLeastPoint || e[i].y < kLeastPoint) return false;
    return true;
}

}  // namespace

int CAWBAFE::SetProjectionPoint(uint32_t n, const sCIspCmdCorvaneChAWBProjectionPointEntry* e) {
    if (!PointsFit(n, e)) {
        CLogger::Print("%s: %u projection points refused\n", Name(), n);
        return -1;
    }
    projectionPointCount = n;
    for (uint32_t i = 0; i < n; ++i) projectionPoints[i][0] = e[i].x, projectionPoints[i][1] = e[i].y;
    return 0;
}

int CAWBAFE::SetDaylightProjectionPoint(uint32_t n, const sCIspCmdCorvaneChAWBProjectionPointEntry* e) {
    if (!PointsFit(n, e)) {
        CLogger::Print("%s: %u daylight points refused\n", Name(), n);
        return -1;
    }
    // The daylight points have no count of their own: this is the one SetProjectionPoint writes,
    // so the later of the two calls decides it for both tables.
    projectionPointCount = n;
    for (uint32_t i = 0; i < n; ++i) daylightPoints[i][0] = e[i].x, daylightPoints[i][1] = e[i].y;
    return 0;
}

int CAWBAFE::SetSnowSceneProjectionPoint(uint32_t n, const sCIspCmdCorvaneChAWBProjectionPointEntry* e) {
    if (n > kAwbLuxNodes || (n && !e)) {
        CLogger::Print("%s: %u snow-scene points refused\n", Name(), n);
        return -1;
    }
    // Only x is kept. No count is stored either, so slots from n on hold their former values.
    for (uint32_t i = 0; i < n; ++i) snowSceneX[i] = static_cast<uint16_t>(e[i].x);
    return 0;
}

// The CCT search walks x falling and CCT rising.
int CAWBAFE::SetHistogramXToCCTLut(uint32_t n, const sCIspCmdCorvaneChAWBHistogramXToCCTLutEntry* e) {
    // An empty table is refused here, unlike the point lists. Once ok is false, neither loop below
    // reads an entry, which covers a null pointer and an oversized n.
    bool ok = n >= 1 && n <= kAwbX2CctEntries && e;
    // Both comparisons are strict, so neighbouring nodes differ in x and an interpolation between
    // them has a nonzero divisor, as with x 4255 and 3768.
    for (uint32_t i = 1; ok && i < n; ++i) ok = e[i].x < e[i - 1].x && e[i].cct > e[i - 1].cct;
    // Temperatures are interpolated as 1e6 / CCT, which a zero entry would break. The rising order
    // leaves only the first entry open to zero, and a table of one entry is covered too.
    for (uint32_t i = 0; ok && i < n; ++i) ok = e[i].cct != 0;
    if (!ok) {
        CLogger::Print("%s: x-to-CCT table of %u entries refused\n", Name(), n);
        return -1;
    }
    x2CctCount = n;
    for (uint32_t i = 0; i < n; ++i) x2CctLut[i][0] = e[i].x, x2CctLut[i][1] = e[i].y, x2CctLut[i][2] = e[i].cct;
    return 0;
}

int CAWBAFE::SetCCM2DCoefficient(const int16_t* const b[6]) {
    // All six pointers are tested before the first copy, so a null among them cannot leave a mix
    // of old and new bases.
    for (int i = 0; i < 6; ++i)
        if (!b[i]) return -1;
    for (int i = 0; i < 6; ++i) memcpy(ccmBases[i], b[i], sizeof ccmBases[i]);
    return 0;
}

int CAWBAFE::SetPostTintParam(uint32_t n, const sCIspCmdCorvaneChAWBPostTintParamEntry* e) {
    if (n > kAwbPostTintEntries || (n && !e)) {
        CLogger::Print("%s: %u post-tint entries refused\n", Name(), n);
        return -1;
    }
    // The guard keeps a null pointer away from memcpy, which does not allow one even for zero
    // bytes. With n 0 the stored entries stay as they are.
    if (n) memcpy(postTint, e, n * sizeof *e);
    return 0;
}

// This setter and the five after it take no count: each reads as many values as its member holds,
// so the caller must pass a non-null array of at least that size.
void CAWBAFE::SetMixLightingXLoc(const uint16_t* v) { memcpy(mixLightingX, v, sizeof mixLightingX); }
void CAWBAFE::SetTileStatsYThreshold(const uint16_t* v) { memcpy(tileYThreshold, v, sizeof tileYThreshold); }
void CAWBAFE::SetRatioSpace2ndGainThreshold(const uint16_t* v) { memcpy(ratioSpaceWindow, v, sizeof ratioSpaceWindow); }
void CAWBAFE::SetHistogramTrimFilterV(const uint16_t* v) { memcpy(trimFilterV, v, sizeof trimFilterV); }
void CAWBAFE::SetHistogramTrimFilterH(const uint16_t* v) { memcpy(trimFilterH, v, sizeof trimFilterH); }
void CAWBAFE::SetHistogramTrimScaleProfile(const uint16_t* v) { memcpy(trimScaleProfile, v, sizeof trimScaleProfile); }

int CAWBAFE::SetLowLightWPBlending(uint32_t n, const uint32_t* x, const uint32_t* y) {
    // Refused without a log line, so the return value is the only sign. An empty curve is accepted
    // and sets the count to 0.
    if (!CurveFits(n, x, y)) return -1;
    lowLightWpBlending.count = n;
    for (uint32_t i = 0; i < n; ++i) lowLightWpBlending.x[i] = x[i], lowLightWpBlending.y[i] = y[i];
    return 0;
}

int CAWBAFE::SetCCMStrengthTuningTable(uint32_t n, const uint32_t* x, const uint32_t* y) {
    if (!CurveFits(n, x, y)) return -1;
    ccmStrength.count = n;
    for (uint32_t i = 0; i < n; ++i) ccmStrength.x[i] = x[i], ccmStrength.y[i] = y[i];
    return 0;
}

void CAWBAFE::SetCCMDesatForSkinEnable(bool on, uint16_t strength) {
    ccmDesatEnable = on;
    // The strength is in 1/256: 128 becomes 0.5 and 256 becomes 1. It is not clamped here.
    ccmDesatStrength = strength / 256.0f;
}

int CAWBAFE::SetWPStableZoneControl(bool on, const sWPStableZoneControlTable* t) {
    // A null table is refused even when the control is being switched off, and the enable flag
    // then keeps its value.
    if (!t) return -1;
    // The four curves are checked through one list; a curve added to the table needs its count
    // checked here as well, because the struct is copied whole below.
    const sTuningCurvePoint* c[4] = {&t->xDeadZone, &t->yDeadZone, &t->xStep, &t->yStep};
    for (const sTuningCurvePoint* k : c)
        if (k->count > kAwbCurvePoints) return -1;
    wpStableZoneEnable = on;
    wpStableZone = *t;
    return 0;
}

void CAWBAFE::SetMixLightingCCM(const int16_t* v) { memcpy(mixLightingCcm, v, sizeof mixLightingCcm); }
void CAWBAFE::SetSkinToWhiteLut(uint32_t, const uint8_t* t) { memcpy(skinToWhiteLut, t, sizeof skinToWhiteLut); }

int CAWBAFE::SetFileVersionUpdate(uint8_t i, uint32_t a, uint32_t b) {
    // The index picks one of six slots; a and b go to the same slot of two separate rows.
    if (i >= 6) return -1;
    fileVersion[0][i] = a;
    fileVersion[1][i] = b;
    return 0;
}

// The history keeps the confidence (x 256, at most 255) and the low byte of
// the frame value in the high byte.
void CAWBAFE::SetSceneClassificationHint(bool snow, bool, sSceneDebugParam p) {
    snowHint = snow;
    float c = floorf(p.confidence * 256 + 0.5f);
    // The negated comparison also turns NaN into 0. The upper limit matters at confidence 1, where
    // 256 would carry into the frame's byte.
    c = !(c >= 0) ? 0 : c > 255 ? 255 : c;
    // Confidence 0.5 with frame 0x123 gives 0x12300 + 0x80, and the cast to 16 bits keeps 0x2380.
    sceneHintHistory[sceneHintCount % 32] = static_cast<uint16_t>(static_cast<uint32_t>(c) + 256u * p.frame);
    // The counter is the next slot to write, wrapping from 31 to 0, so it does not tell how many
    // hints have come in.
    sceneHintCount = sceneHintCount >= 31 ? 0 : static_cast<uint16_t>(sceneHintCount + 1);
}

// A raw copy: the source must have the layout and at least the size of the member.
void CAWBAFE::UpdateCSCConfig(const void* r) { memcpy(&csc, r, sizeof csc); }
void CAWBAFE::UpdateColorHistConfig(const void* r) { memcpy(&colorHist, r, sizeof colorHist); }
