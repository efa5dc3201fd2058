// CFDDcnProcKusk "FDDcn": the face-detection network filter of the
// face-authentication channel (3). Each infrared frame set (raw frame,
// frame metadata, host metadata, network image) gets a context of eight,
// its network image becomes the face network's 8-bit input, the neural
// engine runs the network, the answer brings the context back to this
// task through "PostProcPipe", the post-processing finds the faces, the
// face section of the host metadata takes them and the frame set goes on
// over "FDDCN"; depth frame sets go on at once over "FDDCN_D".
//
// Choices: a frame set the resources cannot be made for is dropped (not
// retried without end on the task); the release the end-point-down
// callback asks for runs on this task once no frame is in flight; a
// channel stop releases every context still in use; an answer whose tag
// names no context in flight (late, for a dropped frame) is ignored with
// a line; an image plane too large or too small is no network input and
// the frame reports 0 faces.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/neural_vision/DCN/dcn_proc.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_meta.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_post_proc.h"

class CBuffer;
class CAllocatorLinear;
class CBufferPoolDynamicDummy;
class CPipe;

class CFDDcnProcKusk : public CFDDcnProc {
public:
    static constexpr uint32_t kContexts = 8, kLogEntries = 500;
    static constexpr uint32_t kUserId = 0x66646972;
    static constexpr unsigned long kPipeChannel = 3, kPipeInput = 3;
    static constexpr int kPostProcDepth = 10;
    static constexpr uint32_t kExtraBytes = 40;
    static inline uint32_t ModelIndexs = 0;
    enum eCommand : unsigned long {
        kCmdOnlineCustomization = 0,
        kCmdProperty = 1,
        kCmdAuxiliary = 2,
        kCmdRelease = 3,
        kCmdInject = 4,
    };
    // The simulated SoC's frame-set injector (the DEBUG tool's "special",
    // function 1): a descriptor in host-shared memory of the four buffers,
    // each {address u64, bytes u32, stride u32}, then the sub-input (u32: 0
    // infrared, 1 depth); the set reaches the frame path of channel 3 as
    // the flow's pipe would bring it (the channel is started first when it
    // is not).
    static constexpr unsigned long long kSpecialInject = 1;
    struct sInjectedPlane {
        uint64_t address;
        uint32_t bytes, stride;
    };
    struct sInjection {
        sInjectedPlane planes[4];
        uint32_t sub;
    };
    // Called before the injector starts the channel: who binds what the
    // channel's frame sets go on to (the flow, for its attention filter).
    using InjectHook = void (*)(void* context, unsigned long channel);
    void InjectHookSet(InjectHook hook, void* context) { mInjectHook = hook, mInjectContext = context; }
    unsigned long long SpecialFn(unsigned long long fn, unsigned long long descriptor, unsigned long long,
                                 unsigned long long) override;

    struct Statistics {
        uint64_t firstFrame, lastCompletion;
        uint32_t entered, completed;
        uint64_t postProcSum, entryToCompletionSum, networkSum, completionIntervalSum;
        uint64_t lastContextTime;
        uint32_t currentFrame, contextFrames, contextsReleased, requestsSent, answersCounted;
    };

    struct ControlBlock {
        uint32_t inputSource = 0;
        uint32_t inputType = 0;
        uint8_t outputDisconnected = 0;
        uint8_t singleFrameMode = 0;
        FwDetectorOcStorage ocStorage{};
        sCIspFwDetectorFdFov fov{520.0f, 656.0f, 330.0f};
        uint8_t allowOnlineCustomization = 0, disableFov = 0, logOnStop = 0, logPause = 0, depthSeen = 0;
        uint8_t saveIntermediate = 0, skipFd3dForMatch = 1, perfTest = 0, bitPerfect = 0, allValidMatch = 0;
        uint8_t testRepeatedPostProc = 0, bypass = 0;
        uint32_t testDecimation = 0;
        uint32_t fakeBox = 0;
        int32_t flowType = -1;
        Statistics statistics{};
        uint64_t channelStartTime = 0;
        uint8_t fovWarned = 0, irSeen = 0, depthFrameSeen = 0;
        uint32_t lastIrFrame = 0, lastDepthFrame = 0;
        uint8_t useDummyFace = 0;
        sCIspFwDetectorFace dummyFace{};
    };

    struct LogEntry {
        uint64_t request, answer, postEntry, postStart, postEnd, completion;
        uint16_t frame, previousFrame;
        uint64_t metaTimeStamp, arrival;
        uint16_t contextsInUse, strobe;
        uint8_t bracket, projector, logWord, logByte;
        uint32_t flags;
    };
    enum eLogFlag : uint32_t {
        kLogBracket = 1u << 4,
        kLogDone = 1u << 5,
        kLogInvalidInput = 1u << 6,
        kLogNoContext = 1u << 8,
        kLogAborted = 1u << 9,
        kLogRequest = 1u << 10,
        kLogPostProc = 1u << 12,
        kLogInfrared = 1u << 13,
        kLogDepth = 1u << 14,
    };

    struct FdFrameContext {
        CBuffer* buffers[4];
        uint32_t extraLength;
        uint8_t inUse;
        uint64_t channel;
        uint32_t frame, logIndex;
        uint64_t input, output;
        uint64_t requestTime, answerTime;
        uint32_t tag;
        ruzMsg postProc;
        uint8_t extra[kExtraBytes];
        sCIspFwDetectorFDResults results;
        sVektIpcProgramCallParam call;
        uint64_t frameFlags;
        bool usable;  // the image plane was a network input
        fdmeta::FdMetaView view;
    };

    CFDDcnProcKusk(const char* name, CObject* parent, int priority, unsigned long value, unsigned long channels);
    ~CFDDcnProcKusk() override;
    using CObject::Info;
    void Info() const override;

    void Started() override { FilterStarted(); }
    void Stopped() override { FilterStopped(); }
    virtual int FilterStarted() { return 0; }
    virtual int FilterStopped() { return 0; }
    void ChannelStarted(unsigned long channel) override;
    void ChannelStopped(unsigned long channel) override;
    void BufferProcessor(unsigned long port, unsigned long count, CBuffer** buffers, unsigned long length,
                         void* data) override;
    void DataProcessor(unsigned long port, unsigned long length, void* data) override;
    int CmdProcessor(unsigned long command, unsigned long length, unsigned long, void* arguments) override;

    int showFrameLogs(bool pause) const;
    static void NetProcDone(void* answer, unsigned status, void* filter);
    static void IpcDownCb(void* filter);

    // For the tests and the debug tool.
    const ControlBlock& Control() const { return mControl; }
    bool ResourcesReady() const { return mResourcesReady; }
    uint32_t ContextsInUse() const;
    const LogEntry& LogAt(uint32_t i) const { return mLog[i < kLogEntries ? i : 0]; }
    uint16_t LogIndex() const { return mLogIndex; }
    // A fresh post-processing run `runs` times in single-frame mode over a
    // dark network output (the built-in test input is owner data): 0, or
    // -1 without the memory for it.
    int PostProcSelfTest(uint32_t runs);
    // The linear allocator's total (0 before the resources exist).
    unsigned long SharedTotal() const;

private:
    struct Resource;
    FwDetectorFdPostProc* PostProc() const;
    int Initialize();
    void Release();
    int CmdPropertyWrite(const uint8_t* arguments, unsigned long length);
    void Drop(unsigned long count, CBuffer** buffers);
    void NetProcess(uint32_t k);
    void Complete(uint32_t k);
    void ReleaseContext(FdFrameContext& c, bool aborted);
    void FrameOutput(unsigned long channel, CBuffer** buffers, unsigned long length, const void* data, bool depth);
    void ReleaseWhenIdle();
    void Inject(const sInjection& set);

    volatile unsigned long* mSemaphore = nullptr;
    bool mResourcesReady = false;
    bool mReleaseAsked = false;
    ControlBlock mControl;
    Resource* mRes = nullptr;
    CPipe* mPostProcPipe = nullptr;
    uint16_t mLogIndex = 0xFFFF;
    LogEntry* mLog = nullptr;
    uint32_t mSequence = 0;
    CBufferPoolDynamicDummy* mInjected = nullptr;
    InjectHook mInjectHook = nullptr;
    void* mInjectContext = nullptr;
};

// This generation's filter: the Kusk filter under its own name.
class CFDDcnProcRidez : public CFDDcnProcKusk {
public:
    using CFDDcnProcKusk::CFDDcnProcKusk;
};
