// The HEVC pipe's programming for one context run: the DMA channels of the
// source, references, low-resolution results, collocated, neighbour,
// override, statistics and entropy data, the reconstruction, the picture
// and slice words, references and weights, the run's rows and the kicks;
// and the reduced form for a P picture that follows a P picture of the
// same client with the same parameters.
#include <string.h>

#include <initializer_list>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/codec/init_payload.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "framework/log/logger.h"

using orvo::Write32;
using namespace hevc_encode_cmd;

namespace {
// Channel bases: reading channels from 0x1120000, writing from 0x1130000.
constexpr uint32_t kChLuma = 0x1120000, kChChroma = 0x1120080, kSearchSrc = 0x1120100, kRefLuma = 0x1120180,
                   kRefChroma = 0x11203C0, kRefLowRes = 0x11205C0, kResultIn = 0x11206C0, kColoIn = 0x1120A40,
                   kNbrInfoIn = 0x1120A80, kNbrPixIn = 0x1120AC0, kOverride = 0x1120B00, kLowResCopy = 0x1130000,
                   kResultOut = 0x1130040, kReconLuma = 0x1130240, kReconChroma = 0x1130300, kColoOut = 0x1130380,
                   kEntropyOut0 = 0x11304C0, kEntropyOut1 = 0x1130500, kNbrInfoOut = 0x1130600, kNbrPixOut = 0x1130640,
                   kStats = 0x1130700;
constexpr uint32_t kEnable = 0x80030001;
constexpr uint32_t kEngineStep = 0x10000;  // the second motion-search engine's blocks
constexpr uint32_t kSliceI = 2;

// FIFO placement words (B+4, B+8) written on every full programming.
struct Fifo {
    uint32_t base, a, b;
};
constexpr Fifo kFifos[] = {
    {kChLuma, 0xC0, 0xC0},
    {kChChroma, 0xC00140, 0xC000C0},
    {kColoIn, 0x3A00010, 0x2B40003},
    {kNbrInfoIn, 0x3B00010, 0x2B70006},
    {kNbrPixIn, 0x3C00010, 0x2BD0008},
    {kOverride, 0x3D00010, 0x2C50003},
    {kLowResCopy, 8, 0x2D00006},
    {kColoOut, 0xE80008, 0x2F60003},
    {kNbrInfoOut, 0x1800008, 0x31D0006},
    {kNbrPixOut, 0x1880010, 0x3230008},
    {kStats, 0x1A80008, 0x3330003},
};

uint32_t ceil32(uint32_t x) { return (x + 31) >> 5; }
uint32_t picSizeWord(uint32_t w, uint32_t h, bool narrow) {
    const uint32_t mask = narrow ? 0x7FF : 0x1FFF;
    return (((h + 15) >> 4) & mask) << 16 | (((w + 15) >> 4) & mask);
}
uint32_t get(const uint8_t* r, uint32_t at) { return orvoGet32(r, at); }
}  // namespace

uint32_t HevcLumaPitch(uint32_t width, uint32_t bitDepth) { return ((width * 32 + 0x3E0) & ~0x3FFu) * bitDepth / 8; }

uint32_t HevcChromaPitch(uint32_t width, uint32_t bitDepth, uint32_t chromaFormat) {
    if (chromaFormat == 0) return 0;
    const uint32_t f = chromaFormat == 3 ? 0 : 1;
    return (((width >> f) * 32 + 0x1E0) & ~0x1FFu) * bitDepth / 8;
}

uint32_t HevcLowResPitch(uint32_t width) { return ((((width * 4 + 0x7C) & ~0x7Fu) + 0xC0) & ~0xFFu); }

sHevcInverseWeight HevcInverseWeight(int32_t w, int32_t o, uint32_t log2Denom) {
    const int32_t v = w == 0 ? 0x400 : static_cast<int16_t>((0x400 << (log2Denom & 7)) / w);
    const int32_t k = v == 0 ? 0 : 0x40000 / v;
    const uint32_t m = (static_cast<uint32_t>(-o) << 16 & 0xFF0000u) | (static_cast<uint32_t>(v) & 0x3FFF);
    return {m, static_cast<uint32_t>(k)};
}

uint32_t HevcPpsIndex(const uint32_t* ids, uint32_t count, uint32_t id) {
    if (count == 0) return 0;  // the stream's one PPS
    for (uint32_t k = 0; k < count; ++k)
        if (ids[k] == id) return k;
    CLogger::Print("ORVO WARN: slice PPS id %u is none of the stream's, chroma QP offsets 0\n", id);
    return count;
}

// Picture buffers of the new picture: neighbour, entropy, override,
// statistics and low-resolution results (with the DMA's alignment).
void CHEVCController::TakePictureBuffers(uint32_t ctx, const uint8_t* pic, bool overlap) {
    using namespace hevc_pic;
    sHevcProgram& p = mProg;
    const uint8_t* rc = pic + 4;
    p.keepLowRes = mPipe.lrmeStage ? p.keepLowRes : rc[1808];
    p.overrideByte = pic[kRcOverride];
    p.nbrInfo = get(pic, kNbrInfo);
    p.nbrPixels = get(pic, kNbrPixels);
    const uint32_t which = ctx == 1 && overlap ? 1 : 0;
    for (uint32_t pair = 0; pair < 2; ++pair) {
        p.entropy[ctx & 1][pair] = get(pic, kEntropy + 8 * pair + 4 * which);
        p.entropyLength[ctx & 1][pair] = p.entropySizes[2 * pair + (ctx & 1)];
    }
    p.fwData = p.fwOverride || p.overrideByte ? get(pic, kFwData) : 0;
    p.statsAddr = get(pic, kStatsAddr);
    for (uint32_t i = 0; i < 8; ++i)
        p.lowResResults[i] = get(pic, kLowResResults + 4 * i) + ((i & 1) ? mPipe.lowRes.odd : mPipe.lowRes.even);
    p.dstColo = get(pic, kDstColo);
}

// Slots of the references: list 0 first, then list 1; code 6 with two of
// each puts L1[0] in slot 1 and L0[1] in slot 2.
void CHEVCController::ProgramReferences(const sHevcPipeContext& c, const uint8_t* pic) {
    sHevcProgram& p = mProg;
    const bool inPipe = !mPipe.lrmeStage, second = mValues.secondEngine != 0;
    const int32_t code = mPipe.search.current;
    const uint32_t l0 = mPipe.search.l0 > 4 ? 4 : mPipe.search.l0, l1 = mPipe.search.l1 > 4 ? 4 : mPipe.search.l1;
    const bool isI = orvoGet32(c.slice, hevc_slice::kSliceType) == kSliceI;
    const uint32_t n0 = isI ? 0 : l0, n1 = isI ? 0 : (l0 + l1 > 4 ? 4 - l0 : l1);
    const bool pairCode = code == 4 || code == 5;
    const uint32_t cf = mValues.chromaFormat;
    const uint32_t LP = HevcLumaPitch(p.width, mValues.bitDepth), CP = HevcChromaPitch(p.width, mValues.bitDepth, cf);
    const uint32_t LRP = HevcLowResPitch(p.width);
    uint32_t order[4] = {0, 1, 2, 3};
    if (code == 6 && l0 == 2 && l1 == 2) order[1] = 2, order[2] = 1;
    bool used[4] = {};
    auto channels = [&](uint32_t s, uint32_t list, uint32_t i) {
        const uint8_t* a = pic + hevc_pic::kRefAddr + 80 * list + 4 * i;
        const uint32_t L = kRefLuma + 0x40 * s, C = kRefChroma + 0x40 * s;
        Print("HEVC COMMON:: encoder_ref_addr_luma_msb[%d][%d] = 0x%08x lsb = 0x%08x\n", list, i, get(a, 0),
              get(a, 16));
        Print("HEVC COMMON:: encoder_ref_addr_chroma_msb[%d][%d] = 0x%08x lsb = 0x%08x\n", list, i, get(a, 32),
              get(a, 48));
        Write32(L, p.lumaControl[s] | 0x4037F00);
        Write32(L + 0x10, get(a, 16));
        Write32(L + 0x08, LP);
        Write32(L + 0x04, get(a, 0));
        Write32(L + 0x0C, 0x72005);
        if (cf) Write32(C + 0x10, get(a, 48));
        Write32(C + 0x0C, (cf != 0) | 0x72004);
        Write32(C + 0x04, get(a, 32));
        Write32(C + 0x08, CP);
        Write32(C, p.chromaControl[s] | 0x37F00);
        if (inPipe) {
            Print("HEVC COMMON:: low_res_ref_addr_luma[%d][%d]:%08x\n", list, i, get(a, 64));
            Write32(kRefLowRes + 0x40 * s, p.lumaControl[s] | 0x4030000);
            Write32(kRefLowRes + 0x40 * s + 0x0C, get(a, 64));
            Write32(kRefLowRes + 0x40 * s + 0x10, LRP);
        }
        Write32(kResultIn + 0x80 * s, 0x80030001);
        Write32(kResultIn + 0x40 + 0x80 * s, 0x80030001);
        if (inPipe) {
            Write32(kResultOut + 0x80 * s, 0x80000001);
            Write32(kResultOut + 0x40 + 0x80 * s, 0x80000001);
        }
    };
    auto take = [&](uint32_t s, uint32_t list, uint32_t i) {
        p.descriptor[s] = (list ? 0xC0000001u : 0xC0000000u) | i << 16 | (p.descriptor[s] & 0x3FF0FFFE);
        p.lumaControl[s] |= 1;
        p.chromaControl[s] |= cf != 0;
        used[s] = true;
        Write32(0x11E000C + 4 * s, p.descriptor[s]);
        Write32(0x11E4118 + 4 * s, 0);
        if (second) {
            Write32(0x11F000C + 4 * s, p.descriptor[s]);
            Write32(0x11F4118 + 4 * s, 0);
        }
        Write32(0x131003C + 4 * s, p.descriptor[s]);
        if (inPipe) Write32(0x1150114 + 4 * s, 0xC0000000);
    };
    for (uint32_t i = 0; i < n0; ++i) {
        const uint32_t s = order[i];
        take(s, 0, i);
        if (pairCode) {
            p.descriptor[1] = p.descriptor[s];
            p.lumaControl[1] = p.lumaControl[s];
            p.chromaControl[1] = p.chromaControl[s];
            used[1] = true;
            Write32(0x11E0010, p.descriptor[s]);
            if (second) Write32(0x11F0010, p.descriptor[s]);
            Write32(0x1310040, p.descriptor[s]);
        }
        Write32(0x1110134, 0xCEDD3FCE);
        channels(s, 0, i);
    }
    for (uint32_t j = 0; j < n1; ++j) {
        const uint32_t s = order[n0 + j];
        take(s, 1, j);
        channels(s, 1, j);
    }
    for (uint32_t s = 0; s < 4; ++s) Write32(0x111000C + 4 * s, p.descriptor[s]);
    for (uint32_t s = 0; s < 4 && !pairCode; ++s) {
        if (used[s]) continue;
        Write32(0x11E000C + 4 * s, 0);
        Write32(0x11E4118 + 4 * s, 0);
        if (second) {
            Write32(0x11F000C + 4 * s, 0);
            Write32(0x11F4118 + 4 * s, 0);
        }
        Write32(0x131003C + 4 * s, 0);
    }
    if (n0 + n1 == 0) {
        const uint32_t rs = ((ceil32(p.width) * 96 + 63) & ~63u) * ((ceil32(p.height) + 1) >> 1);
        for (uint32_t i = 0; i < 8; ++i) {
            Write32(kResultIn + 0x40 * i, 0);
            Write32(kResultIn + 0x40 * i + 0x10, rs);
        }
    }
}

// The run's first row and height in every stage that walks the rows.
uint32_t CHEVCController::ProgramRunRows(sHevcPipeContext& c) {
    const bool inPipe = !mPipe.lrmeStage, second = mValues.secondEngine != 0;
    const uint32_t s0 = mPipe.rowInit & 0x3FF;
    for (uint32_t r : {0x1110108u, 0x1190108u, 0x11E0108u}) Write32(r, s0);
    if (second) Write32(0x11E0108 + kEngineStep, s0);
    if (inPipe) Write32(0x1150104, s0);
    Write32(0x11902A0, mProg.lowResOptionD);
    const uint32_t old = c.contextHeight;
    const uint32_t h = HevcRunRows(c.contextHeight, mPipe.rowInit, mPipe.picHeightInMb);
    Print("HEVC COMMON:: Adjusting contextHeight in MBs new = %d old = %d, init pos = %d \n", h, old, mPipe.rowInit);
    Write32(0x119010C, h & 0x1FFE);
    if (inPipe) {
        Write32(0x111010C, h & 0x7FE);
        Write32(0x1150108, h & 0x7FE);
    }
    const uint32_t meRows = h & (inPipe ? 0x7FE : 0x1FFE);
    Write32(0x11E010C, meRows);
    if (second) Write32(0x11E010C + kEngineStep, meRows);
    Write32(0x1110114, mPipe.rowInit & 0xFFF);
    Write32(0x1110118, h & 0x1FFE);
    return h;
}

// The source's luma and chroma channels and the in-pipe search's source.
void CHEVCController::ProgramSource(const uint8_t* pic, bool withControls) {
    using namespace hevc_pic;
    const sHevcProgram& p = mProg;
    const bool P = pic[kRcSrcPacked] != 0, inPipe = !mPipe.lrmeStage;
    const uint32_t cf = mValues.chromaFormat;
    const uint32_t luma = P ? get(pic, kPackedLuma) : get(pic, kSrcLuma);
    const uint32_t ox = get(pic, kSrcOffsetX), oy = get(pic, kSrcOffsetY);
    const uint32_t start = ((ox + orvoGet16(pic, kLumaAddX)) & 0xFFFF) | (oy + orvoGet16(pic, kLumaAddY)) << 16;
    Print("HEVC COMMON:: encoder_addr_src_luma:%08x\n", get(pic, kSrcLuma));
    Print("HEVC COMMON:: encoder_addr_src_chroma:%08x\n", get(pic, kSrcChroma));
    Write32(kChLuma + 0x10, luma);
    Write32(kChLuma + 0x14, P ? get(pic, kPackedLumaStride) : get(pic, kSrcLumaStride));
    Write32(kChLuma, (P ? 2u : 0u) | 0x80034005);
    Write32(kChLuma + 0x50, p.lowResOptionE & 3);
    if (inPipe) Write32(0x1120150, p.lowResOptionE & 3);
    Write32(kChLuma + 0x20, start);
    if (mValues.sourceFormatIndex != 0) {
        uint32_t x = 0, y = 0;
        const uint32_t ax = orvoGet16(pic, kChromaAddX), ay = orvoGet16(pic, kChromaAddY);
        if (cf == 3) x = ox + ax, y = oy + ay;
        else if (cf == 2) x = ox / 2 + ax, y = oy + ay;
        else if (cf == 1) x = ox / 2 + ax, y = oy / 2 + ay;
        Write32(kChChroma + 0x10, P ? get(pic, kPackedChroma) : get(pic, kSrcChroma));
        Write32(kChChroma + 0x50, p.lowResOptionE >> 2);
        Write32(kChChroma + 0x14, P ? get(pic, kPackedChromaStride) : get(pic, kSrcChromaStride));
        Write32(kChChroma + 0x20, (x & 0xFFFF) | y << 16);
    }
    if (P) {
        Write32(0x1120018, 0x72005);
        Write32(0x1120024, get(pic, kPackedLumaWord0) & 0x1FFFF);
        Write32(0x1120028, get(pic, kPackedLumaWord1) & 0x1FFFF);
        Write32(0x11200A4, get(pic, kPackedChromaWord0) & 0x1FFFF);
        Write32(0x11200A8, get(pic, kPackedChromaWord1) & 0x1FFFF);
        Write32(0x112001C, get(pic, kSrcLuma));
        Write32(0x112009C, get(pic, kSrcChroma));
    }
    Write32(kChChroma, (P ? 2u : 0u) | (cf != 0) | 0x80034004);
    if (P && cf) Write32(0x1120098, 0x72005);
    const uint32_t F = uint32_t{mValues.packedSource} << 16 | (mValues.pixelFormat & 0xFF) << 8;
    Write32(0x112000C, F);
    Write32(0x112008C, F);
    if (!inPipe) return;
    const uint32_t A = p.altSource;
    Write32(kSearchSrc + 0x0C, A ? (A << 17 | (mValues.altPixelFormat & 0xFF) << 8 | 0x10000) : F);
    Write32(kSearchSrc + 0x10, A ? get(pic, kAltSrc) : luma);
    Write32(kSearchSrc + 0x20, start);
    if (!A) {
        if (P) {
            Write32(kSearchSrc + 0x14, get(pic, kPackedLumaStride));
            Write32(kSearchSrc + 0x24, p.width);
            Write32(kSearchSrc + 0x28, p.height);
            Write32(kSearchSrc + 0x1C, get(pic, kSrcLuma));
        } else {
            Write32(kSearchSrc + 0x14, get(pic, kSrcLumaStride));
        }
    } else {
        Write32(kSearchSrc + 0x14, get(pic, kAltSrcStride));
    }
    Write32(kSearchSrc + 0x18, (P && !A) | 0x72004);
    if (withControls && !mPipe.largeIntraOnly) Write32(kSearchSrc, 0x80034005 | uint32_t{P && !A} << 1);
}

// Override data and statistics, each shifted by the rows before a
// restart run.
void CHEVCController::ProgramOverrideAndStats(bool restart, bool full) {
    const sHevcProgram& p = mProg;
    const uint32_t numCtu = ceil32(mValues.height) * ceil32(mValues.width);
    const uint32_t r0 = (mPipe.rowInit + 1) >> 1;
    const uint32_t perRow = ((((mValues.width + 15) >> 4) + 1) & ~1u) >> 1;  // CTUs a row
    if (p.fwOverride || p.overrideByte) {
        const uint32_t unit = p.overrideByte ? 32 : 384;
        const uint32_t addr = p.fwData + (restart ? r0 * unit * perRow : 0);
        Write32(kOverride + 0x18, unit);
        Write32(kOverride + 0x0C, addr);
        Write32(kOverride + 0x10, (unit * numCtu + 63) & ~63u);
        if (full) Write32(kOverride, kEnable);
        Print("HEVC COMMON:: encoder_addr_fw_data:%08x\n", addr);
        Print("HEVC COMMON:: encoder_addr_fw_data sz:%08x struct size %d\n", (unit * numCtu + 63) & ~63u, unit);
    } else if (full) {
        Write32(kOverride + 0x18, 0x400);
        Write32(kOverride + 0x10, 0x40);
        Write32(kOverride, 0);
    }
    const bool stats = (p.selStats >> 27 & 1) || (p.selStats >> 1 & 1);
    if (stats) {
        const uint32_t size = (numCtu * 0x270 + 63) & ~63u;
        Write32(kStats + 0x0C, p.statsAddr + (restart ? r0 * perRow * 0x270 : 0));
        Write32(kStats + 0x10, size);
        Write32(kStats, kEnable);
        Print("HEVC COMMON:: stats_DMA_addr:%08x\n", p.statsAddr);
        Print("HEVC COMMON:: statsDMABufferSz:%08x\n", size);
    } else if (full) {
        Write32(kStats + 0x10, 0x40);
        Write32(kStats, 0);
    }
}

// The reconstruction's channels (none for a large all-intra picture).
void CHEVCController::ProgramReconstruction(const uint8_t* pic) {
    using namespace hevc_pic;
    const uint32_t cf = mValues.chromaFormat;
    const uint32_t T = uint32_t{mProg.lowResOptionB} << 2 | 0x70001;
    Print("HEVC COMMON:: encoder_addr_dst_luma_msb= 0x%08x lsb = 0x%08x\n", get(pic, kDstLumaMsb),
          get(pic, kDstLumaLsb));
    Print("HEVC COMMON:: encoder_addr_dst_chroma_msb = 0x%08x lsb = 0x%08x\n", get(pic, kDstChromaMsb),
          get(pic, kDstChromaLsb));
    if (mPipe.largeIntraOnly) {
        Write32(kReconLuma + 0x14, T);
        Write32(kReconLuma, 0x30060);
        if (cf) Write32(kReconChroma, 0x60);
        return;
    }
    Write32(kReconLuma + 0x1C, get(pic, kDstLumaLsb));
    Write32(kReconLuma + 0x10, HevcLumaPitch(mProg.width, mValues.bitDepth));
    Write32(kReconLuma + 0x14, T);
    Write32(kReconLuma + 0x0C, get(pic, kDstLumaMsb));
    Write32(kReconLuma, 0x80030061);
    Write32(kReconChroma, (cf != 0) | 0x80030060);
    if (cf) {
        Write32(kReconChroma + 0x1C, get(pic, kDstChromaLsb));
        Write32(kReconChroma + 0x10, HevcChromaPitch(mProg.width, mValues.bitDepth, cf));
        Write32(kReconChroma + 0x14, T);
        Write32(kReconChroma + 0x0C, get(pic, kDstChromaMsb));
    }
}

// Collocated in and out, neighbours, entropy outputs and the low-resolution
// result pointers of the context.
void CHEVCController::ProgramDataChannels(uint32_t ctx, const sHevcPipeContext& c, const uint8_t* pic, bool full) {
    const sHevcProgram& p = mProg;
    const uint32_t init = mPipe.rowInit, W = mValues.width, H = mValues.height;
    const uint32_t ctbs = (W + 31) >> 5;
    const uint32_t o = init == 0 ? 0 : (init >> 1) * ctbs * 32 - 64;
    const uint32_t Z = ((((W + 16) & ~31u) * ((H + 16) >> 5)) + 32) & ~63u;
    const uint32_t colo = get(pic, hevc_pic::kSrcColo);
    const bool isI = orvoGet32(c.slice, hevc_slice::kSliceType) == kSliceI;
    const bool coloUsed = !((isI || !c.slice[hevc_slice::kTemporalMvp]) && p.numFpCpuCand == 0);
    Print("HEVC COMMON:: encoder_addr_src_colo:%08x\n", colo);
    if (coloUsed) {
        Write32(kColoIn + 0x0C, colo + o);
        Write32(kColoIn + 0x10, Z - o);
        if (full) {
            Write32(kColoIn, kEnable);
            Write32(0x119025C, (colo != 0) << 1);
        }
    } else {
        Write32(kColoIn, 0);
    }
    mProg.image[ctx & 1][0] = coloUsed && colo ? 2 : 0;
    Print("HEVC COMMON:: encoder_addr_dst_colo:%08x\n", p.dstColo);
    if (p.dstColo) {
        Write32(kColoOut + 0x0C, p.dstColo + o);
        Write32(kColoOut + 0x10, Z - o);
        if (full) {
            Write32(kColoOut, kEnable);
            Write32(kColoOut + 0x18, 0);
        }
    } else if (full) {
        Write32(kColoOut + 0x10, 0x40);
        Write32(kColoOut, 0);
    }
    Print("HEVC COMMON:: encoder_addr_src_nbr_info:%08x\n", p.nbrInfo);
    Print("HEVC COMMON:: encoder_addr_src_nbr_pixels:%08x\n", p.nbrPixels);
    Print("HEVC COMMON:: encoder_addr_dst_nbr_info:%08x\n", p.nbrInfo);
    Print("HEVC COMMON:: encoder_addr_dst_nbr_pixels:%08x\n", p.nbrPixels);
    Write32(kNbrInfoIn + 0x0C, p.nbrInfo);
    Write32(kNbrPixIn + 0x0C, p.nbrPixels);
    Write32(kNbrInfoOut + 0x0C, p.nbrInfo);
    Write32(kNbrPixOut + 0x0C, p.nbrPixels);
    for (uint32_t b : {kNbrInfoIn, kNbrInfoOut, kNbrPixIn, kNbrPixOut}) {
        Write32(b + 0x10, 0);
        if (full) Write32(b, mPipe.picHeightInMb < 5 ? 0 : kEnable);
    }
    if (full) {
        Write32(0x11304E8, 0);
        Write32(0x1130528, 0);
    }
    const uint32_t k = ctx & 1;
    Print("HEVC COMMON:: encoder_addr_entropy[%d][%d]:%08x\n", k, 0, p.entropy[k][0]);
    Print("HEVC COMMON:: encoder_addr_entropy[%d][%d]:%08x\n", k, 1, p.entropy[k][1]);
    Write32(kEntropyOut0 + 0x0C, p.entropy[k][0]);
    Write32(kEntropyOut0 + 0x10, p.entropyLength[k][0]);
    Write32(kEntropyOut1 + 0x0C, p.entropy[k][1]);
    Write32(kEntropyOut1 + 0x10, p.entropyLength[k][1]);
    if (full) {
        Write32(kEntropyOut0, kEnable);
        Write32(kEntropyOut1, kEnable);
    }
    for (uint32_t r : {0x11304D4u, 0x11304DCu, 0x1130514u, 0x113051Cu, 0x11209D4u, 0x1120A14u}) Write32(r + 4 * k, 0);
    for (uint32_t i = 0; i < 8; ++i) {
        Write32(0x11206D4 + 0x40 * i + 4 * k, mPipe.lrmeStage ? mLrme.results[mPipe.pictures & 3][i] : 0);
        Write32(0x11206DC + 0x40 * i + 4 * k, 0);
        if (!mPipe.lrmeStage) {
            Write32(0x1130054 + 0x40 * i + 4 * k, 0);
            Write32(0x113005C + 0x40 * i + 4 * k, 0);
        }
    }
}

// The low-resolution result channels' addresses and sizes.
void CHEVCController::ProgramLowResResults(bool full) {
    const sHevcProgram& p = mProg;
    const uint32_t rs = ((ceil32(p.width) * 96 + 63) & ~63u) * ((ceil32(p.height) + 1) >> 1);
    for (uint32_t i = 0; i < 8; ++i) {
        Print("HEVC COMMON:: low_res_results_addr[%d]:%08x\n", i, p.lowResResults[i]);
        if (p.lowResResults[i]) Write32(0x11206CC + 0x40 * i, p.lowResResults[i]);
        if (full) Write32(0x11206D0 + 0x40 * i, rs);
        if (mPipe.lrmeStage) continue;
        if (p.lowResResults[i]) Write32(0x113004C + 0x40 * i, p.lowResResults[i]);
        if (full) {
            Write32(0x1130050 + 0x40 * i, rs);
            Write32(0x1130064 + 0x40 * i, 0);
        }
    }
    if (full)
        for (uint32_t i = 0; i < 8; ++i) Write32(kResultIn + 0x40 * i, 0);
}

// Weighted prediction of every slot in use.
void CHEVCController::ProgramWeights(const uint8_t* sh) {
    using namespace hevc_slice;
    constexpr uint32_t kLumaWeightL0 = 495, kLumaWeightL1 = 511, kChromaWeightL0 = 559, kChromaWeightL1 = 591,
                       kChromaOffsetL0 = 623, kChromaOffsetL1 = 687;
    const uint32_t denom = sh[kLumaDenom];
    Write32(0x1310034, mPps[hevc_pps::kWeightedPred] | uint32_t{mPps[hevc_pps::kWeightedBipred]} << 1 |
                           (denom & 7) << 8 |
                           (static_cast<uint32_t>(static_cast<int8_t>(sh[kDeltaChromaDenom])) & 0xF) << 12);
    for (uint32_t d = 0; d < 4; ++d) {
        const uint32_t desc = mProg.descriptor[d];
        if (!(desc & 0x80000000u)) continue;
        const uint32_t l = desc & 1, i = (desc >> 16) & 0xF;
        // The absolute weights and offsets the firmware works with (the
        // deltas the header carries follow from them).
        const int32_t w = static_cast<int8_t>(sh[(l ? kLumaWeightL1 : kLumaWeightL0) + i]);
        const int32_t o = static_cast<int8_t>(sh[(l ? kLumaOffsetL1 : kLumaOffsetL0) + i]);
        int32_t cw[2], co[2];
        for (uint32_t k = 0; k < 2; ++k) {
            cw[k] = static_cast<int8_t>(sh[(l ? kChromaWeightL1 : kChromaWeightL0) + 2 * i + k]);
            co[k] = static_cast<int16_t>(orvoGet16(sh, (l ? kChromaOffsetL1 : kChromaOffsetL0) + 4 * i + 2 * k));
        }
        Write32(0x13100D8 + 12 * d, (static_cast<uint32_t>(o) << 16 & 0x3FF0000u) | (static_cast<uint32_t>(w) & 0xFF));
        Write32(0x13100DC + 12 * d, (static_cast<uint32_t>(cw[0]) & 0xFF) | (static_cast<uint32_t>(co[0]) & 0x3FF)
                                                                                << 16);
        Write32(0x13100E0 + 12 * d, (static_cast<uint32_t>(cw[1]) & 0xFF) | (static_cast<uint32_t>(co[1]) & 0x3FF)
                                                                                << 16);
        const sHevcInverseWeight v = HevcInverseWeight(w, o, denom);
        Write32(0x11905D4 + 0x100 * d, v.m);
        Write32(0x1330208 + 4 * d, v.k);
        if (!mPipe.lrmeStage) Write32(0x1150124 + 4 * d, v.m);
    }
}

// The picture page, each word kept in the context's image.
void CHEVCController::ProgramPicturePage(uint32_t ctx, const uint8_t* sh) {
    using namespace hevc_slice;
    uint32_t* img = mProg.image[ctx & 1];
    auto page = [&](uint32_t j, uint32_t v) {
        img[j] = v;
        Write32(0x1310000 + 4 * j, v);
    };
    const uint32_t code = static_cast<uint32_t>(mPipe.search.current) & 7;
    page(0, img[0] | (mPipe.idrPeriod != 0) << 2 | 1 << 4 | code << 12);
    Print("HEVC PIPE:: sps->pic_width_in_luma_samples %d sps->pic_height_in_luma_samples %d\n", mValues.width,
          mValues.height);
    page(1, picSizeWord(mValues.width, mValues.height, false));
    Print("HEVC PIPE:: PicSizeInMbs.all %x\n", img[1]);
    const uint32_t dl = orvoGet32(mSps, hevc_sps::kBitDepthLuma), dc = orvoGet32(mSps, hevc_sps::kBitDepthChroma);
    Print("HEVC PIPE:: sps->bit_depth_luma_minus8 %d sps->bit_depth_chroma_minus8 %d\n", dl, dc);
    page(2, (dl & 0xF) | (dc & 0xF) << 4);
    Print("HEVC PIPE:: BitDepth.all %x\n", img[2]);
    page(3, mValues.imageWord3);
    Print("HEVC PIPE:: SPS.all %x\n", img[3]);
    // Chroma QP offsets of the slice's PPS; an id none of the stream's
    // sets carries (index past them) programs 0.
    const uint32_t k = mProg.ppsIndex;
    auto offset = [&](uint32_t at) {
        if (k >= orvo_init::kMaxPpsQpOffsets) return 0u;
        const uint32_t v = orvoGet32(mPps, at + 4 * k);
        return v == 0xCDCDCDCDu ? 0u : v & 0x1F;
    };
    uint32_t w4 = mValues.imageWord4 & ~0x1F1Fu;
    w4 |= offset(hevc_pps::kCbQpOffset) | offset(hevc_pps::kCrQpOffset) << 8;
    page(4, w4);
    Print("HEVC PIPE:: PPS.all %x\n", w4);
    for (uint32_t n = 0; n < 6; ++n)
        Write32(0x1310014 + 4 * n, (orvoGet32(mPps, hevc_pps::kCbQpOffsetList + 4 * n) & 0x1F) |
                                       (orvoGet32(mPps, hevc_pps::kCrQpOffsetList + 4 * n) & 0x1F) << 8);
    const uint32_t w11 = sh[kDependent] | (orvoGet32(sh, kSliceType) & 3) << 1 | uint32_t{sh[kTemporalMvp]} << 3 |
                         uint32_t{sh[kSaoLuma]} << 4 | uint32_t{sh[kSaoChroma]} << 5 | uint32_t{sh[kMvdL1Zero]} << 6 |
                         uint32_t{mPps[hevc_pps::kSignHiding]} << 7 | uint32_t{sh[kCabacInit]} << 8 |
                         uint32_t{sh[kCollocatedFromL0]} << 9 | (orvoGet32(sh, kFiveMinusMaxMerge) & 7) << 10 |
                         uint32_t{sh[kCuChromaQpOffset]} << 13;
    page(11, w11);
    Print("HEVC PIPE:: SliceHeader.all %x\n", w11);
    Write32(0x1310030, (orvoGet32(sh, kNumRefIdxL0) & 0xF) | (orvoGet32(sh, kNumRefIdxL1) & 0xF) << 4 |
                           (orvoGet32(sh, kCollocatedRefIdx) & 0xF) << 16);
    Write32(0x1310038, mPipe.qp & 0x3Fu);
    for (uint32_t n = 0; n < 35; ++n) Write32(0x131004C + 4 * n, img[19 + n]);
}

// Lambda modulation: the tables once, the per-reference switch for at
// most the four reference sets the mode decision has.
void CHEVCController::ProgramLambdaModulation() {
    static constexpr uint16_t kMeLambdaMod[64] = {
        13,  13,  13,   13,   13,   13,   13,   13,   13,   13,   13,   13,   13,   15,   16,   18,
        21,  23,  26,   29,   33,   37,   41,   46,   52,   58,   66,   74,   83,   93,   104,  117,
        131, 147, 165,  185,  208,  233,  262,  294,  330,  371,  416,  467,  524,  588,  660,  741,
        832, 934, 1048, 1176, 1321, 1482, 1664, 1868, 2096, 2353, 2641, 2965, 3328, 3735, 4193, 4706};
    const uint32_t refs = mProg.maxRefFrames > 4 ? 4 : mProg.maxRefFrames;
    if (!mProg.lambdaMod) {
        Write32(0x1330948, 0);
        for (uint32_t n = 0; n < refs; ++n) Write32(0x11905E4 + 0x100 * n, 0);
        return;
    }
    if (!mProg.lambdaTablesWritten) {
        mProg.lambdaTablesWritten = 1;
        for (uint32_t q = 0; q < 64; ++q) {
            Write32(0x133095C + 4 * q, HevcMdLambdaSse(0, q) & 0xFFFFF);
            Write32(0x1330A5C + 4 * q, HevcMdLambdaSad(0, q));
            Write32(0x11902B4 + 4 * q, kMeLambdaMod[q] & 0x3FFFu);
        }
    }
    if (!mPipe.fixedPRps)
        for (uint32_t n = 0; n < refs; ++n) Write32(0x11905E4 + 0x100 * n, (mProg.qpModLambdaFlags >> 2) & 1);
}

void CHEVCController::setPipe(uint32_t ctx, uint32_t secondContext, const uint8_t* pic) {
    Print("+ CHEVCController::SetPipe\n");
    sHevcPipeContext& c = *mPipe.ctx[ctx];
    sHevcProgram& p = mProg;
    const bool inPipe = !mPipe.lrmeStage, second = mValues.secondEngine != 0, restart = c.restart != 0;
    const uint8_t* sh = c.slice;
    Write32(0x1110150, 1);
    if (inPipe) Write32(0x1150174, 1);
    for (const Fifo& f : kFifos) {
        Write32(f.base + 4, f.a);
        Write32(f.base + 8, f.b);
    }
    Write32(kReconLuma + 4, 0x1000000);
    Write32(kReconLuma + 8, 0x480030);
    Write32(kReconLuma + 0x18, 0x780008);
    Write32(kReconChroma + 4, 0x1000000);
    Write32(kReconChroma + 8, 0x800060);
    Write32(kReconChroma + 0x18, 0xE00008);
    if (mPipe.fastSim) {
        const uint32_t v = orvo::Read32(0x1110128);
        Write32(0x1110128, (v & ~2u) | (ctx & 1) << 1);
    }
    ProgramNeighbourRows(restart);
    const uint32_t sliceType = orvoGet32(sh, hevc_slice::kSliceType);
    const uint32_t deep = orvoGet32(mSps, hevc_sps::kBitDepthLuma) != 0,
                   deepC = orvoGet32(mSps, hevc_sps::kBitDepthChroma) != 0;
    const uint32_t code = mPipe.search.current == 7 ? 0 : static_cast<uint32_t>(mPipe.search.current) & 7;
    Write32(0x1110000, 1 | deep << 1 | deepC << 2 | uint32_t{mValues.widePicture} << 4 | 0x40 | (sliceType & 3) << 8 |
                           (mValues.chromaFormat & 3) << 10 | code << 12);
    const uint32_t size = picSizeWord(mValues.width, mValues.height, false);
    Write32(0x1110004, size);
    if (inPipe) Write32(0x1110008, picSizeWord(mValues.width, mValues.height, true));
    Print("HEVC COMMON:: slice->num_ref_idx_l0_active_minus1 %d slice->num_ref_idx_l1_active_minus1 %d\n",
          orvoGet32(sh, hevc_slice::kNumRefIdxL0), orvoGet32(sh, hevc_slice::kNumRefIdxL1));
    for (uint32_t s = 0; s < 4; ++s) {
        p.descriptor[s] = p.keepLowRes ? p.descriptor[s] & 0x1FF00000u : 0;
        p.lumaControl[s] = p.chromaControl[s] = 0x80000000u;
    }
    Write32(0x11E0004, size);
    if (second) Write32(0x11F0004, size);
    if (inPipe) {
        Write32(0x11E0008, size);
        if (second) Write32(0x11F0008, size);
        Write32(0x115010C, size);
    }
    ProgramLowResResults(true);
    ProgramReferences(c, pic);
    Write32(0x1190268, (mPipe.qp & 0x3Fu) << 20 | (orvoGet32(sh, hevc_slice::kNumRefIdxL0) & 0xF) << 4 |
                           (orvoGet32(sh, hevc_slice::kNumRefIdxL1) & 0xF) << 8);
    ProgramRunRows(c);
    ProgramSource(pic, true);
    ProgramOverrideAndStats(restart, true);
    if (!mPipe.fixedPRps) p.ppsIndex = HevcPpsIndex(p.ppsIds, p.numPps, orvoGet32(sh, hevc_slice::kPpsId));
    if (mPipe.fastSim) {
        Write32(0x133054C, 0);
        Write32(0x1330550, 0);
    }
    if (mPipe.fastSim || !(mPipe.paramReuse && c.contextHeight >= mPipe.picHeightInMb)) SetStageParams(ctx, c);
    ProgramReconstruction(pic);
    Write32(kEntropyOut0 + 4, 0x1300010);
    Write32(kEntropyOut0 + 8, 0x3090004);
    Write32(kEntropyOut1 + 4, 0x1400010);
    Write32(kEntropyOut1 + 8, 0x30D0004);
    if (inPipe) {
        Write32(kSearchSrc + 4, 0x20000C0);
        Write32(kSearchSrc + 8, 0x18000C0);
        ProgramLowResCopy(pic, true);
    }
    for (uint32_t i = 0; i < 8; ++i) {
        Write32(kResultIn + 0x40 * i + 4, (0x2C0 + 0x10 * i) << 16 | 0x10);
        Write32(kResultIn + 0x40 * i + 8, (0x27C + 4 * i) << 16 | 4);
        if (!inPipe) continue;
        Write32(kResultOut + 0x40 * i + 4, (8 * (i + 1)) << 16 | 8);
        Write32(kResultOut + 0x40 * i + 8, (0x2D6 + 4 * i) << 16 | 4);
    }
    ProgramDataChannels(ctx, c, pic, true);
    if (inPipe) {
        static constexpr uint32_t kLowResRefFifo[4] = {0x240000F, 0x24F000F, 0x25E000F, 0x26D000F};
        for (uint32_t s = 0; s < 4; ++s) Write32(kRefLowRes + 0x40 * s + 8, kLowResRefFifo[s]);
    }
    Write32(0x119026C, 0);
    ProgramWeights(sh);
    // Global motion of the stage's search, for each set it found.
    if (!inPipe && p.keepLowRes) {
        const bool valid[2] = {(p.descriptor[0] & 0x80000000u) != 0, (p.descriptor[1] & 0x80000000u) != 0};
        OrvoProgramGlobalMv(mLrme.motion, valid, mValues.secondEngine != 0);
    }
    if (mPipe.fastSim && !p.fwOverride && !p.overrideByte) orvo::SetBits(0x1170284, 2);
    ProgramPicturePage(ctx, sh);
    if (inPipe) {
        const uint32_t v = orvo::Read32(0x1110138);
        Write32(0x1110138, (v & ~2u) | (mPipe.largeIntraOnly ? 0u : 2u));
    }
    orvo::SetBits(0x1110138, 0x20);
    Write32(0x1350200, 3);
    const uint32_t m = mPipe.largeIntraOnly ? 1 : mPipe.lrmeStage;
    Write32(0x1110120, (ctx & 1) << 2 | (secondContext & 1) << 1 | m << 3 | 1);
    StartStagesMcpus(c);
    ProgramLambdaModulation();
    Kick(ctx, sliceType, true);
    Print("- CHEVCController::SetPipe\n");
}

// The stages' parameter pages: mode decision, motion search,
// reconstruction and (with a reconstruction) the loop filter.
void CHEVCController::SetStageParams(uint32_t ctx, const sHevcPipeContext& c) {
    const sHevcStageInputs in = StageInputs(c);
    SetMdFwParams(in);
    SetMeFwParams(in, ctx);
    SetRcrFwParams(in);
    if (!mPipe.largeIntraOnly) SetBefFwParams(c, in);
}

void CHEVCController::ProgramNeighbourRows(bool restart) {
    const uint32_t ctbs = (mValues.width + 31) >> 5, r = mPipe.rowInit >> 2, px = mValues.nbrPixelBytes;
    const bool on = restart && r > 0;
    Write32(0x1120A94, on ? ctbs * 0xC0 : 0);
    Write32(0x1120A98, on ? ctbs * (r - 1) * 0xC0 : 0);
    Write32(0x1120AD4, on ? px * ctbs : 0);
    Write32(0x1120AD8, on ? px * ctbs * (r - 1) : 0);
    Write32(0x1130614, on ? ctbs * 0xC0 : 0);
    Write32(0x1130618, on ? ctbs * r * 0xC0 : 0);
    Write32(0x1130654, on ? px * ctbs : 0);
    Write32(0x1130658, on ? r * ctbs * px : 0);
}

void CHEVCController::ProgramLowResCopy(const uint8_t* pic, bool withControl) {
    const uint32_t addr = get(pic, hevc_pic::kLowResScaled);
    Print("HEVC COMMON:: low_res_scaled_luma_addr :%08x\n", addr);
    Write32(kLowResCopy + 0x0C, addr + (mPipe.rowInit >> 2) * (((((mProg.width + 31) >> 4) & ~1u) + 3) >> 2) * 0x100);
    Write32(kLowResCopy + 0x10, HevcLowResPitch(mProg.width));
    if (withControl && !mPipe.largeIntraOnly) {
        Write32(kLowResCopy, kEnable);
        Write32(kLowResCopy + 0x1C, 0);
    }
}

// The micro-CPUs' blocks (on the fast simulation their six control words
// go at once), or the stages' own start without them.
void CHEVCController::StartStagesMcpus(const sHevcPipeContext& c) {
    if (mPipe.useMcpu) {
        ConfigureMCPUs(c);
        if (mPipe.fastSim)
            for (uint32_t r : {0x1410008u, 0x1430008u, 0x14F0008u, 0x1510008u, 0x1530008u, 0x1550008u}) Write32(r, 1);
    } else {
        ConfigureNoMCPUs(c);
        if (!mPipe.fastSim) Write32(0x1190100, 3);
    }
}

// The motion search's engines (not for an I slice), then the pipe.
void CHEVCController::Kick(uint32_t ctx, uint32_t sliceType, bool full) {
    const bool second = mValues.secondEngine != 0;
    if (sliceType != kSliceI) {
        if (full)
            for (uint32_t r : {0x11E0104u, 0x11E4110u, 0x11E8110u}) {
                Write32(r, 1);
                if (second) Write32(r + kEngineStep, 1);
            }
        for (uint32_t r : {0x11E0100u, 0x11E4100u, 0x11E8100u}) {
            Write32(r, 3);
            if (second) Write32(r + kEngineStep, 3);
        }
    }
    if (!mPipe.largeIntraOnly && !mPipe.lrmeStage) {
        Write32(0x111011C, (ctx & 1) << 1 | 1);
        Write32(0x1150100, 3);
    }
}

void CHEVCController::setPipe4PFrame(uint32_t ctx, uint32_t secondContext, const uint8_t* pic) {
    Print("+ CHEVCController::setPipe4PFrame\n");
    sHevcPipeContext& c = *mPipe.ctx[ctx];
    const bool inPipe = !mPipe.lrmeStage;
    const uint32_t m = mPipe.largeIntraOnly ? 1 : mPipe.lrmeStage;
    Write32(0x1110120, (secondContext & 1) << 1 | (ctx & 1) << 2 | m << 3);
    ProgramNeighbourRows(false);
    ProgramLowResResults(false);
    const uint32_t cf = mValues.chromaFormat;
    const uint32_t LP = HevcLumaPitch(mProg.width, mValues.bitDepth),
                   CP = HevcChromaPitch(mProg.width, mValues.bitDepth, cf);
    const uint32_t l0 = mPipe.search.l0 > 4 ? 4 : mPipe.search.l0;
    const bool pairCode = mPipe.search.current == 4 || mPipe.search.current == 5;
    for (uint32_t i = 0; i < l0; ++i) {
        const uint8_t* a = pic + hevc_pic::kRefAddr + 4 * i;
        auto luma = [&](uint32_t L) {
            Write32(L + 0x10, get(a, 16));
            Write32(L + 0x08, LP);
            Write32(L + 0x04, get(a, 0));
            Write32(L + 0x0C, 0x72005);
        };
        luma(kRefLuma + 0x40 * i);
        if (pairCode) luma(kRefLuma + 0x40);
        const uint32_t C = kRefChroma + 0x40 * i;
        if (cf) Write32(C + 0x10, get(a, 48));
        Write32(C + 0x0C, (cf != 0) | 0x72004);
        Write32(C + 0x04, get(a, 32));
        Write32(C + 0x08, CP);
        Write32(C, (cf != 0) | 0x80037F04);
        if (inPipe) {
            Write32(kRefLowRes + 0x40 * i + 0x0C, get(a, 64));
            Write32(kRefLowRes + 0x40 * i + 0x10, HevcLowResPitch(mProg.width));
        }
    }
    const uint8_t* sh = c.slice;
    Write32(0x1190268, (mPipe.qp & 0x3Fu) << 20 | (orvoGet32(sh, hevc_slice::kNumRefIdxL0) & 0xF) << 4 |
                           (orvoGet32(sh, hevc_slice::kNumRefIdxL1) & 0xF) << 8);
    ProgramRunRows(c);
    ProgramSource(pic, true);
    ProgramOverrideAndStats(false, false);
    SetStageParams(ctx, c);
    if (!mPipe.largeIntraOnly) ProgramReconstruction(pic);
    if (inPipe) ProgramLowResCopy(pic, false);
    ProgramDataChannels(ctx, c, pic, false);
    Write32(0x1310038, mPipe.qp & 0x3Fu);
    Write32(0x1350200, 3);
    Write32(0x1110120, (ctx & 1) << 2 | (secondContext & 1) << 1 | m << 3 | 1);
    StartStagesMcpus(c);
    Kick(ctx, orvoGet32(sh, hevc_slice::kSliceType), false);
    Print("- CHEVCController::setPipe4PFrame\n");
}

// The reduced programming: a P picture after a P picture of the same
// client, mode and parameters, in one run, without a stage of its own.
bool CHEVCController::PFastPath(const sHevcPipeContext& c, const uint8_t* pic, bool sameClient) {
    const uint32_t type = orvoGet32(c.frameInfo, kFiFrameType), coding = orvoGet32(pic, 4 + 1788);
    const bool fast = !mPipe.fastSim && pic[3024] && type == 1 && mPrevFrameType == 1 &&
                      orvoGet32(pic + kFrameInfo, kHierarchicalMode) == 2 && mPipe.search.l0 == mPrevL0 && !c.restart &&
                      sameClient && !mPipe.lrmeStage && coding == mPrevCodingType && mPipe.search.current != 7 &&
                      !mProg.keepLowRes;
    mPrevFrameType = type;
    mPrevCodingType = coding;
    mPrevL0 = mPipe.search.l0;
    return fast;
}

void CHEVCController::SetUpProgram(const uint8_t* vp) {
    using namespace hevc_program_vp;
    sHevcProgram& p = mProg;
    p.width = orvoGet32(vp, hevc_program_vp::kWidth);
    p.height = orvoGet32(vp, hevc_program_vp::kHeight);
    for (uint32_t i = 0; i < 5; ++i) {
        p.outputs[i] = orvoGet32(vp, kOutputs + 4 * i);
        p.outputSizes[i] = orvoGet32(vp, kOutputSizes + 4 * i);
    }
    for (uint32_t i = 0; i < 4; ++i) p.entropySizes[i] = orvoGet32(vp, kEntropySizes + 4 * i);
    p.tempBuffers[0] = orvoGet32(vp, kTempBuffers);
    p.tempBuffers[1] = orvoGet32(vp, kTempBuffers + 4);
    p.tempSize = orvoGet32(vp, kTempSize);
    p.selStats = orvoGet32(vp, kSelStats);
    p.fwOverride = vp[kFwOverride];
    p.numFpCpuCand = orvoGet32(vp, kNumFpCpuCand);
    p.maxRefFrames = orvoGet32(vp, kMaxRefFrames);
    p.lowResOptionB = vp[kLowResOptionB];
    p.lowResOptionD = vp[kLowResOptionD];
    p.lowResOptionE = orvoGet16(vp, kLowResOptionE);
    p.altSource = vp[kAltSource];
    p.lambdaMod = vp[kLambdaMod];
    p.qpModLambdaFlags = orvoGet32(vp, kQpModLambdaFlags);
    p.stitching = vp[kStitching];
    p.numPps = orvoGet32(vp, orvo_init::kNumPps);
    for (uint32_t i = 0; i < 9; ++i) p.ppsIds[i] = orvoGet32(vp, orvo_init::kPpsIds + 4 * i);
    p.ppsIndex = 0;
    p.qpMod = vp[11408];
    p.externalQp = vp[11371];
    p.noBipred = vp[11143];
    p.disableIntra = vp[11139];
    p.lowResStatMode = vp[11353];
    p.mdParamOption = orvoGet32(vp, 11216) & 0xFFFF;
    p.skipMode = orvoGet16(vp, 11152);
    p.meFullPelLambda = orvoGet32(vp, 11448);
    p.meSubPelLambda = orvoGet32(vp, 11452);
    p.meLowResLambda = orvoGet32(vp, 11456);
    p.inputBitDepth = vp[11200];
    p.saoEnable = orvoGet32(vp, 11184);
    p.saoOffsetLuma = orvoGet32(vp, 11188);
    p.saoOffsetChroma = orvoGet32(vp, 11192);
    p.saoEoBo = orvoGet32(vp, 11196);
    for (uint32_t i = 0; i < 15; ++i) p.paramBlock[i] = orvoGet32(vp, 11232 + 4 * i);
    p.perMbLumaVar = (p.selStats >> 27) & 1;
    const uint32_t ox = orvoGet32(vp, 11168), oy = orvoGet32(vp, 11172), vw = orvoGet32(vp, 11176),
                   vh = orvoGet32(vp, 11180);
    p.visibleDiffers = ox || oy || (vw && vw != p.width) || (vh && vh != p.height);
    p.visibleX = ox;
    p.visibleY = oy;
    p.visibleWidth = vw;
    p.visibleHeight = vh;
    p.maxMvs = orvoGet32(vp, 16);
    p.skipThreshold = vp[11142];
    p.qpModChroma = vp[11409];
    p.mbInputCtrl = vp[13];
    p.qpModOptionA = vp[11411];
    p.qpModOptionB = vp[11412];
    p.qpModOptionC = vp[11413];
    p.flatArea = vp[11419];
    p.flatAreaOptionA = vp[11420];
    p.perceptual = vp[11421];
    p.hevcOption = orvoGet32(vp, 11220);
    p.sourceFormat = orvoGet32(vp, 11344);
    p.hwVersion = orvo::Read32(0x1110100);
}
