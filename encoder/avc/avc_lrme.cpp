// The H.264 low-resolution search's stage operations: in-pipe, the start
// sets the context word (the pipe programming starts the engine) and the
// done reports; as a stage of its own, the done also counts the results
// and moves the start row on as the HEVC stage does.
#include <string.h>

#include "encoder/codec/codec_controllers.h"
#include "encoder/flow/cmd_information.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "framework/log/logger.h"

using orvo::Read32;
using orvo::Write32;

int CAVCController::ProcessLRMEStart(void* request) {
    auto* info = static_cast<sCmdInformation*>(request);
    const uint32_t ctx = info ? info->contextId[0] & 1 : 0;
    Print(" + CAVCController::ProcessLRMEStart thread :%ld pipe_context_id %d\n", OrvoTaskId(), ctx);
    if (mSetup && mSetup->lowResSync) {
        // The stage's own programming is not built: it runs with the pipe's.
        CLogger::Print("ORVO WARN: H.264 low-resolution stage of its own is not programmed\n");
        mPipe.lrmeContext = ctx;
    } else {
        Write32(0x1110120, (mPipe.current & 1) << 1 | (mPipe.current & 1) << 2 | (largeIntraOnly ? 1u : 0u) << 3);
    }
    Print(" - CAVCController::ProcessLRMEStart\n");
    return 1;
}

void CAVCController::ProcessLRMEDone() {
    const uint32_t ctx = mPipe.lrmeContext & 1;
    Print("+ CAVCommonController::ProcessLRMEDone thread:%ld, contextID:%d\n", OrvoTaskId(), ctx);
    const uint32_t Hmb = mSetup ? mSetup->Hmb : 0, row = Read32(0x112012C) >> 16;
    const bool done = row >= ((Hmb + 3) & ~3u) - 1;
    if (mSetup && mSetup->lowResSync) {
        Print("frame done : %d, currMbRow:%d, pic_height_in_mbs:%d\n ", done, row, Hmb);
        for (uint32_t k = 0; k < 8; ++k) mLrme.stats[mLrme.frameCount & 3][k] += Read32(0x1130054 + 4 * ctx + 0x40 * k);
        mLrme.prevStartRow[ctx] = mLrme.startRow;
        if (done) {
            ++mLrme.frameCount;
            mLrme.startRow = 0;
        } else {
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
