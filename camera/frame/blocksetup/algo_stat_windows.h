// The AF and AWB windows of a statistics unit as the hardware takes them:
// a rectangle in input coordinates is mapped into the pre-ISP crop,
// decimated, aligned to 4 and kept inside the margins the block needs,
// then programmed and recorded in the unit's header. On top of the rule:
// the AF window update (face and floating read-back, dense AF tiles
// steered by windows 0 and 15), the floating window, the face windows and
// the restore of saved windows. Every operation takes a unit whose driver
// or header may be absent; what is absent is skipped.
#pragma once
#include <stdint.h>

#include "camera/frame/blocksetup/algo_stat_unit.h"
#include "camera/frame/stats/stat_face_af.h"

class CISPFEStatsDrvRidez;
struct _FE_3A_Stats_Ridez;

namespace statwin {

struct sUnit {
    uint64_t channel;
    sAlgoControlStatUnit& u;
    CISPFEStatsDrvRidez* drv;
    _FE_3A_Stats_Ridez* h;
};

// Corners (x0, y0, x1, y1) in decimated statistics coordinates.
struct sRegion {
    uint32_t x0, y0, x1, y1;
};

// The AF window rule's result (X, Y, W, H, decimated) without programming.
sBTRect AfWindowRule(const sAlgoControlStatUnit& u, const sBTRect& r);
void ConfigAFWindow(sUnit& t, uint32_t index, const sBTRect& r);
void ConfigAWBWindow(sUnit& t, uint32_t index, const sBTRect& r);
// An AF window as the driver has it, back in input coordinates.
sBTRect AfWindowRead(const sUnit& t, uint32_t index);

// The AF tile region (component 15) in statistics coordinates as x, y,
// width, height; false (out untouched) when the region has no width or
// height.
bool AdjustedPreISPCropInput(const sAlgoControlStatUnit& u, sBTRect& out);
// The centre half of (x, y, w, h), each step in float, truncated.
sRegion CentreRegion(const sBTRect& r);
// The AF tiles placed over a region (component 15, decimated corners),
// or switched to the plain tile mode on channels above 1 or with dense AF
// off.
void AFTilePlacement(sUnit& t, const sRegion& region);

// The tile grid's start as the driver has it, into the header.
void StatHdrTileOffsetUpdate(sUnit& t);

void UpdateAFWindow(sUnit& t, const sBTRect& r, uint32_t index);
void ConfigAF4Floating(sUnit& t, const sBTRect& r);
// The face AF follows the frame's main face (algo_stat_face.cpp): see
// camera/frame/stats/stat_face_af.h for when it does.
void UpdateAFFD(sUnit& t, const festat::sFaceFrame& f);
void ConfigAFWindow4FD(sUnit& t);
// The AWB face window (`awbFace`, output pixels) from the frame's main face
// of the channel's own detections (algo_stat_face.cpp): the face scaled by
// the face AF value (4.12) about its centre and held inside the output;
// cleared without faces, a main face or the crop-scale window; kept when
// the lookup failed or the face is not inside 0..1 (with an "ALGO ERR: "
// line at debug level 10 and up).
void ProcessAWBFDInput(sUnit& t, const festat::sFaceFrame& f, int debugLevel);
// AWB windows 2 and 3: 40 and 60 percent of the AWB face window about its
// centre, or parked and off without one.
void ConfigAWBWindow4FD(sUnit& t);
void RestoreAFStatWindows(sUnit& t);
// What a frame of a bracket capture asks of the AF windows: save them
// first, apply the bracket slots, and whether it is the last bracket's
// last pass and step (then the next frame restores them).
struct sBracketFrame {
    bool saveWindows, bracketWindows, lastBracket, lastPassAndStep;
};
void ConfigAFWindow4BracketCapture(sUnit& t, const sBracketFrame& f);
sBTRect FindCommonRect(const sBTRect& a, const sBTRect& b);

}  // namespace statwin
