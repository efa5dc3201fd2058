// Waiting for a swap: modes 0-2 wait on the swap queue (0 until the swap is
// off screen, 1 until it is neither current nor queued, 2 until nothing is
// current or queued), modes 3 and 4 answer the requested display state at
// once. Waiters sleep on the queue's event inside the command gate and look
// again at every change; a time-out, a one-shot wait, a cancelled swap or
// the driver stopping ends a wait as cancelled.
#include "display/framebuffer/driver/glassboard.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/status.h"
#include "ziv/workloop_wait.h"

namespace GLB {

namespace {

constexpr uint32_t kNoBlock = 0x80000000u;
constexpr uint32_t kHoldSwaps = 0x10;

}  // namespace

uint32_t Glassboard::wait_for_swap(uint8_t options, uint32_t swapId, uint32_t mode, uint32_t timeoutMs) {
    uint32_t kind = mode & ~kNoBlock;
    bool noBlock = mode & kNoBlock;
    if (noBlock && (kind == 3 || kind == 4)) {
        bool requested = displayRequested_ != 0;
        return (kind == 4) == requested ? kBusy : kSuccess;
    }
    uint64_t deadline = 0;  // in microseconds
    if (timeoutMs) deadline = QumbSystemTimeMicroseconds() + uint64_t(timeoutMs) * 1000;
    return inGate([&] { return waitGated(options, swapId, mode, deadline); });
}

uint32_t Glassboard::waitGated(uint8_t options, uint32_t swapId, uint32_t mode, uint64_t deadline) {
    uint32_t kind = mode & ~kNoBlock;
    if (kind == 3 || kind == 4) return (kind == 4) == (displayRequested_ != 0) ? kBadArgument : kSuccess;
    if (kind > 4) return kBadArgument;
    if (powerCheckRequired_ && !powerOn_) return kNotPowered;
    for (;;) {
        SwapRequest* request = nullptr;
        if (waitIsOver(swapId, kind, &request)) return kSuccess;
        if (mode & kNoBlock) return kBusy;
        if ((request && request->body.cancel_requested) || stopping_) return kSwapCancelled;
        // The request stays alive while it is waited for.
        if (request) request->retain();
        bool timedOut = sleepOnSwaps(deadline);
        if (request) request->release();
        if (timedOut || (options & 1) || stopping_) return kSwapCancelled;
    }
}

// True when the deadline passed first; 0 waits for ever.
bool Glassboard::sleepOnSwaps(uint64_t deadline) {
    _ziv_workloop* workloop = main_->kernelWorkloop();
    if (!deadline) return ZIV_workloop_sleep(workloop, &swapEvent_) != ZIV_ST_OK;
    uint64_t now = QumbSystemTimeMicroseconds();
    // The kernel reads a zero limit as none.
    if (now >= deadline) return true;
    return ZIV_workloop_sleep_timeout(workloop, &swapEvent_, deadline - now) != ZIV_ST_OK;
}

// `request`: the swap as current or queued, when it is.
bool Glassboard::waitIsOver(uint32_t swapId, uint32_t mode, SwapRequest** request) {
    if ((hostSwapFlags_ & kHoldSwaps) || benchmarkPeriodNs_) return true;
    *request = swaps_->findShowing(swapId);
    if (mode == 0) return !*request && swapId != swaps_->lastShownSwapId();
    if (mode == 1) return !*request;
    return !swaps_->current() && swaps_->queued().empty();
}

}  // namespace GLB
