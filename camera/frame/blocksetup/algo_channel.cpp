/*
 * Tracks how a channel's frame moves through its passes and steps, and decides when a queued frame
 * may start. MultiPassInfoInit and MultiStepInfoInit set a frame up in the channel descriptor,
 * ChannelMultiPassProcessInit loads what the following pass needs, and PassStepAdvance moves on
 * and resets the state once FrameCompletes holds. The dependency table belongs to the caller:
 * SetMultiPassDataDependency has to fill it first, and MultiPassInfoInit rewrites some of its
 * cells for the frame at hand. Around these stand helpers that clamp indices, pack record and tag
 * words, and derive gains and weights.
 */
#include "camera/frame/blocksetup/algo_channel.h"

#include <string.h>

#include "framework/log/logger.h"
#include "framework/object/dbg_base.h"

namespace algoctl {

namespace {

constexpr uint32_t kPreviewQueuedForDefaultMatrix = 4;

uint32_t Refuse(const char* what, uint32_t value, uint32_t taken) {
    CLogger::Print("ALGO ERR: %s %u out of range, taking %u\n", what, value, taken);
    return taken;
}

// True while at least one required bit has not arrived; received bits that nobody asked for are
// ignored.
bool Missing(int32_t required, int32_t received) { return (required & ~received) != 0; }

// The pass that follows pass p of the channel's frame.
uint32_t NextPass(const sAlgoControlChDescr& d, uint32_t p) {
    // Pass numbers can skip. In mode 2 without extraStats pass 0 is followed by 2, and with
    // ltmForLastPass pass 2 is followed by 4. The result can lie past the last pass, so callers
    // compare it with kMaxPasses before using it as a table index.
    if (d.mpMode == 2 && p == 0) return d.extraStats ? 1 : 2;
    if (d.mpMode == 4 && p == 0 && !d.extraStats) return 2;
    if (d.mpMode == 2 && p + 1 == 3 && d.ltmForLastPass) return 4;
    return p + 1;
}

void EndMultiStep(sAlgoControlChDescr& d) {
    // MultiStepInfoInit can raise msActive but does not lower it, so the flag has to be dropped
    // here.
    d.msActive = false;
    MultiStepInfoInit(d, 0, -1, false);
}

}  // namespace

uint32_t InputIndex(uint32_t channel, uint32_t group, uint32_t input, uint32_t channels) {
    // Inputs lie group by group, and channel by channel within a group. With 4 channels, channel 1
    // of group 1 owns block 1 + 1 * 4 = 5, which starts at 5 * kInputsPerGroup. InputChannel and
    // InputGroup undo this and return 0 for zero channels instead of dividing by it.
    return input + (channel + group * channels) * kInputsPerGroup;
}
uint32_t InputChannel(uint32_t index, uint32_t channels) {
    return channels ? (index % (channels * kInputsPerGroup)) / kInputsPerGroup : 0;
}
uint32_t InputGroup(uint32_t index, uint32_t channels) { return channels ? index / (channels * kInputsPerGroup) : 0; }

sChannelInputs ChannelStartInputs(uint32_t channel, uint32_t channels, uint32_t groups) {
    const uint32_t last = groups ? groups - 1 : 0;
    sChannelInputs s{};
    s.lastGroupFirst = InputIndex(channel, last, 0, channels);
    // Every group but the last; with groups of channel-major blocks, only
    // group 0 of two lies before the last one here.
    if (groups > 1) s.first = InputIndex(channel, 0, 0, channels), s.count = kInputsPerGroup * (groups - 1);
    return s;
}

// A mode out of range is logged and becomes mode 0, while an index out of range becomes the last
// valid one. The code below passes descriptor values through these functions before indexing the
// count tables with them.
uint32_t PassModeOf(uint32_t mode) { return mode < kPassModes ? mode : Refuse("multi-pass mode", mode, 0); }
uint32_t StepModeOf(uint32_t mode) { return mode < kStepModes ? mode : Refuse("multi-step mode", mode, 0); }
uint32_t PassIndexOf(uint32_t mode, uint32_t index) {
    const uint32_t count = kPassCount[PassModeOf(mode)];
    return index < count ? index : Refuse("pass index", index, count - 1);
}
uint32_t StepIndexOf(uint32_t mode, uint32_t index) {
    const uint32_t count = kStepCount[StepModeOf(mode)];
    return index < count ? index : Refuse("step index", index, count - 1);
}
uint32_t BracketIndexOf(uint32_t index) {
    return index < kBrackets ? index : Refuse("bracket index", index, kBrackets - 1);
}
uint32_t FaceCountOf(uint32_t count) { return count <= kMaxFaces ? count : Refuse("face count", count, kMaxFaces); }

uint32_t SyncEntriesOf(uint32_t count, const uint16_t* channelOfEntry, uint32_t channels) {
    // The list is cut at the first entry naming a channel out of range, and the entries before it
    // are kept: channels 0, 1, 9 against 4 channels give 2. A null array with a non-zero count
    // gives 0.
    const uint32_t n = count <= kMaxSyncEntries ? count : Refuse("sync list length", count, kMaxSyncEntries);
    for (uint32_t i = 0; i < n; ++i)
        if (!channelOfEntry || channelOfEntry[i] >= channels) return Refuse("sync list channel entry", i, i);
    return n;
}

namespace {
// The pair's blending: full weight, and the weight added per frame after a
// role change (eight frames to full; no command sets it).
constexpr uint32_t kFullBlend = 1024, kBlendStep = 128;
}  // namespace

void ParamReset(sAlgoControlChDescr& d, uint64_t channel) {
    memset(&d, 0, sizeof d);
    d.channel = channel;
    // Frame 0 is a real frame, so -1 stands for no frame. These fields must be set after the
    // memset, which would otherwise leave them naming frame 0.
    d.requestIndex = d.requestCopy = -1;
    d.mpFrame = d.wbFrame = d.msFrame = -1;
    d.keptWbFrame = d.keptWbTag = -1;
    static constexpr uint8_t kFlags[kOutputFlags] = {1, 1, 1, 1, 1, 0};
    memcpy(d.outputFlags, kFlags, sizeof kFlags);
    d.deferredAckFrame = -1;
    for (float& s : d.interCameraScale) s = 1.0f;
    d.primaryRole = true;
    d.blendWeight = kFullBlend, d.blendStep = kBlendStep;
}

void StreamStopReset(sAlgoControlChDescr& d) {
    static constexpr uint8_t kFlags[kOutputFlags] = {1, 1, 1, 1, 1, 0};
    // Unlike ParamReset, this leaves the channel number, pair membership, camera scales and blend
    // step as they are.
    d.requestCopy = -1;
    d.mpMode = 0, d.passIndex = 0, d.requiredMask = d.receivedMask = 0;
    d.mpFrame = -1;
    d.mpActive = d.mpRequested = d.msActive = d.msRequested = false;
    memcpy(d.outputFlags, kFlags, sizeof kFlags);
    d.outputSelector = 0, d.outChanged = false;
    d.blendWeight = kFullBlend, d.roleChangeFrame = 0;
    d.primaryRole = true, d.roleChanged = false;
    d.deferredAckFrame = -1;
    d.keptWbFrame = -1;
    d.sideOutput = d.sideOutputPrevious = 0, d.sideOutputChanged = false;
}

void PairRoleUpdate(sAlgoControlChDescr& d, int32_t frame, bool primary) {
    if (frame == 0) {
        // The first frame just adopts its role, so it does not count as a change and starts no
        // blend.
        d.primaryRole = primary, d.roleChanged = false;
    } else {
        d.roleChanged = d.primaryRole != primary;
        d.primaryRole = primary;
    }
    if (!d.inSyncPair) {
        d.blendWeight = kFullBlend;
        return;
    }
    if (d.roleChanged) d.blendWeight = 0, d.roleChangeFrame = static_cast<uint32_t>(frame);
    if (d.blendWeight < kFullBlend) {
        // The frame of the change already counts as one step: with a step of 128, a change at
        // frame 10 gives 128 there, 256 at frame 11 and the full 1024 at frame 17. The 64-bit
        // product keeps a long gap between frames from overflowing.
        const uint64_t w = uint64_t{d.blendStep} * (static_cast<uint32_t>(frame) - d.roleChangeFrame + 1u);
        d.blendWeight = w < kFullBlend ? static_cast<uint32_t>(w) : kFullBlend;
    }
}

void PreviewSideOutputUpdate(sAlgoControlChDescr& d, bool still, uint64_t bufferCount, bool bufferTenPresent,
                             uint32_t sideOutputMode) {
    if (still) {
        // sideOutputPrevious is left alone on a still, so the next preview is compared with the
        // last preview and not with the still.
        d.sideOutput = 0;
        return;
    }
    d.sideOutput = bufferCount > kSideOutputBuffer && bufferTenPresent && sideOutputMode != kSideOutputModeNone;
    d.sideOutputChanged = d.sideOutput != d.sideOutputPrevious;
    d.sideOutputPrevious = d.sideOutput;
}

bool GdcOnPass(bool calibration, bool previewFlag, bool stillFlag, bool still, const sAlgoControlChDescr& d) {
    const bool on = calibration && (still ? stillFlag : previewFlag);
    if (!d.mpActive) return on;
    // The pass of each multi-pass mode that runs the distortion correction.
    static constexpr int32_t kGdcPass[kPassModes] = {-1, 1, 4, 1, 3};
    const uint32_t mode = PassModeOf(d.mpMode);
    if (mode == 0) return on;
    return on && static_cast<int32_t>(PassIndexOf(mode, d.passIndex)) == kGdcPass[mode];
}

// A cell holds the mask of data that must have arrived before that pass of that mode can run; 0
// means it waits for nothing. Cells [2][4] and [4][2] are only starting values, which
// MultiPassInfoInit replaces according to the channel's state.
void SetMultiPassDataDependency(int32_t table[kPassModes][kMaxPasses]) {
    memset(table, 0, sizeof(int32_t) * kPassModes * kMaxPasses);
    table[2][2] = kNeedAWB, table[2][3] = kNeedLTM, table[2][4] = kNeedToneCurve;
    table[3][2] = kNeedLTM;
    table[4][2] = 0, table[4][3] = kNeedLTM;
}

void MultiPassInfoInit(sAlgoControlChDescr& d, int32_t table[kPassModes][kMaxPasses], uint32_t mode, int32_t frame,
                       bool startAtPass0, bool keepOwnAwb, int32_t wbFrame) {
    mode = PassModeOf(mode);
    d.mpMode = mode, d.mpFrame = frame, d.wbFrame = wbFrame;
    d.mpRequested = frame != -1;
    // Mode 0 with a valid frame is requested but not active, so it takes no part in pass counting.
    d.mpActive = d.mpRequested && mode != 0;
    d.receivedMask = 0, d.resource = nullptr, d.requestCopy = -1, d.wbReused = false;
    uint32_t first = 0;
    if (mode == 4) {
        // Mode 4 waits for AWB at pass 2 only if the kept white balance is older than this frame
        // or absent. A kept frame 7 at frame 8 gives a reflow, a kept frame 8 does not.
        const bool reflow = keepOwnAwb && !d.reflowLock && (d.keptWbFrame < frame || d.keptWbFrame == -1);
        table[4][2] = reflow ? kNeedAWB : 0;
        if (keepOwnAwb && !d.reflowLock && !reflow &&
            ((d.keptWbFrame > frame && !d.inSyncPair) || (d.inSyncPair && d.keptWbTag > wbFrame)))
            CLogger::Print("Reflow: ch %zu is using awb from frame %u instead this frame %u awb\n",
                           static_cast<size_t>(d.channel), static_cast<unsigned>(d.keptWbFrame),
                           static_cast<unsigned>(frame));
        first = startAtPass0 ? 0 : d.extraStats && reflow ? 1 : 2;
    } else if (mode == 3) {
        first = startAtPass0 ? 0 : 1;
    } else if (mode == 2) {
        first = startAtPass0 ? 0 : d.extraStats ? 1 : 2;
        // White balance for this frame is already held, matched by frame number or by tag. Pass 1
        // is then skipped and AWB marked as received, so pass 2 has nothing to wait for. A start
        // at pass 0 only records wbReused, which ChannelMultiPassProcessInit reads.
        if (d.keptWbFrame == frame || (wbFrame != -1 && d.keptWbTag == wbFrame)) {
            if (first == 1) first = 2;
            if (first == 1 || first == 2) d.receivedMask = kNeedAWB;
            d.wbReused = true;
        }
        table[2][4] = d.ltmForLastPass ? kNeedLTM : kNeedToneCurve;
    }
    d.passIndex = static_cast<uint16_t>(first);
    // This read must follow the table updates above, since they can change the very cell that is
    // looked up.
    d.requiredMask = table[mode][first];
}

void MultiStepInfoInit(sAlgoControlChDescr& d, uint32_t mode, int32_t frame, bool hrStep) {
    mode = StepModeOf(mode);
    d.msMode = mode;
    // Modes 3 and 5 begin at step 1 unless hrStep is set, which leaves step 0 out.
    d.stepIndex = !hrStep && (mode == 3 || mode == 5) ? 1 : 0;
    d.msFrame = frame;
    d.msRequested = frame != -1;
    if (d.msRequested && mode != 0) d.msActive = true;
}

void ChannelMultiPassProcessInit(sAlgoControlChDescr& d, const int32_t table[kPassModes][kMaxPasses]) {
    const uint32_t mode = PassModeOf(d.mpMode);
    const uint32_t next = NextPass(d, PassIndexOf(mode, d.passIndex));
    // The mask loaded belongs to the pass after the current one, so its data can be collected
    // while the current pass runs. It is 0 when no pass follows within the table, or when mode 2
    // leaves pass 0 with white balance already held.
    d.requiredMask = next < kMaxPasses && !(mode == 2 && d.passIndex == 0 && d.wbReused) ? table[mode][next] : 0;
    d.receivedMask = 0;
}

bool FrameCompletes(const sAlgoControlChDescr& d) {
    const uint32_t pm = PassModeOf(d.mpMode), sm = StepModeOf(d.msMode);
    const uint32_t pass = PassIndexOf(pm, d.passIndex), step = StepIndexOf(sm, d.stepIndex);
    // An inactive dimension counts as finished, so a plain frame completes at once; with both
    // active, the last step of the last pass is needed.
    return (!d.msActive || step + 1 == kStepCount[sm]) && (!d.mpActive || pass + 1 == kPassCount[pm]);
}

sPassStepOutcome PassStepAdvance(sAlgoControlChDescr& d, int32_t table[kPassModes][kMaxPasses],
                                 uint32_t framePassMode) {
    const uint32_t pm = PassModeOf(d.mpMode), sm = StepModeOf(d.msMode);
    const uint32_t pass = PassIndexOf(pm, d.passIndex), step = StepIndexOf(sm, d.stepIndex);
    sPassStepOutcome o{};
    // Both results are taken before any state changes, because the resets below overwrite the
    // modes and indices they depend on.
    o.lastStep = !d.msActive || step + 1 == kStepCount[sm];
    o.complete = FrameCompletes(d);
    if (o.complete) {
        if (d.mpActive) MultiPassInfoInit(d, table, 0, -1, false, false, -1);
        if (d.msActive) EndMultiStep(d);
        return o;
    }
    bool nextStep = false;
    if (d.msActive) {
        // Steps are nested inside passes, so finishing the steps lets the pass move on below. The
        // mode 2 case ends the steps early while lastStep is still false, which leaves the pass
        // index where it is.
        if (o.lastStep || (sm == 2 && step == 0 && PassModeOf(framePassMode) == 4)) {
            EndMultiStep(d);
        } else {
            d.stepIndex = static_cast<uint8_t>(step + 1);
            nextStep = true;
        }
    }
    if (o.lastStep && d.mpActive) d.passIndex = static_cast<uint16_t>(NextPass(d, pass));
    if (nextStep) {
        if (!d.gateActive) o.event = 8;
        else if (d.gateSteps > 0) o.event = 8, --d.gateSteps;
        return o;
    }
    if (d.mpActive) {
        const int32_t need = d.passIndex < kMaxPasses ? table[pm][d.passIndex] : 0;
        // Event 7 is given only when everything the new pass needs has arrived. Otherwise the
        // event stays 0 and requiredMask records what is being waited for.
        if (!Missing(need, d.receivedMask)) o.event = 7;
        d.requiredMask = need;
    }
    return o;
}

void OutputEnableControl(sAlgoControlChDescr& d, uint32_t frame) {
    for (int i = 0; i < 3; ++i) {
        // A pending switch takes effect at the first frame at or past its due frame, so a skipped
        // frame number does not lose it. If output 0 is due at 10 and output 1 at 12, bothOn
        // becomes true at 12.
        if (!d.outPending[i] || frame < d.outDue[i]) continue;
        d.outEnable[i] = true, d.outPending[i] = false, d.outChanged = true;
        d.bothOn = i == 0 ? d.outEnable[1] : i == 1 ? d.outEnable[0] : d.outEnable[0] && d.outEnable[1];
    }
    if (d.clrPending && frame >= d.clrDue) d.clrEnable = true, d.clrPending = false, d.clrChanged = true;
}

bool WarpMatrixRule(bool expectsMatrix, bool matrixPresent, uint32_t previewQueued, bool go) {
    if (!expectsMatrix) return go;
    if (go && matrixPresent) return true;
    // The queue limit overrides go as well as a missing matrix: with 3 previews queued the frame
    // waits, with 4 it starts regardless.
    return previewQueued >= kPreviewQueuedForDefaultMatrix;
}

void FillProcessedFrameRecord(const sAlgoControlChDescr& d, const sRecordInput& in, sAlgoControlProcessedFrame& r) {
    // The whole record is cleared here, so FillHithSummary has to run afterwards or its bytes are
    // lost.
    memset(&r, 0, sizeof r);
    const uint8_t* x = in.frameExtra;
    memcpy(r.bytes, &in.requestIndex, 2);
    memcpy(r.bytes + 4, x, 4);
    memcpy(r.bytes + 8, x + 4, 2);
    memcpy(r.bytes + 10, x + 6, 2);
    // Bytes 12-35 are the histogram-thumbnail summary (FillHithSummary).
    if (d.mpActive) r.bytes[36] = static_cast<uint8_t>((d.mpMode & 0xF) | (d.passIndex & 0xF) << 4);
    if (d.msActive) r.bytes[37] = static_cast<uint8_t>((d.msMode & 0xF) | (d.stepIndex & 0xF) << 4);
    // Bit 2 is the inverse of bit 2 in the extra byte. An extra byte of 1 with outputBit set,
    // frame kind 2 and selector 1 gives 1 + 2 + 4 + 16 + 64 = 0x57.
    r.bytes[38] = static_cast<uint8_t>((x[38] & 1) | (d.outputBit ? 2 : 0) | (x[38] & 4 ? 0 : 4) |
                                       (in.frameKind & 7) << 3 | (d.outputSelector & 3) << 6);
    uint8_t flags = 0;
    for (uint32_t i = 0; i < kOutputFlags; ++i)
        if (d.outputFlags[i]) flags |= static_cast<uint8_t>(1u << i);
    if (in.flagByte & 0x20) flags |= 0x40;
    r.bytes[39] = flags;
}

// 12 flags, 13-14 down-sampling, 16-23 the two regions' sizes, 24-31 the
// word, 32-35 the values (byte 15 stays 0).
void FillHithSummary(const sHithSummary& h, sAlgoControlProcessedFrame& r) {
    uint8_t* b = r.bytes;
    b[12] = h.flags, b[13] = h.downX, b[14] = h.downY, b[15] = 0;
    const uint16_t sizes[4] = {h.thumbnailWidth, h.thumbnailHeight, h.ltmWidth, h.ltmHeight};
    memcpy(b + 16, sizes, sizeof sizes);
    memcpy(b + 24, &h.config, sizeof h.config);
    memcpy(b + 32, h.values, sizeof h.values);
}

bool AdmitFrame(uint32_t queued, uint32_t depth, bool entryFree, uint64_t channel, uint32_t frame, bool still) {
    // The message is the same whether the queue has reached its depth or the entry is still in
    // use.
    if (queued < depth && entryFree) return true;
    CLogger::Print("Input queue full,ch=%ld,frame=%d,still=%d\n", static_cast<long>(channel), static_cast<int>(frame),
                   still ? 1 : 0);
    return false;
}

sStepChoice ChooseStepMode(bool hr, bool vhdr, bool gdc) {
    // The order sets the priority: hr wins over vhdr, and vhdr without hr gives mode 4 whatever
    // gdc says.
    if (hr) return gdc ? sStepChoice{5, false} : sStepChoice{2, true};
    if (vhdr) return {4, false};
    return {gdc ? 5u : 0u, false};
}

uint32_t PassWordFor(uint32_t passMode) {
    const uint32_t m = PassModeOf(passMode);
    // The pass count fills the low bits and the mode starts at bit 12, so a count of 5 in mode 2
    // reads 0x2005. StepWordFor does the same with the mode at bit 8.
    return kPassCount[m] | m << 12;
}

uint16_t StepWordFor(uint32_t stepMode) {
    const uint32_t m = StepModeOf(stepMode);
    return static_cast<uint16_t>(kStepCount[m] | m << 8);
}

uint32_t SyncFifoTag(uint32_t syncWord, uint8_t metaChannel, uint64_t channel, bool primary) {
    const uint32_t tag = syncWord & 0xFFFFFF;
    // The low 24 bits carry the sync tag and the top byte a channel number. Channel 1, and channel
    // 0 when not primary, get the other number of the pair: metaChannel 1 gives 0, anything else
    // gives 1.
    if (channel == 1 || (channel == 0 && !primary)) return tag | (metaChannel != 1 ? 1u : 0u) << 24;
    return tag | uint32_t{metaChannel} << 24;
}

sSyncSwitch SyncOutputSwitch(uint64_t channel, bool syncDelivery, bool noSync, const bool pdePreview[5],
                             const bool pdeStill[5]) {
    if (channel == 2 || channel == 3) {
        const bool on = syncDelivery && !noSync;
        return {on, on};
    }
    return {pdePreview[0] && (pdePreview[1] || pdePreview[4]), pdeStill[0] && (pdeStill[1] || pdeStill[4])};
}

uint32_t FrameModeWord(uint32_t word, bool clrActive, bool out0, bool out1) {
    // Without clr only the word 4 is passed through, and other values become 0.
    if (!clrActive) return word == 4 ? 4 : 0;
    return out0 || out1 ? 3 : 2;
}

sTuningGains TuningGains(uint16_t g1, uint16_t g2, uint16_t g3, uint32_t g4, bool hr, uint16_t hrRatio,
                         uint16_t levelWord, uint32_t frameLevel, uint16_t pedestal) {
    sTuningGains t{};
    // Each 256 in g2, g3 and g4 stands for a factor of 1.0, so g1 = 512 with the rest at 256 gives
    // 512. The result is capped because converting a float too large for 32 bits is undefined.
    const float overall = static_cast<float>(g1) * (static_cast<float>(g2) / 256.0f) *
                          (static_cast<float>(g3) / 256.0f) * (static_cast<float>(g4) / 256.0f);
    t.overall = overall >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(overall);
    t.second = static_cast<uint32_t>((static_cast<uint64_t>(g4) * g3) / 256);
    // The HR ratio (4.12) truncated to 8.8, as a 12.20 factor.
    const uint32_t a = hr ? static_cast<uint32_t>(hrRatio >> 4) << 12 : 0x100000u;
    // Signed 64-bit arithmetic lets the span go negative instead of wrapping. With level word 0,
    // frame level 0 and pedestal 4095 the span is 61440, so u is 3805, scale 237 and, without hr,
    // hrGain 275.
    const int64_t span = static_cast<int64_t>(static_cast<uint16_t>(levelWord ^ 0xFFFF)) - frameLevel - pedestal;
    // A level at or below the pedestal (no span) gives no scale rather than a division by 0.
    const uint32_t u = span <= 0 ? 0 : static_cast<uint32_t>(0xDEFF000 / span);
    t.hrGain = u ? a / u : 0;
    t.scale = u / 16;
    return t;
}

namespace {

// A frame with matrix needs waits for them until 4 frames queue, then goes
// with the default; any other goes when `go` holds.
bool WarpMatrixRule(const sFrameStart& f, bool go, uint32_t frame, uint64_t channel) {
    const bool vhdr = !f.still && f.vhdrExpects, tf = !f.still && f.tfEnabled && f.tfExpects;
    if (!vhdr && !tf) return go;
    // When both kinds of matrix are expected, only the vHDR ones are looked at.
    const bool present = vhdr ? f.vhdrMatricesPresent : f.tfMatrixPresent;
    if (go && present) return true;
    if (f.previewQueued < kPreviewQueuedForDefaultMatrix) return false;
    if (f.debugLevel >= kDbgLevelWarning)
        CLogger::Print(vhdr ? "vHDR matrix is not ready!! use the default one frame=%d,ch=%ld\n"
                            : "TF matrix is not ready!! use the default one frame=%d,ch=%ld\n",
                       static_cast<int>(frame), static_cast<long>(channel));
    return true;
}

bool MatrixNeeds(const sFrameStart& f) { return !f.still && (f.vhdrExpects || (f.tfEnabled && f.tfExpects)); }

}  // namespace

bool StartOfFrameUnsynchronised(const sFrameStart& f, uint32_t frame, uint64_t channel) {
    constexpr uint32_t kDeferQueued = 3, kDeferValue = 51200;
    const bool deferred =
        f.deferralOption && !f.still && f.previewQueued < kDeferQueued && !f.deferFlag && f.deferValue > kDeferValue;
    // A frame without matrix needs starts unless it is deferred, or it is on channel 1 while the
    // hold queue has entries. Deferral ends once 3 previews are queued, one before the limit at
    // which a missing matrix stops mattering.
    if (!MatrixNeeds(f)) return !deferred && !(channel == 1 && !f.holdQueueEmpty);
    return WarpMatrixRule(f, !deferred, frame, channel);
}

bool SyncTagNewer(uint32_t tag, uint32_t last) {
    constexpr uint32_t kTagMask = 0xFFFFFF, kHalf = 0x800000;
    // The distance is taken modulo 2^24, so order survives the wrap: tag 0x000002 is 4 ahead of
    // 0xFFFFFE and counts as newer. An equal tag, or one half the range away, does not.
    const uint32_t ahead = (tag - last) & kTagMask;
    return ahead != 0 && ahead < kHalf;
}

bool StartOfFrameSynchronised(const sFrameStart& f, const sSyncFrameStart& s, uint32_t frame, uint64_t channel) {
    constexpr uint32_t kAccumulated = 5;
    // Channels of 32 and above get an empty mask, because the shift would be undefined.
    const uint32_t own = channel < 32 ? 1u << channel : 0;
    const uint32_t primaryBit = s.recordedPrimary < 32 ? 1u << s.recordedPrimary : 0;
    // The channels take turns: one that was synced last waits, except that a primary may go again
    // on a preview when the recorded primary is another channel.
    bool h = s.lastSynced != channel;
    bool go;
    if (!f.still) {
        if (!s.primary && s.partnerAhead) h = false;
        if (s.primary && !h) h = s.recordedPrimary != channel;
        go = WarpMatrixRule(f, h, frame, channel);
    } else if (s.kind == 2) {
        go = s.primary ? WarpMatrixRule(f, h, frame, channel) : s.lastSynced == s.recordedPrimary;
    } else if (!s.inPair) {
        go = h;
    } else {
        // Each channel starts once per still, and the one that is not primary waits until the
        // recorded primary's bit is set.
        go = !(s.stillDone & own) && (s.primary || (s.stillDone & primaryBit));
    }
    // A waiting still holds its channel's previews back too.
    if (!go && f.previewQueued > kAccumulated) {
        CLogger::Print("more than 5 frames are accumulated\n");
        go = true;
    }
    // A hold queue with entries overrides everything decided above, including the forced start,
    // and headOther alone gives the answer.
    return f.holdQueueEmpty ? go : s.headOther;
}

bool OkToGeneratePyramid(bool slot25, bool slot23, bool slot22, bool pyramidOption) {
    return slot25 || slot23 || (slot22 && pyramidOption);
}

sTemporalWeights TemporalWeights(bool preview, bool warpUse, bool knobAnswered, bool tfOn, float previousScale,
                                 float currentScale) {
    sTemporalWeights w{1.0f, 1.0f};
    if (preview && warpUse && knobAnswered) w.gain = 0.70710678f;
    if (tfOn && previousScale > 0.0f && currentScale > 0.0f) {
        // The smaller scale is divided by the larger, so the ratio stays at or below 1 whichever
        // way the zoom goes. Its fourth power falls quickly: scales 1.0 and 2.0 give 0.0625. A
        // scale of 0 or less leaves the weight at 1.
        const float r = previousScale < currentScale ? previousScale / currentScale : currentScale / previousScale;
        w.weight = (r * r) * (r * r);
    }
    return w;
}

void PassStepInfoPrint(int (*out)(const char*, ...), const sAlgoControlChDescr& d) {
    if (!out) return;
    // The casts match the argument types to the format, which a variadic call does not do itself.
    // The going value shows the requested flag, so mode 0 with a valid frame prints 1 although no
    // multi-pass frame is active.
    out("  mpMode=%d,frame=%d,passId=%d,dataExp=%#x,dataAct=%#x,going=%d\n", static_cast<int>(d.mpMode),
        static_cast<int>(d.mpFrame), static_cast<int>(d.passIndex), static_cast<unsigned>(d.requiredMask),
        static_cast<unsigned>(d.receivedMask), d.mpRequested ? 1 : 0);
    out("  msMode=%d,frame=%d,stepId=%d,going=%d\n", static_cast<int>(d.msMode), static_cast<int>(d.msFrame),
        static_cast<int>(d.stepIndex), d.msRequested ? 1 : 0);
}

}  // namespace algoctl
