// Optical-stabilisation fusion as a motion registry object: while the host
// (configure byte 8) or the camera link (property 212) wants it, the
// gyroscope at 1 kHz and the accelerometer at 100 Hz; every gyroscope
// sample's record to "vaskel_full_rate", every n-th to "vaskel" (n from the
// stabilisation interval) and, by the configured mode, to the host
// (packet 22).
#pragma once
#include <stdint.h>

#include "alwayson/motion/calibration/bias_estimation.h"
#include "alwayson/motion/core/channels.h"
#include "alwayson/motion/core/registry.h"
#include "alwayson/motion/ois/ois_fusion.h"
#include "alwayson/motion/service/motion_service.h"
#include "alwayson/motion/service/sensor_interface.h"

class MtqQelSensorFusionOIS final : public MtqRegistryEntry {
public:
    void start(RunLoop* zma, MtqQelService* service) override;

    void gyroSample(uint64_t received, uint64_t t, MtqVec3 degrees);
    void startStop(bool on);
    void updateClients(uint8_t ap, uint8_t vaskel);
    void recomputeRates();

    MtqOisFusion fusion;
    uint8_t outputEnabled = 0, stickyIsp = 0, ispMode = 0;
    uint8_t apClient = 0, vaskelClient = 0;
    uint32_t vaskelInterval = 5000;
    uint32_t outputCount = 1;
    int32_t countdown = 0;
    float prediction = 0.015f, intensityOffset = 0;
    uint8_t config[kMtqConfigBytes] = {};

private:
    static void onData(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t, const void* data,
                       uint64_t length, uint32_t);
    static uint32_t onConfiguration(void* self, RunLoopEventSource*);
    static uint32_t onVaskel(void* self, RunLoopEventSource*);
    static uint32_t onBias(void* self, RunLoopEventSource*);

    MtqQelService* service_ = nullptr;
    QelServiceTableEntry* vaskel_ = nullptr;
    QelServiceTableEntry* fullRate_ = nullptr;
    MtqQelServiceInterface gyro_, accel_;
    MtqMailboxClient<kMtqConfigBytes> configuration_{nullptr};
    MtqMailboxClient<5> vaskelValue_{nullptr};
    MtqMailboxClient<kMtqBiasRecordBytes> bias_{&mtq_channels::gyroBias};
};
