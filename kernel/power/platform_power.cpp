// Platform hibernate and resume: the power thread calls them with
// interrupts masked around every low-power wait. They forward to the
// platform device (operations 4 and 5), move the duty-cycle accounting
// between busy and idle, and switch the trace context.
#include "platform/duty_cycle.h"
#include "trace/tracekit.h"
#include "ziv/device.h"
#include "ziv/platform_device.h"
#include "ziv/power.h"

extern "C" {

void ZIV_platform_hibernate(uint32_t state) {
    ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_HIBERNATE, state, nullptr);
    ziv_duty_enter_idle();
    ziv_trace_enter_hibernation();
}

void ZIV_platform_resume(uint32_t state) {
    ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_RESUME, state, nullptr);
    ziv_trace_leave_hibernation();
    ziv_duty_enter_busy();
}

}  // extern "C"
