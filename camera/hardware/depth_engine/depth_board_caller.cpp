/*
 * Runs one frame through the depth block or the refinement block and holds the calling task until
 * it ends. Both callers keep a wait record, with the driver pointer and a semaphore, on their own
 * stack and pass its address as the interrupt context. The interrupt routine saves the status in
 * the driver and signals; the caller then detaches the interrupt and reads the saved status back.
 * Preset and channel errors return before an interrupt is registered, so those paths have nothing
 * to undo.
 */
#include "camera/hardware/depth_engine/depth_board_caller.h"

#include "framework/log/logger.h"
#include "framework/platform/managers.h"
#include "ziv/semaphore.h"

using namespace zuriri;

namespace {

constexpr uint32_t kFrameErrorBit = 1u << 8;

struct sFrameWait {
    CPDEDrv* drv;
    _ziv_semaphore done;
};

struct sRefineWait {
    CGDRDrv* drv;
    _ziv_semaphore done;
};

int refineIsr(void* context) {
    auto* w = static_cast<sRefineWait*>(context);
    w->drv->GDRStoreRMADoneStatus();
    w->drv->GDRDMAResetStatus();
    ZIV_semaphore_signal(&w->done);
    return 1;
}

// The status is stored before it is reset, because the caller reads the stored copy after the
// wait. The signal comes last, so that copy is complete when the waiting task wakes.
int frameIsr(void* context) {
    auto* w = static_cast<sFrameWait*>(context);
    w->drv->StoreRMADoneStatus();
    w->drv->DMAResetStatus();
    ZIV_semaphore_signal(&w->done);
    return 1;
}

}  // namespace

int DepthBoardFrame(CPDEDrv& drv, const sDepthFrameRequest& r, sDepthFrameResult& out) {
    out = {};
    // 1. The preset.
    if (r.presetChanged) {
        drv.SetRuParams(r.ru);
        out.prepared =
            drv.PrepareCfg(r.calib, r.calibBytes, r.type, r.kind, r.width, r.height, false, 0, 0, 0, 0, false);
        // A failed preset and a frame with a read error both return kFrameFailed; a non-zero
        // out.prepared marks the first case.
        if (out.prepared != 0) return kFrameFailed;
    }
    // 2. The structured-light frames' target-camera update.
    if (r.type == 0 || r.type == 2 || r.type == 4)
        drv.SetDepthScaleCrop(r.calib, r.calibBytes, r.type, r.width, r.height, false, 0, 0, 0, 0);
    // 3, 4. Channels.
    drv.ResetWMAChannels();
    const bool tiled = r.outputChannel <= 1 || r.outputChannel == 3;
    const bool written =
        tiled ? drv.SetWMAChannelBufferTiled(r.outputChannel, r.output.address, r.output.stride, r.output.bytes, 0)
              : drv.SetWMAChannelBuffer(r.outputChannel, r.output.address, r.output.stride, r.output.bytes, 0);
    // The chain stops at the first call that returns false, so the calls after it are not made for
    // this frame.
    if (!written || !drv.SetRMAChannel(0, r.image.address, r.image.bytes) ||
        !drv.SetRMAChannel(1, r.reference.address, r.reference.bytes) || !drv.SetRMAStride(0, r.image.stride) ||
        !drv.SetRMAStride(1, r.reference.stride))
        return kFrameRefused;
    // 5. Status, interrupt, trigger.
    if (!CISRManager::instance) return kFrameNoInterrupt;
    sFrameWait wait{&drv, {}};
    ZIV_semaphore_init(&wait.done);
    drv.DMAResetStatus();
    // Registering and unmasking come before the trigger; otherwise a quick frame could end with no
    // routine there to signal the semaphore.
    const uint32_t handle = CISRManager::instance->Register(kDepthLine, &frameIsr, &wait);
    CISRManager::instance->Unmask(kDepthLine);
    drv.DMATrigger(5);
    // 6. The interrupt routine ran, or the block never finished.
    const bool finished = ZIV_semaphore_wait_timeout(&wait.done, kDepthFrameWaitUs) == ZIV_ST_OK;
    // This runs after a time-out too: the routine holds a pointer to `wait`, so it must be
    // detached before the semaphore is torn down and this stack frame ends.
    CISRManager::instance->Mask(kDepthLine);
    CISRManager::instance->Unregister(handle);
    ZIV_semaphore_uninit(&wait.done);
    if (!finished) {
        drv.DMAResetStatus();
        RUZ_ERR(__FILE__, "depth frame not finished within %lld us, status reset\n",
                static_cast<long long>(kDepthFrameWaitUs));
        return kFrameTimedOut;
    }
    out.readStatus = drv.SavedRMADoneStatus();
    out.outputBytes = drv.GetWMADataCounter(r.outputChannel);
    drv.GetRMASize(0, &out.rmaWidth, &out.rmaHeight);
    // Reached for a finished frame even when its status carries the error bit, but not after a
    // time-out.
    drv.SetShiftParams();
    return (out.readStatus & kFrameErrorBit) ? kFrameFailed : 0;
}

int DepthBoardRefine(CGDRDrv& drv, const sRefineFrameRequest& r, sRefineFrameResult& out) {
    out = {};
    if (r.presetChanged) {
        out.prepared = drv.GDRPrepareCfgRidez(r.type, r.width, r.height, false, false);
        if (out.prepared != 0) return kFrameFailed;
    }
    if (!drv.GDRSetRMAChannel(r.inputChannel, r.input.address, r.input.bytes) ||
        !drv.GDRSetWMAChannel(r.outputChannel, r.output.address, r.output.bytes))
        return kFrameRefused;
    if (!CISRManager::instance) return kFrameNoInterrupt;
    sRefineWait wait{&drv, {}};
    ZIV_semaphore_init(&wait.done);
    drv.GDRDMAResetStatus();
    const uint32_t handle = CISRManager::instance->Register(kDepthLine, &refineIsr, &wait);
    CISRManager::instance->Unmask(kDepthLine);
    drv.DMATrigger(r.group);
    const bool finished = ZIV_semaphore_wait_timeout(&wait.done, kDepthFrameWaitUs) == ZIV_ST_OK;
    CISRManager::instance->Mask(kDepthLine);
    CISRManager::instance->Unregister(handle);
    ZIV_semaphore_uninit(&wait.done);
    if (!finished) {
        drv.GDRDMAResetStatus();
        RUZ_ERR(__FILE__, "refinement frame not finished within %lld us, status reset\n",
                static_cast<long long>(kDepthFrameWaitUs));
        return kFrameTimedOut;
    }
    out.readDone = drv.SavedRMADoneStatus(0);
    out.readError = drv.SavedRMADoneStatus(1);
    // A non-zero second status word fails the frame whichever bit is set, whereas the depth path
    // tests one bit.
    return out.readError ? kFrameFailed : 0;
}
