// The exposure property numbers the host's and the filter's property
// commands carry, and the host metadata words that hold the offsets of the
// sections the exposure filters read and write.
#pragma once
#include <stdint.h>

namespace aecore {

enum eAEProperty : uint32_t {
    kPropReserved256 = 256,        // reads 256
    kPropReserved257 = 257,        // reads 0
    kPropMode = 258,               // aeMode
    kPropEvMinusEnable = 260,      // the EV-minus switch
    kPropEvMinusTarget = 261,      // its target, at least 256
    kPropHostValue = 262,          // a value kept for the host
    kPropFlashLuxLimit = 267,      // a main-flash parameter
    kPropSlowSync = 268,           // slow-sync flash on or off
    kPropForcePattern5 = 269,      // infrared core: projector pattern 5 forced
    kPropChannelFlag = 270,        // the filter's per-channel flag
    kPropFocalRatio = 271,         // the focal-length ratio, 8.8
    kPropTargetBrightness = 272,   // inputTargetBrightness
    kPropMinExposure = 274,        // infrared core: shortest exposure, us
    kPropLuxOverride = 276,        // 0 = off
    kPropTableSelector = 277,      // reload table type 4 with this selector
    kPropDebugFlags = 279,         // the core's debug flags
    kPropReadoutPolicy = 280,      // 0 to 2
    kPropFlickerFreq = 281,        // whole hertz
    kPropVhdrControl = 282,        // 0 to 2, kept for the video-HDR control
    kPropDynamicSifrOffset = 283,  // the dynamic readout offset switch
    kPropSifrControl = 288,        // 1 switches the SIFR readout off
    kPropFlashControl = 336,       // a flash-sequence option
    kPropTimelapseSmoothing = 26897,
    kPropTimelapseSamplingRate = 26913,
};

// Host metadata words (byte offsets) holding a section's offset.
inline constexpr uint32_t kControlOffsetAt = 20;  // the camera-control section
inline constexpr uint32_t kAEOffsetAt = 28;       // the AE section
inline constexpr uint32_t kFDOffsetAt = 160;      // the face-detection section

}  // namespace aecore
