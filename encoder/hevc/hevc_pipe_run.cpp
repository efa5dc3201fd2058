// The HEVC controller's run helpers: the run height, the micro-CPUs'
// start, and pipe done by the row the run reached, with the run's
// statistics.
#include <string.h>

#include <initializer_list>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/codec/debug_init.h"
#include "encoder/flow/cmd_information.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "encoder/hardware/mapped_memory.h"
#include "encoder/hardware/mcpu.h"
#include "framework/log/logger.h"

using namespace hevc_encode_cmd;

namespace {
// Pipe and LRME registers.
constexpr uint32_t kContextWord = 0x1110120, kRunStart = 0x1110114, kRunRows = 0x1110118, kPipeKick = 0x111011C,
                   kSourceGo = 0x1150100, kPipeRow = 0x112002C, kLrmeRow = 0x112012C;
}  // namespace

uint32_t HevcRunRows(uint32_t& contextHeight, uint32_t rowInit, uint32_t picHeightInMb) {
    uint32_t c = contextHeight ? contextHeight : picHeightInMb;
    if (c < 9) c = 8;
    int32_t run = c + rowInit + 6 <= picHeightInMb
                      ? static_cast<int32_t>(c)
                      : static_cast<int32_t>(picHeightInMb) - static_cast<int32_t>(rowInit);
    if (run < 9) run = 8;
    contextHeight = c;
    return (static_cast<uint32_t>(run) + 3) & ~3u;
}

void CHEVCController::StartMcpus() {
    if (mPipe.fastSim || !mPipe.useMcpu || !mcpuController) return;
    static_cast<CORVOPipeMcpuController*>(mcpuController)->Start(0, mPipe.fixedPRps, mPipe.engineOption, 0, nullptr);
}

// A row-map entry covers one CTU row (two 16-pixel rows), or two CTU rows
// in a picture taller than 8192.
uint32_t CHEVCController::SliceRowShift() const { return mPipe.twoRowsPerEntry ? 2 : 1; }

// The slice of a row-map entry; one past the map reads its last entry.
uint32_t CHEVCController::SliceOfEntry(const sHevcPipeContext& c, uint32_t entry) const {
    return c.slice[kSliceRowMap + (entry < kSliceRowMapEntries ? entry : kSliceRowMapEntries - 1)];
}

// The row the run reached; a run that reaches the picture's last row
// pair finishes it (a row past it as well, so a run can never repeat).
int CHEVCController::ProcessPipeDone() {
    const uint32_t ctx = mPipe.lastContext[0] & 1;
    Print("+ CHEVCController::ProcessPipeDone thread:%ld, contextID:%d\n", OrvoTaskId(), ctx);
    sHevcPipeContext* c = mPipe.ctx[ctx];
    const uint32_t v = orvo::Read32(kPipeRow) >> 16;
    const uint32_t currRow = (v & 0xFFFE) + 2;
    const bool done = currRow >= mPipe.picHeightInMb;
    Print("ProcessPipeDone currMbRow %d pic_height_in_mbs %d frame_done %d\n", currRow, mPipe.picHeightInMb, done);
    CollectDataFromCpus(done);
    if (c && c->restart) StitchColoData();
    if (c) c->finishedStartRow = mPipe.rowInit;
    if (done) {
        Print("frame done!\n");
        // The stage's result set of this picture is refilled by its next search.
        if (mPipe.lrmeStage) memset(mLrme.results[mPipe.pictures & 3], 0, sizeof mLrme.results[0]);
        ++mPipe.pictures;
        ++mPipe.encodeOrder[mCommon.lookAheadPassRcIndex & 1];
        mPipe.varSumPrev[mCommon.lookAheadPassRcIndex & 1] = mPipe.varSum[mCommon.lookAheadPassRcIndex & 1];
        mPipe.rowInit = 0;
    } else {
        Print("frame not done!\n");
        mPipe.rowInit = currRow;
    }
    if (mPipe.rcFlag && mPipe.useCavlcBits) ProcessRateControlAccumulateBits();
    sCOrvoGetStatsDoneInternal d{};
    d.unused = c ? orvoGet32(c->frameInfo, kFiFrameNumber) : 0;
    d.frameDone = done;
    d.status = NOTIFY_STATUS_OK;
    d.lrmeDoneToo = mPipe.largeIntraOnly;
    d.sliceNumber = c ? SliceOfEntry(*c, v >> SliceRowShift()) : 0;
    const int r = SendNotification(0, NOTIFICATION_GET_PIPE_STATS_DONE, &d, sizeof d);
    Print("- CHEVCController::ProcessPipeDone thread:%ld\n", OrvoTaskId());
    return r;
}
