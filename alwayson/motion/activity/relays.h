// The motion state's records on their way to the host: the activity
// change filter republishes an activity record when its summary changed or
// the host is on; the step output relay republishes step records and holds
// back repeats while the host sleeps, unless an elevation record came in
// between. Each reads its input while somebody wants its output, so the
// motion state runs on the host's demand.
#pragma once
#include <stdint.h>

#include "alwayson/motion/activity/activity_summary.h"
#include "alwayson/motion/core/channels.h"
#include "alwayson/motion/core/registry.h"

namespace mtq_channels {
// The host-facing activity and step records ("zma" reads them).
extern MtqDispatcher changedActivity, hostStepCount;
}  // namespace mtq_channels

// The summary fields that make two activity records differ.
bool mtq_same_summary(const uint8_t* a, const uint8_t* b);

class MtqActivityChangeFilter final : public MtqRegistryEntry {
public:
    void start(RunLoop* zma, MtqQelService* service) override;

    uint8_t stored[sizeof(MtqActivitySummary)] = {};

private:
    static uint32_t onActivity(void* self, RunLoopEventSource*);
    static uint32_t onDemand(void* self, RunLoopEventSource*);

    MtqQelService* service_ = nullptr;
    MtqMailboxClient<120> activity_{&mtq_channels::activity};
    MtqDispatcherListener demand_{&mtq_channels::changedActivity};
};

class MtqStepRelay final : public MtqRegistryEntry {
public:
    void start(RunLoop* zma, MtqQelService* service) override;

    uint8_t held[64] = {};
    uint64_t lastPublished = 0;
    uint8_t countdown = 0;

private:
    static uint32_t onStep(void* self, RunLoopEventSource*);
    static uint32_t onElevation(void* self, RunLoopEventSource*);
    static uint32_t onDemand(void* self, RunLoopEventSource*);

    MtqQelService* service_ = nullptr;
    MtqMailboxClient<64> steps_{&mtq_channels::stepCount};
    MtqNotifyClient elevation_{&mtq_channels::elevation};
    MtqDispatcherListener demand_{&mtq_channels::hostStepCount};
};
