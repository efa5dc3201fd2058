// The H.264 low-resolution search: its programming (setLRME: references,
// rows, sizes, result buffers, source, scaled copy, lambdas and modes),
// called by the pipe programming for the in-pipe search; the stage's start
// (the context word) and done (the report; as a stage of its own also the
// results' counts and the next start row, as the HEVC stage does).
#include <string.h>

#include <initializer_list>

#include "encoder/bitstream/h264_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/flow/cmd_information.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "encoder/ratecontrol/rate_control.h"
#include "framework/log/logger.h"

using orvo::Read32;
using orvo::Write32;

// As a stage of its own, the search takes its context from the request and is programmed and
// started through StageLRME. Otherwise only the context word is written here, because the search
// belongs to the pipe's own programming. The result is 1 in both modes, even when a missing
// command or sequence is logged and nothing starts.
int CAVCController::ProcessLRMEStart(void* request) {
    auto* info = static_cast<sCmdInformation*>(request);
    const uint32_t ctx = info ? info->contextId[0] & 1 : 0;
    Print(" + CAVCController::ProcessLRMEStart thread :%ld pipe_context_id %d\n", OrvoTaskId(), ctx);
    if (mSetup && mSetup->lowResSync) {
        // Bits 1 and 2, which carry the context in the other mode, keep the value read back; bit 3
        // is set and the remaining bits are written as zero.
        Write32(0x1110120, (Read32(0x1110120) & 6) | 8);
        mPipe.lrmeContext = ctx;
        auto* cmd = info ? static_cast<uint8_t*>(info->payload) : nullptr;
        if (cmd && mSps && mPps && PipeContext(ctx)) StageLRME(cmd);
        else CLogger::Print("ORVO ERROR: low-resolution search without a command or a sequence\n");
    } else {
        // The current context goes into both bit 1 and bit 2: context 1 gives 6, or 14 with
        // largeIntraOnly.
        Write32(0x1110120, (mPipe.current & 1) << 1 | (mPipe.current & 1) << 2 | (largeIntraOnly ? 1u : 0u) << 3);
    }
    Print(" - CAVCController::ProcessLRMEStart\n");
    return 1;
}

void CAVCController::ProcessLRMEDone() {
    const uint32_t ctx = mPipe.lrmeContext & 1;
    Print("+ CAVCommonController::ProcessLRMEDone thread:%ld, contextID:%d\n", OrvoTaskId(), ctx);
    const uint32_t Hmb = mSetup ? mSetup->Hmb : 0, row = Read32(0x112012C) >> 16;
    // The search runs in groups of four macroblock rows, so the last row it reports lies at the
    // end of a rounded-up group: 45 rows round to 48, and the picture is done at row 47. Without a
    // set-up the limit wraps to the largest value and the picture never counts as done.
    const bool done = row >= ((Hmb + 3) & ~3u) - 1;
    if (mSetup && mSetup->lowResSync) {
        Print("frame done : %d, currMbRow:%d, pic_height_in_mbs:%d\n ", done, row, Hmb);
        // A picture may take several runs, so its counts add up in one of four slots chosen by
        // frameCount. setLRME clears these registers for the context before each run, so no run is
        // counted twice.
        for (uint32_t k = 0; k < 8; ++k) mLrme.stats[mLrme.frameCount & 3][k] += Read32(0x1130054 + 4 * ctx + 0x40 * k);
        // The start row of the run just finished must be saved before startRow moves on below.
        mLrme.prevStartRow[ctx] = mLrme.startRow;
        if (done) {
            ++mLrme.frameCount;
            mLrme.startRow = 0;
        } else {
            // The picture goes on in a further run from the row after the last one reported.
            mLrme.startRow = row + 1;
        }
    }
    sCOrvoGetStatsDoneInternal d{};
    const sAvcPipeContext* c = mPipe.ctx[ctx];
    d.unused = c ? orvoGet32(c->frameInfo, orvo_frameinfo::kFrameNumber) : 0;
    d.frameDone = done;
    d.status = NOTIFY_STATUS_OK;
    SendNotification(0, NOTIFICATION_GET_LRME_STATS_DONE, &d, sizeof d);
}

// The stage of its own: the picture into the stage's context (a new one:
// its slice record, and in a firmware-managed stream its references from
// the stage's picture buffer and the slice preparation), then the
// search's programming and its start.
void CAVCController::StageLRME(uint8_t* cmd) {
    using namespace avc_encode_cmd;
    // The context is used unchecked here; ProcessLRMEStart calls PipeContext first and comes here
    // only when that succeeds.
    const uint32_t ctx = mPipe.lrmeContext & 1;
    sAvcPipeContext& c = *mPipe.ctx[ctx];
    uint8_t* pic = cmd + kPic;
    orvo::SetBits(0x1050000, 8);
    orvo::ClearBits(0x1050000, 8);
    // All references and all eight result channels start switched off. LrmeReferences then turns
    // on just those this picture uses, so a picture with fewer references does not keep those of
    // the one before.
    for (uint32_t j = 0; j < 4; ++j) {
        Write32(0x1150114 + 4 * j, 0);
        Write32(0x11205C0 + 0x40 * j, 0x80000000);
        Write32(0x1130040 + 0x80 * j, 0);
        Write32(0x1130080 + 0x80 * j, 0);
    }
    // Later runs of the same picture start at a row above 0 and reuse the slice record, references
    // and QP left in the context. Preparing them again would manage the picture buffer twice for
    // one picture.
    if (mPipe.rowInit == 0) {  // a new picture
        memcpy(c.slice, cmd + kSlice, kSliceBytes);
        orvoPut32(c.slice, h264_slice::kFrameNum, static_cast<uint32_t>(mCommon.last_frame_num));
        if (mSetup->rcFlag) {
            HevcTakeFrameInfo(c.frameInfo, pic + hevc_encode_cmd::kFrameInfo, 0, 0);
            c.rcUpdate = pic + hevc_encode_cmd::kRcUpdate;
            const uint32_t pass = orvoGet32(pic, hevc_encode_cmd::kLookAheadPass);
            // The picture count is zeroed by StartNewSequence, so this applies again to the first
            // picture after each initialisation.
            FirstPictureAsIdr(c, mSliceTypes.pictures == 0);
            if (mLrmeDpb) {
                mLrmeDpb->SelectPass(pass == 2);
                const int32_t excluded = static_cast<int32_t>(mMcpu.excludedBlocks[pass == 1 ? 1 : 0]);
                mLrmeDpb->ManageDPBBuffer(mRateControl, c.frameInfo, const_cast<uint8_t*>(c.rcUpdate), &c.refInfo,
                                          mSetup->idrPeriod, excluded, mLrme.frameCount, pic);
            }
            Print(" - CAVCController::ProcessManageDPB\n");
            // The stage's preparation keeps frame_num and every count: the
            // pipe prepares the same picture again, and its counts are the
            // ones that go on.
            sSlicePrepParams keep = mCommon;
            TakeFrameDecisions(c, pass == 1 ? 1 : 0, pass == 2);
            ORVO_H264_PrepareSliceHeader(&mCommon, mSps, mPps, c.slice, 1);
            mCommon = keep;
            // The slice type goes into a two-entry ring. ProcessRateControlAccumulateBits reads it
            // back later, when the stage may already have set up the next picture.
            mSliceTypes.type[mSliceTypes.write] = orvoGet32(c.slice, h264_slice::kSliceType);
            mSliceTypes.write ^= 1;
            ++mSliceTypes.pictures;
        }
        // pic_init_qp is stored relative to 26, so an initial value of 2 and a slice delta of -3
        // give QP 25. With rcFlag 1 mPipe.qp is left as it stands.
        if (mSetup->rcFlag != 1)
            mPipe.qp = static_cast<uint8_t>(26 + static_cast<int32_t>(orvoGet32(mPps, h264_pps::kInitQp)) +
                                            static_cast<int32_t>(orvoGet32(c.slice, h264_slice::kQpDelta)));
    }
    setLRME(pic, true);
}

// The scaled lambda has ten fraction bits, and adding 512 rounds it to the nearest whole. A
// product of 10240 gives r = 10752 and a whole part of 10, hence a = 0x140A0A and b = c = d =
// 0x76001. The words take the whole part at 8, 9 or 10 bits, and the masks drop anything above
// that. QP is first held to 12..51.
sHevcLrmeLambda AvcLrmeLambdaWords(uint32_t lambda, int32_t qp) {
    const int32_t q = qp < 12 ? 12 : qp > 51 ? 51 : qp;
    const uint32_t r = ((lambda * HevcMeLambdaScale(static_cast<uint32_t>(q))) & 0xFFFFFFF) + 512;
    const uint32_t a = (r >> 10) & 0xFF, n = (r >> 10) & 0x1FF;
    sHevcLrmeLambda w;
    w.a = ((r >> 2) & 0x1FF00) | a | ((r >> 10) & 0x3FF) << 17;
    w.b = (((11 * a + 8) << 12) & 0x3FF000) | (((a << 6) + 512) >> 10);
    w.c = (((11 * n + 8) << 12) & 0x7FF000) | (((n << 6) + 512) >> 10);
    w.d = (((11 * a + 8) << 12) & 0xFFF000) | ((((r >> 4) & 0xFFC0) + 512) >> 10);
    return w;
}

// Each macroblock takes 24 bytes, a line is rounded up to 64, and there is one line for every four
// macroblock rows. 1920x1088 gives 2880 * 17 = 48960.
uint32_t AvcLrmeResultSize(uint32_t Wp, uint32_t Hp) {
    return ((((Wp + 15) >> 4) * 24 + 63) & ~63u) * ((((Hp + 15) >> 4) + 3) >> 2);
}

// The pitch is four times the width, rounded up to a multiple of 256: 1936 gives 7744 and then
// 7936. That is sixteen lines of a quarter-width picture, or four macroblock rows.
uint32_t AvcLrmePitch(uint32_t Wp) { return (((4 * Wp + 60) & ~63u) + 192) & ~255u; }

// A remainder of fewer than six rows after this run is taken into it, so no tiny last run is left.
// With 68 rows, a height of 32 and a start at row 32, 4 rows would remain, so this run takes 36.
// The count is then rounded up to a multiple of four and is at least 6. A height of 0 is replaced
// by the picture's height for the caller too.
uint32_t AvcLrmeRows(uint32_t& contextHeight, uint32_t rowInit, uint32_t picHeight) {
    if (contextHeight == 0) contextHeight = picHeight;
    uint32_t rows = picHeight - rowInit - contextHeight < 6 ? picHeight - rowInit : contextHeight;
    rows = (rows + 3) & ~3u;
    return rows <= 6 ? 6 : rows;
}

// The search's references: at most two (four result channels each).
void CAVCController::LrmeReferences(const uint8_t* sh, const uint8_t* pic, uint32_t R) {
    uint32_t control[2] = {0x80000000u, 0x80000000u};
    const int32_t n0 = static_cast<int32_t>(orvoGet32(sh, h264_slice::kNumRefIdxL0)) + 1;
    const int32_t n1 = static_cast<int32_t>(orvoGet32(sh, h264_slice::kNumRefIdxL1)) + 1;
    const uint32_t l0 = n0 < 0 ? 0 : n0 > 2 ? 2 : static_cast<uint32_t>(n0);
    // List 0 is served first and list 1 gets the places left over: one L0 and three L1 references
    // become one of each, with the warning below.
    const uint32_t l1 =
        l0 > 1 || n1 <= 0 ? 0 : (static_cast<uint32_t>(n1) > 2 - l0 ? 2 - l0 : static_cast<uint32_t>(n1));
    if (static_cast<uint32_t>(n0 < 0 ? 0 : n0) > l0 || (n1 > 0 && static_cast<uint32_t>(n1) > l1 && l0 <= 1))
        CLogger::Print("ORVO WARN: the low-resolution search takes the first two references\n");
    // Reference p takes its address from the given list entry, and its four result channels lie at
    // 0x100 * p.
    auto channels = [&](uint32_t p, uint32_t list, uint32_t i) {
        Write32(0x11205CC + 0x40 * p, orvoGet32(pic, hevc_pic::kRefAddr + 80 * list + 64 + 4 * i));
        Write32(0x11205D0 + 0x40 * p, R);
        for (uint32_t m = 0; m < 4; ++m) {
            Write32(0x1130040 + 0x100 * p + 0x40 * m, 0x80030001);
            Write32(0x113006C + 0x100 * p + 0x40 * m, 0);
        }
    };
    for (uint32_t i = 0; i < l0; ++i) {
        control[i] |= 1;
        channels(i, 0, i);
    }
    for (uint32_t j = 0; j < l1; ++j) {
        const uint32_t p = l0 + j;
        control[p] = l0 ? control[0] : control[p] | 1;
        Print("AVC COMMON:: low_res_ref_addr_luma[%d][%d]:%08x\n", 1, j,
              orvoGet32(pic, hevc_pic::kRefAddr + 80 + 64 + 4 * j));
        channels(p, 1, j);
    }
    // A reference in use ends up as 0x84030001 and an unused one as 0x84030000.
    Write32(0x11205C0, control[0] | 0x84030000);
    Write32(0x1120600, control[1] | 0x84030000);
    if (l0) {
        for (uint32_t i = 0; i < l0; ++i) Write32(0x1150114 + 4 * i, 0xC0000000);
        // With one reference from each list, list 1's takes the second word.
        if (l0 == 1 && l1) Write32(0x1150118, 0xC0000000);
    } else if (l1) {
        Write32(0x1150114, 0xC0000000);
    }
}

// Programs one run from mPipe.rowInit on. StageLRME passes start as true; with false the registers
// are written but the search is not set going.
void CAVCController::setLRME(const uint8_t* pic, bool start) {
    using namespace hevc_pic;
    const sAvcSetup& s = *mSetup;
    const uint32_t ctx = mPipe.lrmeContext & 1;
    sAvcPipeContext* c = mPipe.ctx[ctx];
    Print("+ CAVCController::setLRME\n");
    const uint32_t W = s.Wmb * 16, Hp = s.Hmb * 16;  // the picture in whole macroblocks
    if (!s.lowResSync) {
        const uint32_t p = mPipe.current & 1;
        for (uint32_t k = 0; k < 8; ++k)
            for (uint32_t r : {0x11206DCu, 0x113005Cu, 0x11206D4u, 0x1130054u}) Write32(r + 0x40 * k + 4 * p, 0);
    }
    const uint32_t R = AvcLrmePitch(W);
    if (c) LrmeReferences(c->slice, pic, R);
    uint32_t height = mPipe.contextHeight;
    // AvcLrmeRows works on a copy and may fill in a zero height. That height is stored back, while
    // the rounded row count goes to the registers only.
    const uint32_t rows = AvcLrmeRows(height, mPipe.rowInit, s.Hmb);
    Print("AVC COMMON:: Adjusting contextHeight new = %d old = %d\n", rows, mPipe.contextHeight);
    mPipe.contextHeight = height;
    Write32(0x111010C, rows & 0x7FE);
    Write32(0x1150108, rows & 0x7FE);
    // The width in macroblocks is rounded up to an even number: 121 becomes 122, and 120 stays.
    Write32(0x115010C, (((W + 31) >> 4) & 0x1FFE) | (((Hp + 15) >> 4) & 0x1FFF) << 16);
    Write32(0x1110008, (s.Wmb & 0x7FF) | (s.Hmb & 0x7FF) << 16);
    for (uint32_t k = 0; k < 8; ++k) {
        Write32(0x1130054 + 0x40 * k + 4 * ctx, 0);
        Write32(0x113005C + 0x40 * k + 4 * ctx, 0);
    }
    Write32(0x11205C8, 0x0240000F);
    Write32(0x1120608, 0x024F000F);
    Write32(0x1120648, 0x025E000F);
    Write32(0x1120688, 0x026D000F);
    Write32(0x1130004, 8);
    Write32(0x1130008, 0x02D00006);
    for (uint32_t j = 0; j < 8; ++j) {
        Write32(0x1130044 + 0x40 * j, 0x80008 + 0x80000 * j);
        Write32(0x1130048 + 0x40 * j, 0x2D60004 + 0x40000 * j);
    }
    const uint32_t S = AvcLrmeResultSize(W, Hp);
    for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t a = orvoGet32(pic, kLowResResults + 4 * k);
        Print("AVC COMMON:: low_res_results_saddr[%d]:%08x\n", k, a);
        // A zero address leaves the channel's address register as it was.
        if (a) Write32(0x113004C + 0x40 * k, a);
        Write32(0x1130050 + 0x40 * k, S);
        Write32(0x1130064 + 0x40 * k, 0);
    }
    Write32(0x1110108, mPipe.rowInit & 0x3FF);
    Write32(0x1150104, mPipe.rowInit & 0x3FF);
    // H.264 slice types 5 to 9 mean the same as 0 to 4, so 7 becomes 2 (I). Without a context the
    // picture is treated as I.
    const uint32_t type = c ? orvoGet32(c->slice, h264_slice::kSliceType) % 5 : 2;
    const bool deep = orvoGet32(mSps, h264_sps::kBitDepthLuma) != 0;
    Write32(0x1110110,
            (s.searchRange & 7) << 16 | (s.lowResSync ? 0x1000u : 0u) | (type & 3) << 4 | uint32_t{deep} << 2);
    const bool P = pic[kRcSrcPacked] != 0;
    Write32(0x112010C, ((s.pixPck << 16) & 0xFFFFFF) | ((s.sourceFormatCode << 8) & 0xFFFF));
    Write32(0x1120110, orvoGet32(pic, kSrcLuma));
    Write32(0x1120120, ((orvoGet32(pic, kSrcOffsetX) + orvoGet16(pic, kLumaAddX)) & 0xFFFF) |
                           (orvoGet32(pic, kSrcOffsetY) + orvoGet16(pic, kLumaAddY)) << 16);
    Write32(0x1120114, P ? orvoGet32(pic, kPackedLumaStride) : orvoGet32(pic, kSrcLumaStride));
    // For a packed source the packed plane replaces the luma address written above, and the luma
    // plane moves to a register of its own.
    if (P) {
        Write32(0x1120124, s.width);  // the source's own rows: no read past them
        Write32(0x1120128, s.height);
        Write32(0x1120110, orvoGet32(pic, kPackedLuma));
        Write32(0x112011C, orvoGet32(pic, kSrcLuma));
        Write32(0x1120118, 0x72005);
    } else {
        Write32(0x1120100, 0x30000);
    }
    // With largeIntraOnly this word, the one for the scaled copy and the start below are all left
    // out.
    if (!s.largeIntraOnly) Write32(0x1120100, 0x80034005 | uint32_t{P} << 1);
    // One pitch spans four macroblock rows, so a run starting at row 8 writes two pitches into the
    // scaled copy.
    Write32(0x113000C, orvoGet32(pic, kLowResScaled) + R * (mPipe.rowInit / 4));
    Write32(0x113001C, 0);
    Write32(0x1130010, R);
    if (!s.largeIntraOnly) Write32(0x1130000, 0x80030001);
    const sHevcLrmeLambda w = AvcLrmeLambdaWords(s.meLowRes, static_cast<int32_t>(mPipe.qp));
    for (uint32_t j = 0; j < 2; ++j) {
        Write32(0x1150134 + 4 * j, w.a);
        Write32(0x1150144 + 4 * j, w.b);
        Write32(0x1150154 + 4 * j, w.c);
        Write32(0x1150164 + 4 * j, w.d);
    }
    Write32(0x1150110, 0x100000 | (s.searchRange & 7) << 16 | (type & 3) << 4 | (s.bitDepth == 10 ? 1u : 0u));
    Write32(0x1120104, 0x020000C0);
    Write32(0x1120108, 0x018000C0);
    Write32(0x1120150, s.lowResOptionE & 3);
    if (s.lowResSync) orvo::SetBits(0x1110138, 2);
    else mPipe.lrmeContext = mPipe.current;
    // The start comes last, once every other register holds this run's values. Bit 1 names the
    // context: 1 starts context 0 and 3 starts context 1.
    if (start && !s.largeIntraOnly) {
        Write32(0x111011C, (mPipe.lrmeContext & 1) ? 3 : 1);
        Write32(0x1150100, 3);
    }
    Print("- CAVCController::setLRME\n");
}
