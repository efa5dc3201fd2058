// Algorithm control's per-channel rules that do not need its task: the
// group-major input numbering, the channel descriptor's defaults, the
// multi-pass and multi-step bookkeeping, the scheduled back-end output
// enables, the warp-matrix wait and the processed-frame record. The filter
// runs them on its own task; they take no locks.
//
// Values the host or a peer filter hands in (pass and step modes, pass and
// step indices, bracket indices, face counts, synchronisation lists) index
// fixed tables: out-of-range values are taken as 0 or clamped, with an
// "ALGO ERR: " line, instead of reading past the tables.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace algoctl {

constexpr uint32_t kInputsPerGroup = 15, kInputGroups = 2;
constexpr uint32_t kPassModes = 5, kStepModes = 6, kMaxPasses = 5;
constexpr uint8_t kPassCount[kPassModes] = {1, 2, 5, 3, 4};
constexpr uint8_t kStepCount[kStepModes] = {1, 9, 2, 3, 2, 3};
constexpr uint32_t kMaxFaces = 11, kMaxSyncEntries = 4, kBrackets = 21, kOutputFlags = 6;
// Required-input bits of a pass.
constexpr int32_t kNeedLTM = 1 << 0, kNeedAWB = 1 << 1, kNeedToneCurve = 1 << 3;

// Flat input index of (channel, group, input) with N channels, and back.
uint32_t InputIndex(uint32_t channel, uint32_t group, uint32_t input, uint32_t channels);
uint32_t InputChannel(uint32_t index, uint32_t channels);
uint32_t InputGroup(uint32_t index, uint32_t channels);

// The inputs a channel start opens itself (every group but the last) and
// the first flat index of the channel in the last group, which the start
// command carries.
struct sChannelInputs {
    uint32_t first, count;  // flat inputs first .. first + count - 1 (count 0: none)
    uint32_t lastGroupFirst;
};
sChannelInputs ChannelStartInputs(uint32_t channel, uint32_t channels, uint32_t groups);

// Table entries a frame may name, made safe for indexing (logged when not).
uint32_t PassModeOf(uint32_t mode);
uint32_t StepModeOf(uint32_t mode);
uint32_t PassIndexOf(uint32_t mode, uint32_t index);
uint32_t StepIndexOf(uint32_t mode, uint32_t index);
uint32_t BracketIndexOf(uint32_t index);
uint32_t FaceCountOf(uint32_t count);
// Entries of a synchronisation list that may be used: at most 4, and none
// naming a channel at or past `channels` (the first such entry ends it).
uint32_t SyncEntriesOf(uint32_t count, const uint16_t* channelOfEntry, uint32_t channels);

// The per-channel state these rules keep.
struct sAlgoControlChDescr {
    uint64_t channel;
    // Engine request of the current pass.
    void* resource;
    int32_t requestIndex, requestCopy;
    // Multi-pass.
    uint32_t mpMode;
    uint16_t passIndex;
    int32_t mpFrame, wbFrame;
    int32_t requiredMask, receivedMask;
    bool mpRequested, wbReused, mpActive;
    // Multi-step.
    uint32_t msMode;
    uint8_t stepIndex;
    int32_t msFrame;
    bool msRequested, msActive;
    // Step gate: active, steps still allowed.
    bool gateActive;
    uint8_t gateSteps;
    // Kept white balance (frame number, tag); reflow lock.
    int32_t keptWbFrame, keptWbTag;
    bool reflowLock, ltmForLastPass, extraStats, inSyncPair;
    // Processed-frame record flag bytes.
    uint8_t outputFlags[kOutputFlags];
    uint8_t outputSelector;  // 2 bits
    bool outputBit;
    int32_t deferredAckFrame;
    float interCameraScale[4];
    // Back-end outputs 0..2 and colour processing: enabled, pending, due frame.
    bool outEnable[3], outPending[3], bothOn, outChanged;
    uint32_t outDue[3];
    bool clrEnable, clrPending, clrChanged;
    uint32_t clrDue;
    // The current frame's output-mode word (FrameModeWord; the capture's
    // record carries none of its own, so it starts from 0).
    uint32_t frameModeWord;
    // Options.
    bool tfEnabled;
    uint8_t bracketCount;
    // A synchronised pair's primary role and the ramp of its blending
    // after a role change (0-1024), and whether distortion correction
    // applies to the current pass.
    bool primaryRole, roleChanged, gdcOnPass;
    // The CAR stage corrects the current frame (its set-up decides; the
    // host metadata reports it).
    bool carThisFrame;
    uint32_t blendWeight, blendStep, roleChangeFrame;
    // Whether the preview frame carries the extra side output, the last
    // preview frame's answer and whether this frame's differs from it.
    uint32_t sideOutput, sideOutputPrevious;
    bool sideOutputChanged;
};

// The defaults a channel returns to (the fields above).
void ParamReset(sAlgoControlChDescr& d, uint64_t channel);
// At a stream's stop: the per-stream part of those defaults (no pass or
// step under way, the engine request left to the stop's own release, the
// output flags, full blending and the primary role,
// no deferred acknowledgement or kept white balance); the channel's
// configuration (pair membership, blend step, options) stays.
void StreamStopReset(sAlgoControlChDescr& d);

// Fills the required-input table (5 modes x 5 passes).
void SetMultiPassDataDependency(int32_t table[kPassModes][kMaxPasses]);
void MultiPassInfoInit(sAlgoControlChDescr& d, int32_t table[kPassModes][kMaxPasses], uint32_t mode, int32_t frame,
                       bool startAtPass0, bool keepOwnAwb, int32_t wbFrame);
void MultiStepInfoInit(sAlgoControlChDescr& d, uint32_t mode, int32_t frame, bool hrStep);
// At the start of a pass: the next pass's needs, nothing received yet.
void ChannelMultiPassProcessInit(sAlgoControlChDescr& d, const int32_t table[kPassModes][kMaxPasses]);

// After a pass or step is output: where the frame stands and what comes
// next (event 8 next step, 7 next pass, 0 none).
struct sPassStepOutcome {
    bool lastStep, complete;
    int event;
};
// Whether the pass or step being output ends its frame.
bool FrameCompletes(const sAlgoControlChDescr& d);
sPassStepOutcome PassStepAdvance(sAlgoControlChDescr& d, int32_t table[kPassModes][kMaxPasses], uint32_t framePassMode);

// At each pass: the primary role follows the frame's primary flag (frame
// 0 takes it without a change); in a pair a change restarts the blending
// ramp, which then rises by the step per frame to 1024; out of a pair the
// weight is 1024.
void PairRoleUpdate(sAlgoControlChDescr& d, int32_t frame, bool primary);
// The frame's optional-block flags (the output flag bytes): all on, the
// fifth the primary role and the last off; with the pipeline decimation in
// use and past frame 0, each from its decimation slot (5, 7, 6, 20 and,
// for a primary frame, 11 for the last two). A pair's primary frame never
// runs the second. A multi-pass frame's pass has all but the last on, the
// last slot 11's on a primary preview. `ready(slot)` asks the decimation.
struct sBlockFlagFrame {
    bool decimation, multiPass, still, primary;
    uint32_t frameNumber;
};
template <typename Ready>
void BlockFlagsInit(sAlgoControlChDescr& d, const sBlockFlagFrame& f, Ready&& ready) {
    uint8_t* b = d.outputFlags;
    const bool decimated = f.decimation && f.frameNumber != 0;
    for (uint32_t i = 0; i < kOutputFlags - 1; ++i) b[i] = 1;
    b[kOutputFlags - 1] = 0;
    if (f.multiPass) {
        if (decimated && !f.still && d.primaryRole) b[5] = ready(11u) ? 1 : 0;
        return;
    }
    b[4] = d.primaryRole ? 1 : 0;
    if (decimated) {
        static constexpr uint32_t kSlots[4] = {5, 7, 6, 20};
        for (uint32_t i = 0; i < 4; ++i) b[i] = ready(kSlots[i]) ? 1 : 0;
        if (f.primary) b[4] = b[5] = ready(11u) ? 1 : 0;
    }
    if (d.inSyncPair && f.primary) b[1] = 0;
}
// The preview side output: a preview frame of more than 10 buffers with
// its buffer 10 carries it unless the frame's side-output mode is 1 (none);
// the change is against the last preview frame's answer. A still frame has
// none, and leaves the previews' history as it is.
constexpr uint32_t kSideOutputBuffer = 10, kSideOutputModeNone = 1;
void PreviewSideOutputUpdate(sAlgoControlChDescr& d, bool still, uint64_t bufferCount, bool bufferTenPresent,
                             uint32_t sideOutputMode);
// Distortion correction applies with a calibration and the frame's
// tile-GDC flag (the second for stills); in multi-pass modes 1-4 only on
// the mode's distortion pass.
bool GdcOnPass(bool calibration, bool previewFlag, bool stillFlag, bool still, const sAlgoControlChDescr& d);

// Scheduled enables of the back-end outputs, for the frame's output-schedule
// frame number.
void OutputEnableControl(sAlgoControlChDescr& d, uint32_t frame);

// Whether a preview frame that expects a warp matrix may go: with its
// matrix, when `go` holds; without, once four frames wait (default matrix).
bool WarpMatrixRule(bool expectsMatrix, bool matrixPresent, uint32_t previewQueued, bool go);

// The processed-frame record (40 bytes) that travels with every output entry.
struct sAlgoControlProcessedFrame {
    uint8_t bytes[40];
};
struct sRecordInput {
    uint16_t requestIndex;
    const uint8_t* frameExtra;  // the input frame's extra data (at least 39 bytes)
    uint8_t frameKind;          // 2 still
    uint8_t flagByte;           // bit 5 of the channel's preview (or still) flag byte is used
};
void FillProcessedFrameRecord(const sAlgoControlChDescr& d, const sRecordInput& in, sAlgoControlProcessedFrame& r);
// The histogram-thumbnail summary of a processed frame (record bytes
// 12-35): the flags (bits 0-5 thumbnails 0-5, bit 6 the global and bit 7
// the local histogram), the thumbnail down-sampling, the thumbnail and
// local-tone-map regions' sizes, the configuration word and two values.
struct sHithSummary {
    uint8_t flags, downX, downY;
    uint16_t thumbnailWidth, thumbnailHeight, ltmWidth, ltmHeight;
    uint64_t config;
    uint16_t values[2];
};
void FillHithSummary(const sHithSummary& h, sAlgoControlProcessedFrame& r);

// A frame may join its input queue while the queue holds fewer than its
// depth and the entry pool has an entry; else "Input queue full" and the
// frame is refused.
bool AdmitFrame(uint32_t queued, uint32_t depth, bool entryFree, uint64_t channel, uint32_t frame, bool still);

// The multi-step mode of a frame entering the filter (before the
// pyramid rule and the channel's own switch).
struct sStepChoice {
    uint32_t mode;
    bool hrStep;
};
sStepChoice ChooseStepMode(bool hr, bool vhdr, bool gdc);
// The frame's pass word (bits 0-3 count, 12-15 mode) and step word (bits
// 0-3 count, 8-10 mode) for its modes.
uint32_t PassWordFor(uint32_t passMode);
uint16_t StepWordFor(uint32_t stepMode);
// The tag a synchronised frame puts into its kind's FIFO.
uint32_t SyncFifoTag(uint32_t syncWord, uint8_t metaChannel, uint64_t channel, bool primary);

// The filter-wide sync-output switch a frame of `channel` leaves for the
// preview and still flows: channels 2 and 3 follow their own synchronised
// delivery (a frame marked no-synchronisation turns it off); the others
// need the depth engine on channel 0 and on channel 1 or 4, per kind
// (`pde...` indexed by channel, 0 to 4).
struct sSyncSwitch {
    bool preview, still;
};
sSyncSwitch SyncOutputSwitch(uint64_t channel, bool syncDelivery, bool noSync, const bool pdePreview[5],
                             const bool pdeStill[5]);
// A frame's output-mode word: without the colour-processing output only 4
// stays (else 0); with it 3 when back-end output 0 or 1 is on, else 2.
uint32_t FrameModeWord(uint32_t word, bool clrActive, bool out0, bool out1);

// The gain words of a frame's tuning (8.8 gains g1..g3 16-bit, g4 32-bit).
struct sTuningGains {
    uint32_t overall, second, hrGain, scale;
};
sTuningGains TuningGains(uint16_t g1, uint16_t g2, uint16_t g3, uint32_t g4, bool hr, uint16_t hrRatio,
                         uint16_t levelWord, uint32_t frameLevel, uint16_t pedestal);

// The start-of-frame decision for a frame that starts unsynchronised
// (synchronisation kind 0 or 1, or multi-sensor control off).
struct sFrameStart {
    bool still;
    bool deferralOption;  // the channel's
    uint32_t previewQueued;
    bool deferFlag;       // the frame's deferral flag
    uint32_t deferValue;  // and its value
    bool vhdrExpects, vhdrMatricesPresent;
    bool tfEnabled, tfExpects, tfMatrixPresent;
    bool holdQueueEmpty;  // of the frame's kind
    int debugLevel;
};
bool StartOfFrameUnsynchronised(const sFrameStart& f, uint32_t frame, uint64_t channel);
// The decision for a frame that starts synchronised (kind 2 or more with
// multi-sensor control on). Channels are bytes, 255 none.
constexpr uint8_t kNoSyncChannel = 255;
struct sSyncFrameStart {
    uint8_t kind;        // bits 24-27 of the synchronisation word
    bool primary;        // the frame's
    bool inPair;         // the channel is in a synchronised pair
    uint8_t lastSynced;  // the last synchronised channel of the frame's kind
    uint8_t recordedPrimary;
    bool partnerAhead;  // a preview frame's tag is newer than its partner's last sent
    uint32_t stillDone;
    bool headOther;  // the hold queue's head belongs to another channel
};
bool StartOfFrameSynchronised(const sFrameStart& f, const sSyncFrameStart& s, uint32_t frame, uint64_t channel);
// Whether 24-bit tag `tag` comes after `last` (modulo the tag's range).
bool SyncTagNewer(uint32_t tag, uint32_t last);
// Whether a frame feeds the image pyramid (its decimation slots' answers).
bool OkToGeneratePyramid(bool slot25, bool slot23, bool slot22, bool pyramidOption);
// The temporal filter's gain and consistency weight of a frame.
struct sTemporalWeights {
    float gain, weight;
};
sTemporalWeights TemporalWeights(bool preview, bool warpUse, bool knobAnswered, bool tfOn, float previousScale,
                                 float currentScale);

// The channel's multi-pass and multi-step lines of the filter's report.
void PassStepInfoPrint(int (*out)(const char*, ...), const sAlgoControlChDescr& d);

}  // namespace algoctl
