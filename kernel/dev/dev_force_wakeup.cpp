// Forced-wakeup devices ("dev_force_wakeup"): each keeps one power domain
// (the CPU, the host link, DRAM) forced on while the firmware needs it.
//
// Contract: assert counts up and only the first assertion sets the force
// bit; release counts down and the last one clears it. The domain counts as
// on once it has settled (the settle delay passed, or the host runs and the
// domain is on with it) or its status register shows the expected value; a
// domain with neither a status register nor a settle delay is on at once.
// Counting and the on/off time accounting run under the instance lock (a
// sleeping lock, shared by instances of one domain), so assert and release
// are for threads; assert without the lock (argument 1) and the crash-time
// assert are for interrupt handlers and the crash-log writer. Timer
// callbacks (settle, status poll, watchdog) run in the timer interrupt.
// Fatal: a release with nothing asserted ("Unbalanced deassert"), a domain
// forced on past its watchdog time-out, an on-time share above the duty
// limit.
#include <stddef.h>

#include "arch/cpu.h"
#include "dev/dev_window.h"
#include "dev/force_wakeup.h"
#include "dev/power_view.h"
#include "startup/patchbay.h"
#include "time/timebase.h"
#include "ziv/interrupts.h"

// Transient mappings (memory cookies) join the image through these (weak:
// without them there is nothing to enable).
extern "C" void _ziv_mc_transients_begin(void) __attribute__((weak));
extern "C" void _ziv_mc_transients_end(void) __attribute__((weak));

namespace {

constexpr uint64_t kForceRegister = 0x24A810100ull;
constexpr uint64_t kDramStatus = 0x23D2C0014ull;
constexpr uint64_t kRegisterBytes = 4;
constexpr ziv_status_t kMapErrorBits = 0x90000000u;
constexpr uint32_t kSpinRound = 10000;
constexpr uint64_t kTimeoutUnitsPerMs = 1000;
constexpr uint32_t kPercent = 100;

const char* display_name(const _ziv_force_wakeup* fw) { return fw->config->name ? fw->config->name : "dev"; }
_ziv_force_wakeup* as_fw(_ziv_device* device) { return reinterpret_cast<_ziv_force_wakeup*>(device); }
bool has_status(const _ziv_force_wakeup* fw) { return fw->status_window.rdi.base != 0 && fw->config->status_mask != 0; }
uint64_t now_ticks(void) { return ziv_timebase_ticks(); }

// Timer calls take microseconds; round up so that no delay is cut short.
uint64_t ticks_to_us_up(uint64_t ticks) {
    uint64_t us = ziv_timebase_ticks_to_us(ticks);
    if (ziv_timebase_us_to_ticks(us) < ticks) ++us;
    return us ? us : 1;
}

// ---- registers ----

uint32_t read_force(_ziv_force_wakeup* fw) {
    ZIV_RDI_CHECK_MAPPED(&fw->base.rdi);
    return ZIV_reg_read32(fw->base.rdi.base + fw->config->force_offset);
}

// The force register is shared by every instance: change it atomically.
void set_force(_ziv_force_wakeup* fw, bool on) {
    uint32_t state = ZIV_disable_interrupts();
    uint32_t value = read_force(fw);
    value = on ? (value | fw->config->force_mask) : (value & ~fw->config->force_mask);
    ZIV_reg_write32(fw->base.rdi.base + fw->config->force_offset, value);
    ZIV_restore_interrupts(state);
}

uint32_t read_status(_ziv_force_wakeup* fw) {
    ZIV_RDI_CHECK_MAPPED(&fw->status_window.rdi);
    return ZIV_reg_read32(fw->status_window.rdi.base + fw->config->status_offset);
}

uint32_t status_field(_ziv_force_wakeup* fw) {
    return (read_status(fw) & fw->config->status_mask) >> fw->state.status_shift;
}
bool status_shows_on(_ziv_force_wakeup* fw) {
    return has_status(fw) && status_field(fw) == fw->config->status_expected;
}
bool domain_on(_ziv_force_wakeup* fw) { return fw->state.settled || status_shows_on(fw); }

// ---- locking ----

ziv_status_t take(_ziv_force_wakeup* fw) { return ZIV_lock_lock(fw->state.lock); }
void give(_ziv_force_wakeup* fw, ziv_status_t token) {
    if (token == ZIV_ST_OK) ZIV_lock_unlock(fw->state.lock);
}

// ---- transient mappings ----

void enable_transients(_ziv_force_wakeup* fw) {
    if (!fw->config->transient_while_on || fw->state.transient_held || !_ziv_mc_transients_begin) return;
    _ziv_mc_transients_begin();
    fw->state.transient_held = 1;
}

void undo_transients(_ziv_force_wakeup* fw) {
    if (!fw->state.transient_held) return;
    fw->state.transient_held = 0;
    if (_ziv_mc_transients_end) _ziv_mc_transients_end();
}

// ---- timers ----

[[noreturn]] void watchdog_expired(void* argument) {
    auto* fw = static_cast<_ziv_force_wakeup*>(argument);
    uint32_t status = has_status(fw) ? read_status(fw) : 0;
    ZIV_abort("%s wdog on>%llums,t=%llu,r=0x%08x,s=0x%08x", display_name(fw),
              static_cast<unsigned long long>(fw->config->watchdog_timeout_ticks / kTimeoutUnitsPerMs),
              static_cast<unsigned long long>(fw->state.asserted_at), read_force(fw), status);
}

void settle_done(void* argument) { static_cast<_ziv_force_wakeup*>(argument)->state.settled = 1; }

void call_out(_ziv_force_wakeup* fw) {
    ziv_force_wakeup_callout callout = fw->state.callout;
    fw->state.callout = ziv_force_wakeup_callout{nullptr, nullptr};
    enable_transients(fw);
    if (callout.function) callout.function(callout.argument);
}

void status_poll(void* argument) {
    auto* fw = static_cast<_ziv_force_wakeup*>(argument);
    if (!domain_on(fw)) {
        ZIV_timer_call_after(&fw->state.status_poll, ticks_to_us_up(fw->config->status_retry_ticks));
        return;
    }
    call_out(fw);
}

void arm_watchdog(_ziv_force_wakeup* fw) {
    if (fw->state.watchdog_enabled && fw->config->watchdog_timeout_ticks != 0)
        ZIV_timer_call_after(&fw->state.watchdog, ticks_to_us_up(fw->config->watchdog_timeout_ticks));
}

// ---- counting ----

void first_assertion(_ziv_force_wakeup* fw) {
    uint64_t now = now_ticks();
    fw->state.off_ticks += now - fw->state.last_change;
    fw->state.last_change = now;
    fw->state.asserted_at = now;
    arm_watchdog(fw);
    set_force(fw, true);
    if (fw->config->assume_on_while_host_runs && ziv_power_host_running()) {
        fw->state.settled = 1;
    } else if (fw->config->settle_ticks != 0) {
        ZIV_timer_call_after(&fw->state.settle, ticks_to_us_up(fw->config->settle_ticks));
    } else if (!has_status(fw)) {
        fw->state.settled = 1;  // nothing to wait for
    }
}

void count_up(_ziv_force_wakeup* fw) {
    if (fw->state.assert_count++ == 0) first_assertion(fw);
}

void check_duty(_ziv_force_wakeup* fw) {
    uint64_t total = fw->state.on_ticks + fw->state.off_ticks;
    if (fw->config->duty_limit_percent == 0 || total == 0) return;
    unsigned __int128 share = static_cast<unsigned __int128>(fw->state.on_ticks) * kPercent / total;
    if (share > fw->config->duty_limit_percent)
        ZIV_abort("%s wdog dc>%u%%", display_name(fw), fw->config->duty_limit_percent);
}

void last_release(_ziv_force_wakeup* fw) {
    uint64_t now = now_ticks();
    fw->state.on_ticks += now - fw->state.last_change;
    fw->state.last_change = now;
    ZIV_timer_cancel(&fw->state.watchdog);
    fw->state.settled = 0;
    undo_transients(fw);
    set_force(fw, false);
    ZIV_timer_cancel(&fw->state.settle);
    // A call-out still waiting for the domain is void once it is off again.
    ZIV_timer_cancel(&fw->state.status_poll);
    fw->state.callout = ziv_force_wakeup_callout{nullptr, nullptr};
    check_duty(fw);
}

ziv_status_t do_assert(_ziv_force_wakeup* fw, bool locked) {
    if (!fw->state.started) return ZIV_ST_NOT_ACTIVE;
    ziv_status_t token = locked ? take(fw) : ZIV_ST_ALREADY_OWNED;
    count_up(fw);
    give(fw, token);
    return ZIV_ST_OK;
}

ziv_status_t do_release(_ziv_force_wakeup* fw, bool forced) {
    if (!fw->state.started) return ZIV_ST_NOT_ACTIVE;
    ziv_status_t token = take(fw);
    if (fw->state.assert_count == 0) ZIV_abort("Unbalanced deassert");
    fw->state.assert_count = forced ? 0 : fw->state.assert_count - 1;
    if (fw->state.assert_count == 0) last_release(fw);
    give(fw, token);
    return ZIV_ST_OK;
}

ziv_status_t assert_and_call(_ziv_force_wakeup* fw, const ziv_force_wakeup_callout* callout) {
    if (callout == nullptr || callout->function == nullptr) return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t status = do_assert(fw, true);
    if (status != ZIV_ST_OK) return status;
    fw->state.callout = *callout;
    if (domain_on(fw)) {
        call_out(fw);
        return ZIV_ST_OK;
    }
    ZIV_timer_call_after(&fw->state.status_poll, ticks_to_us_up(fw->config->status_retry_ticks));
    return ZIV_ST_OK;
}

// The crash-log writer needs the domain before it touches memory: it takes
// no lock and waits by polling, since interrupts may be masked.
ziv_status_t crash_assert(_ziv_force_wakeup* fw) {
    if (!fw->state.started) return ZIV_ST_NOT_ACTIVE;
    count_up(fw);
    uint64_t start = now_ticks();
    if (!fw->state.settled && fw->config->settle_ticks != 0) {
        while (now_ticks() - start <= fw->config->settle_ticks) {}
        fw->state.settled = 1;
    } else if (!fw->state.settled && has_status(fw)) {
        // Bounded by the watchdog time-out, when there is one.
        while (!status_shows_on(fw)) {
            for (uint32_t i = 0; i < kSpinRound; ++i) __asm__ volatile("" ::: "memory");
            if (fw->config->watchdog_timeout_ticks != 0 && now_ticks() - start > fw->config->watchdog_timeout_ticks)
                break;
        }
    }
    enable_transients(fw);
    return ZIV_ST_OK;
}

ziv_status_t watchdog_enable(_ziv_force_wakeup* fw, bool on) {
    ziv_status_t token = take(fw);
    fw->state.watchdog_enabled = on;
    if (!on) ZIV_timer_cancel(&fw->state.watchdog);
    else if (fw->state.assert_count != 0) arm_watchdog(fw);
    give(fw, token);
    return ZIV_ST_OK;
}

// ---- control ----

ziv_status_t map_window(_ziv_device* window) {
    if (window->rdi.base == 0) return ZIV_ST_OK;
    ziv_status_t status = ziv_dev_map_window(window);
    return (status & kMapErrorBits) ? status : ZIV_ST_OK;
}

ziv_status_t start(_ziv_force_wakeup* fw, _ziv_force_wakeup* share) {
    if (fw->state.started) return ZIV_ST_OK;
    ziv_status_t status = map_window(&fw->base);
    if (status != ZIV_ST_OK) return status;
    status = map_window(&fw->status_window);
    if (status != ZIV_ST_OK) return status;
    fw->state.lock = share ? (share->state.lock ? share->state.lock : &share->state.own_lock) : &fw->state.own_lock;
    fw->state.status_shift =
        fw->config->status_mask ? static_cast<uint32_t>(__builtin_ctz(fw->config->status_mask)) : 0;
    fw->state.settle = _ziv_timer_call{nullptr, nullptr, 0, 0, settle_done, fw};
    fw->state.watchdog = _ziv_timer_call{nullptr, nullptr, 0, 0, watchdog_expired, fw};
    fw->state.status_poll = _ziv_timer_call{nullptr, nullptr, 0, 0, status_poll, fw};
    fw->state.watchdog_enabled = fw->config->watchdog_timeout_ticks != 0 || fw->config->duty_limit_percent != 0;
    fw->state.on_ticks = fw->state.off_ticks = 0;
    fw->state.last_change = now_ticks();
    fw->state.started = 1;
    return ziv_force_wakeup_report_start(fw);
}

ziv_status_t status_op(_ziv_force_wakeup* fw) {
    if (!fw->state.started || !has_status(fw)) return ZIV_ST_NOT_ACTIVE;
    return status_shows_on(fw) ? ZIV_ST_OK : ZIV_ST_NOT_ACTIVE;
}

ziv_status_t read_status_op(_ziv_force_wakeup* fw, void* out) {
    if (!fw->state.started || !has_status(fw)) return ZIV_ST_DEVICE_FAULT;
    if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    *static_cast<uint32_t*>(out) = status_field(fw);
    return ZIV_ST_OK;
}

ziv_status_t fw_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    _ziv_force_wakeup* fw = as_fw(device);
    switch (op) {
        case ZIV_DEV_START: return start(fw, reinterpret_cast<_ziv_force_wakeup*>(argument));
        case ZIV_DEV_STOP:
        case ZIV_DEV_RESTART:
        case ZIV_DEV_HIBERNATE:
        case ZIV_DEV_RESUME: return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_FWAKE_SLOTS, argument, out);
        case ZIV_FWAKE_OP_ASSERT: return do_assert(fw, argument != ZIV_FWAKE_ASSERT_UNLOCKED);
        case ZIV_FWAKE_OP_RELEASE: return do_release(fw, argument != 0);
        case ZIV_FWAKE_OP_WATCHDOG_ENABLE: return watchdog_enable(fw, argument != 0);
        case ZIV_FWAKE_OP_STATUS: return status_op(fw);
        case ZIV_FWAKE_OP_ASSERT_AND_CALL:
            return assert_and_call(fw, static_cast<const ziv_force_wakeup_callout*>(out));
        case ZIV_FWAKE_OP_CRASH_ASSERT: return crash_assert(fw);
        case ZIV_FWAKE_OP_IS_ASSERTED: return fw->state.assert_count != 0 ? ZIV_ST_OK : ZIV_ST_NOT_ACTIVE;
        case ZIV_FWAKE_OP_READ_STATUS: return read_status_op(fw, out);
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

constexpr uint64_t code8(const char (&s)[9]) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<uint8_t>(s[i]);
    return v;
}

}  // namespace

extern "C" {

__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_force_wakeup_dispatch[ZIV_FWAKE_SLOTS] = {
    reinterpret_cast<ziv_method_t>(&fw_control),
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),
};

// The always-on image's three domains, all on one force register.
}  // extern "C"

namespace {

constexpr ziv_force_wakeup_config kCpu = {
    .force_offset = 0,
    .force_mask = 1u << 2,
    .status_offset = 0,
    .status_mask = 0,
    .status_expected = 0,
    .status_retry_ticks = 0,
    .settle_ticks = 0,
    .assume_on_while_host_runs = 0,
    .transient_while_on = 0,
    .watchdog_timeout_ticks = 0,
    .duty_limit_percent = 0,
    .report_id = code8("FWAKECPU"),
    .name = "CPU",
};
constexpr ziv_force_wakeup_config kHostLink = {
    .force_offset = 0,
    .force_mask = 1u << 1,
    .status_offset = 0,
    .status_mask = 0,
    .status_expected = 0,
    .status_retry_ticks = 0,
    .settle_ticks = 0,
    .assume_on_while_host_runs = 0,
    .transient_while_on = 0,
    .watchdog_timeout_ticks = 0,
    .duty_limit_percent = 0,
    .report_id = 0,
    .name = "AP",
};
constexpr ziv_force_wakeup_config kDram = {
    .force_offset = 0,
    .force_mask = 1u << 0,
    .status_offset = 0,
    .status_mask = 1,
    .status_expected = 1,
    .status_retry_ticks = 1000,
    .settle_ticks = 0,
    .assume_on_while_host_runs = 1,
    .transient_while_on = 1,
    .watchdog_timeout_ticks = 10000000,
    .duty_limit_percent = 0,
    .report_id = 0,
    .name = "DRAM",
};

constexpr _ziv_rdi kForceWindow = {kForceRegister, kRegisterBytes, 0};
constexpr _ziv_rdi kNoWindow = {0, 0, 0};
constexpr _ziv_rdi kDramStatusWindow = {kDramStatus, kRegisterBytes, 0};

}  // namespace

extern "C" {

_ziv_force_wakeup ZIV_dev_force_wakeup_cpu = {
    {ZIV_dev_force_wakeup_dispatch, kForceWindow}, &kCpu, {nullptr, kNoWindow}, {}};
_ziv_force_wakeup ZIV_dev_force_wakeup_ap = {
    {ZIV_dev_force_wakeup_dispatch, kForceWindow}, &kHostLink, {nullptr, kNoWindow}, {}};
_ziv_force_wakeup ZIV_dev_force_wakeup_dram = {
    {ZIV_dev_force_wakeup_dispatch, kForceWindow}, &kDram, {nullptr, kDramStatusWindow}, {}};

_ziv_device* const ZIV_dev_force_wakeups[3] = {
    &ZIV_dev_force_wakeup_cpu.base,
    &ZIV_dev_force_wakeup_ap.base,
    &ZIV_dev_force_wakeup_dram.base,
};

void ZIV_force_wakeup_times(_ziv_force_wakeup* instance, ziv_force_wakeup_times* out) {
    if (out == nullptr) return;
    *out = ziv_force_wakeup_times{0, 0, 0};
    if (instance == nullptr || !instance->state.started) return;
    ziv_status_t token = take(instance);
    uint64_t running = now_ticks() - instance->state.last_change;
    out->off_ticks = instance->state.off_ticks + (instance->state.assert_count ? 0 : running);
    out->on_ticks = instance->state.on_ticks + (instance->state.assert_count ? running : 0);
    out->assert_count = instance->state.assert_count;
    give(instance, token);
}

}  // extern "C"
