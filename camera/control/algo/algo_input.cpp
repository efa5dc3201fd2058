// Algorithm control's input side: frames from the frame history, the
// flows' returned statistics and requests, and the results kept for the
// passes that wait for them. A message on an input the filter does not
// handle only gives its buffers back.
#include <stdint.h>
#include <string.h>

#include <initializer_list>

#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_control_data.h"
#include "camera/foundation/records/awb_types.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/frame/jobflow/flow_base.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

using namespace algoctl;

namespace {

// Byte offsets into the white-balance result and the face record. The assertion below ties the
// white-balance offsets to the structure's layout, so moving one of those fields stops the build
// instead of reading the wrong bytes. The face offset has no such check.
constexpr uint32_t kAwbFrameAt = 908, kFaceCountAt = 24, kFaceExtraBytes = 16;
static_assert(kAwbFrameAt == offsetof(sAWBMetaData, filter.frame) &&
                  CAlgoControl::kAwbPrimaryFrameAt == offsetof(sAWBMetaData, filter.primaryFrame) &&
                  CAlgoControl::kAwbSecondaryCopyAt == offsetof(sAWBMetaData, filter.secondaryCopy),
              "the white-balance filter writes where the result is read");
// The tone curve message's extra data: the value at 0, a further field at 4 and the frame number
// at 12, so a message needs 16 bytes before any of them is read.
constexpr uint32_t kToneValueAt = 0, kToneExtraAt = 4, kToneFrameAt = 12, kToneExtraBytes = 16;
// The keypoint record is a frame number, two tables of 50 bytes and the closing bytes: 4 + 2 * 50
// = 104, where kKeyBytesAt points.
constexpr uint32_t kKeyTablesAt = 4, kKeyTableBytes = 50, kKeyBytesAt = 104, kKeyRecordBytes = 108;
constexpr uint32_t kFrameExtraMin = 40;
// A sync tag's low 24 bits are its number; bits 24 to 27 are read apart as its kind. The pass mode
// sits in bits 12 to 15 of the multi-pass word.
constexpr uint32_t kSyncTagMask = 0xFFFFFF, kPassModeShift = 12;

// The bytes of a buffer's first plane, or null when it holds fewer than `need`.
const uint8_t* Plane(CBuffer* b, uint32_t need) {
    // The block count is tested before the first block is asked for its address or size, so a
    // buffer without blocks gives null like a missing one.
    if (!b || !b->BlockCount() || !b->BlockAddress(0) || b->BlockSize(0) < need) return nullptr;
    return static_cast<const uint8_t*>(b->BlockAddress(0));
}

// A frame's metadata travels in the message's second buffer. Fewer than two buffers, or a plane
// shorter than the whole record, gives null, so callers may read each field once the pointer is
// set.
const sMetaData* Meta(unsigned long count, CBuffer* const* buffers) {
    return count > 1 ? reinterpret_cast<const sMetaData*>(Plane(buffers[1], sizeof(sMetaData))) : nullptr;
}

// Copied rather than read through a cast, since a field in the extra data need not be aligned for
// a 32-bit load.
uint32_t U32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

// Each path settles who holds the buffers: a stored frame's stay with its queue, ProcResult
// releases what it does not keep, and the other paths give them back here. A new branch must do
// one of these before it returns.
void CAlgoControl::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers,
                                   unsigned long extraLength, void* extra) {
    const uint64_t channel = InputChannelGet(input);
    const uint32_t group = static_cast<uint32_t>(InputPortGet(input));
    const uint32_t pin = static_cast<uint32_t>(input % kInputsPerGroup);
    sChannelData* c = Ch(channel);
    const auto* x = static_cast<const uint8_t*>(extra);
    if (count > CMsgQueue::kBuffers) count = CMsgQueue::kBuffers;
    // With no extra data the length is forced to 0, so the handlers' length tests also keep them
    // from reading through the null pointer.
    if (!x) extraLength = 0;
    if (!c || group >= kGroups) return ReleaseAll(count, buffers);
    if (group == 1 && pin == kInFrame) {
        if (!ProcInputFrame(channel, count, buffers, extraLength, x)) ReleaseAll(count, buffers);
        return;
    }
    if (group == 0 && (pin == kInVFlowStats || pin == kInSFlowStats)) {
        ProcInputStat(channel, pin, count, buffers, extraLength, x);
        return ReleaseAll(count, buffers);
    }
    if (group == 1) return ProcResult(*c, pin, count, buffers, extraLength, x);
    ReleaseAll(count, buffers);
}

// The result tells the caller who owns the buffers: true means the channel's queue holds them,
// false means the caller must release them. Once the frame is stored the function therefore
// returns true even if nothing starts yet.
bool CAlgoControl::ProcInputFrame(uint64_t inputChannel, unsigned long count, CBuffer** buffers,
                                  unsigned long extraLength, const uint8_t* extra) {
    const sMetaData* meta = Meta(count, buffers);
    // The metadata's channel, not the input's, picks the state the frame goes to. It is checked
    // here because it indexes mCh directly further down.
    if (!meta || meta->channel >= mChannels) {
        CLogger::Print("ALGO ERR: frame on ch %llu without a channel's metadata\n",
                       static_cast<unsigned long long>(inputChannel));
        if (sChannelData* in = Ch(inputChannel)) ++in->refused;
        return false;
    }
    // The frame history's extra data, held at the record's full length.
    uint8_t x[CMsgQueue::kExtraBytes] = {};
    const unsigned long length = extraLength < sizeof x ? extraLength : sizeof x;
    if (length) memcpy(x, extra, length);
    // Read from the zero-filled local copy, so extra data too short to reach this byte counts as
    // kind 0 instead of reading past its end.
    const bool still = x[kFrameKindAt] == kFrameStill;
    sChannelData& c = mCh[meta->channel];
    if (meta->channel != inputChannel && !c.started) {
        CLogger::Print("AlgoCtrl: Channel %u has stopped! Drop frame %u bStillCap %u\n",
                       static_cast<unsigned>(meta->channel), static_cast<unsigned>(meta->frameNumber), still ? 1u : 0u);
        // Its partners do not wait for a frame that will not come.
        if (!still) mLastSynced[0] = static_cast<uint8_t>(meta->channel);
        else StillDone(c, *meta);
        ++c.refused;
        return false;
    }
    ++c.framesIn;
    c.lastTime = meta->timeStamp;
    CMsgQueue* q = still ? c.still : c.preview;
    // The gate edits the metadata in place before the frame is queued, so whatever later takes the
    // frame from the queue sees the cleared flags.
    HighlightRecoveryGate(c, *const_cast<sMetaData*>(meta), count, buffers, still);
    // The temporal output mark: the channel's option for the frame's kind,
    // the host's temporal filter on a streaming frame (none for stills).
    constexpr uint8_t kTemporalOutputMark = 0x08;
    // The bit is cleared first so that a mark set by the sender does not survive: flags of 0x09
    // become 0x01, and return to 0x09 only for a preview on a channel with the temporal filter
    // enabled.
    x[kFrameFlagsAt] &= static_cast<uint8_t>(~kTemporalOutputMark);
    if (!still && c.m.d.tfEnabled) x[kFrameFlagsAt] |= kTemporalOutputMark;
    if (still) PassWordCount(*const_cast<sMetaData*>(meta));
    // A short record is stored at 40 bytes, padded with the zeros of x: 24 bytes received become
    // 40 kept, the last 16 of them zero.
    const unsigned long kept = length > kFrameExtraMin ? length : kFrameExtraMin;
    // Room is tested first, and Put runs only when it is there. AdmitFrame learns whether the
    // frame was really stored, and a refusal leaves the buffers to the caller.
    const bool room = q->Count() < mDepth;
    if (!AdmitFrame(static_cast<uint32_t>(q->Count()), mDepth,
                    room && q->Put(meta->channel, count, buffers, kept, x) == 0, meta->channel, meta->frameNumber,
                    still)) {
        ++c.refused;
        return false;
    }
    // Counts the still until its last statistics reach ProcInputStat, which takes it off again.
    // The group mask is kept for StillDone, which compares the finished channels with it.
    if (still) ++mStillsInFlight, mStillGroup = x[kFrameGroupMaskAt];
    if (still) StillQueuedLog(c, *meta);
    PyramidOutputMark(c, const_cast<sMetaData*>(meta), still);
    if (c.syncDelivery) {
        sSyncOrder o = SyncOrder(still);
        const uint32_t tag = SyncFifoTag(meta->syncTag, meta->channel, meta->channel, meta->aeMaster != 0);
        // The entry just stored is the queue's last, hence Count() - 1. It is marked only when its
        // tag was accepted into the order, so the mark and the order's contents agree.
        if (SyncTagPut(o, tag)) q->PeekByIndex(q->Count() - 1)->id |= kSyncTaggedMark;
    }
    ISPPowerControl();
    const sAlgoControlChDescr& d = c.m.d;
    // A still does not start while a multi-pass or multi-sensor sequence is requested; a preview
    // still may.
    const bool ready = State(c.m) == kChReady && (!still || (!d.mpRequested && !d.msRequested));
    // The queue's head is started, which can be an older frame than the one just stored. The event
    // is posted only after the initialisation has accepted that head.
    if (ready && StartOfFrameInit(c, *q->PeekByIndex(0), still)) algoctl::Post(c.m, kEvFrame);
    return true;
}

// Without the sifr flag both recovery and video HDR are switched off and reported. With it only
// recovery can be cleared, when a buffer is missing or the channel's option for this kind of frame
// is off; video HDR is left as it came.
void CAlgoControl::HighlightRecoveryGate(const sChannelData& c, sMetaData& m, unsigned long count,
                                         CBuffer* const* buffers, bool still) const {
    constexpr unsigned long kRecoveryMap = 7, kRecoveryFrame = 3;
    if (!m.sifr) {
        if (!m.hrFlag && !m.hostCopy.vhdr) return;
        CLogger::Print("ch %zu HR/vHDR cannot be on for non SIFR config!!\n", static_cast<size_t>(c.m.d.channel));
        m.hrFlag = 0, m.hostCopy.vhdr = 0;
        return;
    }
    // The recovery reads both buffers: without them it would read none.
    const bool present = count > kRecoveryMap && buffers[kRecoveryMap] && buffers[kRecoveryFrame];
    if (m.hrFlag && !(present && c.bayer.hrEnable[still ? 1 : 0])) m.hrFlag = 0;
}

// Fields: the frame's secondary and primary roles in its pair, its tag,
// flash and recovery flags, the channel's state and requests, the
// frame's modes and the stills now in flight.
void CAlgoControl::StillQueuedLog(const sChannelData& c, const sMetaData& m) const {
    const sAlgoControlChDescr& d = c.m.d;
    // The mode as the pass word was written (a mode past the tables was
    // reported then, and runs as 0).
    const uint32_t named = m.multiPassWord >> kPassModeShift & 0xF, passMode = named < kPassModes ? named : 0;
    CLogger::Print(
        "Algo: ch=%ld,frame=%d,sMS=%d,pMS=%d,syncTag=%d,flash=%d,hrOn=%d,state=%d,mpOn=%d,msOn=%d,mp=%d,"
        "ms=%d,s=%d\n",
        static_cast<long>(d.channel), static_cast<int>(m.frameNumber), FrameIsSecondary(c, m) ? 1 : 0,
        m.aeMaster ? 1 : 0, static_cast<int>(m.syncTag & kSyncTagMask), m.flashCapture, m.hrFlag,
        static_cast<int>(State(c.m)), d.mpRequested ? 1 : 0, d.msRequested ? 1 : 0, static_cast<int>(passMode),
        static_cast<int>(d.msMode), static_cast<int>(mStillsInFlight));
}

// The registration's record is the frame's: result 0 the temporal
// filter's (or the video HDR's first exposure), 1 the second exposure's.
void CAlgoControl::WarpMatrixTrace(uint32_t input, CBuffer* record) const {
    const auto* m = reinterpret_cast<const sMetaData*>(Plane(record, sizeof(sMetaData)));
    if (!m) return;
    const bool first = input == kInWarpTf;
    const sMetaData::sRegistrationResult& r = m->registration[first ? 0 : 1];
    CLogger::Print(first ? "AlgoCtrl receive warp matrix frame=%d,ch=%d status=%d (vHDR EV0 / TF step)\n"
                         : "AlgoCtrl receive warp matrix frame=%d,ch=%d status=%d (vHDR EVm step)\n",
                   static_cast<int>(m->frameNumber), static_cast<int>(m->channel), static_cast<int>(r.status));
    // The transform is stored row after row: row 1 prints elements 3, 4 and 5.
    for (uint32_t row = 0; row < 3; ++row)
        CLogger::Print("[%f %f %f]\n", static_cast<double>(r.transform[3 * row]),
                       static_cast<double>(r.transform[3 * row + 1]), static_cast<double>(r.transform[3 * row + 2]));
}

// Whether the frame's pyramid goes on to the detection filter: a preview
// primary frame of a channel with its auxiliary pyramid on, on the frames
// the decimation's slot 23 runs. Each frame here puts its picture out on
// back-end output 0 (the set-up turns it on), so a back-end output is
// always on. Slots 22 and 25 stay unasked: no channel option or frame
// field asks for them here.
void CAlgoControl::PyramidOutputMark(const sChannelData& c, sMetaData* meta, bool still) {
    constexpr uint32_t kPyramidSlot = 23;
    // Cleared before the early returns, so a frame that fails one of the tests does not carry an
    // old mark onward.
    meta->pyramidOutput = 0;
    const sAlgoControlChDescr& d = c.m.d;
    CPipelineDecimationService* dec = CPipelineDecimationService::instance;
    if (still || !meta->aeMaster || !c.backEnd.pyrA || !dec) return;
    float rate = 0.0f;
    int unused = 0;
    // The decimation is asked only for frames that passed the tests above. The rate is fixed point
    // with eight fraction bits: 7680 / 256 gives 30 frames per second.
    const bool slot23 = dec->IsSlotReadyToRun(kPyramidSlot, static_cast<uint32_t>(d.channel), meta->frameNumber, rate,
                                              unused, meta->frameRateQ8 / 256.0f);
    meta->pyramidOutput = OkToGeneratePyramid(false, slot23, false, false) ? 1 : 0;
}

// Decides whether the queue's head may start and sets the channel's pass state for it. It does not
// take the entry off the queue; on true the caller posts kEvFrame. Since it changes state, callers
// test that the channel is ready first.
bool CAlgoControl::StartOfFrameInit(sChannelData& c, const sEntry& head, bool still) {
    sAlgoControlChDescr& d = c.m.d;
    const sMetaData* meta = Meta(head.count, head.ref.buffers);
    sFrameStart f = {};
    f.still = still;
    f.previewQueued = static_cast<uint32_t>(c.preview->Count());
    f.tfEnabled = d.tfEnabled;
    // Before the hold queue's test, so that the flushed still no longer
    // holds the channel's next one back.
    if (still && d.channel == 1) SyncStillFlush();
    f.holdQueueEmpty = (still ? mHoldStill : mHoldPreview)->Count() == 0;
    // The synchronised rules apply from kind 2 upward, and only while multi-sensor control is on:
    // a tag of 0x02000005 has kind 2 and number 5 and takes them, 0x01000005 does not.
    const bool synced = meta && mMsEnable && (meta->syncTag >> 24 & 0xF) >= 2;
    if (synced ? !StartOfFrameSynced(c, *meta, f)
               : !StartOfFrameUnsynchronised(f, meta ? meta->frameNumber : 0, d.channel))
        return false;
    // A preview that meets this condition ends here and starts only if no still is held. The
    // assignments below are skipped, so this function leaves stillByte and the pass flags as the
    // sequence set them.
    if (!still && PassWaitOver(c)) return !c.heldStill;
    c.stillByte = still;
    TraceLevelsUpdate(c);
    // Only stills run in passes: the held frame is the still queue's head.
    const uint32_t mode = still && meta ? FramePassMode(*meta) : 0;
    // Both flags are set afresh for each frame that gets this far, so a pass sequence's flags do
    // not leak into the next ordinary frame.
    d.msActive = false;
    d.mpActive = mode != 0;
    if (still && meta) StillStartLog(d, *meta, mode);
    // When the still flow does not run passes, the still goes ahead as a single ordinary frame and
    // MultiPassStart is not called, whatever mode its metadata names.
    if (!StillFlowRunsPasses()) {
        d.mpActive = false;
        return true;
    }
    // With a mode set, MultiPassStart has the last word: if it returns false, no frame event is
    // posted and the still stays in its queue.
    return mode ? MultiPassStart(c, *const_cast<sMetaData*>(meta), mode) : true;
}

// What a still starts with. Fields the frame's record has no counterpart
// for (the pre-bracketing and night-mode flags) print 0.
void CAlgoControl::StillStartLog(const sAlgoControlChDescr& d, const sMetaData& m, uint32_t passMode) const {
    const int frame = static_cast<int>(m.frameNumber);
    const long ch = static_cast<long>(d.channel);
    CLogger::Print(
        "Algo: frame=%d,ch=%ld,mp=%d,ms=%d,still=%d,prevMS=%d,statMS=%d,syncTag=%d,chInSync=%d,gdc=%d,skipDepth=%d\n",
        frame, ch, static_cast<int>(passMode), static_cast<int>(d.msMode), 1, m.aeMaster, mMsEnable ? 1 : 0,
        static_cast<int>(m.syncTag & kSyncTagMask), static_cast<int>(m.syncTag >> 24 & 0xF), d.gdcOnPass ? 1 : 0,
        static_cast<int>(m.rgbSkip));
    CLogger::Print(
        "Algo: frame=%d,ch=%ld,flash=%d,%d,hrOn=%d,brM=%d,PB=%d,BC=%d,SIFR=%d,genHue=%d,bNightMode=%d,bGenPyramid=%d\n",
        frame, ch, m.flashCapture, static_cast<int>(m.flashMode), m.hrOn, m.sifrMode, 0, m.bracketDone, m.sifrEnable,
        m.hueMapRequest[0], 0, m.pyramidOutput);
}

// Gathers what the pair's rules need into one record and lets StartOfFrameSynchronised decide. A
// refusal returns before the last synced channel is moved, so the turn stays where it was and the
// frame can be tried again.
bool CAlgoControl::StartOfFrameSynced(sChannelData& c, const sMetaData& meta, const sFrameStart& f) {
    const uint64_t channel = c.m.d.channel;
    sSyncFrameStart s = {};
    s.kind = static_cast<uint8_t>(meta.syncTag >> 24 & 0xF);
    s.primary = meta.aeMaster != 0;
    s.inPair = InSyncPair(c);
    // Index 0 holds the preview turn and index 1 the still turn, so the two orders advance
    // independently.
    s.lastSynced = mLastSynced[f.still];
    s.recordedPrimary = mPrimaryCh;
    // The frame's partner is the pair's primary camera.
    const sChannelData* partner = Ch(mPrimaryCh);
    // False on the primary channel itself, which has no partner in this sense, and when mPrimaryCh
    // names no channel.
    s.partnerAhead = partner && partner != &c && SyncTagNewer(meta.syncTag & kSyncTagMask, partner->lastPreviewTag);
    s.stillDone = mStillDone;
    const CMsgQueue* hold = f.still ? mHoldStill : mHoldPreview;
    s.headOther = hold->Count() && hold->PeekByIndex(0)->id != channel;
    if (!StartOfFrameSynchronised(f, s, meta.frameNumber, channel)) return false;
    // A still of multi-pass mode 2 or 4 marks its channel once its tone data is in.
    const uint32_t mode = f.still ? FramePassMode(meta) : 0;
    if (mode != 2 && mode != 4) mLastSynced[f.still] = static_cast<uint8_t>(channel);
    if (f.still && !s.primary && !FrameIsSecondary(c, meta)) PrimaryAwbTakeOver(const_cast<sMetaData&>(meta));
    // A partner's preview may have waited for this channel's turn.
    if (mWake) ruzPooledSemaphoreSignal(mWake);
    return true;
}

bool CAlgoControl::InSyncPair(const sChannelData& c) const { return c.m.d.inSyncPair || (mMsEnable && c.msMember); }

void CAlgoControl::StillDone(const sChannelData& c, const sMetaData& meta) {
    // Channels from 32 up are turned away because the shift below only has 32 bits to use. Stills
    // outside a pair or with a kind below 3 do not count towards a group.
    if (!InSyncPair(c) || (meta.syncTag >> 24 & 0xF) < 3 || c.m.d.channel >= 32) return;
    mStillDone |= 1u << c.m.d.channel;
    // A still that names no group is the multi-sensor control's members'.
    const uint32_t group = mStillGroup ? mStillGroup : mMsMask;
    // With a group of 0x3, channel 0 leaves the mask at 0x1 and channel 1 brings it to 0x3; then
    // the mask and the still turn are reset for the next group. Extra bits outside the group do no
    // harm, and an empty group counts as complete at once.
    if ((mStillDone & group) == group) mStillDone = 0, mLastSynced[1] = kNoSyncChannel;
}

// Starts at most one frame and returns its channel, or all ones when none could start. The loop
// has one turn more than there are channels: with three channels and 1 returning, the order is 0,
// 2, 1, so the channel that just finished does not starve the others.
uint64_t CAlgoControl::StartNextFrame(uint64_t returning) {
    for (uint32_t k = 0; k <= mChannels; ++k) {
        const uint64_t i = k < mChannels ? k : returning;
        // The returning channel is skipped in its normal place and taken on the extra turn, where
        // its state is not tested. The caller must pass a valid channel, since it indexes mCh.
        if (k < mChannels && (i == returning || State(mCh[i].m) != kChReady)) continue;
        sChannelData& c = mCh[i];
        const sAlgoControlChDescr& d = c.m.d;
        // A waiting still goes before previews, except during a requested pass or multi-sensor
        // sequence, when the preview queue is used instead.
        const bool still = !d.mpRequested && !d.msRequested && c.still->Count();
        CMsgQueue* q = still ? c.still : c.preview;
        if (!q->Count() || !StartOfFrameInit(c, *q->PeekByIndex(0), still)) continue;
        algoctl::Post(c.m, kEvFrame);
        return i;
    }
    return ~0ull;
}

// Matches returned statistics with the entry sent for their request, processes them, then gives
// the entry and the request back and looks for the next frame to start. The request number is the
// only link between the two.
void CAlgoControl::ProcInputStat(uint64_t channel, uint32_t input, unsigned long count, CBuffer** buffers,
                                 unsigned long extraLength, const uint8_t* extra) {
    sChannelData& c = mCh[channel];
    ++c.statsIn;
    // Too short to hold the request number, so no entry can be looked up: the statistics are freed
    // and counted as unmatched, and no request is returned.
    if (extraLength < kStatExtraBytes) {
        CLogger::Print("ALGO ERR: statistics on ch %llu with %lu bytes of extra data\n",
                       static_cast<unsigned long long>(channel), extraLength);
        ++c.unmatched;
        StatsBuffFree(buffers, count);
        return;
    }
    const int32_t request = static_cast<int32_t>(U32(extra + kStatRequestAt));
    const uint8_t errors = extra[kStatErrorAt];
    const uint32_t pm = PassModeOf(U32(extra + kStatPassModeAt)), sm = StepModeOf(U32(extra + kStatStepModeAt));
    // True only for the last step of the last pass. If the tables gave 3 passes and 1 step, that
    // is pass index 2 with step index 0; the in-flight count and the compressed size wait for it.
    const bool last = PassIndexOf(pm, extra[kStatPassAt]) + 1u == kPassCount[pm] &&
                      StepIndexOf(sm, extra[kStatStepAt]) + 1u == kStepCount[sm];
    // Read before the request goes back, because RequestReturned below works on the channels'
    // state and could change the answer.
    const bool wasWaiting = State(c.m) == kChWaitResource;
    // A match hands the entry to this function, which must free it below.
    sEntry* e = SentQueueTake(c.sentQueue, request);
    c.errors += errors;
    if (e) {
        // Statistics that report errors are not processed, but their entry and request still go
        // back, so an error does not use up resources.
        if (input == kInVFlowStats && !errors) ChannelStatProcess(channel, buffers, count, e, extra);
        // Stops at the largest value instead of wrapping to 0, which would look like a channel
        // that has only just begun.
        if (input == kInVFlowStats && last && c.m.d.primaryRole && mPrimaryPreviewFrames < UINT32_MAX)
            ++mPrimaryPreviewFrames;
        if (input == kInSFlowStats) {
            // Held at 0, so a surplus return cannot wrap the count. The power control runs after
            // it and sees the new number.
            if (last && mStillsInFlight > 0) --mStillsInFlight;
            if (last) ISPPowerControl();
            if (!errors) ChannelStatStillProcess(channel, buffers, count, e, extra);
        }
        if (last) CompressedSizeProcess(channel, e);
        FreeEntry(e);
        ReturnIspClientReq(channel, request);
        // The channel test comes first, so only frames of the waited-for channel count down. The
        // return that brings the count to 0 sends the acknowledgement.
        if (static_cast<int64_t>(channel) == mOutputWaitChannel && --mOutputWaitFrames == 0) OutputWaitAcknowledge();
    } else {
        // Its request went back when its entry was lost: returning it
        // again could free a request another pass holds.
        CLogger::Print("ALGO ERR: statistics on ch %llu for request %d, which no sent frame holds\n",
                       static_cast<unsigned long long>(channel), static_cast<int>(request));
        ++c.unmatched;
    }
    StatsBuffFree(buffers, count);
    if (input == kInVFlowStats && last && !c.m.d.mpRequested && !c.m.d.msRequested) mTraceRaised = 0;
    RequestReturned(&mCh[0].m, mChannels, sizeof(sChannelData));
    // A channel that was waiting for a resource is taken as the one going on, and no further frame
    // is started. Otherwise the other channels get their chance first.
    const uint64_t started = wasWaiting ? channel : StartNextFrame(channel);
    // While stills are in flight the flow of the channel that started is woken, or this channel's
    // when StartNextFrame found none.
    if (mStillsInFlight) StillFlowWake(started < mChannels ? started : channel);
}

void CAlgoControl::StillFlowWake(uint64_t channel) {
    const sChannelData* c = Ch(channel);
    volatile unsigned long* s = c && c->stillFlow ? c->stillFlow->ExtraSemaphore() : nullptr;
    if (s) ruzPooledSemaphoreSignal(s);
}

// Retries the previews that were turned away while they waited for a partner's turn or a
// registration. Other semaphores are ignored. The ready test stands before StartOfFrameInit
// because that call changes the channel's state.
int CAlgoControl::SignalProcessor(volatile unsigned long* semaphore) {
    if (semaphore != mWake) return 0;
    for (uint32_t i = 0; i < mChannels; ++i) {
        sChannelData& c = mCh[i];
        if (c.preview->Count() && State(c.m) == kChReady && StartOfFrameInit(c, *c.preview->PeekByIndex(0), false))
            algoctl::Post(c.m, kEvFrame);
    }
    return 0;
}

// Gives out the first table, 25 thresholds of 16 bits filling its 50 bytes, and the first two of
// the record's closing bytes. On false the outputs are left untouched, so the caller must not read
// them.
bool CAlgoControl::KeypointConfig(uint64_t channel, uint32_t* sequence, uint16_t thresholds[25],
                                  uint8_t shifts[2]) const {
    const sChannelData* c = Ch(channel);
    if (!c || !c->keyValid) return false;
    *sequence = c->keyFrame;
    memcpy(thresholds, c->keyTables[0], sizeof c->keyTables[0]);
    shifts[0] = c->keyBytes[0], shifts[1] = c->keyBytes[1];
    return true;
}

// An unknown channel also gives 0, so 0 alone does not tell the two cases apart.
uint16_t CAlgoControl::ToneSequence(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    return c ? c->toneValue : 0;
}

// The channel goes on holding the curve; only its mark of being new is taken. A second call
// without a new curve returns the same buffer with fresh set to false.
CBuffer* CAlgoControl::ToneCurveTake(uint64_t channel, bool* fresh) {
    sChannelData* c = Ch(channel);
    if (fresh) *fresh = c && c->toneNew;
    if (!c) return nullptr;
    c->toneNew = false;
    return c->toneCurve;
}

void CAlgoControl::ResultArrived(sChannelData& c, int32_t bit, const sChannelData* gate) {
    sAlgoControlChDescr& d = c.m.d;
    d.receivedMask |= bit;
    // The masks must be equal: with 0x5 required, receiving 0x1 does nothing and adding 0x4 lets
    // the pass go on. A bit that is not required would block it, so callers check requiredMask
    // first. The gate, when given, lends its state in place of the channel's own.
    if (State((gate ? *gate : c).m) != kChReady || d.requiredMask != d.receivedMask) return;
    if (c.heldStill) {
        algoctl::Post(c.m, kEvNextPass);
        return;
    }
    // A first pass that waited: previews may have run meanwhile.
    if (!d.mpRequested || !c.still->Count()) return;
    // StartOfFrameInit clears both values for a preview, so they are set again before the waiting
    // still's first pass is posted.
    c.stillByte = true;
    d.mpActive = true;
    algoctl::Post(c.m, kEvFrame);
}

// Stores one returned result in the channel and, if a pass waits for it, reports it through
// ResultArrived. A case that keeps the buffer sets kept; all others work on a copy or on the
// buffer while it is still held here.
void CAlgoControl::ProcResult(sChannelData& c, uint32_t input, unsigned long count, CBuffer** buffers,
                              unsigned long extraLength, const uint8_t* extra) {
    sAlgoControlChDescr& d = c.m.d;
    CBuffer* b = count ? buffers[0] : nullptr;
    CBuffer* kept = nullptr;  // the buffer the channel keeps, not released here
    if (input == kInLTM && b) c.resultsSeen |= kNeedLTM;
    if (input == kInAWB && b) c.resultsSeen |= kNeedAWB;
    // Unlike the two above, this needs no buffer: a message without a curve is also an answer.
    if (input == kInGamma) c.resultsSeen |= kNeedToneCurve;
    switch (input) {
        case kInDPC:
            // On a stopped channel the buffer is not kept and the loop at the end releases it.
            if (b && State(c.m) != kChStopped) Drop(c.dpc), c.dpc = kept = b;
            break;
        case kInKept9:
            if (b) Drop(c.kept9), c.kept9 = kept = b;
            break;
        case kInLTM:
            // When the multi-pass side takes the result, kept stays null, so the loop at the end
            // still releases this message's buffer.
            if (MultiPassLtm(c, b)) break;
            if (b) {
                Drop(c.ltmPrev);
                // The order matters: the old previous map is dropped, the current one becomes the
                // previous, and only then does the new one take its place. Dropping the current
                // map first would lose the one that ltmPrev is to hold.
                c.ltmPrev = c.ltm;
                Drop(c.ltmMp);
                c.ltm = kept = b;
                c.newLtm = c.newData = true;
                Drop(c.toneCurve);
            }
            break;
        case kInAWB:
            if (const uint8_t* p = Plane(b, kAwbBytes)) {
                // The result is copied, so its buffer can go back at once. The copy is refreshed
                // for each complete result, while a waiting pass goes on only if the frame number
                // is the one it expects.
                memcpy(c.keptAwb, p, kAwbBytes);
                d.keptWbFrame = static_cast<int32_t>(U32(p + kAwbFrameAt));
                if ((d.requiredMask & kNeedAWB) && PassResultFor(c, d.keptWbFrame, "white balance")) {
                    MultiPassAwb(c, p);
                    ResultArrived(c, kNeedAWB);
                }
                if (p[kAwbSecondaryCopyAt]) PrimaryAwbHandOn(c, p);
            }
            break;
        case kInGamma: {
            // Without all 16 bytes the frame number cannot be read, so the message changes no
            // curve and its buffer is released.
            if (extraLength < kToneExtraBytes) break;
            const int32_t frame = static_cast<int32_t>(U32(extra + kToneFrameAt));
            if (b) {
                Drop(c.toneCurve);
                c.toneCurve = kept = b;
                c.newData = c.toneNew = true;
                memcpy(&c.toneValue, extra + kToneValueAt, sizeof c.toneValue);
                memcpy(&c.toneExtra, extra + kToneExtraAt, sizeof c.toneExtra);
                c.toneFrame = frame;
            }
            // Also runs when no curve came: the old one stays in use and the waiting pass goes on,
            // where it would otherwise wait for a curve that is not coming.
            if ((d.requiredMask & kNeedToneCurve) && PassResultFor(c, frame, "tone curve")) {
                if (!b && DbgLevel() >= kDbgLevelError)
                    CLogger::Print("ch=%ld,No ToneCurve updated for frame=%d", static_cast<long>(d.channel),
                                   static_cast<int>(frame));
                ResultArrived(c, kNeedToneCurve);
            }
            break;
        }
        case kInFaces:
            if (const uint8_t* p = Plane(b, kFaceCountAt + 4)) {
                c.faces = FaceCountOf(U32(p + kFaceCountAt));
                uint8_t x[kFaceExtraBytes] = {};
                // The message passed on always has 16 bytes of extra data: shorter input is padded
                // with zeros, longer input is cut.
                if (extra) memcpy(x, extra, extraLength < sizeof x ? extraLength : sizeof x);
                ruzMsg m;
                // The sequence number advances only when the output exists, because the test of
                // the pipe comes before SetBuffers.
                if (CPipe* out = Output(d.channel, kOutFDSink); out && m.SetBuffers(mSequence++, 1, &b, sizeof x, x))
                    out->Post(&m, 0);
            }
            break;
        case kInBlock8:
            if (const uint8_t* p = Plane(b, kBlock8Bytes)) memcpy(c.block8, p, kBlock8Bytes), c.block8Valid = true;
            break;
        case kInKeypoints:
            if (const uint8_t* p = Plane(b, kKeyRecordBytes)) {
                c.keyFrame = U32(p);
                memcpy(c.keyTables[0], p + kKeyTablesAt, kKeyTableBytes);
                memcpy(c.keyTables[1], p + kKeyTablesAt + kKeyTableBytes, kKeyTableBytes);
                memcpy(c.keyBytes, p + kKeyBytesAt, sizeof c.keyBytes);
                c.keyValid = true;
            }
            break;
        case kInWarpTf:
        case kInWarpVhdr:
            if (mTraceMask >> kTraceTf & 1) WarpMatrixTrace(input, b);
            // A queued preview may have been held for this registration. The signal brings
            // SignalProcessor round to try the ready channels again, and is not sent when nothing
            // is queued.
            if (c.preview->Count()) ruzPooledSemaphoreSignal(mWake);
            break;
        default: break;
    }
    // The switch's cases all leave by break to reach this loop. Returning from inside a case would
    // leak the message's buffers, and keeping one without setting kept would release it while the
    // channel still points to it.
    for (unsigned long i = 0; i < count; ++i)
        if (buffers[i] && buffers[i] != kept) buffers[i]->Release(false, false);
}
