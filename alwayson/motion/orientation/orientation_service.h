// "orientation": how the device is held, for the host (a 10-byte report,
// input report 2), "ttw" (face, vertical, gross) and "zma". The
// accelerometer at 25 Hz while the host wants orientation; the gyroscope
// only while the device moves.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/qel_service.h"
#include "alwayson/motion/core/channels.h"
#include "alwayson/motion/orientation/orientation_core.h"

inline constexpr uint32_t kMtqOrientationReportBytes = 10;

class MtqOrientationService final : public QelService {
public:
    uint32_t configure(RunLoop* loop) override;  // 260: start
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    uint32_t describe(void* out, QelAnswerLength* length) override;
    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override;
    uint32_t endpointControl(HostEndpoint* endpoint, uint32_t op, uint64_t a, uint64_t b) override;

    MtqOrientationCore core;
    MtqOrientationInputs inputs;
    uint8_t report[kMtqOrientationReportBytes] = {2, 0};
    uint8_t face = 0, vertical = 0, gross = 0;
    uint8_t hostWants = 0;

private:
    static uint32_t onAccel(void* self, RunLoopEventSource*);
    static uint32_t onGyro(void* self, RunLoopEventSource*);
    static uint32_t onActivity(void* self, RunLoopEventSource*);
    static void onNotify(void* self, uint8_t code, uint64_t t);
    static void onGyroPower(void* self, bool on);
    void notifyTtw();
    void setEnabled(bool on);

    QelServiceTableEntry* zma_ = nullptr;
    QelServiceTableEntry* ttw_ = nullptr;
    MtqQueueClient<MtqAxisSample, kMtqAccelRing> accel_{&mtq_channels::accel, &mtq_channels::accelBuffer};
    MtqQueueClient<MtqGyroSample, kMtqGyroFullRing> gyro_{&mtq_channels::gyroFullRate,
                                                          &mtq_channels::gyroFullRateBuffer};
    MtqMailboxClient<120> activity_{&mtq_channels::activity};
};
