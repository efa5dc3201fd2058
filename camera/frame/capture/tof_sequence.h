// CTofFrameSequencer: the time-of-flight channel's frames, offset frames and
// frame sequences. The host hands in bank configurations (a frame: bank,
// number and a full 2048-byte configuration; an offset frame: a few fields
// applied on top of a bank's configuration) and then ranges of frame numbers
// to play in order; this object validates and stores them in fixed pools,
// works out each frame's length from its pulse counts, keeps a sensor-order
// copy of every configuration and builds the sequence table the per-frame
// progress walks. It then programs the sensor from the table at a stream's
// start and keeps one frame ahead of it per frame (tof_sequence_hw.cpp).
//
// Contract: every operation runs on the capture filter's task (the host's
// commands and the per-frame progress are serialised there), so no lock is
// taken here. Nothing is allocated after construction: 16 frame records and
// 730 offset-frame records; a record is cleared when it goes back.
//
// Host input outside the records' ranges (a bank above 3, a PRI last index
// above 15, more than two modes, a PRI sequence whose used repetitions sum
// to 0, more than 16 sequences, a sequence whose first number passes its
// last) is refused with 1 and a line before anything changes.
#pragma once
#include <stddef.h>
#include <stdint.h>

class CTOFSensor;
class CStrobeDriver;
class CTofVbdCtrlLoop;

namespace tof_layout {
// sCIspTofFrameConfig (2048 bytes) and its parts; offsets from each record's start.
constexpr size_t kFrameConfigBytes = 2048, kBankAt = 0x004, kGlobalAt = 0x668, kBankBytes = 1636, kGlobalBytes = 153;
constexpr size_t kVersionAt = 0x000, kModeAt = 0x002;
// Bank configuration.
constexpr size_t kBankFrameNumberAt = 0x000, kBankSpxAt = 0x002, kBankSpyAt = 0x092, kBankSpotBytesAt = 0x1b2,
                 kBankTablesAt = 0x1b6, kBankTableHalfwords = 4 * 144, kBank636At = 0x636, kFramePulsesAt = 0x638,
                 kExposurePulsesAt = 0x63c, kBank642At = 0x642, kBank642Halfwords = 7, kBank644At = 0x644,
                 kBank654At = 0x654, kBank654Words = 4;
constexpr size_t kSpotEntries = 144;
// Global configuration.
constexpr size_t kPriLastAt = 0x00, kPriEntriesAt = 0x01, kPriEntryBytes = 4, kPriEntries = 16, kGroup6At = 0x41,
                 kGroup6Bytes = 65, kIntensityAt = 0x82, kGroup3At = 0x84, kSingleBytesAt = 0x86, kModesAt = 0x89,
                 kGroup14At = 0x8e, kGroup14Bytes = 9, kGlobal97At = 0x97;
constexpr size_t kPriTableBytes = 0x41;
// sCIspTofBankCommandParams, sCIspTofFrameSequences.
constexpr size_t kBankCommandBytes = 6, kSequencesBytes = 98, kSequenceEntryBytes = 6, kMaxSequences = 16;
constexpr unsigned kBanks = 4, kMaxModes = 2;
// The sensor's per-frame side-band values at the start of a frame's
// metadata: time stamp (0.1 us), frame number, temperature code, VBD.
constexpr size_t kSideTimeAt = 0, kSideFrameAt = 4, kSideTemperatureAt = 8, kSideVbdAt = 12, kSidebandBytes = 14;
// Its valid byte (nonzero) and flag byte: the sensor sets bits 2 and 3 of
// a whole frame's, the sequencer bit 7 of a frame of modes.
constexpr size_t kSideValidAt = 6, kSideFlagsAt = 7;
constexpr uint8_t kSideFlagsWhole = 0x0C;
// The frame record the per-frame progress writes into the metadata.
constexpr size_t kRecordKindAt = 0x000, kRecordImageAt = 0x004, kRecordModuleAt = 0x804, kRecordBankAt = 0x805,
                 kRecordPllAt = 0x806, kRecordVspadAt = 0x808, kRecordChangesAt = 0x80c, kRecordBytes = 0x80e;
constexpr uint32_t kRecordValid = 5, kRecordMismatch = 0;
// The module calibration record (44 bytes) as the capture reads it.
constexpr size_t kCalVersionAt = 1, kCalDacAt = 4, kCalHighAt = 8, kCalLowAt = 20, kCalTransitionAt = 32,
                 kCalScaleAt = 36, kCalRevisionAt = 40, kCalBytes = 44;
}  // namespace tof_layout

class CTofFrameSequencer {
public:
    static constexpr unsigned kFramePool = 16, kOffsetFramePool = 730, kPreloadFrames = 4;
    static constexpr double kSensorClockHz = 1.2e9;
    static constexpr double kMinBlankingMs = 0.33;
    static constexpr float kExternalSyncPulseScale = 1.0f / 1.02f;
    static constexpr uint8_t kAllModes = 0xFF;
    enum eRecordType : uint32_t { kFree = 0, kFrame = 1, kOffsetFrame = 2 };
    // offsetFlags bits.
    static constexpr uint32_t kShiftSpots = 1u << 0, kReplaceSpotBytes = 1u << 1, kIntensity = 1u << 2,
                              kPriTable = 1u << 5, kGroup6 = 1u << 6, kModesGroup = 1u << 9, kGroup14 = 1u << 14,
                              kRelativeShift = 1u << 15;
    // The schedule length a rate gives without the sequences' own: 4 at 0,
    // 4, 32 and 120 fps, else 1.
    static unsigned TbcLengthForRate(uint32_t rateQ8);
    // The sensor's self-test (DNL) configurations: 8 to 11 and 14.
    static bool IsBistConfigIndex(uint32_t index) { return (index >= 8 && index <= 11) || index == 14; }
    // The sensor runs its self-test: no burst is timed for the sequences.
    bool IsDnlActive();

    struct sHeader {
        sHeader* next;
        uint32_t type;
        uint32_t number;
        uint8_t bankCommand[tof_layout::kBankCommandBytes];
        uint8_t Bank() const { return bankCommand[0]; }
    };
    struct sFrame {
        sHeader head;
        uint8_t sensorOrder[tof_layout::kFrameConfigBytes];
        uint8_t hostOrder[tof_layout::kFrameConfigBytes];
        float tp, te;  // s
    };
    struct sOffsetFrame {
        sHeader head;
        uint32_t offsetFlags;
        int8_t xy[2];
        uint8_t spots[2];
        uint8_t sensorGlobal[tof_layout::kGlobalBytes];
        uint8_t hostGlobal[tof_layout::kGlobalBytes];
        uint32_t validity;                     // bit 0 pulse counts, bit 1 the halfword at bank 0x644
        uint32_t exposurePulses, framePulses;  // sensor order
        uint16_t bank644;
    };
    struct sSequence {
        uint16_t first, last, repetitions;
        sHeader* run;
    };
    // sCIspTofAgileClockingParams: the PLL (low 16 bits) and two PRI values per bank.
    struct sAgileParams {
        uint32_t pll;
        uint32_t pri[tof_layout::kBanks][2];
    };

    // What the sequencer needs of its capture filter.
    class IHost {
    public:
        virtual bool TofSensorAttached() = 0;
        virtual bool TofSensorStreaming() = 0;  // powered and streaming
        virtual uint32_t TofRequestedRateQ8() = 0;
        // Programs the sensor from the configured sequences while it streams;
        // its result is the configuration's.
        virtual uint32_t TofConfigureHW() = 0;
        virtual int TofLogLevel() = 0;
        // The devices the programming drives (null: none).
        virtual CTOFSensor* TofDevice() { return nullptr; }
        virtual CStrobeDriver* TofLaser() { return nullptr; }
        virtual CTofVbdCtrlLoop* TofLoop() { return nullptr; }
        // The capture stream is stopping or stopped.
        virtual bool TofStreamEnding() { return false; }
        // The frame-sync timer: one expiry `periodNs` from now (0: at
        // once), which the capture task serves with TofOnFakeFSyncTimer;
        // false when there is no timer.
        virtual bool TofTimerStart(uint32_t) { return false; }
        virtual void TofTimerStop() {}
        virtual bool TofTimerRunning() { return false; }
        // Nanoseconds from an ISP time code to now; the time code now.
        virtual double TofNsSince(uint64_t) { return 0.0; }
        virtual uint64_t TofTimeCode() { return 0; }
        // The resume after a power-off: runs TofDozizovivResume on the
        // resume task and waits for it; false when there is no task (the
        // caller resumes in place).
        virtual bool TofResumeRequest() { return false; }
        // Data capture started again for a sensor powered on anew, the
        // channel's configuration kept.
        virtual void TofCaptureRestart() {}
        // The ISP time code of the frame-sync timer's last expiry.
        virtual uint64_t TofTimerExpiry() { return 0; }
        // The capture's frame time-out started again (`caller` names who
        // restarts it in the warning of a time-out never started).
        virtual void TofFrameTimeoutRestart(const char*) {}

    protected:
        ~IHost() = default;
    };

    explicit CTofFrameSequencer(IHost& host);
    CTofFrameSequencer(const CTofFrameSequencer&) = delete;
    CTofFrameSequencer& operator=(const CTofFrameSequencer&) = delete;

    uint32_t TofFrameSeqAddFrame(const uint8_t* bankCommand, const uint8_t* config, uint32_t number, bool fromHost);
    uint32_t TofFrameSeqAddOffsetFrame(const uint8_t* bankCommand, const uint8_t* xy, const uint8_t* spots,
                                       const uint8_t* global, uint32_t number, uint32_t offsetFlags,
                                       sOffsetFrame** out);
    uint32_t TofPreloadFrame(const uint8_t* bankCommand, const uint8_t* config, bool fromHost);
    uint32_t TofFrameSeqCreateSequence(const uint8_t* sequences);
    uint32_t TofFrameSeqConfigureSequence(const uint8_t* sequences);
    void TofFrameSeqReset();
    void TofFrameSeqCleanup();

    // Seconds for `pulses` pulses over the PRI table at `pri` (its 0x41
    // bytes), over every mode (kAllModes) or one; the agile PLL scales the
    // period unless `nominal`. A PRI sequence whose used repetitions sum to
    // 0 gives a negative result (refused by the callers).
    float TofGetFrameDuration(uint32_t pulses, const uint8_t* pri, uint8_t modes, uint8_t index, bool nominal) const;
    static void TofBankConfigSetHwByteOrder(uint8_t* bank);
    static void TofCopyOffsetFrameFields(const uint8_t* source, uint8_t* target, uint32_t offsetFlags);
    void TofUpdateFrameDuration(sFrame* frame, const sAgileParams& agile);
    void TofUpdateOffsetFrameDuration(sOffsetFrame* offset, const sAgileParams& agile);
    void TofFrameSeqUpdateFramesDuration(const sAgileParams& agile);

    // The frame-sync mode: 0 external (the host's pulse counts scaled by
    // 1/1.02), 1 internal and firmware-timed, 2 internal free-running; the
    // sensor's sync mode to set (3 external, 4 internal).
    uint32_t TofSetInternalFSync(uint32_t mode);
    uint32_t TofGetInternalFSync() const { return mFrameSyncMode; }
    void TofSetInternalFSyncFPS(uint32_t fps) { mInternalFps = fps; }
    uint32_t TofGetInternalFSyncFPS() const { return mInternalFps; }
    // Settings the other ToF features change.
    void SetPulseScale(float scale) { mPulseScale = scale; }
    float PulseScale() const { return mPulseScale; }
    void SetUseFrameSequenceTbc(bool on) { mUseSequenceTbc = on; }
    void SetAgile(bool active, uint16_t currentPll, const sAgileParams& params) {
        mAgileActive = active;
        mCurrentPll = currentPll;
        mAgile = params;
    }
    // Agile clocking (tof_agile.cpp): the host's nine words (the PLL, then
    // two PRI values a bank), refused with 1 when missing or not nine;
    // kept pending while a change past its rate step runs on a streaming
    // sensor. The change's state machine runs at each frame done while a
    // change is in progress: 1 waits for a rate change, 2 sends the PLL at
    // a cycle's start, 3 updates every frame's pulse counts at the next
    // boundary (and trims the exposure of the frame in effect), 4 takes
    // the PLL as current, 5 updates the pulse counts alone at a boundary.
    uint32_t TofCurrAgileFreqArraySet(const uint32_t* array, uint32_t count);
    void TofAgileClockingParamsUpdate();
    uint32_t AgileState() const { return mAgileState; }
    uint16_t CurrentPll() const { return mCurrentPll; }
    bool AgileActive() const { return mAgileActive; }

    // ---- the sensor's programming and the per-frame progress (tof_sequence_hw.cpp)
    // What a frame done brings: the metadata buffer's side band (at least
    // kSidebandBytes, null without a buffer), where the frame record goes
    // (kRecordBytes, null for none) and the two capture flag bytes that
    // mark a multi-mode frame (either may be null).
    struct sFrameInput {
        const uint8_t* sideband;
        uint8_t* record;
        uint8_t* flags[2];
    };
    uint32_t TofFrameSeqConfigureHW();
    uint32_t TofFrameSeqSetFrame(sHeader* record, bool perFrame);
    void TofFrameSeqUpdateFWBankConfig(const sHeader* record, bool perFrame);
    uint32_t TofFrameSeqSetHwTbcConfig(unsigned skip, bool fromCurrent);
    void applyNextFrameConfig();
    uint32_t TofFrameSeqOnFrameDone(const sFrameInput& in);
    // The self-test's frames (tof_dnl.cpp): at each timer expiry the
    // sensor takes the configuration of the current index until a step of
    // it is done, answering the index it has in use (0-4), the timer coming
    // again 200 ms after the last; at each frame done the frame of that
    // index is recorded, and every 100 steps done move to the next of the
    // four indexes.
    static constexpr unsigned kDnlIndexes = 4, kDnlFrames = 5, kDnlStepsPerIndex = 100;
    static constexpr uint32_t kDnlTimerNs = 200000000, kDnlFrameBase = 0xCC00;
    void DnlTimerStep();
    void TakeDnlIndex(unsigned long long inUse);
    // The current index's configuration asked of the sensor until a step
    // of it is done, the index it answers taken.
    void DnlSelect();
    uint32_t DnlFrameDone(const sFrameInput& in);
    unsigned DnlIndex() const { return mDnlIndex; }
    // The schedule length for the requested rate, the next record's
    // lengths and the delays they leave, the sensor's free run (mode 2) or
    // the burst delay (mode 1), then the first trigger.
    uint32_t UpdateFrameSyncParams();
    // A stream's start on the sensor's internal sync (sync mode 4).
    uint32_t TofStartInternalFSyncTimer();
    double BurstDelayNs() const { return mBurstDelayNs; }
    // The firmware-timed bursts after the first (mode 1): the next one
    // scheduled at a frame start (`frameStart` its ISP time code) or at
    // once after a rate change; the timer's expiry; the restart after a
    // side-band error.
    void ScheduleNextBurst(uint64_t frameStart, bool fromRateUpdate);
    // Compliance mode: the four frames of compliance type `type` (0-39;
    // above adds none) on their bank, configured (or pending while
    // streaming) on the internal sync; one shot stops the laser after the
    // type's end frame. A sequence reset ends it.
    uint32_t TofStartComplianceMode(uint32_t type, bool oneShot);
    // A built-in sequence of `type` (101-103, 201-204, 301-305; others
    // refused with 1): its configurations, preloads and frames on `bank`
    // (above 3: all four), configured at once or pending while streaming.
    uint32_t TofConfigureBuiltinSequence(uint32_t type, uint32_t index, uint32_t b, uint32_t c, uint32_t bank);
    const uint8_t* BuiltinConfig(unsigned bank) const { return mBuiltin[bank]; }
    void TimingSweep(int32_t halfWidth, int32_t offset, uint32_t* number);
    // The records of a built-in sequence whose description was refused
    // (its one range) back to their pools.
    void ReleaseRefusedBuiltin(const uint8_t* description);
    bool IsTofComplianceModeEnabled() const { return mCompliance; }
    int32_t ComplianceType() const { return mCompliance ? mComplianceType : -1; }
    uint32_t ComplianceEndFrame() const { return mComplianceEnd; }
    uint32_t TofOnFakeFSyncTimer();
    // The sensor powered on again when it is off, the laser booted again
    // when it is off (its bias and intensity restored), then the next
    // burst: after a sensor restart its capture and stream started again
    // and its parameters worked out, else the trigger (or a rate taken
    // over). Its duration is kept (ResumeNs) to start later bursts early.
    void TofDozizovivResume();
    double ResumeNs() const { return mResumeNs; }
    uint32_t TofSidebandErrorRecovery();
    // The timer's interrupt: its expiry waits for the capture task.
    void TofFakeSyncFired() { mFakeSyncFired = true; }
    uint32_t RateInEffectQ8() const { return mRateInEffect; }
    // The module calibration (kCalBytes) into the bias loop and the laser.
    void TofApplyCalibration(const uint8_t* cal);
    void SetModuleInfo(uint8_t value) { mModuleInfo = value; }
    void SetUseFrameConfigLaserIntensity(bool on) { mUseFrameIntensity = on; }
    bool UseFrameConfigLaserIntensity() const { return mUseFrameIntensity; }
    void SetBankLaserEnable(unsigned bank, bool on) {
        if (bank < tof_layout::kBanks) mBankLaser[bank] = on;
    }
    // Selector 0: bank b's frames emit while bit b of `value` is set.
    uint32_t SetTofBankOverride(uint32_t selector, uint32_t value);
    bool BankLaserEnabled(unsigned bank) const { return bank < tof_layout::kBanks && mBankLaser[bank]; }
    // Random PRI swapping: on while `value` is not 0; its low half the
    // least interval between swaps (ms), its high half the most.
    uint32_t TofRandomPRIModeSet(uint32_t value);
    // A frame about to be written: its PRI entries 0 and 1 swapped when the
    // countdown ran out, and a new countdown drawn.
    void RandomPriStep(sFrame* frame);
    uint32_t RandomPriCountdown() const { return mRandomCountdown; }
    void SetKeepLoopState(bool keep) { mKeepLoopState = keep; }
    bool KeepLoopState() const { return mKeepLoopState; }
    const uint8_t* InEffectImage(unsigned bank) const { return mInEffect[bank]; }
    const uint8_t* ProgrammedImage(unsigned bank) const { return mProgrammed[bank]; }
    uint32_t BankChanges(unsigned bank) const { return mBankChanges[bank]; }
    const uint8_t* LastTbc() const { return mLastTbc; }
    unsigned Resyncs() const { return mResyncs; }

    // What the per-frame progress and the tests read.
    unsigned SequenceCount() const { return mSequenceCount; }
    const sSequence& Sequence(unsigned i) const { return mSequences[i]; }
    bool Configured() const { return mConfigured; }
    unsigned TbcLength() const { return mTbcLength; }
    unsigned TbcCountdown() const { return mTbcCountdown; }
    const sHeader* Current() const { return mCurrent; }
    const sHeader* Next() const { return mNext; }
    const sHeader* NewFrames() const { return mNewFrames; }
    const sHeader* RuntimeUpdates() const { return mRuntimeUpdates; }
    const sHeader* BankFirst(unsigned bank) const { return mBankFirst[bank]; }
    const uint8_t* BankImage(unsigned bank) const { return mBankImage[bank].config; }
    unsigned FreeFrames() const;
    unsigned FreeOffsetFrames() const;
    uint8_t PreloadMask() const { return mPreloadMask; }
    uint8_t PendingState() const { return mPendingState; }
    uint32_t PendingLaserIntensity() const { return mPendingIntensity; }
    bool MetadataResync() const { return mMetadataResync; }
    uint32_t DebugFlags() const { return mDebugFlags; }
    // The status flags: a laser temperature event (bit 4) or reading out
    // of range (bit 3) seen; bit 13 keeps the bias loop's closed loop off.
    static constexpr uint32_t kStatusTemperatureRange = 1u << 3, kStatusTemperatureEvent = 1u << 4,
                              kStatusNoClosedLoop = 1u << 13;
    // Debug bit 5: each frame's laser temperatures printed.
    static constexpr uint32_t kDebugTemperature = 1u << 5;
    uint32_t TofStatusFlags() const { return mStatusFlags; }
    void TofStatusFlagsSet(uint32_t v) { mStatusFlags = v; }
    // The laser's temperature record of a frame (`frame` its number).
    void TofUpdateTempMeasurements(uint32_t frame);
    void SetDebugFlags(uint32_t v) { mDebugFlags = v; }

private:
    // A valid frame record: its configuration, bank, change count, module
    // byte, PLL and bias.
    void WriteFrameRecord(uint8_t* record, const uint8_t* config, unsigned bank, uint16_t changes);
    struct sBankImage {
        uint8_t config[tof_layout::kFrameConfigBytes];
        float tp, te;
    };
    sFrame* TakeFrame();
    sOffsetFrame* TakeOffsetFrame();
    void Release(sHeader* record);
    void ReleaseList(sHeader*& head, const char* what);
    void InsertSorted(sHeader*& head, sHeader* record);
    sHeader* ExtractSequence(sHeader*& head, uint16_t first, uint16_t last);
    // Refusals of records outside the data model; a line and false.
    bool CheckBankCommand(const uint8_t* bankCommand, const char* who);
    bool CheckFrameConfig(const uint8_t* config, const char* who);
    bool CheckSequences(const uint8_t* sequences);
    void ValidateFrameConfig(sFrame* frame, bool fromHost);
    void ToSensorOrder(sFrame* frame);
    bool RunningSequenceHolds(uint32_t number) const;
    double ClockPeriod(bool nominal) const;
    static bool AgilePulses(float tp, float te, unsigned modes, uint8_t pri0, uint8_t pri1, uint16_t pll,
                            uint32_t* exposure, uint32_t* frame);
    // The record after `r` of sequence `seq` at repetition `rep` (both moved).
    sHeader* Successor(const sHeader* r, unsigned& seq, unsigned& rep) const;
    static uint8_t ModesOf(const uint8_t* config) { return config[tof_layout::kGlobalAt + tof_layout::kModesAt]; }
    uint8_t ModesOfRecord(const sHeader* r) const;
    void LaserForBank(unsigned bank);
    void PauseForPending();
    void AgileTake(const sAgileParams& p);
    void AgileExposureTrim();
    // A change past its rate step is under way (its PLL sent or to be).
    bool AgileBeyondRate() const { return mAgileState > 1; }
    // The requested rate taken over at a burst: the sync mode it needs,
    // its parameters (which trigger), and at rate 0 the laser paused.
    uint32_t RateTakeOver(uint32_t rate);
    uint32_t WriteBankFirstFrames(bool streaming);
    void RuntimeReplace();
    void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Warn(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    IHost& mHost;
    sFrame mFrames[kFramePool];
    sOffsetFrame mOffsetFrames[kOffsetFramePool];
    sFrame mPreload[kPreloadFrames];
    sHeader* mFreeFrames = nullptr;
    sHeader* mFreeOffsetFrames = nullptr;
    sHeader* mNewFrames = nullptr;
    sHeader* mRuntimeUpdates = nullptr;
    sSequence mSequences[tof_layout::kMaxSequences] = {};
    unsigned mSequenceCount = 0;
    sHeader* mBankFirst[tof_layout::kBanks] = {};
    sBankImage mBankImage[tof_layout::kBanks] = {};
    uint8_t mPreloadMask = 0;
    uint8_t mPendingSequences[tof_layout::kSequencesBytes] = {};
    uint8_t mPendingState = 0;
    bool mPendingBuiltin = false;  // the pending sequences are a built-in's
    // The pending sequences are compliance mode's: their configuration's
    // reset keeps it on.
    bool mPendingCompliance = false;
    float mPulseScale = 1.0f;
    uint32_t mFrameSyncMode = 2, mInternalFps = 30;
    bool mUseSequenceTbc = false;
    bool mAgileActive = false;
    uint16_t mCurrentPll = 800;
    sAgileParams mAgile = {}, mAgilePending = {};
    uint32_t mAgileState = 0;
    bool mAgilePendingSet = false;
    sHeader* mCurrent = nullptr;
    sHeader* mNext = nullptr;
    unsigned mCurrentSequence = 0, mRepetition = 0;
    unsigned mTbcLength = 0, mTbcCountdown = 0, mHostTbc = 0;
    bool mConfigured = false;
    bool mMetadataResync = false;
    uint32_t mPendingIntensity = 0xFFFFFFFF;
    bool mCompliance = false, mComplianceOneShot = false;
    int32_t mComplianceType = -1;
    uint32_t mComplianceEnd = 0;
    uint8_t mComplianceConfig[tof_layout::kFrameConfigBytes] = {};
    uint8_t mBuiltin[tof_layout::kBanks][tof_layout::kFrameConfigBytes] = {};
    bool mBuiltinSecond = false;  // the next built-in sequence numbers from 20000
    uint32_t mBankChanges[tof_layout::kBanks] = {};
    uint32_t mDebugFlags = 0, mStatusFlags = 0;
    // The configuration each bank holds for the frame exposed, and the one
    // last written into it.
    uint8_t mInEffect[tof_layout::kBanks][tof_layout::kFrameConfigBytes] = {};
    uint8_t mProgrammed[tof_layout::kBanks][tof_layout::kFrameConfigBytes] = {};
    int8_t mBankLastXy[tof_layout::kBanks][2] = {};
    bool mBankLaser[tof_layout::kBanks] = {true, true, true, true};
    bool mUseFrameIntensity = false, mKeepLoopState = false, mTbcCycleStart = false, mLowRate = false,
         mTbcCountFlag = false;
    uint8_t mModuleInfo = 0;
    uint8_t mLastTbc[5] = {4, 4, 4, 4, 0};
    unsigned mResyncs = 0;
    double mBurstDelayNs = 0.0, mResumeNs = 0.0;
    uint64_t mFrameStart = 0;
    uint32_t mRateInEffect = 30720;  // 8.8 fps; 120 until a rate is taken over
    volatile bool mFakeSyncFired = false;
    bool mFreeRunRestart = false;
    bool mRandomPri = false;
    uint32_t mRandomCountdown = 0;
    uint16_t mRandomMinMs = 0, mRandomMaxMs = 0;
    unsigned mDnlIndex = 0, mDnlSteps = 0;
    bool mDnlApplied = false;
};
