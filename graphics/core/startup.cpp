// The image's main: the platform and the kernel's power service, the boot
// context become "zelk_background", the host's init data, the spine's state,
// the four other threads, the endpoint-33 handler, the first power command,
// then the background loop.
#include <string.h>

#include "graphics/core/events.h"
#include "graphics/core/grafel.h"
#include "graphics/core/later.h"
#include "graphics/core/state.h"
#include "graphics/host/host_messages.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/hw/command_path.h"
#include "graphics/hw/registers.h"
#include "graphics/kick/kick.h"
#include "graphics/mmu/context.h"
#include "graphics/mmu/halq.h"
#include "graphics/stats/utilization.h"
#include "kernel/startup/patchbay.h"
#include "time/time_devices.h"
#include "dev/intc.h"
#include "ziv/cache.h"
#include "ziv/exception.h"
#include "ziv/interrupts.h"
#include "ziv/mbi.h"
#include "ziv/platform_device.h"
#include "ziv/power.h"
#include "ziv/thread.h"

void vrezPrintBootBanner();
[[noreturn]] void vrezRecoveryLoop();
ziv_status_t vrezExceptionCacheClean(ziv_exception_frame* frame, uint32_t kind);

namespace {

constexpr uint32_t kBackgroundPriority = 15, kRecoveryPriority = 18, kInterruptPriority = 17, kPowerPriority = 16,
                   kSamplerPriority = 2;
constexpr size_t kThreadStackBytes = 4096;
constexpr uint64_t kWrapperWindowBytes = 0x80000;
constexpr uint32_t kMessageLogEntries = 64;
constexpr uint32_t kExceptionKinds[] = {1, 3, 4, 10};
constexpr uint32_t kProgressTimerBit = 0x40000000;
constexpr uint32_t kTicksPerUs = 24;

}  // namespace

void vrezStartPlatform() {
    uint64_t cpu = ziv_patch_read(_ziv_patch_ZIV_cpu_physical_address);
    uint64_t wrapper = ziv_patch_read(_ziv_patch_ZIV_cpu_wrapper_physical_address);
    if (wrapper) ZIV_dev_configure_mmio(ZIV_dev_platform, wrapper, kWrapperWindowBytes);
    if (cpu) ZIV_platform.core_physical_address = cpu;
    ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr);
    ZIV_DEVICE_CONTROL(ZIV_dev_wrapper_icu, ZIV_INTC_OP_RESET, ~0ull, nullptr);
    ZIV_DEVICE_CONTROL(ZIV_dev_armv8_decrementer, ZIV_DEV_START, 0, nullptr);
}

namespace {

void adopted_entry(void*) {}
void recovery_entry(void*) { vrezRecoveryLoop(); }
void interrupt_entry(void*) { vrezEventLoop(vrez_threads[kVrezInterrupt]); }
void power_entry(void*) { vrezEventLoop(vrez_threads[kVrezPower]); }
void sampler_entry(void*) { vrezEventLoop(vrez_threads[kVrezSampler]); }

void register_exception_hook() {
    for (uint32_t kind : kExceptionKinds) ZIV_register_exception_handler(vrezExceptionCacheClean, kind);
}

void reset_spine() {
    ZIV_lock_init(&vrezTraceLock);
    ZIV_lock_init(&vrezRegisterLock);
    ZIV_lock_init(&vrezCounterLock);
}

void prepare_progress_timer() {
    vrezProgressTimer = {};
    vrezProgressTimer.callback = vrezTimerToEvent;
    vrezProgressTimer.argument = reinterpret_cast<void*>(uintptr_t(kProgressTimerBit));
    vrezProgressPeriodUs = vrez_host.progress_interval / kTicksPerUs;
}

void create_threads() {
    for (vrez_event_thread& t : vrez_threads) ZIV_semaphore_init(&t.pause.ack);
    ZIV_semaphore_init(&vrezPowerOnSemaphore);
    ZIV_semaphore_init(&vrezSamplerStoppedSemaphore);
    vrezRecoveryThread =
        ZIV_thread_create("zelk_recovery", recovery_entry, nullptr, nullptr, kThreadStackBytes, kRecoveryPriority);
    vrezInterruptThreadHandle =
        ZIV_thread_create("zelk_interrupt", interrupt_entry, nullptr, nullptr, kThreadStackBytes, kInterruptPriority);
    vrezPowerThreadHandle =
        ZIV_thread_create("zelk_power", power_entry, nullptr, nullptr, kThreadStackBytes, kPowerPriority);
    vrezSamplerThreadHandle =
        ZIV_thread_create("zelk_sampler", sampler_entry, nullptr, nullptr, kThreadStackBytes, kSamplerPriority);
}

// Before the loop's first wait: work the host left from before a restart
// is picked up at once, else the power thread hears that the GPU is idle.
void first_pass() {
    bool in_flight = false;
    for (uint32_t d = 0; d < 3; ++d) {
        volatile uint32_t* count = vrezRuntimeField<uint32_t>(vrez_layout::kInFlight + 4 * d);
        in_flight |= count && *count != 0;
    }
    if (vrezHostRingsPending() || in_flight) {
        vrezUtilizationEndIdle();
        vrezHALSecureCacheFlush();
        vrezPostEvent(&vrezBackgroundEvents, bit(0) | bit(1) | bit(2));
    } else {
        vrezPostEvent(&vrezPowerEvents, bit(kPowerIdleStart));
    }
}

}  // namespace

void vrez_main() {
    _ziv_scheduler_init();
    vrezStartPlatform();
    ZIV_power_enable(false);
    ZIV_enable_all_interrupts();
    ZIV_mbi_log_create(vrez_layout::kMsgEndpoint, kMessageLogEntries);
    memset(vrez_host.init_area, 0, sizeof vrez_host.init_area);
    vrezBackgroundThread =
        ZIV_thread_create("zelk_background", adopted_entry, nullptr, nullptr, 0, kBackgroundPriority);
    vrezHalqSetup();
    vrezHostWindowMap();
    vrezFetchInitData();
    volatile uint32_t* initialised = vrezSecondField<uint32_t>(vrez_layout::kFirmwareInitialised);
    *initialised = 0;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    reset_spine();
    register_exception_hook();
    vrezCopyRegisterWindows();
    vrezPrintBootBanner();
    vrezStartupValues();
    vrezCopyCounterSelection();
    vrezGpuInterruptsSetup();
    vrezUtilizationInit(vrezRuntimePointer(vrez_layout::kUtilization, sizeof(vrez_layout::UtilizationBlock)));
    vrezRangeSlotsReset();
    vrezSchedulerReset();
    vrez.initialised = 1;
    for (vrez_event_thread& t : vrez_threads) __atomic_store_n(t.word, 0u, __ATOMIC_SEQ_CST);
    vrez.gpu_power_state = kGpuPowerOff;
    vrez.interrupt_power_state = kIntPowerOff;
    *initialised = 1;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    VrezParameterBufferSlotsReset(1);
    prepare_progress_timer();
    create_threads();
    ZIV_mbi_endpoint_attach(vrez_layout::kIntsEndpoint, vrezHostInterruptHandler, nullptr);
    vrezPostEvent(&vrezPowerEvents, bit(kPowerFirstCommand));
    first_pass();
    vrezEventLoop(vrez_threads[kVrezBackground]);
}
