// Perf drivers: device objects answering numbered operations (1 initialise,
// 2-5 control and power, 8 read counter, 9 program, 10 derived value).
#pragma once
#include <stdint.h>

#include "ziv/device.h"

enum : uint32_t {
    PM_OP_INIT = 1,
    PM_OP_POWER_OFF = 4,
    PM_OP_POWER_ON = 5,
    PM_OP_COUNTER = 8,
    PM_OP_PROGRAM = 9,
    PM_OP_DERIVED = 10,
};

// Runs operation `op` of any perf driver (slot 0 of its method table).
uint32_t pm_perf_op(_ziv_device* device, uint32_t op, uint64_t argument, uint64_t* out);
