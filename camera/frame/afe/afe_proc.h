// CAFEProc: the AF-engine processing filter of one camera channel with
// phase-detection pixels. Per frame the capture hands it, it builds the
// AF-engine configuration from the sensor's description and the frame's
// record, programs one of its unit's two bank drivers, lets the block run
// with the frame, takes the block's completion interrupt and the engine
// DMA's end, and passes the frame with the engine's output on. One frame
// runs while at most one more is prepared; any further input is dropped
// with its buffers given back and its sender released.
//
// Input 0: buffer references whose first buffer is the frame's record
// (sMetaData); their extra data, when given, is the frame's extra
// information (sFrameExtraInfo) followed by the sender's release semaphore.
// Data messages of type 1 bring the 28-byte per-frame data block. Output 0:
// [input buffer, output buffer] per frame with output; pools 0 and 1 give
// output buffers.
#pragma once
#include <stdint.h>

#include "camera/hardware/phase_layouts/pdaf_isp_images.h"
#include "framework/active/io_object.h"
#include "ziv/timer.h"

class CAFEProcDrvRidez;
class CBuffer;
struct sMetaData;
struct sCFSMElem;

// The frame's extra information: mode 2 and 3 suppress the engine's
// output; the size at the block's input; the register bank it runs in.
struct sFrameExtraInfo {
    uint32_t mode;
    uint16_t width, height;
    uint32_t bank;
    uint32_t reserved;
};
static_assert(sizeof(sFrameExtraInfo) == 16, "the first 16 bytes of an input's extra data");

class CAFEProc : public CFilter {
public:
    static constexpr uint32_t kStackWords = 6144, kCmdRecords = 16, kCmdRecordBytes = 200, kQueueDepth = 8;
    static constexpr uint32_t kDataBlockBytes = 28;
    static constexpr uint32_t kAfeId = 544;
    enum eState : int { kInitial, kStandby, kReady, kBusy, kBusyStopping, kBusyNext, kBusyNextStopping };
    enum eEvent : int {
        kEvReset,
        kEvStart,
        kEvStop,
        kEvCommand,
        kEvInput,
        kEvNextPrepared,
        kEvDma,
        kEvProcDone,
        kEvDone,
        kEvTearDown,
        kEvStopTimeout
    };
    // How long a stop waits for the running frame before giving it up.
    static constexpr uint64_t kStopTimeoutUs = 250000;

    CAFEProc(const char* name, CObject* parent, int priority, uint64_t channel);
    ~CAFEProc() override;

    int ConfigSensorSet(const PDAF::Sensor& sensor);

    int CmdProcessor(unsigned long id, unsigned long length, unsigned long sync, void* data) override;
    void BufferProcessor(unsigned long port, unsigned long count, CBuffer** buffers, unsigned long length,
                         void* extra) override;
    void DataProcessor(unsigned long type, unsigned long length, void* data) override;
    int SignalProcessor(volatile unsigned long* sem) override;
    void SetupExecute() override;
    void TearDownExecute() override;
    void Started() override;
    void Stopped() override;

    // The AF-engine unit's pipe interrupt source and real-time DMA id.
    virtual uint32_t AFEInterruptSource(uint32_t unit) const = 0;
    virtual uint32_t AFERTDma(uint32_t unit) const = 0;

    static void ISRAfePipeIRQ(void* user, uint32_t bits, uint32_t source);

    int State() const;
    int32_t Unit() const { return mUnit; }
    // The record the last frame's set-up generated.
    const PDAF::ISP::AFEProc& Params() const { return *mParams; }
    uint64_t Channel() const { return mChannel; }
    uint32_t Dropped() const { return mDropped; }
    uint32_t Outputs() const { return mOutputs; }
    volatile unsigned long* CompletionSemaphore() const { return mSems[kSemDone]; }
    volatile unsigned long* StopTimeoutSemaphore() const { return mSems[kSemStopTimeout]; }

    // Which of the description's focus-distance models a lens run mode
    // takes (-1: none, distance 0).
    static int FocusModelFor(uint32_t runMode);
    // The focus distance of lens position `z` with gravity's third
    // component `gz` (the angle its arccosine), by the run mode's model.
    static uint16_t FocusDistance(const PDAF::Sensor& sensor, uint32_t runMode, float gz, int16_t z);
    // Microseconds of a frame's time stamp.
    static uint64_t FrameTimeUs(uint64_t ticks);
    // Whether pool 0 may take a frame at `t` after one at `last` (0: none).
    static bool OutputDue(uint64_t last, uint64_t t);
    // The engine input's words from the services: the channel's noise
    // model, and its stabiliser position and focus distance for a frame.
    void NoiseInput(uint32_t* noise) const;
    void LensInput(const sMetaData& m, PDAF::ISP::AFEProc::Input& in) const;

private:
    struct sTask {
        CBuffer* input;
        sMetaData* meta;
        sFrameExtraInfo extra;
        volatile unsigned long* release;
        bool procDone, dmaDone, skipNextDone;
        CBuffer* output;
    };
    using sEntry = CMsgQueue::sEntry;
    static const sCFSMElem kFsmDef[];

    static int OnReset(void* self);
    static int OnStandby(void* self, int reentries);
    static int OnReady(void* self, int reentries);
    static int OnStart(void* self);
    static int OnCmd(void* self);
    static int OnPrepare(void* self);
    static int OnPrepareNext(void* self);
    static int OnDma(void* self);
    static int OnProcDone(void* self);
    static int OnDone(void* self);
    static int OnDoneNext(void* self);
    static int OnDrop(void* self);
    static int OnStopping(void* self);
    static int OnStopTimeout(void* self);
    static void StopTimerFired(void* self);
    void StopTimerCancel();
    static void CmdConfigSensorSet(void* self, unsigned long, unsigned long length, const void* payload);

    void Post(int event);
    bool Fill(sTask& task);
    bool Fill(sTask& task, const sEntry* e);
    void Prepare(sTask& task);
    bool SetParams(const sTask& task, bool full);
    void FillInput(const sTask& task, bool full, PDAF::ISP::AFEProc::Input& in) const;

    void TaskRelease(sTask& task);
    void Bind();
    void Unbind();

    uint64_t mChannel;
    int32_t mUnit = -1;
    CAFEProcDrvRidez* mDrv[2] = {};
    CPool* mCmdPool;
    CMsgQueue* mCommands;
    CMsgQueue* mInput;
    void* mFsm = nullptr;
    PDAF::Sensor mSensor = {};
    PDAF::ISP::AFEProc* mParams;
    PDAF::ISP::FPX* mFpx;
    bool mImagesShown = false;  // the first set-up after a bind prints its images
    uint8_t mFrameData[kDataBlockBytes] = {};
    uint32_t mPair[2] = {1024, 1024};
    sTask mCurrent = {}, mNext = {};
    uint64_t mLastOutputUs = 0;
    // The task's extra semaphores: the unit's completion, and a stop's
    // bound on the running frame (the timer signals it, the task gives the
    // frames up).
    enum : uint32_t { kSemDone, kSemStopTimeout, kSems };
    volatile unsigned long* mSems[kSems] = {};
    _ziv_timer_call mStopTimer = {};
    bool mStopTimerArmed = false, mStopDeferred = false;
    uint32_t mIrqKey = 0;
    uint32_t mDropped = 0, mOutputs = 0;
    uint64_t mFacadeCounter = 0;
};
