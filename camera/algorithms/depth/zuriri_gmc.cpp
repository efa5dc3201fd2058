/*
 * Decides what follows each calibration refit and judges the projector's safety after a run.
 * Result turns a procedure's outcome into the next state: restart, refitted, failed, or a scan
 * step that writes a trial rotation into the calibration. When no face is there for a scan, Result
 * starts a countdown that FaceCountdownFrame then works through frame by frame. The failure count,
 * scan step and countdown carry over between calls until they are reset, so results must be passed
 * in the order they arrive. FpdResult and Notify stand apart from that state.
 */
#include "camera/algorithms/depth/zuriri_gmc.h"

#include <math.h>
#include <string.h>

#include "framework/log/logger.h"

namespace zuriri {

namespace {

constexpr uint32_t kRestarts = 4;
constexpr uint32_t kOptKeepCalibration = 1u << 1, kOptRerun = 1u << 0;
constexpr uint32_t kFrontEndInFour = 1u << 0;

// The scan's turns (rotX, rotZ), radians.
constexpr float kScan[kScanSteps][2] = {
    {0, 0},           {-0.016f, 0},       {0.016f, 0},        {-0.008f, 0},      {0.008f, 0},
    {0, -0.015f},     {0, 0.015f},        {-0.016f, -0.015f}, {-0.016f, 0.015f}, {0.016f, -0.015f},
    {0.016f, 0.015f}, {-0.008f, -0.015f}, {-0.008f, 0.015f},  {0.008f, -0.015f}, {0.008f, 0.015f},
};

// Fit statuses for which trying other rotations is allowed: -1 to -6, -11 and -12.
bool ScanWorthy(int32_t status) { return (status <= -1 && status >= -6) || status == -11 || status == -12; }

}  // namespace

// The status, result state and report word of the last result stay readable.
void CZuririGmc::Clear() {
    mState = kGmcWanted;
    mFailures = 0;
    mScanStep = 0;
    mFaceCountdown = 0;
    mTemperature = kNoGmcTemperature;
}

void CZuririGmc::ScanStepTaken(uint8_t* calibration) {
    double* saved = mSavedRotation;
    uint8_t* rotation = calibration + kRotationAt;
    // The original must be saved before the first trial overwrites it. The size is taken from the
    // member because sizeof on the local pointer would not give the 72 bytes of the array.
    if (mScanStep == 0) memcpy(saved, rotation, sizeof mSavedRotation);
    // The step counts trials already written, so the sixteenth call finds 15 and puts the original
    // back.
    if (mScanStep >= kScanSteps) {
        CLogger::Print("GMC Scan Mode Failed!\n");
        memcpy(rotation, saved, sizeof mSavedRotation);
        mState = kGmcFailed;
        mScanStep = 0;
        return;
    }
    const double rx = kScan[mScanStep][0], rz = kScan[mScanStep][1];
    const double cx = cos(rx), sx = sin(rx), cz = cos(rz), sz = sin(rz);
    // Rz(rotZ) Rx(rotX).
    const double r[9] = {cz, -sz * cx, sz * sx, sz, cz * cx, -cz * sx, 0, sx, cx};
    // Each trial replaces the rotation outright and is not multiplied onto the saved one; the
    // first, with both angles 0, is the identity.
    memcpy(rotation, r, sizeof r);
    ++mScanStep;
    mState = kGmcScan;
    CLogger::Print("GMC Scan Mode %d/%d (rotX=%f rotZ=%f)!\n", static_cast<int>(mScanStep),
                   static_cast<int>(kScanSteps), rx, rz);
}

bool CZuririGmc::Result(bool rpcOk, double controllerStatus, bool frontPair, bool face, uint8_t* calibration,
                        uint32_t gmcOptions, uint32_t frontOptions) {
    bool reprogram = false;
    bool scanned = false;
    if (!rpcOk) {
        // The procedure itself failed: restart the refit, four times.
        mStatus = kStatusRpcFailed;
        // Compared before counting: failures 0 to 3 restart and 4, the fifth, gives up. A success
        // does not reset the count; Clear does.
        mState = mFailures < kRestarts ? (frontPair ? kGmcFrontPair : kGmcWanted) : kGmcFailed;
        ++mFailures;
    } else {
        // Clamped first because converting an out-of-range double to int32_t is undefined. A
        // status that is not finite becomes -1, which counts as worth a scan.
        mStatus = static_cast<int32_t>(
            isfinite(controllerStatus) ? fmax(-2147483648.0, fmin(2147483647.0, controllerStatus)) : -1);
        if (frontPair) {
            const bool ok = mStatus == 0;
            reprogram = ok;
            mState = ok ? kGmcRefitted : kGmcFailed;
            mReportWord = ok ? 2 : 1;
        } else if (mStatus == 0) {
            mScanStep = 0;
            reprogram = !(gmcOptions & kOptKeepCalibration);
            mState = kGmcRefitted;
            mResultState = 1;
        } else {
            // Taken before the state is overwritten. Once a scan runs, a failure of any status
            // continues it.
            const bool scanning = mState == kGmcScan;
            mState = kGmcFailed;
            if (!ScanWorthy(mStatus) && !scanning) {
                mReportWord = 2;
                mScanStep = 0;
                mResultState = 2;
            } else if (face && calibration) {
                ScanStepTaken(calibration);
                scanned = true;
                // Also true when the scan has just given up, since the restored rotation has to
                // reach the engine too.
                reprogram = true;
                mTemperature = kNoGmcTemperature;
            } else {
                mFaceCountdown = kFaceCountdownStart;
                mResultState = 2;
            }
        }
        if (!frontPair && !scanned && mFaceCountdown == 0) mReportWord = 1;
    }
    // The order sets the priority: a rerun request replaces any state but a running scan, and the
    // front-pair option, applied last, replaces even that.
    if ((gmcOptions & kOptRerun) && mState != kGmcScan) mState = kGmcWanted;
    if (frontOptions & kFrontEndInFour) mState = kGmcFrontPair;
    return reprogram;
}

bool CZuririGmc::FaceCountdownFrame(bool face) {
    constexpr uint32_t kFaceAfter = 24;
    if (!mFaceCountdown) return false;
    // The count starts at 30, so the seventh frame is the first to see 24; a face before that is
    // passed over. Running out leaves the state as it was.
    if (face && mFaceCountdown <= kFaceAfter) {
        mFaceCountdown = 0;
        mState = kGmcWanted;
        return true;
    }
    --mFaceCountdown;
    return false;
}

bool FpdResult(uint32_t subMode, uint32_t bin0) {
    constexpr uint32_t kFloodOnly = 4096, kFloodBelow = 2500, kDotsAbove = 10000;
    // The two modes fail in opposite directions, and the limits themselves pass: 2500 and 10000
    // are not too close.
    return subMode == kFloodOnly ? bin0 < kFloodBelow : bin0 > kDotsAbove;
}

sSafetyNotice CZuririSafety::Notify(bool hazard, uint32_t subMode, uint32_t safetyMode, uint32_t frame,
                                    uint64_t timestamp) {
    constexpr uint32_t kReportSubMode3 = 3;
    if (!hazard && safetyMode == kReportSubMode3 && subMode == 3) hazard = true;
    // Holds the latest notice only; the next call without a hazard clears it.
    mHazard = hazard;
    // The mask keeps a large sub-mode out of the flag bits. A hazard in sub-mode 2 gives 65536 + 2
    // = 65538.
    return {(hazard ? kTooCloseBit : 0) | (subMode & 0xFFFF), frame, timestamp};
}

}  // namespace zuriri
