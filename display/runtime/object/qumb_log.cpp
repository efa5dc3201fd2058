/*
 * Filters log lines by level against two global bit masks before handing them to the system log.
 */
#include "display/runtime/object/qumb_log.h"

#include <stdarg.h>

#include "ziv/syslog.h"

uint32_t gQumbConfigLogMask = 10;      // levels 1 and 3
uint32_t gQumbConfigNoWaitMask = 128;  // level 7

bool qumb_log_enabled(uint32_t level) {
    // Only the low three bits of level pick the mask bit, so level 9 would test bit 1.
    return (__atomic_load_n(&gQumbConfigLogMask, __ATOMIC_RELAXED) >> (level & 7)) & 1;
}

void qumb_log(uint32_t level, const char* source, uint32_t line, const char* format, ...) {
    if (!qumb_log_enabled(level)) return;
    uint32_t header = level & ZIV_SYSLOG_LEVEL_MASK;
    if ((__atomic_load_n(&gQumbConfigNoWaitMask, __ATOMIC_RELAXED) >> (level & 7)) & 1) header |= ZIV_SYSLOG_NO_WAIT;
    va_list arguments;
    va_start(arguments, format);
    _ziv_vlog(header, source, line, format, arguments);
    va_end(arguments);
}

// Logs and returns, so the caller must back out itself, unlike after a failed QUMB_ASSERT.
void qumb_check_failed(const char* source, uint32_t line) {
    qumb_log(kQumbLogError, source, line, "[Qumb]AssertMacros: %s error: %#x", "", 0);
}
