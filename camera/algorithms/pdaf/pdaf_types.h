// The records that travel between the stages of a phase-detection
// channel: the frame description (copied into every update and output),
// the focusing behaviour a focus-now request sets and the controller's
// decision.
#pragma once
#include <stdint.h>

#include "camera/hardware/phase_layouts/pdaf_geometry.h"
#include "camera/hardware/phase_layouts/pdaf_result.h"

namespace PDAF {

enum Intent : int32_t { INTENT_VIDEO = 0, INTENT_PHOTO = 1, INTENT_VIDEO_SDOF = 2 };
enum Priority : uint8_t { PRIORITY_LOW = 0, PRIORITY_HIGH = 1 };
enum FlashState : uint8_t { FLASH_OFF = 0, FLASH_TORCH = 1, FLASH_PREFLASH = 2, FLASH_STROBE = 3 };
// The flash state of a frame's flash word (the exposure's frame type):
// 2 and 4 pre-flash, 6 main flash, anything else (0 and 1 are the normal
// frames) off.
inline uint8_t FlashStateOf(uint32_t word) {
    return word == 2 || word == 4 ? FLASH_PREFLASH : word == 6 ? FLASH_STROBE : FLASH_OFF;
}

// The focusing behaviour a focus-now request sets, kept for the controller.
struct FocusingBehavior {
    enum Mode : int32_t { CONTINUOUS = 0, LOCK_WHEN_DONE = 1 };
    enum Method : int32_t {
        NONE = 0,
        PDAF = 1,
        CBAF_ONESHOT = 2,
        CBAF_PEAKTRACKING = 3,
        TOFAF_RESTRICTED = 4,
        TOFAF_INSTANT = 5
    };
    int32_t focusingMode;
    int32_t focusMethods[2];
    uint32_t timeLimit;
    uint32_t minScanCoverage;
    uint32_t minOnTargetDurationToBeStable;
    uint32_t lensMotionSpeedHint;
};

#pragma pack(push, 4)
// One frame as phase detection sees it (240 bytes; copied into every
// update's header and into the output).
struct FrameInfo {
    struct AFE {
        Rect windows[2];
        uint32_t rowPhaseMode;
        Rect dataRect;
        Rect activeRect;
    };
    struct ShiftMap {
        uint16_t stride;
        int32_t x0, y0, spanW, spanH, cols, rows;
        uint16_t bias, scale;
        uint32_t byteOffset;
    };
    uint8_t channel;
    uint64_t frame;
    uint32_t frameIndex;
    uint32_t scale[2];
    Rect crop;
    uint64_t timeMs;
    uint64_t timestamp;
    uint32_t timeOffset;
    uint8_t pdafAllowed;
    uint8_t focusMapRequest;
    uint16_t focusPos;
    uint16_t focusPosGoal;
    uint8_t lensFlag;
    uint8_t flashState;
    uint8_t flashFocusCanStart;
    uint8_t shiftMapFrame;
    uint8_t mdFlag;
    int32_t focusMethod;
    float noise[3];
    float sensorGain;
    float digitalGain;
    float exposureMs;
    float oisDisplacement[2];
    int16_t lux;
    uint32_t frameRate;
    uint32_t stepMultiplier;
    float gravityAngle[3];
    uint8_t enabled;
    AFE afe;
    ShiftMap shiftMap;
};
#pragma pack(pop)
static_assert(sizeof(FrameInfo::AFE) == 68 && sizeof(FrameInfo::ShiftMap) == 36 && sizeof(FrameInfo) == 240);

struct InFocusRegion {
    uint8_t type;  // RoiType
    int32_t index;
    Rect rects[3];
};

// One decision of the focus controller.
struct Output {
    uint32_t status;  // PDAF::Status
    FrameInfo frame;
    float targetSmoothing;
    uint32_t focusPos, focusPosGoal;
    float focusPosTarget;
    uint32_t minStep, maxStep;
    uint16_t convergenceFlag;
    struct {
        float x, y;
    } speedCurve[8];
    uint32_t validPercent, secondPercent;
    uint8_t focusStable, forcedTrigger;
    uint8_t searchPositions[32];
    uint16_t searchPosCount;
    uint8_t muteFocusHint, trackingMargin;
    uint8_t available;
    uint32_t tiles, load;
    uint8_t flags[4];
    InFocusRegion inFocus;
};

}  // namespace PDAF
