// The sensor buffer recorder, a motion registry object on "zma": command
// 18 sets a rate per source (accelerometer, full-rate gyroscope less its
// bias, barometer); each source codes its kept samples into a bit stream
// and sends every full buffer to the host as 218-byte chunks (packet 25).
#pragma once
#include <stdint.h>

#include "alwayson/motion/calibration/bias_estimation.h"
#include "alwayson/motion/core/channels.h"
#include "alwayson/motion/core/registry.h"
#include "alwayson/motion/recorder/recorder_coding.h"

class MtqSensorRecorder final : public MtqRegistryEntry {
public:
    void start(RunLoop* zma, MtqQelService* service) override;
    void command(const uint8_t* record) override;

    MtqRecorderSource accel{&kMtqAccelCodec, 0}, gyro{&kMtqGyroCodec, 1}, pressure{&kMtqPressureCodec, 2};
    uint32_t buffers = 0;
    float bias[3] = {};
    uint8_t biasReady = 0;
    float temperatureReference = 0;

private:
    static uint32_t onAccel(void* self, RunLoopEventSource*);
    static uint32_t onGyro(void* self, RunLoopEventSource*);
    static uint32_t onBias(void* self, RunLoopEventSource*);
    static uint32_t onPressure(void* self, RunLoopEventSource*);
    static void sendChunk(void* self, const uint8_t* packet);
    void record(MtqRecorderSource& s, uint64_t t, const float* values, uint32_t n);
    template <typename Client>
    void setRate(MtqRecorderSource& s, Client& client, int32_t rate, int32_t full, bool gyro);

    MtqQelService* service_ = nullptr;
    MtqQueueClient<MtqAxisSample, kMtqAccelRing> accel_{&mtq_channels::accel, &mtq_channels::accelBuffer};
    MtqQueueClient<MtqGyroSample, kMtqGyroFullRing> gyro_{&mtq_channels::gyroFullRate,
                                                          &mtq_channels::gyroFullRateBuffer};
    MtqMailboxClient<kMtqBiasRecordBytes> bias_{&mtq_channels::gyroBias};
    MtqQueueClient<MtqPressureSample, kMtqPressureRing> pressure_{&mtq_channels::pressureA,
                                                                  &mtq_channels::pressureABuffer};
};
