#include "platform.h"

#include <stdio.h>

#include "ziv/log_format.h"
#include "ziv/device.h"
#include "ziv/vm.h"

namespace fwtest {

namespace {

constexpr uint64_t kDebugConsole = 0x23F000000ull;
constexpr uint64_t kLogHostWindow = 0x23F100000ull;  // FrameworkLogHost's registers
constexpr uint64_t kLogHostAddress = 0x00, kLogHostSize = 0x08, kLogHostSlot = 0x10, kLogHostGo = 0x18;

_ziv_device sConsole;
_ziv_device sLogHost;

uint64_t windowOf(_ziv_device& device, uint64_t physical) {
    if (ZIV_dev_is_mapped(&device)) return device.rdi.base;
    ZIV_dev_configure_mmio(&device, physical, 0x20);
    if (ZIV_dev_map_registers(&device) != ZIV_ST_OK) return physical;
    return device.rdi.base;
}

}  // namespace

void* mapRam(uint64_t phys, uint64_t bytes) { return reinterpret_cast<void*>(ZIV_vm_map_memory(phys, bytes)); }

int consoleVPrint(const char* format, va_list args) {
    char text[512];
    int n = ZIV_vformat(text, sizeof text, format, args);
    const uint64_t console = windowOf(sConsole, kDebugConsole);
    for (const char* p = text; *p; ++p) ZIV_reg_write32(console, static_cast<uint8_t>(*p));
    return n;
}

int consolePrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = consoleVPrint(format, args);
    va_end(args);
    return n;
}

void hostReadLogBuffer(uint64_t phys, uint32_t bytes, uint32_t slotBytes) {
    const uint64_t regs = windowOf(sLogHost, kLogHostWindow);
    ZIV_reg_write64(regs + kLogHostAddress, phys);
    ZIV_reg_write64(regs + kLogHostSize, bytes);
    ZIV_reg_write64(regs + kLogHostSlot, slotBytes);
    ZIV_reg_write64(regs + kLogHostGo, 1);
}

}  // namespace fwtest
