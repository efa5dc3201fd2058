// Before the background thread asks for a power-down: the idle periods
// opened and published, the parameter-buffer slots synced, the sampler
// stopped.
#include "graphics/core/events.h"
#include "graphics/core/state.h"
#include "graphics/host/host_layout.h"
#include "graphics/host/init_data.h"
#include "graphics/hw/registers.h"
#include "graphics/mmu/context.h"
#include "graphics/power/power.h"
#include "graphics/stats/utilization.h"

namespace {
constexpr uint32_t kPbSync = 0x16870, kSyncBudgetTicks = 250 * kVrezTicksPerUs;
constexpr uint32_t kSlotWords[5] = {0, 1, 3, 4, 5};
constexpr uint32_t kSamplerStopBit = 1u << 1;
}  // namespace

void vrezSlotLimitWordsReset() {
    for (uint32_t w : kSlotWords) vrezParameterBufferCurrent[w] = vrez_pb::kNoSlot;
}

void vrezPowerPrepareOff() {
    for (uint32_t d = 0; d < kVrezDataMasters; ++d) vrezUtilizationIdleStart(d);
    vrezUtilizationPublish();
    ZIV_lock_lock(&vrezRegisterLock);
    vrezGpuWrite32(kPbSync, 3);
    uint64_t deadline = vrezTicks() + kSyncBudgetTicks;
    while ((vrezGpuRead32(kPbSync) & 1) && vrezTicks() <= deadline) vrezSpin();
    vrezSlotLimitWordsReset();
    ZIV_lock_unlock(&vrezRegisterLock);
    vrez.sampling_active = 0;
    __atomic_store_n(&vrezSamplerEvents, 0u, __ATOMIC_SEQ_CST);
    vrezPostEvent(&vrezSamplerEvents, kSamplerStopBit);
    ZIV_semaphore_wait(&vrezSamplerStoppedSemaphore);
}
