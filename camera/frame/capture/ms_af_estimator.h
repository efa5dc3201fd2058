// The master/slave focus estimator: the straight line that maps the master
// camera's lens focus position onto the slave's (both in millimetres),
// slave = offset + slope x (master - master reference), kept by a scalar
// Kalman filter that updates the offset or the slope at a time, rejects
// outliers by their normalised innovation and re-initialises the offset
// when a short run of outliers agrees on a new one. CAMSAFWrapper is the
// framework object ("AMSAFDrv") that owns one estimator for the dual-camera
// capture.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/object.h"

namespace af {

// The 100-byte configuration record (25 four-byte fields).
struct MasterSlaveAFEstimatorConfigParams {
    uint32_t configWord0;
    uint32_t parameterSelect;  // 0 automatic, 1 offset only, other: keep
    float masterMeasVariance, slaveMeasVariance;
    float slopeVarianceRate, offsetVarianceRate;  // per second
    float slopeToOffsetThreshold, offsetToSlopeThreshold;
    float minSlopeVariance, minOffsetVariance, maxSlopeVariance, maxOffsetVariance;
    float masterMin, masterMax, slaveMin, slaveMax;
    float initialSlope, initialOffset;
    float masterReference, slaveReference;
    float outlierGate;
    uint32_t outlierWindowLength;  // 3..5
    float outlierWindowMaxVariance;
    float reinitVarianceFactor;
    float reinitVarianceCap;
};
static_assert(sizeof(MasterSlaveAFEstimatorConfigParams) == 100);

struct MasterSlaveAFEstimatorInputs {
    float master, slave, timeSeconds;
};

// The re-initialised offset variance's cap of the default configuration,
// which gives none: the default offset variance's ceiling's order.
inline constexpr float kDefaultReinitVarianceCap = 0.01f;

class MasterSlaveAFEstimator {
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pointer);

    enum eStatus : uint32_t { kAccepted = 0, kOutlier = 3, kOffsetReinitialised = 4 };
    enum eError : uint32_t { kNotConfigured = 0x10, kMasterRange = 0x20, kSlaveRange = 0x40 };
    enum eWindowFlag : uint32_t { kClampedDown = 1, kClampedUp = 2, kWindowOff = 4, kCountDiffers = 8 };
    static constexpr uint32_t kWindowMax = 5;

    MasterSlaveAFEstimator();
    void setDefaultConfigParams();
    void setConfigParams(const MasterSlaveAFEstimatorConfigParams* p);
    void reset();
    void update(const MasterSlaveAFEstimatorInputs* in);

    float slope = 0, offset = 0, slopeVariance = 0, offsetVariance = 0;
    float slopeGain = 0, offsetGain = 0;
    uint32_t estimatedParameter = 0;  // 0 offset, 1 slope
    float innovation = 0, innovationVariance = 0, normalisedInnovation = 0;
    float lastMeasurementTime = 0;
    uint32_t measurementStatus = 0;
    uint32_t errorBits = 0;
    MasterSlaveAFEstimatorConfigParams config{};
    float initialState[4] = {};  // slope, offset, their variances
    bool windowFull = false;
    float windowMean = 0, windowVariance = 0;
    uint32_t windowFlags = 0, windowLength = 3;
    float windowSlope = 0;
    float windowMaster[kWindowMax] = {}, windowSlave[kWindowMax] = {};
    uint32_t windowCount = 0, windowWriteIndex = 0, windowFilled = 0;
    bool windowEnabled = false, windowEmpty = true;
    float invWindowLength = 0, invWindowLengthMinus1 = 0;
    float workSlope = 0, workOffset = 0, workSlopeVariance = 0, workOffsetVariance = 0;
    float lastAcceptedTime = 0, maxAcceptedMaster = 0;
    uint32_t updateCount = 0;
    bool configured = false, freshReset = true;

private:
    void EmptyWindow();
    void WindowLength(uint32_t n);
};

}  // namespace af

class CAMSAFWrapper : public CObject {
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pointer);
    CAMSAFWrapper(const char* name, CObject* parent);
    ~CAMSAFWrapper() override;

    // A record, or the defaults without one; then a reset.
    void Initialize(const af::MasterSlaveAFEstimatorConfigParams* params);
    void Update(float master, float slave, float timeSeconds);
    float GetSlope() const;
    float GetOffset() const;
    float GetOffsetCovariance() const;
    uint32_t GetMeasurementStatus() const;
    // The estimator itself (null when it could not be made).
    const af::MasterSlaveAFEstimator* Estimator() const { return mEstimator; }

private:
    af::MasterSlaveAFEstimator* mEstimator;
};
