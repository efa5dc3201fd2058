// CAECorvane: the exposure filter. One object serves the channels of one
// use case (eAEMultiChUseCase); per served channel one core (CAEChannel),
// its result history and its frame state, all on the filter's task
// (CAEBase on CAMFBase: commands run at once or at the frame trigger). Every statistics message on pin 0 of a channel ("Stat2AE" or
// "Algo2AE": the statistics record, then the frame's metadata buffer)
// gives one 8448-byte result buffer on "AE2IC" (output 0), from the
// channel's pool: the core's when the frame may run, else a skipped one
// (request 0, skip word 0xFFFFFFFF). The controller's exposure boundaries
// replace the simulated sensor's mode.
#pragma once
#include <stdint.h>

struct _sROIInfoNode;

#include "camera/algorithms/ae/ae_base.h"
#include "camera/algorithms/ae/ae_channel.h"
#include "camera/algorithms/ae/ae_scripted_detections.h"
#include "camera/algorithms/ae/ae_faces.h"
#include "camera/algorithms/ae/ae_fsm.h"
#include "camera/algorithms/ae/ae_history.h"
#include "camera/algorithms/ae/flicker_detection.h"
#include "camera/frame/capture/exposure_update.h"
#include "camera/foundation/filters3a/filter_bases.h"

namespace aefilter {

inline constexpr uint32_t kUseCases = 6, kChannels = 6;
// Which channels each use case serves.
inline constexpr uint8_t kUseCaseChannels[kUseCases][kChannels] = {
    {1, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0}, {0, 0, 1, 0, 0, 0},
    {1, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 1, 1},
};
inline constexpr uint32_t kUseCaseCount[kUseCases] = {1, 4, 3, 1, 2, 6};
bool SetupChannelUseCase(uint64_t channel, uint32_t useCase);

inline constexpr unsigned long kResultBytes = 8448;
inline constexpr uint32_t kSkipWord = 0xFFFFFFFFu;

// A slave camera's exposure in its master's result (image capture's
// record carries them).
using sAESlaveEntry = ::sAEMetaData::sSlaveEntry;
inline constexpr uint32_t kSlaves = ::sAEMetaData::kSlaveEntries;

// What the filter adds to image capture's record in the result buffer.
struct sAEResultTail {
    uint32_t skip;     // kSkipWord on a frame the core did not run
    uint16_t counter;  // the channel's update counter
    uint16_t request;  // the record's request
    uint32_t flicker;  // 16.16 Hz
    uint8_t aeDone;
    uint8_t pad[3];
    float focalFactor[kChannels];
    // At the end of a pre-flash: the brightness predicted under the main
    // flash and the flash's part of it.
    uint32_t mainFlashBrightness[2];
};

// The focal-length factor of a channel from its lens's effective and
// physical focal lengths: first x (pfl / efl)^2 for a ratio within 0.9 to
// 1.25; 0 done, -1 (a ratio outside), -2 (a length not positive): the
// factor stays the first.
int FocalFactor(float first, float efl, float pfl, float* second);
// Where the tail lies in the buffer, after the capture record.
unsigned long ResultTailOffset();

inline constexpr uint8_t kNoSyncGroup = 255;
// The deferred replies a channel can owe.
inline constexpr uint8_t kAckNone = 0, kAckSuspend = 1, kAckForceToStable = 2;

// A channel's sensor timing, from the controller's exposure boundaries;
// unknown (clock 0) until they come and again after a reset. Line times
// in microseconds.
struct sSensorTiming {
    uint8_t master;  // channel 0 drives its group
    uint8_t sifr, spd;
    uint32_t lineLength, exposureLines, clock;
    uint32_t fineIntegration, integrationControl, frameLengthGranularity;
    uint32_t minReadout, readoutGranularity, citLoss, spdLineLength;
    float lineTime, exposureLineTime, lineTime4, spdLineTime, spdLineTime4;
    // The pair at 36 kept together: the first is the readout-factor word
    // (the configuration's fastest rate, 8.8).
    uint32_t readoutPair[2];
    // The SIFR readout offset for the group's slowest readout, in lines,
    // a multiple of the readout granularity.
    uint32_t fixedSifrOffset;
};
// The timing of a record the core took (line length and clock nonzero).
sSensorTiming TimingOf(uint64_t channel, const aecore::sEITParams& p);

// The row sums of a statistics record (their enable word at 168, their
// rows at 170, a byte a row at the start of the misc area, whose offset is
// at 16272) as the detector's 32 bins, each the mean of rows / 32
// consecutive rows (all 0 when that is 0); `samples` gets the rows the
// bins cover and `lines` the image lines they stand for (the rows shifted
// by the vertical decimation at 183). False without row sums or when they
// run past the record's `bytes`.
bool FlickerBins(const uint8_t* stats, uint32_t bytes, uint32_t (&bins)[CFlickerDetection::kBins], uint32_t* samples,
                 uint32_t* lines);

// The per-channel state beyond the core.
struct sCAERec {
    uint8_t stopped = 1, firstFrame = 0;
    uint8_t syncGroup = kNoSyncGroup;
    uint8_t property270 = 0;
    sSensorTiming timing{};
    // The main flash's parameters; its first four bytes widened, as the
    // flash steps read them.
    sAEMainFlashParams mainFlash{};
    uint32_t mainFlashBytes[4] = {2, 6, 2, 6};
    uint16_t updateCounter = 0;
    uint32_t skipped = 0, frames = 0;
    float focal[2] = {1.0f, 1.0f};
    CAEHistory history;
    sAEFaceData faces{};
    aefsm::sChannelState fsm;
    // The last frame's rate (1/256 fps; `seen` once a frame came), the
    // photometer's previous rate and its hold-off after a sharp change.
    uint8_t seen = 0, holdOff = 0;
    uint32_t frameRateQ8 = 0, prevRate = 0;
    // The last frame's AE counter and no-defer flag, and which deferred
    // reply the channel owes (the framework holds one at a time).
    uint16_t incoming = 0;
    uint8_t noDefer = 0, ackPending = 0, ackWait = 0;
    // The previous frame's master flag: a rising edge starts the channel's
    // loop over at the frame's counter.
    uint8_t prevMaster = 0, sifrEnabled = 0;
    // A master frame's result waits for the frame's secondary (SIFR)
    // statistics.
    uint8_t sifrPending = 0;
    // The flicker detector's two tuning words and byte.
    struct {
        uint32_t words[2];
        uint8_t byte;
    } flickerTuning{};
};

// One frame's inputs, from its statistics message to its result, in two
// parts: what the statistics stream brings (the record, the frame's
// metadata, the capture type) and the frame's own host outputs, whose AE
// sections the filter fills once. The filter's task works on one frame at
// a time; the machine's actions run inside it.
struct sFrameStats {
    const uint8_t* record = nullptr;
    uint32_t bytes = 0;
    const sMetaData* meta = nullptr;
    uint8_t captureType = 0;
};
struct sFrameHostOutputs {
    uint8_t* first = nullptr;  // the frame's host metadata (buffer 2), null none
    uint32_t firstBytes = 0;
    uint8_t* second = nullptr;  // its second output's (buffer 4), null none
    uint32_t secondBytes = 0;
    bool written = false;  // the first's AE section holds the core's values
    // A main-flash frame that leaves no result, or one under the flash, tells
    // the host its loop is not suspended.
    bool suspendedCleared = false;
};
struct sFrameInputs {
    sFrameStats stats;
    sFrameHostOutputs host;
};

// The filter's flicker frequencies (16.16 Hz): the one the cores run at,
// the host's forced one (0 none, 0xFFFFFFFF unforced) and the photometer's
// last.
struct sFlickerState {
    uint32_t current = 60u << 16, forced = 0, photometer = 0;
};

}  // namespace aefilter

class CAECorvane : public CAEBase {
public:
    static constexpr int kDefaultPriority = 40;
    static constexpr uint32_t kChannels = aefilter::kChannels, kStackWords = 0x4800;
    static constexpr unsigned long kInStats = 0, kOutIC = 0;
    static constexpr uint32_t kPostWaitUs = 10000;
    // A suspend's reply waits at most this many processed frames for its
    // update: one the sensor never got (a result dropped on the way) must
    // not hold the controller for ever.
    static constexpr uint8_t kSuspendWaitFrames = 8;
    // The filter's own opcodes past the base's.
    static constexpr uint32_t kOpCleanUp = 200, kOpFaces = 201;

    CAECorvane(const char* name, CObject* parent, int priority = kDefaultPriority, int useCase = 0);
    ~CAECorvane() override;
    CAEChannel* Channel(uint64_t ch) const { return ch < kChannels ? mChannels[ch] : nullptr; }
    const CFlickerDetection* Detector(uint64_t ch) const { return ch < kChannels ? mDetectors[ch] : nullptr; }
    const aefilter::sCAERec* Record(uint64_t ch) const { return ch < kChannels ? mRecs[ch] : nullptr; }
    uint32_t Posted(uint64_t ch) const { return ch < kChannels ? mPosted[ch] : 0; }
    uint32_t Dropped(uint64_t ch) const { return ch < kChannels ? mDropped[ch] : 0; }
    uint32_t UseCase() const { return mUseCase; }
    const aefilter::sFlickerState& Flicker() const { return mFlicker; }
    // The boundaries the controller gave for a context and the core took;
    // zeros where none.
    aecore::sEITParams GivenEIT(uint64_t ch, uint32_t context) const;
    bool ChannelInMF(unsigned long ch) const override;
    using CIOObject::Info;
    void Info() const override;
    // The filter's level and every channel's core's; the previous one.
    int DbgLevelSet(int level) override;

    // The channel's reset on the task: full (opcode 0) or the per-stream
    // clean-up.
    int ResetChannel(uint64_t ch, bool full);
    // The region-of-interest node's faces for the channel's core (read on
    // the task while the caller waits).
    int FacesSet(uint64_t ch, const aefilter::sFaceFrame& frame, const aefilter::sFaceNode* faces, uint32_t count);

    // The channel's state machine: its state (-1 without one) and its
    // label ("?" without one), and the actions and entries its table runs
    // on the task.
    int MachineState(uint64_t ch) const;
    const char* MachineLabel(uint64_t ch) const;
    int MachineAction(uint64_t ch, int action);
    int MachineEntry(uint64_t ch, int state);

protected:
    void ChannelStarted(unsigned long channel) override;
    void ChannelStopped(unsigned long channel) override;
    void Stopped() override;
    bool Handles(unsigned long op) const override;
    int Handle(unsigned long op, unsigned long length, uint8_t* record) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    // Whether the core runs on this frame: the processing frequency (frame
    // 0 only at 0), not a still capture of type 2.
    virtual bool RunProcess(uint64_t ch, const sMetaData& meta, bool forceSkip, uint8_t captureType);
    virtual void CounterReset(aefilter::sCAERec& r) { r.updateCounter = 0; }
    virtual void CaptureStartInit(uint64_t, uint32_t) {}

    // A subclass that spawns the task itself (its stack, an extra signal)
    // builds on this one, then calls SpawnTask; 0 when the task runs. Its
    // infrared channel's core is the infrared camera's.
    struct sOwnTask {
        uint64_t infraredChannel = ~0ull;
    };
    CAECorvane(const char* name, CObject* parent, int priority, int useCase, sOwnTask);
    int SpawnTask(unsigned long stackWords, volatile unsigned long* signal);
    // Around the exposure step of a frame that runs it, and after every
    // frame's step (`skip`: the core made no result).
    virtual void PreExposureControlProcess(uint64_t, const sMetaData&) {}
    virtual void PostExposureControlProcess(uint64_t, const sMetaData&, bool) {}
    // A frame in the repeat-sequence state (the machine's action).
    virtual void ProcessRepeatSequence(uint64_t) {}
    // A result without an exposure change, posted with the next counter.
    void PostNeutral(uint64_t ch);
    void PostRepeatRecord(uint64_t ch, const aecore::sAEMetaDataExt& ext);
    // The frame on its way: its metadata and host metadata (null none).
    const sMetaData* FrameMeta() const { return mFrame ? mFrame->stats.meta : nullptr; }
    const uint8_t* FrameHost(uint32_t* bytes) const {
        *bytes = mFrame ? mFrame->host.firstBytes : 0;
        return mFrame ? mFrame->host.first : nullptr;
    }
    aefilter::sCAERec* MutableRecord(uint64_t ch) { return ch < kChannels ? mRecs[ch] : nullptr; }
    void PostEvent(uint64_t ch, int event);
    int BracketingCommand(uint64_t ch, uint32_t op, const uint8_t* params);

private:
    // A host metadata section by its offset word in the header; null when
    // absent or past the buffer.
    uint8_t* HostSection(uint32_t offsetAt, uint32_t bytes, uint32_t* room) const;
    static uint8_t* SectionOf(uint8_t* host, uint32_t hostBytes, uint32_t offsetAt, uint32_t bytes, uint32_t* room);
    // The core's values into the frame's AE section (once a frame).
    void HostSectionWrite(uint64_t ch);
    // The host AE section's suspended word (0x690) cleared, now and after
    // any later write of the frame's section.
    void ClearSuspendedWord();
    // The second output's AE section takes what it needs of the first's.
    void SecondOutputCopy();
    aecore::SensorConfigParams ConfigOf(uint64_t ch) const;
    // The newest master frame's tag of a synchronised group; the first
    // frame after the filter's channels all stopped takes its own.
    uint32_t mSyncTag = 0;
    bool mSyncTagSeen = false;
    // A result on its way: the buffer, its record and tail, and whether
    // the core made it.
    struct sOut {
        CBuffer* buf = nullptr;
        ::sAEMetaData* rec = nullptr;
        aefilter::sAEResultTail* tail = nullptr;
        bool made = false;
        bool doneCleared = false;  // the result carries no AE-done
    };
    bool Process(uint64_t ch, bool forceSkip, sOut& o);
    void ProcessMatchingSlave(uint64_t ch, sOut& o, bool master);
    // The SIFR flag of the newest exposure sent to the first other camera
    // of the channel's group that has timing and a history; -1 without one.
    int GroupSifr(uint64_t ch) const;
    // The held result goes with its secondary statistics, or, when they
    // never came, with the next frame.
    void FinishHeld(uint64_t ch);
    sOut mHeld[kChannels] = {};
    void CrossChannel(uint64_t ch, sOut& o);
    void FocalRatio(uint64_t ch);
    // Counts the request into the update counter when `counted`, then
    // the history, the post and the buffer's release.
    void Finish(uint64_t ch, sOut& o, bool counted);
    void BracketHistory(uint64_t ch, const ::sAEMetaData& e);  // ae_bracket_history.cpp
    bool AnyStable(uint64_t ch) const;
    void ProcessAndPost(uint64_t ch, bool forceSkip);
    void InitPreflash(uint64_t ch, bool first);
    void ProcessPreflash(uint64_t ch);
    void CalcMainFlash(uint64_t ch);
    void PairedFlashFrames(uint64_t ch, aecore::sAEMetaDataExt& ext);
    void FlashRestore(uint64_t ch);
    void BracketingInit(uint64_t ch);
    void BracketingProcess(uint64_t ch);
    bool BracketsDeferred(uint64_t ch) const;
    void DeferBrackets(uint64_t ch, sOut& o);
    void UnifiedBrackets(uint64_t ch, sOut& o);
    void BracketPartnersMatch(uint64_t ch, aecore::sAEMetaDataExt& ext);
    uint64_t GroupPartner(uint64_t ch) const;
    aecore::SensorConfigParams SensitivityOf(uint64_t ch) const;
    static constexpr uint8_t kNoBracketChannel = 0xFF;
    // The multi-camera brackets' cameras a request leaves out and the
    // frame-time matching (ae_filter_bracketing.cpp).
    uint32_t MultiChDerivedBlocks(uint64_t ch, const aecore::sAEMultiChUnifiedBracketingParams& p,
                                  aecore::sAEMetaDataExt& ext, uint32_t blocks, uint32_t frames);
    void ProcessMatchingMultiChBracketing(uint64_t ch, aecore::sAEMetaDataExt& ext) const;
    void ForceToStable(uint64_t ch);
    // `waits`: the caller waits for the reply (an immediate command); a
    // queued one has nobody to answer late.
    int ConvergeCommand(uint64_t ch, bool fast, bool waits);
    int PlainBracketingCommand(uint64_t ch, const uint8_t* record);
    int FlashExposureCommand(uint64_t ch, const uint8_t* args);
    static bool IsWordCommand(unsigned long op);
    int WordCommand(uint32_t op, uint64_t ch, uint8_t* args);
    static bool IsRecordCommand(unsigned long op);
    int RecordCommand(uint32_t op, uint64_t ch, uint8_t* args);
    int PhotometerCommand(uint64_t ch, uint8_t* args);
    int SessionCommand(const uint8_t* groups);
    int TileWeightsCommand(uint64_t ch, const uint8_t* args);
    // The controller's exposure boundaries of a context, and the context
    // made current, replace the simulated sensor's mode, also at a full
    // reset; a record the core refuses changes nothing. A custom table
    // (type 4) of the host's entries is kept for the channel's full
    // resets; a custom table without entries asks the sensor tuning's,
    // which holds no exposure tables here (the makers' tunings), so the
    // table stays as it is.
    CAEChannel* Make(uint64_t ch);
    void ChannelCleanUp(uint64_t ch);
    CBuffer* RequestOutputBuffer(uint64_t ch);
    // The frame's host outputs of a statistics message's buffers.
    static aefilter::sFrameHostOutputs HostOutputsOf(unsigned long count, CBuffer** buffers);
    void Frame(uint64_t ch, aefilter::sFrameInputs& in);
    // The event a frame posts after the flash sequence's counter and group
    // rules; -1 none.
    int FlashFrameGate(uint64_t ch, const sMetaData& meta, int event);
    void Post(uint64_t ch, CBuffer* out);
    void CountSkip(uint64_t ch, bool run, const sMetaData& meta, bool forceSkip, uint8_t captureType);
    void FrameDoneTimeout(uint64_t ch);
    int ResetHandler(uint64_t ch, bool full);
    int PropertyCommand(uint64_t ch, uint32_t id, uint32_t value);
    int MainFlashCommand(bool set, uint64_t ch, uint8_t* args);
    int PropertyQuery(uint64_t ch, uint32_t id, uint32_t* value);
    int SetupCommand(uint32_t op, uint64_t ch, uint8_t* args);
    int TableCommand(uint64_t ch, const uint8_t* args);
    int TableQuery(uint64_t ch, uint8_t* args);
    // The boundaries' group steps: a SIFR channel of a group with one
    // that has none loses its SIFR; every channel of the group with a
    // clock gets the fixed SIFR readout offset.
    void SifrGroup(uint64_t ch);
    int EITCommand(uint32_t op, uint64_t ch, const uint8_t* args);
    int CustomTableSetup(uint64_t ch, const aecore::sEITParams& mode);
    struct sGivenMode {
        aecore::sEITParams context[aecore::kConfigurations];
        uint32_t given;  // bit i: context i's record came from the controller
        uint32_t current;
        uint32_t tableCount;  // the host's custom table, 0: none
        aecore::sCAEExpGainEntry table[aecore::kTableEntries];
    };
    uint32_t mUseCase;
    uint64_t mInfraredChannel = ~0ull;
    sGivenMode mGiven[kChannels] = {};
    CAEChannel* mChannels[kChannels] = {};
    CFlickerDetection* mDetectors[kChannels] = {};
    // The last result's request, for Info.
    uint16_t mLastRequest[kChannels] = {};
    void FlickerStep(uint64_t ch);
    void Detect(uint64_t ch, const uint32_t* bins, uint32_t lines);
    // The frame's faces from the region-of-interest service into the
    // channel's face record (none without the service or a node).
    void ProcessFDInput(uint64_t ch, const sMetaData& meta);
    _sROIInfoNode* mNode = nullptr;  // one node's room, made with the filter
    // The scripted detections and the frame's node the core takes.
    CAEScriptedDetections* mScripted = nullptr;
    aecore::sDetectionNode* mDetections = nullptr;
    uint32_t mLastTicks[kChannels] = {};
    uint64_t mMicros[kChannels] = {};
    void DetectionsToCore(uint64_t ch, const sMetaData& meta, const _sROIInfoNode* node);
    aefilter::sCAERec* mRecs[kChannels] = {};
    uint32_t mPosted[kChannels] = {};
    uint32_t mDropped[kChannels] = {};
    void* mMachines[kChannels] = {};
    aefsm::sContext mContexts[kChannels] = {};
    // The frame the machine's actions work on: set for the length of its
    // Frame call, null between frames.
    aefilter::sFrameInputs* mFrame = nullptr;
    aefilter::sFlickerState mFlicker;
    // The auto-suspend: the channels waited for, those not yet started,
    // the channel whose AE waits.
    uint8_t mAutoSuspendMask = 0, mStartPendingMask = 0, mAutoSuspendMaster = 0;
    // The master frames seen while it waits.
    uint32_t mAutoSuspendFrames = 0;
    int AutoSuspendCommand(const uint8_t* args, bool waits);
    // AE suspended; the reply waits while an update is still on its way
    // to the sensor (the frames' counter behind the channel's).
    int SuspendCommand(uint64_t ch, bool waits);
    // A frame that carries the last update sent releases the suspend's reply.
    void SuspendReached(uint64_t ch);
    int ManualExposureCommand(uint64_t ch, const uint8_t* args);
    void AutoSuspendRelease(uint8_t channels);
};
