// The pressure source: compensated pressure samples on two streams (records
// 196 and 213 of the pressure sensor), the sensor run at 40 ms while any
// consumer listens, and slowed to one second after the device stays still
// (5 s, or 60 s with the always-on pressure sensor configured).
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/channels.h"
#include "alwayson/motion/core/registry.h"
#include "alwayson/motion/service/sensor_interface.h"

class MtqPressureSource : public MtqRegistryEntry {
public:
    MtqPressureSource(MtqDispatcher* activity, MtqDispatcher* bias);
    void start(RunLoop* zma, MtqQelService* service) override;
    void command(const uint8_t* record) override;

    enum : uint32_t { kOff = 0, kSlow = 1, kFast = 2 };
    uint32_t rateState() const { return rateState_; }
    bool togglingAllowed() const { return togglingAllowed_; }

    static void onData(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t, const void* data,
                       uint64_t length, uint32_t);

private:
    static uint32_t evaluateDemand(void* self, RunLoopEventSource*);
    static uint32_t decideRate(void* self, RunLoopEventSource*);
    static uint32_t updateBias(void* self, RunLoopEventSource*);
    void setRate(uint32_t interval);

    uint32_t rateState_ = kOff;
    uint64_t lastChange_ = 0;
    uint64_t slowHold_ = 5000000;
    MtqQelServiceInterface sensor_;
    float gain_ = 0, offset_ = 0, temperatureLimit_ = 3.4028235e38f;
    uint8_t active_ = 0;
    uint8_t togglingAllowed_ = 1;
    uint8_t alwaysOn_ = 0;
    MtqPressureBuffer streamA_;
    MtqMailboxClient<120> activityClient_;
    MtqDispatcherListener streamAListener_{&mtq_channels::pressureA};
    MtqPressureBuffer streamB_;
    MtqDispatcher* streamBDemand_ = &mtq_channels::pressureB;
    MtqMailboxClient<16> biasClient_;
};
