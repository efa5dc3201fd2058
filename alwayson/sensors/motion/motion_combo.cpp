// The combination service of the motion chip: its clock trim, the client
// test of either sensor and the accelerometer handle's property.
#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/sensors/motion/bmi262.h"

namespace {

constexpr uint32_t kTrim = 25, kHandleProperty = 218, kClientTest = 240;
// rate x base must give a period of a second within about 20 %.
constexpr uint64_t kTrimLow = 800100, kTrimHigh = 1199999;
constexpr uint8_t kLatestTrimVersion = 4;
constexpr uint32_t kUsPerSecond = 1000000;

uint32_t word_at(const uint8_t* data, uint32_t index) {
    uint32_t w;
    memcpy(&w, data + 4 * index, 4);
    return w;
}

}  // namespace

uint32_t Bmi262::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    switch (id) {
        case kTrim: {
            if (!out || length->capacity < 12) return QEL_REPORT(kQelBadArgument);
            const uint32_t periods[3] = {uint32_t(uint64_t(trimRate_) * trimInUse_ / 100),
                                         uint32_t(uint64_t(trimRate_) * trimCombo_ / 100),
                                         uint32_t(uint64_t(trimRate_) * trimAccel_ / 100)};
            memcpy(out, periods, sizeof periods);
            length->produced = sizeof periods;
            return 0;
        }
        case kHandleProperty: return kQelUnsupported;  // the accelerometer's handle keeps none
        default: return QelService::getProperty(id, out, length, client);
    }
}

uint32_t Bmi262::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (id) {
        case kTrim: return setTrim(bytes, length);
        case kHandleProperty: return kQelUnsupported;
        case kClientTest: return clientTest(bytes, length);
        default: return QelService::setProperty(id, data, length, client);
    }
}

// {version, base, rate, accelerometer base}: version 1 keeps the rate,
// versions 1 and 2 use one base for both. An older version than the one in
// force is ignored.
uint32_t Bmi262::setTrim(const uint8_t* data, uint64_t length) {
    static constexpr uint32_t kWords[] = {0, 2, 3, 4, 4};
    if (!data || length < 4) return QEL_REPORT(kQelBadArgument);
    const uint32_t version = word_at(data, 0);
    if (version == 0 || version > kLatestTrimVersion || length < 4ull * kWords[version])
        return QEL_REPORT(kQelBadArgument);
    if (version <= trimVersion_) return 0;
    const uint32_t base = word_at(data, 1);
    const uint32_t rate = version == 1 ? trimRate_ : word_at(data, 2);
    const uint32_t accelBase = version >= 3 ? word_at(data, 3) : base;
    auto inside = [](uint64_t period) { return period >= kTrimLow && period <= kTrimHigh; };
    if (!inside(uint64_t(rate) * accelBase) || !inside(uint64_t(rate) * base)) return QEL_REPORT(kQelBadArgument);
    trimAccel_ = accelBase;
    trimRate_ = rate;
    trimVersion_ = uint8_t(version);
    trimInUse_ = trimCombo_ = base;
    applyTrim();
    // An accelerometer calibrated at most once at sub-index 0 takes its
    // calibration range again with the new clock.
    if (accel_ && accel_->calibrationLevel() <= 1 && accel_->calibrationIndex() <= 0)
        accel_->applyCalibrationRange(version == kLatestTrimVersion ? 16 : accel_->calRange_);
    return 0;
}

void Bmi262::applyTrim() {
    trimInUse_ = mask_ == kAccelBit ? trimAccel_ : trimCombo_;
    if (accel_) accel_->trimBase_ = trimInUse_, accel_->trimPercent_ = trimRate_;
    const uint32_t hz = chipInterval_ ? kUsPerSecond / chipInterval_ : 0;
    samplePeriod_ = hz ? uint32_t(uint64_t(trimRate_) * trimInUse_ / hz) : 0;
}

// Entries {component (0 accelerometer, 1 gyroscope), interval}: each sensor
// runs at the interval for this service as its client.
uint32_t Bmi262::clientTest(const uint8_t* data, uint64_t length) {
    if (!data || length < 8) return QEL_REPORT(kQelBadArgument);
    for (uint64_t at = 0; at + 8 <= length; at += 8) {
        const uint32_t component = word_at(data + at, 0), interval = word_at(data + at, 1);
        if (component > 1) return QEL_REPORT(kQelBadArgument);
        Qel_log(5, "BMI262", __LINE__, "Client test: component=%d interval=%d", int(component), int(interval));
        RuvinSensor* sensor = component == 0 ? static_cast<RuvinSensor*>(accel_) : gyro_;
        if (!sensor || !sensor->row()) return QEL_REPORT(kQelNoDevice);
        uint32_t status = Qel_service_set_property(sensor->row(), 0, &interval, sizeof interval, qel_arg(row()));
        if (status) return status;
    }
    return 0;
}
