// The H.264 micro-CPUs' per-picture parameter blocks: the feature words,
// the slice layout, QP, the QP modulation's average variance, thresholds
// and flat-area limits, the stream's values, the picture's header for the
// CAVLC unit (and one header a slice with usageMode 1); the stage
// registers that only matter with the units; and rate control's
// accumulation of a finished picture.
#include <string.h>

#include <initializer_list>
#include <utility>

#include "encoder/avc/avc_slice_headers.h"
#include "encoder/bitstream/h264_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/codec/common_calc.h"
#include "encoder/dpb/static_area.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "encoder/ratecontrol/rate_control.h"
#include "framework/log/logger.h"

using orvo::Write32;
using namespace avc_encode_cmd;

namespace {
// Each unit has its own parameter window; ConfigureMCPUs builds the blocks in memory and copies
// them here at its end.
constexpr uint32_t kMbInput = 0x1408000, kMotionEst = 0x1428000, kIntraEst = 0x1448000, kModeDecision = 0x1468000,
                   kReconLuma = 0x1488000, kReconChroma = 0x14A8000, kCavlc = 0x14C8000;
// Byte offsets into the picture's rate-control record (rcUpdate).
constexpr uint32_t kRcActivity = 1624, kRcOverride = 1800;
uint32_t get(const uint8_t* b, uint32_t at) { return orvoGet32(b, at); }
void copyWords(uint32_t base, const uint32_t* words, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) Write32(base + 4 * i, words[i]);
}
// QPs below 20 pass through, 20 to 26 become 20, and from 27 on the result rises by one for every
// five: 27 gives 21, 32 gives 22, and 47 or more gives 25.
uint32_t cappedQp(uint32_t qp) {
    if (qp < 20) return qp;
    if (qp <= 26) return 20;
    return 21 + (qp - 27) / 5 < 25 ? 21 + (qp - 27) / 5 : 25;
}
}  // namespace

// The first negative entry k of the table sets the floor a = k - 1 and the step d = qp - k, which
// is held to 0..limit. With k = 10, qp 30 and limit 6, v is 6, a is 9, w139 is 1 and w141 is 15.
// With no negative entry d is qp - 16 and a is 0. If entry 0 is already negative, a is -1, the
// threshold is 0 and w142 wraps below zero.
sAvcFlatWords AvcFlatAreaWords(const int32_t* A, uint32_t qp, uint32_t limit) {
    int32_t d = static_cast<int32_t>(qp) - 16, a = 0;
    for (int32_t k = 0; k < 16; ++k)
        if (A[k] < 0) {
            d = static_cast<int32_t>(qp) - k;
            a = k - 1;
            break;
        }
    if (d < 0) d = 0;
    sAvcFlatWords w{};
    w.v = static_cast<uint32_t>(d) < limit ? static_cast<uint32_t>(d) : limit;
    w.a = static_cast<uint32_t>(a);
    w.w139 = static_cast<int32_t>(qp - w.v) != a && a > 0;
    w.w141 = qp - (static_cast<uint32_t>(a) + w.v);
    // The threshold at the floor (none before the first).
    w.w140 = a >= 0 ? static_cast<uint32_t>(A[a]) : 0;
    w.w142 = w.w140 - 3;
    return w;
}

// Packs the stream's and the picture's switches into two words. ConfigureMCPUs puts them in words
// 0 and 1 of six blocks, and in words 28 and 29 of the CAVLC block, whose first words hold the
// header.
void CAVCController::McpuFeatures(const uint8_t* sh, uint32_t& f, uint32_t& q) const {
    const sAvcSetup& s = *mSetup;
    const sAvcPipeContext& c = *mPipe.ctx[mPipe.current & 1];
    f = uint32_t{s.lambdaMod != 0} | uint32_t{s.mvLimit != 0} << 1 | uint32_t{mPipe.perMbVar[0] != 0} << 2 |
        uint32_t{s.selStats[2] && get(sh, h264_slice::kSliceType) % 5 == 0} << 4 |
        uint32_t{mPipe.perMbVar[1] != 0} << 6 | uint32_t{s.selStats[3] != 0} << 7 |
        uint32_t{s.skipThreshold != 0} << 8 | uint32_t{s.disableIntra != 0} << 9 | uint32_t{s.selStats[4] != 0} << 10 |
        uint32_t{s.fixedPRps != 0} << 12 | uint32_t{s.avcModeFlag != 0} << 18 |
        uint32_t{s.chromaFormat == 0 && get(mPps, h264_pps::kEntropyCoding) == 1} << 20;
    // Bit 4 is the one switch here taken from the picture's record, and it stays 0 when there is
    // none.
    q = uint32_t{s.qpMod != 0} | uint32_t{s.fwOverride != 0} << 2 |
        uint32_t{c.rcUpdate && c.rcUpdate[kRcOverride]} << 4 | uint32_t{s.qpModOptionD != 0} << 5 |
        uint32_t{s.staticAreas != 0 && s.qpMod} << 6 | uint32_t{s.flat.enabled != 0} << 7 |
        uint32_t{s.extremeLuma != 0} << 8 | uint32_t{s.qpModOptionA != 0} << 9;
}

// A restart inside a slice starts a new one from its row on.
void CAVCController::RestartSlice(sAvcPipeContext& c) {
    // The map gives each macroblock row its slice number. With rows 0,0,0,0,1,1 and a restart at
    // row 2 it becomes 0,0,1,1,2,2 and the slice count goes from 2 to 3. A row that already begins
    // a slice needs no change.
    const uint32_t r0 = mPipe.rowInit;
    if (!c.restart || r0 == 0 || r0 >= kSliceMapEntries) return;
    uint8_t* map = c.slice + kSliceMap;
    if (map[r0] != map[r0 - 1]) return;
    Print("insert a new slice @ %d for restart\n", r0);
    for (uint32_t r = r0; r < mSetup->Hmb && r < kSliceMapEntries; ++r) ++map[r];
    ++mPipe.sliceCount;
}

// Average variance, thresholds and the flat-area limit (with bEnableQPMod).
void CAVCController::McpuQpModulation(const sAvcPipeContext& c, uint32_t* mb, uint32_t* me) {
    const sAvcSetup& s = *mSetup;
    sAvcMcpuState& m = mMcpu;
    // The macroblock count is at least 1 because it is a divisor below.
    const uint32_t la = mPipe.la & 1, MBs = s.Wmb * s.Hmb != 0 ? s.Wmb * s.Hmb : 1, qp = mPipe.qp & 0xFF;
    const uint32_t F = get(c.frameInfo, orvo_frameinfo::kFrameNumber), T = get(c.frameInfo, orvo_frameinfo::kFrameType);
    uint32_t q = 0;  // the static-area step, decided at a picture's first run
    if (mStaticArea && s.staticAreas && !c.restart) q = StaticAreaLowerQp(c, me);
    m.lowerQpCountSync = mStaticArea ? mStaticArea->params.lowerQpCountSync : 0;
    // All ones means that no variance was given, either by the record or because there is no
    // record.
    const uint32_t hint = c.rcUpdate ? get(c.rcUpdate, kRcActivity) : ~0u;
    if (hint != ~0u) {
        mb[135] = hint;
        Print("prev_frame_sum_of_variance %d avgVar %d from driver\n", m.prevVarSum[la], hint);
    } else {
        // The average is halved with the last picture's mean: a filtered value of 1000 and a mean
        // of 600 give 800. Frame 0 has no earlier picture and starts at 1000. Each value of
        // mPipe.la keeps its own history.
        m.avgVarFiltered[la] = F ? (m.avgVarFiltered[la] + m.prevVarSum[la] / MBs + 1) >> 1 : 1000;
        mb[135] = m.avgVarFiltered[la];
        Print("2 prev_frame_sum_of_variance %d avgVar %d from driver frame %d\n", m.prevVarSum[la], mb[135], F);
    }
    // The return also skips the flat-area words, which then stay zero.
    if (s.qpModRefresh) {  // the host's thresholds stand (the last it sent)
        memcpy(mb + 86, mPipe.refreshA, sizeof mPipe.refreshA);
        memcpy(mb + 102, mPipe.refreshB, sizeof mPipe.refreshB);
        return;
    }
    // The host's step (mode 3) may be any word: levels past 8 are 8.
    const uint64_t level = (MBs / 2 + 2 * uint64_t{q} * m.lowerQpCountSync) / MBs;
    // The level is twice the step times the share of lowered blocks, rounded: step 2 with half the
    // blocks gives 2. The product is formed in 64 bits so that a large step cannot overflow before
    // the limit is applied.
    const uint32_t u = level > 8 ? 8 : static_cast<uint32_t>(level);
    uint32_t nA = 4, nB = 6;
    if (F) {
        // This is the average divided by 14, rounded and held to 7: an average of 50 gives 4, and
        // from 105 on the limit applies.
        nA = m.avgVarFiltered[la] + 7 > 111 ? 7 : (m.avgVarFiltered[la] + 7) / 14;
        nB = 8;
        // The offset follows the QP change only while flat blocks take a smaller share of the
        // bits, with a tenth added, than of the macroblocks. With 100 of 1000 bits and 30% of the
        // blocks, 0.11 is below 0.3, so a QP going from 28 to 30 adds 2. The test on flatBits
        // keeps zero out of the division.
        if (s.flat.enabled && m.decFlatAreasDeltaQp == 0 && m.flatBits &&
            m.flatMbBits * 1.1 / m.flatBits < static_cast<double>(m.flatMbCount[la]) / MBs)
            m.flatAreasDeltaQp += static_cast<int32_t>(qp) - static_cast<int32_t>(mPipe.prevQp[la]);
        if (m.flatAreasDeltaQp < 0) m.flatAreasDeltaQp = 0;
    }
    int32_t A[16], B[8];
    OrvoGenerateQpLut(static_cast<int32_t>(m.avgVarFiltered[la]), A, B, static_cast<uint8_t>(u),
                      static_cast<uint8_t>(nA), static_cast<uint8_t>(nB));
    for (uint32_t i = 0; i < 16; ++i) mb[86 + i] = static_cast<uint32_t>(A[i]);
    for (uint32_t j = 0; j < 8; ++j) mb[102 + j] = static_cast<uint32_t>(B[j]);
    if (!s.flat.enabled) return;
    if (s.extremeLuma) me[7] = cappedQp(qp);
    // Frame types 0 and 3 use the intra limit, all others the inter limit.
    const uint32_t T0 = T == 0 || T == 3;
    const sAvcFlatWords w = AvcFlatAreaWords(A, qp, T0 ? s.flat.limitIntra : s.flat.limitInter);
    me[6] = mb[144] = w.v;
    mb[143] = w.a;
    mb[139] = w.w139;
    mb[140] = w.w140;
    mb[141] = w.w141;
    mb[142] = w.w142;
    me[5] = static_cast<uint32_t>(m.flatAreasDeltaQp);
    Print("flatAreaDebug pipe start: F %d avg_var_filtered %d decFlatAreasDeltaQP %d\n", F, m.avgVarFiltered[la],
          m.decFlatAreasDeltaQp);
}

// The CAVLC unit's block: the picture's header, one header a slice.
void CAVCController::McpuCavlcBlock(const uint8_t* sh, uint32_t* cv) {
    bool tooLong = false;
    // The pipe start refused a header or layout these would not hold.
    cv[1] = AvcSliceHeaderForFw(sh, mUseMcpu != 0, reinterpret_cast<uint8_t*>(cv + 2), &cv[0], 64, &tooLong);
    if (!mSetup->usageMode1 || !mCavlcWriter) return;
    const int32_t n = AvcPrepSliceHeadersForCavlc(sh, mSetup->Wmb, mSetup->Hmb, *mCavlcWriter, mCavlcArea);
    if (n < 0) return;
    // Word 34 is set only when the per-slice records were built. On a negative result it stays 0
    // and no records are copied.
    cv[34] = 1;
    memcpy(cv + 35, mCavlcArea, static_cast<uint32_t>(n) * kAvcCavlcRecordBytes);
}

// The per-block QP words of qpModOptionD: the picture's sixteen bytes and
// word, and a fixed pattern of multiples of 8.
void CAVCController::McpuOptionD(const sAvcPipeContext& c, uint32_t* mb) {
    // Without a record, words 149 to 153 keep the zeros ConfigureMCPUs cleared them to.
    if (c.rcUpdate) {
        memcpy(mb + 149, c.rcUpdate + 1736, 16);
        mb[153] = get(c.rcUpdate, 1752);
    }
    mb[154] = mb[155] = 0;
    static constexpr uint8_t kFirst[8] = {0, 216, 104, 176, 208, 8, 184, 96};
    uint8_t pattern[256];
    // The first eight entries come from the table and the rest from the formula: entry 8 is (43 %
    // 32) * 8 = 88 and entry 9 is 128. The 256 bytes fill words 156 to 219, the end of the block.
    for (uint32_t i = 0; i < 256; ++i) pattern[i] = i < 8 ? kFirst[i] : static_cast<uint8_t>(((i * 5 + 3) % 32) * 8);
    memcpy(mb + 156, pattern, sizeof pattern);
}

// Builds all seven blocks for the current context and copies them out at the end. RestartSlice has
// to run before the slice map is copied, since it may change both the map and the slice count.
void CAVCController::ConfigureMCPUs(const uint8_t* pic) {
    Print("+ CAVCController::ConfigureMCPUs\n");
    const sAvcSetup& s = *mSetup;
    sAvcPipeContext& c = *mPipe.ctx[mPipe.current & 1];
    const uint8_t* sh = c.slice;
    if (!mFastSim)
        for (uint32_t r : {0x1170290u, 0x11903C0u, 0x124A394u, 0x126A114u, 0x127A098u, 0x128A498u, 0x129A0D8u,
                           0x12AA724u, 0x12BA0CCu, 0x12DA10Cu})
            Write32(r, 1);
    // These buffers are static and shared by every call, so two calls must not overlap. They are
    // cleared each time because many words are written only under a condition and would otherwise
    // carry over from the picture before.
    static uint32_t mb[220], me[588], ie[474], md[620], rl[159], rc[403], cv[316];
    for (auto [b, n] : {std::pair{mb, 220u}, {me, 588u}, {ie, 474u}, {md, 620u}, {rl, 159u}, {rc, 403u}, {cv, 316u}})
        memset(b, 0, 4 * n);
    McpuCavlcBlock(sh, cv);
    RestartSlice(c);
    // The 256 map bytes fill words 2 to 65, right up to the slice size in word 66. With a single
    // slice they stay zero.
    if (mPipe.sliceCount >= 2) memcpy(mb + 2, sh + kSliceMap, 256);
    mb[66] = rc[2] = cv[27] = mPipe.mbsPerSlice;
    mb[136] = me[4] = rc[39] = mPipe.qp & 0xFF;
    if (s.qpMod) McpuQpModulation(c, mb, me);
    if (s.qpModOptionD) McpuOptionD(c, mb);
    // The stream's values and the parameter block's parts.
    const uint8_t* P = mPipe.qpModParams ? mPipe.qpModParams : s.qpModParams;
    mb[147] = me[3] = ie[2] = md[7] = rl[2] = rc[6] = cv[33] = mHwVersion;
    mb[148] = me[12] = ie[5] = s.crop.mapWidthMbs;
    me[13] = ie[6] = s.crop.mapHeightMbs;
    me[10] = ie[3] = s.crop.enabled;
    me[11] = ie[4] = s.crop.edges;
    // The parameter block is split at byte 208: motion estimation gets the part after it, while
    // intra estimation, mode decision and luma reconstruction get the part before. A block set for
    // the picture takes precedence over the stream's.
    memcpy(me + 14, P + 208, 1460 - 208);
    memcpy(ie + 7, P, 208);
    memcpy(md + 8, P, 208);
    memcpy(rl + 3, P, 208);
    // A restarted picture gets back the saved intra state, which motion and intra estimation both
    // need; a first run leaves those words zero.
    if (c.restart) {
        memcpy(me + 519, mMcpu.savedIntraEst, sizeof mMcpu.savedIntraEst);
        memcpy(ie + 410, mMcpu.savedIntraEst, sizeof mMcpu.savedIntraEst);
    }
    me[585] = s.lowerQp4Mb;
    me[587] = s.mapWordsPerRow;
    if (s.mvLimit) {
        md[2] = mMcpu.mvCount;
        memcpy(md + 66, s.mdKind[mPipe.sliceKind], sizeof s.mdKind[0]);
    }
    md[6] = s.maxSubMbRectSize;
    md[60] = 3;
    md[64] = s.mdIntraOffset;
    md[65] = 0x4126A0A4;
    rc[5] = 0xFFFFFFFF;
    // These are the last row and column, not counts: a picture of 120x68 macroblocks gives 67 and
    // 119.
    rc[29] = s.Hmb - 1;
    rc[30] = s.Wmb - 1;
    rc[41] = s.lowerQp4Mb;
    rc[42] = s.mapWordsPerRow;
    Write32(0x1170110, 15);
    orvo::SetBits(0x117010C, 2);
    if (s.fixedPRps) Write32(0x117011C, 4);
    Write32(0x1170124, 0);
    uint32_t f, q;
    McpuFeatures(sh, f, q);
    for (uint32_t* b : {mb, me, ie, md, rl, rc}) {
        b[0] = f;
        b[1] = q;
    }
    cv[28] = f;
    cv[29] = q;
    Print("    ======== features = 0x%08x \n", f);
    if (s.fixedPRps)
        for (uint32_t a = 0x1401BF8; a <= 0x1401FFC; a += 4) Write32(a, 0);
    // Words from 156 on hold only the pattern of McpuOptionD, so they are copied just when that
    // option is on.
    copyWords(kMbInput, mb, s.qpModOptionD ? 220 : 156);
    copyWords(kMotionEst, me, 588);
    copyWords(kIntraEst, ie, 474);
    copyWords(kModeDecision, md, 620);
    copyWords(kReconLuma, rl, 159);
    copyWords(kReconChroma, rc, 403);
    copyWords(kCavlc, cv, 316);
    (void)pic;
    Print("- CAVCController::ConfigureMCPUs\n");
}

int CAVCController::ProcessRateControlAccumulateBits() {
    Print("+ CORVOCommonController::ProcessRateControlAccumulateBits\n");
    if (!mRateControl) return 0;
    const uint32_t e = get(mPps, h264_pps::kEntropyCoding);
    // A value above 1 is only logged; the source selection below then treats it like 0.
    if (e > 1) CLogger::Print("wrong entropy_coding_mode_flag\n");
    sAvcPipeContext* c;
    uint32_t n;
    // Bits counted in the pipe belong to the pipe's context and encode order. Otherwise they
    // belong to the transcoder's context, which has a picture counter of its own. Both counters
    // start from 1 here, so Accumulate gets n - 1.
    if (mSetup->useCavlcBits) {
        mStats.bitSource = e == 1 ? 2 : 0;
        c = mPipe.ctx[mPipe.current & 1];
        n = mPipe.encodeOrder;
    } else {
        mStats.bitSource = e == 1 ? 3 : 1;
        c = mPipe.ctx[mPipe.xcodeContext & 1];
        n = ++mMcpu.transcodeFrameNum;
    }
    if (!c) return 0;
    const uint32_t frame = get(c->frameInfo, orvo_frameinfo::kFrameNumber);
    // With the stage ahead of the pipe, the type it set up for the picture;
    // the next entry once the picture is done (with the CAVLC estimate every
    // run is accounted, and the stage sets a picture up once).
    if (mSetup->lowResSync) {
        // The type must be put back before it is read below, because that read decides which slice
        // type the bits are charged to.
        orvoPut32(c->slice, h264_slice::kSliceType, mSliceTypes.type[mSliceTypes.read]);
        if (!mSetup->useCavlcBits || c->frameDone) mSliceTypes.read ^= 1;
    }
    const auto type = static_cast<SliceType>(get(c->slice, h264_slice::kSliceType) % 5);
    mRateControl->Accumulate(get(c->slice, h264_slice::kNalRefIdc) != 0, type, n - 1, frame, &mStats, true, false);
    Print("- CORVOCommonController::ProcessRateControlAccumulateBits\n");
    return 0;
}
