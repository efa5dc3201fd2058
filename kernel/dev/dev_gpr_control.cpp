// General-purpose-register control device ("dev_gpr_control"; the contract
// is in ziv/gpr_control.h). The registers are plain storage shared with the
// host: a write is one 32-bit store, a read one 32-bit load, any context.
#include "dev/dev_window.h"
#include "ziv/gpr_control.h"
#include "ziv/vm.h"

namespace {

// The encoder's register window (bus address 0x6600_0000 on the chip): the
// pipe, transcoder, micro-CPU, tunable and time-code registers and the
// framework's mailbox registers at 0x1050018, 32 MiB in all.
constexpr uint64_t kGprBase = 0x23C000000ull;
constexpr uint32_t kGprRegisters = 0x2000000 / 4;

_ziv_gpr_control* as_gpr(_ziv_device* device) { return reinterpret_cast<_ziv_gpr_control*>(device); }

// An index within the device's registers and the window it was given.
ziv_status_t check(_ziv_gpr_control* gpr, uint32_t index) {
    if (!ZIV_dev_is_mapped(&gpr->base)) return ZIV_ST_NOT_AVAILABLE;
    const bool inside = index < gpr->registers && 4ull * index + 4 <= gpr->base.rdi.size;
    return inside ? ZIV_ST_OK : ZIV_ST_INVALID_PARAMETER;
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

// The window is larger than the device region can take: where the image's
// own memory map already places it, that mapping is its mapped base.
bool use_image_mapping(_ziv_rdi& rdi) {
    if (!ZIV_vm_mapped_memory || (rdi.flags & ZIV_RDI_MAPPED)) return false;
    for (const ziv_vm_mapped_memory_entry* e = ZIV_vm_mapped_memory; e->virtual_start; ++e) {
        if (!e->physical_start || rdi.base < e->physical_start) continue;
        const uint64_t offset = rdi.base - e->physical_start;
        if (offset > e->virtual_end - e->virtual_start || rdi.size > e->virtual_end - e->virtual_start - offset)
            continue;
        rdi.base = e->virtual_start + offset;
        rdi.flags |= ZIV_RDI_MAPPED;
        return true;
    }
    return false;
}

ziv_status_t gpr_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    _ziv_gpr_control* gpr = as_gpr(device);
    switch (op) {
        case ZIV_DEV_START:
            if (gpr->base.rdi.size == 0) gpr->base.rdi.size = 4ull * gpr->registers;
            if (use_image_mapping(gpr->base.rdi)) return ZIV_ST_OK;
            return ziv_dev_map_window(&gpr->base);
        case ZIV_DEV_STOP:
        case ZIV_DEV_RESTART:
        case ZIV_DEV_HIBERNATE:
        case ZIV_DEV_RESUME: return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_GPR_SLOTS, argument, out);
        default: return ZIV_ST_NOT_IMPLEMENTED;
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
