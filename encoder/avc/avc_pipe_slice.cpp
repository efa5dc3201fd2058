// The H.264 pipe's programming, second half: the slice words, the
// weighted-prediction scaling of the references, the pipe configuration
// block with the context's register image, the explicit bi-prediction
// check, the table-driven words and register lists, deblocking, the
// low-resolution stage's share and the start; and setPipe in its order.
#include <string.h>

#include <initializer_list>

#include "encoder/bitstream/h264_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/codec/init_payload.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "framework/log/logger.h"

using orvo::Write32;
using namespace h264_slice;

namespace {
uint32_t get(const uint8_t* b, uint32_t at) { return orvoGet32(b, at); }
void apply(const sAvcRegPair* pairs, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) Write32(pairs[i].addr, pairs[i].value);
}
// Blocks of `per` pairs, the last block first.
void applyDescending(const sAvcRegPair* pairs, uint32_t blocks, uint32_t per) {
    // Testing before the decrement lets the unsigned counter reach block 0 and stop. Pairs inside
    // a block still go out in ascending order.
    for (uint32_t b = blocks; b-- > 0;) apply(pairs + per * b, per);
}
}  // namespace

// Derives the slice words once, writes them to the 0x1190000 block and returns them, so that
// ProgramConfigBlock puts identical values into its registers and the context's image.
CAVCController::sAvcSliceWords CAVCController::ProgramSliceWords(const uint8_t* sh) {
    const sAvcSetup& s = *mSetup;
    const uint32_t type = get(sh, kSliceType) % 5, qp = mPipe.qp;
    sAvcSliceWords w{};
    w.colocated = type == 1 && mPipe.srcColo != 0;
    Write32(0x119025C, uint32_t{w.colocated} << 1);
    // A P slice with two list 0 references (stored as 1), QP 28 and the other fields zero gives 28
    // << 20 | 1 << 4 = 0x1C00010.
    w.sliceHeader = (type & 3) | uint32_t{sh[kDirectSpatial] != 0} << 2 | (get(sh, kNumRefIdxL0) & 0xF) << 4 |
                    (get(sh, kNumRefIdxL1) & 0xF) << 8 | (sh[kLumaDenom] & 7u) << 12 | (sh[kChromaDenom] & 7u) << 16 |
                    (qp & 0x3F) << 20;
    Write32(0x1190268, w.sliceHeader);
    Write32(0x1190258, 0x40000000);
    w.skipDirect = uint32_t{type == 0 && !s.disableSkip} | uint32_t{type == 1} << 1;
    Write32(0x119026C, w.skipDirect);
    const uint32_t profile = get(mSps, h264_sps::kProfile);
    // Baseline (66) maps to 0 and Main (77) to 0x10; any other profile is coded as 0x20.
    w.profileCode = profile == 66 ? 0 : profile == 77 ? 0x10 : 0x20;
    Write32(0x1190260, w.profileCode | (get(mSps, h264_sps::kDirect8x8) & 1) << 3);
    return w;
}

// The pipe configuration block and the context's image. Words 1, 4 and 5
// are the stream's, from its set-up.
void CAVCController::ProgramConfigBlock(const sAvcSliceWords& words, const uint8_t* sh, uint32_t ctx, uint32_t h) {
    const sAvcSetup& s = *mSetup;
    const bool B = words.colocated;
    const uint32_t sw = words.sliceHeader, sd = words.skipDirect, pc = words.profileCode;
    // Image word n mirrors register 0x120A000 + 4 * n. Words 0, 2, 6 and 7 are refreshed per run,
    // so a change to one of those registers has to be made in the image too.
    uint32_t* img = mPipe.ctx[ctx & 1]->image;
    for (uint32_t w : {1u, 4u, 5u}) img[w] = s.image[ctx & 1][w];
    img[0] = uint32_t{B} << 1 | s.wide | 4;
    Write32(0x120A000, img[0]);
    const uint32_t size = (s.Wmb & 0x1FF) | (s.Hmb & 0x1FF) << 16;
    Write32(0x120A004, size);
    Print("AVC PIPE:: PicSizeInMbs.all %x\n", size);
    img[2] = (mPipe.rowInit & 0xFF) << 12;
    Write32(0x120A008, img[2]);
    Write32(0x120A00C, (h & 0x1FE) << 16);
    Print("AVC PIPE:: ContextHeight %x\n", h);
    const uint32_t cf = s.chromaFormat;
    const uint32_t seq = (cf ? cf & 3 : 0x41) | uint32_t{mSps[h264_sps::kQpPrimeBypass] != 0} << 2 |
                         (get(mSps, h264_sps::kDirect8x8) & 1) << 3 | pc;
    Write32(0x120A010, seq);
    Print("AVC PIPE:: SPS.all %x\n", seq);
    // The slice's PPS among the stream's ids; one none of them names takes
    // offsets 0 (the offsets are kept for eight sets).
    const uint32_t id = get(sh, kPpsId);
    const uint32_t n = s.numPps < orvo_init::kMaxPpsQpOffsets ? s.numPps : orvo_init::kMaxPpsQpOffsets;
    // p == n stands for "not found" and also ends the search at the first match. On a miss
    // ppsIndex keeps the value n, so a reader must not use it as an index unchecked.
    uint32_t p = n;
    for (uint32_t k = 0; k < n && p == n; ++k)
        if (s.ppsIds[k] == id) p = k;
    if (n == 0) p = 0;  // the stream's one set
    else if (p == n) CLogger::Print("ORVO WARN: slice PPS id %u is none of the stream's, chroma QP offsets 0\n", id);
    mPipe.ppsIndex = p;
    const bool known = n == 0 || p < n;
    using namespace h264_pps;
    // The offsets are signed and kept in five bits as two's complement, which holds the standard's
    // range of -12 to 12: -2 becomes 0x1E.
    auto offset = [&](uint32_t at) { return known ? get(mPps, at + 4 * p) & 0x1F : 0u; };
    // Of the weighted bi-prediction modes just the low bit is kept, so explicit (1) sets bit 20
    // and implicit (2) leaves it clear.
    const uint32_t pw = offset(kChromaQpOffset) | offset(kSecondChromaQpOffset) << 8 |
                        uint32_t{mPps[kConstrainedIntra] != 0} << 16 | uint32_t{mPps[kTransform8x8] != 0} << 17 |
                        uint32_t{mPps[kWeightedPred] != 0} << 18 | (get(mPps, kWeightedBipred) & 1) << 20;
    Write32(0x120A014, pw);
    Print("AVC PIPE:: PPS.all %x\n", pw);
    img[6] = sw;
    Write32(0x120A018, sw);
    Print("AVC PIPE:: SliceHeader.all %x\n", sw);
    img[7] = sd;
    Write32(0x120A01C, sd);
    Print("AVC PIPE:: SkipDirectEnable %x\n", sd);
}

// Works from the descriptors ProgramReferences left, so it must run after it. Slots without bit 31
// are skipped and their registers keep their values.
void CAVCController::ProgramWeightScaling(const uint8_t* sh) {
    if (mSetup->lowResSync) return;
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t d = mPipe.descriptor[k];
        if (!(d & 0x80000000u)) continue;
        const uint32_t L = d & 1, i = (d >> 16) & 0xF;
        const int32_t w = static_cast<int8_t>(sh[(L ? kLumaWeightL1 : kLumaWeightL0) + i]);
        const int32_t o = static_cast<int8_t>(sh[(L ? kLumaOffsetL1 : kLumaOffsetL0) + i]);
        const uint32_t cw = L ? kChromaWeightL1 : kChromaWeightL0, co = L ? kChromaOffsetL1 : kChromaOffsetL0;
        Write32(0x120A030 + 12 * k, ((static_cast<uint32_t>(o) << 16) & 0xFF0000) | (static_cast<uint32_t>(w) & 0xFF));
        Write32(0x120A034 + 12 * k, sh[cw + 2 * i] | uint32_t{sh[co + 2 * i]} << 16);
        Write32(0x120A038 + 12 * k, sh[cw + 2 * i + 1] | uint32_t{sh[co + 2 * i + 1]} << 16);
        // scale is the inverse weight with 0x400 as one: denominator 5 and weight 32 give 0x400,
        // weight 64 gives 0x200. Weight 0 has no inverse and takes one.
        const int32_t scale = w == 0 ? 0x400 : static_cast<int16_t>((0x400 << (sh[kLumaDenom] & 7)) / w);
        // The narrowing to 16 bits can leave 0, as with denominator 7 and weight 1 (0x20000), so
        // the guard prevents a division by zero. A scale of 0x400 gives 256.
        const int32_t inv = scale == 0 ? 0 : 0x40000 / scale;
        Write32(0x11905D4 + 0x100 * k,
                ((static_cast<uint32_t>(-o) << 16) & 0xFF0000) | (static_cast<uint32_t>(scale) & 0x3FFF));
        Write32(0x126A08C + 4 * k, static_cast<uint32_t>(inv));
        Print("AVC_MODEDECISIONCONFIG_MESATDSCALING(%d) = %x\n", k, inv);
    }
}

// Explicit bi-prediction whose summed weights leave the range turns the
// B kind's bi-predicted modes off for the rest of the stream.
void CAVCController::CheckBipredWeights(const uint8_t* sh) {
    // Applies to explicit weighting in B slices alone; implicit weights are not carried in the
    // slice header.
    if (get(mPps, h264_pps::kWeightedBipred) != 1 || get(sh, kSliceType) % 5 != 1) return;
    uint32_t i0 = 0, i1 = 0;
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t d = mPipe.descriptor[k];
        if (!(d & 0x80000000u)) continue;
        ((d & 1) ? i1 : i0) = (d >> 16) & 0xF;
    }
    // Luma weights 64 + 64 = 128 fit with denominator 5, but 65 + 64 do not; with denominator 7
    // the upper limit drops to 127.
    auto fits = [](int32_t sum, uint32_t denom) { return sum >= -128 && sum <= (denom == 7 ? 127 : 128); };
    bool ok = fits(static_cast<int8_t>(sh[kLumaWeightL0 + i0]) + static_cast<int8_t>(sh[kLumaWeightL1 + i1]),
                   sh[kLumaDenom] & 7u);
    for (uint32_t j = 0; j < 2; ++j)
        ok = ok && fits(static_cast<int8_t>(sh[kChromaWeightL0 + 2 * i0 + j]) +
                            static_cast<int8_t>(sh[kChromaWeightL1 + 2 * i1 + j]),
                        sh[kChromaDenom] & 7u);
    if (ok) return;
    // The bits are cleared in the set-up's own table, which is why the change outlasts this
    // picture. ApplyTables reads words 2 to 24 of row 17, so running before it makes the change
    // count for this picture too.
    for (uint32_t r = 0; r < 18; ++r)
        for (uint32_t w = 16; w <= 20; ++w) mSetup->mdKind[2][r][w] &= ~1u;
}

void CAVCController::ApplyTables(const uint8_t* sh) {
    sAvcSetup& s = *mSetup;
    const uint32_t qp = mPipe.qp & 63, kind = mPipe.sliceKind, inter = mPipe.inter;
    // Bit 0 of the QP's row is replaced by the flag of the current kind and stored back. The table
    // therefore holds the last picture's flag, and this merge has to precede the writes below.
    for (uint32_t j = 0; j < 3; ++j) s.quantQp[qp][j] = (s.quantQp[qp][j] & ~1u) | (s.quantKind[inter][j] & 1);
    Write32(0x124A1D8, s.quantQp[qp][2]);
    Write32(0x124A1D4, s.quantQp[qp][1]);
    Write32(0x124A1D0, s.quantQp[qp][0]);
    for (uint32_t i = 0; i <= 22; ++i)
        if (s.mdKind[kind][17][2 + i] != kAvcUnchanged) Write32(0x126A0AC + 4 * i, s.mdKind[kind][17][2 + i]);
    for (uint32_t j = 0; j < 2; ++j) s.mdQpPair[qp][j] = (s.mdQpPair[qp][j] & ~1u) | (s.mdKind[kind][17][j] & 1);
    Write32(0x126A0A4, s.mdQpPair[qp][0]);
    Write32(0x126A0A8, s.mdQpPair[qp][1]);
    applyDescending(s.scale4, 16, 7);
    applyDescending(s.scale8, 64, 7);
    Write32(0x128A088, s.mode8x8 & 3);
    Write32(0x128A08C, s.lumaSkip);
    Print("AVC PIPE:: AVC_RECONLCONFIG_SKIPMODE %x\n", s.lumaSkip);
    Write32(0x12AA08C, s.chromaSkip);
    Print("AVC PIPE:: AVC_RECONCCONFIG_SKIPMODE %x\n", s.chromaSkip);
    const sAvcRegPair* round = get(sh, kSliceType) % 5 == 2 ? s.roundI : s.roundPB;
    for (uint32_t i = 14; i-- > 0;) Write32(round[i].addr, round[i].value);
    apply(s.coeffFixed, 14);
    applyDescending(s.coeff4, 16, 3);
    applyDescending(s.coeff8, 64, 3);
}

void CAVCController::ProgramDeblocking(const uint8_t* sh) {
    if (!mSetup->largeIntraOnly) {
        Write32(0x12BA090, 1);
        // Alpha and beta keep four bits as two's complement, so -3 is written as 0xD.
        const uint32_t dw =
            (get(sh, kDisableDeblocking) & 3) | (get(sh, kAlpha) & 0xF) << 16 | (get(sh, kBeta) & 0xF) << 20;
        Write32(0x12BA094, dw);
        Print("AVC PIPE:: DeblockControl.all %x\n", dw);
    }
    for (uint32_t n = 0; n < 2; ++n) {
        const uint32_t d = mPipe.descriptor[n], i = (d >> 16) & 0xF;
        // 0xF means no reference. A used slot is translated to its buffer index, which is known
        // for list 0 indexes 0 and 1 and list 1 index 0; any other index also gives 0xF.
        uint32_t x = 0xF;
        if (d & 0x80000000u) {
            if (d & 1) x = i == 0 ? mPipe.refBufIndexL1 : 0xF;
            else x = i < 2 ? mPipe.refBufIndexL0[i] : 0xF;
        }
        Write32(0x12BA098 + 4 * n, x);
        Write32(0x12BA0A8 + 4 * n, x);
    }
    Write32(0x12BA0B8, 0);
    Write32(0x12BA0BC, 0);
}

void CAVCController::StartStages(const uint8_t* sh, uint32_t ctx, const uint8_t* pic) {
    const sAvcSetup& s = *mSetup;
    if (!s.lowResSync) {
        const uint32_t v = orvo::Read32(0x1110138);
        // Bit 2 is set in either case, while bit 1 follows whether the low-resolution search runs;
        // the remaining bits are read back and kept.
        Write32(0x1110138, ((v & ~2u) | (s.largeIntraOnly ? 0u : 2u)) | 4);
        mPipe.lrmeContext = ctx;
        if (!s.largeIntraOnly) {
            setLRME(pic, false);
        } else {
            Write32(0x1120100, 0x80004004);
            Write32(0x1130000, 0x30000);
        }
    } else {
        orvo::SetBits(0x1110138, 4);
    }
    const uint32_t x = s.largeIntraOnly ? 1 : s.lowResSync;
    // The context number goes into bits 1 and 2 alike, so context 1 with x 0 writes 7 and context
    // 0 writes 1.
    Write32(0x1110120, (ctx & 1) << 2 | (ctx & 1) << 1 | x << 3 | 1);
    Write32(0x11902A0, 0);
    // Overwrites the rounded row count that ProgramRunRows put in this register with the context
    // height itself.
    Write32(0x119010C, mPipe.contextHeight);
    // In fast simulation the micro-CPUs are configured before the stages start and merely started
    // further down; otherwise the later call does it. Either way they are configured once per run.
    if (mFastSim && mUseMcpu) ConfigureMCPUs(pic);
    if (!s.lowResSync && !s.largeIntraOnly) {
        Write32(0x111011C, (mPipe.lrmeContext & 1) << 1 | 1);
        Write32(0x1150100, 3);
    }
    for (uint32_t r : {0x127A080u, 0x129A080u, 0x12BA080u}) Write32(r, 3);
    if (!mUseMcpu) {
        Print("+ CAVCController::ConfigureNoMCPUs\n");
        Print("- CAVCController::ConfigureNoMCPUs\n");
    } else if (mFastSim) {
        for (uint32_t r : {0x1430008u, 0x14D0008u, 0x1410008u, 0x1450008u, 0x1470008u, 0x1490008u, 0x14B0008u})
            Write32(r, 1);
    } else {
        ConfigureMCPUs(pic);
    }
    if (!mFastSim && !mUseMcpu) Write32(0x1190100, 3);
    if (get(sh, kSliceType) % 5 != 2) {
        for (uint32_t r : {0x11E0104u, 0x11E4110u, 0x11E8110u}) Write32(r, 1);
        if (s.secondEngine)
            for (uint32_t r : {0x11F4110u, 0x11F0104u, 0x11F8110u}) Write32(r, 1);
        for (uint32_t r : {0x11E0100u, 0x11E4100u, 0x11E8100u}) Write32(r, 3);
        if (s.secondEngine)
            for (uint32_t r : {0x11F0100u, 0x11F4100u, 0x11F8100u}) Write32(r, 3);
    }
}

// The order matters: ProgramReferences fills the descriptors that weight scaling, the
// bi-prediction check and deblocking read, ProgramRunRows yields the height for the configuration
// block, and StartStages comes last because it sets the hardware running on everything written
// before.
void CAVCController::setPipe(const uint8_t* pic) {
    const uint32_t ctx = mPipe.current & 1;
    sAvcPipeContext& c = *mPipe.ctx[ctx];
    const uint8_t* sh = c.slice;
    const bool restart = c.restart != 0;
    Print("+ CAVCController::SetPipe\n");
    mPipe.secondSet = get(pic, hevc_encode_cmd::kLookAheadPass) == 2;
    ProgramFixedWords(restart);
    ProgramModeAndSize(sh);
    ProgramLowResResults(pic, ctx);
    ProgramReferences(sh, pic);
    const uint32_t h = ProgramRunRows();
    ProgramSource(pic);
    ProgramOverrideAndStats(c, restart);
    ProgramReconstruction(pic);
    ProgramDataChannels(sh, ctx, restart);
    ProgramQpAndLambdas();
    const sAvcSliceWords words = ProgramSliceWords(sh);
    ProgramWeightScaling(sh);
    const sAvcSetup& s = *mSetup;
    Print("AVC COMMON:: search_range: %x\n", s.searchRange);
    Print("AVC COMMON:: disable_skip_mode: %x\n", s.disableSkip);
    Print("AVC COMMON:: disable_intra_mode: %x\n", s.disableIntra);
    Print("AVC COMMON:: mode_8x8_transform: %x\n", s.mode8x8);
    if (mFastSim && !s.fwOverride && !(c.rcUpdate && c.rcUpdate[1800])) orvo::SetBits(0x1170284, 2);
    ProgramConfigBlock(words, sh, ctx, h);
    CheckBipredWeights(sh);
    ApplyTables(sh);
    ProgramDeblocking(sh);
    StartStages(sh, ctx, pic);
    Print("- CAVCController::SetPipe\n");
}
