// Algorithm control's multi-pass stills: the start of a still whose pass
// word names a multi-pass mode, and the results its later passes wait for
// (white balance, local tone map) merged into the held frame.
#include <string.h>

#include "camera/algorithms/awb/awb_faces.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_control_data.h"
#include "camera/foundation/records/awb_types.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/records/ltm_frame_meta.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"

using namespace algoctl;

namespace {

constexpr uint32_t kPassModeShift = 12, kPassModeBits = 0xF, kStartAtPass0 = 1u << 16, kPassCountBits = 0xF;
constexpr uint32_t kSyncTagMask = 0xFFFFFF, kSyncTagged = 1u << 31;
// A result this far past the frame a pass waits for means the frame's own
// was missed: the pass takes it rather than hold the still for good.
constexpr int32_t kResultFramesAhead = 20;
// Preview frames a waiting pass lets go before it goes on without its result.
constexpr uint32_t kPassWaitFrames = 2;

sMetaData* MetaOf(CMsgQueue::sEntry* e) {
    CBuffer* b = e && e->count > 1 ? e->ref.buffers[1] : nullptr;
    if (!b || !b->BlockCount() || !b->BlockAddress(0) || b->BlockSize(0) < sizeof(sMetaData)) return nullptr;
    return static_cast<sMetaData*>(b->BlockAddress(0));
}

}  // namespace

bool CAlgoControl::PassResultFor(const sChannelData& c, int32_t frame, const char* what) const {
    const sAlgoControlChDescr& d = c.m.d;
    if (frame == d.mpFrame) return true;
    if (frame - d.mpFrame <= kResultFramesAhead) return false;
    CLogger::Print("ALGO ERR: ch %llu: the %s of frame %d was missed, its pass takes frame %d's\n",
                   static_cast<unsigned long long>(d.channel), what, static_cast<int>(d.mpFrame),
                   static_cast<int>(frame));
    return true;
}

uint32_t CAlgoControl::FramePassMode(const sMetaData& m) {
    const uint32_t mode = m.multiPassWord >> kPassModeShift & kPassModeBits;
    if (mode < kPassModes) return mode;
    CLogger::Print("ALGO ERR: frame %u names multi-pass mode %u, taking 0\n", static_cast<unsigned>(m.frameNumber),
                   static_cast<unsigned>(mode));
    return 0;
}

void CAlgoControl::PassWordCount(sMetaData& m) {
    m.multiPassWord = (m.multiPassWord & ~kPassCountBits) | kPassCount[FramePassMode(m)];
}

bool CAlgoControl::MultiPassStart(sChannelData& c, sMetaData& m, uint32_t mode) {
    sAlgoControlChDescr& d = c.m.d;
    const int32_t frame = static_cast<int32_t>(m.frameNumber);
    const int32_t tag = static_cast<int32_t>(m.syncTag & kSyncTagMask);
    // A still that keeps its own white balance is its own kept result.
    if (mode == 2 && m.ownAwb) {
        KeptAwbFromFrame(c, m);
        d.keptWbFrame = frame, d.keptWbTag = tag;
    }
    const bool tagged = mode == 2 && (d.channel == 1 || d.channel == 4) && (m.syncTag & kSyncTagged);
    d.extraStats = c.statHeaderEnabled[0] || c.statHeaderEnabled[1];
    Drop(c.ltmMp);
    MultiPassInfoInit(d, mPassRequired, mode, frame, (m.multiPassWord & kStartAtPass0) != 0, m.ownAwb != 0,
                      tagged ? tag : -1);
    d.requiredMask &= c.resultsSeen;
    if (mode == 2 && d.wbReused) AwbIntoFrame(c, m, reinterpret_cast<const sAWBMetaData*>(c.keptAwb), m.ownAwb != 0);
    return d.requiredMask == d.receivedMask;
}

// The frame's applied gains and colour temperature as a white-balance
// result: the record holds no more of it.
void CAlgoControl::KeptAwbFromFrame(sChannelData& c, const sMetaData& m) {
    auto* awb = reinterpret_cast<sAWBMetaData*>(c.keptAwb);
    memcpy(awb->gain, m.awbGains, sizeof awb->gain);
    awb->cct = m.awbCct;
    awb->frameNumber = m.frameNumber;
}

bool CAlgoControl::FrameIsSecondary(const sChannelData& c, const sMetaData& m) const {
    return InSyncPair(c) && !m.aeMaster;
}

void CAlgoControl::AwbIntoFrame(const sChannelData& c, sMetaData& m, const sAWBMetaData* awb, bool slaveCopy) {
    if (slaveCopy && !FrameIsSecondary(c, m)) {
        SlaveAwbApply(m, *awb);
        return;
    }
    memcpy(m.awbGains, awb->gain, sizeof m.awbGains);
    m.awbCct = awb->cct;
    m.awbResultFrame = awb->frameNumber;
}

void CAlgoControl::SlaveAwbApply(sMetaData& m, const sAWBMetaData& awb) {
    awbfilter::sAWBSlaveFrame s = {};
    s.channel = m.channel;
    if (!awbfilter::SetStatsSlaveCameraAWBSetting(&s, &awb)) {
        m.awbApplied = 0;
        return;
    }
    memcpy(m.awbGains, s.applied, sizeof m.awbGains);
    m.awbApplied = 1;
}

bool CAlgoControl::MultiPassLtm(sChannelData& c, CBuffer* b) {
    sAlgoControlChDescr& d = c.m.d;
    if (!(d.requiredMask & kNeedLTM) || !b || !b->BlockCount() || !b->BlockAddress(0) ||
        b->BlockSize(0) < sizeof(sLTMMetaDataBuffer))
        return false;
    const auto* p = static_cast<const uint8_t*>(b->BlockAddress(0));
    if (!p[ltm::ltmbuf::kAnyValid]) return false;
    int32_t frame;
    memcpy(&frame, p + ltm::ltmbuf::kFrameNumber, sizeof frame);
    if (frame - d.mpFrame > kResultFramesAhead)
        CLogger::Print("expected LTM data for frame=%d (%d) is missed!!\n", static_cast<int>(d.mpFrame),
                       static_cast<int>(frame));
    else if (frame != d.mpFrame) return false;
    c.newData = true;
    c.toneFrame = frame;
    Drop(c.toneCurve);
    // Mode 2's last passes take this tone map; the set-ups read it as the
    // channel's current one.
    if (d.mpMode == 2) {
        b->Retain(false, false);
        Drop(c.ltmMp);
        c.ltmMp = b;
    }
    if (d.mpMode == 2 || d.mpMode == 4) StillToneMapIn(c);
    ResultArrived(c, kNeedLTM);
    return true;
}

void CAlgoControl::StillToneMapIn(const sChannelData& c) {
    const sMetaData* m = MetaOf(c.heldStill);
    if (m && (m->syncTag >> 24 & 0xF) >= 2) mLastSynced[1] = static_cast<uint8_t>(c.m.d.channel);
}

void CAlgoControl::MultiPassAwb(sChannelData& c, const uint8_t* result) {
    if (c.m.d.mpMode != 2) return;
    if (!c.heldStill) c.heldStill = c.still->Get(nullptr);
    if (sMetaData* m = MetaOf(c.heldStill))
        AwbIntoFrame(c, *m, reinterpret_cast<const sAWBMetaData*>(result), result[kAwbSecondaryCopyAt] != 0);
}

void CAlgoControl::PrimaryAwbHandOn(const sChannelData& from, const uint8_t* result) {
    sChannelData* p = Ch(mPrimaryCh);
    if (!p || p == &from) return;
    sAlgoControlChDescr& d = p->m.d;
    memcpy(p->keptAwb, result, kAwbBytes);
    memcpy(&d.keptWbFrame, result + kAwbPrimaryFrameAt, sizeof d.keptWbFrame);
    if (!(d.requiredMask & kNeedAWB) || !PassResultFor(*p, d.keptWbFrame, "white balance")) return;
    MultiPassAwb(*p, result);
    ResultArrived(*p, kNeedAWB, &from);
}

void CAlgoControl::PrimaryAwbTakeOver(sMetaData& m) {
    const sChannelData* p = Ch(mPrimaryCh);
    if (!p || p->m.d.mpMode != 2 || !p->m.d.mpRequested) return;
    SlaveAwbApply(m, *reinterpret_cast<const sAWBMetaData*>(p->keptAwb));
}

bool CAlgoControl::PassWaitOver(sChannelData& c) {
    sAlgoControlChDescr& d = c.m.d;
    if (!d.mpRequested || d.requiredMask == d.receivedMask || (!c.heldStill && !c.still->Count())) {
        c.passWaitFrames = 0;
        return false;
    }
    if (++c.passWaitFrames <= kPassWaitFrames) return false;
    CLogger::Print("ALGO ERR: ch %llu: frame %d's pass %u had no result %#x in %u frames, going on without it\n",
                   static_cast<unsigned long long>(d.channel), static_cast<int>(d.mpFrame),
                   static_cast<unsigned>(d.passIndex), static_cast<unsigned>(d.requiredMask & ~d.receivedMask),
                   static_cast<unsigned>(kPassWaitFrames));
    c.passWaitFrames = 0;
    d.receivedMask = d.requiredMask;
    c.stillByte = true;
    d.mpActive = true;
    if (c.heldStill) algoctl::Post(c.m, kEvNextPass);
    return true;
}

void CAlgoControl::PassNeeds(const sChannelData& c, int32_t (&needs)[kPassModes][kMaxPasses]) const {
    for (uint32_t m = 0; m < kPassModes; ++m)
        for (uint32_t p = 0; p < kMaxPasses; ++p) needs[m][p] = mPassRequired[m][p] & c.resultsSeen;
}
