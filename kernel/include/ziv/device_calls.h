// Short calls of device method slots that image code makes often: slots 2
// and 3 as plain forwards or with a line argument, and a value converted by
// slot 6 and applied by slot 4. Each stops with "_fn != 0" on an empty
// slot, as every device-method call does.
#pragma once
#include <stdint.h>

#include "ziv/device.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef ziv_status_t (*ziv_device_pair_fn)(_ziv_device* device, uint64_t first, uint64_t second);
typedef uint64_t (*ziv_device_convert_fn)(_ziv_device* device, uint64_t value);
typedef ziv_status_t (*ziv_device_apply_fn)(_ziv_device* device, uint64_t value);

ziv_status_t ZIV_device_call2(_ziv_device* device, uint64_t first, uint64_t second);
ziv_status_t ZIV_device_call3(_ziv_device* device, uint64_t first, uint64_t second);
// (line, 2): the line turned on.
ziv_status_t ZIV_device_call2_line_on(_ziv_device* device, uint32_t line);
ziv_status_t ZIV_device_call3_line_on(_ziv_device* device, uint32_t line);
// (line, 0): the line turned off; nothing (0x20001) for line 0.
ziv_status_t ZIV_device_call2_line_off(_ziv_device* device, uint32_t line);
ziv_status_t ZIV_device_call3_line_off(_ziv_device* device, uint32_t line);
// Negative values are ignored (0x20001); otherwise slot 4 applies what
// slot 6 makes of the value (a time in microseconds into ticks, say).
ziv_status_t ZIV_device_convert_and_apply(_ziv_device* device, int64_t value);

#ifdef __cplusplus
}
#endif
