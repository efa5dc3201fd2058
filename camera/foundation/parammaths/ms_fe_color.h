// The multi-scale front end's colour setting of frames without temporal
// fusion, as the parameter maths fills it; the fusion set-up and the video
// flow's fusion-off restore load it into the block. The leading part is
// the fusion set-up's own and is not filled with the colour setting.
#pragma once
#include <stdint.h>

struct sMsFeColorSetting {
    uint32_t leading[4];
    int32_t csc2In[3], csc2Out[3];  // 17-bit two's complement
    int16_t csc2[9];                // 4.12, row-major
    uint16_t reserved;
    int32_t csc2ClipMin[3];
    uint32_t clipWide;     // all ones
    uint16_t csc2ClipMax;  // the three channels' maximum
    uint16_t reserved2;
    int32_t y2In, y2Out;
    uint16_t y2Scale;  // 4.12
    uint16_t reserved3;
    int32_t y2ClipMin;
    uint16_t y2ClipMax;
    int16_t csc1[9];  // 4.12, the luma scale's inverse on the diagonal
};
