/*
 * Caches the boot argument in the caller's module record; a missing argument counts as level 0.
 * With level 2, tests for 1 and 2 pass and 3 fails.
 */
#include "display/backlight/brightness/brq_log.h"

#include "display/runtime/startup/boot_args.h"

bool brightnessLogLevelAtLeast(BrqLogLevel* module, uint32_t n) {
    if (!module->read) {
        module->read = true;
        uint32_t level = 0;
        if (!parse_boot_arg("brq_lyx_log_level", &level, 4)) level = 0;
        module->level = level;
        if (level) qumb_log(kQumbLogNote, "BrqLogging", 29, "[Qumb]brq_enable_lyx_logs = %d", int(level));
    }
    return module->level >= n;
}
