// The HEVC controller's pipe start, as far as the picture's take-over into
// its pipe context and what it derives for the pipe: regions of
// interest, slice count, search code and the low-resolution buffers'
// alignment. A refused RPS block marks the context's picture failed.
#include <string.h>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/flow/cmd_information.h"
#include "encoder/flow/orvo_commands.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

using namespace hevc_encode_cmd;

namespace {
constexpr uint32_t kTransferPq = 18;
}  // namespace

void CHEVCController::TakeRegions(const uint8_t* cmd) {
    const uint32_t W = orvoGet32(mSps, hevc_sps::kWidth), H = orvoGet32(mSps, hevc_sps::kHeight);
    const bool grow = orvoGet32(mSps, hevc_sps::kBitDepthLuma) != 0 &&
                      orvoGet32(mSps, hevc_sps::kTransfer) == kTransferPq && !mPipe.fixedPRps;
    mPipe.numRects = HevcTakeRegions(cmd + kPicParams + kFrameInfo, W, H, grow, mPipe.rects, mPipe.blocks);
}

int CHEVCController::ProcessPipeStart(void* request) {
    auto* info = static_cast<sCmdInformation*>(request);
    const uint32_t ctx = info ? info->contextId[0] & 1 : 0;
    Print(" + CHEVCController::ProcessPipeStart thread :%ld pipe_context_id %d\n", OrvoTaskId(), ctx);
    if (!info || !info->payload || !mSps) {
        CLogger::Print("ORVO ERROR: pipe start without a command or a sequence\n");
        return 0;
    }
    if (!mPipe.ctx[ctx]) {
        mPipe.ctx[ctx] = static_cast<sHevcPipeContext*>(_ruzMalloc(sizeof(sHevcPipeContext)));
        if (!mPipe.ctx[ctx]) {
            CLogger::Print("ORVO ERROR: no memory for pipe context %u\n", ctx);
            return 0;
        }
        memset(mPipe.ctx[ctx], 0, sizeof(sHevcPipeContext));
    }
    sHevcPipeContext& c = *mPipe.ctx[ctx];
    const auto* cmd = static_cast<const uint8_t*>(info->payload);
    const uint32_t W = orvoGet32(mSps, hevc_sps::kWidth), H = orvoGet32(mSps, hevc_sps::kHeight);
    if (HevcTakePicture(c, cmd, mRps, mPipe.rowInit, H > 8192, mPipe.sliceCount, static_cast<uint16_t>(info->temporalId),
                        static_cast<uint16_t>(info->layerId)) &&
        !c.restart) {
        TakeRegions(cmd);
        mPipe.search = HevcSearchStart(mPipe.searchRange, (c.slice[hevc_slice::kNumRefIdxL0] + 1u) & 0xFF,
                                       (c.slice[hevc_slice::kNumRefIdxL1] + 1u) & 0xFF);
        mPipe.sliceCount = HevcSliceCount(c.slice, W, H);
        HevcAdjustSearch(mPipe.search, mPipe.searchRange);
        mPipe.lowRes = HevcLowResAdjust(W, H);
    }
    Print(" - CHEVCController::ProcessPipeStart\n");
    return 0;
}
