// A rectangle of a picture in pixels: its corner and size, as the blocks,
// the statistics windows and the parameter maths take it.
#pragma once
#include <stdint.h>

struct sBTRect {
    uint32_t x, y, width, height;
};
