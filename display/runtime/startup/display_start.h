// The display firmware's entry: kernel background services, boot arguments,
// tracing and the framework log, the scheduler, the "main" workloop, the
// banner, then the root service, whose registration brings the built-in
// tree up; the boot thread then serves "main" for good.
#pragma once
#include <stdint.h>

#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/power.h"

// The framework's main workloop (null until start-up made it).
extern QumbWorkloop* gQumbMainWorkloop;

// Never returns while the firmware runs.
int lyx_display_main();

// The image's start-up hook (empty by default).
void lyx_platform_startup_hook();

// Awake hint of the power code (`platform_power_awake_hint`, declared by
// the kernel, which calls it): codes 0, 1, 2 write {1, 1, 0}; others are
// ignored. The word reads 1 from a low-power entry until the core woke.
uint32_t lyx_power_awake_hint();
