// Face-driven AF: the frame's main face, from the region-of-interest
// service's detection list, becomes the face AF window of a statistics
// unit while the face is large enough (with hysteresis), face AF is on, a
// face window is chosen and the crop-scale window has been set; else the
// window goes back to what the commands last left it. Both places that
// program a unit's windows (the statistics filter and algorithm control's
// per-frame set-up) read the detections and the face's pixels here.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/block_drivers.h"

namespace festat {

struct sStatCmdState;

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

// The channel whose detections drive a unit's face AF: the unit's source
// when its switch is set, else the master of the channel's synchronised
// group, else the channel.
uint64_t FaceAFSourceChannel(bool sourceOn, uint64_t source, uint64_t channel);

// The newest detection record of `source` for a frame of `channel`; found
// false without the service or a record.
sFaceFrame FaceFrameOf(uint64_t source, uint64_t channel, uint32_t frame);

// The main face in thousandths of the output and in its pixels (starts
// aligned down to 4, sizes at least 4); false (both zero) when the record
// names no face in its list.
bool FaceOf(const sFaceFrame& f, uint16_t permille[4], sBTRect& pixels);

// The AWB face box of a frame's main face (output pixels x, y, w, h): the
// face scaled by `scale` (4.12) about its centre, its start at 0 or more
// and its end inside the output. Keep: the lookup failed, or the face is
// not inside 0..1 (`refused` set for the latter); Clear: no faces, no
// main face (or one past the record's list), or no crop-scale window yet.
enum class eAwbFace { Keep, Clear, Set };
eAwbFace AwbFaceBox(const sFaceFrame& f, bool cropScaleSet, uint32_t scale, uint32_t box[4], bool* refused);

// AWB face window k (0: window 2, 40 percent of the box; 1: window 3, 60
// percent) about the box's centre, the sizes truncated; with no face both
// windows are parked off at (0, 0, kAwbParked, kAwbParked).
inline constexpr uint32_t kAwbFaceWindows[2] = {2, 3}, kAwbParked = 100;
sBTRect AwbFaceWindow(const uint32_t box[4], uint32_t k);

// The statistics filter's AWB face windows, once per armed frame: the box
// from the frame's own detections (`ProcessAWBFDInput`, the refusal's
// "ERR: " line when `report`), then AWB windows 2 and 3 at 40 and 60
// percent of it about its centre, or parked and off without a box
// (`ConfigAWBWindow4FD`).
void ProcessAWBFDInput(sStatCmdState& s, const sFaceFrame& f, bool report);
void ConfigAWBWindow4FD(sStatCmdState& s);

// The statistics filter's face AF, once per armed frame: the face tracked
// (`UpdateAFFD`), then its AF window placed and reported in the header
// (`ConfigAFWindow4FD`).
void UpdateAFFD(sStatCmdState& s, const sFaceFrame& f);
void ConfigAFWindow4FD(sStatCmdState& s, bool sixtyFps);

// The commands' side: the face window index and scale (41), the enable
// (63), and an AF window placed by command (6, 9), which the face window
// follows while no face overrides it.
void FaceWindowSet(sStatCmdState& s, uint16_t index, uint16_t scale);
void FaceAFEnable(sStatCmdState& s, bool on);
void FaceWindowPlaced(sStatCmdState& s, uint32_t index, bool faceWasSaved);
bool FaceWindowIsSaved(const sStatCmdState& s);

}  // namespace festat
