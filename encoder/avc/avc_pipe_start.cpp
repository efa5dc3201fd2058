// The H.264 pipe start: the micro-CPUs held around the pipe reset, the
// picture taken into its pipe context, in a firmware-managed stream the
// picture buffer's references and the slice preparation, the check that
// the references are the stream's reconstruction buffers, the picture's
// buffers, rate control's QP and the slice-header bits; then the pipe's
// programming (avc_pipe_program.cpp) and the micro-CPUs' start.
#include <string.h>

#include "encoder/bitstream/h264_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/flow/cmd_information.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/mcpu.h"
#include "encoder/ratecontrol/rate_control.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

using namespace avc_encode_cmd;

namespace {
// Starts one H.264 picture: a command's payload is turned into a filled pipe context, the pipe is
// programmed from it and the micro-CPUs are let go. A new picture goes through ManageDPB (under
// rate control), CheckReferences, TakePictureBuffers and TakeQp in that order, since the later
// steps read the slice record and frame type the earlier ones settled. A restarted picture skips
// them and copies the other context's records. mPipe carries the picture's state between the
// methods, mCommon what the slice preparation reads, and mSetup the sequence's settings. Failures
// return before setPipe, so a refused picture is not programmed.
constexpr uint32_t kTypeI = 0, kTypeP = 1, kTypeB = 2, kTypeIdr = 3;
// Byte offsets into the block rcUpdate points at; kRcOverrideByte is read as a single byte, the
// other two as 32-bit words.
constexpr uint32_t kRcActivity = 1624, kRcOverrideByte = 1800, kRcHint = 1812;
uint32_t get(const uint8_t* b, uint32_t at) { return orvoGet32(b, at); }
}  // namespace

// The two contexts are allocated at first use, zeroed and kept, so a context still holds its last
// picture's records when the next one arrives. The index is masked: 3 gives slot 1. After a failed
// allocation the slot stays null, the caller gets null and the next call tries again.
sAvcPipeContext* CAVCController::PipeContext(uint32_t ctx) {
    sAvcPipeContext*& c = mPipe.ctx[ctx & 1];
    if (!c) {
        c = static_cast<sAvcPipeContext*>(_ruzMalloc(sizeof(sAvcPipeContext)));
        if (!c) CLogger::Print("ORVO ERROR: no memory for pipe context %u\n", ctx & 1);
        else memset(c, 0, sizeof(sAvcPipeContext));
    }
    return c;
}

// The picture buffer's references for the context's picture, then the
// slice record's decisions.
void CAVCController::ManageDPB(sAvcPipeContext& c, uint8_t* pic) {
    // Has to come before ManageDPBBuffer, which takes frameInfo: the picture buffer must see the
    // type as rewritten, not as sent.
    FirstPictureAsIdr(c, mPipe.encodeOrder == 0);
    // The slice record was just copied from the command, so the stream's running values are put in
    // from mCommon before the slice header is prepared.
    orvoPut32(c.slice, h264_slice::kFrameNum, static_cast<uint32_t>(mCommon.last_frame_num));
    orvoPut32(c.slice, h264_slice::kIdrPicId, static_cast<uint32_t>(mCommon.last_idr_pic_id));
    Print(" + CAVCController::ProcessManageDPB thread:%ld\n", OrvoTaskId());
    if (mDpb) {
        mDpb->SelectPass(mPipe.secondSet);
        // The blocks the last picture of this rate-control context left out.
        const int32_t excluded = static_cast<int32_t>(mMcpu.excludedBlocks[mPipe.la & 1]);
        mDpb->ManageDPBBuffer(mRateControl, c.frameInfo, const_cast<uint8_t*>(c.rcUpdate), &c.refInfo,
                              mSetup->idrPeriod, excluded, mPipe.encodeOrder, pic);
    }
    Print(" - CAVCController::ProcessManageDPB\n");
    // Sits between the two calls on purpose: it copies refInfo, which the picture buffer filled,
    // into mCommon, which the slice preparation takes.
    TakeFrameDecisions(c, mPipe.la, mPipe.secondSet);
    ORVO_H264_PrepareSliceHeader(&mCommon, mSps, mPps, c.slice, 0);
}

// A P as the stream's first picture (nothing coded since the
// initialisation, or a FLUSH dropped all before it) would reference
// nothing: it is coded as an IDR. (A B before any anchor is refused at
// receipt.)
void CAVCController::FirstPictureAsIdr(sAvcPipeContext& c, bool first) {
    if (!first || get(c.frameInfo, orvo_frameinfo::kFrameType) != kTypeP) return;
    CLogger::Print("ORVO: frame %d of type %d is the stream's first picture: coded as an IDR\n",
                   get(c.frameInfo, orvo_frameinfo::kFrameNumber), kTypeP);
    orvoPut32(c.frameInfo, orvo_frameinfo::kFrameType, kTypeIdr);
}

// The slice preparation's inputs: the context's frame and the references
// its picture buffer chose.
void CAVCController::TakeFrameDecisions(const sAvcPipeContext& c, uint32_t la, uint32_t secondSet) {
    mCommon.frameNumber = get(c.frameInfo, orvo_frameinfo::kFrameNumber);
    mCommon.frameType = get(c.frameInfo, orvo_frameinfo::kFrameType);
    mCommon.nonReference = c.refInfo.nonReference;
    mCommon.lookAheadPassRcIndex = la;
    mCommon.ref_set_index = secondSet;
    for (uint32_t l = 0; l < 2; ++l)
        for (uint32_t i = 0; i < 4; ++i) {
            // A slot whose refMsb is zero counts as empty.
            mCommon.refPresent[l][i] = c.refInfo.refMsb[l][i] != 0;
            mCommon.refFrameId[l][i] = c.refInfo.refFrameId[l][i];
        }
}

// The references must be reconstruction buffers of the current set.
bool CAVCController::CheckReferences(const sAvcPipeContext& c, const uint8_t* pic) {
    const uint32_t type = get(c.frameInfo, orvo_frameinfo::kFrameType);
    uint32_t matches = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t a = mSetup->recLuma[mPipe.secondSet & 1][i];
        for (uint32_t l = 0; l < 2; ++l)
            for (uint32_t k = 0; k < 4; ++k) {
                // List 0's addresses start at kRefAddr and list 1's 80 bytes on, so entry 2 of
                // list 1 is read at +88. Empty reconstruction entries are skipped, as a zero
                // address would otherwise match every unused reference.
                if (!a || get(pic, hevc_pic::kRefAddr + 80 * l + 4 * k) != a) continue;
                ++matches;
                // The indices are kept for just the first two references of list 0 and the first
                // of list 1; the others merely count as matches.
                if (l == 0 && k < 2) mPipe.refBufIndexL0[k] = i;
                if (l == 1 && k == 0) mPipe.refBufIndexL1 = i;
            }
    }
    if (type != kTypeI && type != kTypeIdr && matches == 0) {
        CLogger::Print("Reference buffers are not in recon buffers!\n");
        return false;
    }
    return true;
}

// The picture's buffers and the micro-CPUs' per-picture inputs.
void CAVCController::TakePictureBuffers(sAvcPipeContext& c, const uint8_t* pic, const uint8_t* cs, bool second) {
    using namespace hevc_pic;
    mPipe.dstColo = get(pic, kDstColo);
    mPipe.srcColo = get(pic, kSrcColo);
    mPipe.nbrInfo = get(pic, kNbrInfo);
    mPipe.nbrPixels = get(pic, kNbrPixels);
    c.forceStop = cs[4];
    c.contextWord = get(cs, 8);
    mPipe.contextHeight = get(cs, 0);
    mPipe.mbsPerSlice = get(c.slice, kMbsPerSlice);
    mPipe.activityHint = c.rcUpdate ? get(c.rcUpdate, kRcActivity) : 0;
    // The picture may bring its own QP-modulation block and thresholds.
    mPipe.qpModParams = c.rcUpdate && c.rcUpdate[160] ? c.rcUpdate + 164 : mSetup->qpModParams;
    mPipe.refresh = c.rcUpdate && c.rcUpdate[1628] && mSetup->qpModRefresh;
    if (mPipe.refresh) {
        memcpy(mPipe.refreshA, c.rcUpdate + 1672, sizeof mPipe.refreshA);
        memcpy(mPipe.refreshB, c.rcUpdate + 1640, sizeof mPipe.refreshB);
    }
    // Four address pairs, 8 bytes apart. For k = 2 the overlap case reads +16 and +20; without
    // overlap both entries get the address at +16.
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t x = 0; x < 2; ++x) mPipe.entropy[k][x] = get(pic, kEntropy + 8 * k + 4 * (second ? x : 0));
    if (mSetup->staticAreas == 3 && c.rcUpdate) {  // the picture's own static-area mode
        mSas.pictureMode = get(c.rcUpdate, 1756);
        if (mSas.pictureMode == 2 && mStaticArea) StaticAreaLevel(get(c.rcUpdate, 1772));
        mSas.countMode = get(c.rcUpdate, 1780);
    }
    const bool overrideByte = c.rcUpdate && c.rcUpdate[kRcOverrideByte];
    mPipe.fwData = mSetup->fwOverride || overrideByte ? get(pic, kFwData) : 0;
    mPipe.perMbVar[0] = mSetup->selStats[0];
    mPipe.perMbVar[1] = mSetup->selStats[1];
    // The address stays 0 unless one of the two statistics is selected; fwData above follows the
    // same rule with its own switches.
    mPipe.statsAddr = mPipe.perMbVar[0] || mPipe.perMbVar[1] ? get(pic, kStatsAddr) : 0;
    // Spatial direct mode writes entry 4 alone and leaves the other seven as an earlier picture
    // set them; temporal mode writes all eight. The casts keep the sign of the 16-bit values.
    if (get(c.frameInfo, orvo_frameinfo::kFrameType) == kTypeB) {
        if (c.slice[h264_slice::kDirectSpatial]) {
            mPipe.directScale[4] = static_cast<int16_t>(orvoGet16(c.slice, kDirectScaleSpatial));
        } else {
            for (uint32_t i = 0; i < 8; ++i)
                mPipe.directScale[i] = static_cast<int16_t>(orvoGet16(c.slice, kDirectScale + 2 * i));
        }
    }
}

// Settles the picture's QP by the H.264 rule QP = 26 + init + delta, solved for whichever side is
// missing. With init 2, a rate-control QP of 30 stores a delta of 2; without rate control, a delta
// of 2 gives 2 + 2 + 26 = 30. Negative deltas are stored as unsigned words, hence the signed
// casts.
void CAVCController::TakeQp(sAvcPipeContext& c) {
    uint8_t* sh = c.slice;
    const int32_t init = static_cast<int32_t>(get(mPps, h264_pps::kInitQp));
    if (mSetup->rcFlag && mRateControl) {
        mRateControl->rcIndex = static_cast<uint8_t>(mPipe.la);
        mPipe.prevQp[mPipe.la] = mCommon.frameQp[mPipe.la & 1];  // this pass's last, not the pipe's
        // Slice types 5 to 9 mean the same as 0 to 4, so the remainder folds them together.
        const auto type = static_cast<SliceType>(get(sh, h264_slice::kSliceType) % 5);
        const uint32_t qp = mRateControl->RateControl(get(sh, h264_slice::kNalRefIdc) != 0, type, mPipe.encodeOrder,
                                                      get(c.frameInfo, orvo_frameinfo::kFrameNumber), true,
                                                      mSetup->fixedPRps, 0, 0, 0, 0, 0, 0);
        mPipe.qp = qp;
        // Becomes prevQp for the next picture of this pass, so it may be overwritten only after
        // prevQp was taken above.
        mCommon.frameQp[mPipe.la] = static_cast<uint8_t>(qp);
        orvoPut32(sh, h264_slice::kQpDelta, static_cast<uint32_t>(static_cast<int32_t>(qp) - init - 26));
    } else {
        mPipe.qp = static_cast<uint8_t>(init + static_cast<int32_t>(get(sh, h264_slice::kQpDelta)) + 26);
    }
    Print("=========== Qp = %d, init qpm26 = %d, slice_qp_delta = %d, rc flag = %d \n", mPipe.qp, init,
          static_cast<int32_t>(get(sh, h264_slice::kQpDelta)), mSetup->rcFlag);
}

// The CAVLC unit's record area holds a 64-byte header and, with
// usageMode 1, sixteen slices: a picture past them fails.
bool CAVCController::HeaderFitsUnits(const sAvcPipeContext& c) const {
    if (!mUseMcpu) return true;
    // The length is in bits and rounds up: 512 bits are 64 bytes and fit, 513 bits are 65 and
    // fail.
    const uint32_t bytes = (get(c.slice, h264_slice::kHeaderLen) + 7) / 8;
    if (bytes > kAvcCavlcHeaderBytes || (mSetup->usageMode1 && mPipe.sliceCount > kAvcCavlcRecords)) {
        CLogger::Print("ORVO ERROR: slice header of %u bytes or %u slices past the CAVLC unit's records\n", bytes,
                       mPipe.sliceCount);
        return false;
    }
    return true;
}

int CAVCController::ProcessPipeStart(void* request) {
    auto* info = static_cast<sCmdInformation*>(request);
    const uint32_t ctx = info ? info->contextId[0] & 1 : 0;
    Print(" + CAVCController::ProcessPipeStart thread :%ld pipe_context_id %d\n", OrvoTaskId(), ctx);
    // PipeContext stands last because it allocates: once this check has passed, mPipe.ctx[ctx] is
    // not null and can be dereferenced below.
    if (!info || !info->payload || !mSps || !mPps || !mSetup || !PipeContext(ctx)) {
        CLogger::Print("ORVO ERROR: pipe start without a command or a sequence\n");
        return kOrvoPipeStartFailed;
    }
    auto* cmd = static_cast<uint8_t*>(info->payload);
    uint8_t* pic = cmd + kPic;
    const uint8_t* cs = cmd + kContextSwitch;
    sAvcPipeContext& c = *mPipe.ctx[ctx];
    const uint32_t pass = get(pic, hevc_encode_cmd::kLookAheadPass);
    // Pass 1 uses rate-control index 1 with the first buffer set, pass 2 uses index 0 with the
    // second set, and other values use index 0 with the first set.
    mPipe.secondSet = pass == 2;
    mPipe.la = pass == 1 ? 1 : 0;
    Print("laDebug: lookAheadPassRcIndex %d\n", mPipe.la);
    if (!mSetup->lowResSync) mPipe.keepLowRes = pic[hevc_pic::kRcKeepLowRes];
    auto* mcpu = static_cast<CORVOPipeMcpuController*>(mcpuController);
    // Guards the control writes on both sides of the reset and the start at the end, so that they
    // are made together or not at all.
    const bool units = !mFastSim && mUseMcpu && mcpu;
    if (units) mcpu->WriteMCPUCtrl(true, 0);
    ProcessPipeReset();
    if (units) mcpu->WriteMCPUCtrl(true, 3);
    mPipe.frameDropped = 0;
    mPipe.current = ctx;
    c.restart = mPipe.rowInit != 0;
    c.codedDataHdr = get(pic, hevc_encode_cmd::kCodedDataHdr);
    HevcTakeFrameInfo(c.frameInfo, pic + hevc_encode_cmd::kFrameInfo, 0, 0);
    // Only the pointer is kept; the block stays in the payload, and ManageDPBBuffer receives it
    // writable.
    c.rcUpdate = pic + hevc_encode_cmd::kRcUpdate;
    if (c.restart) {
        // The picture's slice record, frame information and references are
        // its first run's, in the context that ran it.
        const sAvcPipeContext* o = mPipe.ctx[ctx ^ 1];
        // What the first run left in mPipe, such as the slice count, QP and buffer addresses, is
        // not set again on this path and has to survive until the restart.
        if (o) {
            memcpy(c.slice, o->slice, kSliceBytes);
            memcpy(c.frameInfo, o->frameInfo, sizeof c.frameInfo);
            c.refInfo = o->refInfo;
            c.forceStop = o->forceStop;
            memcpy(c.image, o->image, sizeof c.image);
        }
        Print(
            "restart frame contextID %d encode_row_init %d force_context_stop %d context_height_in_mb %d "
            "picHeightInMb %d\n",
            ctx, mPipe.rowInit, c.forceStop, mPipe.contextHeight, mSetup->Hmb);
    } else {
        // Cleared for a new picture only, so a restarted one keeps its figures. varMin starts at
        // the largest value so that the first variance replaces it.
        mStats.bitsFromCAVLC = mStats.complexitySumA = mStats.complexitySumB = mStats.bitSource = 0;
        mPipe.varSum[mPipe.la] = 0;
        mPipe.varMin = ~0u;
        mPipe.varMax = 0;
        memcpy(c.slice, cmd + kSlice, kSliceBytes);
        const uint32_t mbs = get(c.slice, kMbsPerSlice), all = mSetup->Wmb * mSetup->Hmb;
        const uint32_t last = mSetup->Hmb - 1 < kSliceMapEntries ? mSetup->Hmb - 1 : kSliceMapEntries - 1;
        // With a fixed slice size the count rounds up: 8160 macroblocks at 2000 a slice give 5.
        // Otherwise the slice map's entry for the last row, clamped to the map's end, is the last
        // slice's index, and one more is the count.
        mPipe.sliceCount = mbs ? (all + mbs - 1) / mbs : c.slice[kSliceMap + last] + 1u;
        if (mSetup->rcFlag) ManageDPB(c, pic);
        if (!CheckReferences(c, pic)) {
            Print(" - CAVCController::ProcesPipeStart\n");
            return kOrvoPipeStartFailed;
        }
        TakePictureBuffers(c, pic, cs, info->pipeTranscodeOverlap != 0);
        TakeQp(c);
    }
    // Follows TakeQp because the header carries the QP delta. A restarted picture builds its
    // header again from the copied record.
    if (c.slice[h264_slice::kFwCreatesHeader]) {
        Slice slice(c.slice);
        orvoPut32(c.slice, h264_slice::kHeaderLen, slice.generateSliceHeaderInKF(mSps, mPps, 1028));
    }
    if (!HeaderFitsUnits(c)) {
        Print(" - CAVCController::ProcesPipeStart\n");
        return kOrvoPipeStartFailed;
    }
    const uint32_t type = get(c.slice, h264_slice::kSliceType) % 5;
    mPipe.sliceKind = type == 2 ? 0 : type == 0 ? 1 : 2;
    mPipe.inter = type != 2;
    if (type == 2) {
        const bool restore = static_cast<int32_t>(c.rcUpdate ? get(c.rcUpdate, kRcHint) : 0) <= 0;
        mSetup->flat.enabled = restore ? mSetup->flatSaved.enabled : 0;
        mSetup->extremeLuma = restore ? mSetup->extremeLumaSaved : 0;
    }
    setPipe(pic);
    // The units may run only once setPipe has programmed the picture.
    if (units) mcpu->Start(1, 0, mSetup->engineOption, 0, nullptr);
    Print(" - CAVCController::ProcesPipeStart\n");
    return 0;
}
