// The gyroscope's bias (plain code): a temperature bias from a temperature
// model plus a dynamic bias learned by zero-velocity updates, one Kalman
// filter per axis: while a window of rates is still, its mean less the
// temperature bias is the dynamic bias seen, and the filter moves toward
// it by its gain. Every change is published, the total bias with its
// covariance, to the owner's callback.
#pragma once
#include <stdint.h>

struct MtqGyroBias {
    float bias[3];        // rad/s, dynamic + temperature
    float covariance[3];  // (rad/s)^2
    uint8_t ready, converged;
};

struct MtqStillWindow {
    float mean[3];           // rad/s
    float variance[3];       // of the rates
    float accelVariance[3];  // of the gravity samples over the same time
};

inline constexpr uint64_t kMtqColdStartAgeUs = 1'800'000'000;
inline constexpr float kMtqBiasConverged = 7e-06f, kMtqBiasInitialCovariance = 0.004f;

class MtqGyroBiasEstimator {
public:
    using Callback = void (*)(const MtqGyroBias& bias, void* context);

    virtual ~MtqGyroBiasEstimator() = default;
    virtual void setTemperatureBias(const float bias[3], bool uncertain, float temperature);
    virtual void biasFitReset();
    // When the temperature model changes, so that the total stays.
    virtual void subtractBias(const float v[3]);
    // After a gap in the samples: warm (bias kept) below 30 minutes of age.
    void reset(uint64_t ageUs);
    void publish(uint64_t time);
    // The process noise of the time since the last update (20 ms steps).
    void addProcessNoise(uint64_t t);
    // The zero-velocity update of a full window at `t`; true when an axis
    // moved (and the bias was published).
    bool update(uint64_t t, const MtqStillWindow& w, bool accelGating, bool relaxedMean);

    uint8_t ready = 0, converged = 0, worstCase = 0;
    uint64_t axisUpdated[3] = {};
    uint64_t lastSampleTime = 0;
    uint64_t lastZupt = 0;
    Callback callback = nullptr;
    void* context = nullptr;
    float dynamicBias[3] = {};
    float p[3] = {kMtqBiasInitialCovariance, kMtqBiasInitialCovariance, kMtqBiasInitialCovariance};
    uint8_t temperatureValid = 0, temperatureUncertain = 0;
    float temperature = 0;
    float temperatureBias[3] = {};

private:
    float gatedUpdate(int axis, float v, float a);
};
