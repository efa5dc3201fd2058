// The HEVC controller and rate control in a firmware-managed stream: the
// picture's QP at its pipe start, the transcode's bits charged at its
// done, each finished picture accumulated, and a picture rate control
// dropped marked (type 4) with the picture buffers put back as they were
// before it.
#include <string.h>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/mapped_memory.h"
#include "encoder/ratecontrol/rate_control.h"
#include "framework/log/logger.h"

using namespace hevc_encode_cmd;

namespace {
// ORVO_PICMGMT_RC_UPDATE_DATA.
constexpr uint32_t kResetRc = 1785, kRampBitRate = 1809, kRateChangeAtIntra = 1810, kFlatQpHint = 1818,
                   kHintAtRateChange = 1812;
constexpr uint32_t kTypeI = 0, kTypeIdr = 3, kTypeDropped = 4;
constexpr uint32_t kHdrUnitCount = 68;
}  // namespace

void CHEVCController::TakeRateControlQp(sHevcPipeContext& c) {
    mPipe.frameDropped = 0;
    if (!mRateControl) return;
    // A rate-control reset starts the budget again: the next IDR carries
    // the parameter sets' bits as the stream's first did.
    if (c.rcUpdate && c.rcUpdate[kResetRc]) mPipe.firstPictureHeader = 1;
    const uint32_t la = mCommon.lookAheadPassRcIndex & 1;
    mRateControl->rcIndex = static_cast<uint8_t>(la);
    uint16_t t[2];
    memcpy(t, c.frameInfo + kFiTemporal, 4);
    if (mRateControl->getHierarchicalMode()) mRateControl->updateTempID(t[0], t[1]);
    const auto type = static_cast<SliceType>(orvoGet32(c.slice, hevc_slice::kSliceType));
    const uint8_t* rc = c.rcUpdate;
    const uint32_t qp =
        mRateControl->RateControl(type != SLICE_B, type, mPipe.encodeOrder[la], orvoGet32(c.frameInfo, kFiFrameNumber),
                                  true, mPipe.fixedPRps, mPipe.hierComplexity, rc[kRampBitRate], rc[kRateChangeAtIntra],
                                  rc[kFlatQpHint], orvoGet32(rc, kHintAtRateChange), 0);
    mCommon.frameQp[la] = static_cast<uint8_t>(qp);
    mPipe.qp = static_cast<uint8_t>(qp);
    const int32_t bitDepthMinus8 = static_cast<int32_t>(orvoGet32(mSps, hevc_sps::kBitDepthLuma));
    const int32_t delta =
        HevcSliceQpDelta(static_cast<int32_t>(qp), static_cast<int32_t>(orvoGet32(mPps, hevc_pps::kInitQp)),
                         6 * bitDepthMinus8, bitDepthMinus8 ? 10 : 8);
    orvoPut32(c.slice, hevc_slice::kQpDelta, static_cast<uint32_t>(delta));
}

// The parameter sets' bits rate control charges: without their start
// codes and emulation-prevention bytes (each record's epc), never below 0.
uint32_t CHEVCController::ChargedHeaderBits() const {
    uint64_t epc = 0;
    if (mVps) epc += orvoGet32(mVps, hevc_vps::kEpc);
    if (mSps) epc += orvoGet32(mSps, hevc_sps::kEpc);
    if (mPps) epc += orvoGet32(mPps, hevc_pps::kEpc);
    return epc < mHeaderBits ? mHeaderBits - static_cast<uint32_t>(epc) : 0;
}

// The transcode's bytes (with 3 a unit the header counts, and the
// parameter sets on the stream's first IDR) into rate control's record.
void CHEVCController::ChargeTranscodeBits(const sHevcPipeContext& c, const uint8_t* hdr, uint32_t runBytes) {
    if (!mRateControl || !mPipe.rcFlag) return;
    const uint32_t units = hdr ? orvoGet32(hdr, kHdrUnitCount) : 0;
    mStats.bitsFromTranscode += (units * 3 + runBytes) * 8;
    if (orvoGet32(c.frameInfo, kFiFrameType) == kTypeIdr && mPipe.firstPictureHeader) {
        mStats.bitsFromTranscode += ChargedHeaderBits();
        mPipe.firstPictureHeader = 0;
    }
    const uint32_t x = mPipe.xcodeRcContext & 1;
    mRateControl->UpdateBits(mPipe.xcodeEncodeOrder[x], orvoGet32(c.frameInfo, kFiFrameNumber), &mStats,
                             ENGINE_TRANSCODE, static_cast<int>(x));
}

int CHEVCController::ProcessRateControlAccumulateBits() {
    Print("+ CORVOController::ProcessRateControlAccumulateBits\n");
    if (!mRateControl) return 0;
    uint32_t order, display;
    const sHevcPipeContext* c;
    if (mPipe.useCavlcBits) {
        mStats.bitSource = 0;
        c = mPipe.ctx[mPipe.lastContext[0] & 1];
        order = mPipe.encodeOrder[mCommon.lookAheadPassRcIndex & 1] - 1;
    } else {
        mStats.bitSource = 1;
        c = mPipe.ctx[mPipe.xcodeContext & 1];
        order = ++mPipe.xcodeEncodeOrder[mPipe.xcodeRcContext & 1] - 1;
    }
    display = c ? orvoGet32(c->frameInfo, kFiFrameNumber) : 0;
    const auto type = static_cast<SliceType>(c ? orvoGet32(c->slice, hevc_slice::kSliceType) : SLICE_P);
    mRateControl->Accumulate(type == SLICE_P, type, order, display, &mStats, true, mPipe.staticAreas);
    mStats = {};
    if (mPipe.rcFlag && !mPipe.useCavlcBits && mPipe.dataRateLimits) HandleDPBForFrameDrop();
    Print("- CORVOController::ProcessRateControlAccumulateBits\n");
    return 0;
}

// The picture the flow controller completes is the transcode's: a drop
// marks its type and coded-data header, and its references are undone.
void CHEVCController::HandleDPBForFrameDrop() {
    sHevcPipeContext* c = mPipe.ctx[mPipe.xcodeContext & 1];
    const uint32_t type = c ? orvoGet32(c->frameInfo, kFiFrameType) : kTypeI;
    const bool dropped = c && mPipe.useFrameDrop && type != kTypeI && type != kTypeIdr && mRateControl &&
                         mRateControl->contexts[mCommon.lookAheadPassRcIndex & 1].frameDropped;
    mPipe.frameDropped = dropped;
    if (dropped) {
        orvoPut32(c->frameInfo, kFiFrameType, kTypeDropped);
        MappedMemory m(c->codedDataHdr, kCodedDataHdrBytes);
        if (m.Mapped())
            orvoPut32(reinterpret_cast<uint8_t*>(m.HwToTarget(c->codedDataHdr)), kHdrFrameType, kTypeDropped);
    }
    // The low-resolution stage's own buffer holds the picture too: a
    // dropped one must leave both, or the next search refers to it.
    if (mDpb) mDpb->DPBContextBookkeeping(dropped);
    if (mLrmeDpb) mLrmeDpb->DPBContextBookkeeping(dropped);
}

int CHEVCController::IsDataRateLimitMode() { return mPipe.rcFlag && !mPipe.useCavlcBits ? mPipe.dataRateLimits : 0; }
