/*
 * Sets up the ktr recorder, the trace-kit buffer and the framework's log masks from boot
 * arguments, so boot_args_set() has to run first. Each variable gets its default before the
 * lookup, which leaves it untouched when the argument is absent. A failed buffer allocation only
 * leaves tracekit_bytes at 0.
 */
#include "display/runtime/startup/tracing.h"

#include <stdio.h>
#include <stdlib.h>

#include "display/runtime/kernel_ext/ktr_setup.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/startup/boot_args.h"
#include "ziv/ktr.h"
#include "ziv/trace.h"

uint32_t gLyxTracekitControl;

namespace {
constexpr uint32_t kTracekitDefaultKb = 16;
constexpr uint32_t kKtrTimeType = 1;
}  // namespace

// The recorder's class filter stays the host's (the ktr device's): the
// mask only decides whether events before the host's set-up are kept.
LyxTracing lyx_tracing_setup() {
    LyxTracing result{false, 0};
    lyx_ktr_init();
    uint32_t mask = 0;
    parse_boot_arg("lyx_ktr_mask", &mask, sizeof mask);
    if (mask) result.early_buffer = lyx_ktr_early_buffer();
    ZIV_ktr_set_time_type(kKtrTimeType);
    uint32_t kb = kTracekitDefaultKb;
    parse_boot_arg("lyx_tracekit_buffer_kb", &kb, sizeof kb);
    if (kb) {
        if (auto* buffer = static_cast<uint32_t*>(malloc(size_t(kb) * 1024))) {
            // The length counts 32-bit words: 16 kB is 16 * 256 = 4096 words.
            ZIV_tracekit_trace_buffer_init(buffer, kb * 256, nullptr);
            ZIV_tracekit_trace_buffer_enable(1);
            result.tracekit_bytes = kb * 1024;
        }
    }
    // Reset first, so that a repeated set-up without the argument does not keep an older value.
    gLyxTracekitControl = 0;
    parse_boot_arg("lyx_tracekit_control", &gLyxTracekitControl, sizeof gLyxTracekitControl);
    lyx_ktr_set_lost_events_code();
    return result;
}

bool lyx_read_log_masks(const char* short_name) {
    char argument[32];
    snprintf(argument, sizeof argument, "%s-qumb-log", short_name);
    uint32_t masks = 0;
    if (!parse_boot_arg(argument, &masks, sizeof masks)) return false;
    gQumbConfigLogMask = masks & 0xFF;
    gQumbConfigNoWaitMask = (masks >> 8) & 0xFF;
    return true;
}
