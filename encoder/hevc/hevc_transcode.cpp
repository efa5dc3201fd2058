// The HEVC transcode: its start programs one or two transcoders on the
// pipe's intermediate streams (transcoder 0 the even CTU rows, 1 the odd
// ones into temporary buffers when two code the picture) and posts the
// stitching job; its done takes the run's bytes and rows, derives the
// slices' positions, joins two transcoders' rows when the stitching task
// did not, records every slice in the coded-data header, writes the slice
// headers and answers overflow.
#include <string.h>

#include <initializer_list>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/codec/debug_init.h"
#include "encoder/flow/cmd_information.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "encoder/hardware/mapped_memory.h"
#include "encoder/hardware/pipe_managers.h"
#include "encoder/hevc/hevc_pipe_start.h"
#include "framework/core/ruz_lock.h"
#include "framework/pools/rtos_pool.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"
#include "ziv/semaphore.h"

using orvo::Read32;
using orvo::Write32;
using namespace hevc_encode_cmd;

namespace {
// Transcoder n has its registers at kXc + kXcStep * n, so a register at 0x13F0524 for transcoder 0
// is at 0x13F0924 for transcoder 1.
constexpr uint32_t kXc = 0x13F0000, kXcStep = 0x400;
// Byte offsets inside one slice record of the coded-data header.
constexpr uint32_t kSliceRecordSize = 0, kSliceGap = 524, kSliceHeaderAddr = 528, kSliceHeaderSize = 532;
constexpr uint32_t kDmaFreeSlots = 0x106000C, kDmaIrqStatus = 0x1060004;
constexpr uint32_t kDmaPolls = 200000;  // register reads without progress before the engine is given up
uint32_t get(const uint8_t* r, uint32_t at) { return orvoGet32(r, at); }
}  // namespace

// ---- start ----

// Transcoder 0 codes the even CTU rows and transcoder 1 the odd ones:
// that splits a picture only where no slice segment crosses from one row
// to the next (wavefronts, a substream a row, or slices of one row). A
// picture of longer slices is coded by transcoder 0 alone.
bool CHEVCController::RowsSplitBetweenTranscoders(const sHevcPipeContext& c) const {
    // With wavefronts each CTU row is its own substream, so rows can be coded apart whatever the
    // slice length.
    if (mPps[hevc_pps::kEntropySync]) return true;
    const bool split = orvoGet32(c.slice, kCtusPerSlice) == 0 && orvoGet32(c.slice, kRowsPerSlice) == 1;
    if (!split) Print("HEVC: slices span CTU rows without wavefronts: one transcoder codes the picture\n");
    return split;
}

// Starts one run. A picture can take several: the first resets the counters kept in mXc, and a
// restart goes on from where the last run left them. The context index is stored in mXc because
// ProcessTranscodeDone finds its context there, not in its argument.
int CHEVCController::ProcessTranscodeStart(void* request) {
    auto* info = static_cast<sCmdInformation*>(request);
    sHevcTranscode& t = mXc;
    // Without a request the context is 0 and the missing payload ends the start below, after the
    // reset but before the run's own registers are written.
    t.ctx = info ? info->contextId[0] & 1 : 0;
    mPipe.xcodeContext = t.ctx;
    Print(" + CHEVCController::ProcessTranscodeStart thread:%ld contextID %d\n", OrvoTaskId(), t.ctx);
    ProcessTranscodeReset();
    auto* cmd = info ? static_cast<uint8_t*>(info->payload) : nullptr;
    sHevcPipeContext* c = mPipe.ctx[t.ctx];
    if (!cmd || !c) {
        CLogger::Print("ORVO ERROR: transcode start without a picture\n");
        return 0;
    }
    const uint8_t* pic = cmd + kPicParams;
    mPipe.xcodeRcContext = get(pic, kLookAheadPass) == 1 ? 1 : 0;
    // These totals span all runs of a picture. Clearing them on a restart would make the next
    // slices overwrite the records already written and would lose the bytes counted so far.
    if (!c->restart) {
        mPipe.sliceRecords = 0;
        t.lastPosition = t.runBytes = t.earlierBytes = t.bytesToRemove = 0;
        t.failed = 0;
        mStats.bitsFromTranscode = 0;
        const uint32_t index = get(pic, hevc_pic::kOutputIndex);
        t.outputStart = get(pic, hevc_pic::kOutputCoded);
        Print(
            "set buffers contextID %d index %d pPicParams->sOutput.Coded 0x%08x "
            "EncCommParams.bitstream_addr_dst[index] "
            "0x%08x\n",
            mPipe.lastContext[0] & 1, index, static_cast<uint32_t>(t.outputStart),
            index < 5 ? mProg.outputs[index] : 0);
        // The picture's own size comes first, then the configured one for its output index. An
        // index of 5 or more without a given size leaves 0, and then any coded byte is answered as
        // overflow.
        t.outputSize = pic[hevc_pic::kOutputSizeGiven] ? get(pic, hevc_pic::kOutputSize)
                       : index < 5                     ? mProg.outputSizes[index]
                                                       : 0;
        t.dst = t.outputStart;
        t.rowData = get(pic, hevc_pic::kXcRowData);
        // Decided once per picture; a restart keeps the choice, as the saved state goes back to
        // the transcoder it selects.
        t.single = pic[hevc_pic::kSingleTranscoder] != 0 || !RowsSplitBetweenTranscoders(*c);
    } else {
        // A restarted run begins on a 64-byte boundary. If the last run ended at 0x1010, this one
        // starts at 0x1040 and bytesToRemove is 48; CollectDataFromTranscode later adds those
        // bytes to the preceding slice record.
        const uint64_t a = (t.dst + 63) & ~uint64_t{63};
        t.bytesToRemove = static_cast<uint32_t>(a - t.dst);
        t.dst = a;
        Print("restart transcode contextID %d bitstreamAddr 0x%08x, bytes_to_be_removed: %d\n", t.ctx,
              static_cast<uint32_t>(t.dst), t.bytesToRemove);
    }
    auto* flags = static_cast<_sStitchingFlagsType*>(stitchingFlags);
    // Cleared before the transcoders are started, so a flag left by an earlier run is not taken
    // for this one's.
    if (flags) memset(const_cast<uint8_t*>(&flags->transcode_done), 0, sizeof *flags);
    // The shared registers go first: on a restart this call writes back register 0x524, which
    // SetTranscode then reads and modifies. The last SetTranscode call is the one that starts the
    // hardware.
    SetTranscodeCommon(*c);
    SetTranscode(0, *c);
    if (!t.single) SetTranscode(1, *c);
    auto* job = static_cast<sStitchingJob*>(stitchingJob);
    // JoinRows waits for the stitching task under this same condition, so the two tests have to
    // stay alike.
    if (mProg.stitching && !t.single && job) {
        if (job->lock) ruzMutexGet(job->lock);
        job->destination = t.dst;
        job->source[0] = mProg.tempBuffers[0];
        job->source[1] = mProg.tempBuffers[1];
        job->cancelled = 0;
        // Despite its name this is the number of CTU rows in the picture: 1080 lines give 34.
        job->sliceCount = (mValues.height + 31) >> 5;
        if (job->lock) ruzMutexGive(job->lock);
        ZIV_semaphore_signal(ruzSemaphore(job->semaphores[0]));
    }
    Print(" - CHEVCController::ProcessTranscodeStart\n");
    return 0;
}

void CHEVCController::SetTranscodeCommon(const sHevcPipeContext& c) {
    const sHevcTranscode& t = mXc;
    const uint32_t W = mValues.width, ctbs = (W + 31) >> 5;
    // The row data takes 4 bytes per 32-pixel column, rounded up to 128: a width of 1920 has 60
    // columns, 240 bytes, and S is 256.
    const uint32_t S = ((((W + 31) >> 3) & ~3u) + 0x7F) & ~0x7Fu;
    const bool restart = c.restart != 0;
    Write32(0x1120B8C, static_cast<uint32_t>(t.rowData));
    Write32(0x1120B90, S);
    Write32(0x1120B98, 0);
    Write32(0x1120B80, 0x80000001);
    // The low six bits are kept as read. The rest is an offset: zero for a new picture, one row
    // stride of S bytes on a restart.
    for (uint32_t b : {0x1120B94u, 0x11306D4u}) {
        const uint32_t low = Read32(b) & 0x3F;
        Write32(b, restart ? (((ctbs * 4) + 0x7F) & ~0x7Fu) | low : low);
    }
    Write32(0x11306D8, 0);
    Write32(0x11306CC, static_cast<uint32_t>(t.rowData));
    Write32(0x11306D0, S);
    Write32(0x11306C0, 0x80000001);
    // Each entry is a register block's base, then the words for base + 4 and base + 8.
    static constexpr uint32_t kFifo[][3] = {{0x11209C0, 0x3800010, 0x2AC0004}, {0x1120A00, 0x3900010, 0x2B00004},
                                            {0x1120B80, 0x3F00010, 0x2CC0004}, {0x11306C0, 0x1C80008, 0x3750004},
                                            {0x1130580, 0x1600010, 0x3150004}, {0x11305C0, 0x1700010, 0x3190004}};
    for (const auto& f : kFifo) {
        Write32(f[0] + 4, f[1]);
        Write32(f[0] + 8, f[2]);
    }
    // Both entropy streams come from the buffers of the pipe context being transcoded; each
    // address and length is written before its control word.
    const uint32_t k = t.ctx;
    Print("HEVC:: encoder_addr_entropy[%d][%d]:%08x\n", k, 0, mProg.entropy[k][0]);
    Print("HEVC:: encoder_addr_entropy[%d][%d]:%08x\n", k, 1, mProg.entropy[k][1]);
    Write32(0x11209CC, mProg.entropy[k][0]);
    Write32(0x11209D0, mProg.entropyLength[k][0]);
    Write32(0x11209C0, 0x80000001);
    Write32(0x11209DC + 4 * k, Read32(0x11209DC + 4 * k) & 0x3F);
    Write32(0x1120A0C, mProg.entropy[k][1]);
    Write32(0x1120A10, mProg.entropyLength[k][1]);
    Write32(0x1120A00, 0x80000001);
    Write32(0x1120A1C + 4 * k, Read32(0x1120A1C + 4 * k) & 0x3F);
    orvo::SetBits(0x1110138, 0x40);
    Write32(0x13F0534, t.single ? 1 : 0);
    if (!restart) return;
    // The saved word goes back only where the slice test matches the run's first row; the test on
    // n also keeps the modulo from dividing by zero. The 39 state words go back on every restart,
    // to transcoder 1 when two share the picture.
    const uint32_t r = c.runStartRow, n = get(c.slice, kRowsPerSlice);
    const uint32_t x = t.single ? kXc : kXc + kXcStep;
    if ((n != 0 && r % n == 0) || (n == 0 && r == 0)) Write32(x + 0x524, t.savedWord);
    for (uint32_t i = 0; i < 39; ++i) Write32(x + 0x488 + 4 * i, t.savedState[i]);
}

// Programs one transcoder. With two, it has to be called for 0 and then 1, since the call for 1
// starts both.
void CHEVCController::SetTranscode(uint32_t xc, const sHevcPipeContext& c) {
    const sHevcTranscode& t = mXc;
    const uint32_t X = kXc + kXcStep * xc;
    Print("+ CHEVCController::SetTranscode xc_index:%d\n", xc);
    Write32(X + 0x528, 0);
    const uint32_t W = mValues.width, H = mValues.height;
    const uint32_t size = (((H + 15) >> 4) & 0x1FFF) << 16 | (((W + 15) >> 4) & 0x1FFF);
    Write32(X + 0x20C, size);
    if (mVerbose & (1u << 5)) Print("HEVC_XCCONFIG0_PICSIZE + %x: %x\n", X, size);
    const uint8_t* sps = mSps;
    const uint8_t* pps = mPps;
    using namespace hevc_sps;
    const uint32_t seq =
        (get(sps, kChromaFormat) & 3) | (get(sps, kLog2MinCb) & 3) << 4 | (get(sps, kLog2DiffCb) & 3) << 6 |
        (get(sps, kLog2MinTb) & 3) << 8 | (get(sps, kLog2DiffTb) & 3) << 10 | (get(sps, kDepthInter) & 3) << 12 |
        (get(sps, kDepthIntra) & 3) << 14 | uint32_t{sps[kPcm] != 0} << 17 | uint32_t{sps[kStrongIntra] != 0} << 28;
    using namespace hevc_pps;
    const uint32_t picture = uint32_t{pps[kConstrainedIntra] != 0} << 16 | uint32_t{pps[kTransformSkip] & 1u} << 17 |
                             uint32_t{pps[kCuQpDelta] != 0} << 18 | uint32_t{pps[kChromaQpOffsetList] != 0} << 19 |
                             (get(pps, kDiffCuQpDeltaDepth) & 3) << 20 |
                             (get(pps, kDiffCuChromaQpOffsetDepth) & 3) << 22 |
                             uint32_t{pps[kTransquantBypass] != 0} << 24 |
                             (get(pps, kChromaQpOffsetListLen) & 7) << 28 | uint32_t{pps[kEntropySync] != 0} << 31;
    Write32(X + 0x210, seq);
    Write32(X + 0x214, picture);
    // The slice fields come from the pipe's last context when it is set, while the row range and
    // the rows per slice come from the context being transcoded.
    const sHevcPipeContext& cur = mPipe.ctx[mPipe.lastContext[0] & 1] ? *mPipe.ctx[mPipe.lastContext[0] & 1] : c;
    const uint8_t* sh = cur.slice;
    if (xc == 0 || !t.single)
        Write32(X + 0x224, (get(sh, hevc_slice::kNumRefIdxL0) & 0xF) | (get(sh, hevc_slice::kNumRefIdxL1) & 0xF) << 4);
    Write32(X + 0x228, (get(sps, kBitDepthLuma) & 0xF) | (get(sps, kBitDepthChroma) & 0xF) << 4);
    Print("HEVC:: curr_bitstream_addr_dst:%08x\n", static_cast<uint32_t>(t.dst));
    Print("HEVC:: tmp_bitstream_addr_dst[%d]:%08x\n", xc, static_cast<uint32_t>(mProg.tempBuffers[xc]));
    const uint32_t B = 0x1130580 + 0x40 * xc;
    // One transcoder writes straight into the output. Two write into their temporary buffers,
    // which JoinRows or the stitching task interleaves afterwards.
    Write32(B + 0x0C, static_cast<uint32_t>(t.single ? t.dst : mProg.tempBuffers[xc]));
    // One transcoder writes into the output from where the runs before
    // ended: its channel holds what is left of the output, not the whole.
    const uint64_t used = t.dst - t.outputStart;
    // Zero once the output is used up, so the subtraction cannot wrap to a huge limit.
    const uint32_t left = used < t.outputSize ? static_cast<uint32_t>(t.outputSize - used) : 0;
    Write32(B + 0x10, t.single ? left : t.outputSize / 2);
    Write32(B + 0x24, 0);
    Write32(B, 0x80000001);
    // The mask rounds down to a multiple of 64: an output of 1000000 bytes gives 19230, written as
    // 19200.
    Write32(B + 0x18, (t.outputSize / 52) & 0x7FFFFC0);
    const uint32_t first = c.runStartRow;  // the pipe's row, whichever stage reports first
    // Rows count 16 lines here, so transcoder 1 starts two further on, which is the next CTU row:
    // 40 and 42 for a run starting at 40.
    Write32(X + 0x218, (first + 2 * xc) & 0xFFF);
    const uint32_t init = first, ch = c.contextHeight ? c.contextHeight : mPipe.picHeightInMb;
    // A run that would leave fewer than 6 rows behind it takes them too. In a 68-row picture
    // starting at 40, a height of 20 stays 20, but 24 becomes 28. The value is signed so that a
    // start past the end comes out negative and is raised to 8.
    int32_t run = init + ch + 6 <= mPipe.picHeightInMb ? static_cast<int32_t>(ch)
                                                       : static_cast<int32_t>(mPipe.picHeightInMb - init);
    if (run < 9) run = 8;
    Write32(X + 0x21C, ((static_cast<uint32_t>(run) + 3) & ~3u) & 0x1FFE);
    const uint32_t rowSlices = c.slice[kSliceRowMapInUse] == 1 || get(c.slice, kRowsPerSlice) == 1;
    uint32_t word = Read32(X + 0x524);
    // Transcoder 1 gets the slice header fields written into its word; transcoder 0 keeps its word
    // and only gains bit 19.
    if (xc == 1) {
        // The slice QP as HEVC defines it, shifted by the bit-depth offset to stay non-negative:
        // an initial QP field of 0 and a delta of 4 at 10 bits give 26 + 0 + 4 + 12 = 42.
        const int32_t qp = 26 + static_cast<int32_t>(get(pps, kInitQp)) +
                           static_cast<int32_t>(get(sh, hevc_slice::kQpDelta)) +
                           static_cast<int32_t>(mValues.qpBdOffset);
        const uint32_t chromaOffsets = (mValues.imageWord4 >> 19) & 1;
        // Clears bits 8 to 24, exactly the range filled below. The rest stays as read, including
        // what a restart has just written back.
        word &= 0xFE0000FFu;
        word |= uint32_t{sh[hevc_slice::kSaoLuma] != 0} << 8 | uint32_t{sh[hevc_slice::kSaoChroma] != 0} << 9 |
                (get(sh, hevc_slice::kSliceType) & 3) << 10 | uint32_t{sh[hevc_slice::kMvdL1Zero] != 0} << 12 |
                (static_cast<uint32_t>(qp < 0 ? 0 : qp) & 0x3F) << 13 |
                ((5 - get(sh, hevc_slice::kFiveMinusMaxMerge)) & 7) << 20 |
                uint32_t{sh[hevc_slice::kCabacInit] != 0} << 23 |
                (chromaOffsets ? uint32_t{sh[hevc_slice::kCuChromaQpOffset] != 0} << 24 : 0);
        if (rowSlices) word |= 1u << 19;
    } else {
        word |= 1u << 19;
    }
    Write32(X + 0x524, word);
    orvo::SetBits(X + 0x204, 0x2000000);
    orvo::SetBits(X + 0x204, 0x4000000);
    Write32(X + 0x528, 0);
    // Only the last transcoder programmed reaches the start: by then both are set up, and the
    // context bit is written before bit 0 of the same register is set.
    if (xc == 1 || t.single) {
        const uint32_t v = Read32(0x1110128);
        Write32(0x1110128, (v & ~2u) | (t.ctx & 1) << 1);
        orvo::SetBits(0x1110128, 1);
        Write32(0x13F0200, 3);
        if (!t.single) Write32(0x13F0600, 3);
        Print("HEVC:: XC SourceGo.all %d\n", 3);
    }
    Print("- CHEVCController::SetTranscode\n");
}

// ---- done ----

int CHEVCController::ProcessTranscodeDone(void* argument) {
    const auto* done = static_cast<const sCOrvoTranscodeDoneInternal*>(argument);
    sHevcTranscode& t = mXc;
    sHevcPipeContext* c = mPipe.ctx[t.ctx];
    Print("+ CHEVCController::ProcessTranscodeDone thread:%ld, contextID %d\n", OrvoTaskId(), t.ctx);
    sCOrvoGetStatsDoneInternal d{};
    d.status = NOTIFY_STATUS_OK;
    if (!c) {
        d.status = NOTIFY_STATUS_FAILED;
        return SendNotification(0, NOTIFICATION_GET_TRANSCODE_STATS_DONE, &d, sizeof d);
    }
    // The previous run's bytes move to the total before the new count replaces them; in the other
    // order this run would be counted twice.
    t.earlierBytes += t.runBytes;
    t.runBytes = Read32(0x13F0220) + Read32(0x13F0620);
    d.unused = get(c->frameInfo, kFiFrameNumber);
    Print("CHEVCController::ProcessHevcTranscodeDone:: Encoder %d frame_num %d size %d\n", 0, d.unused, t.runBytes);
    const uint32_t n = t.single ? Read32(0x13F0484) : Read32(0x13F0484) + Read32(0x13F0884);
    // In rows of 16 lines. One transcoder's count is doubled, while for two the sum is used as it
    // stands: 34 from one transcoder starting at row 0 gives 68, the end of a 1080-line picture.
    const uint32_t currRow = (n & 0xFFFF) * (t.single ? 2 : 1) + c->runStartRow;
    d.frameDone = currRow >= mPipe.picHeightInMb;
    Print("ProcessHevcTranscodeDone currMbRow %d pic_height_in_mbs %d frame_done %d\n", currRow, mPipe.picHeightInMb,
          d.frameDone);
    const uint32_t ctbRows = (mValues.height + 31) >> 5, first = c->finishedStartRow / 2;
    // The run's most CTU rows, an even number: a context height of 40 gives 20. In a picture of 34
    // CTU rows the first run then has 20 rows and a second starting at CTU row 20 has the 14 left.
    const uint32_t bound = ((c->contextHeight + 3) / 2) & ~1u;
    const uint32_t left = ctbRows > first ? ctbRows - first : 0;
    t.runRows = left < bound ? left : bound;
    // The run's positions: the first as reported, the others where the
    // run's slices start (sums of the row sizes before them).
    uint32_t positions[kOrvoMaxSlicePositions] = {};
    uint32_t count = done && done->slicePositions ? done->sliceCount : 0;
    // Clamped before the copy, as positions is a fixed array on the stack.
    if (count > kOrvoMaxSlicePositions) count = kOrvoMaxSlicePositions;
    for (uint32_t i = 0; i < count; ++i) positions[i] = done->slicePositions[i];
    const uint32_t sizeCount =
        done && done->sizes ? (done->sizeCount < kOrvoMaxSizes ? done->sizeCount : kOrvoMaxSizes) : 0;
    const uint32_t* sizes = sizeCount ? done->sizes : nullptr;
    // Slices of a fixed CTU count may start inside a row, where sums of whole rows cannot place
    // them, so they keep the reported positions.
    if (t.runRows && get(c->slice, kCtusPerSlice) == 0) RunPositions(*c, sizes, sizeCount, positions, count);
    MappedMemory m(c->codedDataHdr, kCodedDataHdrBytes);
    auto* hdr = m.Mapped() && c->codedDataHdr ? reinterpret_cast<uint8_t*>(m.HwToTarget(c->codedDataHdr)) : nullptr;
    bool overflow = false;
    uint32_t headerBytes = 0;
    // Without the header no records are written and no rows joined; the failure is kept in mXc and
    // outlives this run.
    if (!hdr) {
        CLogger::Print("ORVO ERROR: coded-data header 0x%x cannot be mapped\n", c->codedDataHdr);
        t.failed = 1;
    } else {
        // The records are filled first, and this also joins the rows and moves dst past the run.
        overflow = !CollectDataFromTranscode(*c, hdr, positions, count, sizes, sizeCount);
        headerBytes = WriteSliceHeadersHevc(hdr, sizes ? sizes : positions, sizes ? sizeCount : 0, count);
        WritePictureWords(*c, hdr);
        if (mVerbose & kOrvoVerboseStats) OrvoDebugStatsHevc(hdr);
    }
    // The counters may show too many bytes even when the join itself found room, so either one is
    // enough for overflow.
    if (overflow || t.earlierBytes + t.runBytes + t.bytesToRemove > t.outputSize) {
        CLogger::Print("bitstream size overflow, buffer size: %d, bitstream size: %d\n", t.outputSize,
                       t.earlierBytes + t.runBytes + t.bytesToRemove);
        d.status = NOTIFY_STATUS_OVERFLOW;
    }
    // Tested after overflow, so a failure replaces it. The flag is cleared only when a new picture
    // starts, so later runs of this picture report failure as well.
    if (t.failed) d.status = NOTIFY_STATUS_FAILED;
    Print("CHEVCController:: XCode bitsFromTranscode %d transcode_frame_num %d thisslicelen %d\n",
          mStats.bitsFromTranscode, mPipe.transcodeFrames, 8 * headerBytes);
    // With the pipe's estimate charging rate control, the transcode's own
    // count moves on here: per run, or per finished picture where a
    // picture may stop between its rows.
    if (mPipe.useCavlcBits) {
        bool counted = true;
        if (mPipe.contextSwitchMid || c->forceStop) {
            Print(d.frameDone ? "frame done!\n" : "frame not done!\n");
            counted = d.frameDone;
        }
        if (counted) {
            ++mPipe.transcodeFrames;
            ++mPipe.xcodeEncodeOrder[mPipe.xcodeRcContext & 1];
        }
    }
    const uint32_t rowsDone = (((n & 0xFFFF) << (t.single ? 1 : 0)) + c->runStartRow) / 2;
    // The slice holding the last finished CTU row, so 34 rows done look up row 33. With none done
    // the row is 0 and the subtraction cannot wrap.
    d.sliceNumber = SliceOfEntry(*c, (rowsDone ? rowsDone - 1 : 0) >> (SliceRowShift() - 1));
    Print("xcode Done: currCtuRow = %d, curr_slice_number  = %d \n", rowsDone, d.sliceNumber);
    const int r = SendNotification(0, NOTIFICATION_GET_TRANSCODE_STATS_DONE, &d, sizeof d);
    Print("- CHEVCController::ProcessTranscodeDone thread:%ld\n", OrvoTaskId());
    return r;
}

// Positions 1 and on: the byte sums of the rows before each slice start.
void CHEVCController::RunPositions(const sHevcPipeContext& c, const uint32_t* sizes, uint32_t sizeCount,
                                   uint32_t* positions, uint32_t count) {
    // Row indices are relative to the run's first CTU row, like the sizes; where one map entry
    // covers two rows, the shift halves the index.
    const uint32_t first = c.finishedStartRow / 2, shift = mPipe.twoRowsPerEntry ? 1 : 0;
    uint8_t rel[kRunRows];
    // Slice numbers are made relative to the run's first row: map entries 5, 5, 6 become 0, 0, 1.
    // The byte cast keeps this right when the numbers wrap past 255.
    const uint8_t base = c.slice[kSliceRowMap + ((first >> shift) & 255)];
    for (uint32_t r = 0; r < kRunRows; ++r)
        rel[r] = static_cast<uint8_t>(c.slice[kSliceRowMap + (((first + r) >> shift) & 255)] - base);
    sHevcRunSlice slices[kRunRows];
    const uint32_t R = mXc.runRows < kRunRows ? mXc.runRows : kRunRows;
    const uint32_t n =
        HevcRunSlices(rel, get(c.slice, kSliceRowMapInUse), get(c.slice, kRowsPerSlice), first, R, slices, kRunRows);
    uint32_t acc = 0;
    for (uint32_t k = 0; k < n; ++k) {
        for (uint32_t r = slices[k].row; r < slices[k].row + slices[k].rows; ++r)
            acc += sizes && r < sizeCount ? sizes[r] : 0;
        // Position 0 stays as reported. With row sizes 100, 200, 300, 400 and slices of two rows,
        // position 1 becomes 300; the sum after the last slice is the run's end, not a start, and
        // is not stored.
        if (k + 1 < count && slices[k].row + slices[k].rows < R) positions[k + 1] = acc;
    }
}

// Joins two transcoders' rows (unless the stitching task did), then one
// slice record per position. False when the output cannot hold the rows
// (nothing is copied past it).
bool CHEVCController::CollectDataFromTranscode(const sHevcPipeContext& c, uint8_t* hdr, const uint32_t* positions,
                                               uint32_t count, const uint32_t* sizes, uint32_t sizeCount) {
    sHevcTranscode& t = mXc;
    // The alignment bytes of a restart lie behind the last slice of the earlier run. That record
    // grows by them, so 1000 bytes become 1048 with a gap of 48; the gap is at most 63 and fits
    // its byte.
    if (t.bytesToRemove && mPipe.sliceRecords) {
        uint8_t* rec = hdr + kSliceRecords + kSliceRecordBytes * (mPipe.sliceRecords - 1);
        rec[kSliceGap] = static_cast<uint8_t>(t.bytesToRemove);
        orvoPut32(rec, kSliceRecordSize, orvoGet32(rec, kSliceRecordSize) + t.bytesToRemove);
    }
    // Cleared once charged, so the same padding is not added again.
    t.bytesToRemove = 0;
    Print("slice count %d\n", count);
    Print("size count %d\n", sizeCount);
    bool fits = true;
    // Has to come before dst moves below, since the rows are joined from dst onward.
    if (!t.single) fits = JoinRows(sizes, sizeCount);
    if (count >= 1) {
        // Each record is closed by the next position, and the last by the end of the run:
        // positions 0 and 300 with 1000 bytes give slices of 300 and 700, and dst moves on by
        // 1000.
        uint32_t open = mPipe.sliceRecords, last = positions[0];
        if (mPipe.sliceRecords >= kMaxSliceRecords) return LogTooManySlices(), fits;
        ++mPipe.sliceRecords;
        for (uint32_t i = 1; i < count; ++i) {
            const uint32_t p = positions[i];
            uint8_t* rec = hdr + kSliceRecords + kSliceRecordBytes * open;
            // A position that goes backwards gives an empty slice instead of a wrapped size.
            const uint32_t size = p > last ? p - last : 0;
            orvoPut32(rec, kSliceRecordSize, size);
            rec[kSliceGap] = 0;
            t.dst += size;
            last = p;
            if (mPipe.sliceRecords >= kMaxSliceRecords) return LogTooManySlices(), fits;
            open = mPipe.sliceRecords++;
        }
        uint8_t* rec = hdr + kSliceRecords + kSliceRecordBytes * open;
        const uint32_t size = t.runBytes > last ? t.runBytes - last : 0;
        orvoPut32(rec, kSliceRecordSize, size);
        rec[kSliceGap] = 0;
        t.dst += size;
        t.lastPosition = last;
        Print("[last]: slice_count = %d, remove = %d\n", mPipe.sliceRecords, 0);
    } else {
        // No position: the run's bytes belong to no slice record.
        CLogger::Print("ORVO WARN: transcode run without a slice position, %u bytes not recorded\n", t.runBytes);
        t.dst += t.runBytes;
    }
    ChargeTranscodeBits(c, hdr, t.runBytes);
    return fits;
}

// The failed flag set here is what makes ProcessTranscodeDone answer failure, whatever
// CollectDataFromTranscode returns.
void CHEVCController::LogTooManySlices() {
    CLogger::Print("ORVO ERROR: more than %u slices in a picture\n", kMaxSliceRecords);
    mXc.failed = 1;
}

// Row i from temporary buffer i mod 2 to the output, in order; every copy
// stays inside the output and its temporary buffer.
bool CHEVCController::JoinRows(const uint32_t* sizes, uint32_t sizeCount) {
    sHevcTranscode& t = mXc;
    auto* job = static_cast<sStitchingJob*>(stitchingJob);
    auto* flags = static_cast<_sStitchingFlagsType*>(stitchingFlags);
    bool cancelled = false;
    // The stitching task is waited for, and unless it was cancelled its rows are in place and only
    // their total is checked. After a cancelled job the rows are copied below by the CPU, not the
    // DMA engine.
    if (mProg.stitching && job) {
        ZIV_semaphore_wait(ruzSemaphore(job->semaphores[1]));
        if (job->lock) ruzMutexGet(job->lock);
        cancelled = job->cancelled != 0;
        if (job->lock) ruzMutexGive(job->lock);
        if (!cancelled) return FitsOutput(sizes, sizeCount);
    }
    Print("Start stitching bitstreams post XC\n");
    const uint64_t used = t.dst - t.outputStart;
    uint64_t room = t.outputSize > used ? t.outputSize - used : 0;
    uint64_t src[2] = {mProg.tempBuffers[0], mProg.tempBuffers[1]}, dst = t.dst;
    uint32_t srcUsed[2] = {};
    // The DMA path needs the flags, as its progress and errors are read from them.
    const bool dma = !cancelled && !mPipe.fastSim && flags;
    bool fits = true, error = false;
    MappedMemory out(static_cast<unsigned long>(t.outputStart), t.outputSize);
    MappedMemory in0(static_cast<unsigned long>(src[0]), mProg.tempSize),
        in1(static_cast<unsigned long>(src[1]), mProg.tempSize);
    for (uint32_t i = 0; i < sizeCount && !error; ++i) {
        // Each buffer holds its own rows back to back, so srcUsed counts them apart: with sizes
        // 100, 200, 300, row 2 is read from buffer 0 at offset 100.
        const uint32_t z = sizes[i], s = i & 1;
        if (z > room || uint64_t{srcUsed[s]} + z > mProg.tempSize) {
            fits = false;
            break;
        }
        if (dma) {
            uint32_t polls = 0;
            // Waits for a free slot in the engine's queue. The poll count starts anew for each
            // row, so the limit applies to a single wait.
            while ((Read32(kDmaFreeSlots) & 0x3F) == 0 && !flags->piodma_error && ++polls < kDmaPolls) {}
            if (polls >= kDmaPolls) flags->piodma_error = 1;  // an engine that never frees a slot
            if (flags->piodma_error) {
                Print("PIODMA error IRQ received\n");
                error = true;
                break;
            }
            // The last argument is true for the final row only.
            SetPIODMA(dst, src[s] + srcUsed[s], z, i + 1 == sizeCount);
        } else {
            auto* to = reinterpret_cast<uint8_t*>(out.HwToTarget(static_cast<unsigned long>(dst)));
            auto* from =
                reinterpret_cast<uint8_t*>((s ? in1 : in0).HwToTarget(static_cast<unsigned long>(src[s] + srcUsed[s])));
            if (!to || !from) {
                CLogger::Print("ORVO ERROR: transcoder rows cannot be joined: buffers not mapped\n");
                mXc.failed = 1;
                break;
            }
            // The transcoder wrote this memory behind the CPU's cache, so stale lines have to be
            // dropped before the copy reads it.
            ZIV_dcache_invalidate(from, z);
            memmove(to, from, z);
        }
        srcUsed[s] += z;
        dst += z;
        room -= z;
    }
    // Completion is awaited only if every row, the final one included, was queued.
    if (dma && !error && sizeCount && fits) {
        uint32_t polls = 0;
        // The engine's own status too: its interrupt may be served later.
        for (uint32_t st = 0; !flags->piodma_done && !flags->piodma_error && ++polls < kDmaPolls;) {
            st = Read32(kDmaIrqStatus);
            // The error bits are tested before the done bit, so a status showing both counts as an
            // error.
            if (st & 0x1E) flags->piodma_error = 1;
            else if (st & 1) flags->piodma_done = 1;
        }
        if (polls >= kDmaPolls) flags->piodma_error = 1;
        if (flags->piodma_error) {
            Print("Received error signal\n");
            CancelPIODMA();
            error = true;
        }
    } else if (dma && error) {
        CancelPIODMA();
    }
    // An engine that failed leaves the rows to the CPU.
    if (error) {
        flags->piodma_error = 0;
        // The engine was cancelled above, so the two do not write the output together. The copy
        // begins again at the first row, which works because this method has not moved t.dst.
        return CopyRowsByCpu(sizes, sizeCount) && fits;
    }
    return fits;
}

bool CHEVCController::FitsOutput(const uint32_t* sizes, uint32_t sizeCount) const {
    uint64_t total = 0;
    for (uint32_t i = 0; i < sizeCount; ++i) total += sizes[i];
    // The bytes before dst include earlier runs and any alignment gap, so the whole output is
    // checked and not just this run.
    return mXc.dst - mXc.outputStart + total <= mXc.outputSize;
}

// Repeats the join from row 0 without the engine, with the same limits tested before each copy.
// False means that a row did not fit or a buffer was not mapped; rows before it are already in the
// output.
bool CHEVCController::CopyRowsByCpu(const uint32_t* sizes, uint32_t sizeCount) {
    sHevcTranscode& t = mXc;
    MappedMemory out(static_cast<unsigned long>(t.outputStart), t.outputSize);
    MappedMemory in0(static_cast<unsigned long>(mProg.tempBuffers[0]), mProg.tempSize);
    MappedMemory in1(static_cast<unsigned long>(mProg.tempBuffers[1]), mProg.tempSize);
    uint64_t dst = t.dst;
    uint32_t srcUsed[2] = {};
    for (uint32_t i = 0; i < sizeCount; ++i) {
        const uint32_t z = sizes[i], s = i & 1;
        if (dst + z > t.outputStart + t.outputSize || uint64_t{srcUsed[s]} + z > mProg.tempSize) return false;
        auto* to = reinterpret_cast<uint8_t*>(out.HwToTarget(static_cast<unsigned long>(dst)));
        auto* from = reinterpret_cast<uint8_t*>(
            (s ? in1 : in0).HwToTarget(static_cast<unsigned long>(mProg.tempBuffers[s] + srcUsed[s])));
        if (!to || !from) return false;
        ZIV_dcache_invalidate(from, z);
        memmove(to, from, z);
        srcUsed[s] += z;
        dst += z;
    }
    return true;
}

// Called for every run whose header is mapped, so a picture of several runs ends up with the words
// of its last one.
void CHEVCController::WritePictureWords(const sHevcPipeContext& c, uint8_t* hdr) {
    orvoPut32(hdr, kHdrFrameNumber, get(c.frameInfo, kFiFrameNumber));
    orvoPut32(hdr, kHdrFrameType, get(c.frameInfo, kFiFrameType));
    // The field is 16 bits wide in the frame record and is widened to a full word in the header.
    uint16_t temporalId;
    memcpy(&temporalId, c.frameInfo + kFiTemporal, 2);
    orvoPut32(hdr, kHdrTemporalId, temporalId);
    orvoPut32(hdr, kHdrNalType, get(c.frameInfo, kFiNalType));
    orvoPut32(hdr, kHdrPoc, get(c.frameInfo, kFiPoc));
    orvoPut32(hdr, 64, mHeaderBits);
}
