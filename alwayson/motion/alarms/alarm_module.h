// The motion alarms, a registry object on "zma": it follows the motion
// state's record of every batch and sends one alarm packet (kind 5) for an
// armed trigger once its condition has held for the armed duration,
// waking the host first when it sleeps.
#pragma once
#include <stdint.h>

#include "alwayson/motion/alarms/alarm_table.h"
#include "alwayson/motion/core/channels.h"
#include "alwayson/motion/core/registry.h"

class MtqAlarmModule final : public MtqRegistryEntry {
public:
    MtqAlarmModule();
    void start(RunLoop* zma, MtqQelService* service) override;

    MtqAlarmTable table;

private:
    static uint32_t onMotionState(void* self, RunLoopEventSource*);

    MtqQelService* service_ = nullptr;
    MtqMailboxClient<kMtqMotionStateBytes> state_{&mtq_channels::activityStream};
};

// The one alarm module, for the set-alarm command (null before it exists).
MtqAlarmModule* mtq_alarm_module();
