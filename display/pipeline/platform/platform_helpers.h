// Small helpers through which the framebuffer driver reaches the platform:
// the gate on the display's boot arguments and the names of the power-gate
// properties.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace GLB {

// Whether display boot arguments ("glb_...") may be read: the boot
// information's flags bit 0, from version 3 on. Waits for the loader's
// ready byte, for at most a second.
bool bootArgsAllowed();

// "power-gates-disp", "power-gates-len-disp" or "power-gates-stg2-disp" for
// stages 0-2, with "ext" for an external display, then the display's index
// digit ('0' for index 0, else '0' + index - 1). Other stages, or a buffer
// too short for the name, write nothing; false then.
bool powerGateName(uint32_t stage, bool external, uint32_t displayIndex, char* out, size_t size);

}  // namespace GLB
