// The HEVC controller's reference pictures in a firmware-managed stream:
// the picture buffer and the reference-set state made at the set-up, and
// per picture the reference sets (SetRpsVars, calc_rps) and the picture
// buffer's choice (ManageDPB), whose answers the slice preparation takes.
#include <string.h>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/ratecontrol/rate_control.h"
#include "framework/log/logger.h"

using namespace hevc_encode_cmd;

namespace {
// Payload offsets.
constexpr uint32_t kVpWidth = 0, kVpHeight = 4, kBFrames = 24, kMultiBRps = 11228, kLongTermRef = 11208,
                   kMaxNumRefFrames = 11212, kLookaheadDepth = 11340, kLowResPipeSync = 11145;
constexpr uint32_t kTypeIdr = 3, kTypeI = 0, kTypeB = 2, kTypeNonRefB = 11;
constexpr int32_t kNoPoc = -1;

void pocList(int32_t (&out)[4], const uint32_t* pocs, uint32_t count) {
    for (uint32_t i = 0; i < 4; ++i) out[i] = i < count ? static_cast<int32_t>(pocs[i]) : kNoPoc;
}
}  // namespace

// False when the picture buffer cannot be set up (it is then not kept, so
// a later initialisation tries again): the initialisation fails.
bool CHEVCController::SetUpReferences(const uint8_t* p) {
    sHevcRpsState& s = mRpsState;
    s.MaxPicOrderCntLsb = mValues.maxPocLsb;
    s.anchorDistance = orvoGet32(p, kBFrames) + 1;
    s.hierarchicalMode = mRateControl ? mRateControl->getHierarchicalMode() : 0;
    s.bHierRps = mPipe.hierRps;
    s.bMultiBRps = p[kMultiBRps];
    s.bFixedPRps = mPipe.fixedPRps;
    s.hierPLayers = mPipe.hierPLayers;
    s.longTermRef = orvoGet32(p, kLongTermRef) != 0;
    if (mDpb || !mPipe.rcFlag) return true;
    const uint32_t bitDepth = orvoGet32(mSps, hevc_sps::kBitDepthLuma) ? 10 : 8;
    mDpb = new H265VideoEncoderDPB(orvoGet32(p, kVpWidth), orvoGet32(p, kVpHeight), mClientId, p[kLowResPipeSync] != 0,
                                   bitDepth, s.hierarchicalMode != 0 || s.bHierRps);
    if (!mDpb) return false;
    const uint32_t refs = orvoGet32(p, kMaxNumRefFrames);
    bool ok = mDpb->ProvideReferenceFrames(refs, p, 0) != kDpbFailed;
    if (ok && orvoGet32(p, kLookaheadDepth) >= 1) ok = mDpb->ProvideReferenceFrames(refs, p, 1) != kDpbFailed;
    if (!ok) {
        delete mDpb;
        mDpb = nullptr;
    }
    return ok;
}

// The sets of the picture: its own short-term set (or the SPS's it names),
// the long-term entries and the POC lists.
void CHEVCController::TakeReferenceSets(sHevcPipeContext& c, uint32_t lsb) {
    sHevcRpsState& s = mRpsState;
    const uint32_t type = orvoGet32(c.frameInfo, kFiFrameType);
    s.currentPoc = static_cast<uint32_t>(mPipe.currentPoc);
    s.frameType = type;
    memcpy(&s.t0, c.frameInfo + kFiTemporal, 2);
    memcpy(&s.t1, c.frameInfo + kFiTemporal + 2, 2);
    if (type == kTypeIdr || type == kTypeI) s.lastIrapPoc = s.currentPoc;
    uint8_t* st = c.rps + hevc_rps_block::kShort;
    uint8_t* lt = c.rps + hevc_rps_block::kLong;
    const uint8_t* spsLt = mRps + hevc_rps::kLongTerm;
    SetRpsVars(s, lsb, st, lt, spsLt);
    calc_rps(s, static_cast<uint8_t>(orvoGet32(c.slice, hevc_slice::kSliceType)), static_cast<int32_t>(lsb), mRps,
             st + hevc_rps_block::kOwnSet, spsLt, lt, mDpb);
    // The slice carries the set of the pictures actually coded.
    if (s.ownHeldSet) st[hevc_rps_block::kSpsFlag] = 0;
}

// The picture buffer's references for the context's picture; their
// presence, ids and store numbers go to the slice preparation.
void CHEVCController::ManageDPB(sHevcPipeContext& c, uint8_t* pic) {
    if (!mDpb) return;
    const sHevcRpsState& s = mRpsState;
    H265ManageDPBBufferParams p{};
    p.rc = mRateControl;
    p.CurrentFrameSettings = c.frameInfo;
    p.rcUpdate = pic + kRcUpdate;
    p.info = &c.refInfo;
    p.pic = pic;
    uint32_t frameNumber = 0, stores[8] = {};
    int32_t nonRef = 0, l0a = 0;
    p.frameNumberOut = &frameNumber;
    for (int i = 0; i < 8; ++i) p.refStoreOut[i] = &stores[i];
    p.nonRefFlags = &nonRef;
    p.l0aDistanceOut = &l0a;
    p.ui32IdrPeriod = mPipe.idrPeriod;
    p.rcContext = mCommon.lookAheadPassRcIndex;
    p.fpsFrameNumber = mPipe.pictures;
    p.currentPoc = mPipe.currentPoc;
    pocList(p.l0Pocs, s.PocStCurrBefore, 0);
    pocList(p.l1Pocs, s.PocStCurrAfter, 0);
    pocList(p.keepPocs, s.PocStFoll, 0);
    const uint32_t type = s.frameType;
    if (mPipe.idrPeriod != 1 && (type <= kTypeB || type == kTypeNonRefB)) {
        pocList(p.l0Pocs, s.PocStCurrBefore, s.NumPocStCurrBefore);
        pocList(p.keepPocs, s.PocStFoll, s.NumPocStFoll);
        if (type == kTypeB || type == kTypeNonRefB) pocList(p.l1Pocs, s.PocStCurrAfter, s.NumPocStCurrAfter);
    }
    mDpb->SelectPass(mCommon.ref_set_index);
    mDpb->ManageDPBBuffer(&p, mPipe.lrmeStage != 0);
    mCommon.nonReference = c.refInfo.nonReference;
    for (uint32_t l = 0; l < 2; ++l)
        for (uint32_t i = 0; i < 4; ++i) {
            mCommon.refPresent[l][i] = c.refInfo.refMsb[l][i] != 0;
            mCommon.refFrameId[l][i] = c.refInfo.refFrameId[l][i];
            (l ? mCommon.ref_id_l1 : mCommon.ref_id_l0)[i] = stores[4 * l + i];
        }
}
