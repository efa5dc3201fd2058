// The capture filter's exposure update path: each AE result (sAEMetaData)
// is fitted to the sensor (clamped, quantised, its gain split between the
// analog, ISP and sensor digital stages), cut into per-frame update units
// and placed in the frame sets of the main queue so that a sensor with an
// exposure latency of N frames gets its exposure N frames before the gain
// and the AE record of the frame they belong to. At each frame boundary the
// head set is released to the sensor (AEUpdateTrigger); the control bus asks
// GetVBlankMargin how long the sensor still takes updates of a kind before it
// latches them, and refuses a batch that would straddle the latch.
//
// The filter keeps the path as a member: it forwards its AE input, the
// rising-sync and new-frame trigger points, the frame-start and frame-end
// time stamps of its interrupts and the manual exposure command (opcode 93)
// here, and reads the applied values of each frame from Current().
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/frame/capture/update_queues.h"
#include "camera/foundation/device/projector_records.h"
#include "camera/foundation/device/smbus_controller.h"

class CImageSensor;
class CStrobeDriver;

// One per-frame exposure set of a sequence or bracket.
struct EITUpdateParams {
    uint16_t updateFlags;
    // The entry's place in its bracket: its index, and bit 0 the first,
    // bit 1 the last.
    uint8_t bracketIndex, bracketMarks;
    uint32_t frameLength;
    uint64_t exposure;
    uint16_t analogGain, ispGain;
    uint64_t sifrExposure;
    uint16_t sifrAnalogGain, sifrIspGain;
    uint16_t gainScale;
    uint16_t reportWord[2];
    uint8_t reportByte[2];
    uint8_t bracketMode, bracketSubMode, previewEnqueue, litFrame, restoreAfter, copyFirst;
    int16_t evOffset;
    uint32_t captureEv;
    uint16_t oisTime;
    uint32_t sifrReadoutOffset, sifrSkipRatio;
    uint8_t sifrRequest, splitPD;
    uint32_t reportWord2[2];
    uint64_t report64;
};

// The AE filter's result for one frame (or a sequence of them).
struct sAEMetaData {
    static constexpr uint32_t kEntries = 12;
    uint16_t updateFlags;
    uint16_t frameNumber;
    uint64_t exposure;                          // sensor main-clock ticks
    uint16_t analogGain, digitalGain, ispGain;  // 8.8
    uint64_t sifrExposure;
    uint16_t sifrAnalogGain, sifrDigitalGain, sifrIspGain;
    uint16_t binningGain;
    uint32_t frameLength;  // lines
    uint32_t sifrReadoutOffset, sifrSkipRatio;
    uint8_t sifrRequest, splitPD;
    uint16_t hdrRatio;
    float gainLimit;
    uint8_t longExposureGainPermit;
    int32_t controlKind;
    uint8_t bracketActive, bracketMode, bracketSubMode, previewEnqueue, litFrame, restoreAfter, hold, copyFirst;
    int16_t bracketEvOffset;
    uint32_t captureEv;
    uint16_t oisTime;
    uint8_t flashRequest;
    uint8_t aeWindow[40];
    uint8_t aeWindowNew;
    uint8_t window16[16];
    uint8_t window16New;
    uint8_t report24[24];
    uint8_t reportByte;
    uint8_t strobe[72];  // projector mode, or strobe type, value, second type, second word, restore exposure
    uint32_t exposureReference;
    uint16_t gainScale;
    uint16_t extraValue;  // unit 6
    uint32_t clockWord;
    uint8_t entryCount;
    EITUpdateParams entries[kEntries];
    uint32_t entryStrobeType[kEntries], entryStrobeWord[kEntries];
    // Carried through into the frame record unchanged.
    uint16_t reportWords16[2];
    uint32_t reportWords32[7];
    uint64_t reportWords64[2];
    uint8_t reportBytes[3];
    // Brackets of modes 17 and 101 name their entries per camera: a block
    // for each camera of the group, the one of this channel taken.
    static constexpr uint32_t kCameraBlocks = 3;
    struct sCameraBlock {
        uint64_t channel;
        uint8_t entryCount;
        EITUpdateParams entries[kEntries];
        uint32_t entryStrobeType[kEntries], entryStrobeWord[kEntries];
    };
    uint8_t cameraBlockCount;
    sCameraBlock cameraBlocks[kCameraBlocks];
    // The AE filter's update counter of this result, echoed in the
    // metadata of the frames it applies to.
    uint16_t aeCounter;
    // The exposure had settled (its own AE, or its group master's).
    uint8_t aeStable;
    // The frame's place in the bracket it belongs to (as an entry's).
    uint8_t bracketIndex, bracketMarks;
    // A synchronised group's master result: each slave camera's exposure,
    // derived by the AE from the master's in the slave's own clock and
    // sensitivity.
    struct sSlaveEntry {
        uint64_t channel;
        uint32_t frameLength;  // slave lines
        uint64_t exposure;     // slave ticks
        uint16_t analogGain, digitalGain;
        uint32_t residualGain;
        uint16_t eitFactor;
        uint64_t sifrExposure;
        uint16_t sifrAnalogGain, sifrDigitalGain;
        float sifrWeight;
        uint32_t readoutOffset, sifr;
        uint8_t splitPD;
        uint8_t reserved[15];
    };
    static constexpr uint32_t kSlaveEntries = 3;
    uint32_t slaveCount;
    sSlaveEntry slaves[kSlaveEntries];
    // The scene lux the exposure measured: the frames this result applies
    // to carry it in their record.
    float lux;
};
static_assert(sizeof(sAEMetaData::sSlaveEntry) == 80);

// With the repeating-IR pattern.
struct sAEMetaDataIR : sAEMetaData {
    struct sPatternEntry {
        uint64_t exposure;
        uint32_t frameLength;
        uint16_t analogGain, ispGain;
        uint32_t strobeType, strobeWord[2];
    };
    sPatternEntry pattern[kEntries];
    // A pattern-block burst's projector mode per entry, taken with an
    // entry whose flags have the projector bit.
    static constexpr uint32_t kProjectorModeBytes = 72;
    uint8_t entryProjectorMode[kEntries][kProjectorModeBytes];
};

enum eUpdateUnitID : uint16_t {
    kUnitHdrRatio = 0,
    kUnitExposure = 1,
    kUnitFrameLength = 2,
    kUnitAnalogGain = 3,
    kUnitFrameRecord = 4,
    kUnitBracket = 5,
    kUnitExtra = 6,
    kUnitStrobe = 7,
    kUnitMarker = 8,
    kUnitAeNext = 9,
};

// Payloads of the units, in sUpdateUnit::payload.
struct sUnitExposure {
    uint32_t exposure, sifrExposure;
    uint8_t splitPD;
};
struct sUnitFrameLength {
    uint32_t lines, sifrReadoutOffset;
};
struct sUnitAnalogGain {
    uint16_t gain, sifrGain;
    uint32_t sifrSkipRatio;
};
struct sUnitBracket {
    uint8_t mode, subMode, drop, notHeld, lit;
    uint32_t captureEv;
    uint16_t oisTime;
    uint8_t report, mode1or6, lensNotice;
};
struct sUnitStrobe {
    uint32_t form;  // 1 strobe, 0 projector mode
    uint32_t duration, type, value;
};
struct sUnitProjector {
    uint32_t form;  // 0
    uint8_t mode[72];
};
// What describes the frame: the values the frame's metadata names.
struct sUnitFrameRecord {
    uint16_t analogGain, digitalGain, ispGain;
    uint16_t sifrAnalogGain, sifrDigitalGain, sifrIspGain;
    uint16_t binningGain, hdrRatio;
    uint32_t frameLength, sifrReadoutOffset;
    uint32_t exposure, sifrExposure;  // ticks, low 32 bits
    uint16_t updateFlags, frameNumber;
    uint8_t bracketNotHeld, litFrame, previewEnqueue, restoreAfter, splitPD, sifrRequest;
    uint32_t sifrSkipRatio;
    uint32_t strobeType, strobeType2, strobeValue, strobeWord2;
    uint16_t reportWords16[2];
    uint32_t reportWords32[7];
    uint64_t reportWords64[2];
    uint8_t reportBytes[3];
    // The frame's place in a bracket: 0xFF outside one.
    uint8_t bracketIndex, bracketMarks;
    uint16_t aeCounter;
    float lux;
};
static_assert(sizeof(sUnitFrameRecord) <= sUpdateUnit::kPayloadBytes, "a frame record fits a unit");

// The AE values that apply to the current frame: what the sensor was sent.
struct sICFrameAE {
    uint32_t frameNumber;
    uint16_t updateFlags;
    uint32_t exposureTicks, exposureUs;
    uint16_t analogGain, digitalGain, ispGain;
    uint32_t frameLength;
    uint32_t frameRateQ8;
    uint16_t binningGain, hdrRatio;
    uint32_t sifrSkipRatio;
    uint32_t strobeType, strobeValue;
    uint8_t bracketMode, bracketDrop, bracketLit, sifrRequest;
    // The second readout's: ticks, microseconds, lines after the first.
    uint32_t sifrExposureTicks, sifrExposureUs, sifrReadoutOffset;
    uint16_t sifrAnalogGain, sifrDigitalGain, sifrIspGain;
    uint16_t aeCounter;                             // the AE result's counter the frame was sent
    uint8_t bracketIndex = 0xFF, bracketMarks = 0;  // 0xFF: outside a bracket
    float lux = 0;                                  // the scene lux of the result the frame was sent
};

class CICExposurePath {
public:
    static constexpr uint32_t kMaxNewSets = 5, kMaxCameraBlocks = 3;
    static constexpr uint16_t kFlagWindow = 0x1, kFlagExposure = 0x2, kFlagAnalogGain = 0x4, kFlagIspGain = 0x8,
                              kFlagFrameLength = 0x10, kFlagDigitalGain = 0x20, kFlagBinning = 0x40,
                              kFlagDigitalAlways = 0x80, kFlagExtra = 0x100, kFlagProjector = 0x200,
                              kFlagStrobe = 0x400, kFlagPreview = 0x1000, kFlagDrop = 0x2000, kFlagRecordOnly = 0x4000;
    static constexpr uint32_t kNoLimit = 0xFFFFFFFF;
    static constexpr uint16_t kMaxGain = 61440, kUnity = 256;
    // A compensated gain's ceiling: 240x here, the 8.8 word's largest in
    // the earlier pipeline's fit.
    static constexpr uint16_t kCompensatedGainMax = kMaxGain, kEarlierCompensatedGainMax = 65535;
    static constexpr uint8_t kBracketMode101 = 101, kBracketMode17 = 17;
    static constexpr uint32_t kStrobeFlood = 3;

    // `queue` the filter's main queue of frame sets, `repeating` the queue
    // of the repeating-IR cycle (none: the cycles are refused).
    CICExposurePath(CImageCaptureAEMultiQ* queue, uint64_t channel, CImageCaptureAEMultiQ* repeating = nullptr);

    void SensorSet(CImageSensor* sensor) { mSensor = sensor; }
    void StrobeAttached(bool attached) { mStrobe = attached; }
    // The strobe a released strobe unit drives (null: none attached).
    void StrobeSet(CStrobeDriver* strobe) {
        mStrobeDriver = strobe;
        mStrobe = strobe != nullptr;
    }
    // The last strobe unit's duration, microseconds.
    uint32_t StrobeDurationUs() const { return mStrobeDurationUs; }
    void FrameMasterSet(bool master) { mFrameMaster = master; }
    void ReplaySet(bool replay) { mReplay = replay; }
    void AnalogGainCeilingSet(uint16_t ceiling) { mAnalogCeiling = ceiling; }
    // The earlier pipeline's fit (a dual wrapper's camera): a compensated
    // gain up to 65535, a result's analog ceiling only above 1.0, and with
    // the second integration the lower analog gain split first. Otherwise
    // the larger is split first and the other keeps at least its ISP gain.
    void EarlierPipelineFitSet(bool earlier) { mEarlierFit = earlier; }
    // The projector runs (its state 1): a bracketed result then suspends
    // the repeating cycle until a frame record marked to restore after it
    // is released; meanwhile the main queue releases and the projector's
    // sequence stands still.
    void ProjectorStartedSet(bool started) { mProjectorStarted = started; }
    bool RepeatingSuspended() const { return mRepeatingSuspended; }
    bool EarlierPipelineFit() const { return mEarlierFit; }
    void DbgLevelSet(int level) { mDbgLevel = level; }
    // Called when a released frame length slows the frames: the filter's
    // frame time-out then waits the longer frame (rate in 1/256 fps).
    using RateDropHook = void (*)(void* user, uint32_t rateQ8);
    void RateDropHookSet(RateDropHook hook, void* user) {
        mRateDrop = hook;
        mRateDropUser = user;
    }
    // Called after a released strobe unit reached the strobe, with its
    // pulse in microseconds: the projector's enable control follows.
    using StrobeAppliedHook = void (*)(void* user, uint32_t durationUs);
    void StrobeAppliedHookSet(StrobeAppliedHook hook, void* user) {
        mStrobeApplied = hook;
        mStrobeAppliedUser = user;
    }
    // Called when a frame record took what was released for the frame: the
    // settings are on the sensor (the flash sequence waits for them).
    using AppliedHook = void (*)(void* user);
    void AppliedHookSet(AppliedHook hook, void* user) {
        mApplied = hook;
        mAppliedUser = user;
    }
    // Called at capture start; flushes what is queued.
    void Reset();

    // The filter's interrupts: frame start (rising sync) and frame end
    // (falling sync) in time-code ticks, the frame handed to its consumers.
    void FrameStartSeen(uint64_t timeCode);
    void FrameEndSeen(uint64_t timeCode);
    void FrameDataSent() { mFrameDataSent = true; }

    // AE input. A repeating-IR kind reads the record as sAEMetaDataIR.
    void AeControl(unsigned long channel, void* aeResult, bool flag);
    static bool RepeatingKind(int32_t kind) { return kind != 0 && kind != 0x100 && kind != 0x101 && kind != 0x102; }
    // A repeating kind in a record without the pattern: dropped, counted.
    void RefuseWithoutPattern(int32_t kind);
    void AeControlRegular(sAEMetaData* r);
    // The projector modes of the result AeControl takes next (a whole
    // infrared record); null: its entries have none.
    void EntryProjectorModesSet(const sAEMetaDataIR* r) { mEntryModes = r ? r->entryProjectorMode : nullptr; }
    const sAEMetaData::sCameraBlock* CameraBlockOf(const sAEMetaData* r, bool* refused);
    void AeControlSequence(sAEMetaData* r);
    // Opcode 93: one manual result, exposure in microseconds, rate 0 keeps.
    int ManualExposureGainSet(uint32_t exposureUs, uint16_t analogGain, uint16_t ispGain, uint16_t digitalGain,
                              uint32_t rateQ8, uint32_t tag);
    // Opcode 94: the same with a projector mode (72 bytes) for its frame,
    // flags 0x23E; a null mode is none (flags 0x3E).
    static constexpr size_t kProjectorModeBytes = 72;
    int ManualExposureGainSet(uint32_t exposureUs, uint16_t analogGain, uint16_t ispGain, uint16_t digitalGain,
                              uint32_t rateQ8, uint32_t tag, const uint8_t* projectorMode);

    // The narrower manual records (exposure_update_manual.cpp): the values
    // the sensor was last sent with one field replaced, and only that
    // field's flags. The exposure (opcode 18, microseconds) takes its frame
    // length along; a gain (21 analog, the others back to 1x; 22 sensor
    // digital; 23 ISP) goes alone; the HDR ratio (84) goes with the
    // current exposure, gains and frame length, and only once a frame has
    // been released. A frame rate (24, 1/256 fps) stretches the frame
    // from the configuration's shortest one, never below the exposure sent.
    int ManualExposureSet(uint32_t exposureUs);
    int ManualGainSet(uint16_t flag, uint16_t gain);
    int HdrRatioSet(uint16_t ratio);
    int ManualFrameRateSet(uint32_t rateQ8, uint32_t startUs = 0);

    // Fitting.
    void AdjustExposure(sAEMetaData* r, bool compensate);
    void AdjustExposureHelper(uint64_t* exposure, uint16_t* gain, uint32_t frameLines, bool compensate, bool splitPD);
    uint64_t AdjustExposure(uint64_t exposure, uint32_t frameLines);
    void AdjustAEGains(sAEMetaData* r);
    void AdjustAEGainsHelper(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t minB, float limit, uint16_t ref,
                             bool longExposure);
    // The configuration's shortest and longest exposure (ticks); 0 without
    // a sensor. An attached projector's own shortest exposure, read from
    // its driver again on each use, raises the shortest.
    uint32_t GetMinExposure(uint32_t config);
    uint32_t GetMaxExposure(uint32_t config) const;

    // Split into units and queue; false when the result was dropped.
    bool AEUpdateSplitAndEnque(sAEMetaData* r);
    // A bracket's drop frame: only its record and bracket unit, at the tail.
    bool AEUpdateSplitAndEnqueDropBKT(sAEMetaData* r);
    // One per-frame entry into the result (the projector mode or the strobe
    // pair of the entry when asked and its flags carry them).
    void GetEitParams(sAEMetaData* r, const EITUpdateParams& e, uint32_t evBias, bool projector, uint32_t strobeType,
                      uint32_t strobeWord);
    void SaveExposureParams(sAEMetaData* to, const sAEMetaData* from) const;
    // The settings to go back to: `from`'s, nothing of a still or bracket,
    // flags 0x17E; a strobe frame's (flags bit 10) takes `strobeTime` as its
    // exposure and the strobe now applied with no value, flags 0x57E.
    void SaveEitParams(sAEMetaData* to, const sAEMetaData* from, uint16_t flags, uint32_t strobeTime) const;
    // The restore record anew from what the sensor was last sent (a
    // capture's preparation), fitted.
    void RestoreRebuild();
    // The bracket modes of the infrared camera's capture sequences.
    static bool IRSequenceMode(uint8_t mode);
    bool RestoreValid() const { return mRestoreValid; }
    const sAEMetaData& Restore() const { return mRestore; }

    // Repeating IR: a cycle of exposures and strobe settings replayed frame
    // after frame from the repeating queue (kinds 1 start, 2 new exposure,
    // 6 cancel).
    void AeControlRepeatIREnque(sAEMetaDataIR* r);
    void AEUpdateSplitAndEnqueRepeatingIR(sAEMetaDataIR* r);
    void AEUpdateRepeatingIRexp(sAEMetaDataIR* r);
    void AEUpdateCancelRepeatingIR(sAEMetaDataIR* r);
    void AERepeatingIRLeadingEntries(sAEMetaDataIR* r, const sUnitFrameRecord* pending, const sUnitFrameRecord* last,
                                     bool cancel);
    // A new frame length for the running cycle: every repeating set takes
    // it (kind 5 leaves a running cycle alone); without a cycle the result
    // is split as any other.
    void AEUpdateRepeatingIRVsize(sAEMetaDataIR* r);
    // A bracket ahead of the cycle (four sets queued at least): the head
    // F-sync set takes `record`'s frame record, the next set gives its
    // exposure (ticks) through `exposureOut`, the one after takes
    // `record2`'s; each set so handled goes to the cycle's end. Any of
    // the three may be null.
    void SplitAEIRLeadingBKT(sAEMetaDataIR* r, const sUnitFrameRecord* record, uint32_t* exposureOut,
                             const sUnitFrameRecord* record2);

    // Trigger points: rising sync (true), new-frame processing (false).
    void AEUpdateTrigger(bool atFrameStart);
    // The control bus's question (registered with RegisterVBlankMargin).
    static uint32_t GetVBlankMargin(void* self, eDeviceI2CUpdateType type);

    const sICFrameAE& Current() const { return mCurrent; }
    // Whether the last AE result taken said the exposure had settled.
    uint8_t AeStable() const { return mAeStable; }
    // What the start programmed into the sensor: the frames take it until
    // an update is applied.
    // The rate the stream starts at; applied frame lengths follow it.
    void StartRateSet(uint32_t rateQ8) { mCurrent.frameRateQ8 = rateQ8; }
    void StartApplied(uint32_t exposureTicks, uint32_t exposureUs, uint16_t analogGain, uint32_t secondTicks = 0,
                      uint32_t readoutOffset = 0) {
        mCurrent.exposureTicks = exposureTicks;
        mCurrent.sifrReadoutOffset = secondTicks ? readoutOffset : 0;
        mCurrent.exposureUs = exposureUs;
        mCurrent.analogGain = analogGain;
        mCurrent.sifrExposureTicks = secondTicks;
        mCurrent.sifrExposureUs = TicksToUs(secondTicks);
        mCurrent.sifrAnalogGain = secondTicks ? analogGain : 0;
    }
    // The frame's exposure section of its host metadata (section 2): the
    // exposure in microseconds at 0, the analog gain at 4, the effective
    // digital gain over the white level (`whiteScale`, 8.8: the digital
    // gain through it, then through the ISP gain) at 6 and 5252, the
    // sensor's digital gain at 8, the ISP gain at 5256; only what fits in
    // `size` bytes.
    void HostMetaExposureWrite(uint8_t* section, size_t size, uint32_t whiteScale = 256) const;
    // The SIFR split section (54) of a frame: its split and HR flags and,
    // with a split, its second readout's time (`splitTicks`, ISP ticks),
    // exposure and gains.
    void HostMetaSifrWrite(uint8_t* section, size_t size, bool split, bool hr, uint64_t splitTicks) const;
    void BracketBytes(uint8_t bytes[4]) const;
    uint32_t LostUpdates() const { return mLost; }
    uint32_t DroppedResults() const { return mDropped; }
    uint32_t QueuedSets() const { return mQueue ? mQueue->UpdateQueueSize() : 0; }
    // The main queue's head set (looked at, not taken) holds the frame
    // record of a capture request: the frame it describes is the capture.
    bool HeadIsCaptureFrame() const;
    uint32_t LastTag() const { return mTag; }
    // The projector mode the last projector unit carried (72 bytes).
    const uint8_t* ProjectorMode() const { return mProjectorMode; }

private:
    struct sApplied {
        int64_t from;  // frame index the value applies from
        uint32_t value;
        bool sent;
    };
    static constexpr uint32_t kHistory = 8;
    struct sHistory {
        sApplied e[kHistory];
        uint32_t n;
        void Push(int64_t from, uint32_t value, bool sent);
        // The value the sensor holds at frame f, or `fallback`.
        uint32_t At(int64_t f, uint32_t fallback) const;
    };

    bool SifrInUse(const sAEMetaData* r) const;
    // The request as the debug overlay's exposure line shows it.
    void OverlayRequest(const sAEMetaData* r) const;
    void RestoreCopyMake(const sAEMetaData* r);
    // What the sensor now applies, as the restore copy starts from.
    sAEMetaData AppliedRecord() const;
    // Takes the cycle in flight off the repeating queue: the record of a
    // second half at its head (pending) and of the next pair's (last).
    void RepeatingInFlight(sUnitFrameRecord* pending, bool* hasPending, sUnitFrameRecord* last, bool* hasLast);
    bool RepeatingPut(sUpdateUnit* const* set);
    bool RepeatingSetsQueued();
    CImageCaptureAEMultiQ* ReleaseQueue() const;
    bool PlaceUnit(sUpdateUnit* const sets[][CImageCaptureMultiQ::kMaxQueues], uint32_t newSets, int q, int offset,
                   uint16_t id, const void* payload, size_t bytes);
    void Delays(bool strobeFrame, int* dE, int* dG, int* dP, int* dH) const;
    static int FrameOffset(uint16_t flags, bool strobeFrame, int q, int dE, int dG, int dP, int dH);
    sUnitFrameRecord FrameRecordOf(const sAEMetaData* r, uint16_t flags) const;
    void PlaceBracket(sUpdateUnit* const sets[][CImageCaptureMultiQ::kMaxQueues], uint32_t newSets, int q, int n,
                      int dP, const sAEMetaData* r, uint16_t flags);
    static uint64_t NowUs();
    void ReleaseSet(sUpdateUnit* const* set, bool atFrameStart);
    void WriteOutcome(uint32_t err, uint32_t code);
    void FrameLengthReleased(uint32_t lines);
    void RecordFrame(const sUnitFrameRecord& f);
    uint32_t MarginOf(eDeviceI2CUpdateType type) const;
    uint32_t TicksToUs(uint64_t ticks) const;
    void ManualSifrSet(sAEMetaData* r, uint32_t exposureUs, uint32_t rateQ8) const;
    uint32_t LineLength() const;
    // What the sensor was last sent, as a result to change one field of.
    sAEMetaData CurrentRecord() const;
    // The frame length (lines) holding `ticks` inside the configuration's.
    uint32_t FrameLinesFor(uint64_t ticks) const;

    CImageCaptureAEMultiQ* mQueue;
    CImageCaptureAEMultiQ* mRepeating;
    int mDbgLevel = 10;
    uint64_t mChannel;
    CImageSensor* mSensor = nullptr;
    bool mStrobe = false, mFrameMaster = false, mReplay = false, mEarlierFit = false;
    bool mProjectorStarted = false, mRepeatingSuspended = false;
    CStrobeDriver* mStrobeDriver = nullptr;
    ProjectorSpec mProjectorSpec = {};
    uint32_t mStrobeDurationUs = 0;
    // The flood level a type-3 strobe runs at: the projector control's,
    // which this build does not carry, so its reset value.
    uint32_t mFloodLevel = 0;
    uint16_t mAnalogCeiling = kMaxGain;
    uint32_t mSecondCeiling = 65536;
    uint16_t mLastHdrRatio = 0;
    sICFrameAE mCurrent = {};
    // The settings to go back to after a lit frame, and a bracket's copy.
    sAEMetaData mRestore = {}, mBracketCopy = {};
    bool mRestoreValid = false;
    uint8_t mProjectorMode[72] = {};
    RateDropHook mRateDrop = nullptr;
    AppliedHook mApplied = nullptr;
    void* mAppliedUser = nullptr;
    StrobeAppliedHook mStrobeApplied = nullptr;
    void* mStrobeAppliedUser = nullptr;
    void* mRateDropUser = nullptr;
    uint32_t mReleasedRateQ8 = 0;
    uint32_t mHeldFrameLines = 0;  // the host's frame rate, until the stream's end
    bool mHaveRecord = false;
    // A result that sets nothing (only the flash request): its update
    // counter, which the frames carry once what was queued before it ran.
    uint16_t mEmptyCounter = 0;
    float mEmptyLux = 0;
    bool mEmptyPending = false;
    void EmptyResult(uint16_t counter, float lux);
    uint8_t mAeStable = 0;
    uint16_t mLastFlags = 0;
    uint32_t mNextFrameNumber = 0;
    uint32_t mTag = 0;

    // Frame timing (written by the filter's interrupt handlers).
    volatile uint64_t mTFrameStart = 0, mTFrameEnd = 0;
    volatile bool mFrameEndSeen = false, mFrameDataSent = false;
    volatile bool mReleasedAtFrameStart = false;
    int64_t mFrameIndex = -1;

    // What the sensor was sent, by the frame it applies from.
    sHistory mExposureSent = {}, mGainSent = {}, mFrameLengthSent = {};
    uint32_t mLost = 0, mDropped = 0;
    const uint8_t (*mEntryModes)[sAEMetaDataIR::kProjectorModeBytes] = nullptr;
};
