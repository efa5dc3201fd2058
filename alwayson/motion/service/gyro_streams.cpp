#include "alwayson/motion/service/gyro_streams.h"

#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/motion/core/little_endian.h"
#include "alwayson/motion/service/motion_service.h"

namespace {

constexpr uint16_t kGyroRecord = 193;
constexpr uint32_t kGyroPayload = 22;
constexpr float kFixed = 1.0f / 65536.0f;
constexpr uint32_t kGyroSleepProperty = 50;
constexpr uint8_t kResetStatistics = 24, kStatisticsPacket = 38;

// The rates and temperature of a gyroscope record, or false.
bool sample_of(const QelRecordHeader* header, const void* data, uint64_t length, float rate[3], float* temperature) {
    const uint8_t* p = mtq_record_payload(header, data, length, kGyroPayload);
    if (p == nullptr || header->type != kGyroRecord) return false;
    for (int i = 0; i < 3; ++i) rate[i] = static_cast<float>(mtq::read_le<int32_t>(p + 6 + 4 * i)) * kFixed;
    *temperature = static_cast<float>(mtq::read_le<int32_t>(p + 18)) * kFixed;
    return true;
}

}  // namespace

void MtqGyroFullRateStream::start(RunLoop*, MtqQelService*) {
    buffer_.dispatcher = &mtq_channels::gyroFullRate;
    mtq_channels::gyroFullRateBuffer = &buffer_;
    if (!gyro_.findAndRegister(kMtqGyroPage, kMtqGyroUsage, onData, this)) return;
    demand_.attach(onDemand, this, RunLoop::current());
}

void MtqGyroFullRateStream::onData(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t,
                                   const void* data, uint64_t length, uint32_t) {
    float rate[3], temperature;
    if (!sample_of(header, data, length, rate, &temperature)) return;
    auto* s = static_cast<MtqGyroFullRateStream*>(context);
    s->buffer_.publishSample({rate[0], rate[1], rate[2], temperature, header->timestamp});
}

uint32_t MtqGyroFullRateStream::onDemand(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqGyroFullRateStream*>(self);
    s->gyro_.setReportInterval(s->demand_.activeSubscribers() ? kMtqFullRateUs : 0);
    s->gyro_.setBatchInterval(kMtqFullRateBatchUs);
    return 0;
}

void MtqGyroConditioner::start(RunLoop*, MtqQelService* service) {
    service_ = service;
    buffer_.dispatcher = &mtq_channels::gyroConditioned;
    mtq_channels::gyroConditionedBuffer = &buffer_;
    if (!gyro_.findAndRegister(kMtqGyroPage, kMtqGyroUsage, onData, this)) return;
    gyro_.setProperty(kGyroSleepProperty, 1);
    gyro_.setReportInterval(0);
    RunLoop* loop = RunLoop::current();
    intervalClient_.dispatcher = &service->gyroIntervalChannel;
    intervalClient_.setHandler(onInterval, this);
    intervalClient_.attach(loop);
    intervalClient_.activate();
    demand_.attach(onDemand, this, loop);
}

void MtqGyroConditioner::command(const uint8_t* record) {
    if (record[0] == kResetStatistics) core.resetStatistics();
}

uint32_t MtqGyroConditioner::onDemand(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqGyroConditioner*>(self);
    s->gyro_.setReportInterval(s->demand_.activeSubscribers() ? kMtqConditionedUs : 0);
    return 0;
}

uint32_t MtqGyroConditioner::onInterval(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqGyroConditioner*>(self);
    uint32_t period;
    s->intervalClient_.read(&period);
    if (period == s->core.interval.selected) return 0;
    if (period != 0) {
        s->core.select(period);
        return 0;
    }
    // The gyroscope stopped: what it did since the last reset.
    uint8_t packet[16] = {kStatisticsPacket};
    memcpy(packet + 1, &s->core.totalTime, 8);
    memcpy(packet + 12, &s->core.maximumRate, 4);
    if (s->service_) s->service_->send(packet, sizeof packet, 1, Qel_get_current_timestamp());
    s->core.select(0);
    return 0;
}

void MtqGyroConditioner::onData(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t,
                                const void* data, uint64_t length, uint32_t) {
    float rate[3], temperature;
    if (!sample_of(header, data, length, rate, &temperature)) return;
    static_cast<MtqGyroConditioner*>(context)->take(header->timestamp, rate, temperature);
}

void MtqGyroConditioner::take(uint64_t t, const float rate[3], float temperature) {
    MtqVec3 out;
    if (core.take(t, {rate[0], rate[1], rate[2]}, &out)) buffer_.publishSample({out.x, out.y, out.z, temperature, t});
}
