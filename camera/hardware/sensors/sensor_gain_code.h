// The analog gain code of the sensors whose gain is 256 / (256 - code):
// code 256 - 65536 / gain at most 224 (8x), one step down when its gain
// would exceed the request (but for code 1); a request below 1x takes 0.
#pragma once
#include <stdint.h>

inline uint32_t SensorGainCode(uint32_t gain, uint32_t* realised) {
    if (gain < 256) gain = 256;
    uint32_t code = 256u - 65536u / gain;
    if (code > 224) code = 224;
    if (65536u / (256 - code) > gain && code != 1 && code > 0) --code;
    if (realised) *realised = 65536u / (256 - code);
    return code;
}
