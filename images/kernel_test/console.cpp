#include "console.h"

#include <stdarg.h>
#include <stdio.h>

#include "ziv/device.h"
#include "ziv/thread.h"

namespace {
constexpr uint64_t kDebugConsole = 0x23F000000ull;
}

void kt_print(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    for (const char* p = line; *p; ++p) ZIV_reg_write32(kDebugConsole, static_cast<uint8_t>(*p));
    ZIV_reg_write32(kDebugConsole, '\n');
}
