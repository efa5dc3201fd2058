// The stabiliser's target from each motion sample: the gyro prediction,
// the orientation each mode stabilises against (a captured reference in
// the still modes, the adaptive high-pass in video and active preview, the
// night high-pass latched for long exposures), its projection through the
// focal length, the offsets and the end-stop clamps.
#include <math.h>
#include <stdlib.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/algorithms/lens/ois_model.h"
#include "framework/log/logger.h"

namespace {

int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// One step of the gyro-rate filter; the predicted orientation is q turned
// by the extrapolated rate for the prediction time.
_sQuaternion predictStep(const float w[3], float filt[3], float prev[3], double k, double t, _sQuaternion q) {
    float e[3];
    for (int i = 0; i < 3; ++i) {
        // Each call moves the filter on by one step, so filt carries over between samples and prev
        // receives the value it held before this step.
        const float r = 0.4665f * w[i] + 0.5335f * filt[i];
        // This equals r + (k/2)(r - filt), the mean rate over the prediction time if the rate
        // keeps changing at its present slope, k being that time in sample intervals. From filt 0
        // with w 1 and k 2, r is 0.4665 and e is 0.933.
        e[i] = static_cast<float>((1 + k / 2) * r - (k / 2) * filt[i]);
        prev[i] = filt[i];
        filt[i] = r;
    }
    GVSUpdateQuaternionFromRotationRate(e, &q, t);
    return q;
}

}  // namespace

int32_t CLensCtrlDrv::OisFocalLength() const {
    if (mFocus && mFocus->ApsAvailable()) {
        // The Q16 reading becomes thousandths in Q8, so 262144 (4.0) gives 1024000. A zero reading
        // falls through to the fixed values below, which use the same scale: 1013760 is 3960 * 256
        // and 1689600 is 6600 * 256.
        const double f = static_cast<double>(mFocus->ApsGetEFL()) / 65536.0 * 1000.0 * 256.0;
        if (f != 0) return OisSaturate(f);
    }
    static constexpr uint32_t kShortProjects[] = {13, 25, 23, 35, 44, 49, 57, 88, 74};
    const uint32_t id = mSensor ? mSensor->GetProjectID() : 0;
    for (uint32_t p : kShortProjects)
        if (p == id) return 1013760;
    return 1689600;
}

void CLensCtrlDrv::OisMotionDataToTarget(const _sQuaternion* qIn, int32_t* x, int32_t* y) const {
    _sQuaternion q = *qIn;
    // The alignment turns a local copy, so the caller's quaternion, which may be filter state,
    // stays untouched.
    if (mAlignmentOn) {
        double r[9];
        RotationMatrixFromAngles(r, mAlignment[1], mAlignment[0], mAlignment[2]);
        q = GVSAlignQuaternion(&q, r);
    }
    float u[3];
    GVSRotationMatrixFromQuaternionReduced(u, &q);
    // u[2] is the divisor of the projection. Near zero the ratio would blow up, so the target
    // falls back to the centre.
    if (fabsf(u[2]) < 1e-8f) {
        *x = *y = 0;
        return;
    }
    // The axes cross over: x comes from u[1] and y from u[0]. With f 1024000, u[2] 1 and u[1]
    // 0.01, x is -10240, or -40 in Q8.
    const double f = OisFocalLength();
    *x = OisSaturate((-f / u[2]) * u[1]);
    *y = OisSaturate((-f / u[2]) * u[0]);
}

// A sample taken while the night high-pass is latched tells the host so,
// with the filter's cut-off (the largest of its three axes').
void CLensCtrlDrv::OisHighPassMark(sLCMotionSample* s) const {
    if (!mOis || !s || !mUseAdaptiveHPFQuaternionLatched) return;
    float fc = 0;
    for (const auto& a : mNightAbwcWorkers.axis) fc = fmaxf(fc, a.fcHz);
    s->oisHighPassLatched = true;
    s->oisHighPassBandwidth = fc;
    // Bits already set in the status are kept. Bit 0 marks the latch and bit 1 a latch request
    // still standing, so a status of 0 becomes 3 when both hold.
    s->oisHighPassStatus = static_cast<uint16_t>(s->oisHighPassStatus | 1u | (mNightLatchRequested ? 2u : 0u));
}

void CLensCtrlDrv::OisMotionDataProcess(sLCMotionSample* s) {
    if (!mOis || !s) return;
    if (mOisModel) {
        mOisModel->SetUseFeedForwardOverride(s->feedForwardRequest == 10);
        mOisModel->SetMotionDataRate(s->rateSelect);
    }
    ++mOisSamples;
    // Saved before the mode switch overwrites mOisTarget. While the position is held the filters
    // and references still advance, and this copy is put back after the end-stop clamps.
    if (mOisPositionHeld) mHeldTarget[0] = mOisTarget[0], mHeldTarget[1] = mOisTarget[1];
    _sQuaternion q = {s->quat[0], s->quat[1], s->quat[2], s->quat[3]};
    const double dt = (s->regularCount ? s->intervalUs : s->periodUs) / 1e6;
    // The test on dt also protects the division that gives k.
    if (mGyroPredictionOn && s->rateSelect == 1 && dt > 0) {
        const double t = mGyroPredictionMs * 0.001, k = t / dt;
        predictStep(s->rotateRates, mFiltRate, mFiltRatePrev, k, t, q);
        if (!mSimGyroBiasOn) {
            mBiasQuat = q;
            q = predictStep(s->rotateRates, mFiltRate, mFiltRatePrev, k, t, q);
        } else {
            // The biased orientation is integrated from the rate stored at the previous sample,
            // and only then is that rate replaced. It starts from the last orientation seen with
            // the simulated bias off, which the other branch keeps in mBiasQuat.
            GVSUpdateQuaternionFromRotationRate(mBiasRate, &mBiasQuat, dt);
            for (int i = 0; i < 3; ++i) mBiasRate[i] = s->rotateRates[i] + mSimGyroBias;
            q = predictStep(mBiasRate, mFiltRate, mFiltRatePrev, k, t, mBiasQuat);
        }
    }
    if (s->regularCount == 0 || mResetReferences) {
        mResetReferences = false;
        // The filters' previous orientations restart together with the references, so neither sees
        // the jump from an old attitude as motion.
        mReferenceQuat = mAbwcPrevQuat = mNightPrevQuat = mNightReferenceQuat = q;
    }
    // The night high-pass and its latch.
    // The samples carry no motion metric of their own: |ω| in degrees/s.
    float metric = s->rateMag * 57.29578f;
    float rates[3] = {s->rotateRates[0], s->rotateRates[1], s->rotateRates[2]};
    if (mSimGyroBiasOn) {
        for (float& r : rates) r += mSimGyroBias;
        metric += fabsf(mSimGyroBias) * 57.29578f;
    }
    // lastMetric moves only when the threshold is crossed, so slow drift still adds up to a
    // lookup: after 1.000, a metric of 1.006 is skipped and 1.012 is looked up.
    if (fabsf(mNightAbwcWorkers.lastMetric - metric) >= 0.01f) {
        mNightAbwcWorkers.lastMetric = metric;
        const float v = mFcMinTable.computeFcMinLUTValue(metric);
        // While latched, the minimum cut-off stays frozen.
        if (v > 0 && !mUseAdaptiveHPFQuaternionLatched)
            for (auto& a : mNightAbwcWorkers.axis) a.fcMinHz = v;
    }
    // Runs in every mode, so the filter's output and settled state are current when a latch is
    // asked for.
    perAxisAdaptiveBandwidthControllerWSettleTimers(&q, &mNightPrevQuat, dt, &mNightAbwcWorkers, rates, &mNightOutQuat);
    if (!mFcMinTable.isLUTValAboveMin() || mOisMode == 9) {
        // This must come before the switch, because mode 1 clears mRecenterRequest there. The
        // latch is therefore decided on the sample that carries the request, and only if the
        // filter has settled by then.
        mUseAdaptiveHPFQuaternionLatched = mNightLatchRequested = false;
    } else if (mOisMode == 1 && mRecenterRequest && mAbwcNightEnable) {
        mNightLatchRequested = true;
        if (mNightAbwcWorkers.settled) mUseAdaptiveHPFQuaternionLatched = true;
    }
    mNightMetric = mUseAdaptiveHPFQuaternionLatched ? 0.05f : metric;

    switch (mOisMode) {
        case 1:
        case 8: {
            // Each source is compared with its own reference; mixing them would add the filter's
            // lag to the target as a false rotation.
            _sQuaternion rel = mUseAdaptiveHPFQuaternionLatched
                                   ? GVSMultiplyByInverseOfQuaternion(&mNightOutQuat, &mNightReferenceQuat)
                                   : GVSMultiplyByInverseOfQuaternion(&q, &mReferenceQuat);
            OisMotionDataToTarget(&rel, &mOisTarget[0], &mOisTarget[1]);
            OisGravityOffsetConstrained(mGravityOffset[0], mGravityOffset[1], true);
            if (mRecenterRequest) {
                // A request that arrives during a settle is consumed without restarting it.
                if (!mSettle.active) {
                    mSettle.firstIn[0] = mSettle.firstIn[1] = -1;
                    for (int i = 0; i < 2; ++i) {
                        mSettle.stepTarget[i] = 0;
                        mSettle.windowLow[i] = -640, mSettle.windowHigh[i] = 640;
                        // Takes the size of the target before the block below zeroes it.
                        mSettle.stepSize[i] = abs(mOisTarget[i]);
                    }
                    mSettle.counter = 0;
                    mSettle.active = true;
                    mSettle.done = false;
                }
                mRecenterRequest = false;
            }
            // During the settle the lens is sent to zero and both references follow the camera, so
            // stabilisation later resumes from the latest attitude without a step.
            if (mSettle.active) {
                mOisTarget[0] = mOisTarget[1] = 0;
                mGravityOffset[0] = mGravityOffset[1] = 0;
                mActiveTarget[0] = mActiveTarget[1] = 0;
                mReferenceQuat = q;
                mNightReferenceQuat = mNightOutQuat;
                break;
            }
            // Coming from mode 9, the last target of that mode serves as the offset, so the lens
            // carries on from where the preview left it.
            const int32_t* offset = mModeBeforeSwitch == 9 ? mActiveTarget : mGravityOffset;
            // The sum is formed in double because two large int32_t values could overflow before
            // OisSaturate sees them.
            for (int i = 0; i < 2; ++i) mOisTarget[i] = OisSaturate(static_cast<double>(mOisTarget[i]) + offset[i]);
            break;
        }
        case 5: {
            perAxisAdaptiveBandwidthController(&q, &mAbwcPrevQuat, dt, &mAbwcWorkers, &mAbwcOutQuat);
            OisMotionDataToTarget(&mAbwcOutQuat, &mOisTarget[0], &mOisTarget[1]);
            if (mBoostMode == 1) {
                int32_t vxMax, vxMin, vyMax, vyMin;
                OisHardStopPosGet(&vxMax, &vxMin, &vyMax, &vyMin, true);
                // The margin keeps the offset alone from using up the travel to the end stops,
                // leaving room for the motion term added afterwards.
                mGravityOffset[0] = clampTo(mGravityOffset[0], vxMin + kOisGravityMargin, vxMax - kOisGravityMargin);
                mGravityOffset[1] = clampTo(mGravityOffset[1], vyMin + kOisGravityMargin, vyMax - kOisGravityMargin);
                if (mTestLimitOn)
                    for (int32_t& g : mGravityOffset) g = clampTo(g, -mTestLimit, mTestLimit);
            } else {
                OisGravityOffsetConstrainedVideo(mGravityOffset[0], mGravityOffset[1], false);
            }
            for (int i = 0; i < 2; ++i)
                mOisTarget[i] = OisSaturate(static_cast<double>(mOisTarget[i]) + mGravityOffset[i]);
            break;
        }
        case 9: {
            OisTransitionFromActive();
            perAxisAdaptiveBandwidthController(&q, &mAbwcPrevQuat, dt, &mAbwcWorkers, &mAbwcOutQuat);
            int32_t t[2];
            OisMotionDataToTarget(&mAbwcOutQuat, &t[0], &t[1]);
            OisGravityOffsetConstrained(mGravityOffset[0], mGravityOffset[1], true);
            for (int i = 0; i < 2; ++i) {
                const double v = static_cast<double>(mGravityOffset[i]) + mActiveOffset[i] + t[i];
                mOisTarget[i] = clampTo(OisSaturate(v), -mActivePreviewLimit, mActivePreviewLimit);
                // Stored after the preview limit is applied, as modes 1 and 8 reuse it as their
                // offset: with a limit of 5000, a sum of 6200 is kept as 5000.
                mActiveTarget[i] = mOisTarget[i];
            }
            break;
        }
        default: break;
    }
    const bool clamp = mOisMode == 1 || mOisMode == 8 || ((mOisMode == 2 || mOisMode == 7) && !mOisPositionHeld);
    int32_t xMax, xMin, yMax, yMin;
    // The flag affects only the limits requested here; the clamps below run in every mode.
    OisHardStopPosGet(&xMax, &xMin, &yMax, &yMin, clamp);
    // Holds the target from before the end stops, and keeps its last free value while the position
    // is held.
    if (!mOisPositionHeld) mUnclampedTarget[0] = mOisTarget[0], mUnclampedTarget[1] = mOisTarget[1];
    mOisTarget[0] = clampTo(mOisTarget[0], xMin, xMax);
    mOisTarget[1] = clampTo(mOisTarget[1], yMin, yMax);
    if (mOisPositionHeld) mOisTarget[0] = mHeldTarget[0], mOisTarget[1] = mHeldTarget[1];
    // Comes after the held target is restored, so the test limit binds that too.
    if (mTestTargetLimitOn)
        for (int32_t& t : mOisTarget) t = clampTo(t, -mTestTargetLimit, mTestTargetLimit);
    if (mOisMode == 1 || mOisMode == 8) {
        mLastStillTarget[0] = mOisTarget[0], mLastStillTarget[1] = mOisTarget[1];
    } else {
        // Outside the still modes the offset and both references are refreshed on each sample, so
        // a switch to mode 1 or 8 starts from a recent attitude. Within those modes they are not
        // refreshed here, which keeps the captured reference fixed.
        mGravityOffset[0] = mDisturbanceEst[0], mGravityOffset[1] = mDisturbanceEst[1];
        mReferenceQuat = q;
        mNightReferenceQuat = mNightOutQuat;
    }
    // Modes 5 and 9 own this filter state. The others keep it at the current attitude so that the
    // filter starts without a jump.
    if (mOisMode != 5 && mOisMode != 9) mAbwcPrevQuat = q;
    if (mOisMode != 9) mActiveOffset[0] = mActiveOffset[1] = 0;
    // Reported in Q8, so 1.5 Hz is written as 384.
    if (mAbwcNightEnable)
        for (int i = 0; i < 3; ++i) s->abwcCutoff[i] = OisSaturate(mAbwcWorkers.axis[i].fcHz * 256.0);
}
