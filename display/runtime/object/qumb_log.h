// The framework's log and its fatal checks. A "[Qumb]" line of level n is
// written only while bit n of the enable mask is set; bit n of the no-wait
// mask makes it drop instead of waiting for room in the log ring.
#pragma once
#include <stdint.h>

#include "ziv/abort.h"

extern uint32_t gQumbConfigLogMask;
extern uint32_t gQumbConfigNoWaitMask;

enum QumbLogLevel : uint32_t {
    kQumbLogDump = 1,
    // Registry lines share the dump's mask bit, 0x02.
    kQumbLogRegistry = kQumbLogDump,
    kQumbLogError = 3,
    kQumbLogNote = 6,
    kQumbLogDebug = 7,
};

bool qumb_log_enabled(uint32_t level);
void qumb_log(uint32_t level, const char* source, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// "[Qumb]AssertMacros: %s error: %#x" at level 3, when level 3 is on.
void qumb_check_failed(const char* source, uint32_t line);

#define QUMB_LOG(level, source, ...) qumb_log((level), (source), __LINE__, __VA_ARGS__)
#define QUMB_DEBUG(source, ...) qumb_log(kQumbLogDebug, (source), __LINE__, __VA_ARGS__)
#define QUMB_ERROR(source, ...) qumb_log(kQumbLogError, (source), __LINE__, __VA_ARGS__)

// Framework assertions: "ASSERT: file:line: [expr]", then the core stops.
#define QUMB_ASSERT(expr, source) ((expr) ? (void)0 : ZIV_abort("ASSERT: %s:%d: [%s]", (source), __LINE__, #expr))
// With a second line naming the check: "ASSERT: <text>".
#define QUMB_ASSERT_NAMED(expr, source, text) \
    ((expr) ? (void)0 : ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: %s", (source), __LINE__, #expr, (text)))
#define QUMB_ASSERT_VALUES(expr, source, a, b)                                                                     \
    ((expr) ? (void)0                                                                                              \
            : ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: 0x%lx 0x%lx", (source), __LINE__, #expr, (unsigned long)(a), \
                        (unsigned long)(b)))

// Framework status codes.
constexpr uint32_t kQumbSuccess = 0;
constexpr uint32_t kQumbError = 0xe00002bc;
constexpr uint32_t kQumbNoMemory = 0xe00002bd;
constexpr uint32_t kQumbNotReady = 0xe00002c0;
constexpr uint32_t kQumbBadArgument = 0xe00002c2;
constexpr uint32_t kQumbUnsupported = 0xe00002c7;
constexpr uint32_t kQumbTimeout = 0xe00002d6;
constexpr uint32_t kQumbNotConnected = 0xe00002d7;
constexpr uint32_t kQumbLowPower = 0xe00002e3;

// A kernel status as the framework reports it.
constexpr uint32_t qumb_status_from_kernel(uint32_t status) {
    if (status == 0) return 0;
    if (status == 0x8000000fu) return kQumbTimeout;
    return status | 0xe0c00000u;
}
