// The focus region and the AF windows in the pipeline's coordinates: the
// region a channel focuses on (face, touch or the weighted windows' box),
// the sixteen windows in thousandths of the output size (for the host,
// the focus state and the blur-metric pyramid), the window layout, and the
// regions sent to the ROI overlay. The statistics' windows are mapped
// through the processing-window service (domain 2, the statistics'
// sub-sampled raster, into domain 0).
#pragma once
#include <stdint.h>

namespace af {
class CAFAFE;
}

namespace affilter {

struct sCAFCameraFocusState;

// Header places of the statistics the mapping reads (beside the core's).
namespace regionhdr {
inline constexpr uint32_t kShiftX = 182, kShiftY = 183;  // u8 power-of-two sub-sampling
inline constexpr uint32_t kFaceIndex = 250, kFaceSize = 252, kFloatingIndex = 256, kFloatingSize = 260;
inline constexpr uint32_t kFaceX = 272, kFaceY = 274;  // u16
inline constexpr uint32_t kWindowSize = 68, kWindowEnable = 148;
inline constexpr uint32_t kWindowX = 16132, kWindowY = 16196;  // u32[16]
inline constexpr uint32_t kBytes = 16488;
inline constexpr uint16_t kNone = 0xFFFF;
}  // namespace regionhdr

// One frame's statistics header as the mapping reads it (null or short:
// no windows).
struct sRegionFrame {
    const uint8_t* stats = nullptr;
    uint64_t bytes = 0;
    uint64_t channel = 0;
    uint32_t frame = 0;
    bool tofAF = false, bmrt = false;
    float zoom = 1.0f;  // the cameras' field-of-view ratio for the zoomed windows
};

// ComputeFocusRoi: the channel's focus regions and the matrix window.
void ComputeFocusRoi(const sRegionFrame& f, af::CAFAFE& core, sCAFCameraFocusState& s);
// UpdatePyrAFWin: layout flags, the normalised windows; `host` (may be
// null) gets each window's four values at its own place.
void UpdatePyrAFWin(const sRegionFrame& f, int16_t (*host)[4], sCAFCameraFocusState& s);
// RecordFocusRoi: up to three regions (thousandths) to the ROI overlay;
// 0 when either service is missing.
uint32_t RecordFocusRoi(uint64_t channel, uint32_t frameRef, const uint16_t regions[3][4]);

}  // namespace affilter
