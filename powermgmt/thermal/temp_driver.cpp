// The temperature kind: readings of the die sensors and the block's
// voltage registers.
#include "powermgmt/config/thermal_chip.h"
#include "powermgmt/thermal/thermal_drivers.h"
#include "ziv/status.h"

namespace {

// Compared with the argument's upper bits, so source 1 is asked for as 0x40001.
constexpr uint32_t kVoltageKind = 4;
constexpr uint32_t kNotValidYet = 3;

// Index 0 is refused along with those past the end. The result is in 1/64 degree and sign-extended
// to 64 bits, so -10 degrees arrives as -640.
uint32_t read_reading(pm_perf_driver* d, uint32_t index, uint64_t* out) {
    if (index == 0 || index >= thermal_chip::kSensorIndexes) return ZIV_ST_INVALID_PARAMETER;
    uint32_t raw = ZIV_reg_read32(d->dev.rdi.base + d->offsets[0] + 4 * index);
    uint32_t reading = raw & thermal_chip::kReadingMask;
    // Both tests are needed: a register can have its valid bit set and still hold the code for "no
    // reading".
    if (!(raw & thermal_chip::kReadingValid) || reading == thermal_chip::kNoReading) return kNotValidYet;
    *out = uint64_t(int64_t(pm_reading_value(reading)));
    return ZIV_ST_OK;
}

uint32_t read_voltage(pm_perf_driver* d, uint32_t source, uint64_t* out) {
    if (source >= thermal_chip::kVoltageSources) return ZIV_ST_INVALID_PARAMETER;
    *out = ZIV_reg_read32(d->dev.rdi.base + thermal_chip::kVoltageRegister + 4 * source);
    return ZIV_ST_OK;
}

uint32_t temp_op(pm_perf_driver* d, uint32_t op, uint64_t argument, uint64_t* out) {
    if (op != PM_OP_DERIVED) return pm_perf_common(d, op, argument, out);
    // Checked before any register is touched; until PM_OP_INIT has run, callers get the same
    // status as for a reading that isn't valid yet.
    if (!d->initialised || !out) return kNotValidYet;
    // The upper bits pick the kind of value, the lower 16 the sensor or voltage source.
    uint32_t kind = uint32_t(argument >> 16), index = uint32_t(argument & 0xFFFF);
    if (kind == 0) return read_reading(d, index, out);
    if (kind == kVoltageKind) return read_voltage(d, index, out);
    return ZIV_ST_INVALID_PARAMETER;
}

}  // namespace

const ziv_method_t pm_temp_methods[] = {ZIV_METHOD(temp_op)};
