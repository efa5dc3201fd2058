// The GPU's idle and sleep side: the background loop's idle decision, the
// power requests of bits 26-29, stopping the data masters before a
// power-down, the idle timer, and the kernel's sleep and nap callbacks.
#pragma once
#include <stdint.h>

#include "ziv/semaphore.h"
#include "ziv/timer.h"

// Hardware-configuration words of the idle side (our layout).
constexpr uint32_t kHwPowerManaged = 0x780, kHwIdleOff = 0x784, kHwIdleTicks = 0x788, kHwIdleTimeMs = 0x790;
// The power block's state kept over the processor's sleep (our layout):
// configuration words for the restore register's value and the low-power
// control byte; the power block's restore register, control word (bits
// 1-2 the sleep entry's) and low-power control byte.
constexpr uint32_t kHwHolvoRestoreValue = 0x7E0, kHwHolvoLowPower = 0x7E4;
constexpr uint32_t kHolvoRestoreRegister = 0x6000, kHolvoControl = 0x6008, kHolvoLowPowerByte = 0x600C;
constexpr uint32_t kHolvoSleepEntryBits = 0x6;
// GPU power-state bits beside state.h's.
constexpr uint32_t kGpuDownRequested = 0x8, kGpuOffForSleep = 0x10, kGpuStopRequested = 0x20, kGpuSleepRequested = 0x40;

struct vrez_idle {
    uint32_t ticks;        // idle decisions seen idle in a row
    uint32_t stop[3];      // per data master: told to stop before a power-down
    uint32_t idle_marked;  // the power record marked idle
    uint64_t idle_since;
    uint32_t idle_timer_armed;
    uint32_t busy_refs;  // power-busy references held (nap prevention)
    uint32_t nap_veto;
    uint64_t sleep_requested_at;
    uint32_t power_downs;  // idle power-downs taken
    uint32_t holvo_awake;  // the power block is awake (cleared as the core sleeps)
};
extern vrez_idle vrez_idle_state;
extern _ziv_timer_call vrezIdleTimer;
extern _ziv_semaphore vrezSleepReadySemaphore;

bool vrezPowerManaged();
void vrezStopAllDataMasters();
void vrezArmIdleTimer();
void vrezIdleTimerCancel();
// Power commands of the idle side (2, 4, 5, 9, 16); false for others.
bool vrezPowerIdleCommand(uint32_t command);
// Registers the kernel power callbacks and marks the power block awake
// (power command 0).
void vrezPowerCallbacksRegister();
// The configured low-power control byte written to the power block.
void vrezHolvoLowPowerWrite();
// False once the background thread has asked for the GPU on again (a kick
// between its power-down request and the power thread's turn): the power
// thread then leaves the GPU powered.
bool vrezPowerDownWanted();
void VrezHALHolvoSleep(void* context, uint32_t old_state, uint32_t new_state);
void vrezSleepExitRestore(void* context, uint32_t old_state, uint32_t new_state);
