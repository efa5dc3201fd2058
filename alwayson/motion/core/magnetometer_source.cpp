/*
 * Turns compass records into samples on the shared magnetometer stream and tracks the extremes of
 * field strength. Incoming data is checked, converted and published before it is counted in the
 * statistics, which go to the host periodically.
 */
#include "alwayson/motion/core/magnetometer_source.h"

#include <math.h>
#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/service/motion_service.h"

namespace {
constexpr uint32_t kIntervalUs = 10000;
constexpr uint32_t kReportEvery = 180000;
constexpr uint8_t kResetStatistics = 23, kStatisticsPacket = 31;
constexpr uint16_t kFieldRecord = 195;
}  // namespace

void MtqMagnetometerSource::start(RunLoop*, MtqQelService* service) {
    // The buffer needs its dispatcher before registration, because onData() publishes through it.
    buffer_.dispatcher = &mtq_channels::magnetometer;
    mtq_channels::magnetometerBuffer = &buffer_;
    resetStatistics();
    service_ = service;
    if (!sensor_.findAndRegister(kMtqCompassPage, kMtqCompassUsage, onData, this)) return;
    sensor_.setReportInterval(kIntervalUs);
}

void MtqMagnetometerSource::command(const uint8_t* record) {
    if (record[0] == kResetStatistics) resetStatistics();
}

void MtqMagnetometerSource::resetStatistics() {
    // Both starting values lie outside the range of real magnitudes, so the first sample replaces
    // them.
    minimum_ = 3.4028235e38f;
    maximum_ = -1.0f;
    counter_ = 0;
}

void MtqMagnetometerSource::onData(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t,
                                   const void* data, uint64_t length, uint32_t) {
    const uint8_t* p = mtq_record_payload(header, data, length, 22);
    if (p == nullptr || header->type != kFieldRecord) return;
    int32_t raw[4];
    // The four integers start at byte 6, hence the 22-byte minimum and the copy instead of an
    // unaligned read.
    memcpy(raw, p + 6, sizeof raw);
    // Values are 16.16 fixed point: a raw 3276800 becomes 50.0.
    constexpr float kFixed = 1.0f / 65536.0f;
    MtqFieldSample sample = {raw[0] * kFixed, raw[1] * kFixed, raw[2] * kFixed, raw[3] * kFixed, header->timestamp};
    auto* s = static_cast<MtqMagnetometerSource*>(context);
    s->buffer_.publishSample(sample);
    s->account(mtq::norm({sample.x, sample.y, sample.z}));
}

void MtqMagnetometerSource::account(float m) {
    minimum_ = fminf(m, minimum_);
    maximum_ = fmaxf(m, maximum_);
    // Reaches 0 on every 180,000th sample, about 30 minutes at the requested interval. The
    // extremes carry on across reports until a reset command.
    counter_ = (counter_ + 1) % kReportEvery;
    if (counter_ != 0 || service_ == nullptr) return;
    uint8_t packet[12] = {kStatisticsPacket};
    memcpy(packet + 4, &maximum_, 4);
    memcpy(packet + 8, &minimum_, 4);
    service_->send(packet, sizeof packet, 1, Qel_get_current_timestamp());
}
