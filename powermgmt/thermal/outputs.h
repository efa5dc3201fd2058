// Where the thermal and sampler code sends what it produces: ktr, the host
// endpoint and pm_buffer. The defaults are the core's services; tests put
// recorders in their place.
#pragma once
#include <stdint.h>

struct pm_outputs {
    void (*ktr)(uint32_t code, uint64_t a, uint64_t b, uint64_t c, uint64_t d);
    void (*send)(uint64_t word);
    bool (*write)(uint32_t offset, const void* data, uint32_t bytes);                        // then cleaned
    bool (*read)(uint32_t offset, void* out, uint32_t bytes);                                // invalidated first
    void (*log)(uint32_t header, const char* file, uint32_t line, const char* format, ...);  // the kernel log
};
extern pm_outputs pm_out;

// Timebase now: ticks (24 per microsecond) and microseconds.
uint64_t pm_now_ticks();
uint64_t pm_now_us();
