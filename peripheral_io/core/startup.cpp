// The image's start-up, in the order the kernel needs it: the platform
// first, the endpoints registered before anything can message them, the
// power callbacks and crash section before the host can change power or
// crash us, and the thread "main" adopting the start-up flow last.
#include "kernel/dev/intc.h"
#include "kernel/startup/patchbay.h"
#include "kernel/time/time_devices.h"
#include "peripheral_io/core/crash_section.h"
#include "peripheral_io/core/ktr_calls.h"
#include "peripheral_io/core/service_loop.h"
#include "ziv/crashlog.h"
#include "ziv/interrupts.h"
#include "ziv/mbi.h"
#include "ziv/mgmt.h"
#include "ziv/platform_device.h"
#include "ziv/power.h"
#include "ziv/thread.h"

namespace vorio {

namespace {

constexpr uint64_t kWrapperWindowBytes = 0x80000;
constexpr uint64_t kResetAllLines = ~0ull;
constexpr uint32_t kMailboxLogEntries = 64;
constexpr uint32_t kKtrRecords = 1024;
constexpr uint32_t kKtrTimeType = 1;
constexpr uint32_t kMainPriority = 15;

void adoptedEntry(void*) {}

void startKtr() {
    ZIV_ktr_init(kKtrRecords, ZIV_dev_ktr_mbi);
    ZIV_ktr_set_time_type(kKtrTimeType);
}

}  // namespace

void platformInit() {
    uint64_t cpu = ziv_patch_read(_ziv_patch_ZIV_cpu_physical_address);
    uint64_t wrapper = ziv_patch_read(_ziv_patch_ZIV_cpu_wrapper_physical_address);
    // A record the loader left at 0 keeps the platform record's own value.
    if (wrapper) ZIV_dev_configure_mmio(ZIV_dev_platform, wrapper, kWrapperWindowBytes);
    if (cpu) ZIV_platform.core_physical_address = cpu;
    ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr);
    // The reset masks the timer's line the platform start enabled: the
    // timer's device takes it back (no timer is armed yet), or no kernel
    // timer would fire again.
    ZIV_DEVICE_CONTROL(ZIV_dev_wrapper_icu, ZIV_INTC_OP_RESET, kResetAllLines, nullptr);
    ZIV_DEVICE_CONTROL(ZIV_dev_armv8_decrementer, ZIV_DEV_START, 0, nullptr);
    ZIV_mbi_endpoint_attach(kMessageEndpoint, onEndpointMessage, nullptr);
}

void registerCallbacks() {
    ZIV_power_register_callback(onPowerStateTunables, nullptr);
    ZIV_power_register_callback(onPowerStateService, nullptr);
}

void vorioMain() {
    platformInit();
    registerEndpoints();
    _ziv_scheduler_init();
    ZIV_enable_all_interrupts();
    registerCallbacks();
    ZIV_power_enable(false);
    ZIV_crashlog_register_handler(kCrashSectionTag, kCrashSectionFlags, writeCrashSection, nullptr);
    ZIV_mbi_log_create(0, kMailboxLogEntries);
    startKtr();
    ZIV_thread_create("main", adoptedEntry, nullptr, nullptr, 0, kMainPriority);
    ZIV_mgmt_wait_for_services();
    serviceLoop(gEndpointTable);
}

}  // namespace vorio
