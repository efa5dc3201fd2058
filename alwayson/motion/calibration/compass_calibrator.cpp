#include "alwayson/motion/calibration/compass_calibrator.h"

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/service/motion_service.h"
#include "alwayson/motion/service/sensor_interface.h"

namespace {
constexpr uint32_t kHostListening = 2;
}  // namespace

void MtqCompassCalibrator::start(RunLoop* zma, MtqQelService* service) {
    service_ = service;
    QelServiceTableEntry* compass = nullptr;
    if (!Qel_service_find(kMtqCompassPage, kMtqCompassUsage, &compass)) return;
    MtqQelServiceInterface::readMagnetometerFlag216();
    calibration.start(MtqQelServiceInterface::magnetometerFlag216() != 0, {publish, hostConnected, this});
    field_.setHandler(onField, this);
    accel_.setHandler(onAccel, this);
    activity_.setHandler(onActivity, this);
    field_.attach(zma);
    accel_.attach(zma);
    activity_.attach(zma);
    // Passive, as the other motion objects' activity readers: the
    // calibration hears the accelerometer and the activity while somebody
    // else runs them, and does not by itself run them from boot.
    field_.makePassive();
    accel_.makePassive();
    activity_.makePassive();
    started_ = true;
}

void MtqCompassCalibrator::command(const uint8_t* record) {
    if (!started_) return;
    calibration.command(record, kMtqCommandRecordBytes, Qel_get_current_timestamp());
}

uint32_t MtqCompassCalibrator::onField(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqCompassCalibrator*>(self);
    MtqFieldSample f;
    while (s->field_.read(&f)) s->calibration.sampleStep({f.x, f.y, f.z}, f.w, f.timestamp);
    return 0;
}

uint32_t MtqCompassCalibrator::onAccel(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqCompassCalibrator*>(self);
    MtqAxisSample a;
    // The stream carries specific force; the calibration's gravity
    // reference is the direction of gravity, as the attitude filters' down.
    while (s->accel_.read(&a)) s->calibration.gravityStep({-a.x, -a.y, -a.z}, a.timestamp);
    return 0;
}

uint32_t MtqCompassCalibrator::onActivity(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqCompassCalibrator*>(self);
    uint8_t record[120];
    s->activity_.read(record);
    s->calibration.activityStep(record);
    return 0;
}

void MtqCompassCalibrator::publish(void*, const MtqCompassPublished& record) {
    mtq_channels::compassCalibration.publish(&record);
}

bool MtqCompassCalibrator::hostConnected(void* self) {
    auto* s = static_cast<MtqCompassCalibrator*>(self);
    return s->service_ && s->service_->endpointStateWord() == kHostListening;
}
