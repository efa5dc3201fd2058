// PDAF::Channel: one camera channel of the phase-detection filter. Per
// frame it builds the frame description, decides whether the frame can be
// processed (skip codes 3-9), prepares its focus region, takes a task from
// the shared pool into the mode's slot, fills the update and runs it; when
// the tile results are in (at once, or later through a completion signal)
// it updates its scene, runs its controller and keeps the decision that
// the filter publishes. Everything runs on the filter's task.
//
// Stand-ins until the next issue: the ROI manager keeps only what the
// channel and the filter write into it, the scene has one region (the
// frame's bounds cut into at most 8 x 6 tiles, one chunk per update) and
// the controller decides NO_DATA (not available) on every update.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/pdaf/pdaf_descriptors.h"
#include "camera/pdaf/pdaf_geometry.h"

class CBuffer;
struct sMetaData;

namespace PDAF {

namespace PixelEngine {
class Task;
class TaskPool;
}  // namespace PixelEngine

enum Intent : int32_t { INTENT_VIDEO = 0, INTENT_PHOTO = 1, INTENT_MACRO = 2 };
enum Priority : uint8_t { PRIORITY_LOW = 0, PRIORITY_HIGH = 1 };
enum FlashState : uint8_t { FLASH_OFF = 0, FLASH_PREFLASH = 2, FLASH_STROBE = 3 };
enum RoiType : uint8_t { ROI_NOT_SET = 0, ROI_DEFAULT = 15, ROI_TAP = 31 };

// The focusing behaviour a focus-now request sets, kept for the controller.
struct FocusingBehavior {
    enum Mode : int32_t { CONTINUOUS = 0, LOCK_WHEN_DONE = 1 };
    enum Method : int32_t { NONE = 0, PDAF = 1, CBAF_ONESHOT = 2, CBAF_PEAKTRACKING = 3 };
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

// Stand-in of the region-of-interest manager: what the channel and the
// filter write into it.
struct ROIManager {
    uint64_t channel = 0;
    int32_t intent = INTENT_PHOTO;
    uint8_t enabledKinds = 0;
    bool facesWithBodies = false;
    Rect visibleRect = {};
    struct Spot {
        uint8_t type;
        Rect rect;
        float score;
        uint8_t tracked;
    } spot = {};
    void extendFacesWithBodies(bool on) { facesWithBodies = on; }
};

// Stand-in of the scene: one region over the frame's bounds.
struct Scene {
    static constexpr int32_t kCols = 8, kRows = 6;
    struct Region {
        int32_t index;
        Rect rect;
        int32_t tileW, tileH, cols, rows;
        uint8_t type;
    };
    bool hasRegion = false;
    Region region = {};
    InFocusRegion inFocus = {};
    struct Spot {
        int32_t cx, cy, halfW, halfH;
        int16_t lensPosition;
        uint64_t timestamp;
        uint32_t timeOffset, frame;
        int32_t tileW, tileH;
        uint8_t cols, rows;
        uint16_t tiles[25];
    } spot = {};
    uint32_t updates = 0;

    void clear();
    void setRegions(const Rect& bounds);
    const Region* getNextRegionToUpdate(const Rect& dataRect) const;
};

// Stand-in of the focus controller: NO_DATA on every run.
struct Controller {
    FocusingBehavior behavior = {};
    uint64_t behaviorTimeMs = 0;
    bool forced = false;
    uint32_t runs = 0;
    void reset() { runs = 0; }
    void setFocusingBehavior(uint64_t nowMs, const FocusingBehavior& b) {
        behaviorTimeMs = nowMs;
        behavior = b;
    }
    Output run(const Output& previous, const FrameInfo& frame);
};

class Channel {
public:
    enum Result : int { kDone = 0, kOnHost = 1, kNoData = 3, kSuspended = 4, kBypassed = 5, kDisabled = 6,
                        kSlotBusy = 7, kNoTask = 8, kNoRegion = 9 };
    enum Slot : uint32_t { kSlotAFE = 0, kSlotShiftMap = 1, kSlotFocusMap = 2, kSlots = 3 };
    static constexpr uint32_t kLoadRing = 256;
    static constexpr uint16_t kNoPosition = 9999;

    Channel(unsigned long index, ROIManager& roi);
    virtual ~Channel() = default;

    void reset();
    bool configure(const Sensor& sensor);
    void makeFrameInfo(const sMetaData& md, const FrameInfo::AFE* afe, const FrameInfo::ShiftMap* sm,
                       FrameInfo& out);
    int process(const FrameInfo& frame, unsigned mode, CBuffer** inputs, PixelEngine::TaskPool& pool);
    bool handleSignal(volatile unsigned long* signal, bool& done);
    void processDone(const uint8_t* update);
    Output getOutput() const;
    void focusNow(const uint8_t* record, size_t length);
    void focusHint() { focusRequested = 1; }
    bool suspend(bool clearScene);
    bool resume();
    bool abortTasks();
    void stop();
    bool useShiftMap() const;
    Rect setupRegions(const Rect& bounds, unsigned afeMode);
    void getPowerParams(const FocusTuning::Power& p, const FrameInfo& f, bool local, float lensDistance,
                        int& workload, bool& correlation);
    static Output DefaultOutput(unsigned long index);

    bool configured() const { return mConfigured != 0; }
    bool suspended() const { return mSuspended != 0; }
    unsigned long index() const { return mIndex; }
    const Sensor& sensor() const { return mSensor; }
    const FocusTuning& tuning() const;
    PixelEngine::Task* slot(uint32_t s) const { return mTasks[s % kSlots]; }
    uint32_t loadSum() const { return mLoadSum; }
    uint32_t noDataCount() const { return mNoDataCount; }
    const Scene& scene() const { return mScene; }

    uint32_t logging = 0;
    uint32_t debugFlags = 0;
    int32_t intent = INTENT_PHOTO;
    int32_t maxWorkload = 0;
    int32_t corrEnable = -1;
    int32_t afeVerticalMode = -1;
    uint8_t priority = PRIORITY_HIGH;
    Rect focusArea = {};
    Controller controller;
    FocusingBehavior behavior = {};
    uint8_t focusRequested = 0;
    uint64_t lastShiftMapTime = 0;
    // The last correlation request and workload (for the log and tests).
    bool lastCorrelation = false;
    int lastWorkload = 0;

private:
    void setupUpdate(uint8_t* update, const FrameInfo& f, unsigned mode, const Scene::Region& region,
                     const int32_t tiles[4], bool correlation);
    void clearSlot(uint32_t s) { mTasks[s] = nullptr; }
    void skipLine(const FrameInfo& f, const char* what) const;

    unsigned long mIndex;
    uint8_t mConfigured = 0;
    uint8_t mSuspended = 0;
    PixelEngine::Task* mTasks[kSlots] = {};
    Sensor mSensor = {};
    ROIManager* mRoi;
    int32_t mPowerLevel = -1;
    uint8_t mLoadHistory[kLoadRing] = {};
    uint64_t mLoadIndex = 0;
    uint32_t mLoadSum = 0;
    Scene mScene;
    Output mOutput;
    uint8_t mFlashFocusCanStart = 0;
    uint32_t mNoDataCount = 0;
    uint8_t mIgnoreUpdates = 0;
};

}  // namespace PDAF
