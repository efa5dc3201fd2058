// The library's gyroscope streams: the full-rate stream republishes every
// gyroscope sample at the sensor's rate (5 ms while it is wanted), and the
// conditioner low-passes them and decimates to 50 Hz (20 ms while it is
// wanted) for the bias estimation, measuring the rate it actually gets,
// since the gyroscope runs at the fastest rate any client asked for.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/channels.h"
#include "alwayson/motion/core/registry.h"
#include "alwayson/motion/service/sensor_interface.h"

inline constexpr uint32_t kMtqFullRateUs = 5000, kMtqFullRateBatchUs = 10000, kMtqConditionedUs = 20000;

// The decimation kept for a measured gyroscope interval.
struct MtqGyroInterval {
    uint32_t selected;  // µs, nominal (or the measured one past 28571)
    uint16_t lower, upper;
    uint8_t passThrough;
    uint32_t every;  // output every n samples
    float step;      // s
};
// Nearest nominal interval (1000-20000 µs, a tie to the larger).
MtqGyroInterval mtq_gyro_interval(uint32_t periodUs);

class MtqGyroFullRateStream final : public MtqRegistryEntry {
public:
    void start(RunLoop* zma, MtqQelService* service) override;

private:
    static void onData(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t, const void* data,
                       uint64_t length, uint32_t);
    static uint32_t onDemand(void* self, RunLoopEventSource*);

    MtqQelServiceInterface gyro_;
    MtqGyroFullBuffer buffer_;
    MtqDispatcherListener demand_{&mtq_channels::gyroFullRate};
};

class MtqGyroConditioner final : public MtqRegistryEntry {
public:
    void start(RunLoop* zma, MtqQelService* service) override;
    void command(const uint8_t* record) override;

    MtqGyroInterval interval = {};
    uint64_t lastSample = 0;  // µs, 0 none
    float maximumRate = -1.0f;
    uint64_t totalTime = 0;  // µs of sampling since command 24

private:
    static void onData(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t, const void* data,
                       uint64_t length, uint32_t);
    static uint32_t onDemand(void* self, RunLoopEventSource*);
    static uint32_t onInterval(void* self, RunLoopEventSource*);
    void select(uint32_t periodUs);
    void restartFilter();
    void take(uint64_t t, const float rate[3], float temperature);

    MtqQelService* service_ = nullptr;
    MtqQelServiceInterface gyro_;
    MtqVecSmoother lowPass_;
    uint32_t countdown_ = 1;
    MtqMailboxClient<4> intervalClient_{nullptr};  // on the service's gyro-interval channel
    MtqGyroConditionedBuffer buffer_;
    MtqDispatcherListener demand_{&mtq_channels::gyroConditioned};
};
