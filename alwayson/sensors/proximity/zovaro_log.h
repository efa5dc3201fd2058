// The proximity units' log lines pass one verbosity (debug item 181):
// levels up to 5 normally, up to 7 when verbose.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/hub_log.h"

extern volatile uint8_t g_zovaro_verbose;
inline bool zovaro_log_enabled(uint32_t level) { return level <= (g_zovaro_verbose ? 7u : 5u); }

#define ZOVARO_LOG(level, unit, ...)                                                    \
    do {                                                                                \
        if (zovaro_log_enabled(level)) Qel_log((level), (unit), __LINE__, __VA_ARGS__); \
    } while (0)
