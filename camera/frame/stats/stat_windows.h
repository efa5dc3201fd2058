// Where the statistics filter places its AF and AWB windows: requests in
// input pixels, made crop-relative while a pre-ISP crop is active, scaled
// into the statistics domain and kept inside the block's margins (AF: 12
// pixels left and right of the frame, 4 above and 58 below; AWB: inside
// the frame, at most nine tenths of the crop high). Also the face-AF
// hysteresis and the floating window's choice from its mask.
#pragma once
#include <stdint.h>

#include "camera/frame/stats/stat_commands.h"

namespace festat {

constexpr uint16_t kNoWindow = 0xFFFF;

// The request inside the crop: origin within (crop size - 8), end at least
// 8 and at most the crop size.
sBTRect AdjustWindowForPreISPCrop(const sStatCmdState& s, const sBTRect& in);

// A window in the statistics domain (x, y, width, height); `placed` is
// false when there is nothing to program.
struct sStatWindow {
    uint32_t x, y, width, height;
    bool placed;
};
sStatWindow AFWindowPlace(const sStatCmdState& s, const sBTRect& r);
sStatWindow AWBWindowPlace(const sStatCmdState& s, const sBTRect& r);
// Programs AF window 0..15 (driver and header) or AWB window 0..7.
int ConfigAFWindow(sStatCmdState& s, uint32_t index, const sBTRect& r);
int ConfigAWBWindow(sStatCmdState& s, uint32_t index, const sBTRect& r);

// Face AF switches on at a face size of 189 (614 at a high frame rate) and
// off at 164 (582) or below; in between it keeps its state.
bool FaceAFState(bool on, float size, bool highFrameRate);

// The floating window of a mask: its lowest set bit, none for 0.
uint16_t FloatingWindowOf(uint16_t mask);

}  // namespace festat
