// The multi-camera frame history: frames of cameras that stream together
// wait in per-channel sync queues until every partner of their sync tag
// has come; the complete group leaves through its primary's pipe, and a
// still on a session collects the partners of the primary's picked frame.
#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/records/host_metadata.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/frame/framevault/frame_vault.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/containers/fifo.h"
#include "framework/log/logger.h"
#include "framework/statemachine/fsm.h"

using namespace framevault;
using camera_bytes::Arg;

namespace {

constexpr const char* kFile = "filters/FrameVault/CFrameVaultSarn";
// The command's arguments begin at byte 16 of its payload. CmdProcessor hands a shorter command to
// the base class before it forms a pointer to them.
constexpr size_t kArgsAt = 16;
// Set in a still request's tag, this bit keeps the capture state after the request: the channels'
// capture parameters are not reset and the still mask stays in force for the frames that follow.
constexpr uint32_t kTagKeep = 1u << 16;
// Bit 31 of a still command's first word sends it to MultiStillRequest; bits 16-30 beside it carry
// the channel mask.
constexpr uint32_t kMultiChannel = 1u << 31;
constexpr uint32_t kPropStillMask = 0xD07, kPropMultiCam = 0xD01;
constexpr unsigned long kEventRing = 16;
// The vision resize's message: raw image, record, host metadata, picture.
constexpr uint32_t kPosVisionPicture = 3;
// Shared by VisionPair and VisionSettle, which both pass a size_t channel and an unsigned frame
// number; a change to the conversions must reach both calls.
constexpr const char* kPictureDropped = "ch %zu frame %u: vision picture dropped with its unpaired frame\n";

// Accepts null, so optional buffers of a message can be passed without a test.
void Retain(CBuffer* b) {
    if (b) b->Retain(false, false);
}
// Takes the pointer by reference and clears it, so a second release of the same slot does nothing.
void Release(CBuffer*& b) {
    if (b) b->Release(false, false);
    b = nullptr;
}

bool FrontChannel(uint32_t ch) { return ch == 2 || ch == 3; }

// Each pass clears the lowest set bit, so the loop runs once per set bit: 0b1011 becomes 0b1010,
// then 0b1000, then 0, which gives 3.
uint32_t Bits(uint32_t v) {
    uint32_t n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

// Declared ahead of its body because the transition table below takes its address, while the body
// needs nothing from the table.
int AbortAction(void* self);

// Null when the entry is null or holds too few buffers to have a record; the callers hand that
// null on to RecordOf or FactsOf.
CBuffer* MetaOf(const sMSFrameDescriptor* e) { return e && e->count > kPosMeta ? e->buffers[kPosMeta] : nullptr; }
CBuffer* HostOf(const sMSFrameDescriptor* e) {
    return e && e->count > kPosHostMeta ? e->buffers[kPosHostMeta] : nullptr;
}

constexpr sCFSMElem On(int event, int next, CFSMAction action = nullptr) {
    return ruzFsmTransition(event, nullptr, next, nullptr, action);
}

}  // namespace

namespace {
// The rows after a state row are that state's transitions. A start is listed for idle alone, and
// an abort for the three other states, where it runs AbortAction on the way back to idle. The
// check and output states have handlers that post the event which moves the machine on; the
// waiting state has none and is left by CaptureGroup's post or an abort.
const sCFSMElem kMultiCapRows[] = {
    ruzFsmHeader("MultiCapFSM"),
    ruzFsmState(CFrameVaultSarn::kMcIdle, "idle"),
    On(CFrameVaultSarn::kMcStart, CFrameVaultSarn::kMcCheckQueue),
    ruzFsmState(CFrameVaultSarn::kMcCheckQueue, "check queue", &CFrameVaultSarn::FSMCheckQueue),
    On(CFrameVaultSarn::kMcWait, CFrameVaultSarn::kMcWaitLive),
    On(CFrameVaultSarn::kMcFramesReady, CFrameVaultSarn::kMcOutput),
    On(CFrameVaultSarn::kMcAbort, CFrameVaultSarn::kMcIdle, &AbortAction),
    ruzFsmState(CFrameVaultSarn::kMcWaitLive, "wait for live frames"),
    On(CFrameVaultSarn::kMcFramesReady, CFrameVaultSarn::kMcOutput),
    On(CFrameVaultSarn::kMcAbort, CFrameVaultSarn::kMcIdle, &AbortAction),
    ruzFsmState(CFrameVaultSarn::kMcOutput, "output", &CFrameVaultSarn::FSMOutputMultiCap),
    On(CFrameVaultSarn::kMcOutputDone, CFrameVaultSarn::kMcIdle),
    On(CFrameVaultSarn::kMcAbort, CFrameVaultSarn::kMcIdle, &AbortAction),
    ruzFsmEnd(),
};

// The self pointer is the one given to Create in the constructor, so the cast back to this class
// holds.
int AbortAction(void* self) {
    static_cast<CFrameVaultSarn*>(self)->AbortCapture();
    return 0;
}
}  // namespace

CFrameVaultSarn::CFrameVaultSarn(const char* name, CObject* parent, int priority, uint32_t capacity, uint32_t syncDepth)
    : CFrameVault(name, parent, priority, capacity, syncDepth), mSyncDepth(syncDepth) {
    // With a depth of zero there is neither a pool nor a queue. BufferProcessor then sends all
    // frames down the base path, and the queue helpers test for a null queue.
    if (mSyncDepth) {
        // One entry for each place in the channels' queues taken together: the depth times the
        // number of channels.
        mSyncEntries = new CPool(static_cast<int>(mSyncDepth * kChannels), sizeof(sMSFrameDescriptor), 8);
        for (auto& s : mSyncCh) s.queue = new CFifo(mSyncDepth);
    }
    if (CFSM::instance)
        mMultiCap = CFSM::instance->Create(kMultiCapRows, "MultiCapFSM", this, kMcIdle, kEventRing, 0, 0);
    // A channel begins as one that runs its own balance, so its first frame with ownAwb set does
    // not count as a switch and ownAwbSince stays as it was.
    for (sSyncChannel& c : mSyncCh) {
        AwbDefaults(&c.awb);
        c.ownAwb = 1;
    }
}

void CFrameVaultSarn::ParamReset(uint32_t ch) {
    CFrameVault::ParamReset(ch);
    // The base class has already had the call; the check guards the index into the sync channels
    // below.
    if (ch >= kChannels) return;
    AwbDefaults(&mSyncCh[ch].awb);
    mSyncCh[ch].ownAwb = 1;
    // Zero lets a balance result from any frame count as recent enough in SlaveAWBProcess.
    mSyncCh[ch].ownAwbSince = 0;
}

// ---- white balance between the cameras of a group ----

void CFrameVaultSarn::AwbDefaults(sAwbBlock* b) {
    *b = {{16384, 16384},
          4000,
          {{7611, 4096, 9183}, {7611, 4096, 9183}},
          {6876, -2423, -357, -1144, 6600, -1361, 189, -3088, 6996},
          {15.5f, 15.5f},
          0};
}

// Notes the frame at which a channel turns from following to running its own balance.
// SlaveAWBProcess compares results with it, so BufferProcessor calls this before the frame can
// reach that step.
void CFrameVaultSarn::OwnAwbTrack(uint32_t ch, CBuffer* meta, uint32_t frame) {
    const sMetaData* m = RecordOf(meta);
    if (!m || ch >= kChannels) return;
    sSyncChannel& s = mSyncCh[ch];
    // Recorded on the change from 0 to 1 alone. If a channel follows up to frame 40 and frame 41
    // has ownAwb set, the value becomes 41; a later frame whose awbResultFrame is 39 still gets
    // the handed-over block, and one with 41 keeps its own.
    if (m->ownAwb && !s.ownAwb) s.ownAwbSince = frame;
    s.ownAwb = m->ownAwb != 0;
}

// Writes the channel's stored balance block into the frame's record, unless the frame carries a
// balance of its own that is recent enough. It edits the record in place, so it must run before
// the frame is sent or stored.
void CFrameVaultSarn::SlaveAWBProcess(uint32_t ch, CBuffer* meta) {
    sMetaData* m = RecordOf(meta);
    if (!m || ch >= kChannels) return;
    const sSyncChannel& s = mSyncCh[ch];
    // The record's own values stay only when the channel runs its own balance, the result is no
    // older than the switch, and no override is set. awbApplied then says that nothing was
    // written.
    if (m->ownAwb && m->awbResultFrame >= s.ownAwbSince && !m->awbOverride) {
        m->awbApplied = 0;
        return;
    }
    const sAwbBlock& b = s.awb;
    memcpy(m->awbValues, b.values, sizeof m->awbValues);
    m->awbCct = b.cct;
    // The 16-bit copy is clamped, not cut: 70000 becomes 65535.
    m->awbCct16 = static_cast<uint16_t>(b.cct < 0xFFFF ? b.cct : 0xFFFF);
    for (uint32_t set = 0; set < 2; ++set)
        for (uint32_t i = 0; i < 3; ++i) m->awbGainSets[set][i] = static_cast<uint16_t>(b.gains[set][i]);
    for (uint32_t i = 0; i < 9; ++i) m->awbMatrix[i] = static_cast<int16_t>(b.matrix[i]);
    memcpy(m->awbFloats, b.floats, sizeof m->awbFloats);
    m->awbLast = b.last;
    // The second gain set is the one that drives the ratio and the applied gains. Masking to 16
    // bits keeps the products with 4096 below within 32 bits.
    const uint32_t g[3] = {b.gains[1][0] & 0xFFFF, b.gains[1][1] & 0xFFFF, b.gains[1][2] & 0xFFFF};
    uint32_t most = g[0], least = g[0];
    for (uint32_t v : g) {
        if (v > most) most = v;
        if (v < least) least = v;
    }
    // The largest gain over the smallest, in units of 1/4096. The defaults 7611, 4096, 9183 give
    // 9183 * 4096 / 4096 = 9183. A zero gain would divide by zero, so it yields 0, which also
    // zeroes the normalised gains.
    m->awbSpread = static_cast<uint16_t>(least ? most * 4096 / least : 0);
    // Scaled down by that ratio: with the defaults, 7611, 4096 and 9183 become 3394, 1826 and
    // 4096, so the largest lands on the smallest gain's old value.
    for (uint32_t i = 0; i < 3; ++i)
        m->awbNormGains[i] = static_cast<uint16_t>(m->awbSpread ? g[i] * 4096 / m->awbSpread : 0);
    // A non-zero first hue map request word selects the normalised gains; otherwise the second
    // gain set is applied as it stands.
    const bool normalised = m->hueMapRequest[0] != 0;
    const uint16_t* use = normalised ? m->awbNormGains : m->awbGainSets[1];
    // Three gains fill four places: the middle one is written twice.
    const uint16_t applied[4] = {use[0], use[1], use[1], use[2]};
    memcpy(m->awbGains, applied, sizeof applied);
    m->awbApplied = 1;
}

// The depth engine's pair: channel 0's partner is 4, channel 1's is 0; the
// two frames are marked paired (not stand-alone, 2 in sync), every other
// member stand-alone and alone in sync. The host sync words take each
// member's count before it changes.
void CFrameVaultSarn::AssignPairedChannelsForPDE(sMSFrameDescriptor* const* group, uint32_t primary) {
    // Marked before the host buffer is looked for, so a primary without host metadata still leaves
    // here as stand-alone.
    sMetaData* pm = RecordOf(MetaOf(group[primary]));
    if (pm) pm->standAlone = 1;
    CBuffer* host = HostOf(group[primary]);
    if (!host) return;
    // The member's tag with its current count in bits 24-27. The lambda reads channelsInSync when
    // called, so the words must be written before the counts are changed below.
    auto word = [&](uint32_t o) { return (group[o]->syncWord & kSyncTagMask) | (mCh[o].channelsInSync & 0xF) << 24; };
    HostSyncWordWrite(host, word(primary));
    mCh[primary].channelsInSync = 1;
    for (uint32_t o = 0; o < kChannels; ++o) {
        if (o == primary || !group[o]) continue;
        // A secondary whose host word cannot be written is logged and the loop goes on; its record
        // and count are still set below.
        if (!HostOf(group[o]) || !HostSyncWordWrite(HostOf(group[o]), word(o))) {
            if (DbgLevel() >= kDbgLevelError)
                RUZ_ERR(kFile, "No Hostmetadata available! slave ch %u, frameCount %u", static_cast<unsigned>(o),
                        static_cast<unsigned>(FrameOf(group[o])));
        }
    }
    // For other primaries the work ends here: the primary's count is 1 and the secondaries keep
    // theirs.
    if (primary != 0 && primary != 1 && primary != 4) return;
    // Primary 4 has no partner in this table. kChannels stands for none, so the test below fails
    // and the members become stand-alone with a count of 1.
    const uint32_t partner = primary == 0 ? 4 : primary == 1 ? 0 : kChannels;
    const bool paired = partner < kChannels && group[partner];
    for (uint32_t o = 0; o < kChannels; ++o) {
        if (!group[o]) continue;
        sMetaData* m = RecordOf(MetaOf(group[o]));
        const bool pairMember = paired && (o == primary || o == partner);
        if (m) m->standAlone = pairMember ? 0 : 1;
        mCh[o].channelsInSync = pairMember ? 2 : 1;
    }
}

// Order matters: queued entries go back to the pool before it is deleted, and flushing a queue
// settles its frames' vision pictures, so VisionForget comes after it to drop what is still held.
CFrameVaultSarn::~CFrameVaultSarn() {
    Stop();
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        FlushSyncQueue(ch);
        ReleasePicked(ch);
        VisionForget(ch);
        delete mSyncCh[ch].queue;
    }
    delete mSyncEntries;
    if (mMultiCap && CFSM::instance) CFSM::instance->Delete(mMultiCap);
}

// Reports idle when there is no machine, so callers need no test of their own.
int CFrameVaultSarn::MultiCapState() const {
    return mMultiCap && CFSM::instance ? CFSM::instance->Get(mMultiCap) : kMcIdle;
}

uint32_t CFrameVaultSarn::Pending(uint32_t ch) const {
    return ch < kChannels && mSyncCh[ch].queue ? static_cast<uint32_t>(mSyncCh[ch].queue->Count()) : 0;
}

// Without a machine the event is dropped without notice.
void CFrameVaultSarn::McPost(int event) {
    if (mMultiCap && CFSM::instance) CFSM::instance->PostCallback(mMultiCap, event, nullptr);
}

// How many cameras a frame belongs with. The count in bits 24-27 of its word wins; with none
// there, a frame without the sync bit is alone, and one with it counts the started channels of its
// session. The result is at least 1.
uint32_t CFrameVaultSarn::ChannelsInSync(uint32_t ch, uint32_t word) const {
    if (const uint32_t n = word >> 24 & 0xF) return n;
    if (!(word & kSyncOnBit)) return 1;
    // A channel outside the sessions reads group 0 just to keep the index in range; the next
    // statement discards that value and returns 1. For a started mask of 0x11 the count is 2.
    const uint32_t n = Bits(mGroup[SessionOf(ch) < kSyncSessions ? SessionOf(ch) : 0].started);
    return SessionOf(ch) < kSyncSessions && n ? n : 1;
}

void CFrameVaultSarn::Info() const {
    CLogger::Print("  MultiCapFSM state %d\n", MultiCapState());
    CFrameVault::Info();
}

CFrameVault* CFrameVaultSarn::CurrFVSyncInfo() {
    CFrameVault::CurrFVSyncInfo();
    for (uint32_t s = 0; s < kSyncSessions; ++s)
        CLogger::Print("FV sync session %u: started 0x%x primary %u\n", static_cast<unsigned>(s),
                       static_cast<unsigned>(mGroup[s].started), static_cast<unsigned>(mGroup[s].primary));
    return this;
}

// ---- sync entries ----

void CFrameVaultSarn::ReleaseEntry(sMSFrameDescriptor* e) {
    // Null is accepted because the roles step clears the places of dropped members, and the caller
    // releases the whole group array.
    if (!e) return;
    // Gives back the references that were taken when the entry was filled; only then may the entry
    // return to the pool for reuse.
    for (uint32_t i = 0; i < e->count && i < kSyncBuffers; ++i) Release(e->buffers[i]);
    mSyncEntries->Return(e);
}

// Empties one channel's waiting frames. They count as dropped, so a vision picture held for one of
// them is discarded rather than sent.
void CFrameVaultSarn::FlushSyncQueue(uint32_t ch) {
    if (ch >= kChannels || !mSyncCh[ch].queue) return;
    while (auto* e = static_cast<sMSFrameDescriptor*>(mSyncCh[ch].queue->Get())) {
        // Settled before the release, since the frame number is read from the entry's record
        // buffer.
        VisionSettle(ch, FrameOf(e), false);
        ReleaseEntry(e);
    }
}

// An entry without a record gives the frame count that FactsOf reports for a null buffer.
uint32_t CFrameVaultSarn::FrameOf(const sMSFrameDescriptor* e) {
    return FactsOf(e && e->count > kPosMeta ? e->buffers[kPosMeta] : nullptr).frameCount;
}

// ---- vision pictures ----

void CFrameVaultSarn::VisionToSink(uint32_t ch, CBuffer* host, CBuffer* picture) {
    // With no sink connected the picture goes nowhere. The references stay with the caller in
    // either case.
    if (!OutputPipe(OutputIndexGet(ch, 0, kOutSink))) return;
    CBuffer* pair[2] = {host, picture};
    PostOut(ch, kOutSink, pair, 2, nullptr, 0);
}

// A picture whose frame has gone on follows it to the sink; one whose
// frame was dropped never goes; one that comes first waits for its frame.
bool CFrameVaultSarn::VisionPair(uint32_t ch, unsigned long count, CBuffer** buffers) {
    // False means the message has no picture and was not handled here: it needs at least four
    // buffers.
    if (count <= kPosVisionPicture) return false;
    const sFrameFacts f = FactsOf(buffers[kPosMeta]);
    // The channel named in the record wins over the caller's. Fates and held pictures are both
    // filed under it, so they can meet.
    const uint32_t d = f.channel < kChannels ? f.channel : ch;
    CBuffer* host = buffers[kPosHostMeta];
    CBuffer* picture = buffers[kPosVisionPicture];
    sSyncChannel& s = mSyncCh[d];
    // Searches from the newest outcome backwards, so a repeated frame number finds its latest
    // fate. Adding kFates keeps the subtraction from going below zero: with fateNext 0 the first
    // slot read is kFates - 1.
    for (uint32_t i = 1; i <= kFates; ++i) {
        const auto& fate = s.fate[(s.fateNext + kFates - i) % kFates];
        if (!fate.used || fate.frame != f.frameCount) continue;
        if (fate.sent) {
            VisionToSink(d, host, picture);
        } else if (DbgLevel() >= kDbgLevelWarning) {
            CLogger::Error("WRN: ", kFile, __LINE__, kPictureDropped, static_cast<size_t>(d),
                           static_cast<unsigned>(f.frameCount));
        }
        return true;
    }
    if (s.heldCount == kVisionHeld) {
        // Its frame took no path that settles it: it goes as it came.
        sHeldVision& old = s.held[0];
        VisionToSink(d, old.host, old.picture);
        Release(old.host);
        Release(old.picture);
        // Slot 0 holds the picture that has waited longest; shifting down keeps the rest in order
        // of arrival.
        memmove(s.held, s.held + 1, sizeof s.held[0] * (kVisionHeld - 1));
        --s.heldCount;
    }
    // The message's buffers stay the caller's, so a picture that waits needs references of its
    // own. VisionSettle, VisionForget or the eviction above gives them back.
    Retain(host);
    Retain(picture);
    s.held[s.heldCount++] = {f.frameCount, host, picture};
    return true;
}

// Records whether a frame went on or was dropped, and resolves a picture already waiting for it.
// Together with VisionPair this makes the order of frame and picture irrelevant, provided each
// path that ends a frame calls it.
void CFrameVaultSarn::VisionSettle(uint32_t ch, uint32_t frame, bool sent) {
    if (ch >= kChannels) return;
    sSyncChannel& s = mSyncCh[ch];
    // A ring: once kFates outcomes are stored, the oldest is overwritten, and a picture that comes
    // later than that is held instead of matched.
    auto& fate = s.fate[s.fateNext++ % kFates];
    fate.frame = frame;
    fate.sent = sent;
    fate.used = 1;
    for (uint32_t i = 0; i < s.heldCount; ++i) {
        sHeldVision& h = s.held[i];
        if (h.frame != frame) continue;
        if (sent) {
            VisionToSink(ch, h.host, h.picture);
        } else if (DbgLevel() >= kDbgLevelWarning) {
            CLogger::Error("WRN: ", kFile, __LINE__, kPictureDropped, static_cast<size_t>(ch),
                           static_cast<unsigned>(frame));
        }
        // The reference h points into the array, so its buffers are released before the shift
        // moves the next picture into the same slot.
        Release(h.host);
        Release(h.picture);
        // Closes the gap: with 4 held and a match at index 1, the last two move down.
        memmove(s.held + i, s.held + i + 1, sizeof s.held[0] * (s.heldCount - i - 1));
        --s.heldCount;
        // One outcome settles one picture; a second one held under the same frame number stays.
        return;
    }
}

// Drops held pictures without sending them and clears the outcomes. Frame numbers can repeat in a
// later stream, and an old outcome would then decide the fate of a new picture.
void CFrameVaultSarn::VisionForget(uint32_t ch) {
    if (ch >= kChannels) return;
    sSyncChannel& s = mSyncCh[ch];
    for (uint32_t i = 0; i < s.heldCount; ++i) {
        Release(s.held[i].host);
        Release(s.held[i].picture);
    }
    s.heldCount = 0;
    memset(s.fate, 0, sizeof s.fate);
    s.fateNext = 0;
}

void CFrameVaultSarn::FlushSessionHistories(uint8_t session) {
    const uint32_t mask = SessionMask(session);
    for (uint32_t ch = 0; ch < kChannels; ++ch)
        if (mask >> ch & 1) FlushFrameVault(mCh[ch]);
}

// mPickedOut tells who owns the pick. A frame taken out of the history is given back here; one
// merely peeked at, as on a channel with reuse set, still belongs to the history and is just
// forgotten.
void CFrameVaultSarn::ReleasePicked(uint32_t ch) {
    if (ch >= kChannels) return;
    if (mPicked[ch] && mPickedOut[ch]) ReleaseOneFrame(mPicked[ch]);
    mPicked[ch] = nullptr;
    mPickedOut[ch] = 0;
}

// Ends a capture without output: picks are returned, and a reset that was waiting for the
// capture's end is carried out.
void CFrameVaultSarn::AbortCapture() {
    for (uint32_t ch = 0; ch < kChannels; ++ch) ReleasePicked(ch);
    mCapPrimary = kNone;
    mCapBracketing = kNoBracketing;
    EndCaptureReset();
}

// Carries out the reset that MultiStillRequest put off. mResetAtEnd is a channel mask, and zero
// means none is due, in which case the still mask is left alone as well.
void CFrameVaultSarn::EndCaptureReset() {
    if (!mResetAtEnd) return;
    for (uint32_t o = 0; o < kChannels; ++o)
        if (mResetAtEnd >> o & 1) ResetCaptureParams(mCh[o]);
    mResetAtEnd = 0;
    mStillMask = mStillMaskCopy = 0;
}

// The group's count in bits 24-27 beside the tag, in the capture section.
bool CFrameVaultSarn::HostSyncWordWrite(CBuffer* host, uint32_t word, uint32_t mask) {
    // Changes only the bits in mask, and returns false without writing when the buffer or its
    // section is not usable.
    if (!host || !host->BlockCount() || !host->BlockAddress(0)) return false;
    auto* p = static_cast<uint8_t*>(host->BlockAddress(0));
    const size_t size = host->BlockSize(0);
    // The section offset is read from bytes 20 to 23, so fewer than 24 bytes cannot hold it.
    if (size < 24) return false;
    // The section's offset comes from host-shared memory: no wrap-around.
    const uint64_t at = uint64_t{Arg<uint32_t>(p, 20)} + hostmeta::kCapSyncWordAt;
    // The word must lie behind those first 24 bytes and fit whole in the block.
    if (at < 24 || at + 4 > size) return false;
    const uint32_t old = Arg<uint32_t>(p, at);
    // With mask 0x0F000000, an old word 0x21000005 and a new word 0x03000000 give 0x23000005: the
    // bits outside the mask survive.
    const uint32_t v = (old & ~mask) | (word & mask);
    memcpy(p + at, &v, 4);
    return true;
}

// ---- lifecycle ----

void CFrameVaultSarn::ChannelStarted(unsigned long channel) {
    if (channel < kChannels) {
        // The total counts a channel once, however many starts arrive without a stop between them.
        // The session's mask and count below follow the same rule.
        if (!mSyncCh[channel].started) ++mTotActiveCh;
        mSyncCh[channel].started = 1;
        if (const uint8_t s = SessionOf(static_cast<uint32_t>(channel)); s < kSyncSessions) {
            if (!(mGroup[s].started >> channel & 1)) ++mGroup[s].startedCount;
            mGroup[s].started |= 1u << channel;
            mGroup[s].channelStopped = 0;
        }
        // Outcomes of the channel's earlier stream must not match frames of the new one.
        VisionForget(static_cast<uint32_t>(channel));
    }
    CFrameVault::ChannelStarted(channel);
    if (channel < kChannels) mSyncCh[channel].ownAwb = 1, mSyncCh[channel].ownAwbSince = 0;
    mStillMask = mStillMaskCopy = 0;
}

// Takes a channel out of its session's started mask. A channel not in the mask returns at once, so
// a flush command followed by a stop does not count it down twice.
void CFrameVaultSarn::SyncGroupChStop(uint32_t ch) {
    const uint8_t s = SessionOf(ch);
    if (s >= kSyncSessions || !(mGroup[s].started >> ch & 1)) return;
    mGroup[s].started &= ~(1u << ch);
    if (mGroup[s].startedCount) --mGroup[s].startedCount;
    // Makes BufferProcessor drop the session's next sync frame if that frame is part of an
    // exposure bracket.
    mGroup[s].channelStopped = 1;
    // While another channel of the session still runs, the primary and a capture in progress are
    // left as they are.
    if (mGroup[s].started) return;
    mGroup[s].primary = kNone;
    if (const int state = MultiCapState(); state != kMcIdle) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", kFile, __LINE__,
                           "FV: Last ch %zu stopped but MultiCap FSM is %u, Abort multicap!\n", static_cast<size_t>(ch),
                           static_cast<unsigned>(state));
        // No live group can come from a session with no running channel, so a machine waiting for
        // one is brought back to idle.
        McPost(kMcAbort);
    }
}

void CFrameVaultSarn::ChannelStopped(unsigned long channel) {
    if (channel < kChannels) {
        const uint32_t ch = static_cast<uint32_t>(channel);
        FlushSyncQueue(ch);
        const uint8_t s = SessionOf(ch);
        // The partners' queues go too, because frames waiting there may need one from the stopped
        // channel. The session check matters: channels outside the sessions must not be taken for
        // partners of each other.
        for (uint32_t o = 0; o < kChannels; ++o)
            if (o != ch && s < kSyncSessions && SessionOf(o) == s) FlushSyncQueue(o);
        if (mSyncCh[ch].started && mTotActiveCh) --mTotActiveCh;
        mSyncCh[ch].started = 0;
        ReleasePicked(ch);
        VisionForget(ch);
        SyncGroupChStop(ch);
    }
    CFrameVault::ChannelStopped(channel);
    if (channel < kChannels) mSyncCh[channel].ownAwb = 1, mSyncCh[channel].ownAwbSince = 0;
    mStillMask = mStillMaskCopy = 0;
}

// ---- incoming frames ----

void CFrameVaultSarn::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers,
                                      unsigned long extraLength, void* extra) {
    // The input number packs both values: channel times kInputs plus the pin. Passing d * kInputs
    // further down therefore addresses pin 0 of channel d.
    const uint32_t ch = static_cast<uint32_t>(input / kInputs), pin = static_cast<uint32_t>(input % kInputs);
    const sFrameFacts f = FactsOf(count > kPosMeta ? buffers[kPosMeta] : nullptr);
    // The record's channel is used where it is valid, since a frame may arrive on another
    // channel's input.
    const uint32_t d = f.channel < kChannels ? f.channel : ch;
    // Frames that are not on the main pin, or not in sync, or that come while sync is off, take
    // the plain single-channel path.
    if (pin != 0 || ch >= kChannels || !mSync.enable || !mSyncEntries || SessionOf(ch) >= kSyncSessions ||
        !(f.syncWord & kSyncOnBit)) {
        // The base call reports no outcome, so the drop counter is compared before and after it:
        // unchanged means that the frame went on. The same pattern is used at the other base calls
        // here.
        const uint32_t dropped = d < kChannels ? mCh[d].frameDropped : 0;
        CFrameVault::BufferProcessor(input, count, buffers, extraLength, extra);
        if (pin == 0 && d < kChannels) VisionSettle(d, f.frameCount, mCh[d].frameDropped == dropped);
        return;
    }
    const uint8_t s = SessionOf(d);
    if (s >= kSyncSessions) {
        if (DbgLevel() >= kDbgLevelError) RUZ_ERR(kFile, "ch %zu does not in sync\n", static_cast<size_t>(d));
        const uint32_t dropped = mCh[d].frameDropped;
        CFrameVault::BufferProcessor(input, count, buffers, extraLength, extra);
        VisionSettle(d, f.frameCount, mCh[d].frameDropped == dropped);
        return;
    }
    const uint32_t k = ChannelsInSync(d, f.syncWord);
    sGroup& g = mGroup[s];
    if (f.groupPrimary) {
        // A different primary than the one known marks the change, so that MasterSlaveProcess
        // flushes the session's histories when the next group is complete.
        if (k >= 2 && g.primary != kNone && g.primary != d) g.primaryChanged = 1;
        // A grouped frame can replace the primary; one that is alone can name it only while none
        // is known.
        if (k >= 2 || g.primary == kNone) g.primary = static_cast<uint8_t>(d);
    }
    if (sMetaData* r = RecordOf(buffers[kPosMeta]))
        r->sessionPrimary = f.groupPrimary ? static_cast<uint8_t>(d) : g.primary;
    OwnAwbTrack(d, buffers[kPosMeta], f.frameCount);
    mCh[d].channelsInSync = k;
    // The first sync frame after a channel of the session stopped is discarded if it is part of an
    // exposure bracket. The flag is cleared right after the test, so later frames are not
    // affected.
    const bool dropBracket = g.channelStopped && f.aeBracketing;
    g.channelStopped = 0;
    if (!dropBracket) {
        if (k >= 2 && g.bracketingCapture && (f.aeBracketing || f.preBracketing || f.flash)) {
            // A bracket the session's channels take one by one: each frame
            // goes on alone, naming one camera.
            if (sMetaData* r = RecordOf(buffers[kPosMeta])) r->syncTag = OneCamera(r->syncTag);
            // Set back to 1 over the count stored above, since the frame leaves on its own.
            mCh[d].channelsInSync = 1;
            const uint32_t dropped = mCh[d].frameDropped;
            CFrameVault::BufferProcessor(d * kInputs, count, buffers, extraLength, extra);
            VisionSettle(d, f.frameCount, mCh[d].frameDropped == dropped);
            // The one-by-one mode lasts as long as the still mask is set and ends with the first
            // such frame after it is cleared.
            if (!mStillMask) g.bracketingCapture = 0;
            return;
        }
        if (k >= 2) {
            MasterSlaveProcess(d, f, count, buffers, extraLength, extra);
        } else {
            // Frames alone take the single-channel path on their own
            // channel; the rear pair's first, with the balance handed to it.
            if (d <= 1) SlaveAWBProcess(d, buffers[kPosMeta]);
            const uint32_t dropped = mCh[d].frameDropped;
            CFrameVault::BufferProcessor(d * kInputs, count, buffers, extraLength, extra);
            VisionSettle(d, f.frameCount, mCh[d].frameDropped == dropped);
            return;
        }
    } else {
        VisionSettle(d, f.frameCount, false);
    }
    // The pairing and drop paths end here and give back the message's references; a queued entry
    // holds its own. The paths that use the base call return earlier and leave the references to
    // it.
    for (unsigned long i = 0; i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
}

// Tries to complete the frame's group from the partners' queues. A complete group is sent or
// captured at once; otherwise the matches go back and the frame waits in its own queue for a later
// partner to call this again.
void CFrameVaultSarn::MasterSlaveProcess(uint32_t e, const sFrameFacts& f, unsigned long count, CBuffer** buffers,
                                         unsigned long extraLength, void* extra) {
    const uint32_t k = ChannelsInSync(e, f.syncWord);
    // Tag and count together form the key, so frames with equal tags but different counts do not
    // pair. The count is capped at 15 because it has four bits.
    const uint32_t word = (f.syncWord & kSyncTagMask) | (k < 15 ? k : 15) << 24;
    sMSFrameDescriptor* group[kChannels] = {};
    uint32_t found = 0;
    for (uint32_t o = 0; o < kChannels && found + 1 < k; ++o) {
        CFifo* q = mSyncCh[o].queue;
        if (o == e || !q) continue;
        // Turns the queue over exactly once: each entry is taken out and, unless it matches, put
        // back at the end. The others keep their order: A, B, C with a match at B leaves A, C.
        for (unsigned long n = q->Count(); n; --n) {
            auto* x = static_cast<sMSFrameDescriptor*>(q->Get());
            // Takes the first match of a channel, and stops matching once k - 1 partners are
            // found; the arriving frame is the last member.
            if (!group[o] && found + 1 < k && (x->syncWord & kSyncWordMask) == word) {
                group[o] = x;
                ++found;
            } else {
                q->Put(x);
            }
        }
    }
    CFifo* own = mSyncCh[e].queue;
    // The same full turn over the frame's own queue, just to report a repeated tag. Both frames
    // are kept.
    for (unsigned long n = own->Count(); n; --n) {
        auto* x = static_cast<sMSFrameDescriptor*>(own->Get());
        if ((x->syncWord & kSyncWordMask) == word && DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", kFile, __LINE__, "ch=%ld, received two frames with the same syncTag=%#x!!!\n",
                           static_cast<long>(e), word & kSyncTagMask);
        own->Put(x);
    }
    auto* x = static_cast<sMSFrameDescriptor*>(mSyncEntries->Get());
    if (!x) {
        // No entry to hold it: the frame is not lost, it goes on alone.
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kFile, "ch %zu: no sync entry for syncTag 0x%x, sent unpaired\n", static_cast<size_t>(e),
                    word & kSyncTagMask);
        for (uint32_t o = 0; o < kChannels; ++o)
            if (group[o]) mSyncCh[o].queue->Put(group[o]);
        // The base call uses up one reference per buffer and BufferProcessor releases another
        // after this returns, so an extra one is needed here.
        for (unsigned long i = 0; i < count; ++i) Retain(buffers[i]);
        const uint32_t dropped = mCh[e].frameDropped;
        CFrameVault::BufferProcessor(e * kInputs, count, buffers, extraLength, extra);
        VisionSettle(e, f.frameCount, mCh[e].frameDropped == dropped);
        return;
    }
    // Pool entries are reused; clearing leaves null in the buffer slots beyond count.
    memset(x, 0, sizeof *x);
    x->kind = 1;
    x->count = static_cast<uint32_t>(count < kSyncBuffers ? count : kSyncBuffers);
    for (uint32_t i = 0; i < x->count; ++i) Retain(x->buffers[i] = buffers[i]);
    // A payload longer than the entry's space is cut to kPayloadBytes.
    x->payloadLength = extraLength < kPayloadBytes ? extraLength : kPayloadBytes;
    if (extra) memcpy(x->payload, extra, x->payloadLength);
    x->syncWord = word;
    x->isPreview = 1;
    // Makes room before the new frame is added, dropping the longest-waiting frames of this
    // channel as unpaired.
    while (own->Count() >= kPendingLimit) {
        auto* old = static_cast<sMSFrameDescriptor*>(own->Get());
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", kFile, __LINE__, "Frame drops without pairing! ch %zu syncTag 0x%x isPreview %u\n",
                           static_cast<size_t>(e), old->syncWord & kSyncTagMask, old->isPreview);
        VisionSettle(e, FrameOf(old), false);
        ReleaseEntry(old);
    }
    group[e] = x;
    // The lowest channel whose frame is marked as group primary leads.
    uint32_t primary = kNone;
    for (uint32_t o = 0; o < kChannels && primary == kNone; ++o)
        if (group[o] && FactsOf(group[o]->count > kPosMeta ? group[o]->buffers[kPosMeta] : nullptr).groupPrimary)
            primary = o;
    // Enough frames without a marked primary also wait, because the group would have no channel to
    // lead it. The matches return to their queues, since an entry left in the local array would be
    // lost.
    if (found + 1 < k || primary == kNone) {
        own->Put(x);
        for (uint32_t o = 0; o < kChannels; ++o)
            if (o != e && group[o]) mSyncCh[o].queue->Put(group[o]);
        return;
    }
    const uint8_t s = SessionOf(primary);
    // Frames stored under the previous primary must not be picked as partners for the new one.
    if (s < kSyncSessions && mGroup[s].primaryChanged) FlushSessionHistories(s);
    // A copy for each channel, because sending the group can raise several drop counters; the
    // comparison below gives each member its own outcome.
    uint32_t dropped[kChannels];
    for (uint32_t o = 0; o < kChannels; ++o) dropped[o] = mCh[o].frameDropped;
    // The frames to send count every member but the front pair's (channels
    // 2 and 3), which keep their own count.
    uint32_t toSend = 0;
    for (uint32_t o = 0; o < kChannels; ++o) toSend += group[o] && !FrontChannel(o) ? 1 : 0;
    // A capture that found no usable frame in the histories takes this live group; at other times
    // the group goes out as usual.
    if (MultiCapState() == kMcWaitLive) CaptureGroup(group, primary);
    else SendGroup(group, primary, toSend);
    // Members dropped on the way are null here and were already settled where they were dropped.
    // This must come before the entries are released, as the frame number is read from them.
    for (uint32_t o = 0; o < kChannels; ++o)
        if (group[o]) VisionSettle(o, FrameOf(group[o]), mCh[o].frameDropped == dropped[o]);
    for (auto* m : group) ReleaseEntry(m);
    if (s < kSyncSessions) mGroup[s].primaryChanged = 0;
}

// The primary first (last when its channel sends secondaries first), each
// with its count and the group's tag in its host sync word.
void CFrameVaultSarn::SendGroup(sMSFrameDescriptor** group, uint32_t primary, uint32_t frames) {
    // With primary 1 and members 0, 1, 4 the order is 1, 0, 4, or 0, 4, 1 when secondaries go
    // first.
    uint32_t order[kChannels], n = 0;
    const bool last = mCh[primary].secondariesFirst;
    if (!last) order[n++] = primary;
    for (uint32_t o = 0; o < kChannels; ++o)
        if (group[o] && o != primary) order[n++] = o;
    if (last) order[n++] = primary;
    // Can shorten the order, clear places in the group and lower the count, so what follows must
    // use the returned values.
    frames = GroupRoles(group, primary, order, n, frames);
    for (uint32_t i = 0; i < n; ++i)
        if (!FrontChannel(order[i])) mCh[order[i]].channelsInSync = frames;
    if (mCh[primary].pdeEnable) {
        if (primary != 2) AssignPairedChannelsForPDE(group, primary);
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            const sMSFrameDescriptor* m = group[order[i]];
            // Under primary 2 only the tag bits of the host word are replaced; the count already
            // there and the stand-alone mark stay as they are.
            if (primary == 2) {
                HostSyncWordWrite(HostOf(m), m->syncWord, kSyncTagMask);
                continue;
            }
            if (sMetaData* r = RecordOf(MetaOf(m))) r->standAlone = 1;
            HostSyncWordWrite(HostOf(m), (m->syncWord & kSyncTagMask) | (mCh[order[i]].channelsInSync & 0xF) << 24);
        }
    }
    // Runs after all counts and host words are set, so a member does not leave while the roles of
    // a later one are still being decided.
    for (uint32_t i = 0; i < n; ++i) {
        SlaveAWBProcess(order[i], MetaOf(group[order[i]]));
        SendOne(order[i], group[order[i]]);
    }
}

// The members' roles. A group whose primary frame is a capture (flash,
// exposure bracket, pre-bracketing, direct capture) is a still group: its
// members' histories are flushed (a pending resume completes) and the
// primary goes as its still. A secondary takes the primary's role when
// its record marks it for the cameras' common capture: its own frame of
// the bracket (its exposure ran the bracket's entries) or its own main
// flash; any other is a preview. A secondary whose role differs makes
// every member name one camera and stand alone. In a still group a
// secondary outside a set still mask, or unmarked, is dropped, unless it
// is the white-balance source (the primary when it runs its own balance,
// else the first that does); a preview secondary loses its capture marks.
// A secondary's bracket frame in a flash's group (the exposure sequence
// around the main flash, which a follower runs with its master) belongs to
// the cameras' capture only when the flash request named its channel.
static bool MarkedForGroup(uint32_t o, const sFrameFacts& f, uint32_t stillMask, bool flashGroup) {
    // A flash frame is marked in any group. A bracket frame in a flash group also needs its
    // channel in the still mask: with mask 0x11, channel 4 is marked and channel 1 is not.
    if (f.flash) return true;
    return f.aeBracketing && (!flashGroup || (stillMask >> o & 1));
}

uint32_t CFrameVaultSarn::GroupRoles(sMSFrameDescriptor** group, uint32_t primary, uint32_t* order, uint32_t& n,
                                     uint32_t frames) {
    const sFrameFacts p = FactsOf(MetaOf(group[primary]));
    const bool still = IsCapture(p);
    if (still) {
        for (uint32_t i = 0; i < n; ++i) {
            sChannel& c = mCh[order[i]];
            // A channel with reuse set keeps its stored frames for further stills.
            if (!c.reuse) FlushFrameVault(c);
            // Completes a resume that the suspend command left pending: the request is off but the
            // channel is still held.
            if (c.suspended && !c.suspendRequested) c.suspended = 0;
        }
    }
    auto ownBalance = [&](uint32_t o) {
        const sMetaData* r = RecordOf(MetaOf(group[o]));
        return r && r->ownAwb;
    };
    uint32_t source = ownBalance(primary) ? primary : kNone;
    for (uint32_t i = 0; i < n && source == kNone; ++i)
        if (ownBalance(order[i])) source = order[i];
    const sMetaData* lead = RecordOf(MetaOf(group[primary]));
    const bool flashGroup = still && lead && lead->flashWord != 0;
    bool differ = false;
    // Settled in a pass of its own, because one differing secondary changes how the members before
    // it in the order are marked too.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t o = order[i];
        if (o == primary) continue;
        differ = differ || (still && !MarkedForGroup(o, FactsOf(MetaOf(group[o])), mStillMask, flashGroup));
    }
    const uint8_t s = SessionOf(primary);
    const sMetaData* pr = RecordOf(MetaOf(group[primary]));
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t o = order[i];
        sMetaData* r = RecordOf(MetaOf(group[o]));
        const sFrameFacts f = FactsOf(MetaOf(group[o]));
        const bool marked = MarkedForGroup(o, f, mStillMask, flashGroup);
        // A secondary is a still only when the group is one and its frame is marked; the primary
        // depends on the group alone.
        const bool preview = o == primary ? !still : !(still && marked);
        // Being the balance source excuses a secondary from the second test alone: one outside a
        // set still mask is dropped even if it is the source. The primary is exempt from both.
        if (o != primary && still && ((mStillMask && !(mStillMask >> o & 1)) || (!marked && o != source))) {
            if (DbgLevel() >= kDbgLevelWarning)
                CLogger::Error(
                    "WRN: ", kFile, __LINE__,
                    "FV: Drop still frame %u from ch %zu. pMasterCh %u sMasterCh %u Mask 0x%x aeMulti %u "
                    "fMulti %u FEOtf %u preview %u aeB %u\n",
                    static_cast<unsigned>(f.frameCount), static_cast<size_t>(o), static_cast<unsigned>(primary),
                    static_cast<unsigned>(s < kSyncSessions ? mGroup[s].primary : kNone),
                    static_cast<unsigned>(mStillMask), f.aeBracketing, f.flash, 0u, preview ? 1u : 0u, f.aeBracketing);
            // Settled and released here, because the caller skips places that are null.
            VisionSettle(o, f.frameCount, false);
            ReleaseEntry(group[o]);
            group[o] = nullptr;
            continue;
        }
        // Compacts the order in place; kept does not run ahead of i, so entries not yet read are
        // not overwritten.
        order[kept++] = o;
        if (!r) continue;
        if (differ) {
            mCh[o].channelsInSync = 1;
            r->syncTag = OneCamera(r->syncTag);
            r->standAlone = 1;
        }
        if (o == primary) continue;
        r->sessionPrimary = static_cast<uint8_t>(primary);
        // Reached only when the primary's frame is no capture while the secondary's is marked as
        // one. Its marks are cleared so that it passes as a preview.
        if (preview && marked) {
            CLogger::Print("FV: slave ch %zu frame %u is changed to preview. old: preb%u, ae%u, flash%u\n",
                           static_cast<size_t>(o), static_cast<unsigned>(f.frameCount), f.preBracketing, f.aeBracketing,
                           f.flash);
            r->flashCapture = 0;
            r->bracketBytes[0] = 0;
            r->aeBracketing = static_cast<uint8_t>(r->aeBracketing & ~3u);
        }
        if (!preview && pr) r->flashCapture = pr->flashCapture;  // a still takes the primary's flash
        if (still)
            CLogger::Print(
                "FV: Send %s frame %u from ch %zu. pMasterCh %u sMasterCh %u Mask 0x%x aeMulti %u fMulti %u "
                "FEOtf %u preview %u aeB %u\n",
                preview ? "preview" : "still", static_cast<unsigned>(f.frameCount), static_cast<size_t>(o),
                static_cast<unsigned>(primary), static_cast<unsigned>(s < kSyncSessions ? mGroup[s].primary : kNone),
                static_cast<unsigned>(mStillMask), f.aeBracketing, f.flash, 0u, preview ? 1u : 0u, f.aeBracketing);
    }
    n = kept;
    // Members that differ in role each name a single camera, whatever the number sent.
    if (differ) return 1;
    // A still names as many cameras as are sent.
    if (still && kept < frames) {
        CLogger::Print("FV: pMetaData channelsInSync is %u, sending total frames %u\n", static_cast<unsigned>(frames),
                       static_cast<unsigned>(kept));
        CLogger::Print("FV: Overwrite pMetaData channelsInSync to %u\n", static_cast<unsigned>(kept));
        return kept;
    }
    return frames;
}

// Each member on its own channel's pipe: algorithm control, behind it,
// takes a frame's channel from the pipe it comes in on.
void CFrameVaultSarn::SendOne(uint32_t ch, sMSFrameDescriptor* e) {
    FramePath(ch, e->count, e->buffers, e->payloadLength, e->payload, true);
}

// A live group while a capture waits: each member's frame is the capture,
// but for a secondary outside the still's channel mask: its frame goes
// nowhere, as the picks from the histories leave such a channel out.
void CFrameVaultSarn::CaptureGroup(sMSFrameDescriptor** group, uint32_t primary) {
    for (uint32_t o = 0; o < kChannels; ++o) {
        if (!group[o]) continue;
        // An unset mask lets the whole group through, and the primary stays even when the mask
        // leaves it out.
        if (o != primary && mStillMask && !(mStillMask >> o & 1)) {
            const uint8_t s = SessionOf(primary);
            if (DbgLevel() >= kDbgLevelWarning)
                CLogger::Error(
                    "WRN: ", kFile, __LINE__,
                    "FV: Drop still frame %u from ch %zu. pMasterCh %u sMasterCh %u Mask 0x%x aeMulti %u "
                    "fMulti %u FEOtf %u preview %u aeB %u\n",
                    static_cast<unsigned>(FrameOf(group[o])), static_cast<size_t>(o), static_cast<unsigned>(primary),
                    static_cast<unsigned>(s < kSyncSessions ? mGroup[s].primary : kNone),
                    static_cast<unsigned>(mStillMask), 0u, 0u, 0u, static_cast<unsigned>(group[o]->isPreview), 0u);
            VisionSettle(o, FrameOf(group[o]), false);
            ReleaseEntry(group[o]);
            group[o] = nullptr;
        }
    }
    // The stills name as many cameras as are sent.
    uint32_t sent = 0;
    // Unlike the count in MasterSlaveProcess, this one includes the front channels.
    for (uint32_t o = 0; o < kChannels; ++o) sent += group[o] != nullptr;
    for (uint32_t o = 0; o < kChannels; ++o) {
        if (!group[o] || mCh[o].channelsInSync == sent) continue;
        CLogger::Print("FV: pMetaData channelsInSync is %u, sending total frames %u\n",
                       static_cast<unsigned>(mCh[o].channelsInSync), static_cast<unsigned>(sent));
        // The count is only lowered. A channel that names fewer cameras than are sent is logged
        // but keeps its value.
        if (sent < mCh[o].channelsInSync) {
            CLogger::Print("FV: Overwrite pMetaData channelsInSync to %u\n", static_cast<unsigned>(sent));
            mCh[o].channelsInSync = sent;
        }
    }
    for (uint32_t o = 0; o < kChannels; ++o) {
        if (!group[o]) continue;
        sChannel& c = mCh[o];
        // Primary and balance are written into the record before the frame is stored, since the
        // still is made from the stored copy.
        if (sMetaData* r = RecordOf(MetaOf(group[o]))) r->sessionPrimary = static_cast<uint8_t>(primary);
        SlaveAWBProcess(o, MetaOf(group[o]));
        // Older frames and any earlier pick leave first, so the live frame is the one this capture
        // finds on the channel.
        FlushFrameVault(c);
        ReleasePicked(o);
        CBuffer* evicted[2] = {};
        sFrameDescriptor* d = nullptr;
        PutFrameInFrameVault(c, group[o]->count, group[o]->buffers, group[o]->payloadLength, group[o]->payload, evicted,
                             &d, false);
        // Storing a frame can push buffers out; their references are handed back here and must be
        // released by this caller.
        for (CBuffer*& b : evicted) Release(b);
        mPicked[o] = d;
        // Marked as taken out, so ReleasePicked gives the frame back once the still is done.
        mPickedOut[o] = d != nullptr;
    }
    // Set before the event is posted, because the output handler reads it to find which channel
    // leads.
    mCapPrimary = static_cast<uint8_t>(primary);
    McPost(kMcFramesReady);
}

// ---- the multi-capture ----

sFrameDescriptor* CFrameVaultSarn::GetSlaveFrame(uint32_t ch, uint32_t tag) {
    // Finds the partner frame with the primary's tag. With reuse the history is searched and left
    // as it is; otherwise frames are taken from the front and released until one matches. With
    // tags 5, 6, 7 and 6 wanted, 5 is released, 6 returned and 7 stays; with no match the history
    // ends up empty.
    if (ch >= kChannels) return nullptr;
    sChannel& c = mCh[ch];
    auto tagOf = [](const sFrameDescriptor* d) { return FactsOf(d->slot[kSlotMeta]).syncWord & kSyncTagMask; };
    if (c.reuse) {
        for (unsigned long i = 0; i < c.history->Count(); ++i) {
            auto* d = static_cast<sFrameDescriptor*>(c.history->PeekByIndex(i));
            if (d && tagOf(d) == (tag & kSyncTagMask)) return d;
        }
        return nullptr;
    }
    while (c.history->Count()) {
        auto* d = static_cast<sFrameDescriptor*>(c.history->Get());
        if (d && tagOf(d) == (tag & kSyncTagMask)) return d;
        ReleaseOneFrame(d);
    }
    return nullptr;
}

// Handler of the check state: looks in the histories for the partners of the primary's pick. It
// posts exactly one event on each path, either frames ready or wait, since the machine would
// otherwise stay in this state.
int CFrameVaultSarn::FSMCheckQueue(void* self, int) {
    auto* v = static_cast<CFrameVaultSarn*>(self);
    const uint32_t p = v->mCapPrimary;
    if (p >= kChannels) {
        v->mCapBracketing = kNoBracketing;
        v->McPost(kMcWait);
        return 0;
    }
    const uint8_t s = v->SessionOf(p);
    // Picks left on other channels by an earlier capture are returned before new ones are made.
    for (uint32_t o = 0; o < kChannels; ++o)
        if (o != p) v->ReleasePicked(o);
    if (!v->mPicked[p]) {
        // With no pick, the stored frames are of no use for this still; they are cleared and the
        // next live group serves it.
        if (s < kSyncSessions) v->FlushSessionHistories(s);
        v->McPost(kMcWait);
        return 0;
    }
    const sFrameFacts f = FactsOf(v->mPicked[p]->slot[kSlotMeta]);
    uint32_t k = v->ChannelsInSync(p, f.syncWord);
    // A pick that names a single camera has no partners to look for, so it is given back and the
    // capture waits for a live group.
    if (k < 2 || s >= kSyncSessions) {
        v->ReleasePicked(p);
        if (s < kSyncSessions) v->FlushSessionHistories(s);
        v->McPost(kMcWait);
        return 0;
    }
    // Without a still mask, the session's whole channel set takes part.
    const uint32_t mask = v->SessionMask(s) & (v->mStillMask ? v->mStillMask : ~0u);
    for (uint32_t o = 0; o < kChannels; ++o) {
        if (o == p || !(mask >> o & 1)) continue;
        v->mPicked[o] = v->GetSlaveFrame(o, f.syncWord);
        // Must agree with how GetSlaveFrame obtained the frame: taken out without reuse, merely
        // peeked at with it.
        v->mPickedOut[o] = v->mPicked[o] && !v->mCh[o].reuse;
        if (!v->mPicked[o]) {
            if (v->DbgLevel() >= kDbgLevelWarning)
                CLogger::Error("WRN: ", kFile, __LINE__, "no frame in slave channel %zu\n", static_cast<size_t>(o));
            // The capture goes on without a partner that has no matching frame, and the stills
            // name one camera fewer: 3 becomes 2.
            if (k) --k;
        }
    }
    for (uint32_t o = 0; o < kChannels; ++o)
        if (v->mPicked[o]) v->mCh[o].channelsInSync = k;
    v->McPost(kMcFramesReady);
    return 0;
}

// Every picked frame as a still, each on its own channel: the primary
// first, or the secondaries first where its channel asks for that; a
// "both" request sends the main readouts, then the SIFR ones. A main
// readout of a "both" request keeps its frame (reuse on) for the SIFR
// still that follows: given away, its image would go out twice.
int CFrameVaultSarn::FSMOutputMultiCap(void* self, int) {
    auto* v = static_cast<CFrameVaultSarn*>(self);
    const uint32_t p = v->mCapPrimary;
    // Sends one picked frame as a still; a channel without a pick is skipped, so the callers can
    // loop over the channels freely.
    auto send = [&](uint32_t o, uint32_t type, bool keep) {
        sFrameDescriptor* d = v->mPicked[o];
        if (!d) return;
        sChannel& c = v->mCh[o];
        CBuffer* still = v->GetStillMetaDataBuffer(d->slot[kSlotMeta], v->mCapBracketing != kNoBracketing);
        const uint16_t reuse = c.reuse;
        // Reuse is raised for this call alone and then restored, so the channel's own setting
        // decides again at the next send.
        if (keep) c.reuse = 1;
        const int status = type == 2 ? v->CaptureProcess(c, d, type, still) : v->Output(c, d, type, still);
        c.reuse = reuse;
        // A failed still is counted and the remaining ones are still sent.
        if (status != 0) ++v->mStillsLost;
        Release(still);
    };
    auto secondaries = [&](uint32_t type, bool keep) {
        for (uint32_t o = 0; o < kChannels; ++o)
            if (o != p) send(o, type, keep);
    };
    if (p < kChannels) {
        const uint32_t type = v->mCapFrameType;
        if (v->mCh[p].secondariesFirst) {
            secondaries(type, false);
            send(p, type, false);
        } else if (type == 2) {
            // The order for a type 2 request: primary type 0, secondaries type 0, primary type 1,
            // secondaries type 1. When secondaries go first, type 2 is passed whole to
            // CaptureProcess for each channel instead.
            send(p, 0, true);
            secondaries(0, true);
            send(p, 1, false);
            secondaries(1, false);
        } else {
            send(p, type, false);
            secondaries(type, false);
        }
    }
    // The picks are held until the last send, since a type 2 request uses the same frame twice.
    for (uint32_t o = 0; o < kChannels; ++o) v->ReleasePicked(o);
    v->McPost(kMcOutputDone);
    v->mCapPrimary = kNone;
    v->mCapBracketing = kNoBracketing;
    v->EndCaptureReset();
    return 0;
}

// A still request with frames sets its reuse flag, tag and selection on
// every channel and clears every channel's bracketing count.
void CFrameVaultSarn::TakeRequestOnEveryChannel(const sFrameVaultSnapShot& r) {
    for (sChannel& o : mCh) {
        o.reuse = r.reuse;
        o.tag = r.tag;
        o.selection = r.selection;
        o.bracketingCount = 0;
    }
}

// A still on a session: the primary's frame picked from its history; the
// machine collects the partners (or waits for the next live group).
int CFrameVaultSarn::MultiStillRequest(sChannel& c, sFrameVaultSnapShot& r) {
    const uint8_t s = SessionOf(c.channel);
    // Bits 16-30 hold the mask, and bit 31 is the multi-channel flag, which is cut off: 0x80110000
    // gives 0x11, channels 0 and 4.
    uint32_t mask = static_cast<uint32_t>(r.channel >> 16) & 0x7FFF;
    // A request for zero frames takes no still. It sets the still mask for frames to come, with
    // the session's channels as the default.
    if (!r.numOfReqFrames) {
        if (s >= kSyncSessions) {
            if (DbgLevel() >= kDbgLevelError)
                RUZ_ERR(kFile, "channel %u is not valid for still captire channel mask 0x%x\n",
                        static_cast<unsigned>(c.channel), static_cast<unsigned>(mask));
            if (!mask) return 0;
        }
        mStillMask = mStillMaskCopy = mask ? mask : SessionMask(s);
        return 0;
    }
    TakeRequestOnEveryChannel(r);
    if (s >= kSyncSessions || mGroup[s].primary == kNone) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kFile, "FV: master chennel has not determined yet for channel %u\n",
                    static_cast<unsigned>(c.channel));
        return 1;
    }
    // Channels that are not started are reported only; the mask is used as it was given.
    if (mask & ~mGroup[s].started && DbgLevel() >= kDbgLevelError)
        RUZ_ERR(kFile, "channel %u is not valid for still captire channel mask 0x%x\n",
                static_cast<unsigned>(c.channel), static_cast<unsigned>(mask));
    if (!mask) mask = SessionMask(s);
    mStillMask = mStillMaskCopy = mask;
    const uint32_t p = mGroup[s].primary;
    int status = 0;
    // With the primary in the mask, the machine makes one joint still. Without it, the masked
    // channels each serve the request from their own history, in the other branch.
    if (mask >> p & 1) {
        const int state = MultiCapState();
        // A joint still needs two active channels and an idle machine; a second request during a
        // capture is refused with status 1.
        if (mTotActiveCh < 2 || state != kMcIdle || !mMultiCap) {
            if (DbgLevel() >= kDbgLevelWarning)
                CLogger::Error("WRN: ", kFile, __LINE__,
                               "Capture request cannot finish! totActiveCh %u,  MultiCapFSM %u",
                               static_cast<unsigned>(mTotActiveCh), static_cast<unsigned>(state));
            status = 1;
        } else {
            sChannel& pc = mCh[p];
            const uint32_t size = static_cast<uint32_t>(pc.history->Count());
            // The position of the pick in the primary's history, counted from the oldest frame,
            // with -1 for none. An index out of range, an empty history or an unknown selection
            // leaves it at -1, and the request fails.
            int last = -1;
            if (r.indexMode) last = r.index[0] >= 0 && static_cast<uint32_t>(r.index[0]) < size ? r.index[0] : -1;
            else if (r.selection == 0 && size) last = 0;
            else if (r.selection == 2 && size) last = static_cast<int>(size - 1);
            else if (r.selection == 1 && size) {
                uint64_t times[kCapacity] = {};
                const uint32_t n = size < kCapacity ? size : kCapacity;
                for (uint32_t i = 0; i < n; ++i)
                    times[i] =
                        FactsOf(static_cast<sFrameDescriptor*>(pc.history->PeekByIndex(i))->slot[kSlotMeta]).timeStamp;
                last = PickByTime(times, n, r.pts);
            }
            if (last < 0) {
                status = 1;
            } else {
                ReleasePicked(p);
                // ReleasePicked has just cleared mPickedOut, so a peeked frame stays marked as the
                // history's own.
                if (pc.reuse) {
                    mPicked[p] =
                        static_cast<sFrameDescriptor*>(pc.history->PeekByIndex(static_cast<unsigned long>(last)));
                } else {
                    // Frames before the pick leave, and with each the oldest
                    // of every other channel, so the histories stay aligned.
                    for (int i = 0; i < last; ++i) {
                        // A pick at position 2 releases two frames here and takes the third below.
                        ReleaseOneFrame(static_cast<sFrameDescriptor*>(pc.history->Get()));
                        for (uint32_t o = 0; o < kChannels; ++o)
                            if (o != p && (SessionMask(s) >> o & 1) && mCh[o].history->Count())
                                ReleaseOneFrame(static_cast<sFrameDescriptor*>(mCh[o].history->Get()));
                    }
                    mPicked[p] = static_cast<sFrameDescriptor*>(pc.history->Get());
                    mPickedOut[p] = 1;
                }
                // Types above 2 are treated as 0.
                mCapFrameType = r.frameType[0] > 2 ? 0 : r.frameType[0];
                mCapBracketing = r.bracketingMode;
                // Saved while the pick is in hand, ahead of the start event; the stills come
                // later.
                if (mCapBracketing != kNoBracketing) KeepReference(pc, mPicked[p]);
                mCapPrimary = static_cast<uint8_t>(p);
                McPost(kMcStart);
            }
        }
        // A capture that waits for a live group still needs its request's
        // state (its kept reference above all): the reset follows its end.
        if (!(r.tag & kTagKeep) && MultiCapState() != kMcIdle) {
            mResetAtEnd = SessionMask(s);
            return status;
        }
        if (!(r.tag & kTagKeep))
            for (uint32_t o = 0; o < kChannels; ++o)
                if (SessionMask(s) >> o & 1) ResetCaptureParams(mCh[o]);
    } else {
        for (uint32_t o = 0; o < kChannels; ++o) {
            if (!(mask >> o & 1)) continue;
            // Tells BufferProcessor to pass the session's capture frames on one by one rather than
            // pair them.
            if (r.tag & kTagKeep) mGroup[s].bracketingCapture = 1;
            // One failing channel makes the whole request fail, but the others are still served.
            status |= StillRequest(mCh[o], r);
        }
    }
    // A request that keeps its tag leaves the mask in place for the live frames that follow.
    if (!(r.tag & kTagKeep)) mStillMask = mStillMaskCopy = 0;
    return status;
}

// ---- commands ----

int CFrameVaultSarn::FlushMasterSlaveSyncFrames(uint64_t ch) { return Post(kOpFlushSync, ch, nullptr, 0, nullptr, 0); }

// Builds the eight-byte message that CmdProcessor reads for this opcode: the mask sits in bytes 4
// to 7.
int CFrameVaultSarn::MSControlEnable(uint32_t mask) {
    uint8_t a[8] = {1};
    memcpy(a + 4, &mask, 4);
    return Post(kOpMsControl, 0, a, sizeof a, nullptr, 0, false);
}

// Commands about sync groups and multi-camera stills are served here; a break out of the switch
// passes the command on to the base class, so a case that is fully handled must return.
int CFrameVaultSarn::CmdProcessor(unsigned long opcode, unsigned long length, unsigned long room, void* payload) {
    auto* p = static_cast<uint8_t*>(payload);
    mLastResult = 0;
    if (opcode == kOpMsControl) {
        if (!p || length < 8) return mLastResult = -1;
        const uint32_t mask = Arg<uint32_t>(p, 4);
        // Replaces the earlier sessions with a single one, number 0, holding the masked channels:
        // 0x11 puts channels 0 and 4 in it. A zero mask leaves no session.
        memset(mSync.sessionOf, kNoSyncSession, sizeof mSync.sessionOf);
        memset(mSync.masks, 0, sizeof mSync.masks);
        mSync.masks[0] = mask;
        mSync.count = mask ? 1 : 0;
        for (uint32_t ch = 0; ch < kChannels; ++ch)
            if (mask >> ch & 1) mSync.sessionOf[ch] = 0;
        return 0;
    }
    if (opcode == kOpSessions) {
        // The base class sets up the sessions first; the groups are then rebuilt from the new
        // assignment, with no primary until a frame names one.
        const int r = CFrameVault::CmdProcessor(opcode, length, room, payload);
        mSync.enable = mSync.created;
        // A channel already started joins its new session's started mask.
        for (auto& g : mGroup) g = {0, kNone, 0, 0, 0, 0};
        for (uint32_t ch = 0; ch < kChannels; ++ch)
            if (const uint8_t s = SessionOf(ch); s < kSyncSessions && mSyncCh[ch].started) {
                mGroup[s].started |= 1u << ch;
                ++mGroup[s].startedCount;
            }
        return r;
    }
    // A missing or short payload gives all ones, so the channel becomes 0xFFFF, fails the range
    // check and goes to the base class before the pointer is used.
    const uint64_t word = p && length >= 8 ? Arg<uint64_t>(p, 0) : ~0ull;
    const uint32_t ch = static_cast<uint32_t>(word & 0xFFFF);
    if (ch >= kChannels || length < kArgsAt) return CFrameVault::CmdProcessor(opcode, length, room, payload);
    uint8_t* a = p + kArgsAt;
    const unsigned long n = length - kArgsAt;
    switch (opcode) {
        case kOpPropertyWrite:
        case kOpPropertyRead: {
            if (n < 8 || Arg<uint32_t>(a, 0) != kPropStillMask) break;
            if (opcode == kOpPropertyWrite) {
                mStillMask = mStillMaskCopy = Arg<uint32_t>(a, 4);
            } else {
                // A read answers in place, in the four bytes after the property number.
                memcpy(a + 4, &mStillMask, 4);
            }
            return 0;
        }
        case kOpSnapShot: {
            if (length < sizeof(sFrameVaultSnapShot)) break;
            sFrameVaultSnapShot r;
            // Worked on as a copy; just the status field is written back to the host's payload.
            memcpy(&r, p, sizeof r);
            if (!(word & kMultiChannel)) {
                if (r.numOfReqFrames) {
                    // A channel's own still also sets every channel's pick.
                    TakeRequestOnEveryChannel(r);
                    // The still itself is then served by the base class.
                    break;
                }
                // Nothing asked of one channel: nothing is served, and the
                // host is told so rather than left waiting for a still.
                if (DbgLevel() >= kDbgLevelWarning)
                    CLogger::Error("WRN: ", kFile, __LINE__, "FV: numOfReqFrames zero but multibit is not set\n");
                r.status = 1;
                memcpy(p + offsetof(sFrameVaultSnapShot, status), &r.status, 4);
                return 0;
            }
            r.status = static_cast<uint32_t>(MultiStillRequest(mCh[ch], r));
            memcpy(p + offsetof(sFrameVaultSnapShot, status), &r.status, 4);
            return 0;
        }
        case kOpFlushSync: {
            FlushSyncQueue(ch);
            if (const uint8_t s = SessionOf(ch); s < kSyncSessions) {
                FlushSessionHistories(s);
            } else if (DbgLevel() >= kDbgLevelWarning) {
                CLogger::Error("WRN: ", kFile, __LINE__, "ch %zu not in FV sync, no framevault flush \n",
                               static_cast<size_t>(ch));
            }
            // Also counts the channel as stopped. Clearing the flag keeps a later ChannelStopped
            // from lowering the total a second time.
            if (mSyncCh[ch].started) {
                mSyncCh[ch].started = 0;
                if (mTotActiveCh) --mTotActiveCh;
                SyncGroupChStop(ch);
            }
            ReleasePicked(ch);
            return 0;
        }
        case kOpSuspend: {
            const uint8_t s = SessionOf(ch);
            if (n < 2 || s >= kSyncSessions) break;
            const bool suspend = Arg<uint16_t>(a, 0) != 0;
            const uint32_t mask = SessionMask(s);
            // True when the primary's last still request kept its state, so a capture sequence may
            // still be running on the session.
            const bool flush = mGroup[s].primary < kChannels && (mCh[mGroup[s].primary].tag & kTagKeep);
            for (uint32_t o = 0; o < kChannels; ++o) {
                if (!(mask >> o & 1)) continue;
                sChannel& c = mCh[o];
                c.suspendRequested = suspend;
                // A suspend takes effect at once. A resume does too, unless the primary's request
                // kept its state: then the history is flushed and the channel stays suspended
                // until GroupRoles lifts it at the next still group.
                if (suspend) c.suspended = 1;
                else if (mGroup[s].primary == kNone || !flush) c.suspended = 0;
                else FlushFrameVault(c);
            }
            return 0;
        }
        case kOpReleaseInternal:
            ResetCaptureParams(mCh[ch]);
            // Release also clears the pointer, so repeating the command does nothing more to the
            // map.
            Release(mCh[ch].hueMap);
            return 0;
        case kOpEnqueue:
            if (n < 1) return mLastResult = -1;
            mCh[ch].enqueue = a[0] != 0;
            return 0;
        default: break;
    }
    return CFrameVault::CmdProcessor(opcode, length, room, payload);
}
