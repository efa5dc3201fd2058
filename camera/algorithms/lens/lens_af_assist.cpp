// The AF assist's frame: the depth record taken from the depth service (or
// a manual depth), its three regions turned into positions and windows,
// the temperature term of the search, the depth and phase-detection
// histories that decide whether the frame may be learned from, and the
// frame's summary to the lens driver.
#include "camera/algorithms/lens/lens_af_assist.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/services/depth_service.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/focus_device.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "framework/log/logger.h"

namespace {

// The depth record as the assist reads it: the time code, a word, then
// three regions of 84 bytes, each its type, image offset and size
// (thousandths), depth, confidence (0-1), deviation, the back and front
// planar depths and six more words, the window byte and a last word.
constexpr size_t kRecWordAt = 8, kRegionAt = 12, kRegionBytes = 84;
// The eight words from 44 end at 76, where the window byte begins, and the last word at 80 closes
// the 84 bytes. Region 2 therefore starts at 12 + 2 * 84 = 180.
constexpr size_t kTypeAt = 0, kRoiAt = 4, kDepthAt = 20, kConfidenceAt = 24, kBeforeDeviationAt = 36, kDeviationAt = 40,
                 kWordsAt = 44, kWindowAt = 76, kLastWordAt = 80;
constexpr float kStaleMs = 1200.0f, kManualConfidence = 100.0f, kNoRoi = 500.0f;
constexpr float kTempRestart = 768.0f;  // 3 µm of focus shift
constexpr uint32_t kTypeManual = 3;

// Copied byte by byte because the offsets are into a plain byte buffer, where a cast pointer could
// break alignment and aliasing rules.
float F32(const uint8_t* p) {
    float v;
    memcpy(&v, p, sizeof v);
    return v;
}
uint32_t U32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}
void PutF32(uint8_t* p, float v) { memcpy(p, &v, sizeof v); }
void PutU32(uint8_t* p, uint32_t v) { memcpy(p, &v, sizeof v); }

uint8_t Clamp255(float p) {
    // Written as a negation so that NaN becomes 0 as well. In between the value is truncated: 12.9
    // gives 12.
    if (!(p > 0)) return 0;
    return p >= 255.0f ? 255 : static_cast<uint8_t>(p);
}

// A distance in mm as the actuator's conversions take it (cm x 256).
int32_t Cm256(float mm) {
    // 1000 mm becomes 100 cm and then 25600. NaN and very large negative values give 0, and the
    // cap at 2,000,000,000 keeps the conversion to a 32-bit integer defined.
    const float v = mm * 0.1f * 256.0f;
    if (!(v > -2.0e9f)) return 0;
    return v >= 2.0e9f ? 2000000000 : static_cast<int32_t>(v);
}

}  // namespace

CLensCtrlAFAssist::CLensCtrlAFAssist(const char* name, CObject* parent, uint32_t channel, CLensCtrlDrv* lens)
    : CObject(name, parent), mChannel(channel), mLens(lens) {
    APEReset();
}

CAutoFocusDevice* CLensCtrlAFAssist::Focus() const { return mLens ? mLens->Focus() : nullptr; }
uint32_t CLensCtrlAFAssist::Mode() const { return mLens ? mLens->ApsModeGet() : mApsMode; }
uint64_t CLensCtrlAFAssist::Now() const { return IspTimeCodeGet(); }

// Ages beyond the 32-bit conversion read as very old.
float CLensCtrlAFAssist::MsSince(uint64_t then) const {
    const uint64_t now = Now();
    // A time code at or ahead of now counts as age 0; the unsigned subtraction would otherwise
    // wrap to a huge age.
    if (now <= then) return 0;
    const uint64_t d = now - then;
    if (d > 0xFFFFFFFFull) return 1.0e9f;
    return static_cast<float>(ClockToMicroSecondConvert(static_cast<uint32_t>(d))) / 1000.0f;
}

float CLensCtrlAFAssist::Position(float depthMm) const {
    CAutoFocusDevice* f = Focus();
    float p = 0;
    if (f) f->APSGetZLogicalFocusPosFromObjectDist(Cm256(depthMm), Mode(), &p);
    return p;
}

// Like Position, but with the field curvature offsets applied, and the correction value handed
// back through second when it is wanted. Without a focus device both results are 0, not an error.
float CLensCtrlAFAssist::FcPosition(float depthMm, float peakInf, float peakMac, float* second) const {
    CAutoFocusDevice* f = Focus();
    float p = 0, c = 0;
    if (f)
        f->APSGetFieldCurvatureCorrectedZLogicalFocusPosFromObjectDist(Cm256(depthMm), Mode(), peakInf, peakMac, &p,
                                                                       &c);
    if (second) *second = c;
    return p;
}

// The edges are taken from the unclamped position and clamped separately, so a window may be
// lopsided: with a search of 15, p = 250 gives 235 to 255, and p = -5 gives position 0 with a
// window of 0 to 10.
void CLensCtrlAFAssist::Window(float p, uint8_t* position, uint8_t* lower, uint8_t* upper) const {
    *position = Clamp255(p);
    *lower = Clamp255(p - mSearch);
    *upper = Clamp255(p + mSearch);
}

// Each record follows the condition until its own phase has started. After that these bits freeze
// in it and keep showing the state from before the start.
void CLensCtrlAFAssist::StatusEarly(uint32_t bits, bool on) {
    if (!mTest.started) mTestingStats.status = on ? mTestingStats.status | bits : mTestingStats.status & ~bits;
    if (!mTrain.started) mTrainingStats.status = on ? mTrainingStats.status | bits : mTrainingStats.status & ~bits;
}

void CLensCtrlAFAssist::StatusEarlySetOnly(uint32_t bits) {
    if (!mTest.started) mTestingStats.status |= bits;
    if (!mTrain.started) mTrainingStats.status |= bits;
}

// This also runs from the constructor, so the lens driver passed in must already be able to answer
// Focus(). It puts the tuning back to the defaults, which discards values set through
// APETuningParamValueSet.
void CLensCtrlAFAssist::APEReset() {
    mT = {0.02f, 5.0f,    40,    3.0f,   10,       5,       3.0f,   300.0f, 100.0f,
          0.05f, 1500.0f, 20.0f, 600.0f, 10240.0f, 7680.0f, 768.0f, 5000.0f};
    mDepthHistoryLength = 10;
    mRecord.Reset();
    memset(mEntry, 0, sizeof mEntry);
    memset(mDepthRecord, 0, sizeof mDepthRecord);
    mDepthSeq = mDepthTimeCode = 0;
    mDepthSeen = mDepthValid = mManualApplied = mNewDepth = false;
    mDepthLatencyMs = 0;
    memset(mEntryPosition, 0, sizeof mEntryPosition);
    mSearchBase = mSearch = 15.0f;
    mPflError = mPflErrorRaw = mStepGain = 0;
    mBescOffset = 0;
    mBescDone = mGcolSeen = mGcolCompromised = false;
    mHalted = mConverged = mLowError = mRestartPending = mLowErrorAtStart = false;
    mSettled = mFocusInitDone = mWindowDetected = mTrackingError = false;
    mFocusInitTime = 0;
    mLargeMotionFlag = 0;
    mSkipCount = 0;
    mDepthHist = {};
    mPdafHist = {};
    mPdafDefocusMax = mPdafPositionSpread = 0;
    mErrHist = {};
    mPflErrorStd = mPflErrorMean = 0;
    mTest = {};
    mTrain = {};
    mP[0][0] = mP[1][1] = 1.0e7f;
    mP[0][1] = mP[1][0] = 0;
    mOffsetDelta = mDBFLdTDelta = 0;
    mEstimatorState = {};
    mTestingStats = {};
    mTrainingStats = {};
    mTestingStats.valid = mTrainingStats.valid = 1;
    mTestingStats.status |= kStatusReset;
    mTrainingStats.status |= kStatusReset;
    // The factory-data correction.
    CAutoFocusDevice* f = Focus();
    mFdrCorrection = f ? f->PflErrorFdr() : 0.0f;
    // The offset is built from the stored NVM value and not from the current one, so repeated
    // resets do not add up. With NVM 100 and an error of 12.7, 112 is requested. The correction is
    // then read back from the device as a difference from NVM.
    if (f) f->OpticalOffsetSet(static_cast<int32_t>(mFdrCorrection + static_cast<float>(f->OpticalOffsetNvm())));
    mCorrection = f ? f->OpticalOffset() - f->OpticalOffsetNvm() : 0;
    mFdrDelta = static_cast<float>(mCorrection);
    if (mVerbose)
        CLogger::Print("%s ch %d: PFLErr (FDR) %f, NVM %f, delta %d \n", Name(), static_cast<int>(mChannel),
                       static_cast<double>(mFdrCorrection), f ? static_cast<double>(f->OpticalOffsetNvm()) : 0.0,
                       static_cast<int>(mCorrection));
    mTempAtCorrection = 30.0f;
    mTrainingStats.fdrDelta = static_cast<int32_t>(mFdrDelta);
    mManualDepthMm = 0;
    mManualDepthEnable = false;
    float a = 0, b = 0;
    if (f) f->GetEFLTemperatureCoe(&a, &b);
    mEflTempCoeff = a * (b / 100.0f);
    mApeCapable = f && f->IsAPEModule();
    mRecord.MaxCorrectionSet(static_cast<int32_t>(mT.maxCorrection));
}

void CLensCtrlAFAssist::FocusInit() {
    // The first call alone stamps the time, so later focus restarts do not prolong the settling
    // wait in ComputePosForDepth. The histories are emptied on each call, because samples from
    // before a restart must not mix with new ones.
    if (!mFocusInitDone) {
        mFocusInitTime = Now();
        mFocusInitDone = true;
    }
    mDepthHist.count = mDepthHist.index = 0;
    mPdafHist.count = mPdafHist.index = 0;
}

int CLensCtrlAFAssist::TOFAFModeSet(uint32_t mode) {
    mTofMode = mode;
    // Mode 1 uses depth without the assist, mode 2 uses both, and other values switch both off.
    mTofEnable = mode == 1 || mode == 2;
    mTofAssist = mode == 2;
    return 0;
}

void CLensCtrlAFAssist::HandleSharedData(bool valid, int32_t objectDistance) {
    mSharedValid = valid;
    // The inverse of Cm256: 25600 becomes 1000 mm. An invalid report keeps the last distance,
    // which UpdateLCMetaData goes on reporting.
    if (valid) mSharedDistanceMm = static_cast<float>(objectDistance) * 10.0f / 256.0f;
}

int CLensCtrlAFAssist::PDAFSpotRoiDataSet(uint8_t status, float median, const void* defocus, size_t bytes) {
    mSpotStatus = status;
    mMedian = median;
    // Zeroed first so that a short or null block leaves no values of the previous spot behind; a
    // longer block is cut to the buffer.
    memset(mDefocus, 0, sizeof mDefocus);
    if (defocus) memcpy(mDefocus, defocus, bytes < sizeof mDefocus ? bytes : sizeof mDefocus);
    ++mSpots;
    mPdafSpotGood = status & 1;
    if (mVerbose)
        CLogger::Print("%s: %s: Status %s, median %f\n", Name(), "PDAFSpotRoiDataSet", mPdafSpotGood ? "good" : "bad",
                       static_cast<double>(median));
    StatusEarly(kStatusSpotBad, !mPdafSpotGood);
    // Bits 1 to 4 of the status byte move to bits 23 to 26. The field is cleared before it is set
    // so that an old code cannot merge with the new one: status 0x0B is good, carries code 5 and
    // sets bits 23 and 25.
    StatusEarly(0xFu << 23, false);
    StatusEarlySetOnly(static_cast<uint32_t>((status >> 1) & 0xF) << 23);
    return 0;
}

int CLensCtrlAFAssist::PFLOffsetReset() {
    ++mResets;
    mFdrCorrection = 0;
    mCorrection = 0;
    if (CAutoFocusDevice* f = Focus()) f->OpticalOffsetSet(f->OpticalOffsetNvm());
    if (mVerbose) CLogger::Print("%s ch %d: Undo FDR PFL offset\n", Name(), static_cast<int>(mChannel));
    return 0;
}

void CLensCtrlAFAssist::APETuningParamValueSet(uint32_t index, int32_t v) {
    // Most parameters arrive multiplied by 256, so 768 means 3.0. Indices 1, 2 and 4 take the
    // plain integer, and index 5 uses integer division, which drops the fraction: 1400 gives 5.
    const float q = static_cast<float>(v) / 256.0f;
    switch (index) {
        case 0: mT.gain = q; break;
        case 1: mT.settleTimeS = static_cast<float>(v); break;
        case 2: mT.pdafHistoryLength = static_cast<uint16_t>(v); break;
        case 3: mT.pdafDefocusLimit = q; break;
        case 4: mT.skipFrames = v; break;
        case 5: mT.depthChangeLimit = static_cast<uint16_t>(v / 256); break;
        case 6: mT.reserved6 = q; break;
        case 7: mT.tofLatencyLimitMs = q; break;
        case 8: mT.motionLimit = q; break;
        case 9: mT.minConfidence = q; break;
        case 10: mT.depthSpreadLimit = q; break;
        case 11: mT.depthMismatchLimit = q; break;
        case 12: mT.minDepthMm = q; break;
        case 13: mT.outlierLimit = q; break;
        case 14: mT.maxCorrection = q; break;
        case 15: mT.lowErrorLimit = q; break;
        default:
            if (DbgLevel() >= kDbgLevelError) CLogger::Print("%s: %s: Unsupported", Name(), "APETuningParamValueSet");
            return;
    }
}

// ---- the frame ----

void CLensCtrlAFAssist::UpdateCurrentMetaData(sLCAfAssistFrame* frame) {
    if (!frame) return;
    // The pointer is held for the duration of this call so that UpdateLCMetaData can read the
    // frame, and it is cleared at the end because the frame belongs to the caller. With depth
    // switched off, the zeroed entries are still reported to the lens driver.
    mFrame = frame;
    if (mTofEnable) {
        ComputePosForDepth(*frame);
    } else {
        memset(mEntry, 0, sizeof mEntry);
        mPflError = mPflErrorRaw = 0;
        mDepthValid = false;
    }
    UpdateLCMetaData();
    if (mVerbose)
        CLogger::Print("%s ch %d: Sending new VavevoDepth:  %f --> %d \n", Name(), static_cast<int>(mChannel),
                       static_cast<double>(mEntry[1].depthMm), static_cast<int>(mEntry[1].lensPosition));
    mFrame = nullptr;
}

void CLensCtrlAFAssist::Temperature(float t) {
    CAutoFocusDevice* f = Focus();
    int32_t hi = 0, lo = 0;
    if (f) f->ClosedLoopFocusSearchLimitsGet(&hi, &lo);
    const float dT = t - mTempAtCorrection;
    const float shift = mEflTempCoeff * 256.0f * (dT < 0 ? -dT : dT);
    const float span = static_cast<float>(hi - lo);
    // The focus shift since the last correction, in either direction, is scaled from actuator
    // units to the 0-255 range and widens the search. With limits 5100 apart, a shift of 200 adds
    // 10, so a base of 15 becomes 25. An empty range adds nothing, and the result stays within 15
    // to 30.
    const float s = mSearchBase + (span > 0 ? shift * 255.0f / span : 0.0f);
    mSearch = s < 15.0f ? 15.0f : s > 30.0f ? 30.0f : s;
    TraceSearch(shift, hi, lo);
    if (shift > kTempRestart) {
        // Remembers that a low error had been reached, so it can be given back if the temperature
        // returns. On the following frames mLowError is already false, and the pending flag simply
        // stays set.
        if (mLowError) mRestartPending = true;
        mConverged = mLowError = false;
        mTrain.lowErrorCount = 0;
        mTrainingStats.status = (mTrainingStats.status & ~(kStatusRestarted | kStatusRevived)) | kStatusRestarted;
        if (mVerbose)
            CLogger::Print("%s ch %d: Large temperature difference: Restart APE FLAGS %f \n", Name(),
                           static_cast<int>(mChannel), static_cast<double>(shift));
    } else if (!mTrain.started && mRestartPending) {
        // The shift has fallen back before training began, so the earlier low-error state is taken
        // as still good. mConverged is not restored.
        mLowError = true;
        mRestartPending = false;
        mTrainingStats.status |= kStatusRevived;
        if (mVerbose)
            CLogger::Print("%s ch %d: Small temperature difference: revive APE FLAGS @@@@@ \n", Name(),
                           static_cast<int>(mChannel));
    }
    TraceTemperature(shift);
}

// Turns one region of the raw record into its entry. It reads mSearch, mLowError and
// mLargeMotionFlag, so those must be current before NewDepth calls it. Region 1 additionally
// supplies the window flag, the peak offsets and the planar depths.
void CLensCtrlAFAssist::Region(uint32_t k, const sLCAfAssistFrame& f) {
    const uint8_t* r = mDepthRecord + kRegionAt + kRegionBytes * k;
    sLCAfAssistDepthEntry& e = mEntry[k];
    CAutoFocusDevice* dev = Focus();
    memcpy(&e.depthTime, mDepthRecord, sizeof e.depthTime);
    e.depthType = U32(r + kTypeAt);
    e.depthMm = F32(r + kDepthAt);
    e.depthConfidence = F32(r + kConfidenceAt);
    // The record's word 7 moves to index 3 and words 3 to 6 shift up by one. Words 0 and 1 keep
    // their places and serve as the planar depths further down.
    static constexpr int kOrder[8] = {0, 1, 2, 7, 3, 4, 5, 6};
    for (int i = 0; i < 8; ++i) e.regionData[i] = F32(r + kWordsAt + 4 * kOrder[i]);
    e.windowDetected = r[kWindowAt];
    e.recordWord = U32(mDepthRecord + kRecWordAt);
    e.lastRegionWord = U32(r + kLastWordAt);
    e.peakOffsetInf = e.peakOffsetMac = 0;
    e.peakRoiX = e.peakRoiY = kNoRoi;
    memset(e.regionCal, 0, sizeof e.regionCal);
    if (k == 1 && (e.depthType == 1 || e.depthType == 2)) {
        const uint16_t* roi = reinterpret_cast<const uint16_t*>(r + kRoiAt);
        uint16_t w[4];
        memcpy(w, roi, sizeof w);
        // The centre of the region in thousandths: offset 400 and width 200 give 500. Other
        // regions and depth types keep kNoRoi and zero peak offsets, so no field curvature offset
        // enters their position.
        e.peakRoiX = w[0] + w[2] / 2.0f;
        e.peakRoiY = w[1] + w[3] / 2.0f;
        if (dev)
            dev->APSGetZRelativePeakOffsetInMicronsFromFieldCurvatureCal(
                e.peakRoiX, e.peakRoiY, &e.peakOffsetInf, &e.peakOffsetMac, e.regionCal[0], e.regionCal[1]);
    }
    const float p = FcPosition(e.depthMm, e.peakOffsetInf, e.peakOffsetMac, &e.fieldCurvatureValue);
    Window(p, &e.lensPosition, &e.lowerPosition, &e.upperPosition);
    // The unclamped value is kept for the circle-of-confusion query in ComputePosForDepth, which
    // would lose precision with the 8-bit position.
    mEntryPosition[k] = p;
    e.apeLowError = mLowError;
    e.valid = !mLargeMotionFlag;
    TraceRegion(e, p);
    if (k == 1) {
        mWindowDetected = e.windowDetected != 0;
        if (mWindowDetected) {
            if (mVerbose) CLogger::Print("%s ch %d: WINDOW DETECTED *****\n", Name(), static_cast<int>(mChannel));
            // A window stops learning, and a later record without one does not lift the halt. The
            // window flag itself follows the newest record.
            mHalted = true;
            APEHaltUpdate(!mConverged);
        }
        const float depths[2] = {e.regionData[0], e.regionData[1]};
        for (int i = 0; i < 2; ++i) {
            sLCAfAssistPlanar& pl = e.planar[i];
            pl = {};
            // A missing, zero or NaN depth leaves the planar entry cleared, with valid at 0.
            if (!(depths[i] > 0) || !(e.depthMm > 0)) continue;
            const float q = FcPosition(depths[i], e.peakOffsetInf, e.peakOffsetMac, nullptr);
            Window(q, &pl.position, &pl.lower, &pl.upper);
            pl.cocResult =
                dev ? static_cast<uint8_t>(dev->APSGetCoCFromDeltaZ(Mode(), q, f.previousLensPosition, &pl.coc)) : 0;
            pl.valid = 1;
        }
    }
    if (mSharedValid) {
        const float q = FcPosition(mSharedDistanceMm, e.peakOffsetInf, e.peakOffsetMac, &e.sharedFieldCurvatureValue);
        Window(q, &e.sharedPosition, &e.sharedLower, &e.sharedUpper);
        e.sharedUsed = 1;
        // Consumed by the first region processed: NewDepth starts with region 0, so regions 1 and
        // 2 take the branch that zeroes the shared fields. If no new depth record arrives, the
        // shared distance waits for the next one.
        mSharedValid = false;
        if (mChannel != 0 && dev)
            e.sharedCocValid = static_cast<uint8_t>(dev->APSGetCoCFromDeltaZ(Mode(), q, f.lensPosition, &e.sharedCoc));
    } else {
        e.sharedPosition = e.sharedUpper = e.sharedLower = e.sharedUsed = 0;
    }
}

bool CLensCtrlAFAssist::NewDepth(const sLCAfAssistFrame& f, int r, const uint8_t* record, uint64_t seq) {
    // The same record is handled once, judged by its sequence number; a failed read or an enabled
    // manual depth leaves the entries as they were. The first record passes whatever its number.
    if (r != 0 || mManualDepthEnable || (mDepthSeen && seq <= mDepthSeq)) return false;
    if (mLens) mLens->ResetDepthDevicePos();
    memcpy(mDepthRecord, record, sizeof mDepthRecord);
    memcpy(&mDepthTimeCode, mDepthRecord, sizeof mDepthTimeCode);
    mDepthLatencyMs = MsSince(mDepthTimeCode);
    if (mVerbose)
        CLogger::Print("%s ch %d: Vavevo Latency: %f (lim %f) \n", Name(), static_cast<int>(mChannel),
                       static_cast<double>(mDepthLatencyMs), static_cast<double>(mT.tofLatencyLimitMs));
    for (uint32_t k = 0; k < kRegions; ++k) Region(k, f);
    mDepthSeq = seq;
    mDepthSeen = true;
    // A record that arrives too late still updates the entries and the sequence number, but it may
    // not be used for learning.
    mDepthValid = mDepthLatencyMs < mT.tofLatencyLimitMs;
    return true;
}

// Gives the three regions the same depth and also writes it into the raw record, because
// UpdatePFLEstimator reads region 2 from there. The zero deviation makes its spread test compare
// two equal positions.
void CLensCtrlAFAssist::ManualDepth() {
    const float d = static_cast<float>(mManualDepthMm);
    const float p = Position(d);
    for (uint32_t k = 0; k < kRegions; ++k) {
        sLCAfAssistDepthEntry& e = mEntry[k];
        e.depthType = kTypeManual;
        e.depthMm = d;
        e.depthConfidence = kManualConfidence;
        Window(p, &e.lensPosition, &e.lowerPosition, &e.upperPosition);
        mEntryPosition[k] = p;
        e.apeLowError = mLowError;
        e.valid = 1;
        uint8_t* r = mDepthRecord + kRegionAt + kRegionBytes * k;
        PutU32(r + kTypeAt, kTypeManual);
        PutF32(r + kDepthAt, d);
        PutF32(r + kConfidenceAt, 1.0f);
        PutF32(r + kBeforeDeviationAt, 0);
        PutF32(r + kDeviationAt, 0);
        PutF32(r + kWordsAt, d);
        PutF32(r + kWordsAt + 4, d);
        PutF32(r + kWordsAt + 8, 100.0f);
    }
    if (mVerbose)
        CLogger::Print("%s ch %d: Manual Depth: %d (TYPE %d) %f --> %d (%f)\n", Name(), static_cast<int>(mChannel),
                       static_cast<int>(mManualDepthMm), static_cast<int>(kTypeManual), static_cast<double>(d),
                       static_cast<int>(mEntry[1].lensPosition), static_cast<double>(p));
    mDepthValid = true;
    mWindowDetected = false;
    // Starting again from 0 lets service records with a higher number in once manual depth is
    // disabled. mManualApplied keeps this method from running again on the next frame.
    mDepthSeq = 0;
    mDepthSeen = true;
    mManualApplied = true;
}

// The channel's newest depth record: -1 while the service holds none.
int CLensCtrlAFAssist::LatestDepth(uint8_t* record, uint64_t* seq) const {
    // The record and sequence are meaningful just for a return of 0; the caller passes in zeroed
    // ones and checks the result.
    CDepthService* s = CDepthService::ms_depthService;
    if (!s || !s->HoldsData(mChannel)) return -1;
    sDepthServiceFocusData d;
    const int r = s->GetLatestDepthFocusEntry(mChannel, &d, seq);
    if (r == 0) {
        static_assert(sizeof d == sizeof mDepthRecord);
        memcpy(record, &d, sizeof d);
    } else if (DbgLevel() >= kDbgLevelError) {
        CLogger::Print("%s: %s: DepthService get latest focus entry fail", Name(), "ComputePosForDepth");
    }
    return r;
}

void CLensCtrlAFAssist::ComputePosForDepth(sLCAfAssistFrame& f) {
    uint8_t record[sizeof mDepthRecord] = {};
    uint64_t seq = 0;
    const int r = LatestDepth(record, &seq);
    CAutoFocusDevice* dev = Focus();
    const float T = dev ? dev->GetLensTemperture() : mLensTemperature;
    mLensTemperature = T;
    // Runs once, on the first frame after the lens reports its offset calibration done, and stores
    // the estimated offset.
    if (!mBescDone && mLens && mLens->ApsOffsetCalDone()) {
        mBescDone = true;
        int32_t a = 0;
        if (dev) dev->ApsGetZOffsetEst(&a, nullptr, nullptr);
        mBescOffset = static_cast<float>(a);
        if (mVerbose)
            CLogger::Print("%s ch %d: EndstopCal finished  mode %d \n", Name(), static_cast<int>(mChannel),
                           static_cast<int>(Mode()));
        AFEndStopCalFinished();
    }
    // Also handled once, and before Temperature, so that the wider search base takes effect in the
    // same frame. With the position system available, learning is halted and earlier results are
    // dropped; without it, the base becomes 20 and learning goes on.
    if (!mGcolSeen && Mode() == 6) {
        mGcolSeen = true;
        if (dev && dev->ApsAvailable()) {
            mGcolCompromised = mLens && mLens->ApsTopEndBufferAdj();
            mConverged = mLowError = false;
            mHalted = true;
            mTestingStats.status |= kStatusGcol;
            mTrainingStats.status |= kStatusGcol;
            mSearchBase = 30.0f;
            if (mVerbose)
                CLogger::Print("%s ch %d: GCOL mode detected, compromised %d \n", Name(), static_cast<int>(mChannel),
                               mGcolCompromised ? 1 : 0);
        } else {
            mSearchBase = 20.0f;
            mGcolCompromised = false;
            if (mVerbose)
                CLogger::Print("%s ch %d: GCOLonly module detected, APE continues\n", Name(),
                               static_cast<int>(mChannel));
        }
    }
    Temperature(T);
    // Read before NewDepth, since Region marks the entries invalid during large motion.
    // Temperature has to come first as well, because it sets the search width of the windows.
    mLargeMotionFlag = mLens && mLens->LastLargeMotion() ? 1 : 0;
    f.largeMotionFlag = mLargeMotionFlag;
    mNewDepth = NewDepth(f, r, record, seq);
    // Without fresh data for more than 1200 ms the entries become invalid and the depth history
    // starts over, so old and new scenes are not compared. A manual depth has no age and is
    // exempt.
    if (mDepthSeen && !mManualApplied && MsSince(mDepthTimeCode) > kStaleMs) {
        mDepthValid = false;
        for (auto& e : mEntry) e.valid = 0;
        if (mVerbose) CLogger::Print("%s ch %d: Depth data INVALIDATED \n", Name(), static_cast<int>(mChannel));
        mDepthHist.count = 0;
    }
    StatusEarly(kStatusNoDepth, r != 0);
    if (r != 0 && !(mManualDepthMm > 0 && mManualDepthEnable))
        for (auto& e : mEntry) e.valid = 0;
    if (!mManualApplied && mManualDepthMm > 0 && mManualDepthEnable) ManualDepth();
    // Once reached, this stays set. A settling time of 5 means 5000 ms after the first FocusInit,
    // and without that call the assist remains unsettled.
    if (!mSettled) mSettled = mFocusInitDone && MsSince(mFocusInitTime) >= mT.settleTimeS * 1000.0f;
    StatusEarly(kStatusNotSettled, !mSettled);
    // State 2 covers converged, unsettled and halted and takes precedence over low error, which is
    // 1; 0 is the remaining case. Histories picks its length from this value, so it has to be set
    // first.
    for (auto& e : mEntry) e.apeState = mConverged || !mSettled || mHalted ? 2u : mLowError ? 1u : 0u;
    for (uint32_t k = 0; k < kRegions; ++k) {
        sLCAfAssistDepthEntry& e = mEntry[k];
        e.cocValid =
            dev ? static_cast<uint8_t>(dev->APSGetCoCFromDeltaZ(Mode(), mEntryPosition[k], f.lensPosition, &e.coc)) : 0;
        e.gcolCompromised = mGcolCompromised;
    }
    mTrackingError = mLens && mLens->APSGetLargeTrackingError();
    const float c = mLens ? fabsf(mLens->GetDevicePosChangeForDepth()) : 0.0f;
    bool large;
    // This step can lower mDepthValid but not raise it; that is left to NewDepth and ManualDepth.
    // One frame with too much motion therefore rules out the current record for the following
    // frames too.
    if (!f.largeMotionFlag) {
        large = c > mT.motionLimit;
        mDepthValid = !large && mDepthValid && !mWindowDetected;
    } else {
        large = true;
        mDepthValid = false;
    }
    TraceMotion(c, large);
    if (mWindowDetected) {
        mTestingStats.status |= kStatusWindow;
        mTrainingStats.status |= kStatusWindow;
        StatusEarlySetOnly(kStatusWindowEarly);
    }
    // Counting down before the motion test means a moving frame ends with the full count. With 10
    // skip frames, the next nine still frames are refused and the tenth sees 0.
    if (mSkipCount > 0) --mSkipCount;
    // The host's frame count held to the counter's range.
    if (f.largeMotionFlag && !mManualApplied)
        mSkipCount = static_cast<int16_t>(mT.skipFrames < 0 ? 0 : mT.skipFrames > 32767 ? 32767 : mT.skipFrames);
    if (large) StatusEarlySetOnly(kStatusLargeMotion);
    if (mApeCapable && f.pdafConfidence == 0) StatusEarlySetOnly(kStatusSpotBad);
    Histories(f, mNewDepth);
}

void CLensCtrlAFAssist::Histories(sLCAfAssistFrame& f, bool newDepth) {
    if (mDepthValid && newDepth) {
        // A low error shortens the history to 5 records, so depth stability can be judged sooner.
        mDepthHistoryLength = mEntry[2].apeState == 1 ? 5 : 10;
        const uint16_t L = mDepthHistoryLength;
        const float d = mEntry[2].depthMm;
        const uint16_t pos = mEntry[2].lensPosition;
        // While filling, no minimum or maximum is formed. The record after the last free slot
        // overwrites slot 0, computes them and sets the count to L + 1, which UpdatePFLEstimator
        // takes as a full history. With a length of 10, that is the eleventh record.
        if (mDepthHist.count < L) {
            mDepthHist.depth[mDepthHist.count] = d;
            mDepthHist.position[mDepthHist.count] = pos;
            ++mDepthHist.count;
            mDepthHist.index = 0;
        } else {
            // The length may have dropped from 10 to 5 since the last record, so an index beyond
            // it restarts at 0.
            const uint16_t i = mDepthHist.index < L ? mDepthHist.index : 0;
            mDepthHist.depth[i] = d;
            mDepthHist.position[i] = pos;
            mDepthHist.minDepth = mDepthHist.maxDepth = mDepthHist.depth[0];
            mDepthHist.minPosition = mDepthHist.maxPosition = mDepthHist.position[0];
            for (uint16_t j = 1; j < L; ++j) {
                mDepthHist.minDepth = fminf(mDepthHist.minDepth, mDepthHist.depth[j]);
                mDepthHist.maxDepth = fmaxf(mDepthHist.maxDepth, mDepthHist.depth[j]);
                mDepthHist.minPosition = fminf(mDepthHist.minPosition, mDepthHist.position[j]);
                mDepthHist.maxPosition = fmaxf(mDepthHist.maxPosition, mDepthHist.position[j]);
            }
            TraceDepthHistory(i);
            mDepthHist.index = static_cast<uint16_t>((i + 1) % L);
            mDepthHist.count = static_cast<uint16_t>(L + 1);
        }
    }
    const bool locked = f.focusLocked && f.focusState > 1;
    StatusEarly(kStatusNotLocked, !locked);
    // Losing focus lock empties the phase-detection history, so samples from before and after it
    // do not mix. A valid depth still passes its position error on, marked as not usable for
    // learning.
    if ((!mTofAssist && !mTofEnable) || !locked) {
        mPdafHist.count = 0;
        mPdafDefocusMax = mT.pdafDefocusLimit;
        mPdafPositionSpread = mT.depthChangeLimit;
        if (mVerbose) CLogger::Print("%s ch %d: PDAF NOT ACTIVE \n", Name(), static_cast<int>(mChannel));
        if (mDepthValid) UpdateDepthPosMappingOpticalOffset(f.measuredLensPosition, false);
        return;
    }
    if (mLens) mLens->ApeAccumEnableSet(!mConverged && mSettled && mDepthSeen);
    const uint16_t L = mT.pdafHistoryLength > 40 ? 40 : mT.pdafHistoryLength;
    // A length of 0 must leave here, because the code below reads slots 0 and L - 1.
    if (L == 0) return;
    // These frames return before the estimator, so with a length of 40 it first runs on the 41st
    // locked frame.
    if (mPdafHist.count < L) {
        mPdafHist.defocus[mPdafHist.count] = f.pdafDefocus;
        mPdafHist.position[mPdafHist.count] = f.measuredLensPosition;
        ++mPdafHist.count;
        mPdafHist.index = 0;
        return;
    }
    const uint16_t i = mPdafHist.index < L ? mPdafHist.index : 0;
    mPdafHist.defocus[i] = f.pdafDefocus;
    mPdafHist.position[i] = f.measuredLensPosition;
    float lo = mPdafHist.defocus[0], hi = lo;
    for (uint16_t j = 1; j < L; ++j) lo = fminf(lo, mPdafHist.defocus[j]), hi = fmaxf(hi, mPdafHist.defocus[j]);
    // The largest magnitude in the history: a range of -4 to 2 gives 4.
    mPdafDefocusMax = fmaxf(fabsf(lo), fabsf(hi));
    const float first = mPdafHist.position[0], last = mPdafHist.position[L - 1];
    mPdafPositionSpread = first - fmaxf(first, last);
    TracePdafHistory(i);
    mPdafHist.index = static_cast<uint16_t>((i + 1) % L);
    if (mDepthValid) UpdatePFLEstimator(f);
}

void CLensCtrlAFAssist::UpdatePFLEstimator(const sLCAfAssistFrame& f) {
    const bool unstable = fabsf(mPdafDefocusMax) > mT.pdafDefocusLimit || fabsf(mPdafPositionSpread) > 3.0f;
    const bool notConfident = unstable || !mPdafSpotGood || (mApeCapable && f.pdafConfidence == 0);
    // Without a full history the depth counts as changing.
    const bool changing = mDepthHist.maxPosition - mDepthHist.minPosition > mT.depthChangeLimit ||
                          mDepthHist.count <= mDepthHistoryLength;
    const uint8_t* r2 = mDepthRecord + kRegionAt + kRegionBytes * 2;
    const float d = F32(r2 + kDepthAt), s = F32(r2 + kDeviationAt), q = F32(r2 + kConfidenceAt);
    // One deviation either way is converted into lens positions, because the same depth error
    // moves the lens far more at close range. Positions of 60 and 20 give a spread of 40, and half
    // of it, 20, is held against the limit.
    const float spread = fabsf(Position(d + s) - Position(d - s));
    // Compares region 2, without field curvature, with region 1, corrected for it; a wide gap
    // suggests that the two regions see different objects.
    const float mismatch =
        fabsf(Position(d) - FcPosition(mEntry[1].depthMm, mEntry[1].peakOffsetInf, mEntry[1].peakOffsetMac, nullptr));
    const bool spotBad = spread / 2 > mT.depthSpreadLimit || mismatch > mT.depthMismatchLimit;
    const bool lowConfidence = q < mT.minConfidence, tooNear = d<mT.minDepthMm, tooFar = d> mT.maxDepthMm;
    StatusEarly(kStatusPdafUnstable, unstable);
    StatusEarly(kStatusLowConfidence, lowConfidence);
    StatusEarly(kStatusTooNear, tooNear);
    StatusEarly(kStatusTooFar, tooFar);
    StatusEarly(kStatusDepthSpread, spotBad);
    const bool tooBright = f.lux > 1.0e7f;
    // A single failed condition is enough to keep the frame out of learning. The error is still
    // passed on below, with usable false.
    const bool usable = !(tooFar || tooNear || lowConfidence || spotBad || changing || mSkipCount != 0 ||
                          notConfident || tooBright || mHalted);
    if (!usable && mVerbose)
        CLogger::Print("%s ch %d: Cant use this for updating PFL estimator \n", Name(), static_cast<int>(mChannel));
    UpdateDepthPosMappingOpticalOffset(f.measuredLensPosition, usable);
}

void CLensCtrlAFAssist::UpdateDepthPosMappingOpticalOffset(float p, bool usable) {
    CAutoFocusDevice* dev = Focus();
    if (!dev) return;
    float a = 0, b = 0;
    // The error is the difference between the two values the device returns for the measured
    // position and region 1's depth. It counts as usable only after settling, even if the caller
    // found the frame good; without a device nothing is taken.
    dev->APSGetFocusOffsetFromLogPosObjDist(p, Cm256(mEntry[1].depthMm), Mode(), &a, &b);
    PositionErrorTake(a - b, p, mSettled && usable);
}

void CLensCtrlAFAssist::UpdateLCMetaData() {
    sLCPFLEstimatorState& s = mEstimatorState;
    const sLCAfAssistFrame* f = mFrame;
    // Outside a frame mFrame is null, and the values taken from the frame fall back to 0.
    s.pdafDefocus = f ? f->pdafDefocus : 0;
    s.pflError = mPflError;
    s.depthMm = mEntry[1].depthMm;
    s.depthLensPosition = mEntry[1].lensPosition;
    s.focusLocked = f && f->focusLocked && f->focusState > 1;
    s.afAuxValue = f ? static_cast<float>(f->afAuxValue) : 0;
    s.confidencePercent = mEntry[1].depthConfidence * 100.0f;
    s.windowDetected = mWindowDetected;
    s.depthValid = mDepthValid;
    s.pflErrorRaw = mPflErrorRaw;
    s.converged = mConverged;
    s.lowError = mLowError;
    s.correction = static_cast<float>(mCorrection);
    s.frameFlag = f ? f->frameFlag : 0;
    s.blobCorrection = mRecord.Applied() ? static_cast<float>(mRecord.LoadedCorrection()) : 0.0f;
    s.fdrDelta = mFdrDelta;
    s.sharedDistanceMm = mSharedDistanceMm;
    // The shared distance lands in region 0, the first region entered.
    s.sharedPosition = mEntry[0].sharedPosition;
    s.sharedUsed = mEntry[0].sharedUsed;
    if (mLens) mLens->ApsUpdateEstimatorStates(&s);
}
