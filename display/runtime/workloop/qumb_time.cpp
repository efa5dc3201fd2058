#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/device.h"
#include "ziv/interrupts.h"
#include "ziv/timer.h"

namespace {

constexpr unsigned kReadTicks = 3;
constexpr unsigned kTicksToMicroseconds = 5;
constexpr unsigned kMicrosecondsToTicks = 6;
constexpr uint64_t kSleepFromNanoseconds = 21000;

using ReadTicks = uint64_t (*)(_ziv_device*);
using Convert = uint64_t (*)(_ziv_device*, uint64_t);

void busy_wait_us(uint64_t us) {
    if (us == 0) return;
    uint64_t ticks = ZIV_DEVICE_METHOD(ZIV_DEV_TIMEBASE, kMicrosecondsToTicks, Convert)(ZIV_DEV_TIMEBASE, us);
    ZIV_delay_ticks(int64_t(ticks));
}

}  // namespace

uint64_t QumbAbsoluteTicks() { return ZIV_DEVICE_METHOD(ZIV_DEV_TIMEBASE, kReadTicks, ReadTicks)(ZIV_DEV_TIMEBASE); }

uint64_t QumbTicksToMicroseconds(uint64_t ticks) {
    return ZIV_DEVICE_METHOD(ZIV_DEV_TIMEBASE, kTicksToMicroseconds, Convert)(ZIV_DEV_TIMEBASE, ticks);
}

uint64_t QumbSystemTimeMicroseconds() { return QumbTicksToMicroseconds(QumbAbsoluteTicks()); }

uint64_t QumbMillisecondsToTicks(uint64_t ms) {
    constexpr uint64_t kSample = 1ull << 32;
    const uint64_t us = QumbTicksToMicroseconds(kSample);
    return us ? kSample * 1000 / us * ms : ms * 1000;
}

void QumbDelay(uint64_t count, uint64_t unit_nanoseconds) {
    uint64_t total = count * unit_nanoseconds;
    uint64_t us = total / 1000;
    if (total >= kSleepFromNanoseconds && ZIV_are_interrupts_enabled()) ZIV_scheduler_pause(int64_t(us));
    else busy_wait_us(us);
}

void QumbSleepMilliseconds(uint64_t milliseconds) { QumbDelay(milliseconds, 1000000); }

void QumbBusyWaitMicroseconds(uint64_t us) { busy_wait_us(us); }

void QumbDelayUntilMicroseconds(uint64_t deadline_us) {
    uint64_t now = QumbSystemTimeMicroseconds();
    if (deadline_us >= now) QumbDelay(deadline_us - now, 1000);
}

void QumbPanic(const char* message) { ZIV_abort("%s", message); }
