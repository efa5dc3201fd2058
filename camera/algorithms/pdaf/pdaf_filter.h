// CPDAF: the phase-detection filter, one active object for the camera's
// six channels. Per channel, input 0 takes the AF-engine filter's
// [frame record, AFE data] ("AFEProc2PDAF"), input 1 the PDE filter's
// shift maps ("PDEDxPDAF"), input 2 the focus filter's state word
// ("CAF2PDAF"); output 0 posts one CPDAFResult per frame ("ICPDAFToCAF"),
// output 1 the focus area ("PDAF2AFEProc"), output 2 the spot defocus
// ("PDAFSpotDefocusToDepthProc"); pool 0 gives the result buffers.
//
// The facades post a command (opcodes 0-10) and, as the table gives it,
// wait for it. The framework copies a command into its own slot when it
// is posted, so a facade called again before the task took the first one
// never overwrites it: each call builds its record on the caller's stack.
// Every handler, frame and completion signal runs on the filter's task.
#pragma once
#include <stdint.h>

#include "camera/frame/roi/roi_service.h"
#include "camera/algorithms/pdaf/pdaf_channel.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/hardware/phase_layouts/pdaf_result.h"
#include "camera/algorithms/pdaf/pdaf_task_pool.h"
#include "framework/active/io_object.h"

struct sROIDisplayNode;
struct sCIspRectNormalized {
    uint16_t x, y, w, h;  // thousandths of the window
};

enum PDAFMultiCamBehavior : int32_t {
    PDAF_MULTICAM_UNSET = 0,
    MASTER_ONLY = 1,
    WIDE_ONLY = 2,
    TELE_ONLY = 3,
    PDAF_MULTICAM_NONE = 4,
    ANY = 5,
    ALL = 6,
    WIDE_MASTER = 7,
};

class CPDAF : public CMultiFilter {
public:
    static constexpr unsigned long kChannels = 6, kTasks = 3, kStackWords = 8192;
    enum Opcode : int32_t {
        kPropertyWrite = 0,
        kPropertyRead = 1,
        kRpcSetupChanged = 2,
        kSetMultiCamBehavior = 3,
        kConfigure = 4,
        kSetUserDefinedROI = 5,
        kSetVisibleRect = 6,
        kFocusHint = 7,
        kFocusNow = 8,
        kControl = 9,
        kSetDebug = 10,
    };
    enum Pin : unsigned long { kInAFE = 0, kInShiftMap = 1, kInCAF = 2, kOutCAF = 0, kOutAFEProc = 1, kOutDepth = 2 };
    // Command record: channel (u64) at 0, the flag byte 1 at 8, data from 16.
    static constexpr uint32_t kChannelAt = 0, kFlagAt = 8, kDataAt = 16;
    static constexpr uint32_t kFocusNowBytes = 44, kFocusAreaBytes = 28, kSpotBytes = 88;

    CPDAF(const char* name, CObject* parent, int priority, unsigned channels);
    ~CPDAF() override;

    // Facades (other tasks).
    int PropertyWrite(uint64_t ch, uint32_t id, uint32_t value, int timeout);
    int PropertyRead(uint64_t ch, uint32_t id, uint32_t* value);
    int rpcSetupChanged();
    int setMultiCamBehavior(PDAFMultiCamBehavior b);
    int configure(uint64_t ch, const PDAF::Sensor& sensor);
    int setUserDefinedROI(uint64_t ch, const sCIspRectNormalized rects[16], const uint8_t weights[16], bool wait);
    int setVisibleRect(uint64_t ch, const sCIspRectNormalized& r, bool wait);
    int focusHint(uint64_t ch);
    int focusNow(uint64_t ch, const uint8_t* record);
    int control(uint64_t ch);
    int setDebug(uint64_t ch, uint32_t flags, bool set);
    // The channel exists and is configured.
    bool isEnabled(uint64_t ch) const;

    using CObject::Info;
    int DbgLevelSet(int level) override;
    void Started() override;
    void Stopped() override;
    void ChannelStarted(unsigned long ch) override;
    void ChannelStopped(unsigned long ch) override;
    void BufferProcessor(unsigned long index, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    void DataProcessor(unsigned long index, unsigned long length, void* data) override;
    int CmdProcessor(unsigned long opcode, unsigned long length, unsigned long room, void* payload) override;
    int SignalProcessor(volatile unsigned long* signal) override;

    // What tests and the controller read (the filter's task writes them).
    PDAF::Channel* channel(unsigned long ch) const { return ch < kChannels ? mChannels[ch] : nullptr; }
    PDAF::PixelEngine::TaskPool& taskPool() { return mTaskPool; }
    volatile unsigned long* completionSignal(unsigned long i) const { return i < kTasks ? mSignals[i] : nullptr; }
    int32_t multiCamBehavior() const { return mMultiCamBehavior; }
    uint64_t hintCount(unsigned long ch) const { return ch < kChannels ? mHintCount[ch] : 0; }
    uint64_t hintMask() const { return mHintMask; }
    uint32_t debugFlags(unsigned long ch) const { return ch < kChannels ? mDebugFlags[ch] : 0; }
    PDAF::Rect afRect(unsigned long ch) const { return ch < kChannels ? mAfRect[ch] : PDAF::Rect{}; }
    uint8_t afRectType(unsigned long ch) const { return ch < kChannels ? mAfRectType[ch] : 0; }
    PDAF::Rect visibleRect(unsigned long ch) const { return ch < kChannels ? mVisibleRect[ch] : PDAF::Rect{}; }
    uint64_t posted(unsigned long ch) const { return ch < kChannels ? mPosted[ch] : 0; }
    const PDAF::ROIManager& roiManager(unsigned long ch) const { return mRoi[ch % kChannels]; }
    uint32_t logging() const { return mLogging; }

    // The result record of an output (as posted on output 0), with the
    // debug metadata and the focus-map block (of `focusMap`, a 4144-byte
    // block, when given).
    // The ROI display node of a posted region (mask bit 0: its rectangles,
    // else none); false without the window service.
    static bool RegionDisplayNode(unsigned long ch, uint32_t frame, const PDAF::InFocusRegion& region, uint32_t mask,
                                  sROIDisplayNode& node);
    static void FillResult(CPDAFResult& r, unsigned long ch, const PDAF::Output& out, bool force,
                           const PDAF::Debug::Metadata* debug = nullptr, const uint8_t* focusMap = nullptr);

private:
    int post(int32_t opcode, uint64_t ch, const void* data, size_t length, int timeout, uint8_t* reply = nullptr);
    PDAF::Channel* channelMake(unsigned long ch);
    void publish(unsigned long ch);
    void postOutputToCAF(unsigned long ch, bool force, const PDAF::Output& out);
    void postOutputMultiCam();
    void OutputAFEProc(const PDAF::Channel& c);
    void OutputDepthProc(const PDAF::Channel& c);
    void printOutput(const char* tag, unsigned long ch, const PDAF::Output& out, bool marked, const sMetaData* md);
    void frameAFE(unsigned long ch, unsigned long count, CBuffer** buffers);
    void frameShiftMap(unsigned long ch, unsigned long count, CBuffer** buffers);
    bool property(unsigned long ch, uint32_t id, uint32_t* value, bool write);
    void cmdFocusNow(unsigned long ch, const uint8_t* record);
    void applyMultiCamBehavior(unsigned long ch, const sMetaData& md);
    void prepareChannel(const sMetaData& md, PDAF::Channel* channel);
    void fetchObjects(unsigned frame, int ch, const int* cameras, const float* scales, unsigned long count,
                      const PDAF::Rect& window, const PDAF::Vector2& bin, PDAF::ROIManager& manager);
    void printTraces(const PDAF::Channel* channel, uint32_t mask);
    // Display 1 of the ROI service: the posted region's rectangles (mask
    // bit 0), else an empty node; nothing without the window and ROI
    // services.
    void displayOutputRegions(unsigned long ch, uint32_t frame, const PDAF::InFocusRegion& region, uint32_t mask);
    void enableObjectCategory(uint32_t value);
    void setIntent(uint32_t value);
    void setTargetOverride(uint32_t value);
    void spotSet(PDAF::Channel& channel, uint32_t value);
    uint32_t spotGet(const PDAF::Channel& channel) const;
    void finished(unsigned long ch, const sMetaData* md, int r);
    void dropped(unsigned long ch, const sMetaData* md);

    bool mPixelEngineSupported;
    uint32_t mLogging = 0;
    uint32_t mDebugFlags[kChannels] = {};
    uint32_t mTraces[kChannels] = {};
    int32_t mMultiCamBehavior = MASTER_ONLY;
    int32_t mMultiCamOverride = 0;
    uint32_t mRecordedROIs = 0;
    PDAF::PixelEngine::TaskPool mTaskPool;
    volatile unsigned long* mSignals[kTasks] = {};
    uint64_t mHintMask = 0xFFFFFFFF;
    uint64_t mHintCount[kChannels] = {};
    PDAF::ROIManager mRoi[kChannels];
    PDAF::Channel* mChannels[kChannels] = {};
    PDAF::Rect mVisibleRect[kChannels] = {};
    PDAF::Rect mAfRect[kChannels] = {};
    uint8_t mAfRectType[kChannels] = {};
    uint8_t mIntent = 0xFF;
    int8_t mCategoryForce[4] = {};
    uint64_t mPosted[kChannels] = {};
    uint32_t mSequence = 0;
    int mDbgLevel = 0;
    PDAF::FrameInfo mFrame = {};
    uint8_t mLastFlashState = 0;
    uint32_t mSpotSelect[kChannels] = {};
    PDAF::Scene::Spot mSavedSpot[kChannels] = {};
    int32_t mHistoIIROverride = -1;
    PDAF::FocusTuning::Scene::Location mLocationOverride = {};
    // Working storage: the ROI service's nodes, the object list, the trace.
    _sROIInfoNode mNode = {};
    sROISaliencyNode mSaliency = {};
    PDAF::ROIManager::Roi mObjects[PDAF::ROIManager::kObjects] = {};
    PDAF::Trace::Channel* mTrace = nullptr;
};
