// The elevation service, a motion registry object on "zma": pressure
// samples through the filter into altitude while somebody listens to the
// elevation channel; at every step record the floors, the gain and the
// 32-byte elevation record; the pressure report (packet 52), the gain
// report (23) and the elevation alarms (5) to the host.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/channels.h"
#include "alwayson/motion/core/registry.h"
#include "alwayson/motion/elevation/elevation_core.h"

struct __attribute__((packed)) MtqFilteredPressure {
    uint64_t time;
    float pressure;
};
using MtqFilteredPressureBuffer = MtqSampleBuffer<MtqFilteredPressure, 3>;

namespace mtq_channels {
// The elevation service's filtered pressures (no buffer before it starts).
extern MtqDispatcher filteredPressure;
extern MtqFilteredPressureBuffer* filteredPressureBuffer;
}  // namespace mtq_channels

class MtqElevationModule final : public MtqRegistryEntry {
public:
    void start(RunLoop* zma, MtqQelService* service) override;
    void command(const uint8_t* record) override;

    void setEnabled(bool on);
    void setStreamBDemand(bool on);
    bool enabled() const { return enabled_; }

    MtqElevationCore core;
    uint64_t inactivityStart = ~0ull;
    uint8_t alwaysOnPressure = 0;
    uint8_t gainReports = 0;
    uint32_t lastSentGain = 0;
    uint8_t undelivered = 0;
    uint64_t lastWake = 0;
    uint64_t command30Time = 0;
    uint32_t command30Value = 0;

private:
    static uint32_t onPressure(void* self, RunLoopEventSource*);
    static uint32_t onActivity(void* self, RunLoopEventSource*);
    static uint32_t onStepRecord(void* self, RunLoopEventSource*);
    static uint32_t onSubscribersChanged(void* self, RunLoopEventSource*);
    static uint32_t ignore(void*, RunLoopEventSource*) { return 0; }
    static void alarm(void* self, uint32_t trigger);
    bool hostOn() const;
    void sendPressure(const MtqPressureOutput& out);
    void sendGain();

    MtqQelService* service_ = nullptr;
    bool enabled_ = false, started_ = false;
    uint8_t demandWanted_ = 0;
    MtqQueueClient<MtqPressureSample, kMtqPressureRing> pressure_{&mtq_channels::pressureA,
                                                                  &mtq_channels::pressureABuffer};
    MtqMailboxClient<120> activity_{&mtq_channels::activity};
    MtqMailboxClient<64> steps_{&mtq_channels::stepCount};
    MtqMailboxClient<16> streamB_{&mtq_channels::pressureB};
    MtqDispatcherListener consumers_{&mtq_channels::elevation};
    MtqFilteredPressureBuffer filtered_;
};
