// The HEVC micro-CPUs' per-picture blocks: the stream's values, the QP,
// the feature words, the slice layout, the QP modulation's decisions
// (hevc_mcpu_qpmod.cpp) and regions of interest; the input stage's registers, the stages' mode
// without micro-CPUs, and the statistics the pipe's run leaves in their
// data memories: block counts, SATD sums and bits into the coded-data
// header, the luma variance sum.
#include <string.h>

#include <initializer_list>
#include <utility>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/codec/debug_init.h"
#include "encoder/dpb/static_area.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "encoder/hardware/mapped_memory.h"
#include "encoder/ratecontrol/rate_control.h"
#include "framework/log/logger.h"

using orvo::Read32;
using orvo::Write32;
using namespace hevc_encode_cmd;

namespace {
// Fills the micro-CPUs' parameter blocks as zeroed byte arrays in host memory, then copies them
// word by word to the fixed base addresses below. ConfigureMCPUs goes before a run;
// CollectDataFromCpus reads counters back from the same memories afterwards and adds them to the
// rate-control statistics and the mapped header. The two halves meet in mPipe, which selects the
// context and the look-ahead pass, and in the g_LastBlkSSD globals, which tell SwapBlockStats
// whose statistics lie behind the Rcr5 block. ConfigureNoMCPUs programs registers alone, and
// StitchColoData repairs the collocated buffer after a run that began below the first row.
constexpr uint32_t kMbInput = 0x1408000, kMotionEst = 0x1428000, kMd5 = 0x14E8000, kRcr5 = 0x1508000, kBef5 = 0x1528000,
                   kSeb5 = 0x1548000;
// Copies whole 32-bit words, so a tail of one to three bytes would be dropped; the sizes passed in
// this file are multiples of four.
void copyBlock(uint32_t base, const uint8_t* block, uint32_t bytes) {
    for (uint32_t i = 0; i + 4 <= bytes; i += 4) Write32(base + i, orvoGet32(block, i));
}
}  // namespace

// The two flag words at the head of every block.
void CHEVCController::McpuFeatures(const sHevcPipeContext& c, uint32_t& features, uint32_t& featuresQpMod) const {
    const sHevcProgram& p = mProg;
    const uint8_t* rc = c.rcUpdate;
    const uint32_t type = orvoGet32(c.slice, hevc_slice::kSliceType);
    // Without a rate-control update the look-ahead count is 0, which leaves bit 19 of the first
    // word clear and lets bit 10 of the second one be set.
    const uint32_t lookAhead = rc ? orvoGet32(rc, 1804) : 0;
    const bool var1 = (p.selStats >> 27) & 1, var2 = (p.selStats >> 1) & 1, deep = mValues.bitDepth > 8;
    const sHevcCrop crop = HevcPicCropInfo(mSps);
    // The flags need exact 0 or 1 values before shifting, hence the comparisons and masks. Bit 1
    // marks a limited vector count: maxMvs 1 to 16 sets it, while 0 and 17 leave it clear.
    features = uint32_t{p.lambdaMod != 0} | uint32_t{p.maxMvs && p.maxMvs < 17} << 1 | uint32_t{var1} << 2 |
               uint32_t{p.visibleDiffers != 0} << 3 | uint32_t{(p.selStats & 1) && type == 0} << 4 |
               uint32_t{var2} << 6 | ((p.selStats >> 2) & 1) << 7 | uint32_t{p.skipThreshold != 0} << 8 |
               uint32_t{p.disableIntra != 0} << 9 | ((p.selStats >> 3) & 1) << 10 |
               uint32_t{mValues.height > 8192} << 11 | uint32_t{deep} << 13 |
               uint32_t{rc && orvoGet32(rc, 1788) == 3} << 15 | uint32_t{rc && rc[1794]} << 16 |
               uint32_t{rc && rc[1793]} << 17 | uint32_t{lookAhead > 0} << 19 |
               uint32_t{p.lambdaMod && (p.qpModLambdaFlags >> 1 & 1)} << 21 |
               uint32_t{p.lambdaMod && (p.qpModLambdaFlags >> 2 & 1)} << 22;
    // With fixedPRps, bit 0 follows the crop map's dimensions instead of p.qpMod. Bits 6, 14 and
    // 16 of the same word still test p.qpMod itself, so bit 0 can be set while those stay clear.
    const bool qpMod = mPipe.fixedPRps ? crop.mapWidthMbs && crop.mapHeightMbs : p.qpMod != 0;
    featuresQpMod = uint32_t{qpMod} | uint32_t{p.qpModChroma != 0} << 1 | uint32_t{p.fwOverride != 0} << 2 |
                    uint32_t{rc && rc[1800]} << 3 | (p.qpMod && mPipe.staticAreas ? (1u << 6 | 1u << 14) : 0) |
                    uint32_t{p.flatArea != 0} << 7 | uint32_t{p.flatArea && p.perceptual} << 8 |
                    uint32_t{p.qpModOptionA != 0} << 9 | uint32_t{p.qpModOptionC && lookAhead == 0} << 10 |
                    uint32_t{mPipe.fixedPRps != 0} << 11 | uint32_t{p.flatArea && p.flatAreaOptionA} << 13 |
                    uint32_t{!var1 && !deep && (p.lowResOptionE != 0 || !crop.enabled)} << 15 |
                    uint32_t{p.qpMod && (p.qpModLambdaFlags & 1)} << 16 | uint32_t{p.externalQp != 0} << 17;
}

// The QP strength the MbInput block carries.
uint32_t HevcQpStrength(uint32_t qp, uint32_t qpBdOffset) {
    // The strength rises with QP, stays at 15, then falls back to 0. With an offset of 12, QP 20
    // gives 8, 27 to 32 give 15, 33 gives 14 and 47 or more gives 0. The comparisons come before
    // the subtractions because unsigned values would wrap below zero.
    if (qp <= qpBdOffset + 15) return qp > qpBdOffset ? qp - qpBdOffset : 0;
    if (qp <= qpBdOffset + 20) return 15;
    if (qp < qpBdOffset + 35) return qpBdOffset + 35 - qp;
    return 0;
}

void CHEVCController::ConfigureMCPUs(const sHevcPipeContext& c) {
    Print("+ CHEVCController::ConfigureMCPUs\n");
    const sHevcProgram& p = mProg;
    uint32_t slices = mPipe.sliceCount;
    // A restart opens one more slice than the picture was planned with. A single-slice picture
    // therefore counts as two here, which turns on `many` and with it the copies of the slice row
    // map.
    if (c.restart) {
        Print("insert a new slice @ %d for restart\n", mPipe.rowInit);
        ++slices;
    }
    const bool many = slices >= 2;
    // The reconstruction samples the blocks at the static-area task's
    // counts 3 and 7, as the data collection left the counter.
    const bool rcrSamples = mSa.mode == 2 && (mSa.counter == 3 || mSa.counter == 7);
    // Zero initialisation matters: words that nobody fills are still copied and reach the
    // micro-CPUs as 0. Each array has to cover the byte count that its copyBlock call takes at the
    // end.
    uint8_t mb[720] = {}, me[1128] = {}, md[72] = {}, rcr[68] = {}, seb[368] = {}, bef[2060] = {};
    if (!mPipe.fastSim) {
        for (uint32_t r : {0x1170290u, 0x11903C0u, 0x1330B74u, 0x1350238u, 0x1370A04u, 0x1390274u, 0x13D034Cu})
            Write32(r, 1);
        Write32(0x13F0528, 0);
        Write32(0x13F0928, 0);
    }
    // The row map takes bytes 464 to 719, exactly the end of the 720-byte block. Seb5 gets its own
    // copy further down, but there under `many` alone.
    if (mPipe.fastSim || many) {
        memcpy(mb + 464, c.slice + kSliceRowMap, 256);
        Print("======= slice per frame = %d, slices_map_rows[255] = %d \n", slices, c.slice[kSliceRowMap + 255]);
    }
    orvoPut32(mb, 460, slices);
    orvoPut32(mb, 8, orvoGet32(c.slice, kCtusPerSlice));
    Print("mbinputMem.sliceInsertionCtuNum %d\n", orvoGet32(c.slice, kCtusPerSlice));
    const uint32_t qp = mPipe.qp, bd = mValues.qpBdOffset, qpMax = mValues.maxQpOfDepth;
    // Sizes in units of 8 samples, rounded up: 1920x1080 gives w8 = 240 and h8 = 135.
    const uint32_t h8 = (mValues.height + 7) / 8, w8 = (mValues.width + 7) / 8, cf = mValues.chromaFormat;
    const uint32_t transfer = orvoGet32(mSps, hevc_sps::kTransfer), fullRange = orvoGet32(mSps, hevc_sps::kFullRange);
    orvoPut32(mb, 116, qp);
    orvoPut32(me, 64, qp);
    orvoPut32(md, 40, qp);
    orvoPut32(mb, 124, HevcQpStrength(qp, bd));
    orvoPut32(mb, 120, orvoGet32(mPps, hevc_pps::kDiffCuQpDeltaDepth));
    for (auto [at, v] : {std::pair{128u, bd},
                         {132u, qpMax},
                         {136u, transfer},
                         {140u, cf},
                         {144u, cf <= 1   ? 6u
                                : cf == 2 ? 5u
                                          : 4u},
                         {148u, fullRange},
                         {152u, h8},
                         {156u, w8},
                         {196u, p.hwVersion}})
        orvoPut32(mb, at, v);
    // MotionEst: the stream's values and defaults.
    const sHevcCrop crop = HevcPicCropInfo(mSps);
    // Reads 1 unless a rate-control update is present and its byte 1816 is set. MotionEst and Md5
    // both receive this value, so they agree on it.
    const uint32_t lowRes = !(c.rcUpdate && c.rcUpdate[1816]);
    // Word 132 is 1 up to 3840 samples wide and 2176 high, since w8 must stay below 481 and h8
    // below 273; 3840x2160 gives 480 and 270 and passes. Words 1024 and 1028 halve the sizes and
    // add one: 1920x1080 gives 121 and 68.
    for (auto [at, v] : {std::pair{8u, p.numFpCpuCand},
                         {12u, p.hwVersion},
                         {16u, bd},
                         {20u, transfer},
                         {24u, cf},
                         {28u, fullRange},
                         {76u, crop.enabled},
                         {80u, crop.flags},
                         {84u, crop.mapWidthMbs},
                         {88u, crop.mapHeightMbs},
                         {104u, uint32_t{mValues.halfResolutionMap}},
                         {112u, 63u},
                         {116u, h8},
                         {120u, w8},
                         {124u, lowRes},
                         {132u, uint32_t{w8 < 481 && h8 < 273}},
                         {1020u, 600u},
                         {1024u, w8 / 2 + 1},
                         {1028u, h8 / 2 + 1},
                         {1040u, mValues.maxQp},
                         {1044u, mValues.minQp},
                         {1048u, qpMax},
                         {1052u, 0u},
                         {1056u, mValues.mapWordsPerRow}})
        orvoPut32(me, at, v);
    // Ten below the picture QP, stopped at 0 so that the unsigned subtraction can't wrap, then
    // held to bd..bd + 20. With bd = 12, QP 20 gives 10 and is raised to 12, QP 26 gives 16, and
    // QP 50 gives 40 and is cut to 32. A flat-area picture takes the QP stored for its look-ahead
    // pass instead.
    const uint32_t low = qp > 10 ? qp - 10 : 0;
    orvoPut32(me, 72,
              p.flatArea      ? mQm.flatQp[mCommon.lookAheadPassRcIndex & 1]
              : low < bd      ? bd
              : low > bd + 20 ? bd + 20
                              : low);
    // Md5.
    const uint32_t vw = p.visibleWidth ? p.visibleWidth : mValues.width,
                   vh = p.visibleHeight ? p.visibleHeight : mValues.height;
    // A context height of 0 is tested first because it is a divisor in word 60. That word is ch /
    // 2 when the start row is a multiple of ch, otherwise half the start row: with ch = 68, row 0
    // gives 34 and row 34 gives 17.
    const uint32_t ch = c.contextHeight;
    for (auto [at, v] : {std::pair{0u, p.hevcOption},
                         {4u, p.visibleX},
                         {8u, p.visibleY},
                         {12u, vw},
                         {16u, vh},
                         {20u, h8},
                         {24u, w8},
                         {28u, transfer},
                         {36u, uint32_t{p.qpMod != 0}},
                         {48u, lowRes},
                         {60u, ch && mPipe.rowInit % ch == 0 ? ch / 2 : mPipe.rowInit / 2},
                         {64u, bd},
                         {68u, qpMax}})
        orvoPut32(md, at, v);
    // Rcr5 and Bef5.
    if (bd) HevcLevelTable(mQm, orvoGet32(c.frameInfo, kFiFrameNumber), mb);
    // Gets the three blocks while they are still host arrays, so anything it puts there has to be
    // in place before the copyBlock calls below.
    McpuQpModulation(c, mb, me, md);
    orvoPut32(rcr, 8, orvoGet32(c.slice, hevc_slice::kSliceType));
    // The flag is inverted: 0 asks the reconstruction to sample, 1 tells it not to.
    orvoPut32(rcr, 12, rcrSamples ? 0 : 1);
    orvoPut32(rcr, 24, h8);
    orvoPut32(rcr, 28, w8);
    orvoPut32(rcr, 60, mValues.halfResolutionMap);
    orvoPut32(rcr, 64, mValues.mapWordsPerRow);
    orvoPut32(bef, 8, bd);
    // Seb5: the slice layout the transcoders follow.
    orvoPut32(seb, 20, h8);
    orvoPut32(seb, 24, w8);
    orvoPut32(seb, 56, orvoGet32(c.slice, kCtusPerSlice));
    orvoPut32(seb, 60, orvoGet32(c.slice, kSliceRowMapInUse));
    orvoPut32(seb, 64, orvoGet32(c.slice, kRowsPerSlice));
    orvoPut32(seb, 68, Read32(0x1110118));
    orvoPut32(seb, 72, Read32(0x1110114));
    orvoPut32(seb, 108, slices);
    if (many) memcpy(seb + 112, c.slice + kSliceRowMap, 256);
    ProgramMbInputRegisters();
    uint32_t features, featuresQpMod;
    McpuFeatures(c, features, featuresQpMod);
    Print("    ======== features = 0x%08x \n", features);
    Print("    ======== featuresQpMod = 0x%08x \n", featuresQpMod);
    for (uint8_t* b : {mb, me, rcr, bef}) {
        orvoPut32(b, 0, features);
        orvoPut32(b, 4, featuresQpMod);
    }
    // Md5 and Seb5 use their first words for other values, so their feature words sit at 52 and 76
    // rather than at 0.
    orvoPut32(md, 52, features);
    orvoPut32(md, 56, featuresQpMod);
    orvoPut32(seb, 76, features);
    orvoPut32(seb, 80, featuresQpMod);
    copyBlock(kMbInput, mb, 720);
    // The regions and the static-area border are applied to the host array, so both must precede
    // the copy of `me`. A border added after it would not reach the micro-CPU for this run.
    McpuRegions(me);
    if (mStaticArea && mSa.mode && p.qpMod) StaticAreaBorder(me, orvoGet32(c.frameInfo, kFiFrameNumber));
    copyBlock(kMotionEst, me, 1064);
    copyBlock(kMd5, md, 72);
    copyBlock(kRcr5, rcr, 68);
    // The swap works on the memory right behind the 68 bytes just copied, so neither overwrites
    // the other. It is skipped when samePipeClient is set.
    if (mPipe.staticAreas && !mPipe.samePipeClient) SwapBlockStats();
    copyBlock(kBef5, bef, 2060);
    // A single slice needs no row map, so the copy ends at byte 112, where the map would begin.
    copyBlock(kSeb5, seb, many ? 368 : 112);
    Print("- CHEVCController::ConfigureMCPUs\n");
}

// The reconstruction's memory holds one client's block statistics after
// its block: the last client's go back to its buffer and this client's
// come in.
void CHEVCController::SwapBlockStats() {
    constexpr uint32_t kStats = kRcr5 + 68;
    // A negative ID means no client has left statistics yet. If this client was the last one, the
    // memory already holds its values, and reloading the older buffer would lose them.
    if (g_LastBlkSSDClientID >= 0 && static_cast<uint32_t>(g_LastBlkSSDClientID) == mClientId) return;
    // Saving must come before loading, because the loop below overwrites the same words.
    if (g_LastBlkSSDClientID >= 0 && g_LastBlkSSDBuffer) {
        auto* other = static_cast<uint8_t*>(g_LastBlkSSDBuffer);
        for (uint32_t i = 0; i < kBlkSsdBytes; i += 4) orvoPut32(other, i, Read32(kStats + i));
    }
    const uint8_t* mine = BlkSsdBuffer();
    // The globals keep naming the previous client here; CollectDataFromCpus changes them once this
    // client's run has been made.
    for (uint32_t i = 0; i < kBlkSsdBytes; i += 4) Write32(kStats + i, orvoGet32(mine, i));
}

// The client's saved block statistics, zero until a picture of another
// client first displaces them.
uint8_t* CHEVCController::BlkSsdBuffer() {
    // Allocated on first use and kept in the member. It has to stay valid for as long as
    // g_LastBlkSSDBuffer points at it, since a later swap writes through that pointer.
    if (!blkSsdBuffer) blkSsdBuffer = new uint8_t[kBlkSsdBytes]();
    return blkSsdBuffer;
}

// The input stage's registers: bit depth conversion, range conversion,
// chroma subsampling of the source.
void CHEVCController::ProgramMbInputRegisters() {
    const sHevcProgram& p = mProg;
    // The QP goes into six bits from bit 16, and bit 22 follows the lambda flag. QP 30 without the
    // flag gives 0x1E9904.
    if (mPipe.fixedPRps)
        Write32(0x117011C, 0x9904 | (mPipe.qp & 63u) << 16 | (p.qpMod && (p.qpModLambdaFlags & 1) ? 0x400000u : 0u));
    const uint32_t in = p.inputBitDepth;
    // For 10-bit input the word also depends on the coded depth: 0x1111 when coding 8 bits,
    // otherwise 0x1100. Depths other than 8, 10 and 12 share 0x1100.
    Write32(0x1170124, in == 8 ? 0 : in == 12 ? 0x2211 : in == 10 ? (mValues.bitDepth == 8 ? 0x1111 : 0x1100) : 0x1100);
    static constexpr int16_t kRange[3][3][6] = {
        {{7034, 16, 0, 7196, 16, 0}, {7014, 64, 0, 7174, 64, 0}, {7008, 256, 0, 7168, 256, 0}},
        {{9538, 0, -16, 9324, 0, -16}, {9566, 0, -64, 9352, 0, -64}, {9572, 0, -256, 9360, 0, -256}},
        {{0, -1024, -1024, 16384, 1023, 1023},
         {0, -1024, -1024, 16384, 1023, 1023},
         {0, -1024, 1023, 16384, 1023, 1023}}};
    // Two bits of the source format select the conversion. Zero turns it off and leaves the other
    // two registers as they are, while 1 to 3 index the table's three groups as f - 1.
    const uint32_t f = (p.sourceFormat >> 5) & 3;
    if (f == 0) {
        Write32(0x1170128, 0);
    } else {
        const int16_t* h = kRange[f - 1][in == 8 ? 0 : in == 10 ? 1 : 2];
        // Widening to a signed 32-bit value before masking keeps negative entries in two's
        // complement at the field's width: -16 becomes 0x1FF0 in 13 bits. Masking also keeps the
        // sign bits out of the neighbouring field.
        auto u = [](int16_t v, uint32_t mask) { return static_cast<uint32_t>(static_cast<int32_t>(v)) & mask; };
        Write32(0x1170128, u(h[0], 0x3FFF) | u(h[3], 0x3FFF) << 16 | 0x80008000u);
        Write32(0x117012C, u(h[1], 0x1FFF) | u(h[2], 0x1FFF) << 16);
        Write32(0x1170130, u(h[4], 0x1FFF) | u(h[5], 0x1FFF) << 16);
    }
    const uint32_t idx = mValues.sourceFormatIndex, cf = mValues.chromaFormat;
    // Equal source and coded formats need no conversion. Going to format 1 takes 5 from format 3
    // and 4 from format 2; the remaining combinations write 0.
    Write32(0x1170120, idx == cf ? 0 : idx == 3 && cf == 1 ? 5 : idx == 2 && cf == 1 ? 4 : 0);
    Write32(0x1170110, 2);
    orvo::SetBits(0x117010C, 2);
    Write32(0x13B0200, 3);
}

// The stages in their mode without micro-CPUs.
void CHEVCController::ConfigureNoMCPUs(const sHevcPipeContext& c) {
    Print("+ CHEVCController::ConfigureNoMCPUs\n");
    orvo::SetBits(0x117010C, 2);
    orvo::SetBits(0x1170108, 2);
    // ProgramMbInputRegisters writes 2 to this register, so the value has to be set again whenever
    // the mode changes.
    Write32(0x1170110, 0);
    for (uint32_t r : {0x1550008u, 0x1410008u, 0x14F0008u, 0x1510008u, 0x1530008u, 0x1550008u, 0x1430008u})
        Write32(r, 14);
    if (mPipe.fastSim) {
        Write32(0x1190100, 3);
        if (orvoGet32(c.slice, hevc_slice::kSliceType) != 2) {
            for (uint32_t r : {0x1150100u, 0x11E4100u, 0x11E8100u}) Write32(r, 3);
            if (mValues.secondEngine)
                for (uint32_t r : {0x11F4100u, 0x11F8100u}) Write32(r, 3);
        }
    }
    for (uint32_t r : {0x1170100u, 0x1330200u, 0x1370200u, 0x1390200u, 0x13D0200u}) Write32(r, 3);
    Print("- CHEVCController::ConfigureNoMCPUs\n");
}

// The run's statistics into the picture's coded-data header.
void CHEVCController::CollectDataFromCpus(bool frameDone) {
    const uint32_t ctx = mPipe.lastContext[0] & 1;
    const sHevcPipeContext* c = mPipe.ctx[ctx];
    // Leaves before any sum is touched, so a missing context changes no statistics.
    if (!c) return;
    MappedMemory m(c->codedDataHdr, kCodedDataHdrBytes);
    // A null header does not end the function: the variance sum, rate control and adaptive B
    // statistics don't depend on it. The header writes near the end are guarded by their own test.
    auto* hdr = m.Mapped() && c->codedDataHdr ? reinterpret_cast<uint8_t*>(m.HwToTarget(c->codedDataHdr)) : nullptr;
    Print("+ CHEVCController::hevcCollectDataFromCpus pipe_context_id %d coded_data_hdr 0x%llx\n", ctx,
          static_cast<unsigned long long>(c->codedDataHdr));
    const uint32_t la = mCommon.lookAheadPassRcIndex & 1;
    // Added rather than assigned, so the runs of a picture made in several parts build up one sum
    // per look-ahead pass.
    mPipe.varSum[la] += Read32(kMbInput + 0x0C);
    const uint32_t blocks = mValues.blockWidth * mPipe.picHeightInMb;
    Print("VarSum %d VarMax %d VarMin %d\n", mPipe.varSum[la], 0, 0);
    // These 28 words are the 112 bytes that ConfigureMCPUs copies even for one slice. They are
    // indexed by word, so seb[7] is byte offset 28.
    uint32_t seb[28];
    for (uint32_t i = 0; i < 28; ++i) seb[i] = Read32(kSeb5 + 4 * i);
    Print("Droppable P Measure: residualBits = %d, intraCount = %d\n", seb[1], seb[9]);
    CollectQpModData(*c, seb, frameDone);
    // The block statistics in the reconstruction's memory are this client's.
    if (mPipe.staticAreas) {
        g_LastBlkSSDClientID = static_cast<int32_t>(mClientId);
        g_LastBlkSSDBuffer = BlkSsdBuffer();
    }
    if (mStaticArea && mSa.mode) {
        // The header pointer may be null at this point.
        StaticAreaMeasure(*c, hdr);
        StaticAreaSample();
    }
    if (mPipe.rcFlag && mRateControl) {
        if (mPipe.useCavlcBits) {
            // The bit count is updated before UpdateBits because mStats is passed by address. The
            // complexity sums are added after it, so that call still sees them without this run.
            mStats.bitsFromCAVLC += seb[1] + seb[0];
            mRateControl->UpdateBits(mPipe.encodeOrder[la], orvoGet32(c->frameInfo, kFiFrameNumber), &mStats,
                                     ENGINE_CAVLC, static_cast<int>(la));
            Print("CHEVCController:: Pipe frame_num = %d rcStatsParam.bitsFromCAVLC = %d\n", mPipe.pictures,
                  mStats.bitsFromCAVLC);
        }
        Print("shareMemSeb5.SATDIntraCodedLumaSum=%x\n", seb[7]);
        mStats.complexitySumA += seb[7];
        mStats.complexitySumB += seb[8];
        // The spare fields and the look-ahead cost are overwritten by each run, unlike the two
        // complexity sums above, which accumulate.
        mStats.spare0 = seb[10];
        mStats.spare1 = seb[9];
        mStats.lookaheadCost = Read32(kRcr5 + 0x14);
        mStats.spare2 = Read32(kRcr5 + 0x24);
    }
    // The third argument is the sum of two counters, the first of which is also passed alone. The
    // QP count is 0 when there is no static-area object.
    mAdaptiveB.UpdateStats(static_cast<SliceType>(orvoGet32(c->slice, hevc_slice::kSliceType)), Read32(kRcr5 + 0x119C),
                           Read32(kRcr5 + 0x119C) + Read32(kRcr5 + 0x11A0),
                           static_cast<int32_t>(Read32(kRcr5 + 0x1148)), static_cast<int32_t>(Read32(kRcr5 + 0x114C)),
                           Read32(kRcr5 + 0x1144), mStaticArea ? mStaticArea->params.lowerQpCountSync : 0,
                           orvoGet32(c->frameInfo, kFiFrameNumber));
    if (!hdr) return;
    // Reads the header word back and adds to it, so counts from several runs of a picture
    // accumulate there. This relies on the words holding a valid starting value before the first
    // run.
    auto add = [&](uint32_t at, uint32_t v) { orvoPut32(hdr, at, orvoGet32(hdr, at) + v); };
    // Plain assignment is right here because varSum already spans the runs. A sum of 816000 over
    // 120x68 = 8160 blocks gives 100; with no blocks the average is 0.
    orvoPut32(hdr, 172, blocks ? mPipe.varSum[la] / blocks : 0);
    orvoPut32(hdr, 176, 0);
    orvoPut32(hdr, 180, 0);
    add(0, seb[9]);
    add(4, seb[10]);
    add(12, seb[13]);
    add(20, seb[12]);
    add(24, seb[11]);
    add(32, seb[8]);
    add(36, seb[7]);
    add(52, seb[1]);
    WritePictureWords(*c, hdr);
    hdr[80] = c->refInfo.nonReference;
    if (mVerbose & kOrvoVerboseStats) OrvoDebugStatsHevc(hdr);
    Print("- CHEVCController::hevcCollectDataFromCpus\n");
}

// A run that did not start the picture wrote the collocated record of its
// first CTU row's first CTU next to the row above's last: they change
// places.
void CHEVCController::StitchColoData() {
    // CTUs are 32 samples wide here, and a partial one at the right edge counts: 1920 gives 60 and
    // 1928 gives 61.
    const uint32_t ctbs = (mValues.width + 31) >> 5, W = mValues.width, H = mValues.height;
    // The byte size used for the mapping and the bound below. For 1920x1080 it is 1920 * 34 =
    // 65280, which equals 60 * 34 records of 32 bytes.
    const uint32_t Z = ((((W + 16) & ~31u) * ((H + 16) >> 5)) + 32) & ~63u;
    // Two units of rowInit make one CTU row. At width 1920, rowInit 34 is CTU row 17, so the
    // record starts at 60 * 17 * 32 = 32640 and changes places with the one at 32608.
    const uint32_t at = ctbs * (mPipe.rowInit / 2) * 32;
    // An offset below 32 means the run began in the first CTU row, with no record before it to
    // exchange. The second bound keeps the 32-byte access inside the mapping.
    if (!mProg.dstColo || at < 32 || at + 32 > Z) return;
    MappedMemory m(mProg.dstColo, Z);
    auto* base = m.Mapped() ? reinterpret_cast<uint8_t*>(m.HwToTarget(mProg.dstColo)) : nullptr;
    if (!base) return;
    // One record is held aside because the first move overwrites it.
    uint8_t keep[32];
    memcpy(keep, base + at, 32);
    memmove(base + at, base + at - 32, 32);
    memcpy(base + at - 32, keep, 32);
    Print("- CHEVCController::stitchColoData\n");
}
