// Time sync (ZIV_dev_timesync_0, "timesync"): carries the local timebase
// and the local timer across low-power states. With a reference timebase
// that keeps running while the core is down, resume sets the local time
// from it (keeping the offset recorded at start in sync mode 1); without
// one the local timebase keeps its own count. Resume never sets the local
// time below what it was at hibernate. The next timer deadline saved at
// hibernate is programmed again at resume, and a wake timer, when there is
// one, covers it while the core is down.
//
// Contract: control runs on the start-up or power thread (hibernate and
// resume with interrupts masked); it never waits. Start answers the
// reference device's start status; the other operations answer 0, and
// those the kind does not decode 0x80000003.
#include "time/time_devices.h"
#include "ziv/platform_device.h"
#include "ziv/timer.h"

namespace {

constexpr uint32_t kTimesyncSlots = 3;
constexpr uint64_t kLeftSleepState = 16;

_ziv_timesync_device* as_timesync(_ziv_device* device) { return reinterpret_cast<_ziv_timesync_device*>(device); }

ziv_status_t control(_ziv_device* device, uint32_t op, uint64_t argument) {
    return ZIV_DEVICE_CONTROL(device, op, argument, nullptr);
}

uint64_t now_ticks(_ziv_device* timebase) {
    return ZIV_DEVICE_METHOD(timebase, ZIV_TIMEBASE_READ, ziv_timebase_read_t)(timebase);
}

void set_time(_ziv_device* timebase, uint64_t ticks) {
    ZIV_DEVICE_METHOD(timebase, ZIV_TIMEBASE_SET_TIME, ziv_timebase_set_time_t)(timebase, ticks);
}

uint64_t later(uint64_t a, uint64_t b) { return a > b ? a : b; }

// Programs `timer` to expire at `deadline` (local timebase ticks); a
// deadline already past expires at once. The timer's own tick rate may
// differ, so the interval travels in microseconds, rounded up by the timer.
void program_timer(_ziv_timesync_device* ts, _ziv_device* timer, uint64_t deadline) {
    uint64_t now = now_ticks(ts->local_timebase);
    uint64_t interval = deadline > now ? deadline - now : 0;
    uint64_t us = ZIV_DEVICE_METHOD(ts->local_timebase, ZIV_TIMEBASE_TICKS_TO_US, ziv_time_convert_t)(
        ts->local_timebase, interval);
    uint64_t timer_ticks = ZIV_DEVICE_METHOD(timer, ZIV_TIMER_US_TO_TICKS, ziv_time_convert_t)(timer, us);
    ZIV_DEVICE_METHOD(timer, ZIV_TIMER_ARM, ziv_timer_arm_t)(timer, timer_ticks);
}

// The first timer-call deadline in local ticks, or 0 when no call is armed.
uint64_t next_deadline(_ziv_timesync_device* ts) {
    uint64_t us = 0;
    if (ZIV_timer_next_deadline(&us) != ZIV_ST_OK) return 0;
    uint64_t ticks =
        ZIV_DEVICE_METHOD(ts->local_timebase, ZIV_TIMEBASE_US_TO_TICKS, ziv_time_convert_t)(ts->local_timebase, us);
    return ticks != 0 ? ticks : 1;
}

ziv_status_t start(_ziv_timesync_device* ts) {
    if (ts->local_timebase == nullptr) ts->local_timebase = ZIV_DEV_TIMEBASE;
    if (ts->local_timer == nullptr) ts->local_timer = ZIV_dev_armv8_decrementer;
    if (ts->reference != nullptr) {
        ziv_status_t status = control(ts->reference, ZIV_DEV_START, 0);
        if (ZIV_ST_IS_ERROR(status)) return status;
        uint64_t reference_now = now_ticks(ts->reference);
        if (ts->sync_mode == ZIV_TIMESYNC_KEEP_OFFSET) {
            ts->local_base = now_ticks(ts->local_timebase);
            ts->reference_base = reference_now;
        } else {
            set_time(ts->local_timebase, reference_now);
        }
    }
    if (ts->wake_timer != nullptr) {
        ziv_status_t status = control(ts->wake_timer, ZIV_DEV_START, 0);
        if (ZIV_ST_IS_ERROR(status)) return status;
    }
    return ZIV_ST_OK;
}

ziv_status_t hibernate(_ziv_timesync_device* ts) {
    ts->saved_deadline = next_deadline(ts);
    if (ts->saved_deadline != 0 && ts->wake_timer != nullptr) {
        control(ts->wake_timer, ZIV_TIMER_OP_WAKE, 1);
        program_timer(ts, ts->wake_timer, ts->saved_deadline);
    }
    if (ts->reference != nullptr) ts->saved_local_time = now_ticks(ts->local_timebase);
    return ZIV_ST_OK;
}

void resync_from_reference(_ziv_timesync_device* ts, uint64_t state_left) {
    uint64_t reference_now = now_ticks(ts->reference);
    if (ts->sync_mode != ZIV_TIMESYNC_KEEP_OFFSET) {
        set_time(ts->local_timebase, later(ts->saved_local_time, reference_now));
        return;
    }
    if (state_left == kLeftSleepState) {
        // The local count ran through the sleep: keep the recorded offset.
        // A reference below its base has restarted and tells nothing.
        uint64_t kept_offset =
            reference_now >= ts->reference_base ? reference_now - ts->reference_base + ts->local_base : 0;
        set_time(ts->local_timebase, later(ts->saved_local_time, kept_offset));
        return;
    }
    // The local count was lost: start a new pair from here.
    control(ts->local_timebase, ZIV_DEV_RESTART, 0);
    ts->reference_base = reference_now;
    ts->local_base = later(ts->saved_local_time, now_ticks(ts->local_timebase));
    set_time(ts->local_timebase, ts->local_base);
}

ziv_status_t resume(_ziv_timesync_device* ts, uint64_t state_left) {
    if (ts->reference != nullptr) resync_from_reference(ts, state_left);
    if (ts->saved_deadline != 0) program_timer(ts, ts->local_timer, ts->saved_deadline);
    if (ts->wake_timer != nullptr) control(ts->wake_timer, ZIV_TIMER_OP_WAKE, 0);
    return ZIV_ST_OK;
}

ziv_status_t timesync_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    _ziv_timesync_device* ts = as_timesync(device);
    switch (op) {
        case ZIV_DEV_START: return start(ts);
        case ZIV_DEV_STOP:
        case ZIV_DEV_RESTART: return ZIV_ST_OK;
        case ZIV_DEV_HIBERNATE: return hibernate(ts);
        case ZIV_DEV_RESUME: return resume(ts, argument);
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, kTimesyncSlots, argument, out);
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

}  // namespace

extern "C" {

__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_timesync_dispatch[kTimesyncSlots] = {
    reinterpret_cast<ziv_method_t>(&timesync_control),
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),
};

// The always-on image has no reference timebase and no wake timer.
_ziv_timesync_device ZIV_timesync_0 = {
    {ZIV_dev_timesync_dispatch, {}}, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, 0, 0};

_ziv_device* const ZIV_dev_timesync_0 = &ZIV_timesync_0.base;

}  // extern "C"
