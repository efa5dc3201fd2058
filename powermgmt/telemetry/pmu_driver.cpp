// The PMU telemetry row driver. The device's byte registers are read over
// the SPMI bus (long reads, one write per register), or through the
// device's register window (one byte register per address) when the
// configuration has no SPMI master.
#include <string.h>

#include "powermgmt/config/telemetry_chip.h"
#include "powermgmt/telemetry/telemetry_internal.h"
#include "ziv/spmi.h"

// Weak: a kernel copy without the SPMI driver leaves the window.
extern "C" ziv_status_t ZIV_spmi_read_long(_ziv_device* device, uint32_t bus_flags, uint16_t address, uint8_t* buffer,
                                           uint32_t count) __attribute__((weak));

namespace {

constexpr uint32_t kBadArgument = 0x80000001;
constexpr uint32_t kNoDevice = 0x80000008;
constexpr uint32_t kBusFlags = pmu_chip::kSlaveId & ZIV_SPMI_BUS_FLAGS_SLAVE_MASK;

uint64_t reg_address(_ziv_device* device, uint16_t address) { return device->rdi.base + address; }

_ziv_device* spmi_of(_ziv_device* device) {
    _ziv_device* spmi = reinterpret_cast<pm_pmu_driver*>(device)->spmi;
    return spmi && ZIV_spmi_read_long ? spmi : nullptr;
}

void window_read(_ziv_device* device, uint16_t address, uint8_t* out, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes;) {
        uint64_t at = reg_address(device, uint16_t(address + i));
        if (bytes - i >= 4 && (at & 3) == 0) {
            uint32_t word = ZIV_reg_read32(at);
            memcpy(out + i, &word, 4);
            i += 4;
        } else {
            out[i++] = ZIV_reg_read8(at);
        }
    }
}

uint32_t program_row(_ziv_device* device, const pm_row_program* program) {
    if (!program || program->row >= pmu_chip::kRows) return kBadArgument;
    using namespace pmu_chip;
    uint32_t r = program->row;
    pm_pmu_write(device, row_register(r, kRowControl), 0);
    if (program->period_us == 0) return 0;
    for (uint32_t s = 0; s < kSlots; ++s)
        pm_pmu_write(device, uint16_t(row_register(r, kRowSelect) + s), program->channels[s]);
    uint32_t period = program->period_us < kMinPeriodUs ? kMinPeriodUs : program->period_us;
    for (uint32_t b = 0; b < 4; ++b)
        pm_pmu_write(device, uint16_t(row_register(r, kRowPeriod) + b), uint8_t(period >> (8 * b)));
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
    // Count and sums in one read: a failed read leaves no sample.
    uint8_t snapshot[4 + 4 * kSlots];
    uint32_t status = pm_pmu_read(device, row_register(r, kRowCount), snapshot, sizeof(snapshot));
    if (status != 0) return status;
    uint32_t n;
    memcpy(&n, snapshot, 4);
    out[0] = n;
    for (uint32_t s = 0; s < kSlots; ++s) {
        int32_t sum;
        memcpy(&sum, snapshot + 4 + 4 * s, 4);
        out[1 + s] = uint64_t(int64_t(sum));
    }
    return 0;
}

}  // namespace

// 0, or the SPMI driver's status (0x80000014: a parity error in the
// response); the buffer is then not to be used.
uint32_t pm_pmu_read(_ziv_device* device, uint16_t address, void* out, uint32_t bytes) {
    if (!device || !out) return kBadArgument;
    uint8_t* bytes_out = static_cast<uint8_t*>(out);
    if (_ziv_device* spmi = spmi_of(device)) return ZIV_spmi_read_long(spmi, kBusFlags, address, bytes_out, bytes);
    window_read(device, address, bytes_out, bytes);
    return 0;
}

void pm_pmu_write(_ziv_device* device, uint16_t address, uint8_t value) {
    if (!device) return;
    if (_ziv_device* spmi = spmi_of(device)) {
        ZIV_DEVICE_METHOD(spmi, ZIV_SPMI_EXT_WRITE_LONG, ziv_spmi_transfer_t)
        (spmi, pmu_chip::kSlaveId, address, &value, 1, 0);
        return;
    }
    ZIV_reg_write8(reg_address(device, address), value);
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
            uint32_t status = pm_pmu_read(device, pmu_chip::kRegId, &id, 1);
            driver->initialised = status == 0 && id == pmu_chip::kIdValue;
            return driver->initialised ? 0 : kNoDevice;
        }
        case PM_OP_POWER_OFF:
        case PM_OP_POWER_ON: return 0;  // the rows stop and restart through the power callback
        case PM_OP_PROGRAM: return program_row(device, reinterpret_cast<const pm_row_program*>(argument));
        case PM_OP_DERIVED: return read_row(device, argument, out);
        default: return pm_perf_common(driver, op, argument, out);
    }
}

const ziv_method_t pm_pmu_methods[1] = {ZIV_METHOD(pm_pmu_op)};
