/*
 * Turns byte offsets into loads and stores on the mapped register window. The base is read from
 * the kernel's device record at every access, and the bit helpers are built from the 32-bit pair.
 * WindowStart has to succeed before the first access, because the accessors check the offset but
 * not the mapping.
 */
#include "encoder/hardware/encoder_window.h"

#include "ziv/device.h"
#include "ziv/gpr_control.h"

namespace orvo {

namespace {
// The subtraction stays on the constant side so that a huge offset cannot wrap; for 4 bytes the
// last accepted offset is 0x1FFFFFC.
bool inside(uint32_t offset, uint32_t bytes) { return offset <= kWindowBytes - bytes; }
}  // namespace

bool WindowStart() {
    if (ZIV_DEV_GPR_CONTROL->rdi.flags & ZIV_RDI_MAPPED) return true;
    return ZIV_DEVICE_CONTROL(ZIV_DEV_GPR_CONTROL, ZIV_DEV_START, 0, nullptr) == ZIV_ST_OK;
}

uint64_t WindowBase() { return ZIV_DEV_GPR_CONTROL->rdi.base; }

uint32_t Read32(uint32_t offset) { return inside(offset, 4) ? ZIV_reg_read32(WindowBase() + offset) : 0; }
void Write32(uint32_t offset, uint32_t value) {
    if (inside(offset, 4)) ZIV_reg_write32(WindowBase() + offset, value);
}
uint64_t Read64(uint32_t offset) { return inside(offset, 8) ? ZIV_reg_read64(WindowBase() + offset) : 0; }
void Write64(uint32_t offset, uint64_t value) {
    if (inside(offset, 8)) ZIV_reg_write64(WindowBase() + offset, value);
}
void SetBits(uint32_t offset, uint32_t bits) { Write32(offset, Read32(offset) | bits); }
void ClearBits(uint32_t offset, uint32_t bits) { Write32(offset, Read32(offset) & ~bits); }
void PulseBits(uint32_t offset, uint32_t bits) {
    SetBits(offset, bits);
    ClearBits(offset, bits);
}

}  // namespace orvo
