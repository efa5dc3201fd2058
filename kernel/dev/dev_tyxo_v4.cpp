// Coprocessor control block, what differs between chip variants: the
// variant control bit and the fault registers, chosen by the platform's
// chip identity ('SOC_'). Variants 1-5 and 7 use the first register set,
// 8-12 the second; any other identity (the link-time "unknown" too) has
// neither, so the bit reads 0, setting it does nothing and the fault
// registers read as zeros. Callable from any context; the crash-log writer
// takes no lock.
#include <string.h>

#include "dev/dev_window.h"
#include "dev/tyxo_internal.h"
#include "startup/patchbay.h"

namespace {

// Error information of every variant.
constexpr uint64_t kErrorInfo[3] = {0x140008, 0x140010, 0x140018};

struct variant_registers {
    uint64_t control;      // register of the chip-variant control bit
    uint64_t control_bit;  // its mask
    uint64_t fault[3];     // 0: none
};

constexpr variant_registers kFirstSet = {0x51838, 1ull << 20, {0x52038, 0x52058, 0x52068}};
constexpr variant_registers kSecondSet = {0x51C18, 1ull << 46, {0x52138, 0x52158, 0}};

const variant_registers* variant_of(uint32_t soc) {
    switch (soc) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 7: return &kFirstSet;
        case 8:
        case 9:
        case 10:
        case 11:
        case 12: return &kSecondSet;
        default: return nullptr;
    }
}

const variant_registers* this_variant(void) { return variant_of(ziv_patch_read(_ziv_patch_ZIV_soc)); }

}  // namespace

uint64_t ziv_tyxo_v4_read64(tyxo_device* tyxo, uint64_t offset) {
    ZIV_RDI_CHECK_MAPPED(&tyxo->base.rdi);
    return ZIV_reg_read64(tyxo->base.rdi.base + offset);
}

void ziv_tyxo_v4_write64(tyxo_device* tyxo, uint64_t offset, uint64_t value) {
    ZIV_RDI_CHECK_MAPPED(&tyxo->base.rdi);
    ZIV_reg_write64(tyxo->base.rdi.base + offset, value);
}

uint32_t ziv_tyxo_variant_bit_get(tyxo_device* tyxo) {
    const variant_registers* v = this_variant();
    if (v == nullptr) return 0;
    return (ziv_tyxo_v4_read64(tyxo, v->control) & v->control_bit) ? 1 : 0;
}

void ziv_tyxo_variant_bit_set(tyxo_device* tyxo, uint32_t on) {
    const variant_registers* v = this_variant();
    if (v == nullptr) return;
    uint64_t value = ziv_tyxo_v4_read64(tyxo, v->control);
    value = on ? (value | v->control_bit) : (value & ~v->control_bit);
    ziv_tyxo_v4_write64(tyxo, v->control, value);
}

void ziv_tyxo_fault_record_fill(tyxo_device* tyxo, ziv_tyxo_fault_record* out) {
    memset(out, 0, sizeof *out);
    for (unsigned i = 0; i < 3; ++i) out->error[i] = ziv_tyxo_v4_read64(tyxo, kErrorInfo[i]);
    const variant_registers* v = this_variant();
    if (v == nullptr) return;
    for (unsigned i = 0; i < 3; ++i)
        if (v->fault[i] != 0) out->fault[i] = ziv_tyxo_v4_read64(tyxo, v->fault[i]);
}

extern "C" uint32_t ziv_tyxo_crashlog_write(void* context, void* data, uint32_t room) {
    if (room < sizeof(ziv_tyxo_fault_record) || context == nullptr || data == nullptr) return 0;
    auto* tyxo = static_cast<tyxo_device*>(context);
    if ((tyxo->base.rdi.flags & ZIV_RDI_MAPPED) == 0) return 0;
    ziv_tyxo_fault_record record;
    ziv_tyxo_fault_record_fill(tyxo, &record);
    memcpy(data, &record, sizeof record);
    return sizeof record;
}
