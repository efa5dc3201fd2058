// Small helpers through which the framebuffer driver reaches the platform:
// the gate on the display's boot arguments, the display service's numeric
// array properties and the names of the power-gate properties.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace GLB {

// Whether display boot arguments ("glb_...") may be read: the boot
// information's flags bit 0, from version 3 on. Waits for the loader's
// ready byte, for at most a second.
bool bootArgsAllowed();

// The display service's property `name` when it is data of non-zero length:
// min(length, 4 x maxWords) bytes into `words` and the whole words copied
// into `count` (when given). False without the service or such a property.
bool getPropertyU32Array(const char* name, uint32_t maxWords, uint32_t* words, uint32_t* count);

// "power-gates-disp", "power-gates-len-disp" or "power-gates-stg2-disp" for
// stages 0-2, with "ext" for an external display, then the display's index
// digit ('0' for index 0, else '0' + index - 1). Other stages, or a buffer
// too short for the name, write nothing; false then.
bool powerGateName(uint32_t stage, bool external, uint32_t displayIndex, char* out, size_t size);

// An SMC key read or written before the SMC service was matched.
constexpr uint32_t kSmcNotMatched = 0xE00002D8u;

}  // namespace GLB
