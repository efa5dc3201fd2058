// General-purpose-register control device ("dev_gpr_control"; the contract
// is in ziv/gpr_control.h). The registers are plain storage shared with the
// host: a write is one 32-bit store, a read one 32-bit load, any context.
#include "dev/dev_window.h"
#include "ziv/gpr_control.h"

namespace {

// Sixteen registers in the wrapper block, past its mailbox and controller
// windows.
constexpr uint64_t kGprBase = 0x24A450000ull;
constexpr uint32_t kGprRegisters = 16;

_ziv_gpr_control* as_gpr(_ziv_device* device) { return reinterpret_cast<_ziv_gpr_control*>(device); }

ziv_status_t check(_ziv_gpr_control* gpr, uint32_t index) {
    if (!ZIV_dev_is_mapped(&gpr->base)) return ZIV_ST_NOT_AVAILABLE;
    return index < gpr->registers ? ZIV_ST_OK : ZIV_ST_INVALID_PARAMETER;
}

ziv_status_t gpr_write(_ziv_device* device, uint32_t index, uint32_t value) {
    _ziv_gpr_control* gpr = as_gpr(device);
    ziv_status_t status = check(gpr, index);
    if (status == ZIV_ST_OK) ZIV_reg_write32(gpr->base.rdi.base + 4ull * index, value);
    return status;
}

ziv_status_t gpr_read(_ziv_device* device, uint32_t index, uint32_t* out) {
    _ziv_gpr_control* gpr = as_gpr(device);
    ziv_status_t status = check(gpr, index);
    if (status != ZIV_ST_OK) return status;
    if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    *out = ZIV_reg_read32(gpr->base.rdi.base + 4ull * index);
    return ZIV_ST_OK;
}

ziv_status_t gpr_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    _ziv_gpr_control* gpr = as_gpr(device);
    switch (op) {
        case ZIV_DEV_START:
            if (gpr->base.rdi.size == 0) gpr->base.rdi.size = 4ull * gpr->registers;
            return ziv_dev_map_window(&gpr->base);
        case ZIV_DEV_STOP:
        case ZIV_DEV_RESTART:
        case ZIV_DEV_HIBERNATE:
        case ZIV_DEV_RESUME:
            return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD:
            return ZIV_device_get_method(device, ZIV_GPR_SLOTS, argument, out);
        default:
            return ZIV_ST_NOT_IMPLEMENTED;
    }
}

_ziv_gpr_control s_gpr = {{ZIV_dev_gpr_control_dispatch, {kGprBase, 0, 0}}, kGprRegisters};

}  // namespace

extern "C" {

__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_gpr_control_dispatch[ZIV_GPR_SLOTS] = {
    ZIV_METHOD(&gpr_control),
    ZIV_METHOD(&_ziv_dev_bad_method),
    ZIV_METHOD(&_ziv_dev_bad_method),
    ZIV_METHOD(&gpr_write),
    ZIV_METHOD(&gpr_read),
};

}  // extern "C"

extern "C" _ziv_device* const ZIV_DEV_GPR_CONTROL = &s_gpr.base;
