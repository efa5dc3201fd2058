// The voice trigger's log lines: the four forms of its failure reports,
// each naming the argument, condition or call, the function and the line.
// Each yields the status, so callers write `return VT_NULL("x", status);`.
#pragma once
#include "alwayson/hub/service/hub_log.h"

#define VT_NULL(file, name, status)                                                                           \
    (Qel_log(1, file, __LINE__, "pointer \"%s\" is null, cannot continue, %s(), line %d, status: 0x%x", name, \
             __func__, __LINE__, unsigned(status)),                                                           \
     uint32_t(status))
#define VT_COND(file, text, status)                                                                              \
    (Qel_log(1, file, __LINE__, "condition \"%s\" failed, %s() line %d, status: 0x%x", text, __func__, __LINE__, \
             unsigned(status)),                                                                                  \
     uint32_t(status))
#define VT_EXPR(file, text, status)                                                                                \
    (Qel_log(1, file, __LINE__, "expression \"%s\" failed, %s(), line %d, status: 0x%x", text, __func__, __LINE__, \
             unsigned(status)),                                                                                    \
     uint32_t(status))
#define VT_FAILED(file, status)                                                                                 \
    (Qel_log(1, file, __LINE__, "failed, status: 0x%x, %s(), line %d: ", unsigned(status), __func__, __LINE__), \
     uint32_t(status))
