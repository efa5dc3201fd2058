// The host-visible log rings: the firmware log (six channels) and the trace
// ring, and the doorbell that tells the host a ring has news.
#pragma once
#include <stdint.h>

void vrezDoorbell();
void vrezFirmwareLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Recovery detaches the log's send hook (lines queue) and attaches it
// again (one doorbell for what queued).
void vrezLogHookDetach();
void vrezLogHookAttach();
void vrezTraceEvent(uint32_t code, uint32_t argument0, uint64_t argument1, uint64_t argument2, uint64_t argument3,
                    uint64_t argument4);
// The caller's log channel: 0 interrupt thread, 1 background (and any
// other), 2 sampler, 3 power, 4 recovery, 5 exception or interrupt context.
uint32_t vrezLogChannel();
// Lines the log dropped because the host had not read (all channels), and
// trace events dropped.
extern uint32_t vrezLogDropped, vrezTraceDropped;

constexpr uint32_t kTraceOverflowCode = 284;
constexpr uint32_t kTraceFullWaitTicks = 264000;
