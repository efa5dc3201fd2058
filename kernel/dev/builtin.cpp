// Start of the built-in devices the kernel core needs: the interrupt
// controller, then the timebase and decrementer.
#include "dev/intc.h"
#include "ziv/device.h"
#include "ziv/timer.h"

extern "C" void _ziv_kic_install(void);

extern "C" ziv_status_t ZIV_builtin_devices_start(void) {
    _ziv_kic_install();
    ziv_status_t st = ZIV_DEVICE_CONTROL(ZIV_dev_wrapper_icu, ZIV_DEV_START, 0, nullptr);
    if (st != ZIV_ST_OK) return st;
    return ZIV_time_start();
}
