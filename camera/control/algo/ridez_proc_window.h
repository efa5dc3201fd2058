// The video frame's pyramid window, which algorithm control records in the
// processing-window service once the frame's last step is set up: the back
// end's virtual-crop switch for the frame, then rectangle 10 (the window
// the pyramid is made from) and size 9 (the pyramid's source size).
#pragma once
#include <stdint.h>

#include "camera/frame/procwin/proc_window_service.h"

namespace ridez {

struct sPyramidWindowFrame {
    uint32_t frame;
    bool output1, output0, virtualCrop, colourOutput;
    CProcWindowService::sRect output1Crop, output0Crop, virtualRect, colourCrop;
    uint32_t warpMode;  // non-zero: the warper's mesh paths
    CProcWindowService::sSize pyramidSize;
};

// Output 1's crop, else output 0's (its virtual crop when on) shrunk about
// its centre by 1.1 under a warp, else the colour output's; false without
// any of them.
bool PyramidWindow(const sPyramidWindowFrame& f, CProcWindowService::sRect& out);

// The frame's virtual-crop switch, then its pyramid window and size into
// its record. The record keeps the side-by-side switch and horizontal shift
// the capture gave it: they say how the frame's pixels went through the
// front end, which a later recording does not change.
void UpdateProcWindow(CProcWindowService& service, uint32_t channel, const sPyramidWindowFrame& f);

// A recording of `frame` taken after the capture's that keeps the frame's
// pixel path as the capture recorded it.
void KeepFramePath(const CProcWindowService& service, uint32_t channel, CProcWindowService::sWindowSet& set);

}  // namespace ridez
