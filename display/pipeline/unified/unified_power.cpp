// Power sequencing of a pipe that powers itself: one sequence at a time,
// by ticket, with swaps beginning only between sequences. Power-off
// completes or puts back the pending swap, shows a black frame while a
// frame is still in flight, lets the pipe go idle and completes every
// queued swap unshown; power-on powers the pipe and enables its timings.
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/ktr.h"

namespace GLB {

void UnifiedPipeline::queue_power_state_change() {
    if (powerBusy_) {
        const uint32_t ticket = ticketNext_++;
        while (ticketServing_ != ticket) {
            if (!gate()) break;
            uint32_t woke = gate()->sleep(&ticketServing_);
            if (woke != 0 && woke != 3) GLB_LOG("%s: PState Change sequence interrupted - try again\n", "queue_power_state_change");
        }
    }
    powerBusy_ = true;
}

void UnifiedPipeline::end_power_state_change() {
    powerBusy_ = false;
    if (ticketServing_ == ticketNext_) {
        swap_begin_gated();
        return;
    }
    ++ticketServing_;
    if (gate()) gate()->wakeup(&ticketServing_, 0);
}

// Polls the pipe every 10 ms until it answers, at most ten times; a pipe
// that never does is logged and the sequence goes on without it.
bool UnifiedPipeline::poll_pipe(bool frameDone, const char* what) {
    auto done = [&] { return frameDone ? !pipe_->is_frame_pending() : pipe_->is_pipe_idle(); };
    for (unsigned i = 0; i < kPowerOffPolls; ++i) {
        if (done()) return true;
        QumbSleepMilliseconds(10);
    }
    if (done()) return true;
    GLB_LOG("GLB %s: pipe still not %s after %u ms, powering off anyway\n", "set_power_state", what,
            kPowerOffPolls * 10);
    return false;
}

void UnifiedPipeline::push_power_off_frame() {
    if (++nextInternalSwapId_ == 0) nextInternalSwapId_ = 1;
    FrameHistoryEntry& entry = history_[writeIndex_ % kFrames];
    memset(&entry, 0, sizeof entry);
    entry.swapId = nextInternalSwapId_;
    entry.intent = kBlackFrameIntent;
    writeIndex_ = (writeIndex_ + 1) % kFrames;
    pipe_->black_frame(stream_);
}

void UnifiedPipeline::flush_swaps() {
    SwapQueue& q = swaps();
    if (q.current() && q.current()->body.state != kSwapProgrammed) q.requeueCurrent();
    while (SwapRequest* head = q.queued().head()) q.completeDirectly(head, false);
}

void UnifiedPipeline::power_off_sequence() {
    set_panel_visible(false);
    pipe_->power_off_pipe(stream_);
    pipePowered_ = false;
    clear_up_pending_swap_gated();
    if (pipe_->is_frame_pending()) {
        push_power_off_frame();
        poll_pipe(false, "idle");
    }
    timingsEnabled_ = false;
    poll_pipe(true, "done with its frame");
    if (swaps().current()) swap_done();
    flush_swaps();
    pipe_->power_down_pipe(stream_);
}

void UnifiedPipeline::power_on_sequence() {
    _ziv_ktr_record(0x31800105, 0);
    flush_swaps();
    if (!pipe_->power_on_pipe(stream_)) {
        GLB_LOG("GLB %s: the pipe did not power on\n", "set_power_state");
        return;
    }
    pipePowered_ = true;
    timingsEnabled_ = true;
    // A link that was up before the power-on reports no change.
    if (!flashProtection_) set_panel_visible(true);
}

void UnifiedPipeline::power_on_panel() {
    uint32_t status = 0;
    video_->power_on(&status, false);
    if (status) GLB_LOG("GLB %s: the panel did not power on: 0x%08x\n", "set_power_state", status);
}

void UnifiedPipeline::reset_hardware_gated() {
    if (!pipe_ || !pipe_->sequences_power() || !pipePowered_) return;
    queue_power_state_change();
    ++hardwareResets_;
    power_off_sequence();
    power_on_sequence();
    end_power_state_change();
}

void UnifiedPipeline::set_power_state(const PowerStateRequest& request, bool alreadyQueued) {
    if (hostOwnsPower_) return;  // "glb_handle_power" 0: the host powers the display
    if (!pipe_ || !pipe_->sequences_power()) return Glassboard::set_power_state(request, alreadyQueued);
    if (!alreadyQueued) queue_power_state_change();
    Glassboard::set_power_state(request, alreadyQueued);
    // Power stays on while a swap is pending; without one it follows the display.
    bool on = power_on() && (swaps().current() || display_requested());
    // The panel follows the power state, not a reset of the pipe: it goes
    // off after the pipe (a dark boot keeps the link's power) and comes on
    // with it while the display is asked for.
    if (!on && pipePowered_) {
        power_off_sequence();
        if (video_) video_->did_power_off(fDark_ != 0);
    } else if (on && !pipePowered_) {
        power_on_sequence();
        if (pipePowered_ && video_ && display_requested()) power_on_panel();
    }
    if (!alreadyQueued) end_power_state_change();
}

}  // namespace GLB
