// Fast-die control: start, stop and limit under the feature lock, the
// sensor alarm that engages the controllers, and the step timer on
// "fast_die_work" that runs until every controller is back to zero.
#include "powermgmt/config/pm_config.h"
#include "powermgmt/core/zura.h"
#include "powermgmt/thermal/fast_die.h"
#include "powermgmt/thermal/outputs.h"
#include "ziv/interrupts.h"
#include "ziv/thread.h"
#include "ziv/workloop.h"

namespace {

constexpr uint32_t kKtrAlarm = 0x868b0000, kKtrStepStart = 0x86880000;
constexpr uint32_t kKtrStepEnd = 0x86890000, kKtrRearmed = 0x868a0000;
constexpr uint64_t kEngagedNotice = 0x72000000000000ull;

pm_feature_lock s_lock;
_ziv_eventsource_timer s_step;
// True from an alarm until the controllers let go or control stops. pm_fast_die_step() checks it
// under the lock, so a timer callback that runs late does nothing.
bool s_stepping;
uint64_t s_alarm_time, s_last_step, s_start_time;

bool s_ready;  // lock, timer and outputs exist: the set-up ran

// Nothing runs before the set-up: a host message that comes first finds
// no controller.
pm_fast_die_config* cfg() { return s_ready ? pm_config.fast_die : nullptr; }

// Sets the level 0 bit of each sensor in use: sensors 0 and 3 give 0x41. A sensor shared by
// controllers sets the same bit, and indices from 16 up have no place in the 32-bit word.
uint32_t alarm_mask(const pm_fast_die_config& f) {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < f.controller_count; ++i)
        for (uint32_t s = 0; s < f.controllers[i].sensor_count; ++s)
            if (f.controllers[i].sensors[s].index < 16) mask |= 1u << (2 * f.controllers[i].sensors[s].index);
    return mask;
}

uint64_t step_period(const pm_fast_die_config& f) {
    // The whole microseconds are above bit 16: 0x3E80000 gives 1000. A period below one
    // microsecond becomes 1, so the timer is never armed with 0.
    uint64_t us = f.ts >> 16;
    return us ? us : 1;
}

void cancel_step() {
    s_stepping = false;
    ZIV_timer_cancel(&s_step.timer);
}

uint32_t step_action(void*) {
    pm_fast_die_step();
    return 0;
}

}  // namespace

void pm_fast_die_lock() { pm_lock_take(&s_lock); }
void pm_fast_die_unlock() { pm_lock_release(&s_lock); }

// Only arms the alarm and marks control active; no controller steps until the alarm fires.
void pm_fast_die_start() {
    pm_fast_die_config* f = cfg();
    if (!f) return;
    pm_fast_die_lock();
    if (f->alarm) pm_alarm_enable(f->alarm, alarm_mask(*f), true);
    s_start_time = pm_now_us();
    f->active = 1;
    pm_fast_die_unlock();
}

void pm_fast_die_stop() {
    pm_fast_die_config* f = cfg();
    if (!f) return;
    pm_fast_die_lock();
    uint32_t mask = alarm_mask(*f);
    if (f->alarm) {
        // The alarm is disabled before it is acknowledged, so it cannot start the step timer again
        // while the controllers are being reset.
        pm_alarm_enable(f->alarm, mask, false);
        pm_alarm_ack(f->alarm, mask);
    }
    for (uint32_t i = 0; i < f->controller_count; ++i) {
        pm_fd_controller& c = f->controllers[i];
        c.clock_enable = kFullSpeed;
        c.out = 0;
        c.integrator = 0;
        // The first word of the area is the controller count, so controller 2 is at
        // kClockEnableOffset + 12.
        pm_out.write(kClockEnableOffset + 4 + 4 * i, &c.clock_enable, 4);
    }
    cancel_step();
    f->active = 0;
    pm_fast_die_unlock();
}

// Gives every controller the same limit and recomputes its target under the lock, so no step sees
// only some of them changed.
void pm_fast_die_set_limit(int32_t limit) {
    pm_fast_die_config* f = cfg();
    if (!f) return;
    pm_fast_die_lock();
    for (uint32_t i = 0; i < f->controller_count; ++i) {
        f->controllers[i].host_limit = limit;
        pm_fast_die_retarget(f->controllers[i]);
    }
    pm_fast_die_unlock();
}

// Interrupt context: the alarm stays off until the controllers let go, so
// a sensor that stays hot cannot keep the line busy.
void pm_fast_die_alarm(pm_alarm_driver* alarm, uint32_t pending, void*) {
    pm_fast_die_config* f = cfg();
    pm_out.ktr(kKtrAlarm, pending, 0, 0, 0);
    // Acknowledged before the active check, because dispatch leaves this to the callback even when
    // control is stopped.
    pm_alarm_ack(alarm, pending);
    if (!f || !f->active) return;
    pm_alarm_enable(alarm, alarm_mask(*f), false);
    s_alarm_time = pm_now_us();
    s_last_step = s_alarm_time;
    // Set before the timer is armed: a step that found it false would return without re-arming
    // either the timer or the alarm.
    s_stepping = true;
    ZIV_eventsource_timer_arm(&s_step, step_period(*f));
    pm_out.ktr(kKtrStepStart, pending, 0, 0, 0);
}

void pm_fast_die_step() {
    pm_fast_die_config* f = cfg();
    if (!f) return;
    pm_fast_die_lock();
    if (!s_stepping || !f->active) {
        pm_fast_die_unlock();
        return;
    }
    bool engaged = false;
    // The |= form does not short-circuit, so every controller steps even after one has reported
    // that it is engaged.
    for (uint32_t i = 0; i < f->controller_count; ++i) engaged |= pm_fast_die_step_controller(f->controllers[i], i);
    // One notice is sent per engagement until pm_fast_die_clear_notified() resets the flag.
    if (engaged && !f->notified) {
        f->notified = 1;
        pm_out.send(kEngagedNotice);
    }
    if (engaged) {
        ZIV_eventsource_timer_arm(&s_step, step_period(*f));
    } else {
        // Cancelling comes before the alarm is enabled again. The other way round, an alarm firing
        // at once would have its new timer and flag wiped out.
        cancel_step();
        pm_out.ktr(kKtrStepEnd, 0, 0, 0, 0);
        if (f->alarm) pm_alarm_enable(f->alarm, alarm_mask(*f), true);
        pm_out.ktr(kKtrRearmed, 0, 0, 0, 0);
    }
    uint64_t now = pm_now_us();
    // The first sample after an alarm measures from the alarm itself, later ones from the previous
    // step.
    pm_hist_sample(&f->delay_hist, now - s_last_step);
    s_last_step = now;
    pm_fast_die_unlock();
}

void pm_fast_die_clear_notified() {
    pm_fast_die_config* f = cfg();
    if (!f) return;
    f->notified = 0;
    // The flag is cleared before the wake, so a woken thread reads 0.
    _ziv_thread_wake_waiters(&f->notified);
}

// The part's set-up (PM initialisation step 9).
void pm_fast_die_setup(_ziv_workloop* loop) {
    pm_fast_die_config* f = pm_config.fast_die;
    pm_lock_init(&s_lock);
    if (f->alarm) pm_thermal_device_init(&f->alarm->base);
    ZIV_eventsource_timer_init(&s_step, step_action, nullptr);
    ZIV_workloop_add(loop, &s_step.source);
    uint32_t count = f->controller_count;
    pm_out.write(kClockEnableOffset, &count, 4);
    for (uint32_t i = 0; i < f->controller_count; ++i) {
        pm_fd_controller& c = f->controllers[i];
        // ki_ts is derived from ki and ts here, so a later change to either needs it computed
        // again.
        c.ki_ts = pm_fast_die_ki_ts(c.ki, f->ts);
        // Until the host sends a limit, the controller's own hs_target stands in for it; this must
        // precede the retarget below.
        c.host_limit = c.hs_target;
        c.clock_enable = kFullSpeed;
        pm_out.write(kClockEnableOffset + 4 + 4 * i, &c.clock_enable, 4);
        pm_fast_die_retarget(c);
        pm_hist_register(&c.ce_hist, "Fast-Die CE");
    }
    pm_hist_register(&f->delay_hist, "Fast-Die Delay");
    // Level 0 matches the even bits that alarm_mask() enables.
    if (f->alarm) pm_alarm_set_callback(f->alarm, 0, pm_fast_die_alarm, nullptr);
    // Set last, since cfg() hands out the configuration from here on and its users need the lock,
    // timer and controllers ready.
    s_ready = true;
}
