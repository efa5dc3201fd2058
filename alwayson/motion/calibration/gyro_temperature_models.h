// The gyroscope's temperature bias (plain code): model A, a linear fit per
// axis (motion command 10), and model B, seven segment fits blended across
// six edges with an error table (motion command 22, kept verbatim). Each
// hands the bias at the newest temperature to its estimator, and a new
// model moves its change at that temperature into the dynamic bias, so
// that the total does not jump.
#pragma once
#include <stdint.h>

#include "alwayson/motion/calibration/gyro_bias_estimator.h"

inline constexpr uint32_t kMtqModelARecordBytes = 28, kMtqModelBRecordBytes = 282;

class MtqTemperatureModel {
public:
    explicit MtqTemperatureModel(MtqGyroBiasEstimator* estimator) : estimator_(estimator) {}
    virtual ~MtqTemperatureModel() = default;
    void temperatureInput(float celsius);
    // The bias error (deg/s) the estimate carries: the model's error while
    // the covariance is large, shrinking toward 0.1 deg/s as it converges.
    float biasError() const;

    uint8_t present = 0, temperatureKnown = 0;
    float temperature = 0;
    float error = 0;  // rad/s, of the last evaluation

protected:
    // The model's bias (rad/s) and error at `t`.
    virtual void biasAt(float t, float bias[3], float* err) const = 0;
    virtual bool uncertainAt(float t) const = 0;
    // The level-2 records of an evaluation and of a bias error.
    virtual void logEvaluation(const float bias[3]) const = 0;
    virtual void logError(float) const {}
    void evaluate();
    // Before a new model replaces the old: the change at the current
    // temperature leaves the dynamic bias.
    void keepTotal(const float newBias[3]);

    MtqGyroBiasEstimator* estimator_;
};

class MtqLinearTemperatureModel final : public MtqTemperatureModel {
public:
    using MtqTemperatureModel::MtqTemperatureModel;
    void load(const uint8_t record[kMtqModelARecordBytes]);

    float slope[3] = {}, intercept[3] = {};  // deg/s per degree, deg/s
    uint8_t hours = 0;

private:
    void biasAt(float t, float bias[3], float* err) const override;
    bool uncertainAt(float t) const override;
    void logEvaluation(const float bias[3]) const override;
};

class MtqTableTemperatureModel final : public MtqTemperatureModel {
public:
    using MtqTemperatureModel::MtqTemperatureModel;
    void load(const uint8_t record[kMtqModelBRecordBytes]);

    uint8_t table[kMtqModelBRecordBytes] = {};

private:
    void biasAt(float t, float bias[3], float* err) const override;
    bool uncertainAt(float t) const override { return t < 20.0f; }
    void logEvaluation(const float bias[3]) const override;
    void logError(float result) const override;
    void segmentAt(const uint8_t* table, float t, float bias[3]) const;
};
