// Face-driven AF: the frame's main face, from the region-of-interest
// service's detection list, becomes the face AF window of a statistics
// unit while the face is large enough (with hysteresis), face AF is on, a
// face window is chosen and the crop-scale window has been set; else the
// window goes back to what the host last gave it.
#pragma once
#include <stdint.h>

#include "camera/algo/algo_stat_windows.h"

namespace statwin {

// One frame's detections as face AF reads them: whether the lookup found
// a record, the record's main face (-1 none) and face count, the main
// face normalised to the processing window's output, that output's size,
// and the frame's switches.
struct sFaceFrame {
    bool found;
    int32_t primary;
    uint32_t faces;
    float face[4];
    uint32_t outWidth, outHeight;
    bool highFrameRate, tileCheck;
};

// The channel whose detections drive the unit's face AF: the unit's
// source when its switch is set, else the master of the channel's
// synchronised group, else the channel.
uint64_t FaceAFSourceChannel(const sAlgoControlStatUnit& u, uint64_t channel);

// The newest detection record of `source` for a frame of `channel`; found
// false without the service or a record.
sFaceFrame FaceFrameOf(uint64_t source, uint64_t channel, uint32_t frame);

void UpdateAFFD(sUnit& t, const sFaceFrame& f);

}  // namespace statwin
