// Decrementer ("armv8_decrementer"): the generic timer's physical
// down-counter and its interrupt. Arming programs one interval; when it ends
// the expiry callback runs once, in interrupt context. The counter holds 31
// bits, so longer intervals are programmed in pieces and the callback runs
// only after the last one. Arm and stop may be called from any context;
// conversions round up, so an interval is never cut short.
//
// Multi-CPU builds: CPU 0's timer carries the timer list. An arm on another
// CPU records its deadline and rings CPU 0, which programs the earlier of
// that deadline and the one it has; an expiry that comes early finds nothing
// due and the timer list programs its first deadline again.
#include "arch/cpu.h"
#include "dev/intc.h"
#include "sched/sched.h"
#include "time/time_devices.h"
#include "time/timebase_device.h"
#include "ziv/abort.h"
#include "ziv/interrupts.h"

namespace {

constexpr uint32_t kUsPerSecond = 1000000u;
constexpr uint64_t kLongestPiece = 0x7FFFFFFF;
constexpr uint64_t kCtlEnable = 1;
// A stop another CPU hands over; any deadline asked for after it replaces it.
constexpr uint64_t kRemoteStop = UINT64_MAX;
// CPU 0's generic timer reaches the wrapper controller as timer group 0.
constexpr uint32_t kDefaultLine = ZIV_INTC_ID(ZIV_INTC_KIND_TIMER, 0);
constexpr uint32_t kSoftwareLineFlags = 512;

struct decrementer_device {
    _ziv_device base;
    uint32_t line;
    uint32_t second_line;  // 0: the expiry runs in the hardware line's handler
    uint32_t frequency;
    uint32_t ticks_per_us;
    ziv_timer_expiry_t expiry;
    void* expiry_argument;
    uint64_t rest;  // ticks of the requested interval not yet programmed
#if ZIV_CONFIG_NUM_CPUS > 1
    uint64_t deadline;         // counter value at which CPU 0's interval ends (0: none)
    uint64_t remote_deadline;  // asked for by another CPU, not yet programmed (0: none)
#endif
};

decrementer_device s_decrementer;

decrementer_device* as_decrementer(_ziv_device* device) { return reinterpret_cast<decrementer_device*>(device); }

void counter_off(void) { ziv_cpu_sysreg_write(ZIV_SYSREG_CNTP_CTL_EL0, 0); }
bool counter_running(void) { return (ziv_cpu_sysreg_read(ZIV_SYSREG_CNTP_CTL_EL0) & kCtlEnable) != 0; }

void record_frequency(decrementer_device* instance, uint32_t frequency) {
    instance->frequency = frequency;
    instance->ticks_per_us = ziv_whole_ticks_per_us(frequency);
}

void stop_timer(decrementer_device* instance) {
#if ZIV_CONFIG_NUM_CPUS > 1
    // The counter and its record are CPU 0's: another CPU hands the stop
    // over, as it does an arm.
    if (ziv_this_cpu() != 0) {
        __atomic_store_n(&instance->remote_deadline, kRemoteStop, __ATOMIC_RELEASE);
        ziv_smp_signal_timer();
        return;
    }
#endif
    counter_off();
    instance->rest = 0;
}

#if ZIV_CONFIG_NUM_CPUS > 1
uint64_t counter_now(void) { return ziv_cpu_sysreg_read(ZIV_SYSREG_CNTPCT_EL0); }

// True when the arm was handed to CPU 0.
bool arm_elsewhere(decrementer_device* instance, uint64_t ticks) {
    if (ziv_this_cpu() == 0) {
        instance->deadline = counter_now() + ticks;
        return false;
    }
    uint64_t deadline = counter_now() + ticks;
    uint64_t pending = __atomic_load_n(&instance->remote_deadline, __ATOMIC_ACQUIRE);
    while ((pending == 0 || deadline < pending) &&
           !__atomic_compare_exchange_n(&instance->remote_deadline, &pending, deadline, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {}
    ziv_smp_signal_timer();
    return true;
}
#endif

void decrementer_arm(_ziv_device* device, uint64_t ticks) {
    decrementer_device* instance = as_decrementer(device);
    ZIV_ASSERT(instance->frequency != 0);
    if (ticks == 0) ticks = 1;
#if ZIV_CONFIG_NUM_CPUS > 1
    if (arm_elsewhere(instance, ticks)) return;
#endif
    uint64_t piece = ticks < kLongestPiece ? ticks : kLongestPiece;
    uint32_t state = ZIV_disable_interrupts();
    instance->rest = ticks - piece;
    // Load the longest count before enabling so that a stale compare value
    // cannot fire in between.
    ziv_cpu_sysreg_write(ZIV_SYSREG_CNTP_TVAL_EL0, kLongestPiece);
    ziv_cpu_sysreg_write(ZIV_SYSREG_CNTP_CTL_EL0, kCtlEnable);
    ziv_cpu_sysreg_write(ZIV_SYSREG_CNTP_TVAL_EL0, piece);
    ZIV_restore_interrupts(state);
}

// The end of one programmed piece: the next piece, or the expiry.
void piece_ended(decrementer_device* instance) {
    if (instance->rest != 0) {
        decrementer_arm(&instance->base, instance->rest);
        return;
    }
    if (instance->expiry) instance->expiry(instance->expiry_argument);
}

void hardware_interrupt(void* context) {
    auto* instance = static_cast<decrementer_device*>(context);
    counter_off();
    if (instance->second_line == 0) {
        piece_ended(instance);
        return;
    }
    ZIV_DEVICE_METHOD(ZIV_dev_wrapper_icu, ZIV_INTC_RAISE, ziv_intc_raise_t)
    (ZIV_dev_wrapper_icu, instance->second_line);
}

void software_interrupt(void* context) { piece_ended(static_cast<decrementer_device*>(context)); }

ziv_status_t start(decrementer_device* instance) {
    record_frequency(instance, static_cast<uint32_t>(ziv_cpu_sysreg_read(ZIV_SYSREG_CNTFRQ_EL0)));
    stop_timer(instance);
    if (instance->second_line != 0) {
        ZIV_DEVICE_METHOD(ZIV_dev_wrapper_icu, ZIV_INTC_CONFIGURE, ziv_intc_configure_t)
        (ZIV_dev_wrapper_icu, instance->second_line, kSoftwareLineFlags);
        ZIV_interrupt_attach(instance->second_line, software_interrupt, instance);
        ZIV_interrupt_enable(instance->second_line);
    }
    ZIV_interrupt_attach(instance->line, hardware_interrupt, instance);
    ZIV_interrupt_enable(instance->line);
    return ZIV_ST_OK;
}

ziv_status_t decrementer_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    decrementer_device* instance = as_decrementer(device);
    switch (op) {
        case ZIV_DEV_START: return start(instance);
        case ZIV_DEV_STOP:
        case ZIV_DEV_RESTART:
        case ZIV_DEV_HIBERNATE:
        case ZIV_DEV_RESUME: return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(&instance->base, ZIV_TIMER_SLOTS, argument, out);
        case ZIV_TIME_OP_SET_FREQUENCY: {
            uint64_t freq = argument;
            ZIV_ASSERT(freq);
            if (freq > UINT32_MAX) return ZIV_ST_INVALID_PARAMETER;
            record_frequency(instance, static_cast<uint32_t>(freq));
            return ZIV_ST_OK;
        }
        case ZIV_TIMER_OP_WAKE:
            // Argument 1 would arm a wake source; this timer has none.
            if (argument == 0) stop_timer(instance);
            return ZIV_ST_OK;
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

void decrementer_set_expiry(_ziv_device* device, ziv_timer_expiry_t callback, void* argument) {
    decrementer_device* instance = as_decrementer(device);
    uint32_t state = ZIV_disable_interrupts();
    instance->expiry = callback;
    instance->expiry_argument = argument;
    ZIV_restore_interrupts(state);
}

ziv_status_t decrementer_remaining(_ziv_device* device, uint64_t* out) {
    decrementer_device* instance = as_decrementer(device);
    if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    uint32_t state = ZIV_disable_interrupts();
    if (!counter_running()) {
        ZIV_restore_interrupts(state);
        return ZIV_ST_NOT_ACTIVE;
    }
    // The down-counter goes negative once it has passed zero.
    int32_t piece = static_cast<int32_t>(ziv_cpu_sysreg_read(ZIV_SYSREG_CNTP_TVAL_EL0));
    *out = (piece > 0 ? static_cast<uint64_t>(piece) : 0) + instance->rest;
    ZIV_restore_interrupts(state);
    return ZIV_ST_OK;
}

uint64_t decrementer_ticks_to_us(_ziv_device* device, uint64_t ticks) {
    const decrementer_device* instance = as_decrementer(device);
    if (instance->ticks_per_us) return ticks / instance->ticks_per_us + (ticks % instance->ticks_per_us != 0);
    if (instance->frequency == 0) return 0;
    unsigned __int128 scaled = static_cast<unsigned __int128>(ticks) * kUsPerSecond;
    return ziv_time_saturate((scaled + instance->frequency - 1) / instance->frequency);
}

uint64_t decrementer_us_to_ticks(_ziv_device* device, uint64_t us) {
    const decrementer_device* instance = as_decrementer(device);
    if (instance->ticks_per_us) return ziv_time_saturate(static_cast<unsigned __int128>(us) * instance->ticks_per_us);
    unsigned __int128 scaled = static_cast<unsigned __int128>(instance->frequency) * us;
    return ziv_time_saturate((scaled + kUsPerSecond - 1) / kUsPerSecond);
}

}  // namespace

extern "C" {

__attribute__((section("_ziv_mtab"), used)) const ziv_method_t ZIV_dev_timer_dispatch[ZIV_TIMER_SLOTS] = {
    reinterpret_cast<ziv_method_t>(&decrementer_control),     reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),     reinterpret_cast<ziv_method_t>(&decrementer_set_expiry),
    reinterpret_cast<ziv_method_t>(&decrementer_arm),         reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),
    reinterpret_cast<ziv_method_t>(&decrementer_remaining),   reinterpret_cast<ziv_method_t>(&decrementer_ticks_to_us),
    reinterpret_cast<ziv_method_t>(&decrementer_us_to_ticks),
};

_ziv_device* const ZIV_dev_armv8_decrementer = &s_decrementer.base;

#if ZIV_CONFIG_NUM_CPUS > 1
// On CPU 0, from its doorbell.
void ziv_decrementer_take_remote(void) {
    decrementer_device* instance = &s_decrementer;
    uint64_t wanted = __atomic_exchange_n(&instance->remote_deadline, 0, __ATOMIC_ACQ_REL);
    if (wanted == 0) return;
    if (wanted == kRemoteStop) {
        stop_timer(instance);
        return;
    }
    bool earlier_set = counter_running() && instance->deadline != 0 && instance->deadline <= wanted;
    if (earlier_set) return;
    uint64_t now = counter_now();
    decrementer_arm(&instance->base, wanted > now ? wanted - now : 1);
}
#endif

void _ziv_decrementer_install(void) {
    s_decrementer.base.methods = ZIV_dev_timer_dispatch;
    if (s_decrementer.line == 0) s_decrementer.line = kDefaultLine;
}

void ziv_decrementer_set_lines(uint32_t line, uint32_t second_line) {
    s_decrementer.line = line != 0 ? line : kDefaultLine;
    s_decrementer.second_line = second_line;
}

}  // extern "C"
