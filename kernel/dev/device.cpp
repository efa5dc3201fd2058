// Device layer ("device"): method lookup with the empty-slot guard, the
// filler of unimplemented slots, register windows and register accessors.
//
// Contract: lookups, accessors and the delay may be called from any
// context. Mapping a window takes the VM kernel lock, so it belongs to
// threads and the start-up context; a window is mapped at most once (a
// second call leaves it as it is) and a failed mapping answers 0x80000005
// with the window unchanged. A null device stops the core with the
// assertion "handle != 0".
#include "ziv/device.h"

#include "arch/cpu.h"
#include "time/timebase.h"
#include "ziv/vm.h"

namespace {

bool window_is_mapped(const _ziv_rdi& rdi) { return (rdi.flags & ZIV_RDI_MAPPED) != 0; }

// A size of 0 stands for one page; the VM layer rounds any size up to pages.
uint64_t bytes_to_map(const _ziv_rdi& rdi) { return rdi.size != 0 ? rdi.size : 1; }

}  // namespace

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

void ZIV_dev_configure_mmio(_ziv_device* device, uint64_t base, uint64_t size) {
    device->rdi.base = base;
    device->rdi.size = size;
    device->rdi.flags &= static_cast<uint8_t>(~ZIV_RDI_MAPPED);
}

ziv_status_t ZIV_dev_map_registers(_ziv_device* device) {
    _ziv_device* handle = device;
    ZIV_ASSERT(handle != 0);
    _ziv_rdi& rdi = handle->rdi;
    if (window_is_mapped(rdi)) return ZIV_ST_OK;
    // Kinds without a window (system registers only) are mapped trivially.
    if (rdi.base != 0) {
        uint64_t virtual_base = _ziv_vm_map_region(rdi.base, bytes_to_map(rdi));
        if (virtual_base == 0) return ZIV_ST_NO_MEMORY;
        rdi.base = virtual_base;
    }
    rdi.flags |= ZIV_RDI_MAPPED;
    return ZIV_ST_OK;
}

uint32_t ZIV_dev_is_mapped(const _ziv_device* device) { return window_is_mapped(device->rdi) ? 1 : 0; }

void ZIV_delay_ticks(int64_t ticks) {
    if (ticks < 1) return;
    uint64_t start = ziv_timebase_ticks();
    while (ziv_timebase_ticks() - start <= static_cast<uint64_t>(ticks)) {}
}

uint8_t ZIV_reg_read8(uint64_t address) { return ziv_cpu_mmio_read8(address); }
uint16_t ZIV_reg_read16(uint64_t address) { return ziv_cpu_mmio_read16(address); }
uint32_t ZIV_reg_read32(uint64_t address) { return ziv_cpu_mmio_read32(address); }
uint64_t ZIV_reg_read64(uint64_t address) { return ziv_cpu_mmio_read64(address); }
void ZIV_reg_write8(uint64_t address, uint8_t value) { ziv_cpu_mmio_write8(address, value); }
void ZIV_reg_write16(uint64_t address, uint16_t value) { ziv_cpu_mmio_write16(address, value); }
void ZIV_reg_write32(uint64_t address, uint32_t value) { ziv_cpu_mmio_write32(address, value); }
void ZIV_reg_write64(uint64_t address, uint64_t value) { ziv_cpu_mmio_write64(address, value); }

}  // extern "C"
