/*
 * Computes the temperature part of the gyroscope bias from a model the host loads. A new
 * temperature or an accepted model leads to evaluate, which does nothing until both are there and
 * then passes bias and uncertainty to the estimator. On a load the order is fixed: check the
 * numbers, let keepTotal compare the new bias with the old model, overwrite the model, set
 * present, evaluate.
 */
#include "alwayson/motion/calibration/gyro_temperature_models.h"

#include <math.h>
#include <string.h>

#include "alwayson/motion/core/binary_log.h"

namespace {

constexpr float kRadians = 0.017453292f;
constexpr float kWarmEnough = 20.0f;
constexpr uint8_t kOldFit = 96;
constexpr uint32_t kSegments = 7, kEdges = 6;
constexpr uint32_t kSegmentAt = 4, kEdgesAt = 196, kFallbackAt = 220, kHalfWidthAt = 224, kErrorsAt = 228;
// Seven segments of 24 bytes from byte 4 end at 172, and the compared part ends at 228, just
// behind the half-width and before the error bytes.
constexpr uint32_t kErrors = 18, kModelsEnd = kSegmentAt + 24 * kSegments, kCompared = kHalfWidthAt + 4;

float f32(const uint8_t* p) {
    float v;
    memcpy(&v, p, 4);
    return v;
}

// A model whose numbers are not all finite would put NaN into the
// dynamic bias for good.
bool finite(const uint8_t* r, uint32_t from, uint32_t to) {
    for (uint32_t at = from; at + 4 <= to; at += 4)
        if (!isfinite(f32(r + at))) {
            MTQ_LOG_U32(1, "Gyro temperature model refused: byte %u is not a finite number.", at);
            return false;
        }
    return true;
}

// A level-2 record: `n` floats, then `count` unsigned words.
void logFloats(const char* format, const float* values, uint32_t n, const uint32_t* words = nullptr,
               uint32_t count = 0) {
    // A null reservation means the record is not wanted or has no room; it is then skipped whole.
    uint32_t* w = MtqBinaryLog::reserve(n + count, 2);
    if (!w) return;
    for (uint32_t i = 0; i < n; ++i) w[i] = MtqBinaryLog::floatWord(values[i]);
    for (uint32_t i = 0; i < count; ++i) w[n + i] = words[i];
    MtqBinaryLog::commit(format);
}

}  // namespace

void MtqTemperatureModel::temperatureInput(float celsius) {
    // Kept even while no model is present, so that a model loaded later can be evaluated at once.
    temperatureKnown = 1;
    temperature = celsius;
    evaluate();
}

void MtqTemperatureModel::evaluate() {
    if (!(present && temperatureKnown)) return;
    float bias[3];
    biasAt(temperature, bias, &error);
    logEvaluation(bias);
    estimator_->setTemperatureBias(bias, uncertainAt(temperature), temperature);
}

// Must run before the new model is copied in, because biasAt still has to answer from the old one.
// If the bias goes from 0.010 to 0.012 rad/s, 0.002 leaves the dynamic bias and the sum stays.
// With no earlier model or temperature there is no total to keep.
void MtqTemperatureModel::keepTotal(const float newBias[3]) {
    if (!(present && temperatureKnown)) return;
    float old[3], unused;
    biasAt(temperature, old, &unused);
    const float change[3] = {newBias[0] - old[0], newBias[1] - old[1], newBias[2] - old[2]};
    estimator_->subtractBias(change);
}

float MtqTemperatureModel::biasError() const {
    const float* p = estimator_->p;
    // The square root of the covariances' norm, so a deviation in rad/s.
    const float spread = sqrtf(sqrtf(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
    // Scales 0.00174 to 0.0174 rad/s onto 0 to 1. With a model error of one degree per second, a
    // spread of 0.00957 gives x = 0.5 and a result of about 0.55 deg/s; at or below the lower end
    // it stays near 0.1.
    const float x = fminf((spread - 0.00174f) / 0.01566f, 1.0f);
    const float result = !(x >= 0) ? 0.099694654f : (x * (error - 0.00174f) + 0.00174f) * 57.29578f;
    logError(result);
    return result;
}

void MtqLinearTemperatureModel::logEvaluation(const float bias[3]) const {
    const float v[4] = {temperature, bias[0], bias[1], bias[2]};
    logFloats(MTQ_FORMAT("SENSOR,GyroBiasEstimator,temperature,%f,bias.x,%f,.y,%f,.z,%f"), v, 4);
}

void MtqTableTemperatureModel::logEvaluation(const float bias[3]) const {
    const float v[5] = {temperature, bias[0], bias[1], bias[2], error};
    logFloats(MTQ_FORMAT("SENSOR,GyroBiasEstimator,temperature,%f,bias.x,%f,.y,%f,.z,%f,error,%f"), v, 5);
}

void MtqTableTemperatureModel::logError(float result) const {
    const float* d = estimator_->dynamicBias;
    // One figure stands for all three axes, so the record repeats it.
    const float v[8] = {d[0], d[1], d[2], estimator_->temperature, temperature, result, result, result};
    logFloats(MTQ_FORMAT("SENSOR,GyroBiasEstimatorError,dynamicBias.x,%.10f,dynamicBias.y,%.10f,dynamicBias.z,%.10f,"
                         "bias.temp,%f,current.temp,%f,error.x,%.10f,error.y,%.10f,error.z,%.10f"),
              v, 8);
}

void MtqLinearTemperatureModel::load(const uint8_t* r) {
    // A refused record leaves the model in force untouched.
    if (!finite(r, 4, kMtqModelARecordBytes)) return;
    float s[3], c[3];
    for (int i = 0; i < 3; ++i) {
        s[i] = f32(r + 4 + 4 * i);
        c[i] = f32(r + 16 + 4 * i);
    }
    const float shown[6] = {s[0], s[1], s[2], c[0], c[1], c[2]};
    MtqBinaryLog::logF32x6(1, MTQ_FORMAT("GyroBiasFit [%f %f %f] + [%f %f %f]"), shown);
    const uint32_t fitHours = r[1];
    logFloats(MTQ_FORMAT("SENSOR,GyroBiasEstimator,slope.x,%f,.y,%f,.z,%f,intercept.x,%f,.y,%f,.z,%f,hours,%u"), shown,
              6, &fitHours, 1);
    // Before the first temperature this uses 0 degrees, which does no harm: keepTotal returns
    // without reading it.
    const float newBias[3] = {(s[0] * temperature + c[0]) * kRadians, (s[1] * temperature + c[1]) * kRadians,
                              (s[2] * temperature + c[2]) * kRadians};
    keepTotal(newBias);
    memcpy(slope, s, sizeof slope);
    memcpy(intercept, c, sizeof intercept);
    hours = r[1];
    present = 1;
    evaluate();
}

void MtqLinearTemperatureModel::biasAt(float t, float bias[3], float* err) const {
    for (int i = 0; i < 3; ++i) bias[i] = (slope[i] * t + intercept[i]) * kRadians;
    *err = kRadians;
}

// A fit older than 96 hours or a temperature below 20 degrees makes the bias uncertain, which
// publish turns into the worst case until convergence.
bool MtqLinearTemperatureModel::uncertainAt(float t) const { return hours > kOldFit || t < kWarmEnough; }

void MtqTableTemperatureModel::load(const uint8_t* r) {
    // The bytes between the models and the edges carry nothing: a host's
    // filler there neither refuses a table nor makes a new one.
    if (!finite(r, kSegmentAt, kModelsEnd) || !finite(r, kEdgesAt, kCompared)) return;
    // The same fits again cannot move the bias, so nothing is evaluated. The bytes are still
    // copied, since the error table may differ; it takes effect at the next temperature.
    if (present && memcmp(r + kSegmentAt, table + kSegmentAt, kModelsEnd - kSegmentAt) == 0 &&
        memcmp(r + kEdgesAt, table + kEdgesAt, kCompared - kEdgesAt) == 0) {
        memcpy(table, r, kMtqModelBRecordBytes);
        return;
    }
    float newBias[3];
    // segmentAt takes the table as an argument so that the new record can be evaluated while the
    // old one is still in place.
    segmentAt(r, temperature, newBias);
    keepTotal(newBias);
    memcpy(table, r, kMtqModelBRecordBytes);
    present = 1;
    evaluate();
}

// Two neighbouring segments blend smoothly over 2w about their edge.
void MtqTableTemperatureModel::segmentAt(const uint8_t* t, float temp, float bias[3]) const {
    const float w = f32(t + kHalfWidthAt);
    uint32_t k = kSegments - 1;
    float edge = f32(t + kFallbackAt);
    // The first edge whose blend zone is not yet passed decides. With an edge at 30 and w = 2, a
    // temperature of 31 picks it: x = 1 / 4 + 0.5 = 0.75, and the next segment weighs 0.84.
    for (uint32_t e = 0; e < kEdges; ++e)
        if (temp < f32(t + kEdgesAt + 4 * e) + w) {
            k = e;
            edge = f32(t + kEdgesAt + 4 * e);
            break;
        }
    auto model = [&](uint32_t m, int axis) {
        const uint8_t* s = t + kSegmentAt + 24 * m;
        return (f32(s + 4 * axis) * temp + f32(s + 12 + 4 * axis)) * kRadians;
    };
    // Beyond the last edge the segment is its own neighbour, so every branch below gives the same
    // fit whatever x is.
    const uint32_t next = k + 1 < kSegments ? k + 1 : k;
    // A zero half-width is a step at the edge.
    const float x = w > 0 ? (temp - edge) / (2 * w) + 0.5f : (temp < edge ? 0.0f : 1.0f);
    for (int a = 0; a < 3; ++a) {
        if (!(x > 0)) {
            bias[a] = model(k, a);
        } else if (x >= 1) {
            bias[a] = model(next, a);
        } else {
            // The weight's slope is zero at both ends, so the bias enters and leaves the blend
            // without a kink.
            const float s = x * x * (3 - 2 * x);
            bias[a] = model(k, a) + s * (model(next, a) - model(k, a));
        }
    }
}

void MtqTableTemperatureModel::biasAt(float t, float bias[3], float* err) const {
    segmentAt(table, t, bias);
    // The error table starts at 2 degrees with an entry every 4, the last at 70. At 25 degrees e
    // is 5.75, so bytes of 10 and 14 in entries 5 and 6 give 13, or 0.13 deg/s.
    const float e = (t - 2.0f) * 0.25f;
    float value;
    // Written as a negation so that a NaN temperature lands here too and does not reach the
    // integer cast.
    if (!(e >= 0)) {
        value = table[kErrorsAt];
    } else if (e >= kErrors - 1) {
        // Stops at the last entry, as the interpolation reads one entry further.
        value = table[kErrorsAt + kErrors - 1];
    } else {
        const uint32_t i = static_cast<uint32_t>(e);
        const float f = e - static_cast<float>(i);
        value = table[kErrorsAt + i] + f * (table[kErrorsAt + i + 1] - table[kErrorsAt + i]);
    }
    *err = value * 0.00017453292f;
}
