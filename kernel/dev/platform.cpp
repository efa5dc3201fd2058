// Platform device (ZIV_dev_platform, "platform"): the root of the image's
// devices. Start hands the wrapper register block out to the wrapper's
// devices, starts the built-in devices in a fixed order, builds the
// mailbox route and the endpoints, and opens the duty-cycle window;
// hibernate and resume bracket the low-power states.
//
// Contract: start (ops 1 and 3) runs once on the start-up context before
// the endpoints' interrupts are enabled and answers the first failing
// status: 0x8000000A for a window that cannot be mapped, 0x80000005 out of
// memory, 0x80000009 once route 0 exists (a repeated start then touches no
// device), or a device's own start status. Hibernate and resume run on the
// power thread with interrupts masked and always answer 0.
#include "dev/intc.h"
#include "dev/power_view.h"
#include "dev/tyxo.h"
#include "mbox/endpoint.h"
#include "mbox/mailbox.h"
#include "platform/duty_cycle.h"
#include "startup/patchbay.h"
#include "time/time_devices.h"
#include "ziv/platform_device.h"
#include "ziv/timer.h"
#include "ziv/vm.h"

namespace {

constexpr uint32_t kPlatformSlots = 3;

constexpr uint64_t kWrapperBase = 0x24A400000ull;
constexpr uint64_t kWrapperBytes = 0x6C000;
constexpr uint64_t kPatchedWrapperBytes = 0x8000;  // a patched wrapper without a static size
constexpr uint64_t kCoreBase = 0x24A000000ull;
constexpr uint64_t kCoreBytes = 0x160000;
constexpr uint64_t kIoWindowBase = 0x24A000000ull;
constexpr uint64_t kIoWindowBytes = 0x3000000;

constexpr uint64_t kMailboxOffset = 0x4000;
constexpr uint64_t kOutboxDoorbellOffset = 0x8000;

constexpr uint32_t kSleepModeWithoutFlag = 2;
// States up to this one, entered or left during an idle sleep, keep the
// wrapper powered: its controller and configuration are left alone.
constexpr uint64_t kLastWrapperKeepingState = 9;

_ziv_platform_device* as_platform(_ziv_device* device) { return reinterpret_cast<_ziv_platform_device*>(device); }

ziv_status_t control(_ziv_device* device, uint32_t op, uint64_t argument) {
    return ZIV_DEVICE_CONTROL(device, op, argument, nullptr);
}

// ---- start ----

// Step 1: the devices that live in the zero-fill area get their tables.
void bind_zero_fill_devices(void) {
    _ziv_tyxo_install();
    ZIV_dev_tyxo_set_tunables(nullptr, 0);  // the `_ziv_tunables` section
    _ziv_tyxo_config_install();
    _ziv_kic_install();
    _ziv_timebase_install();
    _ziv_decrementer_install();
}

// Step 2: the host may have moved the wrapper and the core block.
void take_patched_addresses(_ziv_platform_device* p) {
    uint64_t wrapper = ziv_patch_read(_ziv_patch_ZIV_cpu_wrapper_physical_address);
    if (wrapper != 0)
        ZIV_dev_configure_mmio(&p->base, wrapper, p->base.rdi.size ? p->base.rdi.size : kPatchedWrapperBytes);
    // Once mapped, the record's base is virtual: the physical window given
    // out before stays.
    if (!ZIV_dev_is_mapped(&p->base)) {
        p->wrapper_physical = p->base.rdi.base;
        p->wrapper_bytes = p->base.rdi.size;
    }
    uint64_t core = ziv_patch_read(_ziv_patch_ZIV_cpu_physical_address);
    if (core != 0) p->core_physical_address = core;
}

// Step 3.
void hand_out_wrapper_window(const _ziv_platform_device* p) {
    uint64_t base = p->wrapper_physical;
    ZIV_dev_configure_mmio(ZIV_dev_tyxo_config, base, p->wrapper_bytes);
    ZIV_dev_configure_mmio(ZIV_dev_wrapper_icu, base, p->wrapper_bytes);
    ZIV_dev_configure_mmio(ZIV_DEV_WRAPPER_INBOX, base + kMailboxOffset, 0);
    ZIV_dev_configure_mmio(ZIV_DEV_WRAPPER_OUTBOX, base + kMailboxOffset, 0);
    ZIV_mailbox_configure_doorbell(ZIV_DEV_WRAPPER_OUTBOX, base + kOutboxDoorbellOffset, 0);
}

// Step 4: the I/O window first, so that the device windows inside it share
// its mapping.
ziv_status_t map_windows(_ziv_platform_device* p) {
    if (p->io_window_size == 0) {
        p->io_window_base = ziv_patch_read(_ziv_patch_ZIV_io_base);
        p->io_window_size = ziv_patch_read(_ziv_patch_ZIV_io_size);
    }
    if (p->io_window_size != 0 && _ziv_vm_map_region(p->io_window_base, p->io_window_size) == 0)
        return ZIV_ST_DEVICE_FAULT;
    if (ZIV_dev_map_registers(&p->base) != ZIV_ST_OK) return ZIV_ST_DEVICE_FAULT;
    return ZIV_ST_OK;
}

// Step 5.
void configure_wrapper(const _ziv_platform_device* p) {
    auto* config = reinterpret_cast<_ziv_tyxo_config_device*>(ZIV_dev_tyxo_config);
    config->sleep_config_a = p->sleep_config_a;
    config->sleep_config_b = p->sleep_config_b;
    config->deep_sleep_enable = p->deep_sleep_enable;
    config->sleep_mode = p->sleep_mode != kSleepModeWithoutFlag;
}

ziv_status_t start_built_in_devices(void) {
    _ziv_device* const order[] = {
        ZIV_dev_tyxo_config, ZIV_dev_wrapper_icu,   ZIV_DEV_TIMEBASE,       ZIV_dev_armv8_decrementer,
        ZIV_dev_timesync_0,  ZIV_DEV_WRAPPER_INBOX, ZIV_DEV_WRAPPER_OUTBOX,
    };
    for (_ziv_device* device : order) {
        ziv_status_t status = control(device, ZIV_DEV_START, 0);
        if (ZIV_ST_IS_ERROR(status)) return status;
    }
    return ZIV_ST_OK;
}

// Step 6.
ziv_status_t start_tyxo(const _ziv_platform_device* p) {
    if (p->core_physical_address != 0) ZIV_dev_configure_mmio(ZIV_dev_tyxo, p->core_physical_address, kCoreBytes);
    ziv_status_t status = control(ZIV_dev_tyxo, ZIV_DEV_START, 0);
    return ZIV_ST_IS_ERROR(status) ? status : ZIV_ST_OK;
}

// The platform's devices follow the power state through hibernate and
// resume; nothing else of the platform changes with it.
void platform_power_callback(void*, uint32_t, uint32_t) {}

// Step 10.
void open_duty_cycle_window(_ziv_platform_device* p) {
    ziv_duty_start_window(p->duty_cycle_windows);
    ZIV_power_register_callback(platform_power_callback, p);
}

ziv_status_t start(_ziv_platform_device* p) {
    // Re-running the device starts on a live system would stop the
    // decrementer and reload the timebase offset, only to fail at the route.
    if (_ziv_mbi_routes[0] != nullptr) return ZIV_ST_ALREADY_EXISTS;
    bind_zero_fill_devices();
    take_patched_addresses(p);
    hand_out_wrapper_window(p);
    ziv_status_t status = map_windows(p);
    if (status != ZIV_ST_OK) return status;
    configure_wrapper(p);
    status = start_built_in_devices();
    if (status != ZIV_ST_OK) return status;
    status = start_tyxo(p);
    if (status != ZIV_ST_OK) return status;
    status = ziv_endpoints_start(p->endpoints, ZIV_DEV_WRAPPER_INBOX, ZIV_DEV_WRAPPER_OUTBOX);
    if (status != ZIV_ST_OK) return status;
    open_duty_cycle_window(p);
    return ZIV_ST_OK;
}

// ---- hibernate and resume ----

// An idle sleep into or out of a shallow state keeps the wrapper powered.
bool wrapper_keeps_state(uint64_t state) { return state <= kLastWrapperKeepingState && ziv_power_targets_sleep(); }

ziv_status_t hibernate(uint64_t state) {
    control(ZIV_dev_timesync_0, ZIV_DEV_HIBERNATE, state);
    if (!wrapper_keeps_state(state)) {
        control(ZIV_dev_wrapper_icu, ZIV_DEV_HIBERNATE, state);
        control(ZIV_dev_tyxo_config, ZIV_DEV_HIBERNATE, 0);
    }
    control(ZIV_dev_tyxo, ZIV_DEV_HIBERNATE, state);
    return ZIV_ST_OK;
}

ziv_status_t resume(uint64_t state) {
    control(ZIV_dev_tyxo, ZIV_DEV_RESUME, state);
    if (!wrapper_keeps_state(state)) {
        control(ZIV_dev_tyxo_config, ZIV_DEV_RESUME, 0);
        control(ZIV_dev_wrapper_icu, ZIV_DEV_RESUME, 0);
    }
    control(ZIV_dev_timesync_0, ZIV_DEV_RESUME, state);
    return ZIV_ST_OK;
}

ziv_status_t platform_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    switch (op) {
        case ZIV_DEV_START:
        case ZIV_DEV_RESTART: return start(as_platform(device));
        case ZIV_DEV_STOP: return ZIV_ST_OK;
        case ZIV_DEV_HIBERNATE: return hibernate(argument);
        case ZIV_DEV_RESUME: return resume(argument);
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, kPlatformSlots, argument, out);
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

}  // namespace

extern "C" {

__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_platform_dispatch[kPlatformSlots] = {
    reinterpret_cast<ziv_method_t>(&platform_control),
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),
};

// The always-on image's platform.
_ziv_platform_device ZIV_platform = {
    {ZIV_dev_platform_dispatch, {kWrapperBase, kWrapperBytes, 0}},
    kCoreBase,
    kIoWindowBase,
    kIoWindowBytes,
    4,   // sleep configuration A
    10,  // sleep configuration B
    0,   // sleep mode
    1,   // deep-sleep enable
    0,   // duty-cycle windows: the default
    &ZIV_platform_mbi_config,
    0,
    0,
};

_ziv_device* const ZIV_dev_platform = &ZIV_platform.base;

}  // extern "C"
