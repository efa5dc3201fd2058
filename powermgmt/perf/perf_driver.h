// Perf drivers: device objects answering numbered operations (1 initialise,
// 2-5 control and power, 8 read counter, 9 program, 10 derived value).
// Every kind embeds pm_perf_driver first; slot 0 of its method table is
// the operation entry.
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

// Operation 10's selector: (kind << 16) | index.
constexpr uint64_t pm_selector(uint32_t kind, uint32_t index) { return (uint64_t(kind) << 16) | index; }

struct pm_perf_driver;
typedef uint32_t (*pm_perf_op_t)(pm_perf_driver* driver, uint32_t op, uint64_t argument, uint64_t* out);

struct pm_perf_driver {
    _ziv_device dev;  // method table and register window
    uint32_t initialised;
    const uint64_t* counters;  // the table operation 8 reads
    uint32_t counter_count;
    int32_t scale;           // 0: the default 10000
    uint32_t offsets[8];     // register offsets of the kind's counters
    pm_perf_driver* sub[4];  // compound drivers' sub-devices
    uint32_t sub_count;
};

// Operation 10 when the value has no reading yet.
constexpr uint32_t kPmPerfNotValid = 3;
constexpr int32_t kPmPerfDefaultScale = 10000;

// Runs operation `op` of any perf driver (slot 0 of its method table);
// 0x80000001 for a null device or one without a method table.
uint32_t pm_perf_op(_ziv_device* device, uint32_t op, uint64_t argument, uint64_t* out);
// The operations every kind shares (1, 2, 3, 8, and 0x80000003 for one
// that is not listed); kinds call it for the operations they do not own.
uint32_t pm_perf_common(pm_perf_driver* driver, uint32_t op, uint64_t argument, uint64_t* out);

// Register access in the driver's window.
uint32_t pm_perf_read32(const pm_perf_driver* driver, uint32_t offset);
uint64_t pm_perf_read64(const pm_perf_driver* driver, uint32_t offset);
void pm_perf_write32(pm_perf_driver* driver, uint32_t offset, uint32_t value);
void pm_perf_write64(pm_perf_driver* driver, uint32_t offset, uint64_t value);
// A raw value by the driver's scale: divided by it (0 means the default),
// multiplied by its magnitude when negative.
uint64_t pm_perf_scale(uint64_t raw, int32_t scale);
