// The operations every perf-driver kind shares.
#include "powermgmt/perf/perf_driver.h"

#include "powermgmt/core/zura.h"
#include "ziv/status.h"

// Carries an operation from a device pointer to its kind's entry and supplies the behaviour kinds
// have in common. Kinds call back into pm_perf_common for operations they do not handle, and
// initialisation goes through pm_perf_op again so that each sub-device runs its own kind's
// version. The register helpers add the offset to the window base as it is, so callers must keep
// it within range.
uint32_t pm_perf_op(_ziv_device* device, uint32_t op, uint64_t argument, uint64_t* out) {
    if (!device || !device->methods || !device->methods[0]) return ZIV_ST_INVALID_PARAMETER;
    auto entry = ZIV_DEVICE_METHOD(device, 0, pm_perf_op_t);
    return entry(reinterpret_cast<pm_perf_driver*>(device), op, argument, out);
}

namespace {

uint32_t init(pm_perf_driver* driver) {
    zura_map_device(&driver->dev);
    uint32_t status = ZIV_ST_OK;
    for (uint32_t i = 0; i < driver->sub_count && i < 4; ++i) {
        // A failing sub-device does not stop the loop; the first failure is what the caller gets.
        // A null entry within the count reports an invalid parameter.
        uint32_t st = pm_perf_op(driver->sub[i] ? &driver->sub[i]->dev : nullptr, PM_OP_INIT, 0, nullptr);
        if (status == ZIV_ST_OK) status = st;
    }
    driver->initialised = 1;
    return status;
}

uint32_t counter(const pm_perf_driver* driver, uint64_t index, uint64_t* out) {
    if (!driver->counters || index >= driver->counter_count || !out) return ZIV_ST_INVALID_PARAMETER;
    *out = driver->counters[index];
    return ZIV_ST_OK;
}

}  // namespace

uint32_t pm_perf_common(pm_perf_driver* driver, uint32_t op, uint64_t argument, uint64_t* out) {
    if (!driver) return ZIV_ST_INVALID_PARAMETER;
    switch (op) {
        case PM_OP_INIT: return init(driver);
        case 2:
        case 3:
        // Accepted without effect, so a kind that keeps state across power changes has to handle
        // these itself first.
        case PM_OP_POWER_OFF:
        case PM_OP_POWER_ON: return ZIV_ST_OK;
        case PM_OP_COUNTER: return counter(driver, argument, out);
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

uint32_t pm_perf_read32(const pm_perf_driver* driver, uint32_t offset) {
    return ZIV_reg_read32(driver->dev.rdi.base + offset);
}
uint64_t pm_perf_read64(const pm_perf_driver* driver, uint32_t offset) {
    return ZIV_reg_read64(driver->dev.rdi.base + offset);
}
void pm_perf_write32(pm_perf_driver* driver, uint32_t offset, uint32_t value) {
    ZIV_reg_write32(driver->dev.rdi.base + offset, value);
}
void pm_perf_write64(pm_perf_driver* driver, uint32_t offset, uint64_t value) {
    ZIV_reg_write64(driver->dev.rdi.base + offset, value);
}

uint64_t pm_perf_scale(uint64_t raw, int32_t scale) {
    if (scale == 0) scale = kPmPerfDefaultScale;
    // Negating in 64 bits keeps the most negative scale from overflowing. A raw 25000 gives 100000
    // at scale -4, 25 at 1000 and 2 at the default.
    if (scale < 0) return raw * uint64_t(-int64_t(scale));
    return raw / uint64_t(scale);
}
