// The H.264 transcode and completion: the transcode's start and
// programming (a restart run from the next 64-byte boundary), pipe done by
// the row the run reached with the micro-CPUs' statistics into the
// coded-data header, rate control and the flat-area control, the
// collocated seam of a restart, and transcode done: the error bit, the
// CABAC bin limit, one slice record a position, the overflow check.
#include <string.h>

#include <initializer_list>
#include <utility>

#include "encoder/bitstream/h264_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/codec/common_calc.h"
#include "encoder/codec/debug_init.h"
#include "encoder/flow/cmd_information.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "encoder/hardware/mapped_memory.h"
#include "encoder/ratecontrol/rate_control.h"
#include "framework/log/logger.h"

using orvo::Read32;
using orvo::Write32;
using namespace hevc_encode_cmd;

namespace {
// Bases of the units' register windows; word i of a unit is read at base + 4 * i.
constexpr uint32_t kMbInput = 0x1408000, kMotionEst = 0x1428000, kIntraEst = 0x1448000, kModeDecision = 0x1468000,
                   kReconChroma = 0x14A8000, kCavlc = 0x14C8000;
constexpr uint32_t kTypeIdr = 3;
constexpr uint32_t kOrvoStatusTranscodeError = 0xEE0007;
uint32_t get(const uint8_t* b, uint32_t at) { return orvoGet32(b, at); }
// Adds to a header word, so a picture coded in several runs ends with the sum. Nothing here clears
// these words; they must be zero when the picture starts.
void add(uint8_t* h, uint32_t at, uint32_t v) { orvoPut32(h, at, orvoGet32(h, at) + v); }
}  // namespace

// Chooses the context, sets where the output goes (fresh from the picture record, or on from the
// last run) and lets SetTranscode program and start the unit. It returns 0 without a picture too;
// just the log tells the difference.
int CAVCController::ProcessTranscodeStart(void* request) {
    auto* info = static_cast<sCmdInformation*>(request);
    sAvcTranscode& t = mXc;
    t.ctx = info ? info->contextId[0] & 1 : 0;
    mPipe.xcodeContext = t.ctx;
    Print(" + CAVCController::ProcessTranscodeStart thread:%ld contextID %d\n", OrvoTaskId(), t.ctx);
    ProcessTranscodeReset();
    auto* cmd = info ? static_cast<uint8_t*>(info->payload) : nullptr;
    sAvcPipeContext* c = mPipe.ctx[t.ctx];
    if (!cmd || !c || !mSetup) {
        CLogger::Print("ORVO ERROR: transcode start without a picture\n");
        return 0;
    }
    const uint8_t* pic = cmd + avc_encode_cmd::kPic;
    const uint32_t pass = get(pic, kLookAheadPass);
    t.secondSet = pass == 2;
    t.lookAhead = pass == 1;
    if (c->restart) {
        // t.dst is where the earlier run ended, as CollectDataFromTranscode left it. An end at
        // 0x1010 moves to 0x1040 and leaves a gap of 0x30 bytes, which that method later charges
        // to the last slice; an aligned end leaves none.
        const uint32_t a = (static_cast<uint32_t>(t.dst) + 63) & ~63u;
        t.bytesToRemove = a - static_cast<uint32_t>(t.dst);
        t.dst = a;
        Print("restart transcode contextID %d bitstreamAddr 0x%08x, bytes_to_be_removed: %d\n", t.ctx, a,
              t.bytesToRemove);
    } else {
        // Cleared for a new picture alone: a restart carries on with the slice records, bins and
        // bytes of the runs before it.
        t.records = t.lastPosition = t.binCount = t.runBytes = t.earlierBytes = t.bytesToRemove = 0;
        mStats.bitsFromTranscode = 0;
        const uint32_t index = get(pic, hevc_pic::kOutputIndex) % 5;
        Print(
            "set buffers contextID %d index %d pPicParams->sOutput.Coded 0x%08x "
            "EncCommParams.bitstream_addr_dst[index] "
            "0x%08x\n",
            mPipe.current, index, get(pic, hevc_pic::kOutputCoded), mSetup->outputs[index]);
        // A size given with the picture takes precedence over the set-up's size for this output
        // index.
        t.outputSize =
            get(pic, hevc_pic::kOutputSizeGiven) ? get(pic, hevc_pic::kOutputSize) : mSetup->outputSizes[index];
        // outputStart stays fixed while dst advances, so their difference is the space already
        // used.
        t.dst = t.outputStart = get(pic, hevc_pic::kOutputCoded);
        t.rowData = get(pic, hevc_pic::kXcRowData);
    }
    SetTranscode();
    Print(" - CAVCController::ProcessTranscodeStart\n");
    return 0;
}

// Programs the register image, the row-data channels, the four entropy channels and the output
// channel, and starts the unit with the last write. It dereferences the context and set-up
// unchecked; ProcessTranscodeStart has tested both.
void CAVCController::SetTranscode() {
    const sAvcSetup& s = *mSetup;
    const sAvcTranscode& t = mXc;
    const sAvcPipeContext& c = *mPipe.ctx[t.ctx];
    Print("+ CAVCController::SetTranscode\n");
    Write32(0x12EA108, 1);
    Write32(0x12EA10C, 1);
    const uint32_t rem = s.Hmb - mPipe.rowInit;
    uint32_t h = rem - mPipe.contextHeight < 6 ? rem : mPipe.contextHeight;
    h = (h + 3) & ~3u;
    if (h <= 6) h = 6;
    Write32(0x12EA00C, (h & 0x1FE) << 16);
    for (uint32_t i = 0; i < 32; ++i) Write32(0x12EA000 + 4 * i, c.image[i]);
    for (auto [r, v] : {std::pair{0x1120B44u, 0x3E00010u},
                        {0x1120B48u, 0x2C80004u},
                        {0x1130544u, 0x1500010u},
                        {0x1130548u, 0x3110004u},
                        {0x1130684u, 0x1980008u},
                        {0x1130688u, 0x32B0004u}})
        Write32(r, v);
    // 56 bytes a macroblock, rounded up to 64: a width of 121 macroblocks needs 6776 bytes and
    // gets 6784.
    const uint32_t rowBytes = (s.Wmb * 56 + 63) & ~63u;
    Write32(0x1120B4C, t.rowData);
    Write32(0x1120B50, rowBytes);
    Write32(0x1120B58, 0);
    Write32(0x1120B40, 0x80030001);
    Write32(0x1120B54, Read32(0x1120B54) & 0x3F);
    Write32(0x1130698, 0);
    // A restart resumes one macroblock row into the row data, at 64 bytes a macroblock. The shift
    // leaves the low six bits clear, so the value can be ORed with the bits kept from the
    // registers below.
    const uint32_t seam = c.restart ? s.Wmb << 6 : 0;
    Write32(0x1120B54, (Read32(0x1120B54) & 0x3F) | seam);
    Write32(0x1130694, (Read32(0x1130694) & 0x3F) | seam);
    Write32(0x113068C, t.rowData);
    Write32(0x1130690, rowBytes);
    Write32(0x1130680, 0x80030001);
    for (uint32_t k = 0; k < 4; ++k) {
        // The four entropy channels are 0x40 apart and differ in their two configuration words by
        // a fixed step, besides buffer address and size.
        const uint32_t B = 0x11208C0 + 0x40 * k;
        Write32(B + 0x04, 0x3400010 + 0x100000 * k);
        Write32(B + 0x08, 0x29C0004 + 0x40000 * k);
        Print("AVC:: encoder_addr_entropy[%d][%d]:%08x\n", k, t.ctx, mPipe.entropy[k][t.ctx]);
        Write32(B + 0x0C, mPipe.entropy[k][t.ctx]);
        Write32(B + 0x10, s.entropySize[k][t.ctx]);
        Write32(B, 0x80030001);
    }
    Print("AVC:: curr_bitstream_addr_dst:%08x\n", static_cast<uint32_t>(t.dst));
    Write32(0x1130564, 0);
    Write32(0x113054C, static_cast<uint32_t>(t.dst));
    // A later run's channel holds what is left of the output from where
    // the runs before ended, not the whole.
    const uint64_t used = t.dst - t.outputStart;
    // With 3000 of 10000 bytes used the channel gets 7000. The comparison comes first because the
    // unsigned difference would wrap once the output is full.
    Write32(0x1130550, used < t.outputSize ? static_cast<uint32_t>(t.outputSize - used) : 0);
    Write32(0x1130540, 0x80030001);
    const uint32_t entropy = get(mPps, h264_pps::kEntropyCoding);
    if (entropy == 0) {
        // CAVLC runs without the two row-data channels. This has to follow the writes above that
        // switch them on, or they would stay enabled.
        orvo::ClearBits(0x1120B40, 1);
        orvo::ClearBits(0x1130680, 1);
    }
    Print("AVC:: enc_params->entropy_coding_mode %d\n", entropy);
    for (uint32_t k = 0; k < 4; ++k) {
        // Each channel has one such register per context; just its low six bits survive, so the
        // run starts from a cleared position.
        const uint32_t w = 0x11208C0 + 0x40 * k + 0x1C + 4 * t.ctx;
        Write32(w, Read32(w) & 0x3F);
    }
    orvo::SetBits(0x1110138, 8);
    Write32(0x12EA090, (entropy & 1) | 2);
    orvo::SetBits(0x12EA088, 0x2000000);
    if (!mFastSim) {
        Write32(0x12EA108, 1);
        Write32(0x12EA10C, 1);
    }
    const uint32_t v = Read32(0x1110124);
    // Bit 1 selects the context and is set before bit 0 is raised.
    Write32(0x1110124, (v & ~2u) | (t.ctx & 1) << 1);
    orvo::SetBits(0x1110124, 1);
    // The start itself, so it stays behind every other register write.
    Write32(0x12EA080, 3);
    Print("AVC:: Transcode SourceGo.all %d\n", 3);
    Print("- CAVCController::SetTranscode\n");
}

// The run's statistics into the picture's coded-data header and rate
// control.
void CAVCController::CollectDataFromCpus(bool frameDone) {
    const sAvcSetup& s = *mSetup;
    sAvcPipeContext& c = *mPipe.ctx[mPipe.current & 1];
    const uint32_t la = mPipe.la & 1, MBs = s.Wmb * s.Hmb;
    MappedMemory m(c.codedDataHdr, kCodedDataHdrBytes);
    // h is null when the header has no address or cannot be mapped. The header writes are then
    // skipped, while the controllers below still get their numbers.
    uint8_t* h = m.Mapped() && c.codedDataHdr ? reinterpret_cast<uint8_t*>(m.HwToTarget(c.codedDataHdr)) : nullptr;
    Print("+ CAVCController::CollectDataFromCpus pipe_context_id %d coded_data_hdr 0x%08llx, sz = %lu\n", mPipe.current,
          static_cast<unsigned long long>(c.codedDataHdr), static_cast<unsigned long>(kCodedDataHdrBytes));
    if (!frameDone)
        for (uint32_t i = 0; i < 64; ++i) mMcpu.savedIntraEst[i] = Read32(kIntraEst + 0x668 + 4 * i);
    // Summed over the picture's runs, since each run reports its own rows.
    mPipe.varSum[la] += Read32(kMbInput + 4 * 68);
    Print("VarSum %d VarMax %d VarMin %d\n", mPipe.varSum[la], mPipe.varMax, mPipe.varMin);
    if (s.mvLimit) {
        mMcpu.mvCount = Read32(kModeDecision + 8);
        Print("Saved MV Count is %d\n", mMcpu.mvCount);
    }
    uint32_t R[43], C[316];
    for (uint32_t i = 0; i < 43; ++i) R[i] = Read32(kReconChroma + 4 * i);
    for (uint32_t i = 0; i < 316; ++i) C[i] = Read32(kCavlc + 4 * i);
    mMcpu.excludedBlocks[la] = R[37];
    const uint32_t F = get(c.frameInfo, orvo_frameinfo::kFrameNumber), T = get(c.frameInfo, orvo_frameinfo::kFrameType);
    if (h) {
        if (s.selStats[3]) {
            orvoPut32(h, 137400, R[31]);
            orvoPut32(h, 137404, R[32]);
        }
        // 22 counters, R[7] to R[28], fill header bytes 84 to 171 and end right before the
        // variance words.
        if (s.selStats[2])
            for (uint32_t i = 0; i < 22; ++i) add(h, 84 + 4 * i, R[7 + i]);
        if (s.selStats[4])
            for (uint32_t i = 0; i < 4; ++i) orvoPut32(h, 137420 + 4 * i, R[33 + i]);
        // Divides by the whole picture's macroblocks, so the mean is complete after the last run;
        // each run overwrites the value of the one before.
        orvoPut32(h, 172, MBs ? mPipe.varSum[la] / MBs : 0);
        orvoPut32(h, 176, mPipe.varMin);
        orvoPut32(h, 180, mPipe.varMax);
        for (auto [at, v] : {std::pair{0u, C[23]},
                             {4u, C[24]},
                             {12u, C[32]},
                             {20u, C[21]},
                             {24u, C[20]},
                             {28u, C[22]},
                             {32u, C[31]},
                             {36u, C[30]},
                             {52u, C[19]},
                             {56u, C[26]},
                             {60u, C[25]}})
            add(h, at, v);
        orvoPut32(h, 64, mHeaderBits);
        orvoPut32(h, 72, F);
        orvoPut32(h, 76, T);
        h[80] = c.refInfo.nonReference;
        if (s.qpModOptionD) {
            const uint32_t m[2] = {Read32(kMbInput + 4 * 154), Read32(kMbInput + 4 * 155)};
            memcpy(h + 137436, m, 8);
            memcpy(h + 137444, C + 314, 8);
        }
    }
    mAdaptiveB.UpdateStats(static_cast<SliceType>(get(c.slice, h264_slice::kSliceType) % 5), C[23], C[23] + C[24],
                           static_cast<int32_t>(R[8]), static_cast<int32_t>(R[9]), R[7], 0, F);
    // The state passed on is MotionEst word 584, where StaticAreaLowerQp put its decision for the
    // picture.
    if (mStaticArea && s.staticAreas) StaticAreaCollect(c, h, R, Read32(kMotionEst + 4 * 584));
    if (s.rcFlag && mRateControl) {
        if (s.useCavlcBits) {
            mStats.bitsFromCAVLC += C[18] + C[19];
            // The sequence and picture headers' bits are charged once, with the first IDR picture;
            // clearing the flag keeps further runs from adding them again.
            if (mPipe.firstIdrHeader && T == kTypeIdr) {
                mStats.bitsFromCAVLC += mHeaderBits;
                mPipe.firstIdrHeader = 0;
            }
            mRateControl->UpdateBits(mPipe.encodeOrder, F, &mStats, ENGINE_CAVLC, mXc.lookAhead ? 1 : 0);
            Print("CAVCController:: Pipe frame_num = %d rcStatsParam.bitsFromCAVLC = %d\n", mPipe.encodeOrder,
                  mStats.bitsFromCAVLC);
        }
        mStats.complexitySumB += C[22];
        mStats.complexitySumA += C[20];
    }
    // Waits for the finished picture, because the delta history inside moves on by one entry per
    // call.
    if (s.flat.enabled && frameDone) CollectFlatArea(C, R, F, T);
    if (h && (mVerbose & 0x80)) OrvoDebugStatsHevc(h);  // the header's layout is the codecs' one
    Print("- CAVCController::CollectDataFromCpus\n");
}

// The flat-area control of a finished picture.
void CAVCController::CollectFlatArea(const uint32_t* C, const uint32_t* R, uint32_t F, uint32_t T) {
    sAvcMcpuState& f = mMcpu;
    // An empty picture counts as one macroblock, which keeps the divisions below defined.
    const uint32_t la = mPipe.la & 1, MBs = mSetup->Wmb * mSetup->Hmb != 0 ? mSetup->Wmb * mSetup->Hmb : 1;
    f.maxSsdY = C[307];
    f.flatMbBits = C[308];
    f.flatMbCount[la] = C[309];
    f.flatBits = C[18] + C[19];
    if (mPipe.firstIdrHeader && T == kTypeIdr) {
        f.flatBits += mHeaderBits;
        mPipe.firstIdrHeader = 0;
    }
    // Oldest entry first; the other order would copy the newest delta into both places.
    f.deltaHistory[2] = f.deltaHistory[1];
    f.deltaHistory[1] = f.deltaHistory[0];
    f.decFlatAreasDeltaQp = 0;
    // R[39] is the picture's QP and R[38] the sum over its macroblocks. With 100 macroblocks, QP
    // 30 and a sum of 2800 the delta is 200, or 2 a macroblock. The cast turns a wrapped unsigned
    // difference into a negative delta.
    f.deltaHistory[0] = static_cast<int32_t>(MBs * R[39] - R[38]);
    const double thr = mSetup->flat.avgQpDevThreshold;
    double avg = 0;
    // Three deltas exist from picture 2 on. Deltas of 200, 300 and 400 over 100 macroblocks
    // average 3.0.
    if (F >= 2) {
        avg = (static_cast<double>(f.deltaHistory[0]) + f.deltaHistory[1] + f.deltaHistory[2]) / (3.0 * MBs);
        if (avg > thr && thr > 0) {
            // Excess over the threshold in percent: threshold 4 and average 5 give 25, so a
            // back-off of 2. Below 10.8 a small excess still costs 1; from 10.8 up it must pass 10
            // percent, so 12 against 13 gives 0.
            const double pct = (avg - thr) * 100 / thr;
            if (thr < 10.8) f.decFlatAreasDeltaQp = pct > 40 ? 4 : pct > 20 ? 2 : 1;
            else f.decFlatAreasDeltaQp = pct > 30 ? 4 : pct > 20 ? 2 : pct > 10 ? 1 : 0;
        }
    } else if (F == 0) {
        // Picture 0 sets the reference, 90 percent of its largest SSD, that later pictures are
        // compared with.
        f.baseMaxSsdY = static_cast<uint32_t>(f.maxSsdY * 0.9);
    }
    Print("flatAreaDebug PipeDone: F %d qp %d avgqp %5.2f avgDeltaQps %5.2f decFlatAreasDeltaQP %d\n", F, R[39],
          static_cast<double>(R[38]) / MBs, avg, f.decFlatAreasDeltaQp);
    if (f.flatMbCount[la] == 0 || F < 2) return;
    const uint32_t B = f.baseMaxSsdY, S = f.maxSsdY;
    // Raises the offset when flat blocks take a smaller share of the bits, plus a tenth, than of
    // the macroblocks: 1000 of 10000 bits is 0.11 against 300 of 1000 blocks, 0.3. The step then
    // follows the SSD, so S at five times B adds 3.
    if (f.decFlatAreasDeltaQp == 0 && f.flatBits &&
        f.flatMbBits * 1.1 / f.flatBits < static_cast<double>(f.flatMbCount[la]) / MBs)
        f.flatAreasDeltaQp += S > 8 * B ? 4 : S > 4 * B ? 3 : S > 2 * B ? 2 : S > B ? 1 : 0;
    if (S < B / 2) f.flatAreasDeltaQp -= 1;
    if (f.decFlatAreasDeltaQp) {
        f.flatAreasDeltaQp -= static_cast<int32_t>(f.decFlatAreasDeltaQp);
        if (f.flatAreasDeltaQp < 0) f.flatAreasDeltaQp = 0;
    }
}

// A restart of a wide picture: the 24 collocated records around the seam
// back in order.
void CAVCController::StitchColoData(const sAvcPipeContext& c) {
    const sAvcSetup& s = *mSetup;
    if (s.Wmb <= 11 || !c.restart || !mPipe.dstColo) return;
    const uint32_t size = s.Wmb * s.Hmb * 64, at = s.Wmb * mPipe.rowInit * 64;
    // 768 bytes are 12 records; both halves of the window must lie inside the buffer, or nothing
    // is moved.
    if (at < 768 || at + 768 > size) return;
    MappedMemory m(mPipe.dstColo, size);
    auto* base = m.Mapped() ? reinterpret_cast<uint8_t*>(m.HwToTarget(mPipe.dstColo)) : nullptr;
    if (!base) return;
    Print("stitch colo data encode_row_init %d\n", mPipe.rowInit);
    Print("+ CAVCController::stitchColoDataAvc\n");
    // Entry j names the old place of the record that goes to slot j. Each number from 0 to 23
    // occurs once, so no record is lost or doubled.
    static constexpr uint8_t kOrder[24] = {12, 0,  1, 2, 13, 3,  4,  5,  14, 15, 6,  7,
                                           16, 17, 8, 9, 18, 19, 20, 10, 21, 22, 23, 11};
    static uint8_t T[24 * 64];
    uint8_t* A = base + at - 768;
    // Reordering needs a copy: slot 0 receives old record 12 while old record 0 is still wanted
    // for slot 1.
    memcpy(T, A, sizeof T);
    for (uint32_t j = 0; j < 24; ++j) memcpy(A + 64 * j, T + 64 * kOrder[j], 64);
    Print("- CAVCController::stitchColoDataAvc\n");
}

// Finds how far the run got, collects its statistics, then either closes the picture or sets the
// row for a restart, and notifies. Without a context or set-up it still notifies, with status OK
// and the other fields zero.
int CAVCController::ProcessPipeDone() {
    const uint32_t ctx = mPipe.current & 1;
    Print("+ CAVCController::ProcessPipeDone thread:%ld, contextID:%d\n", OrvoTaskId(), ctx);
    sAvcPipeContext* c = mPipe.ctx[ctx];
    sCOrvoGetStatsDoneInternal d{};
    d.status = NOTIFY_STATUS_OK;
    if (!c || !mSetup) return SendNotification(0, NOTIFICATION_GET_PIPE_STATS_DONE, &d, sizeof d);
    // The upper half of the register is the macroblock row reached, counted from 0.
    const uint32_t row = Read32(0x112002C) >> 16;
    // A row past the last ends the picture as well: a run can never repeat.
    c->frameDone = row + 1 >= mSetup->Hmb;
    Print("ProcessAvcPipeDone currMbRow %d pic_height_in_mbs %d frame_enc_state.frame_done %d\n", row, mSetup->Hmb,
          c->frameDone);
    CollectDataFromCpus(c->frameDone);
    // With qpModOptionD the CAVLC unit's last sixteen bytes close the
    // per-block QP buffer the next picture reads.
    if (mSetup->qpModOptionD) {
        // The two buffers alternate with encodeOrder, an even picture using avcAux[1] and an odd
        // one avcAux[0], so this must come before encodeOrder is advanced. At 16 bytes a
        // macroblock, the last 16 belong to the last macroblock.
        const uint32_t size = mSetup->Wmb * mSetup->Hmb * 16, buffer = mSetup->avcAux[(mPipe.encodeOrder & 1) ? 0 : 1];
        MappedMemory m(buffer, size);
        if (m.Mapped() && buffer && size >= 16) {
            auto* end = reinterpret_cast<uint8_t*>(m.HwToTarget(buffer)) + size - 16;
            for (uint32_t i = 0; i < 4; ++i) orvoPut32(end, 4 * i, Read32(kCavlc + 4 * (310 + i)));
        }
    }
    // Has to precede the change of rowInit below, which it uses as the seam's row.
    StitchColoData(*c);
    c->finishedStartRow = mPipe.rowInit;
    if (c->frameDone) {
        Print("frame done!\n");
        // The finished picture's slot of result progress starts afresh for
        // the picture four on.
        if (mSetup->lowResSync) memset(mLrme.stats[mPipe.encodeOrder & 3], 0, sizeof mLrme.stats[0]);
        ++mPipe.encodeOrder;
        mPipe.rowInit = 0;
        // varSum already includes the last run, as CollectDataFromCpus has added it above.
        mMcpu.prevVarSum[mPipe.la & 1] = mPipe.varSum[mPipe.la & 1];
    } else {
        Print("frame not done!\n");
        // A run that stopped at row 33 is resumed at row 34.
        mPipe.rowInit = row + 1;
    }
    if (mSetup->rcFlag && mSetup->useCavlcBits) ProcessRateControlAccumulateBits();
    d.unused = get(c->frameInfo, orvo_frameinfo::kFrameNumber);
    d.frameDone = c->frameDone;
    d.lrmeDoneToo = mFastSim ? 3 : mSetup->largeIntraOnly ? 1 : 0;
    Print("- CAVCController::ProcessPipeDone thread:%ld\n", OrvoTaskId());
    return SendNotification(0, NOTIFICATION_GET_PIPE_STATS_DONE, &d, sizeof d);
}

// The CABAC bin limit of a finished picture: the zero words to append.
void CAVCController::CheckBinLimit(const sAvcPipeContext& c) {
    sAvcTranscode& t = mXc;
    t.binCount += Read32(0x12EA09C);
    if (!c.frameDone) return;
    const sAvcSetup& s = *mSetup;
    const uint32_t rawMbBits =
        16 * OrvoMbChromaStride(s.chromaFormat, get(mSps, h264_sps::kSeparateColourPlane)) + 2048;
    const uint32_t n = t.earlierBytes + t.runBytes, MBs = s.Wmb * s.Hmb;
    // H.264 allows 32/3 bins a coded byte plus 1/32 of the raw picture bits. 3000 bytes and 100
    // macroblocks of 3072 raw bits give 32000 + 9600 = 41600.
    const uint32_t max = (32 * n) / 3 + ((MBs * rawMbBits) >> 5);
    if (t.binCount <= max) return;
    // One zero word takes three bytes and so allows 32 more bins. 42000 bins against 41600 need
    // 400 / 32 + 1 = 13 words.
    const uint32_t words = (t.binCount - max) / 32 + 1;
    Print("*** frame %d bin count violation %d max %d rawMbBits %d picSizeInMbs %d numBytes %d ***\n",
          mMcpu.transcodeFrameNum, t.binCount, max, rawMbBits, MBs, n);
    Print("*** bin count violation insert %d CABAZ zero words\n", words);
    MappedMemory m(c.codedDataHdr, kCodedDataHdrBytes);
    if (m.Mapped() && c.codedDataHdr) orvoPut32(reinterpret_cast<uint8_t*>(m.HwToTarget(c.codedDataHdr)), 68, words);
}

// Completes a transcode run: error bit, byte counts, bin limit, slice records, overflow test and
// notification. An error changes the status but does not end the processing, so the records are
// still filled in.
int CAVCController::ProcessTranscodeDone(void* argument) {
    const auto* done = static_cast<const sCOrvoTranscodeDoneInternal*>(argument);
    sAvcTranscode& t = mXc;
    sAvcPipeContext* c = mPipe.ctx[t.ctx];
    Print("+ CAVCController::ProcessATranscodeDone thread:%ld, contextID %d\n", OrvoTaskId(), t.ctx);
    sCOrvoGetStatsDoneInternal d{};
    d.status = NOTIFY_STATUS_OK;
    if (!c || !mSetup) {
        d.status = NOTIFY_STATUS_FAILED;
        return SendNotification(0, NOTIFICATION_GET_TRANSCODE_STATS_DONE, &d, sizeof d);
    }
    // The interrupt handler clears the bit as a slice's done; its record
    // keeps it for here.
    if (((done ? done->avcStatus : 0) | Read32(0x12EA08C)) & (1u << 24)) {
        CLogger::Print("CAVCController::ProcessAvcTranscodeDone: Transcode Error! code 0x%08x value 0x%08x\n",
                       Read32(0x12EA0AC), Read32(0x12EA0B0));
        d.status = kOrvoStatusTranscodeError;
    }
    // The previous run's bytes must be banked before the register read replaces them.
    t.earlierBytes += t.runBytes;
    t.runBytes = Read32(0x12EA098);
    Print("CAVCController::ProcessAvcTranscodeDone:: Encoder %d frame_num %d size %d\n", mClientId,
          mMcpu.transcodeFrameNum, t.runBytes);
    if (get(mPps, h264_pps::kEntropyCoding) == 1) {
        // With CABAC the transcoder's own row count decides whether the picture is complete and
        // replaces the answer from pipe done; with CAVLC that answer stands.
        c->frameDone = (Read32(0x12EA114) & 0xFFFF) == mSetup->Hmb;
        Print("ProcessAvcTranscodeDone currMbRow %d pic_height_in_mbs %d frame_done %d\n", Read32(0x12EA114) & 0xFFFF,
              mSetup->Hmb, c->frameDone);
        if (!mSetup->disableBinCheck) CheckBinLimit(*c);
    }
    const bool fits = CollectDataFromTranscode(*c, done);
    if (t.earlierBytes + t.runBytes + t.bytesToRemove > t.outputSize) {
        CLogger::Print("bitstream size overflow, buffer size: %d, bitstream size: %d\n", t.outputSize,
                       t.earlierBytes + t.runBytes + t.bytesToRemove);
        d.status = NOTIFY_STATUS_OVERFLOW;
    }
    // Statuses overwrite each other in order: this one replaces an overflow, and an overflow
    // replaces a transcode error.
    if (!fits) d.status = NOTIFY_STATUS_FAILED;  // slices past the header's table
    if (mSetup->useCavlcBits) {
        // Where a picture may take several runs, it is counted at its last one; otherwise each run
        // counts as a picture.
        if (mSetup->contextSwitch || c->forceStop) {
            Print(c->frameDone ? "frame done!\n" : "frame not done!\n");
            if (c->frameDone) ++mMcpu.transcodeFrameNum;
        } else {
            ++mMcpu.transcodeFrameNum;
        }
    }
    d.unused = get(c->frameInfo, orvo_frameinfo::kFrameNumber);
    d.frameDone = c->frameDone;
    Print("- CAVCController::ProcessTranscodeDone thread:%ld\n", OrvoTaskId());
    return SendNotification(0, NOTIFICATION_GET_TRANSCODE_STATS_DONE, &d, sizeof d);
}

// One slice record a position (at most the header's 256), the open one up
// to the run's bytes; rate control's transcode bits. False when a record
// would not fit the header.
bool CAVCController::CollectDataFromTranscode(const sAvcPipeContext& c, const sCOrvoTranscodeDoneInternal* done) {
    sAvcTranscode& t = mXc;
    MappedMemory m(c.codedDataHdr, kCodedDataHdrBytes);
    uint8_t* h = m.Mapped() && c.codedDataHdr ? reinterpret_cast<uint8_t*>(m.HwToTarget(c.codedDataHdr)) : nullptr;
    Print("+ CAVCController::CollectDataFromTranscodeAvc transcode_context_id %d coded_data_hdr 0x%08x\n", t.ctx,
          c.codedDataHdr);
    // Null without a mapped header or past the table, so callers test it and keep the positions
    // and addresses moving regardless.
    auto record = [&](uint32_t k) {
        return h && k < kMaxSliceRecords ? h + kSliceRecords + kSliceRecordBytes * k : nullptr;
    };
    bool ok = true;
    // The alignment gap of a restart belongs to the last slice of the run before. It is at most
    // 63, so it fits the record's byte 524, and is cleared here so that it is charged once.
    if (t.bytesToRemove && t.records) {
        if (uint8_t* r = record(t.records - 1)) {
            r[524] = static_cast<uint8_t>(t.bytesToRemove);
            orvoPut32(r, 0, orvoGet32(r, 0) + t.bytesToRemove);
        }
        t.bytesToRemove = 0;
    }
    uint32_t count = done && done->slicePositions ? done->sliceCount : 0;
    const uint32_t* positions = done ? done->slicePositions : nullptr;
    uint32_t own[64];
    if (mFastSim) {
        count = Read32(0x12EA0F8);
        // The simulation path reads positions from registers into `own`, which has 64 entries.
        if (count > 64) count = 64;
        for (uint32_t i = 0; i < count; ++i) own[i] = Read32(0x12EA0B4 + 4 * i);
        positions = own;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t q = positions[i];
        // A position closes the slice opened by the one before: 0, 500 and 1200 in a run of 2000
        // bytes give 500, 700 and, after the loop, 800. The first position closes nothing, since
        // lastPosition may still belong to an earlier run.
        if (i > 0 && t.records) {
            if (uint8_t* r = record(t.records - 1)) {
                orvoPut32(r, 0, q - t.lastPosition);
                r[524] = 0;
            }
            t.dst += q - t.lastPosition;
        }
        if (t.records == kMaxSliceRecords) {
            CLogger::Print("ORVO ERROR: more than 256 slices in a picture\n");
            ok = false;
            break;
        }
        ++t.records;
        t.lastPosition = q;
    }
    if (count == 0 && t.records == 0) ++t.records;  // the run's one slice
    const uint32_t last = count ? t.lastPosition : 0;
    if (t.records)
        if (uint8_t* r = record(t.records - 1)) {
            orvoPut32(r, 0, t.runBytes - last);
            r[524] = 0;
        }
    // Together with the steps in the loop this moves dst by the run's bytes, to the point a
    // restart aligns from.
    t.dst += t.runBytes - last;
    Print("slice count is:%d\n", t.records);
    if (mSetup->rcFlag == 1 && mRateControl) {
        // Each CABAC zero word counts three bytes on top of the run's own; the sum is then turned
        // into bits.
        mStats.bitsFromTranscode += ((h ? 3 * orvoGet32(h, 68) : 0) + t.runBytes) * 8;
        // This flag is separate from the pipe's, so the transcode bits include the headers once on
        // their own account.
        if (get(c.frameInfo, orvo_frameinfo::kFrameType) == kTypeIdr && t.firstIdrHeader) {
            mStats.bitsFromTranscode += mHeaderBits;
            t.firstIdrHeader = 0;
        }
        mRateControl->UpdateBits(mMcpu.transcodeFrameNum, get(c.frameInfo, orvo_frameinfo::kFrameNumber), &mStats,
                                 ENGINE_TRANSCODE, t.lookAhead ? 1 : 0);
        Print("CAVCController:: XCode frame_num = %d rcStatsParam.bitsFromTranscode = %d\n", mMcpu.transcodeFrameNum,
              mStats.bitsFromTranscode);
    }
    if (h && (mVerbose & 0x80)) OrvoDebugStatsHevc(h);
    Print("- CAVCController::CollectDataFromTranscodeAvc\n");
    return ok;
}
