// What the parameter-set builder's files share.
#pragma once
#include <stdint.h>

#include "display/blocks/dsc/pps_handler.h"

namespace GLB {

struct PPSHandler::RcTable {
    uint32_t pairs[dsc::kClasses][dsc::kDepths][2];
    uint32_t bufThresh[dsc::kThresholds];
    uint32_t minQp[dsc::kClasses][dsc::kDepths][dsc::kRows][dsc::kRanges];
    uint32_t maxQp[dsc::kClasses][dsc::kDepths][dsc::kRows][dsc::kRanges];
};
static_assert(sizeof(PPSHandler::RcTable) == 66008);

// The inputs of one build, as step 1 derives them.
struct PPSHandler::Inputs {
    double bpp, be;  // bits per pixel, and as the encoder counts them (doubled for the native modes)
    uint32_t bpc, versionMinor, format, cls, clsIndex, depthIndex;
    uint32_t hActive, vActive, sliceWidth, slices;
    bool rgb, native422, native420, fourTwoX, v11YCbCr;
    uint32_t mux;  // mux word size
};

PPSHandler::RcTable* make_rc_table();

}  // namespace GLB
