// The white-balance core's state, resets, properties, statistics hand-over
// and the simple schemes (grey world, tap to white balance, manual).
#include "camera/algorithms/awb/awb_core.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/device/le_bytes.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/frame/overlay/overlay_service.h"
#include "framework/log/logger.h"

namespace {

// Keeps the settings and running state of a white-balance core and turns a frame's statistics into
// gains by the simple schemes. InitialReset loads the tuning defaults, and MinimalReset clears
// what belongs to one stream. SetStats then finds the parts of a statistics record, and the scheme
// methods read them through the pointers it leaves. A scheme that succeeds leaves a consistent set
// of whitePoint, smoothedWhitePoint, wbGain, gainR, gainB and cct. Suspend moves the core to
// manual operation and back; the manual setters change the scheme only while it is suspended.
constexpr char kSource[] = "drivers/Algorithm/3A/AWB/CAWBAFE";
// A tile or window entry is four groups of 16 bytes: red at 0, the middle channel at 16, blue at
// 32 and the pixel count at 48. Successive windows start 96 bytes apart, although only 64 bytes of
// each are read.
constexpr uint32_t kTileBytes = 64, kWindowSlot = 96;
constexpr uint32_t kFaceWindow[2] = {2, 3};
constexpr float kDefaultGainR = 1.8581543f, kDefaultGainB = 2.2419434f;

uint32_t Rd32(const uint8_t* p, uint32_t at) { return camera_bytes::get32(p + at); }
uint16_t Rd16(const uint8_t* p, uint32_t at) { return camera_bytes::get16(p + at); }

// Rounds half up and then limits; 1.5 * 4096 becomes 6144. The negated comparison sends NaN to lo,
// so the cast only sees a value within range.
uint32_t RoundClamp(float v, uint32_t lo, uint32_t hi) {
    const float r = floorf(v + 0.5f);
    if (!(r >= lo)) return lo;
    return r > hi ? hi : static_cast<uint32_t>(r);
}

float Clampf(float v, float lo, float hi) { return !(v >= lo) ? lo : v > hi ? hi : v; }  // NaN: lo

// The area [offset, offset + bytes) of a record of `size` bytes, or null.
const uint8_t* Area(const uint8_t* base, uint64_t offset, uint64_t bytes, uint32_t size) {
    // The sum is formed in 64 bits, so a large offset from the record cannot wrap round to a small
    // one. An area that ends exactly at the record's end is accepted.
    return offset + bytes <= size ? base + offset : nullptr;
}

}  // namespace

CAWBAFE::CAWBAFE(const char* name, CObject* parent) : CObject(name, parent) {
    // Neither reset writes schemeSetByHost, yet MinimalReset reads it to choose the scheme, so it
    // must have a value from construction on.
    schemeSetByHost = 0;
    memset(&smoothing, 0, sizeof smoothing);
}

// The overlay may still show the face probabilities: a core that goes
// takes its map with it.
CAWBAFE::~CAWBAFE() {
    if (COverlayService* o = COverlayService::instance) o->Unregister(faceRecord.fd.faceProb);
}

// Overwrites the tuning tables with defaults, so tables sent by the host have to be sent again
// afterwards. The scheme, the frame counter and the suspended state are not touched here;
// MinimalReset sets those. tileHist is only stored.
void CAWBAFE::InitialReset(bool tileHist) {
    faceRecord = {};
    faceRecord.selected = -1;
    faceRecord.skinLutDistance = 1000;
    // Six ascending lux levels, each owning five consecutive entries of the point tables below: 6
    // * 5 = 30. BlendPoints finds its group by this order.
    static constexpr uint16_t kLuxNodes[] = {1, 60, 400, 1500, 6400, 20000};
    // Q8 bin coordinates, five per lux node in the corner order ComputeProjection expects: top
    // left, top right, lower right, bottom, lower left. {1977, 5828} is about bin 7.7 across and
    // 22.8 up.
    static constexpr int16_t kProj[kAwbProjectionPoints][2] = {
        {1977, 5828}, {5481, 5828}, {5773, 3223}, {3711, 2364}, {1977, 2535}, {2616, 5828}, {5481, 5828}, {5773, 3223},
        {3711, 2364}, {2616, 3185}, {2616, 5828}, {5481, 5828}, {5773, 3223}, {3711, 2364}, {2616, 3185}, {2616, 5828},
        {5481, 5828}, {5773, 3223}, {3711, 2364}, {2616, 3185}, {2758, 5828}, {5050, 5828}, {5155, 3360}, {3711, 2364},
        {2758, 3079}, {3080, 4802}, {3260, 4802}, {3260, 4476}, {3170, 4476}, {3080, 4476}};
    static constexpr int16_t kDay[kAwbProjectionPoints][2] = {
        {1974, 6288}, {5304, 6288}, {5304, 2605}, {3745, 2093}, {1974, 2978}, {2375, 5061}, {4446, 5061}, {4446, 3645},
        {4446, 3645}, {2375, 3645}, {2478, 5061}, {3991, 5061}, {3991, 3645}, {3991, 3645}, {2478, 3645}, {2478, 5061},
        {3329, 5061}, {3329, 3645}, {3329, 3645}, {2478, 3645}, {2649, 5061}, {3329, 5061}, {3329, 3645}, {3329, 3645},
        {2649, 3645}, {3051, 4793}, {3228, 4793}, {3228, 4414}, {3140, 4414}, {3051, 4414}};
    static constexpr uint16_t kSnow[] = {1920, 2230, 2230, 2230, 2477, 2930};
    // Rows of x, y and colour temperature; x falls as the temperature rises, from 5809 at 2500 to
    // 2757 at 6500.
    static constexpr uint16_t kX2Cct[kAwbX2CctEntries][3] = {{5809, 4795, 2500}, {5386, 4795, 2762}, {4808, 4803, 3192},
                                                             {4255, 4808, 3721}, {3768, 4808, 4327}, {3364, 4803, 4997},
                                                             {3028, 4800, 5724}, {2757, 4797, 6500}};
    static constexpr int16_t kBases[6][9] = {
        {1348, 749, 278, 95, 713, -47, -622, -641, 590},  {-2048, -700, -75, 760, -850, 656, 1288, 1550, -581},
        {-239, -354, -155, -69, 328, 351, 309, 26, -196}, {1017, 219, 10, -494, 397, -601, -523, -617, 591},
        {172, 122, 49, -17, -50, -127, -154, -72, 78},    {586, -147, -49, -427, 401, -392, -160, -254, 441}};
    // TrimHistogram reads only the last six taps. They add up to 256, so the vertical pass keeps
    // the total weight at unity.
    static constexpr uint16_t kTrimV[13] = {0, 0, 0, 0, 0, 0, 0, 98, 49, 49, 24, 24, 12};
    memset(filteredHist, 0, sizeof filteredHist);
    histFilterWeight = 0.5f;
    warmupFrames = 16;
    steadyFrame = 18;
    frameRate = 2560;
    lux = 1.0f;
    luxLevel = luxP25 = luxP75 = prevLuxLevel = 1;
    flashLux[0] = flashLux[1] = flashLux[2] = 1;
    cct = manualCct = 4000;
    cctForRgb = 4000;
    // Q12 gains that equal kDefaultGainR and kDefaultGainB: 7611 / 4096 is about 1.858 and 9183 /
    // 4096 about 2.242. Change the two forms together.
    const uint32_t g[3] = {7611, 4096, 9183};
    for (int i = 0; i < 3; ++i) {
        wbGain[i] = finalGain[i] = g[i];
        manualGain[i] = static_cast<uint16_t>(g[i]);
        grayWorldGain[i] = 4096;
    }
    gainR = kDefaultGainR;
    gainB = kDefaultGainB;
    static constexpr int32_t kCcm[3][3] = {{6876, -2423, -357}, {-1144, 6600, -1361}, {189, -3088, 6996}};
    memcpy(ccm, kCcm, sizeof ccm);
    smoothedWhitePoint[0] = smoothedWhitePoint[1] = 15.5f;
    // 0x4000 is 1.0 in Q14, so no calibration correction applies until one is set.
    for (uint16_t& b : sensorCalBias) b = 0x4000;
    colorCalGain[0] = colorCalGain[1] = 0x4000;
    exposureProduct = 256;
    sceneBrightness = 180;
    memcpy(luxNodes, kLuxNodes, sizeof luxNodes);
    luxNodeCount = 6;
    memset(weightTables, 1, sizeof weightTables);
    memcpy(projectionPoints, kProj, sizeof projectionPoints);
    memcpy(daylightPoints, kDay, sizeof daylightPoints);
    projectionPointCount = kAwbProjectionPoints;
    memcpy(snowSceneX, kSnow, sizeof snowSceneX);
    memcpy(x2CctLut, kX2Cct, sizeof x2CctLut);
    x2CctCount = kAwbX2CctEntries;
    memcpy(ccmBases, kBases, sizeof ccmBases);
    memcpy(trimFilterV, kTrimV, sizeof trimFilterV);
    trimFilterH[0] = 64, trimFilterH[1] = 128, trimFilterH[2] = 64;
    // Full trimming from column 15 on, none below column 12, and a ramp of 64, 128 and 192 over
    // columns 12 to 14.
    for (uint32_t c = 0; c < kAwbBins; ++c)
        trimScaleProfile[c] = c < 12 ? 0 : c < 15 ? static_cast<uint16_t>(64 * (c - 11)) : 256;
    tileYThreshold[0] = 256, tileYThreshold[1] = 56576;
    ratioSpaceWindow[0] = 1, ratioSpaceWindow[1] = 2;
    mixLightingX[0] = 3224, mixLightingX[1] = 4799, mixLightingX[2] = 4381;
    ccmLuxClip = 100;
    static constexpr int16_t kMixCcm[9] = {1230, -309, 103, -206, 1385, -155, -111, 335, 800};
    memcpy(mixLightingCcm, kMixCcm, sizeof mixLightingCcm);
    memset(fileVersion, 0, sizeof fileVersion);
    fdAwbEnable = maskEnable = 0;
    ccmStrength = {4, {5, 10, 30, 100}, {313, 341, 392, 455}};
    flashProjection = kDefaultFlashProjection;
    slaveModelCount = 0;
    for (auto& m : slaveModel) m = kDefaultColorMatchingModel;
    lowLightWpBlending = {3, {10, 20, 30}, {256, 256, 256}};
    ccmDesatEnable = 0;
    ccmDesatStrength = 0;
    wpStableZoneEnable = 0;
    wpStableZone = {{3, {0, 10, 20}, {128, 64, 32}},
                    {3, {0, 10, 20}, {256, 128, 64}},
                    {3, {0, 10, 20}, {4, 16, 32}},
                    {3, {0, 10, 20}, {2, 12, 32}}};
    rgbColorSpace = 0;
    spatialCcmEnable = flickerAwbEnable = unlockWpEnable = snowHint = brightFacePullOn = 0;
    colorHist.axisScale[0] = 64;
    colorHist.axisScale[1] = 256;
    tileHistogram = tileHist;
    memset(&smoothing, 0, sizeof smoothing);
    daylight = 0;
}

// Prepares for a new stream while keeping the tuning tables, the last gains and the daylight
// smoothing. A scheme set by the host is not itself kept: the core goes to auto if the host ever
// set one, otherwise to grey world.
void CAWBAFE::MinimalReset() {
    scheme = schemeSetByHost ? kAWBSchemeAuto : kAWBSchemeGrayWorld;
    sAWBFaceRecord& fr = faceRecord;
    fr.count = 0;
    fr.selected = -1;
    fr.fd.fdStatus = 5;
    fr.fd.fdWeight = 0;
    memset(fr.fd.faceProb, 0, sizeof fr.fd.faceProb);
    fr.fd.historyValid = 0;
    fr.fd.faceFrames = 0;
    fr.skin = {};
    memset(fr.faceWhitePoint, 0, sizeof fr.faceWhitePoint);
    memset(fr.rawFaceWhitePoint, 0, sizeof fr.rawFaceWhitePoint);
    fr.fd.maskDetected = 0;
    memset(fr.maskRef, 0, sizeof fr.maskRef);
    // Restarting the count also restarts the warm-up, during which ProcessSchemeTapToWB uses grey
    // world.
    frameCount = 0;
    stable = 0;
    freezeAfterWarmup = 0;
    restored = 0;
    // The value both tags hold while no manual request is current; the manual setters also use it
    // to cancel each other's tag.
    manualGainTag = manualCctTag = 0xDEADBEEF;
    manualIsCct = 0;
    suspended = skipNextEstimate = colorCalGainManual = multiCamByte = 0;
    flashState = 0;
    memset(&internal, 0, sizeof internal);
    rgbOfCct[0] = 65535, rgbOfCct[1] = 62209, rgbOfCct[2] = 57303;
    ccmDesatFactor = 1.0f;
    snowHint = 0;
    sceneHintCount = 0;
    memset(sceneHintHistory, 0, sizeof sceneHintHistory);
}

// Switches are reduced to 0 or 1, so PropertyRead returns 1 for whatever non-zero value was
// written. Only the sampling rate keeps its number. Unknown ids are ignored.
void CAWBAFE::PropertyWrite(uint32_t id, uint32_t value) {
    const uint8_t on = value != 0;
    switch (id) {
        case 1024: freezeAfterWarmup = on; break;
        case 1025: flickerAwbEnable = on; break;
        case 1026: spatialCcmEnable = on; break;
        case 1027: snowHint = on; break;
        case 1028: brightFacePullOn = on; break;
        case 0x6912: SmoothingActivate(on); break;
        case 0x6922: SetSmoothingSamplingRate(value); break;
        default: break;
    }
}

// An id without a case leaves *value as the caller set it, so callers should preset it. The two
// smoothing properties can be written but not read here.
void CAWBAFE::PropertyRead(uint32_t id, uint32_t* value) const {
    if (!value) return;
    switch (id) {
        case 1024: *value = freezeAfterWarmup; break;
        case 1025: *value = flickerAwbEnable; break;
        case 1026: *value = spatialCcmEnable; break;
        case 1027: *value = snowHint; break;
        case 1028: *value = brightFacePullOn; break;
        default: break;
    }
}

// Keeps pointers into the caller's record and copies nothing, so the record has to outlive the
// frame's processing and Info. Areas that are switched off or do not fit stay null, which the
// readers test for.
void CAWBAFE::SetStats(const _FE_3A_Stats_Ridez* s, const _FE_3A_Stats_Ridez* s2, uint32_t size) {
    stats = reinterpret_cast<const uint8_t*>(s);
    stats2 = reinterpret_cast<const uint8_t*>(s2);
    // Everything is cleared before the checks, so a rejected record leaves no pointers into an
    // earlier one.
    tileStats = tapStats = hwChromaHist = rawHist = nullptr;
    fdWindowStats[0] = fdWindowStats[1] = nullptr;
    tilesX = tilesY = windowWord = tapWindowWord = 0;
    if (!stats || size < sizeof(_FE_3A_Stats_Ridez)) {
        stats = nullptr;
        return;
    }
    using namespace stathdr;
    const uint8_t* p = stats;
    windowWord = Rd32(p, kAWBWindowSize);
    tapWindowWord = Rd32(p, 40);
    tilesX = Rd16(p, kTilesAcross) < kAwbBins ? Rd16(p, kTilesAcross) : kAwbBins;
    tilesY = Rd16(p, kTilesDown) < kAwbBins ? Rd16(p, kTilesDown) : kAwbBins;
    // Blocks that are switched off take no room in the record, so the places of the later ones
    // have to be added up from the enable flags.
    const uint64_t a = p[kRowSumEnable] ? Rd16(p, kRowSumHeight) : 0;
    const uint64_t b = p[kColSumEnable] ? Rd16(p, kColSumWidth) : 0;
    const uint64_t misc = Rd32(p, kMiscOffset);
    tileStats = Area(p, Rd32(p, kTileOffset), static_cast<uint64_t>(tilesX) * tilesY * kTileBytes, size);
    const uint64_t histBase = a + b + misc;
    // The windows follow the enabled histograms and a fixed 4544 bytes. With only the colour
    // histogram and the first histogram on, they start at histBase + 16384 + 3072 + 4544 =
    // histBase + 24000.
    const uint64_t tap = histBase + (p[kColorHistEnable] ? 16384 : 0) + (p[kHistEnable] ? 3072 : 0) +
                         (p[kHist0BEnable] ? 3072 : 0) + (p[kHist1Enable] ? 4096 : 0) + 4544;
    tapStats = Area(p, tap, kTileBytes, size);
    // The face windows are AWB windows 2 and 3, behind window 0's slot.
    for (uint32_t k = 0; k < 2; ++k)
        if (p[kAWBWindowEnable + kFaceWindow[k]])
            fdWindowStats[k] = Area(p, tap + kWindowSlot * kFaceWindow[k], kTileBytes, size);
    if (p[kColorHistEnable]) hwChromaHist = Area(p, histBase, 4160 + kAwbBins * 256, size);
    // 4096 bytes are four histograms of 256 32-bit counts, the layout ProcessRawHistogram steps
    // through.
    if (p[kHist1Enable])
        rawHist = Area(p, histBase + (p[kColorHistEnable] ? 16384 : 0) + (p[kHistEnable] ? 3072 : 0), 4096, size);
    if (!tileStats) {
        // With zero tiles, loops over the grid do nothing, and grey world falls back to its
        // default gains.
        tilesX = tilesY = 0;
        CLogger::Print("%s: statistics tiles outside the record\n", Name());
    }
    if (DbgLevel() < kDbgLevelError || !tileStats) return;
    for (uint32_t t = 0; t < tilesX * tilesY && DbgLevel() >= kDbgLevelError; ++t) {
        const uint8_t* e = tileStats + t * kTileBytes;
        // Only tiles whose first red sum has reached 2^30 are logged. The level is tested again
        // for each tile, so lowering it stops a long listing midway.
        if (Rd32(e, 0) < (1u << 30)) continue;
        for (uint32_t f = 0; f < 3; ++f)
            RUZ_ERR(kSource, "CAWBAFE::SetStats TileNo=%d PF%u [R G B N]: %d %d %d %d", static_cast<int>(t), f,
                    static_cast<int>(Rd32(e, 4 * f)), static_cast<int>(Rd32(e, 16 + 4 * f)),
                    static_cast<int>(Rd32(e, 32 + 4 * f)), static_cast<int>(Rd32(e, 48 + 4 * f)));
    }
}

// Bit 0 is the flash itself and bit 1 says that it differs from the last call. Starting from 0,
// the calls on, on, off, off give 3, 1, 2, 0. It therefore has to be called once per frame, as a
// repeated call would lose the change.
void CAWBAFE::SetFlashStateForHistAWB(uint16_t flashOn, uint16_t v1, uint16_t v2, uint16_t v3) {
    const uint16_t on = flashOn != 0;
    flashState = static_cast<uint16_t>(on | (((flashState & 1) != on) << 1));
    flashLux[0] = v1, flashLux[1] = v2, flashLux[2] = v3;
}

// The mark outlasts a stream restart: after it MinimalReset chooses auto, even if the scheme set
// here was another one.
void CAWBAFE::SetScheme(eAWBScheme s) {
    scheme = s;
    schemeSetByHost = 1;
}

// Acts only on a change; repeating the same state does nothing. Leaving always selects auto, not
// the scheme that was active before.
void CAWBAFE::Suspend(bool on) {
    if (!suspended && on) {
        // The current gains become the manual ones, so the picture is held until the host sends
        // its own. They are limited because manualGain has 16 bits.
        for (int i = 0; i < 3; ++i) manualGain[i] = static_cast<uint16_t>(wbGain[i] > 65535 ? 65535 : wbGain[i]);
        scheme = kAWBSchemeManual;
        manualIsCct = 0;
    } else if (suspended && !on) {
        scheme = kAWBSchemeAuto;
        colorCalGainManual = 0;
    }
    suspended = on;
}

// Outside suspension only the number is kept, and neither scheme nor tags change. It is stored
// unlimited; ProcessSchemeManualWB applies the range.
void CAWBAFE::SetManualCCT(uint32_t c, uint32_t tag) {
    manualCct = c;
    if (!suspended) return;
    scheme = kAWBSchemeManual;
    manualIsCct = 1;
    manualCctTag = tag;
    // Cancelling the other tag leaves one valid tag, that of the latest request.
    manualGainTag = 0xDEADBEEF;
}

void CAWBAFE::GetManualCCTRange(uint32_t* lo, uint32_t* hi) const {
    *lo = 2500;
    *hi = 6500;
}

// Gains sent while the core is not suspended are stored, but entering suspension replaces them
// with the current gains.
void CAWBAFE::SetManualWBGain(uint16_t r, uint16_t g, uint16_t b, uint32_t tag) {
    manualGain[0] = r, manualGain[1] = g, manualGain[2] = b;
    if (!suspended) return;
    scheme = kAWBSchemeManual;
    manualGainTag = tag;
    manualCctTag = 0xDEADBEEF;
    manualIsCct = 0;
}

// Accepts 0.85 to 1.15 in Q14, 13926 to 18842. A value outside becomes 1.0 instead of the nearest
// limit, and each channel is judged alone.
void CAWBAFE::SetManualColorCalGain(uint16_t r, uint16_t b) {
    const auto ok = [](uint16_t v) { return v >= 13926 && v <= 18842 ? v : static_cast<uint16_t>(0x4000); };
    colorCalGain[0] = ok(r);
    colorCalGain[1] = ok(b);
    if (suspended) colorCalGainManual = 1;
}

// Takes two red and blue pairs in Q14, accepts 0.8 to 1.2 and stores the inverse: 13107 becomes (1
// << 28) / 13107 = 20480, or 1.25. A pair stands or falls together; one value out of range makes
// both of its entries neutral.
void CAWBAFE::SensorCalBiasSet(uint16_t r1, uint16_t b1, uint16_t r2, uint16_t b2) {
    const auto in = [](uint16_t v) { return v >= 13107 && v <= 19661; };
    const auto inv = [](uint16_t v) { return static_cast<uint16_t>(v ? (1u << 28) / v : 0); };
    const bool first = in(r1) && in(b1), second = in(r2) && in(b2);
    sensorCalBias[0] = first ? inv(r1) : 0x4000;
    sensorCalBias[1] = first ? inv(b1) : 0x4000;
    sensorCalBias[2] = second ? inv(r2) : 0x4000;
    sensorCalBias[3] = second ? inv(b2) : 0x4000;
}

// gainR and gainB keep the unrounded result, while wbGain is Q12 and limited to between 0.5 and
// just under 16. Green is the reference and stays at 4096.
void CAWBAFE::GainsFromWhitePoint(float x, float y) {
    ComputeChannelGainsfromHistWP(x, y, &gainR, &gainB);
    wbGain[0] = RoundClamp(gainR * 4096, 2048, 65535);
    wbGain[1] = 4096;
    wbGain[2] = RoundClamp(gainB * 4096, 2048, 65535);
}

// Averages the usable tiles in a centred part of the grid and takes the gains that would make that
// average grey. fw and fh are the width and height of that part in 1/256 of the grid.
int CAWBAFE::ComputeAWBGainsGrayworld(uint16_t fw, uint16_t fh) {
    // Centres the part and keeps at least two tiles where the grid has them: n = 32 and f = 128
    // give 16 tiles, from 8 up to but not including 24.
    const auto span = [](uint32_t n, uint32_t f, uint32_t* first, uint32_t* end) {
        uint32_t d = n * f;
        d = d < 512 ? 2 : d / 256;
        if (d > n) d = n;
        *first = (n - d) / 2;
        *end = (n + d) / 2;
    };
    uint32_t r0, r1, c0, c1;
    span(tilesY, fh, &r0, &r1);
    span(tilesX, fw, &c0, &c1);
    const float wr = csc.lumaWeight[0], wy = csc.lumaWeight[1], wb = csc.lumaWeight[2];
    // The middle statistic is luma, so green is solved from the luma weights. Means of 50, 100, 50
    // under weights 1, 2, 1 give (400 - 50 - 50) / 2 = 150. The caller has to make sure that wy is
    // not zero.
    const auto green = [&](float rm, float ym, float bm) { return (ym * (wr + wy + wb) - rm * wr - bm * wb) / wy; };
    double sr = 0, sg = 0, sb = 0;
    uint32_t counted = 0;
    for (uint32_t r = r0; tileStats && r < r1; ++r)
        for (uint32_t c = c0; c < c1; ++c) {
            const uint8_t* e = tileStats + (r * tilesX + c) * kTileBytes;
            const uint32_t n = Rd32(e, 48 + 4);
            if (n == 0 || wy == 0) continue;
            const uint32_t R = Rd32(e, 4), Y = Rd32(e, 16 + 4), B = Rd32(e, 32 + 4);
            const float g = green(static_cast<float>(R) / n, static_cast<float>(Y) / n, static_cast<float>(B) / n);
            // A green outside 0 to 255 cannot come from a real colour, so the tile is dropped. The
            // test uses the plain means, before TileMean adds its offset.
            if (!(g > 0 && g <= 255)) continue;
            // A usable tile's means are summed as the tile histogram takes
            // them: on a dark channel (blue under tungsten, 14 steps) the
            // cut's half step alone would move the gains by several per cent.
            const float rr = TileMean(R, n), yy = TileMean(Y, n), bb = TileMean(B, n);
            ++counted;
            sr += rr, sg += green(rr, yy, bb), sb += bb;
        }
    float gr = kDefaultGainR, gb = kDefaultGainB;
    if (counted) {
        // Each sum is held to at least 1, so a scene without red or blue gives a large gain,
        // limited below, and no division by zero.
        const double G = sg > 1 ? sg : 1;
        gr = static_cast<float>(G / (sr > 1 ? sr : 1));
        gb = static_cast<float>(G / (sb > 1 ? sb : 1));
    }
    // Dividing by h lifts all three gains until the smallest is at least 1. Red 0.5 and blue 2
    // give h = 0.5, stored gains of 1, 2 and 4, and levels of 200, 100 and 50.
    const float h = fminf(1.0f, fminf(gr, gb));
    float v[3] = {200 * h / gr, 200 * h, 200 * h / gb};
    GetBinIndices(&whitePoint[0], &whitePoint[1], v, kAWBLevels);
    // Keeps the point off the outermost bins of the 32-bin histogram.
    whitePoint[0] = Clampf(whitePoint[0], 1, 30);
    whitePoint[1] = Clampf(whitePoint[1], 1, 30);
    grayWorldGain[0] = static_cast<uint16_t>(RoundClamp(gr / h * 4096, 4096, 65535));
    grayWorldGain[1] = static_cast<uint16_t>(RoundClamp(1 / h * 4096, 4096, 65535));
    grayWorldGain[2] = static_cast<uint16_t>(RoundClamp(gb / h * 4096, 4096, 65535));
    return 1;
}

// Uses the whole grid and sets the smoothed white point directly, so the result follows each frame
// at once and always counts as stable.
int CAWBAFE::ProcessSchemeGrayworld(uint16_t) {
    ComputeAWBGainsGrayworld(256, 256);
    stable = 1;
    smoothedWhitePoint[0] = whitePoint[0];
    smoothedWhitePoint[1] = whitePoint[1];
    // The stored grey-world gains may have green above 4096, so they are divided by green again:
    // 4096 and 8192 give 0.5, or 2048 in wbGain.
    gainR = static_cast<float>(grayWorldGain[0]) / grayWorldGain[1];
    gainB = static_cast<float>(grayWorldGain[2]) / grayWorldGain[1];
    wbGain[0] = RoundClamp(gainR * 4096, 2048, 65535);
    wbGain[1] = 4096;
    wbGain[2] = RoundClamp(gainB * 4096, 2048, 65535);
    cct = GetCCTFromColorRatio(whitePoint[0], x2CctLut);
    return 1;
}

int CAWBAFE::ProcessSchemeTapToWB(uint16_t l) {
    // Until frameCount passes warmupFrames the tap window is ignored and grey world supplies the
    // gains.
    if (frameCount <= warmupFrames) return ProcessSchemeGrayworld(l);
    // If the window gives no usable measurement, stable becomes 0 and the gains stay as they were.
    stable = static_cast<uint8_t>(ComputeNeutralTargetAWB());
    return stable;
}

// Window averages above the statistics' 8-bit range are taken as 255.
int CAWBAFE::ComputeNeutralTargetAWB() {
    if (!tapStats) return 0;
    const uint32_t n = Rd32(tapStats, 48);
    // The window word holds the two side lengths in its halves. At least one counted pixel per 64
    // of the window's area is required: a 64 by 64 window needs 64.
    const uint32_t least = ((tapWindowWord >> 16) * (tapWindowWord & 0xFFFF)) / 64;
    if (n == 0 || n < least) return 0;
    const float r = fminf(static_cast<float>(Rd32(tapStats, 0)) / n, 255),
                y = fminf(static_cast<float>(Rd32(tapStats, 16)) / n, 255),
                b = fminf(static_cast<float>(Rd32(tapStats, 32)) / n, 255);
    const float wr = csc.lumaWeight[0], wy = csc.lumaWeight[1], wb = csc.lumaWeight[2];
    if (wr + wy + wb == 0) return 0;
    float v = floorf((r * wr + y * wy + b * wb) / (wr + wy + wb) + 0.5f);
    if (v <= 0) return 0;
    v = fminf(v, 255);
    // The logarithms are already differences from luma, so GetBinIndices is entered at its last
    // stage, which does not read the first element.
    float vals[3] = {0, Log2Level(floorf(r + 0.5f)) - Log2Level(v), Log2Level(floorf(b + 0.5f)) - Log2Level(v)};
    float x, yy;
    GetBinIndices(&x, &yy, vals, kAWBChroma);
    // Moves a little over halfway to the new value, in whole bins: from 15.5 towards 20.7 it forms
    // (15 * 127 + 20 * 128) / 255 = 17. Repeated frames approach the target step by step.
    const auto half = [](float old, float now) {
        const int64_t o = static_cast<int64_t>(old), w = static_cast<int64_t>(now);
        return static_cast<float>(static_cast<uint32_t>(o * 127 + w * 128) / 255u);
    };
    whitePoint[0] = smoothedWhitePoint[0] = half(whitePoint[0], x);
    whitePoint[1] = smoothedWhitePoint[1] = half(whitePoint[1], yy);
    GainsFromWhitePoint(whitePoint[0], whitePoint[1]);
    cct = GetCCTFromColorRatio(whitePoint[0], x2CctLut);
    return 1;
}

// Either derives everything from a colour temperature or applies stored gains, as the last manual
// setter chose. There is no smoothing, so a new setting takes full effect at the next step.
int CAWBAFE::ProcessSchemeManualWB(uint16_t) {
    if (manualIsCct == 1) {
        cct = manualCct < 2500 ? 2500 : manualCct > 6500 ? 6500 : manualCct;
        whitePoint[0] = smoothedWhitePoint[0] = GetColorRatioXFromCCT(cct);
        whitePoint[1] = smoothedWhitePoint[1] = GetColorRatioYFromCCT(cct);
        GainsFromWhitePoint(whitePoint[0], whitePoint[1]);
    } else if (manualIsCct == 0) {
        ApplyManualWBGains();
    }
    return 1;
}

// Takes the gains relative to the smallest one and places the matching white point, so that the
// state agrees with a setting the host chose.
void CAWBAFE::ApplyManualWBGains() {
    // Changes the stored gains themselves, and makes sure that c is at least 4096, so none of the
    // divisions below meets zero.
    for (uint16_t& g : manualGain)
        if (g < 4096) g = 4096;
    const float R = manualGain[0], G = manualGain[1], B = manualGain[2];
    const float c = fminf(R, fminf(G, B));
    // Levels of a grey before the gains: 8192, 4096 and 6144 give c = 4096 and levels of 100, 200
    // and about 133.
    float v[3] = {200 * c / R, 200 * c / G, 200 * c / B};
    GetBinIndices(&whitePoint[0], &whitePoint[1], v, kAWBLevels);
    whitePoint[0] = smoothedWhitePoint[0] = Clampf(whitePoint[0], 1, 30);
    whitePoint[1] = smoothedWhitePoint[1] = Clampf(whitePoint[1], 1, 30);
    cct = GetCCTFromColorRatio(whitePoint[0], x2CctLut);
    wbGain[0] = RoundClamp(R / c * 4096, 2048, 65535);
    // Green can end above 4096 here when red or blue is the smallest gain, unlike in
    // GainsFromWhitePoint, where it is fixed.
    wbGain[1] = RoundClamp(G / c * 4096, 2048, 65535);
    wbGain[2] = RoundClamp(B / c * 4096, 2048, 65535);
    gainR = R / c;
    gainB = B / c;
}

// Starting clears the smoothing state and notes the present daylight value as the starting point.
// Switching on again while active changes nothing, so progress is kept.
int CAWBAFE::SmoothingActivate(bool on) {
    const float previous = daylight;
    // Read before the clearing below and put back after it, so a sampling rate set earlier
    // survives switching on and off.
    const uint32_t rate = smoothing.samplingRate;
    if (!smoothing.active && on) {
        memset(&smoothing, 0, sizeof smoothing);
        smoothing.daylightAtStart = previous;
        CLogger::Print("%s: daylight smoothing on, daylight %.2f at its start\n", Name(),
                       static_cast<double>(previous));
    } else if (!on) {
        if (smoothing.active) CLogger::Print("%s: daylight smoothing off\n", Name());
        memset(&smoothing, 0, sizeof smoothing);
    }
    smoothing.samplingRate = rate;
    smoothing.active = on;
    return 0;
}

int CAWBAFE::SetSmoothingSamplingRate(uint32_t rate) {
    // Changes the rate only; a smoothing in progress carries on with the state it has.
    smoothing.samplingRate = rate;
    return 0;
}

void CAWBAFE::GetPreCCMGain(uint32_t* r, uint32_t* g, uint32_t* b) const {
    *r = wbGain[0];
    *g = wbGain[1];
    *b = wbGain[2];
}

// The caller must have room for nine 32-bit values, 36 bytes.
void CAWBAFE::GetCCM(int32_t* out) const { memcpy(out, ccm, sizeof ccm); }

void CAWBAFE::Info() const {
    CObject::Info();
    // The tile sizes are read from the record itself, so the one last given to SetStats must still
    // be there.
    if (stats)
        CLogger::Print("  numTilesX=%d, numTilesY=%d, tileW=%d, tileH=%d, windowSize=%d\n", static_cast<int>(tilesX),
                       static_cast<int>(tilesY), Rd16(stats, stathdr::kTileWidth), Rd16(stats, stathdr::kTileHeight),
                       static_cast<int>(windowWord));
    CLogger::Print("  newCCTEstimate=%d \n", static_cast<int>(cct));
    CLogger::Print(" stable = %s\n", stable ? "YES" : "NO");
}
