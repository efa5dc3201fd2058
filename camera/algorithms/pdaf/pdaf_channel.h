// PDAF::Channel: one camera channel of the phase-detection filter. Per
// frame it builds the frame description, decides whether the frame can be
// processed (skip codes 3-9), prepares its focus region, takes a task from
// the shared pool into the mode's slot, fills the update and runs it; when
// the tile results are in (at once, or later through a completion signal)
// it updates its scene, runs its controller and keeps the decision that
// the filter publishes. Everything runs on the filter's task.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/pdaf/pdaf_controller.h"
#include "camera/algorithms/pdaf/pdaf_debug.h"
#include "camera/hardware/phase_layouts/pdaf_descriptors.h"
#include "camera/hardware/phase_layouts/pdaf_geometry.h"
#include "camera/algorithms/pdaf/pdaf_roi.h"
#include "camera/algorithms/pdaf/pdaf_scene.h"
#include "camera/algorithms/pdaf/pdaf_types.h"

class CBuffer;
struct sMetaData;

namespace PDAF {

namespace PixelEngine {
class Task;
class TaskPool;
}  // namespace PixelEngine

class Channel {
public:
    enum Result : int {
        kDone = 0,
        kOnHost = 1,
        kNoData = 3,
        kSuspended = 4,
        kBypassed = 5,
        kDisabled = 6,
        kSlotBusy = 7,
        kNoTask = 8,
        kNoRegion = 9
    };
    enum Slot : uint32_t { kSlotAFE = 0, kSlotShiftMap = 1, kSlotFocusMap = 2, kSlots = 3 };
    static constexpr uint32_t kLoadRing = 256;
    static constexpr uint16_t kNoPosition = 9999;

    Channel(unsigned long index, ROIManager& roi);
    virtual ~Channel() = default;

    void reset();
    bool configure(const Sensor& sensor);
    void makeFrameInfo(const sMetaData& md, const FrameInfo::AFE* afe, const FrameInfo::ShiftMap* sm, FrameInfo& out);
    int process(const FrameInfo& frame, unsigned mode, CBuffer** inputs, PixelEngine::TaskPool& pool);
    bool handleSignal(volatile unsigned long* signal, bool& done);
    void processDone(const uint8_t* update);
    // The focus map: measured on frames that ask for it, one chunk of its
    // tile columns per frame in task slot 2 (0 nothing running, 1 the update
    // runs on the host); a finished update's cells stored into the block.
    int processFocusMap(const FrameInfo& frame, unsigned mode, CBuffer** inputs, PixelEngine::TaskPool& pool);
    void processDoneFocusMap(const uint8_t* update);
    static constexpr uint32_t kFocusMapBytes = 4144, kFocusMapCells = 512;
    const uint8_t* focusMap() const { return mFocusMap; }
    bool focusMapValid() const { return mFocusMap[0] != 0; }
    bool focusMapActive() const { return mFocusMapActive != 0; }
    Output getOutput() const;
    void focusNow(const uint8_t* record, size_t length);
    void focusHint() { focusRequested = 1; }
    bool suspend(bool clearScene);
    bool resume();
    bool abortTasks();
    void stop();
    bool useShiftMap() const;
    Rect setupRegions(const Rect& bounds, unsigned afeMode);
    void getPowerParams(const FocusTuning::Power& p, const FrameInfo& f, bool local, float lensDistance, int& workload,
                        bool& correlation);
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
    Scene& scene() { return mScene; }
    // The debug metadata while debugFlags bit 0 is set, configured and
    // running; else null.
    const Debug::Metadata* getDebug() const;
    void getTrace(unsigned long sample, Trace::Channel& out) const;

    uint32_t logging = 0;
    uint32_t debugFlags = 0;
    int32_t intent = INTENT_PHOTO;
    int32_t maxWorkload = 0;
    int32_t corrEnable = -1;
    int32_t afeVerticalMode = -1;
    int32_t sceneWeighting = 0;
    int32_t focusRoiMaxTiles = 128;
    int32_t focusMapMaxWorkload = -1, focusMapCorrEnable = -1, focusMapMergeMethod = -1, focusMapMaxTiles = 512;
    uint8_t ignoreUpdates = 0;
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
    // What an update's header names of its tiles.
    struct Geometry {
        int32_t region;
        Rect tiled;
        Vector2 tileSize, regionTiles;
        int32_t tiles[4];
        Rect sensorRect;
        uint8_t type, mergeMode;
    };
    bool setupUpdate(uint8_t* update, const FrameInfo& f, unsigned mode, const Geometry& g, bool correlation);
    void clearFocusMap();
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
    Debug::Metadata mDebug = {};
    uint8_t mFocusMapActive = 0;
    int32_t mFocusMapCursor = -1;
    uint8_t mFocusMap[kFocusMapBytes] = {};
};

}  // namespace PDAF
