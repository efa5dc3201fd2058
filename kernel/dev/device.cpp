// Device-layer core: method lookup with the empty-slot guard, the filler of
// unimplemented slots, and register accessors.
#include "ziv/device.h"

#include "arch/cpu.h"

extern "C" {

ziv_method_t _ziv_device_method(const _ziv_device* device, unsigned slot, const char* file, int line) {
    ziv_method_t fn = device->methods[slot];
    if (fn == nullptr) _ziv_assert_failed(file, line, "_fn != 0");
    return fn;
}

ziv_status_t ZIV_device_get_method(const _ziv_device* device, unsigned slots, uint64_t slot, void* out) {
    if (slot >= slots || out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    *static_cast<ziv_method_t*>(out) = device->methods[slot];
    return ZIV_ST_OK;
}

void _ziv_dev_bad_method(_ziv_device* device) { ZIV_abort("!Mthd:%p", (void*)device); }

uint32_t ZIV_reg_read32(uint64_t address) { return ziv_cpu_mmio_read32(address); }
uint64_t ZIV_reg_read64(uint64_t address) { return ziv_cpu_mmio_read64(address); }
void ZIV_reg_write32(uint64_t address, uint32_t value) { ziv_cpu_mmio_write32(address, value); }
void ZIV_reg_write64(uint64_t address, uint64_t value) { ziv_cpu_mmio_write64(address, value); }

}  // extern "C"
