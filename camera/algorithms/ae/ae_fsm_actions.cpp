// The state machine's actions and the commands that feed it. The flash
// steps drive the core's flash sequence (its snapshots, the prediction,
// the flash frame's exposure and the three frames back, the restore); what
// the core computes for the brackets' offsets is its later work: the
// bracketing steps keep the filter's side (states, counters, requests,
// the results posted) on the exposure from before the burst.
#include <stddef.h>
#include <string.h>

#include "camera/algorithms/ae/ae_filter.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/frame/capture/exposure_update.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"

using aefsm::sChannelState;

namespace {
constexpr uint16_t kPreflashRequest = 0x01, kMainFlashRequest = 0x5F, kForceRequest = 0x5E;
constexpr uint8_t kMainFlashDone = 2;
constexpr uint32_t kUnbiased = 256;
// The camera blocks capture's record carries.
constexpr uint32_t kRecordBlocks = ::sAEMetaData::kCameraBlocks;
}  // namespace

int CAECorvane::MachineState(uint64_t ch) const {
    return ch < kChannels && mMachines[ch] && CFSM::instance ? CFSM::instance->Get(mMachines[ch]) : -1;
}

const char* CAECorvane::MachineLabel(uint64_t ch) const {
    const char* l =
        ch < kChannels && mMachines[ch] && CFSM::instance ? CFSM::instance->GetLabel(mMachines[ch]) : nullptr;
    return l ? l : "?";
}

void CAECorvane::PostEvent(uint64_t ch, int event) {
    if (ch < kChannels && mMachines[ch] && CFSM::instance) CFSM::instance->PostCallback(mMachines[ch], event, nullptr);
}

bool CAECorvane::AnyStable(uint64_t ch) const {
    const CAEAFE& core = mChannels[ch]->core;
    return core.isStable || core.brightAtLimit || core.darkAtLimit;
}

int CAECorvane::MachineAction(uint64_t ch, int action) {
    if (ch >= kChannels || !mRecs[ch] || !mChannels[ch]) return 0;
    // Only the bracketing set-up runs on a command; the rest need a frame.
    if (action == aefsm::kBracketingInit) return BracketingInit(ch), 0;
    if (action == aefsm::kBracketingRestore) return mChannels[ch]->core.RestoreBracketingConstraints(), 0;
    if (!FrameMeta()) return 0;
    switch (action) {
        case aefsm::kProcess: ProcessAndPost(ch, false); break;
        case aefsm::kInitPreflash1:
        case aefsm::kInitPreflash2: InitPreflash(ch, action == aefsm::kInitPreflash1); break;
        case aefsm::kProcessPreflash: ProcessPreflash(ch); break;
        case aefsm::kCalcMainFlash: CalcMainFlash(ch); break;
        case aefsm::kFlashRestore: FlashRestore(ch); break;
        case aefsm::kSkipFrame: ProcessAndPost(ch, true); break;
        case aefsm::kSkipFrameUnderMainFlash:
            ClearSuspendedWord();
            ProcessAndPost(ch, true);
            break;
        case aefsm::kBracketingProcess: BracketingProcess(ch); break;
        case aefsm::kForceToStableProcess: ForceToStable(ch); break;
        case aefsm::kRepeatSequenceProcess: ProcessRepeatSequence(ch); break;
        default: break;
    }
    return 0;
}

// The entries of the pre-flash states end their phase once a frame set
// AE-done; running and the forced convergence keep the convergence mark.
int CAECorvane::MachineEntry(uint64_t ch, int state) {
    if (ch >= kChannels || !mRecs[ch]) return 0;
    sChannelState& s = mRecs[ch]->fsm;
    if (state == aefsm::kRunning || state == aefsm::kForceToStable) {
        s.forcing = state == aefsm::kForceToStable;
        return 0;
    }
    if (!s.aeDone) return 0;
    s.corePreflash = 0;
    if (mChannels[ch]) mChannels[ch]->core.flash.preflashPrepared = 0;
    PostEvent(ch, state == aefsm::kPreflash1 ? aefsm::kEvPreflash1Done : aefsm::kEvPreflash2Done);
    return 0;
}

void CAECorvane::ProcessAndPost(uint64_t ch, bool forceSkip) {
    sOut o;
    if (!Process(ch, forceSkip, o)) return;
    if (mRecs[ch]->sifrPending) mHeld[ch] = o;
    else Finish(ch, o, true);
}

void CAECorvane::InitPreflash(uint64_t ch, bool first) {
    aefilter::sCAERec& r = *mRecs[ch];
    sChannelState& s = r.fsm;
    s.aeDone = 0;
    s.preflashStep = first;
    s.minFrames = r.mainFlashBytes[first ? 0 : 2];
    s.maxFrames = r.mainFlashBytes[first ? 1 : 3];
    // The frame does not carry the main flash's power against the
    // pre-flash's yet: taken as equal, with no flash time.
    s.references[0] = s.references[1] = kUnbiased;
    s.references[2] = 0;
    s.corePreflash = 1;
    mChannels[ch]->core.flash.preflashPrepared = 1;
    ProcessPreflash(ch);
}

// A skipped frame gives no result at all.
void CAECorvane::ProcessPreflash(uint64_t ch) {
    sChannelState& s = mRecs[ch]->fsm;
    sOut o;
    if (!Process(ch, false, o)) return;
    if (!o.made) return o.buf->Release(false, false);
    const bool passed = aefsm::ConvergenceStep(s, AnyStable(ch));
    CAEAFE& core = mChannels[ch]->core;
    s.aeDone = s.manualFlash[0] || passed;
    if (s.aeDone) core.StoreAEParamsWithPreflash();
    if (!s.manualFlash[0] && passed) {
        core.GetBrightnessDiff(s.references[0], static_cast<uint16_t>(s.references[1]), s.preflashStep != 0,
                               static_cast<uint8_t>(ch), s.references[2]);
        core.GetMainFlashBrightnessInfo(o.tail->mainFlashBrightness[0], o.tail->mainFlashBrightness[1]);
    }
    o.rec->updateFlags |= kPreflashRequest;
    Finish(ch, o, true);
}

// A main flash's result: the core's flash exposure and the three frames
// back, AE-done 2, request 0x5F, the record one past the update counter,
// which moves on by 3. The core does not measure the flash frame. A frame
// taken with an older exposure than the last sent is out of step: no
// result (the machine still enters the main flash).
void CAECorvane::CalcMainFlash(uint64_t ch) {
    aefilter::sCAERec& r = *mRecs[ch];
    CAEChannel& c = *mChannels[ch];
    if (mFrame->stats.meta->aeCounter != r.updateCounter) return ClearSuspendedWord();
    sOut o;
    if (!Process(ch, true, o)) return;
    aecore::sAEMetaDataExt& ext = c.flashExt;
    ext = {};
    c.core.AdjustParamsForMainFlash(&ext);
    c.core.GetMetaData(&ext, nullptr, nullptr);
    c.core.ManualFlashExposureOverride(&ext);
    ext.updateFlags = kMainFlashRequest;
    c.core.AddRestoreParamsForMainFlash(&ext);
    PairedFlashFrames(ch, ext);
    if (ch != 2 && ext.cameraCount > 1) ProcessMatchingMultiChBracketing(ch, ext);
    c.WriteResult(ext, o.rec, mFrame->stats.meta->frameNumber);
    o.tail->skip = 0;
    r.fsm.aeDone = kMainFlashDone;
    o.tail->counter = static_cast<uint16_t>(r.updateCounter + 1);
    r.updateCounter = static_cast<uint16_t>(r.updateCounter + 3);
    Finish(ch, o, false);
}

// The other cameras of the channel's group with sensor timing, at most
// two, take the flash frames in their own clock and sensitivity.
void CAECorvane::PairedFlashFrames(uint64_t ch, aecore::sAEMetaDataExt& ext) {
    const aefilter::sCAERec& r = *mRecs[ch];
    if (r.syncGroup == aefilter::kNoSyncGroup || !r.timing.clock) return;
    uint32_t camera = 1;
    for (uint64_t k = 0; k < kChannels && camera < kRecordBlocks; ++k) {
        const aefilter::sCAERec* o = mRecs[k];
        if (k == ch || !o || !mChannels[k] || o->syncGroup != r.syncGroup || !o->timing.clock) continue;
        const float factor = r.focal[1] > 0 ? o->focal[1] / r.focal[1] : 1.0f;
        if (mChannels[k]->core.GenerateSlaveFlashBracketingParams(&ext, camera, r.timing.clock, factor) != 0) continue;
        ext.cameras[camera].channel = static_cast<uint8_t>(k);
        ++camera;
    }
    ext.cameraCount = static_cast<uint8_t>(camera);
}

// Back to the flash-off exposure: the host's bias re-applied, request 0, the
// record at the update counter; AE then waits for a frame taken with it.
void CAECorvane::FlashRestore(uint64_t ch) {
    aefilter::sCAERec& r = *mRecs[ch];
    sOut o;
    CAEChannel& c = *mChannels[ch];
    r.fsm.corePreflash = 0;
    if (r.fsm.heldBias) c.core.exposureBias = r.fsm.heldBias;
    r.fsm.heldBias = 0;
    if (!Process(ch, true, o)) return;
    aecore::sAEMetaDataExt& ext = c.flashExt;
    ext = {};
    c.core.RestoreFlashOffAEParams(&ext, nullptr, nullptr);
    c.WriteResult(ext, o.rec, mFrame->stats.meta->frameNumber);
    o.tail->skip = 0;
    o.rec->updateFlags = 0;
    o.tail->counter = r.updateCounter;
    r.fsm.restoreWait = 1;
    Finish(ch, o, false);
}

void CAECorvane::BracketingInit(uint64_t ch) {
    aefilter::sCAERec& r = *mRecs[ch];
    sChannelState& s = r.fsm;
    s.next = 0;
    s.end = static_cast<uint8_t>(s.count < aefsm::kBracketsPerResult ? s.count : aefsm::kBracketsPerResult);
    s.exposureBefore = mChannels[ch]->core.curExpParams.exposure;
    s.eitBefore = mChannels[ch]->core.curExpParams.currentEIT;
    s.waitCounter = 2 * s.count + 4;
    s.waitFlag = 1;
    // The plain request's longest exposure (us, the word at 8) and gain cap
    // (the first half at 12) hold for the burst; the unified ones keep the
    // limits.
    uint32_t maxUs = 0;
    int16_t cap = 0;
    if (s.mode != aefsm::kModeUnifiedA && s.mode != aefsm::kModeUnifiedB && s.mode != aefsm::kModeMultiChannel) {
        memcpy(&maxUs, s.plain + 8, sizeof maxUs);
        memcpy(&cap, s.plain + 12, sizeof cap);
    }
    mChannels[ch]->core.SetBracketingConstraints(maxUs, cap);
}

// The core's request from the plain record and its tables: type, tag and
// manual flag, the frame count, the first table as the lists (bytes 20 on)
// and the second as the pattern words, the third as the probe requests.
namespace {

void PlainParams(const sChannelState& s, aecore::sAEBracketingParams* p) {
    *p = {};
    memcpy(&p->type, s.plain, sizeof p->type);
    p->tag = s.plain[4];
    p->manual = s.plain[5];
    p->frames = s.plain[CAEBase::kBracketCountAt];
    static_assert(offsetof(aecore::sAEBracketingParams, first) + CAEBase::kBracketTableBytes[0] <=
                  offsetof(aecore::sAEBracketingParams, irPattern));
    static_assert(sizeof p->irPattern == CAEBase::kBracketTableBytes[1]);
    memcpy(reinterpret_cast<uint8_t*>(p) + offsetof(aecore::sAEBracketingParams, first), s.tables,
           CAEBase::kBracketTableBytes[0]);
    // The pattern blocks in place of the second and third.
    if (CAEBase::BracketTableBytes(s.plain, 1) == CAEBase::kPatternBlocksBytes) {
        static_assert(offsetof(aecore::sAEBracketingParams, irPattern) + CAEBase::kPatternBlocksBytes <= sizeof *p);
        memcpy(p->irPattern, s.tables + CAEBase::kBracketTableBytes[0], CAEBase::kPatternBlocksBytes);
        return;
    }
    memcpy(p->irPattern, s.tables + CAEBase::kBracketTableBytes[0], sizeof p->irPattern);
    // The third: the infrared camera's probe requests.
    constexpr size_t kProbeAt = offsetof(aecore::sAEBracketingParams, randomOrder);
    static_assert(kProbeAt + CAEBase::kBracketTableBytes[2] <= sizeof *p);
    memcpy(reinterpret_cast<uint8_t*>(p) + kProbeAt,
           s.tables + CAEBase::kBracketTableBytes[0] + CAEBase::kBracketTableBytes[1], CAEBase::kBracketTableBytes[2]);
}

bool Unified(uint32_t mode) {
    return mode == aefsm::kModeUnifiedA || mode == aefsm::kModeUnifiedB || mode == aefsm::kModeMultiChannel;
}

}  // namespace

// Up to 12 brackets a result: the core's for the plain requests, the
// exposure from before the burst for the unified ones; the last group
// posts the end of the burst.
void CAECorvane::BracketingProcess(uint64_t ch) {
    aefilter::sCAERec& r = *mRecs[ch];
    sChannelState& s = r.fsm;
    sOut o;
    if (!Process(ch, true, o)) return;
    if (mStartPendingMask && DbgLevel() >= kDbgLevelWarning)
        CLogger::Print("%s bkt wait for channel start 0x%x\n", Name(), static_cast<unsigned>(mStartPendingMask));
    if (BracketsDeferred(ch)) {
        DeferBrackets(ch, o);
    } else if (s.next < s.end) {
        CispTracePoint(ktrace::kAeBracketing);
        r.updateCounter = static_cast<uint16_t>(r.updateCounter + 1);
        const uint32_t n = s.end - s.next;
        if (Unified(s.mode)) {
            UnifiedBrackets(ch, o);
        } else {
            CAEChannel& c = *mChannels[ch];
            aecore::sAEBracketingParams p;
            PlainParams(s, &p);
            aecore::sAEMetaDataExt& ext = c.flashExt;
            ext = {};
            const aecore::SensorConfigParams own = SensitivityOf(ch);
            const uint64_t partner = GroupPartner(ch);
            const aecore::SensorConfigParams other = partner < kChannels ? SensitivityOf(partner) : own;
            c.core.GetMetaDataBracketing(s.eitBefore, s.next, s.end, &p, &ext, nullptr, nullptr, &own, &other);
            c.core.AdjustBracketingVsizeForFocus(s.next, s.end, &p, &ext);
            // The main-flash kind names its frames per camera block, so its
            // blocks are matched as such; the pair's matching would give
            // the partner a block of frames the core did not compute.
            if (ch != 2 && s.mode == aefsm::kModeFlashSequence) ProcessMatchingMultiChBracketing(ch, ext);
            else if (ch != 2) BracketPartnersMatch(ch, ext);
            c.WriteResult(ext, o.rec, mFrame->stats.meta->frameNumber);
            c.WriteProjectorModes(ext, static_cast<::sAEMetaDataIR*>(o.rec));
        }
        o.rec->bracketActive = 1;
        o.rec->bracketMode = static_cast<uint8_t>(s.mode);
        o.rec->updateFlags = kForceRequest;
        o.tail->skip = 0;
        o.tail->counter = r.updateCounter;
        r.updateCounter = static_cast<uint16_t>(r.updateCounter + n + (s.mode == aefsm::kModeHundred));
        const bool last = s.end >= s.count;
        s.next = s.end;
        s.end = static_cast<uint8_t>(s.end + aefsm::kBracketsPerResult < s.count ? s.end + aefsm::kBracketsPerResult
                                                                                 : s.count);
        if (last) PostEvent(ch, aefsm::kEvBracketingDone);
    } else {
        o.tail->counter = r.updateCounter;
        PostEvent(ch, aefsm::kEvBracketingDone);
    }
    Finish(ch, o, false);
}

// The next group waits for a frame taken with the last one sent (capture
// numbers a group's frames on from the result's counter, and a skipped
// result's counter reaches the frames once its queue is empty) and for
// every channel the burst waits on to have started.
bool CAECorvane::BracketsDeferred(uint64_t ch) const {
    return mFrame->stats.meta->aeCounter != mRecs[ch]->updateCounter || mStartPendingMask;
}

// A deferred frame's result sets nothing: the core's record without its
// request, brackets or AE-done, at the update counter, marked skipped.
void CAECorvane::DeferBrackets(uint64_t ch, sOut& o) {
    aefilter::sCAERec& r = *mRecs[ch];
    CAEChannel& c = *mChannels[ch];
    aecore::sAEMetaDataExt& ext = c.flashExt;
    ext = {};
    c.core.GetMetaData(&ext, nullptr, nullptr);
    c.WriteResult(ext, o.rec, mFrame->stats.meta->frameNumber);
    o.rec->updateFlags = 0;
    o.rec->bracketActive = o.rec->bracketMode = o.rec->bracketSubMode = 0;
    o.rec->entryCount = o.rec->cameraBlockCount = 0;
    o.tail->counter = r.updateCounter;
    o.tail->skip = aefilter::kSkipWord;
    o.doneCleared = true;
    CLogger::Print("%s: ch %zu defer bktcmd, cntrs %d %d sPat %d bktMask %d\n", Name(), static_cast<size_t>(ch),
                   static_cast<int>(mFrame->stats.meta->aeCounter), static_cast<int>(r.updateCounter), 0,
                   static_cast<int>(mStartPendingMask));
}

// The group's other cameras with sensor timing (at most two) take each
// bracket in their own clock and lines, as camera blocks beside this
// camera's own (block 0): the pair's partner its own frame of a paired
// bracket, any other the frame of this camera. Every bracket's frame is
// first stretched so that each of them can keep its time.
void CAECorvane::BracketPartnersMatch(uint64_t ch, aecore::sAEMetaDataExt& ext) {
    const aefilter::sCAERec& r = *mRecs[ch];
    if (r.syncGroup == aefilter::kNoSyncGroup || !r.timing.clock) return;
    const uint32_t n =
        ext.bracketCount < aecore::sAEMetaDataExt::kBrackets ? ext.bracketCount : aecore::sAEMetaDataExt::kBrackets;
    const aecore::SensorConfigParams M = ConfigOf(ch);
    CAEAFE& core = mChannels[ch]->core;
    uint64_t members[kRecordBlocks - 1];
    uint32_t cameras = 0;
    for (uint64_t k = 0; k < kChannels && cameras < kRecordBlocks - 1; ++k) {
        const aefilter::sCAERec* q = mRecs[k];
        if (k != ch && q && mChannels[k] && q->timing.clock && q->syncGroup == r.syncGroup) members[cameras++] = k;
    }
    if (!cameras) return;
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < cameras; ++i) {
            aecore::EITUpdateParams& e = ext.bracketRecords[j];
            e.vFrameSize = core.AdjuastMasterFrameTime(e.vFrameSize, e.splitPdReadout, M, ConfigOf(members[i]));
        }
    const uint64_t partner = GroupPartner(ch);
    ext.cameras[0].channel = static_cast<uint8_t>(ch);
    for (uint32_t j = 0; j < n; ++j) ext.cameras[0].entries[j] = ext.bracketRecords[j];
    for (uint32_t i = 0; i < cameras; ++i) {
        const uint64_t k = members[i];
        const aecore::SensorConfigParams S = ConfigOf(k);
        aecore::sAEMetaDataExt::sCamera& block = ext.cameras[i + 1];
        block.channel = static_cast<uint8_t>(k);
        for (uint32_t j = 0; j < n; ++j) {
            const aecore::EITUpdateParams& a = ext.bracketRecords[j];
            aecore::EITUpdateParams b = k == partner ? ext.partnerRecords[j] : a;
            if (!b.exposure) b = a;  // no partner frame computed (a manual pair)
            aecore::SlaveUpdateParams p{};
            p.channel = k;
            p.analogGain = b.analogGain;
            p.digitalGain = b.digitalGain;
            mChannels[k]->core.SetSlaveExposureBKT(a, b, &p, M, S);
            aecore::EITUpdateParams& to = block.entries[j];
            to = b;
            to.exposure = p.exposure;
            to.sifrExposure = p.sifrExposure;
            to.vFrameSize = p.frameLength;
            to.sifrRdOffset = p.sifrRdOffset;
            to.currentEIT = p.eit;
            to.bracketByte = 0;
        }
    }
    ext.cameraCount = static_cast<uint8_t>(cameras + 1);
}

// The first other channel of the group with sensor timing is the pair's
// partner (kChannels when none); sensitivities are the focal factors.
uint64_t CAECorvane::GroupPartner(uint64_t ch) const {
    const aefilter::sCAERec& r = *mRecs[ch];
    for (uint64_t k = 0; k < kChannels; ++k) {
        const aefilter::sCAERec* q = mRecs[k];
        if (k != ch && q && q->timing.clock && r.syncGroup != aefilter::kNoSyncGroup && q->syncGroup == r.syncGroup)
            return k;
    }
    return kChannels;
}

aecore::SensorConfigParams CAECorvane::SensitivityOf(uint64_t ch) const {
    aecore::SensorConfigParams c = ConfigOf(ch);
    c.aeRatio = mRecs[ch]->focal[1] > 0 ? mRecs[ch]->focal[1] : 1.0f;
    return c;
}

// A pair's brackets from the core, or per listed channel that runs its
// core's slot of a multi-channel bracket (the others' slots name no
// channel), each from the exposure before the burst in that camera's
// sensitivity and clock.
void CAECorvane::UnifiedBrackets(uint64_t ch, sOut& o) {
    aefilter::sCAERec& r = *mRecs[ch];
    sChannelState& s = r.fsm;
    CAEChannel& c = *mChannels[ch];
    aecore::sAEMetaDataExt& ext = c.flashExt;
    ext = {};
    if (s.mode != aefsm::kModeMultiChannel) {
        aecore::sAEUnifiedBracketingParams p;
        static_assert(sizeof p <= kUnifiedBracketingBytes);
        memcpy(&p, s.request, sizeof p);
        const uint64_t found = GroupPartner(ch), partner = found < kChannels ? found : 0;
        const aecore::SensorConfigParams own = SensitivityOf(ch);
        const aecore::SensorConfigParams other = mRecs[partner] ? SensitivityOf(partner) : own;
        c.core.GetMetaDataUnifiedBracketing(s.eitBefore, s.next, s.end, &p, &ext, nullptr, nullptr, &own, &other);
        if (ch != 2) BracketPartnersMatch(ch, ext);
        c.WriteResult(ext, o.rec, mFrame->stats.meta->frameNumber);
        return;
    }
    aecore::sAEMultiChUnifiedBracketingParams p;
    static_assert(sizeof p == kMultiChBracketingBytes);
    memcpy(&p, s.request, sizeof p);
    const uint32_t n = p.cameras < kBracketingChannels ? p.cameras : kBracketingChannels;
    for (uint32_t j = 0; j < n; ++j) {
        ext.cameras[j].channel = kNoBracketChannel;
        const int32_t k = p.slots[j].kind;
        const aefilter::sCAERec* q = k >= 0 && k < static_cast<int32_t>(kChannels) ? mRecs[k] : nullptr;
        const uint32_t clock = c.core.pixelClock;
        if (!q || !mChannels[k] || q->stopped || !clock) continue;
        const double focal = r.focal[1] > 0 && q->focal[1] > 0 ? q->focal[1] / r.focal[1] : 1.0;
        const double base = focal * static_cast<double>(s.eitBefore) * mChannels[k]->core.pixelClock / clock;
        mChannels[k]->core.ComputeMultiUB(base < 1.8e19 ? static_cast<uint64_t>(base) : 0, static_cast<int32_t>(j), &p,
                                          &ext, -1, nullptr);
    }
    const uint32_t frames = s.end - s.next;
    const uint32_t blocks = MultiChDerivedBlocks(ch, p, ext, n, frames);
    ext.bracketKind = aefsm::kModeMultiChannel;
    ext.bracketingActive = 1;
    ext.bracketCount = static_cast<uint8_t>(frames);
    ext.cameraCount = static_cast<uint8_t>(blocks);
    c.core.GetMetaData(&ext, nullptr, nullptr);
    if (ch != 2) ProcessMatchingMultiChBracketing(ch, ext);
    c.WriteResult(ext, o.rec, mFrame->stats.meta->frameNumber);
}

void CAECorvane::ForceToStable(uint64_t ch) {
    aefilter::sCAERec& r = *mRecs[ch];
    sChannelState& s = r.fsm;
    sOut o;
    if (!Process(ch, false, o)) return;
    if (!o.made) return o.buf->Release(false, false);
    if (aefsm::ConvergenceStep(s, AnyStable(ch))) {
        mChannels[ch]->core.StoreAEParamsWithFlashOff();
        PostEvent(ch, aefsm::kEvStable);
        s.corePreflash = 0;
        if (r.ackPending == aefilter::kAckForceToStable) {
            r.ackPending = aefilter::kAckNone;
            CmdAcknowledge();
        }
    }
    if (s.maxFrames + 1 == r.mainFlashBytes[1]) o.rec->updateFlags |= kForceRequest;
    Finish(ch, o, true);
}

// ---- the commands that feed the machine ----

// A stopped channel, or one running free at 0 EV that was not asked to
// hold its result, only stores its flash-off parameters and answers.
int CAECorvane::ConvergeCommand(uint64_t ch, bool fast, bool waits) {
    aefilter::sCAERec* r = mRecs[ch];
    CAEChannel* c = Make(ch);
    if (!r || !c) return -1;
    c->core.PrepareForPreflash();
    if (r->stopped || (!c->core.aeSuspended && !fast && c->core.exposureBias == kUnbiased)) {
        c->core.StoreAEParamsWithFlashOff();
        return 0;
    }
    // At processing frequency 0 the core runs on frame 0 alone: no frame
    // could end a forced convergence (nor the host's wait), and the machine
    // held in it would drop the flash frames that follow.
    if (!ProcessFreq()) {
        CLogger::Print("%s: ch %zu converge answered at once, processing frequency 0\n", Name(),
                       static_cast<size_t>(ch));
        c->core.StoreAEParamsWithFlashOff();
        return 0;
    }
    // The host's bias comes back with the flash restore.
    if (!r->fsm.heldBias) r->fsm.heldBias = c->core.exposureBias;
    c->core.exposureBias = kUnbiased;
    r->fsm.minFrames = 0;
    r->fsm.maxFrames = fast ? 0 : 4;
    r->fsm.corePreflash = 1;
    c->core.flash.preflashPrepared = 1;
    // Only frames end the wait: a channel that has had none yet (no
    // statistics, stopped frames) would hold the host's reply for ever.
    if (waits && !r->seen)
        CLogger::Print("%s: ch %zu converge answered at once, no frame seen\n", Name(), static_cast<size_t>(ch));
    else if (waits) {
        r->ackPending = aefilter::kAckForceToStable;
        CmdDeferringRequest();
    }
    PostEvent(ch, aefsm::kEvForceToStable);
    return 0;
}

// Bracketing requests count only in the running state; others are
// dropped (the multi-channel one says so).
int CAECorvane::BracketingCommand(uint64_t ch, uint32_t op, const uint8_t* params) {
    aefilter::sCAERec* r = mRecs[ch];
    if (!r || !params) return -1;
    if (op == kOpBracketingSet) return PlainBracketingCommand(ch, params);
    const bool multi = op == kOpMultiChBracketing;
    const unsigned long bytes = multi ? kMultiChBracketingBytes : kUnifiedBracketingBytes;
    const uint8_t count = params[6], channels = params[4];
    if (multi && channels > kBracketingChannels) {
        CLogger::Print("%s: BKT refused, %u channel entries (at most %u)\n", Name(), static_cast<unsigned>(channels),
                       static_cast<unsigned>(kBracketingChannels));
        return -1;
    }
    // Each frame of them has its own entry: 12 at most.
    if (count > aefsm::kBracketsPerResult) {
        CLogger::Print("%s: BKT refused, %u frames of %u entries\n", Name(), static_cast<unsigned>(count),
                       static_cast<unsigned>(aefsm::kBracketsPerResult));
        return -1;
    }
    const int state = MachineState(ch);
    if (state != aefsm::kRunning || !count || (multi && !channels)) {
        if (multi) CLogger::Print("%s: BKT not processed, AE state %d cnts %d %d.\n", Name(), state, count, channels);
        return 0;
    }
    sChannelState& s = r->fsm;
    memcpy(&s.mode, params, sizeof s.mode);
    memcpy(s.request, params, bytes);
    s.count = count;
    PostEvent(ch, aefsm::kEvBracketing);
    return 0;
}

// The record by value, its first two tables always and the third when the
// record says it is there; a table it needs without an address is refused.
int CAECorvane::PlainBracketingCommand(uint64_t ch, const uint8_t* record) {
    sChannelState& s = mRecs[ch]->fsm;
    const uint8_t count = record[kBracketCountAt];
    if (MachineState(ch) != aefsm::kRunning || !count) return 0;
    // The lists hold 12 frames.
    aecore::sAEBracketingParams kind{};
    memcpy(&kind.type, record, sizeof kind.type);
    kind.manual = record[5];
    if (aecore::BracketReadsList(kind) && count > aecore::sAEMetaDataExt::kBrackets) {
        CLogger::Print("%s: BKT refused, %u frames of a list of %u\n", Name(), static_cast<unsigned>(count),
                       static_cast<unsigned>(aecore::sAEMetaDataExt::kBrackets));
        return -1;
    }
    const void* tables[kBracketTables];
    memcpy(tables, record + kBracketTablesAt, sizeof tables);
    const unsigned long used = record[6] ? kBracketTables : kBracketTables - 1;
    for (unsigned long i = 0; i < used; ++i)
        if (!tables[i]) {
            CLogger::Print("%s: BKT refused, table %lu has no address\n", Name(), i + 1);
            return -1;
        }
    memcpy(s.plain, record, sizeof s.plain);
    memset(s.tables, 0, sizeof s.tables);
    unsigned long at = 0;
    for (unsigned long i = 0; i < kBracketTables; ++i) {
        if (i < used) memcpy(s.tables + at, tables[i], BracketTableBytes(record, i));
        at += kBracketTableBytes[i];
    }
    memcpy(&s.mode, record, sizeof s.mode);
    s.count = count;
    PostEvent(ch, aefsm::kEvBracketing);
    return 0;
}
