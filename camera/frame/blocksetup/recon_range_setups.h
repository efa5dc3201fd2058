// The vertical filter, the chromatic filter, the hue map and the output
// colour range: the stages of the raw and colour groups that follow the
// channel's one-time or host-given settings rather than the frame's maths.
#pragma once
#include <stdint.h>

#include "camera/frame/blocksetup/algo_frame_geometry.h"  // sCLRProcColorRangeSetting
#include "camera/frame/blocksetup/colour_setups.h"        // sColourRangeApplied
#include "camera/hardware/engine/driver/Ridez/raw_proc_drv.h"

class CISPHueMapDrvRidez;
class CISPCLRProcDrvRidez;

namespace ridez {

// The vertical filter: its setting written once per channel (`configured`
// set then), from the tuning's setting when there is one; the stage is
// bypassed on every frame. Answers whether this frame wrote the setting.
bool RVFSetup(CISPRawProcDrvRidez& raw, const CISPRawProcDrvRidez::sRVFConfig* tuning, bool& configured);

// The chromatic filter is always bypassed.
void CCFSetup(CISPRawProcDrvRidez& raw);

// What the hue map reads of a frame: whether the frame entry has its
// auxiliary map buffer, the highlight-recovery flag, the raw frame's size
// and the frame's highlight-recovery record.
struct sHueMapFrame {
    bool mapBuffer, hrFlag;
    uint32_t rawWidth, rawHeight;
    uint32_t downScale[2];  // horizontal, vertical
    float strength;
    const float* factors;  // three; none: 0
    int16_t hueOffset;
    float hueGain;
    uint32_t firstPixel;
};
// Off first; on with its source and configuration when the frame has both
// the map buffer and the flag. Answers whether the map is applied.
bool HueMapSetup(CISPHueMapDrvRidez& hue, const sHueMapFrame& f);

// The output colour range: the still's setting for a still request, the
// setting of the frame's mode (0 when it carries none) for a reprocessing,
// else the preview's; luma only (the first row, the rest 0) for sensor
// types 1 and 3. Nothing is written while the channel's range is off.
struct sColourRangeChannel {
    bool on;
    algoctl::sCLRProcColorRangeSetting preview, still;
};
constexpr uint32_t kStillRequest = 2, kReprocessRequest = 3;
bool ColorRangeSetup(CISPCLRProcDrvRidez& clr, const sColourRangeChannel& ch, uint32_t requestKind,
                     const uint32_t* frameMode, uint32_t sensorType, sColourRangeApplied& applied);
// The range last programmed into `forward` and `offsets` (the host
// metadata's colour section); false, leaving them, before any.
bool AppliedColourRangeGet(const sColourRangeApplied& applied, int16_t* forward, uint32_t* offsets);

}  // namespace ridez
