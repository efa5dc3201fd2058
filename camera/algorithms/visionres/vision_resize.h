// The vision resize filter of one camera channel. Per sensor frame the
// capture hands it (input pin 0), it programs the front end's vision
// statistics block and its resizer for the frame, lets the frame run,
// takes the block's DMA done (interrupt source 58) and posts a small
// vision picture (output 0), on infrared channels an infrared picture
// (output 1), and for frames asking for registration the half-size
// registration pictures of the noise-filtered luma (output 2).
//
// CVisionResize holds the settings and their command facade; every
// command is run on the filter's task. CVisionResizeRidez is this
// generation's filter: its state machine, drivers and per-frame set-up.
#pragma once
#include <stdint.h>

#include "camera/hardware/phase_layouts/pdaf_geometry.h"
#include "framework/active/io_object.h"
#include "ziv/timer.h"

class CBuffer;
class CFSM;
class CPool;
class CMsgQueue;
class CVisionStatsDrvRidez;
struct sBTRect;
struct sCFSMElem;
struct sMetaData;

class CVisionResize : public CFilter {
public:
    enum eOpcode : uint32_t {
        kCmdInputCrop = 0,
        kCmdOutputSize = 1,
        kCmdOutputFormat = 2,
        kCmdPowerOfTwo = 3,
        kCmdPdp = 4,
        kCmdPropertyWrite = 5,
        kCmdPropertyRead = 6,
        kCmdRadialGain = 7,
        kCmdPdafSensor = 8,
    };
    static constexpr uint32_t kIrProperty = 6656, kMaxFormat = 6, kRadialGains = 257, kQueueDepth = 4;
    enum ePin : uint32_t { kOutVision = 0, kOutInfrared = 1, kOutRegistration = 2 };
    enum ePool : uint32_t { kPoolVision = 0, kPoolInfrared = 1, kPoolHostVision = 3, kPoolRegistration = 4 };
    struct sCrop {
        uint32_t x, y, width, height;
    };

    CVisionResize(const char* name, CObject* parent, int priority, uint64_t channel);
    ~CVisionResize() override;
    using CObject::Info;
    void Info() const override;
    int CmdProcessor(unsigned long id, unsigned long length, unsigned long sync, void* data) override;
    virtual CVisionResize* DMAInfo() { return nullptr; }

    int InputCropSet(const sBTRect* crop);
    int OutputSizeSet(uint32_t width, uint32_t height);
    int OutputFormatSet(uint32_t format);
    int PDPEnable(bool on);
    int PropertyWrite(uint32_t id, uint32_t value);
    int RadialGainInit(uint8_t scale, const uint16_t* gains);
    int PDAFSensorInfoSet(const PDAF::Sensor& sensor);

    uint64_t Channel() const { return mChannel; }
    const sCrop& InputCrop() const { return mInputCrop; }
    uint16_t OutputWidth() const { return mOutputWidth; }
    uint16_t OutputHeight() const { return mOutputHeight; }
    uint32_t OutputFormat() const { return mOutputFormat; }
    bool PowerOfTwoDownsize() const { return mPowerOfTwoDownsize; }
    bool PdpOn() const { return mPdpEnable; }
    const PDAF::Sensor& PdafSensor() const { return mPdafSensor; }
    bool IrOn() const { return mIrEnable; }
    uint8_t RadialGainScale() const { return mRadialGainScale; }
    const uint16_t* RadialGains() const { return mRadialGain; }
    // Channels whose filter runs, all channels together.
    static int ActiveChannels() { return __atomic_load_n(&chActiveCnt, __ATOMIC_ACQUIRE); }

protected:
    // The running channels' count: true when a start made it 1 (the first
    // channel) or a stop made it 0 (the last); a stop never takes it below 0.
    static bool CountStart() { return __atomic_add_fetch(&chActiveCnt, 1, __ATOMIC_ACQ_REL) == 1; }
    static bool CountStop();
    // Gives back the buffers of every queued reference and its entry.
    void FlushCommandQueues();

    uint64_t mChannel;
    sCrop mInputCrop = {0, 0, 216, 256};
    uint16_t mOutputWidth = 216, mOutputHeight = 256;
    uint32_t mOutputFormat = 3;
    uint8_t mLumaCoeff[3] = {4, 8, 4};
    uint8_t mPowerOfTwoDownsize = 1, mPdpEnable = 1, mIrEnable = 0, mRadialGainScale = 3;
    uint16_t mRadialGain[kRadialGains];
    PDAF::Sensor mPdafSensor = {};
    CPool* mCommandPool;
    CMsgQueue* mInputQueue;

private:
    static int chActiveCnt;
};

class CVisionResizeRidez : public CVisionResize {
public:
    static constexpr uint64_t kStatsBlock[2][2] = {{0x22BA80000ull, 0x22BA88000ull}, {0x22BA90000ull, 0x22BA98000ull}};
    static constexpr uint32_t kInterruptSource = 58, kDmaDone = 1u << 17, kSharedLine = 81;
    static constexpr uint32_t kDestPipe0 = 552, kDestPipe1 = 553, kStackWords = 4096;
    // How long a stop waits for the frame in flight before it gives up on
    // its DMA done (the capture stopped before the frame came).
    static constexpr uint64_t kStopWaitUs = 200000;
    enum eState : int { kIdle, kReady, kProcessing, kProcessingNext, kStopping, kStoppingNext };
    enum eEvent : int { kEvStart, kEvStop, kEvInput, kEvNextInput, kEvDone, kEvSkipped };
    enum eRegistration : uint32_t { kRegFirst = 0, kRegFirstOfTwo = 1, kRegSecond = 2 };

    // The frame in flight: its queued entry, bank parity, buffers.
    struct sFrameDescr {
        void* entry;
        uint32_t parity;
        CBuffer* vision;
        CBuffer* infrared;
        uint32_t frameId;
        CBuffer* registration[2];
        uint8_t firstPosted;
        // The bytes the block writes into each picture, and whether its DMA
        // done came: the host reads a picture's payload as what it holds.
        uint32_t visionBytes;
        uint32_t infraredBytes;
        uint8_t written;
    };

    CVisionResizeRidez(const char* name, CObject* parent, int priority, uint64_t channel, bool infrared);
    // The image flow's form (name, parent, priority, pipelining depth, channel, PDP switch).
    CVisionResizeRidez(const char* name, CObject* parent, int priority, int, uint64_t channel, bool pdp);
    ~CVisionResizeRidez() override;
    using CObject::Info;
    void Info() const override;
    void Started() override;
    void Stopped() override;
    void BufferProcessor(unsigned long port, unsigned long count, CBuffer** buffers, unsigned long length,
                         void* extra) override;
    int SignalProcessor(volatile unsigned long* sem) override;
    CVisionResize* DMAInfo() override { return this; }
    virtual void InterruptsMask();
    virtual void InterruptsUnmask();

    static void ISRDMADoneIRQ(void* user, uint32_t status, uint32_t source);

    int State() const;
    CVisionStatsDrvRidez* StatsDriver(uint32_t i) const { return i < 2 ? mDrv[i] : nullptr; }
    uint64_t FramesOut() const { return mFramesOut; }
    uint64_t RegistrationsOut() const { return mRegistrationsOut; }
    uint64_t Skipped() const { return mSkipped; }
    uint64_t Dropped() const { return mDropped; }

private:
    static const sCFSMElem kFsmDef[];
    static int OnReady(void* self, int reentries);
    static int EventStart(void* self);
    static int EventStopInReady(void* self);
    static int InputProcess(void* self);
    static int EventInputQueue(void* self);
    static int InputProcessNext(void* self);
    static int ProcessCompleted(void* self);
    static int ProcessCompletedToNext(void* self);
    static int EventStopping(void* self);
    static int EventBufferDropped(void* self);
    static int EventStop(void* self);
    static void StopTimerFired(void* self);

    void Construct(bool infrared);
    void Post(int event);
    void Uncount();
    void Complete(bool post = true);
    bool TakeEntry();
    void ReleaseEntry(sFrameDescr& d);
    // The frame's metadata, extra bank word and release semaphore.
    sMetaData* Meta(const sFrameDescr& d) const;
    uint32_t BankWord(const sFrameDescr& d) const;
    void SignalFrame(const sFrameDescr& d) const;
    uint32_t BankOf(uint32_t bankWord) const;
    CBuffer* PoolTake(uint32_t pool) const;

    // The per-frame set-up (vision_resize_frame.cpp).
    void InputProcessCommon(sFrameDescr& d);
    void InputProcessForIR(sFrameDescr& d, const sMetaData& m, uint32_t bankWord);
    void InputProcessRegFlowResize(sFrameDescr& d);
    void RegistrationInput(const sMetaData& m, uint32_t* width, uint32_t* height) const;
    void PDPSetup(const sMetaData& m, CVisionStatsDrvRidez* drv, bool enable);
    void InputSet(CVisionStatsDrvRidez* drv, const sMetaData& m, uint32_t width, uint32_t height, uint32_t pipe);
    void RouteFrame(const sMetaData& m, uint32_t destination, uint32_t parity);
    void InitRegFlowVisPipeParam(const sMetaData& m);
    void GenRegFlowVisPipeParam(const sMetaData& m);
    void GenRegFlowGlobalLut(const sMetaData& m, bool initialising);
    bool PostOn(uint32_t pin, uint32_t bytes, CBuffer* const* buffers, uint32_t count, const void* extra,
                size_t extraLength);
    void OutputFrame(sFrameDescr& d);
    void OutputFrameRegFlowResize(sFrameDescr& d, eRegistration type);
    bool RegistrationFrame(const sMetaData& m) const;

    CVisionStatsDrvRidez* mDrv[2] = {};
    void* mFsm = nullptr;
    volatile unsigned long* mDmaDone = nullptr;
    uint32_t mIrqHandle = 0;
    sFrameDescr* mCurrent = nullptr;
    sFrameDescr* mNext = nullptr;
    bool mParamsInitialised = false, mPipelining = false;
    bool mStopTimerArmed = false;
    _ziv_timer_call mStopTimer = {};
    // The registration flow's parameters.
    struct sRegParams {
        uint32_t gocGain;
        int32_t gocOffset;
        uint16_t lut[2][65];
        uint16_t inverseGain[kRadialGains];
        uint16_t noise[33], dot[33];
        uint32_t coefficients[25];
        uint16_t centreX, centreY;
    } mReg = {};
    uint64_t mFramesOut = 0, mRegistrationsOut = 0, mSkipped = 0, mDropped = 0;
};
