// The drivers' failure lines, in their four forms; each yields the status
// so that callers write `return DRV_EXPR("reg.write(...)", status);`.
#pragma once
#include "alwayson/audio/framework/af_status.h"

#define DRV_EXPR(text, status)                                                                                  \
    (::af::logLine(__FILE__, __LINE__, "expression \"%s\" failed, %s(), line %d, status: 0x%x", text, __func__, \
                   __LINE__, unsigned(status)),                                                                 \
     uint32_t(status))
#define DRV_COND(text, status)                                                                                \
    (::af::logLine(__FILE__, __LINE__, "condition \"%s\" failed, %s() line %d, status: 0x%x", text, __func__, \
                   __LINE__, unsigned(status)),                                                               \
     uint32_t(status))
#define DRV_NULL(name, status)                                                                                       \
    (::af::logLine(__FILE__, __LINE__, "pointer \"%s\" is null, cannot continue, %s(), line %d, status: 0x%x", name, \
                   __func__, __LINE__, unsigned(status)),                                                            \
     uint32_t(status))
#define DRV_FAILED(status)                                                                                             \
    (::af::logLine(__FILE__, __LINE__, "failed, status: 0x%x, %s(), line %d: ", unsigned(status), __func__, __LINE__), \
     uint32_t(status))

namespace af {
// The drivers' fatal stop: "<package> panicked.. condition failed: <text>".
[[noreturn]] void driverPanic(const char* condition);
}  // namespace af
