/*
 * Takes each master/slave focus pair through prediction, range checks, an innovation test, a
 * correction and publication. The pass changes the work fields and copies them to the public
 * slope, offset and variances only at its end, so a pair refused by a range check leaves the
 * published line as it was. Configuration fills the initial state that a reset publishes and the
 * first prediction starts from, so it has to come first. The wrapper forwards to one estimator and
 * copes with having none.
 */
#include "camera/frame/capture/ms_af_estimator.h"

#include <string.h>

#include "framework/heap/ruz_heap.h"

namespace af {
namespace {

// The floor is tested last, so it wins if the bounds ever cross; a NaN passes through unchanged.
float Clamp(float v, float floor, float ceiling) {
    v = v > ceiling ? ceiling : v;
    return v < floor ? floor : v;
}

float Quotient(double a, double b) { return static_cast<float>(a / b); }

}  // namespace

// Because this is noexcept, a null from the heap makes the new expression yield null without
// running the constructor; the wrapper's pointer tests rely on that.
void* MasterSlaveAFEstimator::operator new(size_t size) noexcept { return _ruzMalloc(size); }
void MasterSlaveAFEstimator::operator delete(void* pointer) { _ruzFree(pointer); }

MasterSlaveAFEstimator::MasterSlaveAFEstimator() = default;

// Reads config.initialSlope, so config must be filled before the call. The second inverse divides
// by n - 1, so n must be at least 2; the callers pass 3 to 5.
void MasterSlaveAFEstimator::WindowLength(uint32_t n) {
    windowLength = n;
    windowSlope = config.initialSlope;
    invWindowLength = 1.0f / static_cast<float>(n);
    invWindowLengthMinus1 = 1.0f / static_cast<float>(n - 1);
    windowEnabled = true;
}

void MasterSlaveAFEstimator::setDefaultConfigParams() {
    MasterSlaveAFEstimatorConfigParams& c = config;
    c.configWord0 = 1, c.parameterSelect = 1;
    c.masterMeasVariance = 2.25e-6f, c.slaveMeasVariance = 2.5e-5f;
    c.slopeVarianceRate = 1.5e-6f, c.offsetVarianceRate = 1e-7f;
    c.slopeToOffsetThreshold = 0.012f, c.offsetToSlopeThreshold = 2e-5f;
    c.minSlopeVariance = 1e-4f, c.minOffsetVariance = 2.25e-6f, c.maxSlopeVariance = 0.02f, c.maxOffsetVariance = 0.01f;
    c.masterMin = 3.95f, c.masterMax = 4.04f, c.slaveMin = 6.55f, c.slaveMax = 6.75f;
    // With both references 0, this line maps a master at 4.0 to 2.72 x 4.0 - 4.2 = 6.68, inside
    // the slave range above.
    c.initialSlope = 2.72f, c.initialOffset = -4.2f;
    c.masterReference = 0, c.slaveReference = 0;
    c.outlierGate = 9.0f;
    c.outlierWindowLength = 3;
    c.outlierWindowMaxVariance = 1e-4f;
    c.reinitVarianceFactor = 2.0f;
    c.reinitVarianceCap = kDefaultReinitVarianceCap;
    initialState[0] = c.initialSlope, initialState[1] = c.initialOffset;
    initialState[2] = c.maxSlopeVariance, initialState[3] = c.maxOffsetVariance;
    WindowLength(3);
    configured = true;
}

void MasterSlaveAFEstimator::setConfigParams(const MasterSlaveAFEstimatorConfigParams* p) {
    if (!p) return;
    memcpy(&config, p, sizeof config);
    uint32_t n = config.outlierWindowLength;
    // The window arrays have room for 5 pairs, so a length of 9 becomes 5 and a length of 1
    // becomes 3, each with its flag. Only windowLength is bounded; config keeps the number it was
    // given.
    if (n >= 6) n = 5, windowFlags |= kClampedDown;
    else if (n <= 2) n = 3, windowFlags |= kClampedUp;
    WindowLength(n);
    initialState[0] = config.initialSlope, initialState[1] = config.initialOffset;
    initialState[2] = config.maxSlopeVariance, initialState[3] = config.maxOffsetVariance;
    configured = !(config.minSlopeVariance < 0 || config.minOffsetVariance < 0 || config.maxSlopeVariance < 0 ||
                   config.maxOffsetVariance < 0);
}

void MasterSlaveAFEstimator::EmptyWindow() {
    memset(windowMaster, 0, sizeof windowMaster);
    memset(windowSlave, 0, sizeof windowSlave);
    windowCount = windowWriteIndex = windowFilled = 0;
    windowFull = false;
    windowMean = windowVariance = 0;
    windowFlags = 0;
    windowEmpty = true;
}

void MasterSlaveAFEstimator::reset() {
    slope = initialState[0], offset = initialState[1];
    slopeVariance = initialState[2], offsetVariance = initialState[3];
    estimatedParameter = 0;
    // EmptyWindow also clears windowFlags, so skipping it for an empty window lets a clamp flag
    // from setConfigParams outlast the reset.
    if (!windowEmpty) EmptyWindow();
    maxAcceptedMaster = 0;
    freshReset = true;
}

void MasterSlaveAFEstimator::update(const MasterSlaveAFEstimatorInputs* in) {
    if (!configured || !in) {
        errorBits |= kNotConfigured;
        return;
    }
    freshReset = false;
    ++updateCount;
    const MasterSlaveAFEstimatorConfigParams& c = config;
    const float m = in->master, s = in->slave, t = in->timeSeconds;
    // 2. Prediction.
    float ps, po;
    // A positive lastAcceptedTime is the sign that a measurement was taken; until then every
    // update starts again from the initial state.
    if (lastAcceptedTime > 0) {
        const float dt = t - lastAcceptedTime;
        // The grown variances stay in locals: a rejected pair leaves the work variances and the
        // time alone, so the next growth is again counted from the last accepted pair and not
        // added twice.
        ps = Clamp(workSlopeVariance + dt * c.slopeVarianceRate, c.minSlopeVariance, c.maxSlopeVariance);
        po = Clamp(workOffsetVariance + dt * c.offsetVarianceRate, c.minOffsetVariance, c.maxOffsetVariance);
    } else {
        workSlope = initialState[0], workOffset = initialState[1];
        workSlopeVariance = ps = initialState[2];
        workOffsetVariance = po = initialState[3];
    }
    // 3. Range checks (negated so that a NaN fails them too).
    if (!(m >= c.masterMin && m <= c.masterMax)) {
        errorBits |= kMasterRange;
        return;
    }
    if (!(s >= c.slaveMin && s <= c.slaveMax)) {
        errorBits |= kSlaveRange;
        return;
    }
    // 4. Innovation and gains.
    const float dm = m - c.masterReference;
    // The master's noise reaches the slave through the slope, hence its square: by default 2.5e-5
    // + 2.72 x 2.72 x 2.25e-6, about 4.16e-5.
    const float r = c.slaveMeasVariance + workSlope * workSlope * c.masterMeasVariance;
    const float e = (s - c.slaveReference) - (workOffset + workSlope * dm);
    const float sv = po + r;
    // The squared error in units of its variance, so a gate of 9 means three standard deviations.
    // By default that is about 0.30 mm at the initial offset variance of 0.01, and about 0.02 mm
    // once it has sunk to its floor.
    const float q = e * e / sv;
    innovation = e, innovationVariance = sv, normalisedInnovation = q;
    const float ko = Quotient(po, sv);
    const float ks = Quotient(static_cast<double>(ps) * dm, static_cast<double>(ps) * dm * dm + r);
    uint32_t status;
    if (q <= c.outlierGate) {
        if (m > maxAcceptedMaster) maxAcceptedMaster = m;
        if (estimatedParameter == 0) {
            workOffset += ko * e;
            const float v = po * (1.0f - ko);
            // The floor keeps the gain from dying away, so the offset can still follow later
            // changes.
            workOffsetVariance = v < c.minOffsetVariance ? c.minOffsetVariance : v;
            workSlopeVariance = ps;
        } else {
            workSlope += ks * e;
            const float v = ps * (1.0f - dm * ks);
            workSlopeVariance = v < c.minSlopeVariance ? c.minSlopeVariance : v;
            workOffsetVariance = po;
        }
        // An accepted pair ends the run of outliers, so those before and after it are never
        // averaged together.
        if (!windowEmpty) EmptyWindow();
        status = kAccepted;
        lastAcceptedTime = t;
    } else {
        status = kOutlier;
        // Only outliers at or below the largest accepted master position count towards a new
        // offset; one beyond it is rejected without entering the window.
        if (!(m > maxAcceptedMaster)) {
            if (!windowEnabled) {
                windowFlags |= kWindowOff;
            } else {
                windowMaster[windowWriteIndex] = m, windowSlave[windowWriteIndex] = s;
                windowEmpty = false;
                // Wraps round, so once the window is full the newest outlier replaces the oldest.
                windowWriteIndex = (windowWriteIndex + 1) % windowLength;
                ++windowCount;
                windowFilled = windowCount < windowLength ? windowCount : windowLength;
                if (windowCount >= windowLength) windowFull = true;
            }
            if (windowFull) {
                if (windowFilled != windowLength) {
                    windowFlags |= kCountDiffers;
                } else {
                    float sum = 0, squares = 0;
                    for (uint32_t k = 0; k < windowLength; ++k) {
                        // The offset this pair implies under the configured initial slope, not the
                        // filtered one. Residuals of -4.15, -4.155 and -4.145 give a mean of -4.15
                        // and a variance of 2.5e-5, below the default limit of 1e-4, so the offset
                        // becomes -4.15 with variance 5e-5.
                        const float res = windowSlave[k] - windowSlope * windowMaster[k];
                        sum += res, squares += res * res;
                    }
                    windowMean = sum * invWindowLength;
                    // The sums' cancellation can leave a tiny negative: none.
                    const float v = (squares - 2.0f * windowMean * sum +
                                     static_cast<float>(windowLength) * windowMean * windowMean) *
                                    invWindowLengthMinus1;
                    windowVariance = v > 0.0f ? v : 0.0f;
                }
                if (windowVariance < c.outlierWindowMaxVariance) {
                    workOffset = windowMean;
                    const float v = windowVariance * c.reinitVarianceFactor;
                    workOffsetVariance = v < c.reinitVarianceCap ? v : c.reinitVarianceCap;
                    lastAcceptedTime = t;
                    // Must follow the lines above, since it zeroes the window's mean and variance.
                    EmptyWindow();
                    status = kOffsetReinitialised;
                }
            }
        }
    }
    // 7. Parameter selection.
    if (c.parameterSelect == 1) {
        estimatedParameter = 0;
    } else if (c.parameterSelect == 0) {
        // Tested on the variances just corrected, and takes effect at the next update. The else
        // keeps one pass from switching to the offset and straight back.
        if (estimatedParameter == 1 && workSlopeVariance < c.slopeToOffsetThreshold) estimatedParameter = 0;
        else if (estimatedParameter == 0 && workOffsetVariance < c.offsetToSlopeThreshold) estimatedParameter = 1;
    }
    // 8. Publication.
    slope = workSlope, offset = workOffset, slopeVariance = workSlopeVariance, offsetVariance = workOffsetVariance;
    if (estimatedParameter == 1) slopeGain = ks;
    else offsetGain = ko;
    measurementStatus = status;
    lastMeasurementTime = lastAcceptedTime;
}

}  // namespace af

void* CAMSAFWrapper::operator new(size_t size) noexcept { return _ruzMalloc(size); }
void CAMSAFWrapper::operator delete(void* pointer) { _ruzFree(pointer); }

CAMSAFWrapper::CAMSAFWrapper(const char* name, CObject* parent)
    : CObject(name, parent), mEstimator(new af::MasterSlaveAFEstimator()) {}

CAMSAFWrapper::~CAMSAFWrapper() { delete mEstimator; }

void CAMSAFWrapper::Initialize(const af::MasterSlaveAFEstimatorConfigParams* params) {
    if (!mEstimator) return;
    if (params) mEstimator->setConfigParams(params);
    else mEstimator->setDefaultConfigParams();
    // Comes after the configuration because it copies the initial state set there.
    mEstimator->reset();
}

void CAMSAFWrapper::Update(float master, float slave, float timeSeconds) {
    if (!mEstimator) return;
    const af::MasterSlaveAFEstimatorInputs in{master, slave, timeSeconds};
    mEstimator->update(&in);
}

float CAMSAFWrapper::GetSlope() const { return mEstimator ? mEstimator->slope : 0.0f; }
float CAMSAFWrapper::GetOffset() const { return mEstimator ? mEstimator->offset : 0.0f; }
float CAMSAFWrapper::GetOffsetCovariance() const { return mEstimator ? mEstimator->offsetVariance : 0.0f; }
// Without an estimator this gives 0, the same value as kAccepted; Estimator() tells the two apart.
uint32_t CAMSAFWrapper::GetMeasurementStatus() const { return mEstimator ? mEstimator->measurementStatus : 0; }
