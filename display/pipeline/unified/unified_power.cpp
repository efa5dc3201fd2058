// Power sequencing of a pipe that powers itself: one sequence at a time,
// by ticket, with swaps beginning only between sequences. Power-off
// completes or puts back the pending swap, shows a black frame while a
// frame is still in flight, lets the pipe go idle and completes every
// queued swap unshown; power-on powers the pipe and enables its timings.
// With always-on timing the power-off is a sleep instead: the panel holds
// its picture (self refresh), no black frame is shown, the queued swaps
// stay queued for their times and the pipe is told when to wake.
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {
constexpr uint64_t kSecondNs = 1000000000;
constexpr uint32_t kPipeEventDisplayOn = 1;
}  // namespace

void UnifiedPipeline::queue_power_state_change() {
    if (powerBusy_) {
        const uint32_t ticket = ticketNext_++;
        while (ticketServing_ != ticket) {
            if (!gate()) break;
            uint32_t woke = gate()->sleep(&ticketServing_);
            if (woke != 0 && woke != 3)
                GLB_LOG("%s: PState Change sequence interrupted - try again\n", "queue_power_state_change");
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

// The request sleeps in the gate, so the swap can complete and other
// requests take their tickets meanwhile; a swap that never completes is
// waited for a bounded time, like the power-off's polls.
void UnifiedPipeline::wait_for_pending_swap() {
    for (unsigned i = 0; swaps().current() && gate(); ++i) {
        if (i == kPendingSwapWaits) {
            GLB_LOG("GLB %s: swap %u still pending after %u ms, going on\n", "set_power_state",
                    swaps().current()->body.swapId, kPendingSwapWaits * kPendingSwapWaitMs);
            return;
        }
        gate()->sleepUntil(&pendingSwapEvent_, QumbAbsoluteTicks() + QumbMillisecondsToTicks(kPendingSwapWaitMs));
    }
}

void UnifiedPipeline::wake_pending_swap_waiters() {
    if (gate()) gate()->wakeup(&pendingSwapEvent_, 0);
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
    if (aotActive_) return;
    while (SwapRequest* head = q.queued().head()) q.completeDirectly(head, false);
}

// The frames queued so far are shown before the sleep, one 60 Hz frame
// apart at the soonest; the first that lies more than three frames beyond
// that run is the one to wake for.
void UnifiedPipeline::plan_aot_wake(bool keepTimer) {
    if (!keepTimer && present_) present_->disarm();
    const SwapRequest* head = swaps().queued().head();
    if (!head) return;
    const uint64_t frame = (toTimeUnits(kSecondNs) + 59) / 60;
    const uint64_t now = currentTime();
    uint64_t expected = now > frame ? now - frame : 0;
    uint32_t run = 0;
    const SwapRequest* r = head;
    for (; r; r = r->next) {
        const uint64_t target = r->body.target_time;
        if (target > expected + 3 * frame) {
            aotWakeSwapId_ = r->body.swapId;
            pipe_->aot_wake_at(run && !keepTimer ? head->body.target_time : target, run && keepTimer);
            break;
        }
        aotLastSwapId_ = r->body.swapId;
        expected = target > expected + frame ? target : expected + frame;
        ++run;
    }
    // The sleep's run is held until its last swap has shown.
    if (!aotActive_ || !run || pipe_->aot_frame_held()) return;
    pipe_->hold_aot_frame(run);
    GLB_LOG("GLB %s: %u frames before the sleep, the last swap %u, waking for swap %u\n", "plan_aot_wake", run,
            aotLastSwapId_, r ? r->body.swapId : 0);
}

void UnifiedPipeline::enter_aot_sleep() {
    aotActive_ = true;
    if (video_) {
        pipe_->setup_aot_watcher(this);
        video_->set_self_refresh_mode(true);
    }
    plan_aot_wake(false);
    aotFirstHostSwapId_ = 0;
    for (const SwapRequest* r = swaps().queued().head(); r; r = r->next)
        if (r->body.intent == 0) aotFirstHostSwapId_ = r->body.swapId;
}

void UnifiedPipeline::leave_aot_sleep(bool aot) {
    if (aot) plan_aot_wake(true);
    aotActive_ = false;
    aotSleepRequested_ = false;
    if (!video_) return;
    pipe_->setup_aot_watcher(this);
    video_->set_self_refresh_mode(false);
}

void UnifiedPipeline::display_off() {
    pipe_->did_display_off(stream_);
    set_panel_visible(false);
    if (video_) video_->did_display_off();
}

void UnifiedPipeline::power_off_sequence() {
    pipe_->will_power_off(stream_);
    pipePowered_ = false;
    mirror_status(kPowerMirror, 0);
    pipe_->pre_power_off(stream_);
    clear_up_pending_swap_gated();
    if (pipe_->is_frame_pending()) {
        if (!aotActive_) push_power_off_frame();
        poll_pipe(false, "idle");
    }
    enable_timings_gated(false);
    poll_pipe(true, "done with its frame");
    if (swaps().current()) swap_done();
    flush_swaps();
    pipe_->post_power_off(stream_);
    set_idle_cache_state(0);
}

// A change of the timings is a swap event (11 started, 12 stopped); once
// they run the pipe heads for its run mode, and a swap taken but not yet
// programmed is programmed now.
void UnifiedPipeline::enable_timings_gated(bool on) {
    timingsEnabled_ = on;
    if (!pipe_) return;
    if (pipe_->set_timings_enabled(on)) swaps().event(on ? kTimingsStarted : kTimingsStopped);
    if (!on) return;
    if (uint32_t status = pipe_->set_target_run_mode(stream_))
        GLB_LOG("%s: set_target_run_mode failed with 0x%x\n", "enable_timings_gated", status);
    if (const SwapRequest* swap = swaps().current(); swap && swap->body.state != kSwapProgrammed) program_pipe_gated();
}

void UnifiedPipeline::power_on_sequence() {
    _ziv_ktr_record(0x31800105, 0);
    flush_swaps();
    set_idle_cache_state(0);
    if (!pipe_->did_power_on(stream_)) {
        GLB_LOG("GLB %s: the pipe did not power on\n", "set_power_state");
        return;
    }
    pipePowered_ = true;
    mirror_status(kPowerMirror, 1);
    enable_timings_gated(true);
    if (video_ && video_->is_link_ready()) {
        update_panel_temperature();
        video_->did_enable_timings();
    }
    pipe_->program_colour_state(stream_);
    // A link that was up before the power-on reports no change.
    if (!flashProtection_) set_panel_visible(true);
    if (displayOn_) pipe_->handle_pipe_event(stream_, kPipeEventDisplayOn);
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
    set_panel_visible(false);
    power_off_sequence();
    power_on_sequence();
    end_power_state_change();
}

void UnifiedPipeline::set_power_state(const PowerStateRequest& request, bool alreadyQueued) {
    if (hostOwnsPower_) return;  // "glb_handle_power" 0: the host powers the display
    if (!pipe_ || !pipe_->sequences_power()) {
        Glassboard::set_power_state(request, alreadyQueued);
        return mirror_status(kPowerMirror, powered());
    }
    if (!alreadyQueued) queue_power_state_change();
    if (request.waitForPendingSwap) wait_for_pending_swap();
    Glassboard::set_power_state(request, alreadyQueued);
    if (!display_requested() && props_ && pipe_->aot_enabled())
        props_->setProp<kBoolean>(RuntimeProperties::AOTEnable, 0);
    const bool aot = pipe_->aot_enabled();
    // Power stays on while a swap is pending; without one it follows the display.
    bool on = power_on() && (swaps().current() || display_requested());
    const bool displayOn = on && display_requested(), displayTurnsOn = displayOn && !displayOn_;
    if (!on && pipePowered_ && aot) enter_aot_sleep();
    if (displayOn_ && !displayOn) display_off();
    if (!displayOn_ && displayOn && flashProtection_ && flashState_ < kFlashDisplayOn) flashState_ = kFlashDisplayOn;
    displayOn_ = displayOn;
    // The panel follows the power state, not a reset of the pipe: it goes
    // off after the pipe (a dark boot keeps the link's power) and comes on
    // with it while the display is asked for.
    // The display's power nodes follow the requests, not a reset of the pipe.
    if (!on && pipePowered_) {
        power_off_sequence();
        if (video_) video_->did_power_off(fDark_ != 0);
        set_display_power(false);
    } else if (on && !pipePowered_) {
        set_display_power(true);
        power_on_sequence();
        if (pipePowered_ && video_ && display_requested()) power_on_panel();
    } else if (displayTurnsOn && pipePowered_) {
        pipe_->handle_pipe_event(stream_, kPipeEventDisplayOn);
    }
    if (on) leave_aot_sleep(aot);
    if (!alreadyQueued) end_power_state_change();
}

}  // namespace GLB
