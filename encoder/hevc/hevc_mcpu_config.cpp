// The HEVC micro-CPUs' per-picture blocks as far as the slice layout and
// the QP (the MbInput and Seb5 blocks; the other blocks cleared), and the
// statistics the pipe's run leaves in their data memories: block counts,
// SATD sums and bits into the coded-data header, the luma variance sum.
#include <string.h>

#include <initializer_list>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "encoder/hardware/mapped_memory.h"
#include "framework/log/logger.h"

using orvo::Read32;
using orvo::Write32;
using namespace hevc_encode_cmd;

namespace {
constexpr uint32_t kMbInput = 0x1408000, kMotionEst = 0x1428000, kMd5 = 0x14E8000, kRcr5 = 0x1508000,
                   kBef5 = 0x1528000, kSeb5 = 0x1548000;
void copyBlock(uint32_t base, const uint8_t* block, uint32_t bytes) {
    for (uint32_t i = 0; i + 4 <= bytes; i += 4) Write32(base + i, orvoGet32(block, i));
}
}  // namespace

void CHEVCController::ConfigureMCPUs(const sHevcPipeContext& c) {
    Print("+ CHEVCController::ConfigureMCPUs\n");
    uint32_t slices = mPipe.sliceCount;
    if (c.restart) {
        Print("insert a new slice @ %d for restart\n", mPipe.rowInit);
        ++slices;
    }
    const bool many = slices >= 2;
    uint8_t mb[720] = {}, seb[368] = {}, zero[2060] = {};
    if (!mPipe.fastSim) {
        for (uint32_t r : {0x1170290u, 0x11903C0u, 0x1330B74u, 0x1350238u, 0x1370A04u, 0x1390274u, 0x13D034Cu})
            Write32(r, 1);
        Write32(0x13F0528, 0);
        Write32(0x13F0928, 0);
    }
    if (mPipe.fastSim || many) {
        memcpy(mb + 464, c.slice + kSliceRowMap, 256);
        Print("======= slice per frame = %d, slices_map_rows[255] = %d \n", slices, c.slice[kSliceRowMap + 255]);
    }
    orvoPut32(mb, 460, slices);
    orvoPut32(mb, 8, orvoGet32(c.slice, kCtusPerSlice));
    Print("mbinputMem.sliceInsertionCtuNum %d\n", orvoGet32(c.slice, kCtusPerSlice));
    orvoPut32(mb, 116, mPipe.qp);
    orvoPut32(mb, 120, orvoGet32(mPps, hevc_pps::kDiffCuQpDeltaDepth));
    orvoPut32(seb, 20, (mValues.height + 7) / 8);
    orvoPut32(seb, 24, (mValues.width + 7) / 8);
    orvoPut32(seb, 56, orvoGet32(c.slice, kCtusPerSlice));
    orvoPut32(seb, 60, orvoGet32(c.slice, kSliceRowMapInUse));
    orvoPut32(seb, 64, orvoGet32(c.slice, kRowsPerSlice));
    orvoPut32(seb, 68, Read32(0x1110118));
    orvoPut32(seb, 72, Read32(0x1110114));
    orvoPut32(seb, 108, slices);
    if (many) memcpy(seb + 112, c.slice + kSliceRowMap, 256);
    copyBlock(kMbInput, mb, many ? 720 : 464);
    copyBlock(kMotionEst, zero, 1064);
    copyBlock(kMd5, zero, 72);
    copyBlock(kRcr5, zero, 68);
    copyBlock(kBef5, zero, 2060);
    copyBlock(kSeb5, seb, many ? 368 : 112);
    Print("- CHEVCController::ConfigureMCPUs\n");
}

// The run's statistics into the picture's coded-data header.
void CHEVCController::CollectDataFromCpus() {
    const uint32_t ctx = mPipe.lastContext[0] & 1;
    const sHevcPipeContext* c = mPipe.ctx[ctx];
    if (!c) return;
    MappedMemory m(c->codedDataHdr, kCodedDataHdrBytes);
    auto* hdr = m.Mapped() && c->codedDataHdr ? reinterpret_cast<uint8_t*>(m.HwToTarget(c->codedDataHdr)) : nullptr;
    Print("+ CHEVCController::hevcCollectDataFromCpus pipe_context_id %d coded_data_hdr 0x%llx\n", ctx,
          static_cast<unsigned long long>(c->codedDataHdr));
    const uint32_t la = mCommon.lookAheadPassRcIndex & 1;
    mPipe.varSum[la] += Read32(kMbInput + 0x0C);
    const uint32_t blocks = mValues.blockWidth * mPipe.picHeightInMb;
    Print("VarSum %d VarMax %d VarMin %d\n", mPipe.varSum[la], 0, 0);
    uint32_t seb[28];
    for (uint32_t i = 0; i < 28; ++i) seb[i] = Read32(kSeb5 + 4 * i);
    Print("Droppable P Measure: residualBits = %d, intraCount = %d\n", seb[1], seb[9]);
    if (mPipe.rcFlag) {
        mStats.complexitySumA += seb[7];
        mStats.complexitySumB += seb[8];
        if (mPipe.useCavlcBits) mStats.bitsFromCAVLC += seb[1] + seb[0];
    }
    if (!hdr) return;
    auto add = [&](uint32_t at, uint32_t v) { orvoPut32(hdr, at, orvoGet32(hdr, at) + v); };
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
    Print("- CHEVCController::hevcCollectDataFromCpus\n");
}
