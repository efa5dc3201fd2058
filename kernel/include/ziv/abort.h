// Fatal stops. Every fatal path ends in _ziv_halt, which never returns.
#pragma once
#include <stdint.h>
#include "ziv/config.h"

#ifdef __cplusplus
extern "C" {
#endif

enum ziv_halt_reason : uint64_t {
    ZIV_HALT_MAIN_RETURNED = 2,
    ZIV_HALT_EXCEPTION = 3,
    ZIV_HALT_ABORT = 4,
    ZIV_HALT_HOST_REQUEST = 6,  // the host asked for a crash log and a stop
};

// Masks interrupts, records the panic message, halts with reason 4.
[[noreturn]] void ZIV_abort(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Masks interrupts, stores the reason, then waits forever.
[[noreturn]] void _ziv_halt(uint64_t reason);
// An image's last step before the halt loop (weak; interrupts are masked
// and the reason recorded): the graphics images hand the page-protection
// layer's shared page back here.
void ZIV_platform_halt(uint64_t reason) __attribute__((weak));

// Halts with reason 3 after an exception nobody handled.
[[noreturn]] void _ziv_halt_exception(uint32_t kind, uint32_t esr, uint64_t far);

// The recorded halt reason (0 while running) and the last panic message.
uint64_t ZIV_halt_reason(void);
const char* ZIV_panic_message(void);

// Assertion failure reporters; `file` is __FILE__, the directory is dropped.
[[noreturn]] void _ziv_assert_failed(const char* file, int line, const char* expr);
[[noreturn]] void _ziv_assert_failed2(const char* file, int line, const char* expr, unsigned long long a,
                                      unsigned long long b);

#ifdef __cplusplus
}
#endif

// Kernel invariants are checked in every build: release images stop on the
// same conditions, only without the message.
#if ZIV_CONFIG_DEBUG
#define ZIV_ASSERT(expr) ((expr) ? (void)0 : _ziv_assert_failed(__FILE__, __LINE__, #expr))
#define ZIV_ASSERT2(expr, a, b) \
    ((expr) ? (void)0           \
            : _ziv_assert_failed2(__FILE__, __LINE__, #expr, (unsigned long long)(a), (unsigned long long)(b)))
#else
#define ZIV_ASSERT(expr) ((expr) ? (void)0 : _ziv_assert_failed(0, 0, 0))
#define ZIV_ASSERT2(expr, a, b) ((expr) ? (void)0 : _ziv_assert_failed(0, 0, 0))
#endif
