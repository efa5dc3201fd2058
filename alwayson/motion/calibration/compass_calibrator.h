// The compass calibrator, a motion registry object on "zma": it feeds the
// magnetometer samples (read passively), the accelerometer samples and the
// activity record to the calibration, takes commands 17, 20 and 37, and
// publishes the calibration in force on the calibration channel.
#pragma once
#include <stdint.h>

#include "alwayson/motion/calibration/compass_calibration.h"
#include "alwayson/motion/core/channels.h"
#include "alwayson/motion/core/registry.h"

class MtqCompassCalibrator final : public MtqRegistryEntry {
public:
    void start(RunLoop* zma, MtqQelService* service) override;
    void command(const uint8_t* record) override;

    MtqCompassCalibration calibration;
    bool started() const { return started_; }

private:
    static uint32_t onField(void* self, RunLoopEventSource*);
    static uint32_t onAccel(void* self, RunLoopEventSource*);
    static uint32_t onActivity(void* self, RunLoopEventSource*);
    static void publish(void* self, const MtqCompassPublished& record);
    static bool hostConnected(void* self);

    MtqQelService* service_ = nullptr;
    bool started_ = false;
    MtqQueueClient<MtqFieldSample, kMtqFieldRing> field_{&mtq_channels::magnetometer,
                                                         &mtq_channels::magnetometerBuffer};
    MtqQueueClient<MtqAxisSample, kMtqAccelRing> accel_{&mtq_channels::accel, &mtq_channels::accelBuffer};
    MtqMailboxClient<120> activity_{&mtq_channels::activity};
};
