// CAECorvaneIR: the exposure filter of the infrared camera the projector
// lights ("AEIR" + 3, use case 1, channel 3). The plain exposure filter
// with the face-authentication flows on top ("FSMTAVI", ae_ir_flow.*):
// the flow commands (62, 63), the projector repeat sequence (72), the
// biometric, secret and GMC bracketing requests (40, deferred while the
// flow may not take them), a per-frame gate on the core's operation mode
// and the frame's strobe type, the hooks around the exposure step, the
// flow timer (the ISP timers, signalling the task's extra semaphore), the
// messages to image capture on output 0 and the face-detection input on
// pin 3 (the GMC-done notification on pin 2).
//
// The channel's core is the infrared one (CAEAFEIR, ae_ir_core.h): the
// plain exposure step reaches its measurement, decision, metadata and
// projector sequences.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/ae/ae_filter.h"
#include "camera/algorithms/ae/ae_properties.h"
#include "camera/algorithms/ae/ae_ir_core.h"
#include "camera/algorithms/ae/ae_ir_flow.h"
#include "camera/foundation/device/isp_utils.h"

// The projector's repeat-sequence parameters as the host gives them: the
// frame count (0 ends the sequence), the frames between results, the tag
// and the strobe pattern per frame (twelve words).
struct sAEProjectorRepeatSequenceParams {
    uint8_t enable, step, further, spare;
    uint8_t sequence[48];
};
static_assert(sizeof(sAEProjectorRepeatSequenceParams) == sizeof(aecore::sAEProjectorRepeatSequenceParams));
static_assert(sizeof(sAEProjectorRepeatSequenceParams) == 52);

class CAECorvaneIR : public CAECorvane, private aeir::sTaviHost {
public:
    static constexpr uint32_t kStackWords = 8192;
    static constexpr uint32_t kOpRepeatSequence = 72;
    static constexpr unsigned long kInGMC = 2, kInFD = 3;
    static constexpr unsigned long kResultBytes = 9384;
    // Message codes in bits 28-31 of word 0.
    static constexpr uint32_t kSessionState = 0x10000000, kStreaming = 0x30000000;
    // Bracketing types the flows ask for.
    static constexpr uint32_t kBktManual = 10, kBktBio = 11, kBktSecret = 12, kBktGMC = 13, kBktLong = 14;
    // The face-detection section: its offset word in the host metadata,
    // the entries (44 bytes from 8, at most 16).
    static constexpr uint32_t kFDEntryBytes = 44, kFDEntries = 16;

    CAECorvaneIR(const char* name, CObject* parent, int priority = kDefaultPriority, uint64_t channel = 3,
                 int useCase = 1);
    ~CAECorvaneIR() override;
    using CIOObject::Info;
    void Info() const override;

    // The repeat sequence, read on the task while the caller waits.
    int ProjectorRepeatParamsSet(uint64_t ch, const sAEProjectorRepeatSequenceParams* p, bool immediate);
    // A capture of the infrared channel starts at `exposure` (runs on the task).
    void CaptureStartInit(uint64_t ch, uint32_t exposure) override;

    int FlowState() const { return mFlow.State(); }
    const aeir::CTaviFlow& Flow() const { return mFlow; }
    const CAEAFEIR* IRCore() const { return mIR; }
    // What image capture does not report of a frame yet: the pattern
    // integration times (patterns 4 and 5, 6 and 7) and the longest
    // integration while the projector lights it.
    static constexpr uint32_t kPatternUs[2] = {1000, 2000}, kProjectorMaxExposureUs = 3000;
    uint64_t IRChannel() const { return mChannel; }
    bool SessionIsOpen() const { return mSessionSent != 0; }
    bool TimerRunning() const { return mTimer.running; }
    bool BioMetricAllowed(int state) const { return aeir::BioMetricAllowed(state); }
    uint32_t OperationModeNow() const;
    const sAEProjectorRepeatSequenceParams& RepeatParams() const { return mRepeat; }

protected:
    bool Handles(unsigned long op) const override;
    int Handle(unsigned long op, unsigned long length, uint8_t* record) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    int SignalProcessor(volatile unsigned long* signal) override;
    void Stopped() override;
    void ChannelStarted(unsigned long channel) override;
    bool RunProcess(uint64_t ch, const sMetaData& meta, bool forceSkip, uint8_t captureType) override;
    void CounterReset(aefilter::sCAERec& r) override;
    void PreExposureControlProcess(uint64_t ch, const sMetaData& meta) override;
    void PostExposureControlProcess(uint64_t ch, const sMetaData& meta, bool skip) override;
    void ProcessRepeatSequence(uint64_t ch) override;

    virtual void BracketingCaptureStart(uint64_t ch, uint32_t mode);
    virtual void ProcessFDInput(uint64_t ch, const CBuffer* buffer);

private:
    static uint8_t* SharedAE(uint8_t* host, uint32_t bytes);
    // sTaviHost: what the flows ask of the filter, on its channel.
    void OperationMode(uint32_t mode) override;
    uint32_t OperationModeOf() const override { return mChannelMode; }
    void StreamingControl(bool on) override;
    void TimerStart(uint32_t ms) override;
    void TimerStop() override;
    void SessionOpen() override;
    void FDStatus(uint32_t status) override;
    void ResetTAVIAEParams() override;
    void StoreTAVIAEParams(bool captureStarted) override;
    void InitTAVIAEParams(uint32_t exposure) override;
    void MiscFlow(int32_t flow, uint32_t parameter) override;
    void BracketingCaptureStart(uint32_t mode) override { BracketingCaptureStart(mChannel, mode); }
    void GMCCapture() override;
    void CaptureStart(uint32_t code, uint32_t word1, int32_t flow, uint32_t coaching) override;
    void SetFramerate(uint32_t rateQ8) override;

    // Posts a data message of `words` on the channel's output 0; 0, or -1
    // when the pipe refused it.
    int PostWords(uint64_t ch, const uint32_t* words, size_t count);
    int UpdateZuririSessionState(uint64_t ch, uint32_t state, uint32_t value);
    int BracketingParamsCommand(uint64_t ch, const uint8_t* record);
    // Applies a plain bracketing record (48 bytes with its tables' addresses).
    int ApplyBracketing(uint64_t ch, const uint8_t* record, uint32_t type);
    void StoreDeferred(const uint8_t* record);
    void RepeatSequence(CAEChannel& c);
    double Seconds(uint64_t code) const;

    uint64_t mChannel;
    CAEAFEIR* mIR = nullptr;
    CAEAFEIR* mSpare = nullptr;
    aeir::CTaviFlow mFlow;
    sAEProjectorRepeatSequenceParams mRepeat{};
    CTimer mTimer{};
    volatile unsigned long* mSignal = nullptr;
    uint32_t mChannelMode = 0;
    uint64_t mBioRequestTime = 0;
    uint8_t mSessionSent = 0, mFaceSeen = 0, mStartPending = 0;
    uint32_t mSequence = 0;
    uint32_t mAttentionMeta = 0;  // host-metadata buffers from the attention filter ("ADDCN-AE")
    // The deferred request: the record and copies of its tables, the
    // record's addresses pointing at them.
    uint8_t mDeferred[CAEBase::kBracketRecordBytes] = {};
    uint8_t mDeferredTables[CAEBase::kBracketTablesBytes] = {};
    // The GMC capture's tables (none needed, addresses required).
    uint8_t mNoTables[192 + 48] = {};
};
