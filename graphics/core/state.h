// Firmware-wide state words that several parts read: the GPU's power state
// as the background and power threads keep it, the interrupt side's, the
// fault latch and the recovery flag, the locks of the spine.
#pragma once
#include <stdint.h>

#include "ziv/lock.h"
#include "ziv/semaphore.h"
#include "ziv/timer.h"

constexpr uint32_t kGpuPowerOn = 2, kGpuPowerOff = 4, kGpuPowerDownPending = 0x40, kGpuPowerRestart = 16;
constexpr uint32_t kIntPowerOn = 2, kIntPowerOff = 4, kIntPowerDownPending = 8;

struct vrez_state {
    uint32_t initialised;      // the firmware's own flag (start-up step 13)
    uint32_t gpu_power_state;  // 4 off
    uint32_t interrupt_power_state;
    uint32_t restarted;  // set by a discarding resume, cleared by the next power-up
    volatile uint32_t fault_latched;
    volatile uint32_t recovery_in_progress;
    uint32_t gpu_clusters;
    uint32_t sampling_active;
    uint32_t fault_mask;
};
extern vrez_state vrez;

// The spine's locks: trace, register access, counters (zeroed at start-up
// step 7) and the GPU lock (free from the start).
extern _ziv_lock vrezTraceLock, vrezRegisterLock, vrezCounterLock, vrezGpuLock;
// Holds a kernel lock for a scope; a thread that holds it already (the
// interrupt thread's whole dispatch holds the GPU lock) keeps holding it
// afterwards.
class vrez_hold {
public:
    explicit vrez_hold(_ziv_lock& lock) : lock_(lock), taken_(ZIV_lock_lock(&lock) == ZIV_ST_OK) {}
    ~vrez_hold() {
        if (taken_) ZIV_lock_unlock(&lock_);
    }
    vrez_hold(const vrez_hold&) = delete;
    vrez_hold& operator=(const vrez_hold&) = delete;

private:
    _ziv_lock& lock_;
    bool taken_;
};
// The event-ring lock shared by the statistics and event rings: a word
// taken by compare-and-swap, blocking in thread context through the kernel
// lock it stands for.
extern _ziv_lock vrezEventRingLock;

extern _ziv_semaphore vrezPowerOnSemaphore, vrezSamplerStoppedSemaphore;
extern _ziv_timer_call vrezProgressTimer;
extern uint64_t vrezProgressPeriodUs;

// Thread context with interrupts open: may block.
bool vrezMayBlock();
