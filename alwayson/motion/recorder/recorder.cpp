#include "alwayson/motion/recorder/recorder.h"

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/core/little_endian.h"
#include "alwayson/motion/service/motion_service.h"

namespace {
constexpr uint8_t kRecordCommand = 18;
constexpr float kDegrees = 57.29578f;
}  // namespace

void MtqSensorRecorder::start(RunLoop* zma, MtqQelService* service) {
    service_ = service;
    accel_.setHandler(onAccel, this);
    gyro_.setHandler(onGyro, this);
    bias_.setHandler(onBias, this);
    pressure_.setHandler(onPressure, this);
    MtqDispatcherClient* const all[] = {&accel_, &gyro_, &bias_, &pressure_};
    for (MtqDispatcherClient* c : all) c->attach(zma);
}

template <typename Client>
void MtqSensorRecorder::setRate(MtqRecorderSource& s, Client& client, int32_t rate, int32_t full, bool isGyro) {
    if (rate >= 2) {
        client.skipBacklog();
        client.activate();
        s.divisor = uint8_t(rate <= full ? full / rate : 1);
        if (isGyro) {
            bias_.activate();
            onBias(this, nullptr);
        }
        s.counter = 0;
    } else if (rate == 0) {
        client.deactivate();
        if (isGyro) bias_.deactivate();
        s.divisor = 0;
        s.counter = 0;
    }
}

void MtqSensorRecorder::command(const uint8_t* r) {
    if (r[0] != kRecordCommand) return;
    const int32_t a = mtq::read_le<int32_t>(r + 1), g = mtq::read_le<int32_t>(r + 5), p = mtq::read_le<int32_t>(r + 9);
    MTQ_LOG_U32(1, "Accel Buffer sampling,%d", uint32_t(a));
    setRate(accel, accel_, a, 100, false);
    MTQ_LOG_U32(1, "Gyro Buffer sampling,%d", uint32_t(g));
    setRate(gyro, gyro_, g, 200, true);
    MTQ_LOG_U32(1, "Pressure Buffer sampling,%d", uint32_t(p));
    // The barometer's divisor is its own rate's: every sample.
    setRate(pressure, pressure_, p, p, false);
}

void MtqSensorRecorder::record(MtqRecorderSource& s, uint64_t t, const float* values, uint32_t n) {
    if (!s.frame(t, values, n)) return;
    const uint64_t first = s.firstFrameTime;
    const uint32_t length = s.take();
    mtq_recorder_chunks(s.writer.buffer, length, buffers++, first, s.source, sendChunk, this);
}

void MtqSensorRecorder::sendChunk(void* self, const uint8_t* packet) {
    auto* s = static_cast<MtqSensorRecorder*>(self);
    if (s->service_) s->service_->send(packet, kMtqRecorderChunkBytes, 1, Qel_get_current_timestamp());
}

uint32_t MtqSensorRecorder::onAccel(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqSensorRecorder*>(self);
    MtqAxisSample a;
    while (s->accel_.read(&a)) {
        if (!s->accel.keep()) continue;
        const float v[3] = {a.x, a.y, a.z};
        s->record(s->accel, a.timestamp, v, 3);
    }
    return 0;
}

uint32_t MtqSensorRecorder::onGyro(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqSensorRecorder*>(self);
    MtqGyroSample g;
    while (s->gyro_.read(&g)) {
        if (!s->gyro.keep() || !s->biasReady) continue;
        const float v[4] = {g.x - s->bias[0], g.y - s->bias[1], g.z - s->bias[2],
                            g.temperature - s->temperatureReference};
        s->record(s->gyro, g.timestamp, v, 4);
    }
    return 0;
}

uint32_t MtqSensorRecorder::onBias(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqSensorRecorder*>(self);
    MtqBiasRecord r;
    s->bias_.read(&r);
    for (int i = 0; i < 3; ++i) s->bias[i] = r.bias[i] * kDegrees;
    s->biasReady = r.ready;
    s->temperatureReference = r.temperature;
    return 0;
}

uint32_t MtqSensorRecorder::onPressure(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqSensorRecorder*>(self);
    MtqPressureSample p;
    while (s->pressure_.read(&p)) {
        if (!s->pressure.keep()) continue;
        const float v[2] = {p.pressure * 0.001f - 90.0f, p.temperature * 0.1f};
        s->record(s->pressure, p.timestamp, v, 2);
    }
    return 0;
}
