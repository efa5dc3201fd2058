// General-purpose-register control device (the video-encoder build): a
// window of 32-bit general-purpose registers of the coprocessor wrapper
// that the firmware and the host both read and write. Slots: 0 control
// (1 start maps the window; 2, 3, 4 and 5 answer 0; 8 gets a method;
// others 0x80000003), 3 write(index, value), 4 read(index, out u32); both
// answer 0x80000001 for an index past the device's registers, 0x80000008
// before the start.
#pragma once
#include <stdint.h>

#include "ziv/device.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZIV_GPR_SLOTS 5u
#define ZIV_GPR_WRITE 3u
#define ZIV_GPR_READ 4u

typedef struct _ziv_gpr_control {
    _ziv_device base;
    uint32_t registers;  // 32-bit registers in the window
} _ziv_gpr_control;

typedef ziv_status_t (*ziv_gpr_write_t)(_ziv_device* device, uint32_t index, uint32_t value);
typedef ziv_status_t (*ziv_gpr_read_t)(_ziv_device* device, uint32_t index, uint32_t* out);

extern const ziv_method_t ZIV_dev_gpr_control_dispatch[ZIV_GPR_SLOTS];
extern _ziv_device* const ZIV_DEV_GPR_CONTROL;

#ifdef __cplusplus
}
#endif
