// "gesture": the lift-to-view detector on the accelerometer's 100 Hz
// records, its events to the host (8 bytes, with the orientation reached),
// host control (reset, the host's time mark) and notifications the host
// schedules.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/qel_service.h"
#include "alwayson/motion/core/channels.h"
#include "alwayson/motion/gesture/gesture_detector.h"
#include "alwayson/motion/service/sensor_interface.h"

class MtqGestureService final : public QelService {
public:
    MtqGestureService();

    uint32_t configure(RunLoop* loop) override;  // 260: start
    uint32_t describe(void* out, QelAnswerLength* length) override;
    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override;
    uint32_t endpointControl(HostEndpoint* endpoint, uint32_t op, uint64_t a, uint64_t b) override;

    // One accelerometer sample (specific force, g).
    void sample(MtqVec3 a, uint64_t t);
    // {value, byte 1, byte 2, byte 3}: an event to the host.
    void notify(const uint8_t event[4]);
    uint8_t orientationResult() const;

    MtqGestureDetector detector;
    struct {
        uint64_t deadline;
        uint8_t value;
    } queue[16] = {};
    uint8_t head = 0, tail = 0, currentValue = 0;
    uint8_t lastNotified = 0, endpointOn = 0, started = 0;
    uint64_t lastSampleTime = 0;

private:
    static void onAccelerometer(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t,
                                const void* data, uint64_t length, uint32_t);
    static void onNotify(void* self, const uint8_t event[4], uint64_t now);
    static uint32_t onActivityDemand(void* self, RunLoopEventSource*);
    uint32_t schedule(const uint8_t* in);
    void run(bool on);

    MtqQelServiceInterface accel_;
    MtqDispatcherListener activityDemand_{&mtq_channels::activity};
};
