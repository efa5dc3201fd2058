// The DRAM-access request source and the access window.
//
// The window maps the DRAM-resident segments whose physical bases the host
// loader patches ('EC0p', 'ED0p'); this image has no DRAM-resident segments
// of its own (both records stay 0), so the window only counts its users.
#include "alwayson/hub/service/dram_access.h"

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/run_loop.h"
#include "kernel/dev/force_wakeup.h"
#include "ziv/abort.h"
#include "ziv/lock.h"
#include "ziv/power.h"

namespace {

constexpr uint64_t kGrantTimeoutUs = 500000;

enum : uint32_t { kIdle = 0, kRequested = 1, kGranted = 2 };

struct DramSource {
    RunLoopEventSource source;
    uint32_t state;
    uint8_t autoRelease;
    QelDramCallback callback;
    void* context;
    _ziv_timer_call timeout;
    uint32_t lateGrants;
    ziv_force_wakeup_callout grant;
    uint8_t attached;
};
DramSource s_dram;
uint32_t s_dram_users;

_ziv_lock s_window_lock;
uint32_t s_window_count;

// The holders of DRAM (bit 0: the host is running, bit 1: command 38).
// The first holder turns the forced wake-up's watchdog off. The last one
// leaves it off: the crash log's snapshot keeps DRAM forced on for good,
// which the watchdog would take for a stuck request and stop the core once
// the host sleeps.
_ziv_lock s_hold_lock;
uint32_t s_hold_word;
uint8_t s_host_running;
constexpr uint32_t kHostRunning = 33;

_ziv_device* dram_device() { return &ZIV_dev_force_wakeup_dram.base; }

// Runs from the device's completion (any context): only signals.
void granted(void*) {
    ZIV_timer_cancel(&s_dram.timeout);
    s_dram.source.signal();
}

void late(void*) { ++s_dram.lateGrants; }

uint32_t on_granted(void*, RunLoopEventSource*) {
    if (s_dram.state >= kGranted) Qel_assert_fail_text(__FILE__, __LINE__, "DRAM access granted twice");
    if (s_dram.state != kRequested) return 0;
    s_dram.state = kGranted;
    __atomic_fetch_add(&s_dram_users, 1, __ATOMIC_ACQ_REL);
    Qel_dram_window_acquire();
    QelDramCallback callback = s_dram.callback;
    void* context = s_dram.context;
    s_dram.callback = nullptr;
    if (callback) callback(context);
    if (s_dram.autoRelease) Qel_dram_release();
    return 0;
}

// The host's power list, on the power thread: the window and a hold for as
// long as the host runs.
void on_host_power(void*, uint32_t, uint32_t newState) {
    bool running = newState == kHostRunning;
    if (running == bool(s_host_running)) return;
    s_host_running = running;
    if (running) {
        Qel_dram_window_acquire();
        Qel_dram_hold(kQelDramHoldHost, true);
    } else {
        Qel_dram_window_release();
        Qel_dram_hold(kQelDramHoldHost, false);
    }
}

}  // namespace

void Qel_dram_hold(uint32_t bit, bool on) {
    const uint32_t mask = 1u << bit;
    ZIV_lock_lock(&s_hold_lock);
    if (bool(s_hold_word & mask) == on) Qel_assert_fail(__FILE__, __LINE__, s_hold_word);
    const uint32_t before = s_hold_word;
    s_hold_word = on ? before | mask : before & ~mask;
    ziv_status_t status = 0;
    if (before == 0 && s_hold_word != 0)
        status = ZIV_DEVICE_CONTROL(dram_device(), ZIV_FWAKE_OP_WATCHDOG_ENABLE, 0, nullptr);
    ZIV_lock_unlock(&s_hold_lock);
    if (ZIV_ST_IS_ERROR(status)) Qel_assert_fail(__FILE__, __LINE__, status);
}

uint32_t Qel_dram_hold_word() { return s_hold_word; }

void Qel_dram_attach(RunLoop* runLoop) {
    if (s_dram.attached) return;
    RunLoopEventSource::setHandler(&s_dram.source, on_granted, nullptr);
    runLoop->addEventSource(&s_dram.source.source);
    s_dram.timeout.callback = late;
    s_dram.grant = {granted, nullptr};
    ZIV_lock_init(&s_window_lock);
    ZIV_lock_init(&s_hold_lock);
    s_dram.attached = 1;
    ZIV_power_register_handler(on_host_power, nullptr);
    on_host_power(nullptr, 0, _ziv_power_state.host_state);
}

void Qel_dram_request(QelDramCallback callback, void* context, bool autoRelease) {
    if (s_dram.callback) return;
    s_dram.callback = callback;
    s_dram.context = context;
    s_dram.autoRelease = autoRelease;
    if (s_dram.state != kIdle) return;
    s_dram.state = kRequested;
    ZIV_power_prevent_nap(true);
    ZIV_timer_call_after(&s_dram.timeout, kGrantTimeoutUs);
    ziv_status_t status = ZIV_DEVICE_CONTROL(dram_device(), ZIV_FWAKE_OP_ASSERT_AND_CALL, 0, &s_dram.grant);
    if (ZIV_ST_IS_ERROR(status)) Qel_assert_fail(__FILE__, __LINE__, status);
}

void Qel_dram_release() {
    if (s_dram.state == kGranted) {
        __atomic_fetch_sub(&s_dram_users, 1, __ATOMIC_ACQ_REL);
        Qel_dram_window_release();
    }
    if (s_dram.state == kRequested || s_dram.state == kGranted) {
        ZIV_power_prevent_nap(false);
        ZIV_DEVICE_CONTROL(dram_device(), ZIV_FWAKE_OP_RELEASE, 0, nullptr);
    }
    s_dram.state = kIdle;
}

uint32_t Qel_dram_state() { return s_dram.state; }
uint32_t Qel_dram_late_grants() { return s_dram.lateGrants; }

void Qel_dram_window_acquire() {
    ZIV_lock_lock(&s_window_lock);
    ++s_window_count;
    ZIV_lock_unlock(&s_window_lock);
}

void Qel_dram_window_release() {
    ZIV_lock_lock(&s_window_lock);
    if (s_window_count == 0) ZIV_abort("unbalanced refcount");
    --s_window_count;
    ZIV_lock_unlock(&s_window_lock);
}

uint32_t Qel_dram_window_count() { return s_window_count; }
