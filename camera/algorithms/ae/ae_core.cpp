// The exposure core's state, its resets and properties, and the per-frame
// step that ties brightness, target and next exposure together.
#include "camera/algorithms/ae/ae_core.h"
#include "camera/algorithms/ae/ae_properties.h"
#include "camera/frame/roi/roi_service.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "framework/log/logger.h"

namespace aecore {
namespace {

// Holds the per-frame decision of the exposure loop together with the state it rests on.
// Construction puts that state at fixed defaults, and property writes later alter single values or
// raise flags that the next frame acts on. Each frame first refreshes the flicker period and
// limits, then measures brightness and derives the target. It then takes the suspended path or the
// normal one, which leaves the result in curExpParams. The frame's input and statistics must be
// set beforehand, since a reset clears both pointers. recomputeRequest and restartPending carry
// work from one frame to the next until the normal path consumes them.
constexpr char kSource[] = "drivers/Algorithm/3A/AE/CAEAFEv2";

// Exposure bias U against target multiplier K; the inverse maps a measured
// brightness back to a bias.
constexpr float kBiasU[] = {1.f / 16, 1.f / 8, 1.f / 4, 1.f / 2, 1, 2, 4, 8, 16};
// Above a bias of 2 the multiplier rises more slowly than the bias, so a bias of 4 gives 2.85.
// Both arrays must stay strictly increasing and kBiasPoints long, because each also serves as the
// search axis for the other direction.
constexpr float kBiasK[] = {1.f / 16, 1.f / 8, 1.f / 4, 1.f / 2, 1, 2, 2.85f, 6, 12};
constexpr int kBiasPoints = 9;

// Clamps at both ends before searching, which is what stops the scan from running past the last
// point. The strictly increasing axis keeps the divisor above 0. For bias to multiplier, x = 3
// falls between 2 and 4 and gives 2 + 0.85 * 1 / 2 = 2.425.
float Interpolate(const float* xs, const float* ys, float x) {
    if (x <= xs[0]) return ys[0];
    if (x >= xs[kBiasPoints - 1]) return ys[kBiasPoints - 1];
    int i = 1;
    while (x > xs[i]) ++i;
    return ys[i - 1] + (ys[i] - ys[i - 1]) * (x - xs[i - 1]) / (xs[i] - xs[i - 1]);
}

// The default centre weights' lower-right quadrant (row and column 8 are
// the centre); the map is symmetric in both axes.
constexpr uint16_t kCentreQuadrant[8][8] = {{103, 100, 95, 88, 80, 71, 61, 51}, {100, 98, 93, 86, 78, 69, 59, 50},
                                            {95, 93, 88, 82, 74, 65, 56, 47},   {88, 86, 82, 76, 69, 61, 52, 44},
                                            {80, 78, 74, 69, 62, 55, 47, 40},   {71, 69, 65, 61, 55, 48, 42, 35},
                                            {61, 59, 56, 52, 47, 42, 36, 30},   {51, 50, 47, 44, 40, 35, 30, 25}};

}  // namespace

float BiasToTargetMultiplier(float u) { return Interpolate(kBiasU, kBiasK, u); }
// The same interpolation with the axes swapped, so a multiplier of 2.425 maps back to a bias of 3.
// Beyond 12 the bias stays at 16, and below 1/16 it stays at 1/16.
float TargetMultiplierToBias(float k) { return Interpolate(kBiasK, kBiasU, k); }

// Folds the 16 x 16 grid onto the stored quadrant by distance from the centre: rows 7 and 8 both
// become 0, rows 0 and 15 both become 7. Cell (7, 7) therefore weighs 103 and corner (0, 0) weighs
// 25. Both indices must be below 16.
uint16_t DefaultCentreWeight(uint32_t r, uint32_t c) {
    const uint32_t rr = r < 8 ? 7 - r : r - 8, cc = c < 8 ? 7 - c : c - 8;
    return kCentreQuadrant[rr][cc];
}

// Calling Initialize from here runs this class's own version, even when a derived class overrides
// it, because the derived part does not exist yet.
CAEAFE::CAEAFE(const char* name, CObject* parent, uint8_t channel) : CObject(name, parent), aeChannel(channel) {
    oneFrameAEEnable = true;
    debugFlags = 1;
    numTilesX = numTilesY = kAvgGrid;
    static constexpr uint8_t kStored[] = {0, 1, 4, 5, 6, 10, 15};
    static constexpr uint8_t kRecord[] = {0, 1, 2, 3, 4, 5, 7};
    // The two lists are read in pairs: table type 10 uses store 5 and type 15 uses store 7. Types
    // not listed keep the null pointer from the member's initialiser, so an entry must be checked
    // before it is used.
    for (size_t i = 0; i < sizeof kStored; ++i) expGainTable[kStored[i]] = &expGainTableStore[kRecord[i]];
    Initialize();
}

// The values depend on each other and should change together. For instance, the longest
// integration of 3832093 ticks is 1632 lines of 2348 ticks plus the minimum exposure of 157.
void CAEAFE::InitLimits() {
    maxVirtFrmHeight = normalMaxHeight = 1632;
    virtFrmHeight = normalMinHeight = 1632;
    exposureMarginLines = 0;
    virtFrmWidth = 2348;
    fixedSifrRdOffset = 0;
    maxAGC = 2048;
    maxHighAGC = 16384;
    sensorMaxAnalogGain = 61440;
    gainCapRemainder = 256;
    minAG = 256;
    maxGainCapInIntegration = 0;
    pixelClock = 46700000;
    pixelClockMHz = 47;
    flickerFreq = kDefaultFlicker;
    flickerFreqOverride = 0;
    minExposure = 157;
    maxEITOfOneFrame = maxIntegration = 3832093;
    // Equals Period() for 60 Hz at this clock: 46700000 / 120, rounded. It has to match
    // flickerFreq above, since UpdateFlicker returns early on an unchanged frequency and would not
    // correct the period.
    flickerPeriod = 389167;
}

// Restores every default and then ends in Reset, so a call also drops the current frame's pointers
// and schedules a restart. InitLimits must run before the photometer entry is filled, because that
// entry copies flickerFreq.
void CAEAFE::Initialize() {
    for (uint32_t r = 0; r < kAvgGrid; ++r)
        for (uint32_t c = 0; c < kAvgGrid; ++c) tileWeights[r][c] = centerWeightFDAE[r][c] = DefaultCentreWeight(r, c);
    customTileWeights = false;
    faceMapW = faceMapH = 0;
    // 256 stands for 1.0 in these 8.8 values. With bias, held bias and ratio all equal to 1.0, no
    // bias change is outstanding and ApplyTarget has nothing to fold in.
    exposureBias = exposureBiasRatio = exposureBiasHeld = 256;
    brightnessRatio = 256;
    luxGain = 256;
    luxOverride = 0;
    inputTargetBrightness = 200;
    stableRangeGoIn = stableRangeGoOut = 8;
    outlierClipCnt = 0;
    gainConvNormalization = false;
    gainConvSpeedL2S = gainConvSpeedS2L = brightnessConvSpeed = 255;
    InitLimits();
    readoutMode = 0;
    limitsChanged = false;
    sifrTurnoffEIT = 0;
    readoutPolicy = 0;
    curExpParams = EITUpdateParams{};
    curExpParams.vFrameSize = 1632;
    curExpParams.exposure = curExpParams.currentEIT = curExpParams.sifrExposure = 300000;
    curExpParams.analogGain = curExpParams.digitalGain = curExpParams.auxGain = 256;
    curExpParams.sifrAnalogGain = curExpParams.sifrDigitalGain = 256;
    curExpParams.sifrWeight = 1.0f;
    curExpParams.sifrRdOffset = 816;
    curExpParams.residualGain = 256;
    // Must follow the assignment of currentEIT above, as it takes the starting EIT for the
    // reference that a mode change later overwrites.
    aeModeEIT = curExpParams.currentEIT;
    aeMode = 0;
    aeModeLimits[0] = 256;
    aeModeLimits[1] = -256;
    exposureMode = 1;
    meteringMode = 0;
    isStable = brightAtLimit = darkAtLimit = flickerChanged = flickerJumped = false;
    luxEstimate = 1000;
    flash = {};
    flash.ltmRatio = 1.0f;
    for (uint32_t& l : luxRounded) l = 1000;
    pseudoY[0] = 1024;
    pseudoY[1] = 2560;
    pseudoY[2] = 512;
    evMinusMin = 2083;
    evMinusMax = 7692;
    evMinusTarget = 362;
    evMinusFactor = 256;
    evMinusEnable = evMinusRampPending = false;
    expLatency = 3;
    gainLatency = 2;
    brightnessFilterOff = 0;
    memset(eitParams, 0, sizeof eitParams);
    for (sEITParams& p : eitParams) {
        p.lineLength = 1;
        p.minExposure = 1;
        p.frameLengthGranularity = 1;
        p.sifrOffsetGranularity = 1;
        p.exposureLineGranularity = 1;
    }
    contextSwitchConfig = 0;
    savedRegion[0] = savedRegion[1] = 0;
    savedRegion[2] = savedRegion[3] = 1000;
    tileMin = 0;
    tileMax = 1023;
    exposureBiasArg = 0xFFFFFFFF;
    aeSuspended = false;
    exposureBiasRequest = 256;
    biasPending = suspendPending = false;
    suspendEIT = 0;
    suspendRatio = 256;
    vhdr = {};
    sifrControl = vhdrControl = readoutPolicy = 0;
    dynamicSifrOffset = false;
    prop262 = 0xFFFFFFFF;
    // Until the host measures, the store holds the assumed frequency.
    photometer = {};
    photometer.status = kPhotometerAssumed;
    photometer.count = 1;
    photometer.freq[0] = flickerFreq;
    maxIntegrationTimeUs = 0;
    maxIntegrationOverride = slowSyncFlash = false;
    binningGainThreshold = binningLuxThreshold = 0;
    tilesMatrixMetaData = 0;
    fdaeWeightMultiplier = 1.0f;
    memset(fdMetering, 0, sizeof fdMetering);
    Reset();
}

// Restarts the loop but keeps the exposure, limits and bias, so convergence resumes from the last
// curExpParams. With the input pointers cleared, Process only logs and returns until they are set
// again. restartPending makes the next normal step compute an exposure even when brightness is
// already in range.
void CAEAFE::Reset() {
    restartPending = true;
    fdFirstFrame = true;
    timelapseSmoothing = false;
    smoothingSamplingRate = 0;
    sentExposure = nullptr;
    aeInput = nullptr;
    aeStats = nullptr;
    noUpdateCount = 0;
    smoothingChangeCount = 0;
    oneFrameLowLight = false;
    oneFrameHoldCount = 0;
    aeMode = 0;
    videoFormatFlag = 0;
    memset(slowSyncReport.decision, 0, sizeof slowSyncReport.decision);
}

// The five-frame count starts only on a real change of state and is run down by NormalPath. The
// table is selected again on every call, 14 for on and 4 for off, even if the state is the same.
int CAEAFE::SmoothingActivate(bool on) {
    if (on != timelapseSmoothing) smoothingChangeCount = 5;
    timelapseSmoothing = on;
    CLogger::Log(on ? "TL/AE:%s:%d:Long Exposure => use AE Table CISPCMD_AE_SET_TABLE_TIMELAPSE_LONGEXPO\n"
                    : "TL/AE:%s:%d:normal Exposure => use AE Table CISPCMD_AE_SET_TABLE_TIMELAPSE\n",
                 "SmoothingActivate", __LINE__);
    ExposureGainTableSet(aeChannel, kTypeCustomAE, 0, nullptr, on ? 14 : 4);
    limitsChanged = true;
    return 0;
}

int CAEAFE::SetSmoothingSamplingRate(uint32_t rate) {
    smoothingSamplingRate = rate;
    return 0;
}

// Only 0 touches smoothing, by switching it off. Any other value leaves smoothing as it is and
// just asks for a restart; switching it on goes through SmoothingActivate.
void CAEAFE::SetTimelapseConfig(uint32_t config) {
    if (config == 0) {
        SmoothingActivate(false);
        return;
    }
    restartPending = true;
}

// Settings that must act even on a well-exposed scene raise recomputeRequest, because NormalPath
// otherwise leaves an in-range exposure alone. The request waits until a normal step consumes it.
// Unknown ids are ignored, and the three-way controls keep their old value when given more than 2.
void CAEAFE::PropertyWrite(uint32_t id, uint32_t value) {
    switch (id) {
        case kPropMode:
            aeMode = value;
            // Records the EIT at the moment of the switch, so later steps can refer to the
            // exposure the mode started from.
            aeModeEIT = curExpParams.currentEIT;
            recomputeRequest = true;
            break;
        case kPropEvMinusEnable:
            // The comparison has to come before the assignment, so that writing the state already
            // in force causes no new exposure step.
            if ((value != 0) != evMinusEnable) recomputeRequest = true;
            evMinusEnable = value != 0;
            break;
        case kPropEvMinusTarget:
            evMinusTarget = value < 256 ? 256 : value;
            recomputeRequest = true;
            break;
        case kPropHostValue: prop262 = value; break;
        // Whole-number division drops the fraction: 640 is stored as 2.
        case kPropFocalRatio: prop271 = value / 256; break;
        case kPropFlashLuxLimit: flashLuxLimit = value; break;
        case kPropTargetBrightness: inputTargetBrightness = value; break;
        case kPropFlashControl: flashControl = value; break;
        case kPropLuxOverride: luxOverride = value; break;
        case kPropTableSelector:
            if (aeChannel == 3) break;
            // Only the low byte selects the table, so 0x10E selects 14.
            ExposureGainTableSet(aeChannel, kTypeCustomAE, 0, nullptr, static_cast<uint8_t>(value & 0xFF));
            limitsChanged = true;
            break;
        case kPropDebugFlags:
            CLogger::Log("Change AE debug flags: 0x%x\n", value);
            debugFlags = value;
            // Bit 3 shows the metering window on the region display.
            if (CROIService* roi = CROIService::instance) roi->DisplayEnable(kRoiDisplayAE, (value >> 3) & 1u);
            break;
        case kPropSlowSync: slowSyncFlash = value != 0; break;
        case kPropVhdrControl:
            if (value <= 2) {
                vhdrControl = value;
                recomputeRequest = true;
            }
            break;
        case kPropDynamicSifrOffset: dynamicSifrOffset = value != 0; break;
        case kPropReadoutPolicy:
            if (value <= 2) {
                readoutPolicy = value;
                recomputeRequest = true;
            }
            break;
        // Taken in whole hertz, with 0 handing control back to the detected frequency. No
        // recompute is requested here, since UpdateFlicker reads the value on the next processed
        // frame and flags a change itself.
        case kPropFlickerFreq: flickerFreqOverride = value; break;
        case kPropSifrControl:
            if (value > 2) break;
            sifrSwitchedOff = value == 1;
            sifrControl = value;
            recomputeRequest = true;
            break;
        case kPropTimelapseSmoothing:
            CLogger::Log("TL/AE:%s:%d:ISP_PROPERTY_TIMELAPSE_AE_SMOOTHING(%u)\n", "PropertyWrite", __LINE__, value);
            SmoothingActivate(value != 0);
            break;
        case kPropTimelapseSamplingRate:
            CLogger::Log("TL/AE:%s:%d:ISP_PROPERTY_TIMELAPSE_AE_SAMPLINGRATE(%u)\n", "PropertyWrite", __LINE__, value);
            SetSmoothingSamplingRate(value);
            break;
        default: break;
    }
}

// An id without a case leaves the caller's value untouched, so the caller should initialise it.
// Several writable properties, the flicker override among them, cannot be read back here.
void CAEAFE::PropertyRead(uint32_t id, uint32_t* value) {
    if (!value) return;
    switch (id) {
        case kPropReserved256: *value = 256; break;
        case kPropReserved257: *value = 0; break;
        case kPropMode: *value = aeMode; break;
        case kPropEvMinusEnable: *value = evMinusEnable; break;
        case kPropHostValue: *value = prop262; break;
        case kPropFlashControl: *value = flashControl; break;
        case kPropDebugFlags:
            CLogger::Log("Get AE AE debug flags: %u\n", debugFlags);
            *value = debugFlags;
            break;
        case kPropTimelapseSmoothing:
            CLogger::Log("Get AE timelapse smoothing to %u\n", timelapseSmoothing);
            *value = timelapseSmoothing;
            break;
        default: break;
    }
}

// A frequency of 0 (detector or override) would divide the period: the
// previous frequency stays.
void CAEAFE::UpdateFlicker(uint32_t flickerFreqIn) {
    // The frequency, in 1/65536 Hz, at which the flicker period shrinks to about four line
    // lengths; higher requests are capped to it. With the default clock and width that is about
    // 2486 Hz. virtFrmWidth must not be 0, as it is the divisor.
    const uint64_t lineLimit =
        (static_cast<uint64_t>(pixelClock) * 32768 + 2ull * virtFrmWidth) / (4ull * virtFrmWidth);
    // The override comes in whole hertz and is scaled to the detector's 16.16 format: 50 becomes
    // 3276800. It wins over the detector whenever it is not 0.
    const uint64_t wanted = flickerFreqOverride ? static_cast<uint64_t>(flickerFreqOverride) * 65536 : flickerFreqIn;
    const uint32_t f = static_cast<uint32_t>(wanted < lineLimit ? wanted : lineLimit);
    if (f == 0 || f == flickerFreq) return;
    if (f < (40u << 16) && DbgLevel() >= kDbgLevelError)
        RUZ_ERR(kSource, "%s: flickerFreq %f < 40", Name(), f / 65536.0);
    // A jump is a change of more than 1 Hz, so 50 to 60 counts and 60 to 60.5 does not. It must be
    // worked out before flickerFreq is overwritten on the next line.
    flickerJumped = (f > flickerFreq ? f - flickerFreq : flickerFreq - f) > 65536;
    flickerFreq = f;
    flickerPeriod = Period(f);
    flickerChanged = true;
}

// Mains light pulses twice a cycle, so this is half a mains cycle in pixel-clock ticks, rounded to
// nearest. At 46.7 MHz, 50 Hz gives 46700000 / 100 = 467000. A frequency of 0 returns the period
// in force.
uint64_t CAEAFE::Period(uint32_t f) const {
    if (f == 0) return flickerPeriod;
    return static_cast<uint32_t>((static_cast<uint64_t>(pixelClock) * 32768 + f / 2) / f);
}

// Turns the plain or face-metered target into the one the loop aims for. While AE runs the bias
// passes through the curve: a bias of 1024 (4.0) on a target of 200 gives 2.85 * 200 = 570.
void CAEAFE::ApplyTarget() {
    float t = static_cast<float>(fdMetered ? fdTarget : inputTargetBrightness);
    uint32_t target;
    if (aeSuspended) {
        // The frozen exposure keeps the bias it was frozen with; a new bias
        // reaches it as exposureBiasRatio through the suspended path.
        target = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<uint32_t>(t)) * exposureBiasHeld >> 8);
    } else {
        // A ratio other than 1.0 is left over from a bias set during suspension. Once AE runs, the
        // target below contains that bias in full, so it becomes the held one and the ratio
        // returns to 1.0; otherwise the next suspension would start from an outdated bias.
        if (exposureBiasRatio != 256) {
            exposureBiasRatio = 256;
            exposureBiasHeld = exposureBias;
        }
        const float k = BiasToTargetMultiplier(exposureBias / 256.0f);
        target = static_cast<uint32_t>(k * t + 0.5f);
    }
    // Kept at 1 or more because brightness is divided by it when the loop tests whether it is in
    // range.
    targetSceneBrightness = target ? target : 1;
}

// Gives hysteresis: once stable, half the go-out value applies if it is wider than the go-in
// value. With go-in 8 and go-out 24, the loop settles within 8 and leaves only beyond 12. The
// defaults of 8 and 8 give 8 both ways.
uint32_t CAEAFE::StableRange() const {
    uint32_t r = stableRangeGoIn;
    if (isStable) {
        const uint32_t out = static_cast<uint32_t>(stableRangeGoOut * 0.5f);
        r = out > r ? out : r;
    }
    // These fixed widths replace the configured ones altogether, including a configured width of
    // 0.
    if ((fd.debug.w[0] > 0 && aeChannel == 2) || oneFrameLowLight) r = isStable ? 32 : 20;
    return r;
}

// The order matters: flicker and limits are settled before brightness is measured, and the target
// must exist before the tolerance is applied. A frame without input, statistics or an applied
// record changes nothing.
void CAEAFE::Process(uint32_t flickerFreqIn) {
    if (!aeInput || !aeStats || !aeInput->applied) {
        CLogger::Print("%s: no statistics for this frame\n", Name());
        return;
    }
    const sAEMetaData& applied = *aeInput->applied;
    // True when the longest frame lasts over a tenth of a second. At the defaults it is 1632 *
    // 2348 = 3831936 ticks against 4670000, so false.
    const bool longFrame = pixelClock / 10 < static_cast<uint64_t>(virtFrmWidth) * maxVirtFrmHeight;
    if (aeChannel == 2 && longFrame) {
        oneFrameLowLight = luxRounded[0] < 25;
        // The hold runs down only on frames whose applied counter matches the current one; frames
        // still showing an older exposure do not count.
        if (oneFrameLowLight && curCounter == applied.frameCounter && oneFrameHoldCount > 0) --oneFrameHoldCount;
    } else {
        oneFrameLowLight = false;
        oneFrameHoldCount = 0;
    }
    const bool flashing = flash.preflashPrepared || flash.mainFlashPending;
    const bool oneFrame = oneFrameAEEnable && !oneFrameLowLight && !flash.mainFlashPending;
    // Cleared every frame because UpdateFlicker only sets them on a change and returns early
    // otherwise; a stale flag would force another exposure step.
    flickerChanged = flickerJumped = false;
    // Has to precede the normal path, which clears restartPending.
    if (restartPending) SendWeightMaps();
    if (applied.hdrReadout) {
        const uint32_t mode = applied.hdrReadoutSecond ? 2 : 1;
        if (mode != readoutMode) limitsChanged = true;
        readoutMode = mode;
    } else {
        limitsChanged = false;
    }
    UpdateSIFRTurnoffEIT();
    UpdateFlicker(flickerFreqIn);
    luxGain = applied.luxGain;
    EstimateCurrentBrightness();
    // A flash sequence meters against the plain target.
    if (flashing) targetSceneBrightness = inputTargetBrightness ? inputTargetBrightness : 1;
    else ApplyTarget();
    // Saved before either path below can overwrite curExpParams.
    prevEIT = curExpParams.currentEIT;
    // In this mode a small bright area may count for at most twice the frame average: an average
    // of 100 caps an estimate of 260 at 200.
    if (meteringMode == 2 && curSceneBrightnessEstimate > 2 * frameWeightedAverage)
        curSceneBrightnessEstimate = 2 * frameWeightedAverage;
    uint32_t range = StableRange();
    // With the loop off the frame is measured but no exposure is sent. Pending recompute and
    // restart requests are not cleared, so they act once the loop is on again.
    if (!aeInput->aeLoop) {
        curExpParams.updateFlags = 0;
        isStable = true;
        brightAtLimit = darkAtLimit = false;
    } else {
        // Smoothing needs a tolerance of 0, so that even a small drift is followed instead of
        // being held and then corrected in a visible step.
        if (range != 0 && timelapseSmoothing) {
            CLogger::Log("TL/AE WARN:%s:%d:curStableRange should be 0 there, it is %u\n", "Process", __LINE__, range);
            CLogger::Log("TL/AE WARN:%s:%d:Forcing curStableRange to 0\n", "Process", __LINE__);
            range = 0;
        }
        // A flash sequence takes the normal path even while AE is suspended; a pending bias then
        // waits until the sequence is over.
        if (aeSuspended && !flashing) SuspendedPath();
        else NormalPath(oneFrame, range);
        // Leaving either readout asks for one more computation on the next frame. This must come
        // after the path has run, because NormalPath clears recomputeRequest.
        if (curExpParams.updateFlags && (curExpParams.sifrTurningOff || curExpParams.leaveSplitReadout))
            recomputeRequest = true;
    }
    NoUpdateWatch();
    SendOverlayData();
    EstimateMotion();
}

// Chooses between a full step to a new EIT, a new split of the same EIT, and leaving the exposure
// alone. The first two clear stability; the last declares it only once the sent exposure has been
// applied.
void CAEAFE::NormalPath(bool oneFrame, uint32_t range) {
    const uint32_t c = curSceneBrightnessEstimate, t = targetSceneBrightness;
    const uint32_t low = t > range ? t - range : 0;
    // Brightness inside the tolerance is reported as exactly the target, so brightnessRatio does
    // not flicker with measurement noise.
    const uint32_t v = (c >= low && c <= t + range) ? t : c;
    // Expresses the brightness as the bias that would have produced it, in 8.8: 400 against a
    // plain target of 200 gives 2, hence 512. A plain target of 0 takes the top of the curve.
    const float ratio = inputTargetBrightness ? static_cast<float>(v) / inputTargetBrightness : 16.0f;
    brightnessRatio = static_cast<uint32_t>(256 * TargetMultiplierToBias(ratio));
    bool inRange = true;
    if (t) {
        // Compares in 1/256 of the target. For a target of 200 and range 8 the limits are 245 and
        // 266, so 208 passes (266) and 209 fails (267). Truncation widens the band for large
        // targets: with 1000 and 8, a brightness of 1011 still gives 258 and passes.
        const uint64_t rel = static_cast<uint64_t>(c) * 256 / t, hi = static_cast<uint64_t>(t + range) * 256 / t,
                       lo = static_cast<uint64_t>(low) * 256 / t;
        inRange = lo <= rel && rel <= hi;
    }
    if (smoothingChangeCount > 0) --smoothingChangeCount;
    const uint64_t statsEIT = aeInput->applied->currentEIT;
    if (recomputeRequest || evMinusRampPending || !inRange || restartPending) {
        uint64_t target = curExpParams.currentEIT, gainStep = target, expStep = target;
        ComputeNextFrameEIT(&target, &gainStep, &expStep);
        ComputeNextAESettings(oneFrame, target, gainStep, expStep);
        recomputeRequest = restartPending = false;
        isStable = false;
    } else if (flickerChanged) {
        // Brightness is fine here, so the total stays and only its division between integration
        // time and gain is redone for the new flicker period.
        const uint64_t e = curExpParams.currentEIT;
        ComputeNextAESettings(oneFrame, e, e, e);
        recomputeRequest = restartPending = false;
        isStable = false;
    } else {
        recomputeRequest = restartPending = false;
        // In range is not enough: if the applied counter differs, the statistics belong to another
        // exposure and the loop must not call itself stable yet.
        if (curCounter == aeInput->applied->frameCounter) {
            isStable = !flickerJumped;
            if (!flickerJumped) {
                brightAtLimit = darkAtLimit = false;
                return;
            }
        } else {
            isStable = false;
        }
    }
    const uint64_t n = curExpParams.currentEIT;
    // Compares the new EIT with the one the statistics were taken at. If the scene is too dark yet
    // the EIT did not rise, the loop has no room left upwards; the next line is the mirror case.
    // The two flags are never both set.
    darkAtLimit = n <= statsEIT && c < t;
    brightAtLimit = !darkAtLimit && n >= statsEIT && c > t;
}

// Counts consecutive frames on which the running loop sends nothing while the applied counter lags
// behind. The message appears from the 100th such frame onwards, and any other frame restarts the
// count.
void CAEAFE::NoUpdateWatch() {
    if (aeInput->aeLoop && !aeSuspended && curExpParams.updateFlags == 0 &&
        aeInput->applied->frameCounter < curCounter) {
        if (++noUpdateCount >= 100)
            CLogger::Print("%s: No AE Update! curCounter %d, counter in meta %d\n", Name(), curCounter,
                           aeInput->applied->frameCounter);
        return;
    }
    noUpdateCount = 0;
}

// The statistics carry no floating-window switch and the core no
// long-exposure table for stabilisation: the first line shows 0, the last
// has no entries.
void CAEAFE::Info() const {
    CObject::Info();
    CLogger::Print("  avgBrightnessSize.numTilesX=%d, avgBrightnessSize.numTilesY=%d, numTilePixels=%d\n",
                   static_cast<int>(numTilesX), static_cast<int>(numTilesY), static_cast<int>(numTilesX * numTilesY));
    CLogger::Print("  Metering mode: %d, aeMode %d\n", static_cast<int>(meteringMode), static_cast<int>(aeMode));
    CLogger::Print("  floatingWindowEnabled: %d\n", 0);
    CLogger::Print("  virtFrmWidth=%d,  virtFrmHeight=%d maxVirtFrmHeight=%d\n", static_cast<int>(virtFrmWidth),
                   static_cast<int>(virtFrmHeight), static_cast<int>(maxVirtFrmHeight));
    CLogger::Print(
        "  outlierClipCnt=%d, brightnessConvSpeed=%d, flickerFreq=%d, stableRangeGoOut=%d, stableRangeGoIn=%d\n",
        static_cast<int>(outlierClipCnt), brightnessConvSpeed, static_cast<int>(flickerFreq),
        static_cast<int>(stableRangeGoOut), static_cast<int>(stableRangeGoIn));
    CLogger::Print("  isStable: %s, exposureMode = %d, gainConvSpeed = (l2s %d, s2l %d)\n", isStable ? "YES" : "NO",
                   static_cast<int>(exposureMode), gainConvSpeedL2S, gainConvSpeedS2L);
    CLogger::Print("  maxAGC=%d, maxHighAGC=%d, maxEITOfOneFrame=%lld\n", static_cast<int>(maxAGC),
                   static_cast<int>(maxHighAGC), static_cast<long long>(maxEITOfOneFrame));
    CLogger::Print(" minAG = 0x%x, maxGainCapInIntegration= 0x%x\n", minAG, maxGainCapInIntegration);
    CLogger::Print("  currentEIT=%lld, curSceneBrightnessEstimate=%d, targetSceneBrightness=%d\n",
                   static_cast<long long>(curExpParams.currentEIT), static_cast<int>(curSceneBrightnessEstimate),
                   static_cast<int>(targetSceneBrightness));
    CLogger::Print("  exposure=%d, analogGain=%d, digitalGain=%d, vFrameSize=%d\n",
                   static_cast<int>(curExpParams.exposure), curExpParams.analogGain, curExpParams.digitalGain,
                   static_cast<int>(curExpParams.vFrameSize));
    const sAEFlashManualExposure& m = flash.manual;
    CLogger::Print("  strobeManualOverride=%d, manualITime=%d, manualAnalogGain=%d, manualDigitalGain=%d\n",
                   static_cast<int>(m.strobeManualOverride), static_cast<int>(m.manualITime), m.manualAnalogGain,
                   m.manualDigitalGain);
    CLogger::Print(" inputTargetBrightness = %d\n", static_cast<int>(inputTargetBrightness));
    // The twelve debug words are printed as two lines of six.
    for (uint32_t k = 0; k < 12; k += 6) {
        const int32_t* w = fd.debug.w + k;
        CLogger::Print(" fdAEDebugParam %d %d %d %d %d %d\n", w[0], w[1], w[2], w[3], w[4], w[5]);
    }
    InfoTileWeights();
}

// One line a tile row: "   : " then each column's weight in four digits.
void CAEAFE::InfoTileWeights() const {
    // Rows and columns are limited to the array's size, while the heading prints the configured
    // counts unchanged.
    const uint32_t cols = numTilesX < kAvgGrid ? numTilesX : kAvgGrid;
    const uint32_t rows = numTilesY < kAvgGrid ? numTilesY : kAvgGrid;
    CLogger::Print("  tileWeights (%d x %d): \n", static_cast<int>(numTilesX), static_cast<int>(numTilesY));
    for (uint32_t r = 0; r < rows; ++r) {
        // Twelve characters a column hold even the longest 32-bit number with its sign and the
        // space; the extra eight cover the prefix and the terminator.
        char line[8 + 12 * kAvgGrid];
        int n = snprintf(line, sizeof line, "   %s ", ":");
        // snprintf returns the length it wanted to write, so n could pass the buffer size or be
        // negative on an error. Testing it before each column keeps the remaining size from
        // wrapping round.
        for (uint32_t c = 0; c < cols && n > 0 && static_cast<size_t>(n) < sizeof line; ++c)
            n += snprintf(line + n, sizeof line - static_cast<size_t>(n), "%04d ", static_cast<int>(tileWeights[r][c]));
        CLogger::Print("%s \n", line);
    }
}

}  // namespace aecore
