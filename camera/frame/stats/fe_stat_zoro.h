// CFEStatZoro: a channel's front-end statistics filter, one task per
// channel. It takes the commands of the configuration interface (answered
// in place, or kept as records for the frames it arms), the capture's
// frames on its one input, and the statistics unit's completion
// semaphores, and runs them through the statistics state machine. The
// hardware generation's filter binds the block's driver; without one the
// commands keep their state and header and leave the block alone.
#pragma once
#include <stdint.h>

#include "camera/frame/stats/fe_stat.h"
#include "camera/frame/stats/stat_fsm.h"
#include "camera/foundation/records/stats_header.h"
#include "ziv/timer.h"

struct sMetaData;

class CFEStatsDrvRidez;

class CFEStatZoro : public CFEStat, protected festat::IStatHooks {
public:
    static constexpr uint32_t kStackWords = 2048;
    static constexpr uint64_t kStopTimeoutUs = 250000;
    static constexpr uint16_t kLocalHistBins = 32;  // the generation's filter sets its own
    // The task's extra semaphores: two spare ones, then the collection
    // signals and the stop time-out.
    enum eSem : uint32_t { kSemAE = 2, kSemAWB, kSemAF, kSemLTM, kSemHR, kSemAll, kSemTimeout, kSems };
    // Outputs to the consumers and the pool of statistics buffers.
    enum eOutput : uint32_t { kOutAE = 0, kOutAF = 1, kOutAWB = 2, kOutHDR = 3, kOutLSC = 5, kOutFOD = 6 };
    static constexpr uint32_t kPoolStats = 0;
    static constexpr uint32_t kSyncedFrame = 2;  // the sensor-mode role whose statistics go to FOD
    // Buffers of the capture's statistics message.
    static constexpr uint32_t kBufRaw = 0, kBufMeta = 1, kBufHost = 2, kBufLsc = 4, kBufPass = 7;
    // Bit of the extra data's flag byte: the message belongs to a frame
    // whose second image is measured (the AE message itself clears it).
    static constexpr uint8_t kFlagSecondImage = 1u << 6;

    CFEStatZoro(const char* name, CObject* parent, int priority, uint32_t poolSize, uint64_t channel);
    ~CFEStatZoro() override;
    using CFEStat::Reset;
    void Info() const override;
    // The block's DMA set-up, then the sizes of the areas.
    virtual void DMAInfo() const;

    int CmdProcessor(unsigned long cmd, unsigned long length, unsigned long room, void* payload) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    int SignalProcessor(volatile unsigned long* sem) override;
    void SetupExecute() override;
    void Started() override;
    void Stopped() override;

    int State() const { return festat::StatState(mMachine); }
    uint32_t DroppedCommands() const { return mCommands.dropped; }
    uint32_t FramesArmed() const { return mFramesArmed; }
    // The groups the frame being collected waits for.
    uint32_t Control() const { return mMachine.control; }
    uint32_t FramesCompleted() const { return mFramesCompleted; }
    uint32_t FramesRefused() const { return mFramesRefused; }
    uint32_t FramesSkipped() const { return mFramesSkipped; }
    uint32_t Posted(uint32_t output) const { return output < kOutputs ? mPosted[output] : 0; }
    // Second-image messages posted behind their frames' AE message.
    uint32_t SecondImagesPosted() const { return mSecondPosted; }
    // Frame triggers posted to the 3A filters, and left out for want of room.
    uint32_t Triggers() const { return mTriggers; }
    uint32_t TriggersLeftOut() const { return mTriggersLeftOut; }
    volatile unsigned long* Semaphore(eSem which) const { return which < kSems ? mSems[which] : nullptr; }
    const festat::sStatCmdState& CommandState() const { return mCmdState; }
    festat::sStatCmdState& CommandState() { return mCmdState; }

protected:
    // Binds the block's driver; the derived filter does it before any
    // command reaches the block.
    void DriverBind(CFEStatsDrvRidez* drv);
    CFEStatsDrvRidez* Driver() const { return mDrv; }

    // The statistics state machine's hooks.
    void Reset() override;
    void HwReset() override;
    void InterruptsStart() override;
    bool TakeInput() override;
    void InputProcess() override;
    void InputProcessNext() override;
    void StatProcess(uint32_t done) override;
    void AllCollected() override;
    void ProcessCompleted(bool toNext) override;
    void StopTimerArm() override;
    void StopTimerCancel() override;
    void StopFinish() override;
    void InputsFlush() override;
    bool InputWaiting() const override;
    // The groups of the frame just armed (or taken from the next).
    virtual void GroupsArmed(const sStatGroups&) {}
    // The frame's decimation and crop, after its commands ran.
    virtual void DecimationProcess(const CMsgQueue::sEntry&) {}
    // The frame's own settings of the block, once it is armed.
    virtual void MetaDataProcess(const CMsgQueue::sEntry&) {}
    // What the interrupts have collected of a group so far (Info).
    virtual uint64_t Collected(uint32_t) const { return 0; }
    // The unit's phase-pixel processing for the frame, before its route.
    virtual void InputProcessPDP(const CMsgQueue::sEntry&) {}
    // Routes the frame's data source into the unit (before the capture is
    // told the unit is armed).
    virtual void SetupStatsConnection(const CMsgQueue::sEntry&) {}
    // Points the unit's statistics DMA at the frame's statistics (placed
    // at `stats`) and turns it on; the collection turns it off again.
    virtual void StatsDmaArm(const CMsgQueue::sEntry&, uint8_t*) {}
    virtual void StatsDmaOff() {}
    // The second image of a frame that carries two (the record's split
    // flag) while the switch is on: the generation's unit programmed on
    // the other register bank, its statistics to `stats` (null: the size
    // only) under the header as the first pass left it.
    virtual void SecondImageArm(const CMsgQueue::sEntry&, uint8_t*) {}
    void SecondImageSwitch(bool on) { mSecondImageOn = on; }
    // The armed frame's second-image statistics (null: none).
    uint8_t* SecondStatsTarget() const { return mSecondStatsAt; }

    // The armed frame: its statistics (inside its host metadata or in a
    // pool buffer; null when neither could take them), its header.
    uint8_t* StatsTarget() const { return mStatsAt; }
    const _FE_3A_Stats_Ridez& Header() const { return mHeader; }
    // The frame's own words of the header (its AF filter state).
    _FE_3A_Stats_Ridez& HeaderEdit() { return mHeader; }
    // The armed frame's own record; null when it came without one.
    const sMetaData* CurrentMeta() const;
    // The FPNS area's size as the frame's transfer reports it, in the
    // header and in the frame's copy of it.
    void FPNSBytesSet(uint32_t bytes);
    void LocalHistBinsSet(uint16_t bins) { mHeader.u16(stathdr::kLocalHistBins, bins); }
    // Posts the frame's message to a consumer: AE (and AF, HDR), AWB, LSC or FOD.
    void PostStats(uint32_t output);
    void PostTrigger(uint32_t output);
    // The colour histogram a capture waits for (16,384 bytes at
    // `histogram`): copied to its destination, the capture acknowledged.
    // Waiting captures are dropped when another command or a stop comes
    // (the framework has acknowledged them by then).
    void ColorHistCaptured(const uint8_t* histogram);
    bool ColorHistCaptureWaiting() const { return mCmdState.colorHistDest != nullptr; }

private:
    void ColorHistCaptureDrop();
    void CoefficientsReadBack();
    using sEntry = CMsgQueue::sEntry;
    static constexpr uint32_t kOutputs = 7;
    void Arm(sEntry* entry);
    void StatsPlace(sEntry* entry);
    void LensShadingArm(const sEntry* entry);
    void FaceAF(const sEntry& entry);
    void StatsRelease();
    void SecondImagePass(sEntry* entry);
    bool PostOne(CPipe* pipe, uint64_t count, CBuffer* const* buffers, bool secondImageBit);
    void SynchronisedDeliver();
    static void Release(sEntry* entry);
    static void TimerFired(void* self);

    CFEStatsDrvRidez* mDrv = nullptr;
    _FE_3A_Stats_Ridez mHeader;
    festat::sStatCmdState mCmdState;
    CMsgQueue* mReplay;
    festat::sStatCommands mCommands;
    festat::sStatMachine mMachine;
    sStatGroups mGroups = {};
    volatile unsigned long* mSems[kSems] = {};
    sEntry* mCurrent = nullptr;
    sEntry* mNext = nullptr;
    _ziv_timer_call mTimer = {};
    bool mTimerArmed = false;
    bool mTimerRanOut = false;  // the stop's time-out fired: its timer was started
    uint32_t mFramesArmed = 0, mFramesCompleted = 0, mFramesRefused = 0, mFramesSkipped = 0;
    CBuffer* mStatsBuffer = nullptr;
    uint8_t* mStatsAt = nullptr;
    CBuffer* mSecondStats = nullptr;
    uint8_t* mSecondStatsAt = nullptr;
    bool mSecondImageOn = false;  // no generation here turns it on
    uint32_t mSecondPosted = 0;
    uint32_t mPosted[kOutputs] = {};
    uint32_t mTriggers = 0, mTriggersLeftOut = 0;
    uint32_t mSequence = 0;
    uint32_t mInfoMode = 2;
    bool mFirstAfterStart = false;
};
