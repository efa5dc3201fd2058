// The backlight stack's log switch: one level per source file, read from
// the boot argument "brq_lyx_log_level" on the file's first test and kept.
// Debug lines print at the framework's note level when the switch reaches
// their level; errors print whatever the switch says.
#pragma once
#include <stdint.h>

#include "display/runtime/object/qumb_log.h"

struct BrqLogLevel {
    uint32_t level;
    bool read;
};

// True when the module's level is at least n (reads it on the first call).
bool brightnessLogLevelAtLeast(BrqLogLevel* module, uint32_t n);

#define BRQ_DEBUG(module, n, source, ...) \
    (brightnessLogLevelAtLeast((module), (n)) ? qumb_log(kQumbLogNote, (source), __LINE__, __VA_ARGS__) : (void)0)
#define BRQ_ERROR(source, ...) qumb_log(kQumbLogError, (source), __LINE__, __VA_ARGS__)
