// The PMU telemetry row driver. The device's byte registers are read
// through its register window (one byte register per address).
#include <string.h>

#include "powermgmt/config/telemetry_chip.h"
#include "powermgmt/telemetry/telemetry_internal.h"

namespace {

constexpr uint32_t kBadArgument = 0x80000001;
constexpr uint32_t kNoDevice = 0x80000008;

uint64_t reg_address(_ziv_device* device, uint16_t address) { return device->rdi.base + address; }

uint32_t read_u32(_ziv_device* device, uint16_t address) {
    uint32_t value = 0;
    pm_pmu_read(device, address, &value, 4);
    return value;
}

uint32_t program_row(_ziv_device* device, const pm_row_program* program) {
    if (!program || program->row >= pmu_chip::kRows) return kBadArgument;
    using namespace pmu_chip;
    uint32_t r = program->row;
    pm_pmu_write(device, row_register(r, kRowControl), 0);
    if (program->period_us == 0) return 0;
    for (uint32_t s = 0; s < kSlots; ++s) pm_pmu_write(device, uint16_t(row_register(r, kRowSelect) + s), program->channels[s]);
    uint32_t period = program->period_us < kMinPeriodUs ? kMinPeriodUs : program->period_us;
    for (uint32_t b = 0; b < 4; ++b) pm_pmu_write(device, uint16_t(row_register(r, kRowPeriod) + b), uint8_t(period >> (8 * b)));
    pm_pmu_write(device, row_register(r, kRowLatch), 1);  // start from empty accumulators
    pm_pmu_write(device, row_register(r, kRowControl), uint8_t(kControlRun | (program->interrupt ? kControlIrq : 0)));
    return 0;
}

// out: word 0 the samples accumulated since the last read, words 1-16 the
// slots' sums (sign-extended).
uint32_t read_row(_ziv_device* device, uint64_t row, uint64_t* out) {
    using namespace pmu_chip;
    if (row >= kRows || !out) return kBadArgument;
    uint32_t r = uint32_t(row);
    pm_pmu_write(device, row_register(r, kRowLatch), 1);
    out[0] = read_u32(device, row_register(r, kRowCount));
    int32_t sums[kSlots];
    pm_pmu_read(device, row_register(r, kRowReadings), sums, sizeof(sums));
    for (uint32_t s = 0; s < kSlots; ++s) out[1 + s] = uint64_t(int64_t(sums[s]));
    return 0;
}

}  // namespace

uint32_t pm_pmu_read(_ziv_device* device, uint16_t address, void* out, uint32_t bytes) {
    if (!device || !out) return kBadArgument;
    uint8_t* bytes_out = static_cast<uint8_t*>(out);
    for (uint32_t i = 0; i < bytes;) {
        uint64_t at = reg_address(device, uint16_t(address + i));
        if (bytes - i >= 4 && (at & 3) == 0) {
            uint32_t word = ZIV_reg_read32(at);
            memcpy(bytes_out + i, &word, 4);
            i += 4;
        } else {
            bytes_out[i++] = ZIV_reg_read8(at);
        }
    }
    return 0;
}

void pm_pmu_write(_ziv_device* device, uint16_t address, uint8_t value) {
    if (device) ZIV_reg_write8(reg_address(device, address), value);
}

uint32_t pm_pmu_irq_status(_ziv_device* device) {
    if (!device) return 0;
    uint8_t status = 0;
    pm_pmu_read(device, pmu_chip::kRegIrqStatus, &status, 1);
    if (status) pm_pmu_write(device, pmu_chip::kRegIrqStatus, status);
    return status;
}

uint32_t pm_pmu_op(pm_perf_driver* driver, uint32_t op, uint64_t argument, uint64_t* out) {
    _ziv_device* device = &driver->dev;
    switch (op) {
    case PM_OP_INIT: {
        uint8_t id = 0;
        pm_pmu_read(device, pmu_chip::kRegId, &id, 1);
        driver->initialised = id == pmu_chip::kIdValue;
        return driver->initialised ? 0 : kNoDevice;
    }
    case PM_OP_POWER_OFF:
    case PM_OP_POWER_ON:
        return 0;  // the rows stop and restart through the power callback
    case PM_OP_PROGRAM:
        return program_row(device, reinterpret_cast<const pm_row_program*>(argument));
    case PM_OP_DERIVED:
        return read_row(device, argument, out);
    default:
        return pm_perf_common(driver, op, argument, out);
    }
}

const ziv_method_t pm_pmu_methods[1] = {ZIV_METHOD(pm_pmu_op)};
