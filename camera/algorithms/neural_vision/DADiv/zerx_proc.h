// CAICamProcZerx2 "DADiv": face, object and saliency detection, tracking
// and attributes on the camera channels. The video flow (or the host's
// pyramid injector) hands it each analysed frame as four buffers (frame
// metadata, auxiliary metadata, luma and chroma pyramid); inside one
// BufferProcessor call the filter scales the pyramid into the detector
// input on the computer-vision pipe, runs the detection and saliency
// networks as the schedule decides, decodes them, tracks and attributes
// the faces, writes the 12,672-byte detection block into a buffer of the
// channel's metadata pool for the host and reports to the ROI service.
//
// Choices where the rules would stop or hang the task: a network that does
// not answer within 1 s drops the frame (host notification 10 when
// `errorNotify` is set) and the filter goes on; a completion is the wait's
// only when its call tag is the call's, and each wait's semaphore is
// drained before its call; loading the models is tried a bounded number of
// times and a frame that finds them not loaded is dropped; a link-down only
// marks the resources stale: they are released on this task and frames are
// dropped until the next channel start rebuilds them; replay and host files
// larger than their buffers are refused; channels of 6 or more are refused.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/detection/ac_records.h"
#include "camera/algorithms/neural_vision/DADiv/ac_container.h"
#include "camera/algorithms/neural_vision/DADiv/zerx_meta.h"
#include "camera/algorithms/neural_vision/DCN/dcn_proc.h"

class CAllocatorLinear;
class CBufferPoolDynamicDummy;
class CBuffer;
class CBufferPool;
class CIndexPool;
class CPipe;
class CProfileUtility;
class CIspOperationCvPipeRidez;
class CIspOperationRuntimeResourceRidez;
class CDebugUtility;
class CVektClient;

class CAICamProcZerx2 : public CAICamProc {
public:
    static constexpr unsigned long kChannels = 6, kSlots = 2;
    static constexpr unsigned long kStackWords = 6144;
    static constexpr uint32_t kUserId = 0x6163616D;
    static constexpr uint32_t ModelIndexs[5] = {9, 10, 11, 12, 13};
    enum eModel : uint32_t { kDet = 0, kTrkExemplar = 1, kTrkCorr = 2, kAttr = 3, kSal = 4, kModels = 5 };
    static constexpr uint32_t kMetaBytes = zerxmeta::kBlockBytes;
    static constexpr int64_t kNetWaitUs = 1000000;
    static constexpr uint32_t kInitTries = 3;
    static constexpr uint32_t kNotifyTimeout = 10;
    // FrameDone's flags.
    enum eDone : uint64_t {
        kDoneBypass = 1u << 2,
        kDoneNoModel = 1u << 5,
        kDoneInvalid = 1u << 6,
        kDoneNoSlot = 1u << 7,
        kDoneFrame = 2,
        kDoneTimeout = 1u << 8
    };

    struct ControlBlock {
        uint64_t firstFrameTime = 0;
        uint32_t framesReceived = 0;
        uint64_t lastFrameTime = 0;
        uint32_t lastFrameNumber = 0, slotsTaken = 0, slotsDrained = 0, startCount = 0;
        uint8_t modeOne = 0, bypass = 0, unitTestInput = 0, testBitPerfect = 0, offlineEvalMode = 0,
                loadExternalArgb = 0, appendCornerFaces = 0, enableTrk = 1, enableDaOnly = 0, restart = 0,
                enableAttr = 0, enableAttrOfflineTest = 0, metaEnableDebug = 0, metaEnableReplay = 0,
                skipTrkRestoreExtState = 0, enableSaliency = 1, enableSaliencyHW = 1, enableOd = 1, enableDet = 1,
                errorNotify = 0, privDebug = 0, saveIntermediateOutput = 0;
        uint32_t saveInputCount = 0, scheduledCount = 0;
        uint8_t frameDecimation = 0;
        uint16_t attrMpEn = 0x3FF, trkMpEn = 0x3FF;
        uint8_t enableTimingProfile = 0;
        // Counters of this build: frames dropped on a network time-out.
        uint32_t timeouts = 0;
    };

    struct FrameSlot {
        FrameContext run;
        CBuffer* held[4];
        uint64_t channel;
        uint32_t frameNumber;
        uint64_t detDoneTime;
        AcFrameInput input;
        CAICamMetaZerx2 writer;
        AcResult result;
        sVektIpcProgramCallParam calls[3];
        uint8_t holdsBuffers;
        uint64_t detInput, detOutput, salOutput;
        uint32_t completion[2];
        uint8_t runDet, runSal, runTrk;
    };

    struct Resource;

    CAICamProcZerx2(const char* name, CObject* parent, int priority, unsigned long word, unsigned long channels);
    ~CAICamProcZerx2() override;
    using CObject::Info;
    // The task and ports, whether the networks are loaded, each channel's counters.
    void Info() const override;

    void ChannelStarted(unsigned long channel) override;
    void ChannelStopped(unsigned long channel) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long length,
                         void* info) override;
    void DataProcessor(unsigned long channel, unsigned long length, void* data) override;
    int CmdProcessor(unsigned long type, unsigned long length, unsigned long, void* payload) override;
    int CmdPropertyWrite(void* filter, unsigned long, unsigned long, const void* payload);
    // The channel's metadata buffer size: the block, plus the debug block
    // (rounded to 64) when channel 0 appends replay data.
    unsigned long MetaDataSize() const;
    // 1 when ready already, 0 after a successful initialisation, -1 when
    // the neural engine's client was not ready in the bounded tries.
    int Enable();
    static void IpcDownCb(void* filter);
    static void NetProcDone(void* record, unsigned length, void* filter);
    // The procedure for n crops under a 10-bit mask.
    static uint32_t ProcedureFor(uint32_t n, uint16_t mask);
    // The detector's orientation (0-3) from a gravity's x and y and the
    // camera's mounting orientation.
    static uint32_t OrientationFor(float gx, float gy, int cameraOrientation);
    // The channel's processing windows for the frame, from level 50.
    static void WindowInfo(unsigned long channel, uint32_t frame, int level);

    // The simulated SoC's pyramid injector (the DEBUG tool's "special",
    // function 1): a descriptor in host-shared memory {channel u32, full
    // width u16, full height u16, then four buffers {address u64, bytes u32,
    // stride u32} for the frame metadata, the auxiliary metadata, the luma
    // and the chroma pyramid, each pyramid buffer with four planes {address
    // u64, bytes u32, stride u32}, then the buffer the block goes into}; the
    // frame reaches BufferProcessor on this task as the flow's pipe would
    // bring it, and its block is written into the host's buffer when the
    // channel has no metadata pool of its own.
    static constexpr unsigned long long kSpecialInject = 1;
    struct sInjectedPlane {
        uint64_t address;
        uint32_t bytes, stride;
    };
    struct sInjection {
        uint32_t channel;
        uint16_t width, height;
        sInjectedPlane meta, aux;
        sInjectedPlane luma[4], chroma[4];
        sInjectedPlane out;
    };
    unsigned long long SpecialFn(unsigned long long fn, unsigned long long descriptor, unsigned long long,
                                 unsigned long long) override;

    // For the tests and the debug tool.
    const ControlBlock* Control(unsigned long ch) const { return ch < kChannels ? mControl[ch] : nullptr; }
    ControlBlock* MutableControl(unsigned long ch) { return ch < kChannels ? mControl[ch] : nullptr; }
    bool Enabled() const { return mEnabled; }
    bool ReloadRequested() const { return mReloadRequested; }
    Resource* Res() const { return mRes; }
    AcAlgorithmContainer* Container(unsigned long ch) const;
    uint32_t AttrSetNetOutputSym(uint32_t faceCount, unsigned long channel);
    const AcResult* LastResult() const;
    // An injected frame's windows: the whole frame, unless the channel's
    // own flow records them.
    void InjectWindows(uint32_t channel, uint32_t frame, uint32_t width, uint32_t height);
    uint32_t FramesDone() const { return mFramesDone; }
    uint32_t FramesDropped() const { return mFramesDropped; }

private:
    static constexpr unsigned long kCmdProperty = 0, kCmdNothing = 1, kCmdInject = 4;
    void releaseAll(unsigned long count, CBuffer** buffers);
    void FrameDone(const AcFrameInput& input, CAICamMetaZerx2& writer, uint64_t flags, FrameSlot* slot);
    int SetFrameInfo(const AcFrameInput& input, const CAICamMetaZerx2& writer, unsigned long channel);
    int PreProcessor(const AcFrameInput& input, FrameSlot& slot, uint32_t packType);
    void SaveInput(const AcFrameInput& input, FrameSlot& slot);
    void CropFromPyramid(const AcCropResizeCfg& cfg, const AcFrameInput& input, uint64_t destination,
                         const ControlBlock& cb, uint32_t packType);
    bool RunNet(FrameSlot& slot, uint32_t model, uint32_t semaphore, const char* what);
    bool Waited(FrameSlot& slot, uint32_t wait, const char* what);
    bool CallNet(FrameSlot& slot, uint32_t model, uint32_t procedure, const uint64_t* scratch, uint32_t scratchCount,
                 const uint64_t* inputs, uint32_t inputCount, const uint64_t* outputs, uint32_t outputCount,
                 uint32_t call, const char* what);
    void DetPostProcessor2(FrameSlot& slot);
    bool TrkStage(FrameSlot& slot, uint32_t packType);
    bool AttrStage(FrameSlot& slot, uint32_t packType);
    void Snapshot(FrameSlot& slot, uint32_t k);
    void AppendCornerFaces(AcResult& r);
    void NetTimeout(FrameSlot& slot, const char* what, uint32_t status);
    void ReleaseStale();
    void Inject(const sInjection& set);
    bool InjectRecord(const sInjectedPlane& plane, CBuffer** out);
    void InfoRoi(RuzOutputter out, unsigned long channel) const;
    bool ReadInjection(uint64_t descriptor, sInjection* set) const;

    volatile unsigned long* mSemaphore = nullptr;
    uint8_t mEnabled = 0;
    volatile uint8_t mReloadRequested = 0;
    Resource* mRes = nullptr;
    ControlBlock* mControl[kChannels] = {};
    CPipe* mPostProc[kChannels] = {};
    unsigned long mChannelsMade = 0;
    uint32_t mSequence = 0;
    uint32_t mFramesDone = 0, mFramesDropped = 0;
    CBufferPoolDynamicDummy* mInjected = nullptr;
    CBuffer* mInjectedOut = nullptr;        // the block's buffer of the frame being injected
    sMetaData* mInjectedRecord = nullptr;   // the frame record made from the injected one
    bool mWindowsInjected[kChannels] = {};  // the windows of the channel's frames are the injector's
};
