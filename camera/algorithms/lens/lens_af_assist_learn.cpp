// The AF assist's learning: each measured position error passes the
// outlier test over the last 30; a usable one runs the one-off test, then
// trains the optical offset with a small gain (a quarter at low error,
// three times above 5 µm), the total held to the correction limit; 20 low
// errors give the low-error state, 200 convergence. Training samples go
// into the persistence record, and its load and export live here.
#include <math.h>
#include <string.h>

#include "camera/foundation/device/focus_device.h"
#include "camera/algorithms/lens/lens_af_assist.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "framework/log/logger.h"

namespace {

// The two low-error thresholds are totals since the training started, not runs: a larger error
// does not set lowErrorCount back.
constexpr uint32_t kErrHistory = 30, kLowErrorsForLow = 20, kLowErrorsForConverged = 200;
// Errors and corrections are in 1/256 µm, so 1280 is 5 µm and kFarFromStored is 20 µm.
constexpr float kLargeError = 1280.0f;  // 5 µm
constexpr float kFarFromStored = 5120.0f;
constexpr float kBescMoved = 20.0f, kTempMoved = 30.0f;
constexpr uint64_t kRecentS = 86400;
// Status bits 3, 11, 14 to 22 and 27 to 31 outlive the start of a training; UpdateAPEState clears
// the others, then sets the running bit.
constexpr uint32_t kTrainingKeeps = (1u << 3) | (1u << 11) | (0x1FFu << 14) | (0x1Fu << 27);

int16_t Sat16(float v) {
    // The negated test also catches NaN, which becomes -32768. Both range tests come before the
    // cast, since casting a float outside the int16_t range is undefined.
    if (!(v > -32768.0f)) return -32768;
    return v >= 32767.0f ? 32767 : static_cast<int16_t>(v);
}

}  // namespace

// Judges the error first, which sets mStepGain, then lets UpdateAPEState use that gain. An outlier
// with use set still goes through UpdateAPEState and can count as a low error, but its gain is
// zero. With use false the error may enter the history but trains nothing.
void CLensCtrlAFAssist::PositionErrorTake(float e, float p, bool use) {
    auto& h = mErrHist;
    // NaN fails e == e. What is refused here stays out of the history, where a single NaN would
    // spoil the running sums for good.
    bool outlier = fabsf(e) > mT.outlierLimit || !(e == e);
    if (!outlier) {
        // Once the ring is full, index stands on the oldest entry, so its share must leave the
        // sums before the slot is overwritten.
        if (h.count == kErrHistory) h.sum -= h.error[h.index], h.sumSq -= h.square[h.index];
        h.error[h.index] = e;
        h.square[h.index] = e * e;
        h.sum += e;
        h.sumSq += static_cast<double>(e) * e;
        h.index = (h.index + 1) % kErrHistory;
        h.count = h.count < kErrHistory ? h.count + 1 : kErrHistory;
        const double n = h.count;
        mPflErrorMean = static_cast<float>(h.sum / n);
        if (h.count > 1) {
            // Sample variance from the running sums, without a pass over the ring. Errors 100 and
            // 300 give sums 400 and 100000, so (200000 - 160000) / 2 = 20000 and a deviation of
            // about 141.
            const double var = (h.sumSq * n - h.sum * h.sum) / ((n - 1) * n);
            // Rounding can push the variance of nearly equal errors just below zero, where sqrt
            // would return NaN.
            mPflErrorStd = static_cast<float>(sqrt(var > 0 ? var : 0));
            // The bounds are stretched to include zero, so an error smaller than the trend is not
            // refused: mean 400 and deviation 50 accept 0 to 500, not 300 to 500. The tested error
            // is already part of both figures.
            const float upper = fmaxf(mPflErrorMean + 2 * mPflErrorStd, 0.0f);
            const float lower = fminf(mPflErrorMean - 2 * mPflErrorStd, 0.0f);
            outlier = e > upper || e < lower;
        } else {
            // One value has no bounds.
            mPflErrorStd = 0;
            outlier = true;
        }
        if (mVerbose)
            CLogger::Print("%s ch %d: PFLErr Hist mean: %f : std %f (%f)\n", Name(), static_cast<int>(mChannel),
                           static_cast<double>(mPflErrorMean), static_cast<double>(mPflErrorStd),
                           static_cast<double>(e));
    }
    mPflErrorRaw = e;
    if (outlier) {
        if (mVerbose) CLogger::Print("%s ch %d: PFLErr outlier, will not use \n", Name(), static_cast<int>(mChannel));
        mStepGain = 0;
        StatusEarly(kStatusOutlier, true);
    } else {
        StatusEarly(kStatusOutlier, false);
        mStepGain = use ? mT.gain : 0.0f;
    }
    CAutoFocusDevice* dev = Focus();
    // NaN has to stop here even though its gain is zero: zero times NaN is NaN, and UpdateAPEState
    // would carry it into the optical offset.
    if (use && e == e) {
        mPflError = e;
        UpdateAPEState();
    }
    // Read again from the device whether or not a step was taken, so the sample and the trace
    // below show the offset in force.
    if (dev) mCorrection = dev->OpticalOffset() - dev->OpticalOffsetNvm();
    // TestStep can set needed during the UpdateAPEState call above, so the error that ends the
    // test may also be stored as a sample.
    if (use && mTrain.needed && e == e) TrainingSample(p);
    TraceEstimator(p, e, use, outlier);
}

void CLensCtrlAFAssist::TrainingSample(float p) {
    sLCAPEPersistenceBlob_V5& b = mRecord.BlobMut();
    using V5 = sLCAPEPersistenceBlob_V5;
    // The index names the newest sample, not the next free slot. The 0xFFFF of an empty record
    // also meets the wrap test, so the first sample lands in slot 0.
    const uint16_t i = b.lastValidSample >= V5::kSamples - 1 ? 0 : static_cast<uint16_t>(b.lastValidSample + 1);
    sLCAPETrainingSample& s = b.samples[i];
    const uint16_t measured = mFrame ? mFrame->measuredLensPosition : 0;
    s.depthMm = Sat16(mEntry[1].depthMm);
    s.positionError = Sat16(mPflError);
    s.corr = Sat16(static_cast<float>(mCorrection));
    s.lensDelta = Sat16((p - measured) * 256.0f);
    const float t = mLensTemperature;
    // Whole degrees held to 0..255, with NaN giving 0. The header field below keeps sixteenths:
    // 25.5 °C is 25 here and 408 there.
    s.temperatureC = t > 0 ? (t >= 255 ? 255 : static_cast<uint8_t>(t)) : 0;
    // The bit of value 16 is read back as 0x10 by AFEndStopCalFinished and CLCAPERecord::Init to
    // restore the low-error state, so its position must agree in all three.
    s.flags = static_cast<uint8_t>((mTest.started ? 1 : 0) | (mTest.done ? 2 : 0) | (mTrain.started ? 4 : 0) |
                                   (mConverged ? 8 : 0) | (mLowError ? 16 : 0));
    b.corr = Sat16(static_cast<float>(mCorrection));
    b.afmode = static_cast<uint8_t>(Mode());
    b.lensTemperatureC = Sat16(t * 16.0f);
    b.apsEndStopCorrValid = mLens && mLens->ApsOffsetCalDone() ? 1 : 0;
    int32_t z = 0;
    if (CAutoFocusDevice* dev = Focus()) dev->ApsGetZOffsetEst(&z, nullptr, nullptr);
    b.apsEndStopCorrUm = z * 256;
    b.validSamples = b.validSamples < V5::kSamples ? static_cast<uint16_t>(b.validSamples + 1) : V5::kSamples;
    b.lastValidSample = i;
    // APEPersistentDataGet adds a history entry and marks the export valid only for a dirty
    // record.
    mRecord.DirtySet(true);
}

// The one-off test: it ends on the first usable error.
void CLensCtrlAFAssist::TestStep(float d, float T, float D, uint64_t now) {
    float accel = 0, lux = 0;
    // UpdateAPEState calls this while mTest.done is false, and done is set further down. A fresh
    // test therefore starts and ends in one call, with n at 1 and the mean equal to the error
    // itself.
    if (!mTest.started) {
        mTest = {};
        mTest.started = true;
        mTest.startTime = now;
        mTest.minDepth = mTest.maxDepth = d;
        mTest.startTemperature = T;
        mTestingStats.status = kStatusRunning;
        if (mLens) mLens->ResetAPEStats();
        if (mVerbose) CLogger::Print("%s ch %d: APE TESTING STARTED \n", Name(), static_cast<int>(mChannel));
    }
    mTest.sum += mPflError;
    mTest.sumAbs += fabsf(mPflError);
    mTest.sumDefocusSq += static_cast<double>(D) * D;
    ++mTest.n;
    mTest.minDepth = fminf(mTest.minDepth, d);
    mTest.maxDepth = fmaxf(mTest.maxDepth, d);
    if (mVerbose)
        CLogger::Print("%s ch %d: APE TESTING [%d] err %f \n", Name(), static_cast<int>(mChannel),
                       static_cast<int>(mTest.n), static_cast<double>(mPflError));
    const float mean = static_cast<float>(mTest.sum / mTest.n);
    if (mVerbose)
        CLogger::Print("%s ch %d: APE TESTING PFlerr %f \n", Name(), static_cast<int>(mChannel),
                       static_cast<double>(mean));
    mTestingStats.status = 0;
    mTestingStats.pflErrStart = static_cast<int32_t>(mean);
    // UpdateAPEState looks at needed right after this returns, so the training starts with the
    // same error.
    mTrain.needed = true;
    mConverged = false;
    // Holds for an error of exactly zero, in which case the training begins at the quarter gain.
    if (mTest.sumAbs / mTest.n <= 0) {
        mLowError = true;
    } else {
        mPflError = mean;
        mTrainingStats.pflErrStart = static_cast<int32_t>(mean);
    }
    mTest.done = true;
    mTest.endTime = now;
    mTestingStats.timeMsec = static_cast<int32_t>(MsSince(mTest.startTime));
    mTestingStats.deltaC = static_cast<int32_t>(T - mTest.startTemperature);
    mTestingStats.minD = static_cast<int32_t>(mTest.minDepth);
    mTestingStats.maxD = static_cast<int32_t>(mTest.maxDepth);
    mTestingStats.done = mTestingStats.valid = 1;
    // Mean squared defocus in steps of 1/1024: a defocus of 0.5 gives 0.25 * 1024 = 256.
    mTestingStats.defocR = static_cast<int32_t>(mTest.sumDefocusSq / mTest.n * 1024);
    mTestingStats.status &= ~kStatusRunning;
    if (mLens) {
        mLens->GetAPEStats(&accel, &lux);
        mLens->ResetAPEStats();
        mLens->ApeHoldSet(0, true);
    }
    mTestingStats.luxLevel = static_cast<int32_t>(lux);
    mTestingStats.motion = static_cast<int32_t>(accel);
    TraceTestEnd();
}

// The two-parameter least squares of the focus model's residual.
void CLensCtrlAFAssist::LeastSquaresStep(float d, float T) {
    // The fit is recursive: one measurement at a time is folded into mDBFLdTDelta and
    // mOffsetDelta, with mP as their 2x2 covariance, so no past data is needed. The optical offset
    // is not touched.
    CAutoFocusDevice* dev = Focus();
    if (!dev) return;
    int32_t o = 0, i2 = 0, i1 = 0;
    float r = 0, pos = 0;
    dev->APSGetAPETrainingData(mFrame ? mFrame->measuredLensPosition : 0, Mode(), &o, &i2, &r, &i1, &pos);
    const float x1 = static_cast<float>(i1) / 65536.0f * 1000.0f, x2 = static_cast<float>(i2) / 65536.0f * 1000.0f;
    // All four are divisors below. A zero skips the update, but the trace still runs.
    if (x1 != 0 && x2 != 0 && o != 0 && d != 0) {
        const float h[2] = {-100000.0f * r / (x1 * x1), 100000.0f / (x2 * x2)};
        // The residual is the measured value less the model's prediction. For d = 500 the first
        // term is 10 / 50 = 0.2; for o = 1024 the second is 10 / -0.4 = -25.
        const float y = 10.0f * (1.0f / (d / 10.0f) + 1.0f / ((static_cast<float>(o) * -1.0f / 256.0f) / 10.0f)) -
                        (h[0] * mDBFLdTDelta + h[1] * mOffsetDelta);
        const float ph[2] = {mP[0][0] * h[0] + mP[0][1] * h[1], mP[1][0] * h[0] + mP[1][1] * h[1]};
        const float den = h[0] * ph[0] + h[1] * ph[1] + 1.0f;
        // The deltas and mP live on from call to call and go into the history entry, so a y that
        // is not finite must not reach them.
        if (den != 0 && isfinite(y)) {
            const float k[2] = {ph[0] / den, ph[1] / den};
            mDBFLdTDelta += y * k[0];
            mOffsetDelta += y * k[1];
            // Both k and ph are complete before this loop, so mP can be changed in place. Using ph
            // as the row factor relies on mP being symmetric.
            for (int a = 0; a < 2; ++a)
                for (int b = 0; b < 2; ++b) mP[a][b] -= k[a] * ph[b];
        }
    }
    TraceTrainingData(d, o, r, pos, T);
}

// The first low-error state of the training: its record.
void CLensCtrlAFAssist::TrainingLow(uint64_t now) {
    // UpdateAPEState comes here while the training flag is 0; setting it to 1 below keeps later
    // low errors from rewriting these figures. It has already raised mTrain.n, so the mean has a
    // non-zero divisor.
    mTrain.endTime = now;
    mTrainingStats.timeMsec = static_cast<int32_t>(MsSince(mTrain.startTime));
    mTrainingStats.training = mTrainingStats.converged = mTrainingStats.valid = 1;
    mTrainingStats.deltaC = static_cast<int32_t>(mTempAtCorrection - mTrain.startTemperature);
    mTrainingStats.pflErrUmEnd = static_cast<int32_t>(mPflError);
    mTrainingStats.defocR = static_cast<int32_t>(mTrain.sumDefocusSq / mTrain.n * 1024);
    mTrainingStats.offsetCorrectionUm = mCorrection;
    mTrainingStats.time = static_cast<int32_t>(mRecord.ElapsedSinceSave());
    mTrainingStats.minD = static_cast<int32_t>(mTrain.minDepth);
    mTrainingStats.maxD = static_cast<int32_t>(mTrain.maxDepth);
    mTrainingStats.status &= ~(kStatusRunning | kStatusFromFdr);
    if (fabsf(static_cast<float>(mCorrection - static_cast<int32_t>(mFdrDelta))) > kFarFromStored)
        mTrainingStats.status |= kStatusFromFdr;
    // Without an applied record there is no loaded correction to compare with, and the blob bit
    // keeps its value.
    if (mRecord.Applied()) {
        const bool far = fabsf(static_cast<float>(mCorrection - mRecord.LoadedCorrection())) > kFarFromStored;
        mTrainingStats.status =
            far ? mTrainingStats.status | kStatusFromBlob : mTrainingStats.status & ~kStatusFromBlob;
    }
    TraceTrainingLow();
}

// Takes one error through the test, the training start, the least squares and the offset step, in
// that order. It relies on mPflError and mStepGain, which PositionErrorTake sets beforehand.
void CLensCtrlAFAssist::UpdateAPEState() {
    const float d = mEntry[1].depthMm, T = mLensTemperature;
    const float D = mFrame ? mFrame->pdafDefocus : 0.0f;
    const uint64_t now = Now();
    float accel = 0, lux = 0;
    if (!mTest.done) TestStep(d, T, D, now);
    if (mTrain.needed && !mTrain.started) {
        if (mVerbose) CLogger::Print("%s ch %d: APE TRAINING STARTED \n", Name(), static_cast<int>(mChannel));
        mTrain.started = true;
        mTrain.startTime = now;
        mTrain.minDepth = mTrain.maxDepth = d;
        mTrain.startTemperature = T;
        mTrainingStats.status = (mTrainingStats.status & kTrainingKeeps) | kStatusRunning;
        mTrain.lowErrorCount = 0;
        mTrain.n = 0;
        mTrain.sumDefocusSq = 0;
    }
    LeastSquaresStep(d, T);
    // Convergence freezes the optical offset but not the model: the least squares above keep
    // learning.
    if (mConverged) return;
    float g = mLowError ? mStepGain / 4 : mStepGain;
    // The cap at 1 keeps the step no larger than the error. With gain 0.2 an error of 2000 steps
    // 1200; gain 0.4 would triple to 1.2 and is held at 1.
    if (fabsf(mPflError) > kLargeError) g = fminf(3 * g, 1.0f);
    float step = mPflError * g;
    if (mVerbose)
        CLogger::Print("%s ch %d: error %f , offsetcorr %f \n", Name(), static_cast<int>(mChannel),
                       static_cast<double>(mPflError), static_cast<double>(step));
    const float net = step + static_cast<float>(mCorrection);
    const float limit = mT.maxCorrection;
    if (fabsf(net) > limit) {
        CLogger::Print("%s: %s: net: %f; PFLOff: %f; adj: %f", Name(), "UpdateAPEState", static_cast<double>(net),
                       static_cast<double>(mCorrection), static_cast<double>(step));
        // The step is cut so that the total lands on the limit: with limit 5120, correction 5000
        // and step 300, the net 5300 is too large and the step becomes 120.
        step = net > 0 ? limit - static_cast<float>(mCorrection) : -(limit + static_cast<float>(mCorrection));
        mTrainingStats.status |= kStatusClamped;
    } else {
        mTrainingStats.status &= ~kStatusClamped;
    }
    if (CAutoFocusDevice* dev = Focus()) {
        dev->OpticalOffsetSet(static_cast<int32_t>(step + static_cast<float>(dev->OpticalOffset())));
        // Read back rather than computed, so the correction follows the offset the device reports.
        mCorrection = dev->OpticalOffset() - dev->OpticalOffsetNvm();
    } else {
        mCorrection = static_cast<int32_t>(step + static_cast<float>(mCorrection));
    }
    mTempAtCorrection = T;
    mTrain.sumDefocusSq += static_cast<double>(D) * D;
    ++mTrain.n;
    mTrain.minDepth = fminf(mTrain.minDepth, d);
    mTrain.maxDepth = fmaxf(mTrain.maxDepth, d);
    if (fabsf(mPflError) < mT.lowErrorLimit) {
        ++mTrain.lowErrorCount;
    } else if (mLowErrorAtStart) {
        // A low-error state taken over from the record ends at the first larger error. After 20
        // low errors mLowErrorAtStart is false, and a larger error no longer ends the state here.
        mLowError = false;
    }
    if (mLens) mLens->GetAPEStats(&accel, &lux);
    mTrainingStats.luxLevel = static_cast<int32_t>(lux);
    mTrainingStats.motion = static_cast<int32_t>(accel);
    if (mVerbose)
        CLogger::Print("%s ch %d: APE TRAINING (%d) PFlerr %f \n", Name(), static_cast<int>(mChannel),
                       static_cast<int>(mTrain.lowErrorCount), static_cast<double>(mPflError));
    if (mTrain.lowErrorCount >= kLowErrorsForLow) {
        if (mVerbose) CLogger::Print("%s ch %d: APE TRAINING LOW ERROR \n", Name(), static_cast<int>(mChannel));
        mLowError = true;
        mLowErrorAtStart = false;
        if (!mTrainingStats.training) TrainingLow(now);
    }
    if (mTrain.lowErrorCount >= kLowErrorsForConverged) {
        mConverged = true;
        if (mVerbose) CLogger::Print("%s ch %d: APE TRAINING CONVERGED \n", Name(), static_cast<int>(mChannel));
    }
}

// Decides whether the record's low-error state still holds after the end-stop calibration. Mode 6,
// or having no loaded record, leaves the state as it is.
void CLensCtrlAFAssist::AFEndStopCalFinished() {
    if (mVerbose) CLogger::Print("%s ch %d: BESC Finished \n", Name(), static_cast<int>(mChannel));
    if (Mode() == 6 || !mRecord.Loaded()) return;
    const sLCAPEPersistenceBlob_V5& b = mRecord.Blob();
    const float stored = static_cast<float>(b.apsEndStopCorrUm) / 256.0f;
    // Compared in whole µm: a stored 12800 is 50, so a new offset of 75 differs by 25 and exceeds
    // the limit of 20.
    const bool offsetMoved = mBescDone && b.apsEndStopCorrValid && fabsf(mBescOffset - stored) > kBescMoved;
    const bool tempMoved = fabsf(mTempAtCorrection - mLensTemperature) > kTempMoved;
    const bool old = mRecord.ElapsedSinceSave() > kRecentS;
    if (mVerbose)
        CLogger::Print("%s ch %d: BESC Finished ofs %f vs %f temp %f vs %f\n", Name(), static_cast<int>(mChannel),
                       static_cast<double>(mBescOffset), static_cast<double>(stored),
                       static_cast<double>(mTempAtCorrection), static_cast<double>(mLensTemperature));
    if (offsetMoved || tempMoved || old) {
        mLowError = false;
        mTrainingStats.status = (mTrainingStats.status & ~(kStatusOffsetMoved | kStatusTempMoved | kStatusOld)) |
                                (offsetMoved ? kStatusOffsetMoved : 0u) | (tempMoved ? kStatusTempMoved : 0u) |
                                (old ? kStatusOld : 0u);
    } else {
        // An index outside the ring, as in an empty record, falls back to slot 0 so that the read
        // stays inside the array.
        const uint16_t newest = b.lastValidSample < sLCAPEPersistenceBlob_V5::kSamples ? b.lastValidSample : 0;
        mLowError = (b.samples[newest].flags & 0x10) != 0;
        if (mVerbose)
            CLogger::Print("%s ch %d: APE converged recently (delta %llu) %d\n", Name(), static_cast<int>(mChannel),
                           static_cast<unsigned long long>(mRecord.ElapsedSinceSave()), mLowError ? 1 : 0);
    }
    mLowErrorAtStart = mLowError;
}

// A reset returns to the starting correction: the record's if it was applied, otherwise
// mFdrCorrection. The error history, mTest, mTrain and mConverged are left alone, so a converged
// state still blocks new steps afterwards.
void CLensCtrlAFAssist::APEHaltUpdate(bool reset) {
    if (!reset) return;
    CAutoFocusDevice* dev = Focus();
    const int32_t nvm = dev ? dev->OpticalOffsetNvm() : 0;
    int32_t offset;
    if (mRecord.Applied()) {
        offset = nvm + mRecord.LoadedCorrection();
        mTempAtCorrection = static_cast<float>(mRecord.Blob().lensTemperatureC) / 16.0f;
    } else {
        offset = static_cast<int32_t>(static_cast<float>(nvm) + mFdrCorrection);
        mTempAtCorrection = 30.0f;
    }
    if (dev) dev->OpticalOffsetSet(offset);
    mCorrection = offset - nvm;
    if (mVerbose && mRecord.Applied())
        CLogger::Print("%s ch %d: APE RESET to persistent blob corr %f delta %f)\n", Name(), static_cast<int>(mChannel),
                       static_cast<double>(mRecord.LoadedCorrection()), static_cast<double>(mCorrection));
    else if (mVerbose)
        CLogger::Print("%s ch %d: APE RESET to FDR  %f, NVM %f, delta %d \n", Name(), static_cast<int>(mChannel),
                       static_cast<double>(mFdrCorrection), static_cast<double>(nvm), static_cast<int>(mCorrection));
    if (Mode() != 6) mLowError = mLowErrorAtStart;
}

void CLensCtrlAFAssist::AfAssistApeTestingStatsGet(sLCAPETestingStats* out) const {
    if (out) *out = mTestingStats;
}

void CLensCtrlAFAssist::AfAssistApeTrainingStatsGet(sLCAPETrainingStats* out) const {
    if (out) *out = mTrainingStats;
    if (mVerbose) TraceTrainingStats("");
}

// ---- the persistence record ----

int CLensCtrlAFAssist::APEPersistentDataSet(const void* blob, uint32_t size, uint16_t crc, uint64_t recordTime,
                                            uint64_t now) {
    // The limit and the trace settings must be in place before Import, which runs Init and so
    // compares and logs with them.
    mRecord.MaxCorrectionSet(static_cast<int32_t>(mT.maxCorrection));
    mRecord.TraceSet({static_cast<int>(mChannel), mVerbose, mEflTempCoeff});
    if (mRecord.Import(Name(), blob, size, crc, recordTime, now, Mode()) != 0) return -1;
    // The history may have narrowed the limit. UpdateAPEState clamps to the new value, and the
    // next import starts from it.
    mT.maxCorrection = static_cast<float>(mRecord.MaxCorrection());
    mTrainingStats.status |= mRecord.TrainingStatus();
    const sLCAPEPersistenceBlob_V5& b = mRecord.Blob();
    using V5 = sLCAPEPersistenceBlob_V5;
    const uint8_t count = b.pflHistoryCount < V5::kHistory ? b.pflHistoryCount : V5::kHistory;
    if (count) {
        const uint8_t at = b.pflHistoryIndex < V5::kHistory ? b.pflHistoryIndex : 0;
        const sLCAPEHistoryV5& h = b.history[at == 0 ? V5::kHistory - 1 : at - 1];
        if (h.flags & 0x40) {
            // The covariance belongs to the two deltas, so the three are restored together, and
            // only from an entry whose 0x40 bit is set.
            memcpy(mP, h.p, sizeof mP);
            mOffsetDelta = h.offsetDelta;
            mDBFLdTDelta = h.dBFLdTDelta;
        }
    }
    if (!mRecord.Loaded()) return 0;
    mTempAtCorrection = static_cast<float>(b.lensTemperatureC) / 16.0f;
    if (mRecord.Applied()) {
        CAutoFocusDevice* dev = Focus();
        const int32_t nvm = dev ? dev->OpticalOffsetNvm() : 0;
        if (dev) dev->OpticalOffsetSet(mRecord.LoadedCorrection() + nvm);
        mCorrection = mRecord.LoadedCorrection();
        mTrainingStats.blobDelta = mCorrection;
    }
    mLowError = mLowErrorAtStart = mRecord.LowError();
    return 0;
}

void CLensCtrlAFAssist::TraceHistory(const sLCAPEPersistenceBlob_V5& b) const {
    const int ch = static_cast<int>(mChannel);
    CLogger::Print("%s: ch %d deltaToverSession %.2fC\n", Name(), ch,
                   static_cast<double>(mLensTemperature - mTrain.startTemperature));
    for (uint8_t i = 0; i < b.pflHistoryCount && i < sLCAPEPersistenceBlob_V5::kHistory; ++i)
        CLogger::Print("%s: ch %d history [%d] %.2f %.2fC\n", Name(), ch, i, b.history[i].corr / 256.0,
                       b.history[i].temperatureX16 / 16.0);
}

int CLensCtrlAFAssist::APEPersistentDataGet(void* blob, uint32_t room, uint32_t* size, uint16_t* crc,
                                            uint64_t* recordTime, uint8_t* flags) {
    if (size) *size = 0;
    // Export copies kBytes without being told the room, so the check has to come before it.
    if (blob && room < CLCAPERecord::kBytes) {
        CLogger::Print("%s: %s: %u bytes of room, the record has %u\n", Name(), "APEPersistentDataGet", room,
                       CLCAPERecord::kBytes);
        return -1;
    }
    mRecord.TraceSet({static_cast<int>(mChannel), mVerbose, mEflTempCoeff});
    if (!blob) return mRecord.Export(Name(), blob, crc, recordTime, flags, false) == 0 ? 0 : -1;
    // When this is false the record is still exported, with its valid flag at 0 and no new history
    // entry.
    const bool valid = mRecord.Dirty() && !mHalted;
    sLCAPEPersistenceBlob_V5& b = mRecord.BlobMut();
    using V5 = sLCAPEPersistenceBlob_V5;
    // A run that ended at low error leaves a history entry.
    if (valid && mLowError) {
        const uint8_t at = b.pflHistoryIndex < V5::kHistory ? b.pflHistoryIndex : 0;
        sLCAPEHistoryV5& h = b.history[at];
        h = {};
        const uint16_t newest = b.lastValidSample < V5::kSamples ? b.lastValidSample : 0;
        h.corr = b.samples[newest].corr;
        h.temperatureX16 = b.lensTemperatureC;
        int32_t z = 0;
        if (CAutoFocusDevice* dev = Focus()) dev->ApsGetZOffsetEst(&z, nullptr, nullptr);
        // An int16_t in 1/256 µm ends just below 128 µm, so a z of 200 is stored as 32767.
        h.esCalX256 = Sat16(static_cast<float>(z) * 256.0f);
        h.dTSesnX16 = Sat16((mLensTemperature - mTrain.startTemperature) * 16.0f);
        memcpy(h.p, mP, sizeof h.p);
        h.offsetDelta = mOffsetDelta;
        h.dBFLdTDelta = mDBFLdTDelta;
        const uint32_t mode = Mode();
        // Bit 0x40 needs a temperature rise of more than 80 / 16 = 5 °C; APEPersistentDataSet
        // reuses the least-squares state only when it is set.
        h.flags =
            static_cast<uint8_t>((mLowError ? 1 : 0) | (mConverged ? 2 : 0) | (mBescDone ? 4 : 0) |
                                 (mode == 6 ? 8 : 0) | (mode == 1 ? 16 : 0) | 0x20 | (h.dTSesnX16 > 80 ? 0x40 : 0));
        b.pflHistoryCount =
            b.pflHistoryCount < V5::kHistory ? static_cast<uint8_t>(b.pflHistoryCount + 1) : V5::kHistory;
        // Unlike lastValidSample, this index names the next slot to write, so readers step back
        // once to find the newest entry.
        b.pflHistoryIndex = static_cast<uint8_t>(at + 1 >= V5::kHistory ? 0 : at + 1);
        if (mVerbose) TraceHistory(b);
    }
    const int r = mRecord.Export(Name(), blob, crc, recordTime, flags, valid);
    if (r != 0) return -1;
    if (size) *size = CLCAPERecord::kBytes;
    return 0;
}
