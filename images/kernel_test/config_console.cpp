// The debug console of the configuration test images. Unlike the always-on
// test image, whose 1 GB regions leave the console's physical address
// outside every translation region, some images' regions cover it, so the
// console's register page is mapped through the device layer first.
#include <stdarg.h>
#include <stdio.h>

#include "console.h"
#include "ziv/device.h"

namespace {

constexpr uint64_t kDebugConsole = 0x23F000000ull;

_ziv_device s_console;

uint64_t console_address() {
    if (ZIV_dev_is_mapped(&s_console)) return s_console.rdi.base;
    ZIV_dev_configure_mmio(&s_console, kDebugConsole, 4);
    if (ZIV_dev_map_registers(&s_console) != ZIV_ST_OK) return kDebugConsole;
    return s_console.rdi.base;
}

}  // namespace

void kt_print(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    uint64_t console = console_address();
    for (const char* p = line; *p; ++p) ZIV_reg_write32(console, static_cast<uint8_t>(*p));
    ZIV_reg_write32(console, '\n');
}
