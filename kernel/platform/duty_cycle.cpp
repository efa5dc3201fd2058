// Duty cycle: busy and idle totals kept by the power path (one thread) and
// read by the reporting providers; per-CPU sleep and wake counts kept by the
// retention wait.
#include "platform/duty_cycle.h"

#include "sched/sched.h"
#include "time/timebase.h"
#include "ziv/interrupts.h"
#include "ziv/platform.h"

namespace {
struct duty_state {
    uint64_t busy_start;
    uint64_t idle_start;
    uint64_t busy_total;
    uint64_t idle_total;
    uint32_t sleeps[ZIV_CONFIG_NUM_CPUS];
    uint32_t wakes[ZIV_CONFIG_NUM_CPUS];
    uint32_t windows;
    bool idle;  // an idle period is open
};
constexpr uint32_t kMostWindows = 256;
constexpr uint32_t kDefaultWindows = 32;
duty_state s_duty;

uint32_t duty_percent(uint64_t busy, uint64_t idle) {
    if (busy + idle == 0) return 100;
    return static_cast<uint32_t>(busy * 100 / (busy + idle));
}
}  // namespace

void ziv_duty_enter_idle(void) {
    uint64_t now = ziv_timebase_ticks();
    s_duty.busy_total += now - s_duty.busy_start;
    s_duty.idle_start = now;
    s_duty.idle = true;
}

void ziv_duty_enter_busy(void) {
    uint64_t now = ziv_timebase_ticks();
    s_duty.idle_total += now - s_duty.idle_start;
    s_duty.busy_start = now;
    s_duty.idle = false;
}

// The reporting context may be preempted by the power path between the
// read and the write: interrupts stay masked across both.
void ziv_duty_totals(uint64_t* busy_ticks, uint64_t* idle_ticks) {
    uint32_t state = ZIV_disable_interrupts();
    if (!s_duty.idle) {
        uint64_t now = ziv_timebase_ticks();
        s_duty.busy_total += now - s_duty.busy_start;
        s_duty.busy_start = now;
    }
    *busy_ticks = s_duty.busy_total;
    *idle_ticks = s_duty.idle_total;
    ZIV_restore_interrupts(state);
}

uint32_t ziv_duty_start_window(uint32_t configured_windows) {
    bool usable = configured_windows >= 1 && configured_windows <= kMostWindows;
    s_duty.windows = usable ? configured_windows : kDefaultWindows;
    s_duty.busy_start = ziv_timebase_ticks();
    return s_duty.windows;
}

void ziv_duty_count_sleep(void) { s_duty.sleeps[ziv_this_cpu()]++; }
void ziv_duty_count_wake(void) { s_duty.wakes[ziv_this_cpu()]++; }

extern "C" {

uint32_t ZIV_power_get_duty_cycle(void) { return duty_percent(s_duty.busy_total, s_duty.idle_total); }

uint32_t ZIV_power_report_duty_cycle(void) {
    uint64_t busy = 0, idle = 0;
    ziv_duty_totals(&busy, &idle);
    return duty_percent(busy, idle);
}

uint32_t ZIV_power_get_sleep_count(unsigned cpu) { return cpu < ZIV_CONFIG_NUM_CPUS ? s_duty.sleeps[cpu] : 0; }
uint32_t ZIV_power_get_wake_count(unsigned cpu) { return cpu < ZIV_CONFIG_NUM_CPUS ? s_duty.wakes[cpu] : 0; }

}  // extern "C"
