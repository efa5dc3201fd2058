// Algorithm control's pass side: the channel machine's actions. A pass
// takes the frame at the head of its queue, lets the hardware generation
// program and submit it, sends the frame request to the flow and keeps
// the frame's output entry in the sent queue until the pass's statistics
// and request come back (algo_input.cpp).
#include <string.h>

#include <initializer_list>

#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_control_data.h"
#include "camera/frame/blocksetup/algo_frame_geometry.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/foundation/services/tuning_service.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"

using namespace algoctl;

namespace {

constexpr uint64_t kMaxFrameBuffers = CMsgQueue::kBuffers - 2;  // room for the two statistics headers
constexpr uint8_t kRgbHistFlag = 0x20;                          // of the channel's preview (still) flag byte

const sMetaData* MetaOf(const CMsgQueue::sEntry& e) {
    CBuffer* b = e.count > 1 ? e.ref.buffers[1] : nullptr;
    if (!b || !b->BlockCount() || !b->BlockAddress(0) || b->BlockSize(0) < sizeof(sMetaData)) return nullptr;
    return static_cast<const sMetaData*>(b->BlockAddress(0));
}

uint32_t FrameNumberOf(const CMsgQueue::sEntry& e) {
    const sMetaData* m = MetaOf(e);
    return m ? m->frameNumber : 0;
}

uint8_t RecordFrameKind(const CMsgQueue::sEntry& e) { return e.ref.extra[38] >> 3 & 7; }

// A complete frame whose tag went into its kind's FIFO waits for its turn
// there; the mark lives with the frame's entry, so a later change of the
// channel's synchronised delivery cannot strand a tag or match a frame
// that has none.
bool Tagged(const CMsgQueue::sEntry& e) { return (e.id & kSyncTaggedMark) != 0; }

}  // namespace

void CAlgoControl::PassGetResource(sChannelData& c) { GetResource(c.m.d.channel); }

void CAlgoControl::PassStartOfPass(sChannelData& c) {
    // A preview between two passes left multi-pass off.
    if (const sMetaData* m = c.heldStill ? MetaOf(*c.heldStill) : nullptr)
        c.m.d.mpActive = FramePassMode(*m) != 0 && StillFlowRunsPasses();
    c.stillByte = true;
    TraceLevelsUpdate(c);
    GetResource(c.m.d.channel);
}

void CAlgoControl::PassStartOfStep(sChannelData& c) {
    c.m.d.msActive = true;
    if (c.m.d.msMode == 1) c.stillByte = true;
    TraceLevelsUpdate(c);
    GetResource(c.m.d.channel);
}

bool CAlgoControl::PassProcess(sChannelData& c) {
    sAlgoControlChDescr& d = c.m.d;
    CMsgQueue* q = c.stillByte ? c.still : c.preview;
    sEntry* e;
    if (d.mpActive || d.msActive) {
        sEntry*& held = c.stillByte ? c.heldStill : c.heldPreview;
        if (!held) held = q->Get(nullptr);
        e = held;
    } else {
        e = q->Get(nullptr);
    }
    c.current = e;
    if (!e) {
        CLogger::Print("ALGO ERR: ch %llu has no frame to process\n", static_cast<unsigned long long>(d.channel));
        return false;
    }
    if (!d.mpActive && !d.msActive) SyncHeldRelease(c, c.stillByte);
    OutputEnableControl(d, FrameNumberOf(*e));
    d.frameModeWord = FrameModeWord(0, d.clrEnable, d.outEnable[0], d.outEnable[1]);
    // A frame without its record is a camera alone's: primary.
    const sMetaData* meta = MetaOf(*e);
    UnityColourGains(const_cast<sMetaData*>(meta));
    PairRoleUpdate(d, static_cast<int32_t>(FrameNumberOf(*e)), !meta || meta->aeMaster != 0);
    if (meta && meta->aeMaster && InSyncPair(c) && meta->channel < kNoSyncChannel)
        mPrimaryCh = static_cast<uint8_t>(meta->channel);
    BlockFlags(c, *e, meta);
    const bool sideBuffer = e->count > kSideOutputBuffer && e->ref.buffers[kSideOutputBuffer];
    PreviewSideOutputUpdate(d, c.stillByte, e->count, sideBuffer, meta ? meta->sideOutputMode : 0);
    d.gdcOnPass = GdcOnPass(c.backEnd.distortionCal, c.backEnd.tileGdc[0], c.backEnd.tileGdc[1], c.stillByte, d);
    if (d.mpActive || d.msActive) {
        int32_t needs[kPassModes][kMaxPasses];
        PassNeeds(c, needs);
        ChannelMultiPassProcessInit(d, needs);
        ChannelMultiStepProcess(d.channel, e);
    } else {
        ChannelProcess(d.channel, e);
    }
    return false;  // no capture type marks a frame still-like in this build
}

void CAlgoControl::BlockFlags(sChannelData& c, const sEntry& e, const sMetaData* meta) {
    CPipelineDecimationService* dec = CPipelineDecimationService::instance;
    sBlockFlagFrame f{};
    f.decimation = dec && CTuningParamService::instance;
    f.multiPass = c.m.d.mpActive || c.m.d.msActive;
    f.still = c.stillByte;
    f.primary = !meta || meta->aeMaster != 0;
    f.frameNumber = FrameNumberOf(e);
    const float rate = meta ? meta->frameRateQ8 / 256.0f : 0.0f;
    const uint32_t channel = static_cast<uint32_t>(c.m.d.channel);
    // At the frame's own rate, as the statistics ask the same slots: the
    // service keeps a frame's first answer for every later question.
    BlockFlagsInit(c.m.d, f, [&](uint32_t slot) {
        float r = 0.0f;
        int unused = 0;
        return dec->IsSlotReadyToRun(slot, channel, f.frameNumber, r, unused, rate);
    });
}

CAlgoControl::sEntry* CAlgoControl::OutputEntryMake(sChannelData& c, const sEntry& frame) {
    auto* out = static_cast<sEntry*>(mEntries->Get());
    if (!out) return nullptr;
    memset(out, 0, sizeof *out);
    out->kind = eCListMsgBuffRef;
    out->id = c.m.d.channel;
    const uint64_t n = frame.count < kMaxFrameBuffers ? frame.count : kMaxFrameBuffers;
    for (uint64_t i = 0; i < n; ++i)
        if ((out->ref.buffers[i] = frame.ref.buffers[i])) out->ref.buffers[i]->Retain(false, false);
    for (uint32_t u = 0; u < kStatUnits; ++u) {
        CBuffer* h = c.statHeaderEnabled[u] && mStatHeaders ? mStatHeaders->Get(0) : nullptr;
        if (h && h->BlockCount() && h->BlockSize(0) >= kStatHeaderBytes)
            memcpy(h->BlockAddress(0), c.statHeader[u], kStatHeaderBytes);
        out->ref.buffers[n + u] = h;
    }
    out->count = n + kStatUnits;
    out->ref.extraLength = kRecordBytes;
    // The channel's flag byte asks for the RGB histogram (bit 5) while a
    // tone curve takes the channel's histogram output.
    const uint8_t flags = Output(c.m.d.channel, kOutRGBHist) ? kRgbHistFlag : 0;
    const sRecordInput in = {static_cast<uint16_t>(c.m.d.requestIndex), frame.ref.extra, frame.ref.extra[kFrameKindAt],
                             flags};
    sAlgoControlProcessedFrame record;
    FillProcessedFrameRecord(c.m.d, in, record);
    FillHITHInfo(c.m.d.channel, &record);
    memcpy(out->ref.extra, record.bytes, kRecordBytes);
    return out;
}

void CAlgoControl::FillHITHInfo(uint64_t channel, sAlgoControlProcessedFrame* record) {
    const sChannelData* c = Ch(channel);
    if (!c || !record) return;
    sHithSummary h{};
    for (uint32_t i = 0; i < sNoiseColour::kThumbnails; ++i)
        if (c->noiseColour.thumbnailEnable[i]) h.flags |= static_cast<uint8_t>(1u << i);
    HithComponents(channel, h);
    FillHithSummary(h, *record);
}

bool CAlgoControl::SendFrameBufferToFlow(sChannelData& c, sEntry* out, bool still) {
    const sAlgoControlChDescr& d = c.m.d;
    CPipe* pipe = Output(d.channel, still ? kOutFlowStill : kOutFlow);
    sFlowFrame f = {};
    f.frameNumber = FrameNumberOf(*out);
    f.frameKind = RecordFrameKind(*out);
    // The flow makes a sync buffer for a frame of a group of two or more.
    if (const sMetaData* m = MetaOf(*out)) f.syncKind = static_cast<uint8_t>(m->syncTag >> 24 & 0xF), f.hr = m->hrFlag;
    ruzMsg m;
    // A signal left by a flow that answered too late belongs to no request.
    if (mHandshake) ZIV_semaphore_try(ruzSemaphore(mHandshake));
    if (!pipe || !BuildFlowRequest(still, *out, d, f, mSequence++, m) || pipe->Post(&m, 0) != 0) {
        CLogger::Print("%s CAlgoControl to CFLow pipe full\n", Name());
        if (still && mStillsInFlight > 0) --mStillsInFlight;
        return false;
    }
    if (!HandshakeWait(mHandshake)) {
        CLogger::Print("ALGO ERR: ch %llu: the flow did not take frame %u\n",
                       static_cast<unsigned long long>(d.channel), static_cast<unsigned>(f.frameNumber));
        return false;
    }
    if (still) Drop(out->ref.buffers[0]);
    return true;
}

void CAlgoControl::OutputBufferToFlow(sChannelData& c, sEntry* out, bool complete) {
    const bool still = RecordFrameKind(*out) == kFrameStill && c.stillFlow;
    const sMetaData* meta = MetaOf(*out);
    const uint32_t syncWord = meta ? meta->syncTag : 0;
    const bool posted = SendFrameBufferToFlow(c, out, still);
    if (posted && complete && (syncWord >> 24 & 0xF) >= 2) {
        if (still) c.lastStillTag = syncWord & 0xFFFFFF, c.stillTagSent = true;
        else c.lastPreviewTag = syncWord & 0xFFFFFF;
        // A partner's preview may have waited for this tag.
        if (!still && mWake) ruzPooledSemaphoreSignal(mWake);
    }
    if (still && complete && meta) StillDone(c, *meta);
    SentQueueRecord(c.sentQueue, c.m.d.channel, out, posted);
    still ? ++c.sentStill : ++c.sentVideo;
}

void CAlgoControl::SyncDeliver(sChannelData& c, sEntry* out, bool still) {
    sSyncOrder o = SyncOrder(still);
    sEntry* go[2] = {};
    const uint32_t n = SyncFrameComplete(o, static_cast<uint8_t>(c.m.d.channel), out, go);
    for (uint32_t i = 0; i < n; ++i) {
        sChannelData* owner = Ch(go[i]->id);
        if (owner) {
            OutputBufferToFlow(*owner, go[i]);
            continue;
        }
        CLogger::Print("ALGO ERR: held frame of ch %llu, which the filter has not\n",
                       static_cast<unsigned long long>(go[i]->id));
        FreeEntry(go[i]);
    }
}

void CAlgoControl::SyncHeldRelease(sChannelData& c, bool still) {
    sSyncOrder o = SyncOrder(still);
    const uint64_t ch = c.m.d.channel;
    if (sEntry* e = SyncHeldTake(o, ch, ch >= 2 ? static_cast<int>(ch) : -1)) OutputBufferToFlow(c, e);
}

void CAlgoControl::SyncStillFlush() {
    constexpr uint32_t kBehind = 10;
    if (mChannels < 2 || !mHoldStill->Count() || !mCh[0].stillTagSent) return;
    sEntry* head = mHoldStill->PeekByIndex(0);
    const sMetaData* meta = MetaOf(*head);
    const uint32_t tag = meta ? meta->syncTag & 0xFFFFFF : 0, last = mCh[0].lastStillTag;
    if (tag + kBehind >= last) return;
    mHoldStill->Get(nullptr);
    if (DbgLevel() >= kDbgLevelError)
        CLogger::Print("Flush outgoing Q: ch=%d, frame=%d, tag=%d,%d\n", 1, static_cast<int>(FrameNumberOf(*head)),
                       static_cast<int>(tag), static_cast<int>(last));
    // Through the held frame's own channel: the flows are per channel.
    if (sChannelData* owner = Ch(head->id)) OutputBufferToFlow(*owner, head);
    else FreeEntry(head);
}

void CAlgoControl::SyncHeldDrop() {
    for (CMsgQueue* q : {mHoldPreview, mHoldStill})
        while (sEntry* e = q->Get(nullptr)) {
            // The request is the held frame's own channel's, whichever
            // channel stops.
            const int32_t request = EntryRequestIndex(*e);
            if (request >= 0 && e->id < mChannels) ReturnIspClientReq(e->id, request);
            FreeEntry(e);
        }
}

void CAlgoControl::PassOutput(sChannelData& c) {
    sAlgoControlChDescr& d = c.m.d;
    sEntry* frame = c.current;
    if (frame) {
        if (c.stillByte && c.stillFlow) SendReqToStillFlow(d.channel, frame);
        else SendReqToFlow(d.channel, frame);
        if (sEntry* out = OutputEntryMake(c, *frame)) {
            if (FrameCompletes(d) && Tagged(*frame)) SyncDeliver(c, out, c.stillByte);
            else OutputBufferToFlow(c, out, FrameCompletes(d));
        } else {
            CLogger::Print("ALGO ERR: ch %llu: no entry for frame %u's output\n",
                           static_cast<unsigned long long>(d.channel), static_cast<unsigned>(FrameNumberOf(*frame)));
            if (d.requestIndex >= 0) ReturnIspClientReq(d.channel, d.requestIndex);
        }
    } else if (d.requestIndex >= 0) {
        ReturnIspClientReq(d.channel, d.requestIndex);
    }
    const bool multiPass = d.mpActive;
    int32_t needs[kPassModes][kMaxPasses];
    PassNeeds(c, needs);
    const sPassStepOutcome o = PassStepAdvance(d, needs, d.mpMode);
    if (o.complete && multiPass) Drop(c.ltmMp);
    if (o.complete) {
        if (frame == c.heldStill) c.heldStill = nullptr;
        if (frame == c.heldPreview) c.heldPreview = nullptr;
        FreeEntry(frame);
    }
    c.current = nullptr;
    d.resource = nullptr;
    d.requestIndex = -1;
    c.prevStill = c.stillByte;
    if (o.event) algoctl::Post(c.m, o.event);
    else if (c.preview->Count() && !d.gateActive) ruzPooledSemaphoreSignal(mWake);
}

void CAlgoControl::FlushSentQueue(uint64_t channel) {
    sChannelData* c = Ch(channel);
    if (!c) return;
    SentQueueFlush(c->sentQueue, channel);
    DrainStatInputs(*c, false);
    if (static_cast<int64_t>(channel) == mOutputWaitChannel) OutputWaitAcknowledge();
}

void CAlgoControl::DrainStatInputs(sChannelData& c, bool stillToo) {
    for (uint32_t pin : {kInVFlowStats, kInSFlowStats}) {
        if (pin == kInSFlowStats && !stillToo) continue;
        CPipe* p = InputPipe(InputIndexGet(c.m.d.channel, 0, pin));
        ruzMsg m;
        while (p && p->Pend(&m, 0) == 0) {
            const uint64_t n = m.BufferCount() < CMsgQueue::kBuffers ? m.BufferCount() : CMsgQueue::kBuffers;
            StatsBuffFree(m.Buffers(), n);
            ReleaseAll(n, m.Buffers());
        }
    }
}

void CAlgoControl::PassStop(sChannelData& c) {
    sAlgoControlChDescr& d = c.m.d;
    // The preview flow's temporal filter ends with the stream, before the
    // flows are left: a stopped channel does not report it running.
    sNoiseColour& n = c.noiseColour;
    if (n.mstfActive[0] || n.mstfActive[1]) MsTfStop(d.channel, n.mstfActive[1]);
    n.mstfActive[0] = n.mstfActive[1] = false;
    for (CMsgQueue* q : {c.preview, c.still})
        while (sEntry* e = q->Get(nullptr)) FreeEntry(e);
    // The hold queues serve every synchronised channel: the stop of one
    // ends the order they wait for. Other channels leave them alone.
    if (c.syncDelivery) SyncHeldDrop();
    SentQueueFlush(c.sentQueue, d.channel);
    for (CBuffer** b : {&c.dpc, &c.ltm, &c.ltmPrev, &c.kept9, &c.toneCurve, &c.ltmMp}) Drop(*b);
    if (d.requestIndex >= 0) ReturnIspClientReq(d.channel, d.requestIndex);
    d.resource = nullptr;
    d.requestIndex = -1;
    if (c.current != c.heldStill && c.current != c.heldPreview) FreeEntry(c.current);
    c.current = nullptr;
    FreeEntry(c.heldStill);
    FreeEntry(c.heldPreview);
    DrainStatInputs(c);
}
