/*
 * Drives a pin to a level, lets a timer drive it back, and stamps both edges in ticks. Both edges
 * go through `drive`, which tells them apart by `level_`, so `start` sets that first. The nap hold
 * lasts from `start` until `expire`, or until the first write fails.
 */
#include "alwayson/sensors/proximity/gpio_pulse.h"

#include "alwayson/hub/buses/gpio_pins.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/sensors/support/sensor_support.h"
#include "ziv/interrupts.h"
#include "ziv/power.h"

// The stamps are the timebase in 24 MHz ticks, the counter this SoC has.
uint64_t GpioPulse::clock() const { return us_to_ticks(1000000); }

uint32_t GpioPulse::drive(uint8_t level) {
    // With interrupts off no handler can run between the write and its stamp, which would add its
    // own time to the measured edge.
    uint32_t state = ZIV_disable_interrupts();
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    ziv_status_t status = Qel_gpio_write(pin_, level);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    uint64_t now = us_to_ticks(Qel_get_current_timestamp());
    if (level == level_) driven_ = now;
    else released_ = now;
    ZIV_restore_interrupts(state);
    return status;
}

uint32_t GpioPulse::start(uint8_t level) {
    level_ = level;
    ZIV_power_prevent_nap(true);
    armed_ = 1;
    uint32_t status = drive(level);
    if (status != 0) {
        armed_ = 0;
        ZIV_power_prevent_nap(false);
        return status;
    }
    timer_.callback = expire;
    timer_.argument = this;
    ZIV_timer_call_after(&timer_, lengthUs_);
    return 0;
}

void GpioPulse::expire(void* argument) {
    auto* self = static_cast<GpioPulse*>(argument);
    self->drive(self->level_ ? 0 : 1);
    ZIV_power_prevent_nap(false);
    // Cleared last: `lengthTicks` answers 0 while this is set, so no length shows before the
    // release is stamped.
    self->armed_ = 0;
}
