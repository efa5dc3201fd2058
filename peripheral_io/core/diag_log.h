// The diagnostic log: lines appended to the host-shared log buffer (items
// 15/16), which the crash-log section "Cstr" copies out. Callable from the
// service thread, the shim error interrupts and the crash path.
#pragma once

namespace vorio {

// Formats one line of at most 63 characters at the write offset when the
// buffer is mapped and offset + 64 < size - 2, else drops it.
void logPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vorio
