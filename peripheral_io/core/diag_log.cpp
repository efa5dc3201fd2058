// The diagnostic log: short lines appended to the host's log buffer. A line
// is written only while a whole 64-byte line still fits before the last two
// bytes of the buffer, so a line is never cut by the buffer's end.
#include "peripheral_io/core/diag_log.h"

#include <stdarg.h>
#include <stdio.h>

#include "peripheral_io/core/control_endpoint.h"
#include "ziv/log_format.h"

namespace vorio {

namespace {
constexpr uint32_t kLineBytes = 64;  // 63 characters and the terminating zero
constexpr uint64_t kTailReserve = 2;
}  // namespace

void logPrint(const char* format, ...) {
    const SharedBuffer& log = logBuffer();
    uint32_t& offset = logWriteOffset();
    if (!log.isMapped || log.size < kTailReserve || offset + uint64_t(kLineBytes) >= log.size - kTailReserve) return;
    char* destination = reinterpret_cast<char*>(log.mapped) + offset;
    va_list args;
    va_start(args, format);
    int length = ZIV_vformat(destination, kLineBytes, format, args);
    va_end(args);
    if (length <= 0) return;
    offset += length < int(kLineBytes) ? uint32_t(length) : kLineBytes - 1;
}

}  // namespace vorio
