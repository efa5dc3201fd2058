// The library's gyroscope streams: the full-rate stream republishes every
// gyroscope sample at the sensor's rate (5 ms while it is wanted), and the
// conditioner low-passes them and decimates to 50 Hz (20 ms while it is
// wanted) for the bias estimation, measuring the rate it actually gets,
// since the gyroscope runs at the fastest rate any client asked for.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/channels.h"
#include "alwayson/motion/core/registry.h"
#include "alwayson/motion/service/gyro_conditioning.h"
#include "alwayson/motion/service/sensor_interface.h"

inline constexpr uint32_t kMtqFullRateUs = 5000, kMtqFullRateBatchUs = 10000, kMtqConditionedUs = 20000;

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

    MtqGyroConditioning core;  // the filter and its statistics since command 24

private:
    static void onData(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t, const void* data,
                       uint64_t length, uint32_t);
    static uint32_t onDemand(void* self, RunLoopEventSource*);
    static uint32_t onInterval(void* self, RunLoopEventSource*);
    void take(uint64_t t, const float rate[3], float temperature);

    MtqQelService* service_ = nullptr;
    MtqQelServiceInterface gyro_;
    MtqMailboxClient<4> intervalClient_{nullptr};  // on the service's gyro-interval channel
    MtqGyroConditionedBuffer buffer_;
    MtqDispatcherListener demand_{&mtq_channels::gyroConditioned};
};
