/*
 * Takes swaps from the queue to the glass and reports them back. A kick is counted and signalled
 * to an event source, whose handler enters the gate and runs swap_begin_gated; that picks the
 * queue head, makes it the current swap and hands it to program_pipe_gated, which records it in a
 * ring of frame entries. When a new frame count arrives, frame_done_gated completes the current
 * swap and tries the next begin, so one swap at a time is in flight. Timers for refresh, present
 * time and frame drops lead back into the same begin. notify_swap_done_gated later consumes the
 * ring entries up to a given swap id.
 */
#include "display/pipeline/unified/unified_pipeline.h"

#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/surface/surface_list.h"
#include "display/runtime/link/ap_link.h"
#include "display/runtime/service/qumb_service.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {

// Byte offsets into a record. The two 32-bit values start at 180 and fill 180 to 187, so the valid
// byte follows directly at 188.
constexpr uint32_t kRecordSwapId = 24, kRecordFirstValue = 180, kRecordValid = 188;
constexpr uint64_t kMsNs = 1000000;
// Trace events of a begin: its bracket, and why one ended without a swap.
constexpr uint32_t kTraceBeginStart = 0x318001D9, kTraceBeginEnd = 0x318001DA, kTraceNoSwap = 0x31800154;
constexpr uint32_t kTraceBegun = 0x31800120, kTraceRefresh = 0x31800214;
constexpr uint32_t kWaitingForLayers = 4, kNotNowReason = 5;

// Scoped, so the end event is recorded on every return path of a begin. A begin that calls itself
// again produces nested brackets.
struct BeginTrace {
    BeginTrace() { _ziv_ktr_record(kTraceBeginStart, 0); }
    ~BeginTrace() { _ziv_ktr_record(kTraceBeginEnd, 0); }
};

void no_swap(uint32_t reason) { _ziv_ktr_record(kTraceNoSwap, 1, reason); }

}  // namespace

void UPPipe::fill_swap_timing(FrameHistoryEntry& entry, const SwapRequest& swap) {
    entry.stamp = swap.body.submit_time;
    entry.targetTime = swap.body.target_time;
    entry.swapId = swap.body.swapId;
    entry.intent = swap.body.intent;
    // An entry whose flags are still 0 is passed over by notify_swap_done_gated, so a fresh entry
    // yields no record.
    entry.flags = 0;
}

// The kick's source: each signal runs one begin, in the driver's gate.
class UnifiedPipeline::ForceSwapBegin : public EventSource {
public:
    uint32_t getType() const override { return fourcc("FSBE"); }
    // The owner must be the UnifiedPipeline pointer itself: the class has two bases, and fire
    // casts the stored pointer straight back to that type.
    bool init(void* owner) override { return initWithAction(owner, fire); }

private:
    static uint32_t fire(void* context) {
        auto* pipeline = static_cast<UnifiedPipeline*>(static_cast<EventSource*>(context)->owner());
        uint32_t before;
        // One begin runs per counted kick. With three kicks counted, the subtraction returns 3, 2
        // and then 1, which ends the loop. A kick added during a begin raises the count and so
        // gets its own turn.
        do {
            pipeline->inGate([pipeline] {
                pipeline->swap_begin_gated();
                return 0u;
            });
            // Subtracted only after the begin has run, so kicksOutstanding() does not reach zero
            // while a counted kick still waits for its begin.
            before = __atomic_fetch_sub(&pipeline->forceCount_, 1, __ATOMIC_ACQ_REL);
        } while (before > 1);
        return 0;
    }
};

UnifiedPipeline* UnifiedPipeline::withInstance(uint32_t instanceId, UPPipe* pipe, CorvaneRegisterStream* stream,
                                               UPWorkloop* main) {
    auto* pipeline = new UnifiedPipeline();
    if (pipeline->initPipeline(instanceId, pipe, stream, main)) return pipeline;
    pipeline->release();
    return nullptr;
}

bool UnifiedPipeline::initPipeline(uint32_t instanceId, UPPipe* pipe, CorvaneRegisterStream* stream, UPWorkloop* main) {
    // Must come first: the gate and both workloops used below belong to the base driver. On
    // failure withInstance releases the object, so the destructor has to cope with null members.
    if (!init(instanceId, main)) return false;
    make_properties(instanceId);
    // The pipe is retained here and released in the destructor; the stream is only stored, with no
    // reference taken.
    if (pipe) {
        pipe->retain();
        pipe->set_owner(&swaps());
    }
    pipe_ = pipe;
    stream_ = stream;
    force_ = new ForceSwapBegin();
    force_->init(this);
    getLowWorkloop()->addEventSource(force_);
    force_->enable();
    events_ = new UPEvtMgr(gate(), getWorkloop());
    monitor(refresh_, 0, refreshChanged);
    return true;
}

// The monitor in `slot`, made and added at `index` on first use; null
// when the manager is gone or refuses it.
UPEvtMon* UnifiedPipeline::monitor(UPEvtMon*& slot, uint32_t index, UPEvtMon::StateChanged changed) {
    if (slot || !events_) return slot;
    slot = new UPEvtMon(index, this, changed);
    // A refused monitor is still ours to delete. The slot goes back to null, so a later call tries
    // again.
    if (events_->add(slot) != kSuccess) {
        delete slot;
        slot = nullptr;
    }
    return slot;
}

void UnifiedPipeline::teardown() {
    // The last trace, while the host can still take it.
    frameInfo_.upload_trace();
    // The manager holds the monitors, so the cached pointers are cleared right after it goes. With
    // events_ null, monitor() cannot make new ones.
    delete events_;
    events_ = nullptr;
    delete stats_;
    stats_ = nullptr;
    refresh_ = present_ = frameDrop_ = brightness_ = flash_ = nullptr;
    // The atomic exchange hands the notification to exactly one taker, so it is removed and
    // released once. Pointers are nulled throughout, which lets teardown run a second time without
    // effect on them.
    if (QumbServiceNotification* n = __atomic_exchange_n(&brightnessNotifier_, nullptr, __ATOMIC_ACQ_REL)) {
        n->remove();
        n->release();
    }
    if (force_) {
        if (force_->ownerWorkloop()) force_->ownerWorkloop()->removeEventSource(force_);
        force_->release();
        force_ = nullptr;
    }
}

UnifiedPipeline::~UnifiedPipeline() {
    teardown();
    // The video interface reports to this object: it goes first.
    teardown_startup();
    clear_attachment();
    delete surfaces_;
    // Other holders may keep the pipe alive past this release, so its pointer to props_, deleted
    // below, and its backlight setter are cleared first.
    if (pipe_) {
        pipe_->set_prop_mgr(nullptr);
        pipe_->set_backlight_setter(nullptr);
        pipe_->release();
    }
    release_status_mirrors();
    delete props_;
    delete relay_;
}

SurfaceList& UnifiedPipeline::surfaces() {
    if (!surfaces_) surfaces_ = new SurfaceList();
    return *surfaces_;
}

void UnifiedPipeline::kickPipe() {
    // Counted before the signal, so the handler that the signal wakes finds this kick in the
    // count.
    __atomic_fetch_add(&forceCount_, 1, __ATOMIC_ACQ_REL);
    if (force_) ZIV_eventsource_signal(force_->kernelEventSource());
}

// Every condition must hold at once. Equal ticket numbers mean that no power sequence is running
// or waiting; with flash protection on, swaps also wait for its last state.
bool UnifiedPipeline::readyToBegin() {
    return pipe_ && pipe_->ready_for_swaps() && display_requested() && power_on() && timingsEnabled_ && !powerBusy_ &&
           ticketServing_ == ticketNext_ && (!flashProtection_ || flashState_ == kFlashDone);
}

// A front-of-queue swap the pipe takes as it is; true when it did.
bool UnifiedPipeline::beginDirectly(SwapRequest* head) {
    uint8_t result[8] = {};
    if (!head->body.front_of_queue || !pipe_->handle_swap_directly(stream_, head, result)) return false;
    // Copied now because the request is not to be touched after completeDirectly.
    uint32_t swapId = head->body.swapId;
    swaps().completeDirectly(head, true);
    if (result[4] && link_is_up() && link_calls_allowed()) {
        // Packed layout: swap id in bytes 0 to 3, a 1 in byte 4, the first four result bytes in 5
        // to 8, and zeros in 9 to 11. The unaligned fields are why memcpy is used.
        uint8_t note[12] = {};
        memcpy(note, &swapId, 4);
        note[4] = 1;
        memcpy(note + 5, result, 4);
        rpc_caller(fourcc("D581"), note, sizeof note, nullptr, 0);
    }
    return true;
}

void UnifiedPipeline::maintainQueue() {
    SwapQueue& q = swaps();
    q.dropObsolete();
    q.completeNoopHead();
    q.dropSuperseded();
    q.dropCancelled();
}

void UnifiedPipeline::swap_begin_gated() {
    BeginTrace trace;
    SwapQueue& q = swaps();
    if (!runModeAllowsBegin()) return no_swap(q.current() ? kNotNowReason : kWaitingForLayers);
    // Without a display the head is completed at once and never programmed. This comes before
    // readyToBegin, which would refuse for lack of a ready pipe.
    if (headless_) {
        if (SwapRequest* head = q.queued().head()) q.completeDirectly(head, head->body.intent != 8);
        return no_swap(kNotNowReason);
    }
    if (!readyToBegin()) return no_swap(kNotNowReason);
    SwapRequest* head = q.queued().head();
    if (head && beginDirectly(head)) {
        // The directly taken swap never became current, so the next queued one can be tried in the
        // same kick.
        if (!q.queued().empty()) swap_begin_gated();
        return;
    }
    // Paced swaps are dropped even while another swap is current, which is why this stands before
    // the current() check. The dropped mark is cleared first so that the later test sees only
    // drops made during this begin.
    bool dropping = pipe_->wants_frame_drop() && !dropSuspended_ && !dropBlocked_;
    if (dropping) {
        q.clearPacedSwapDropped();
        q.dropPaced();
    }
    if (q.current()) return no_swap(kNotNowReason);
    maintainQueue();
    // Read again, since the upkeep may have removed the earlier head and left that pointer stale.
    head = q.queued().head();
    if (!head) return;
    // Awake for good: no run before a sleep is held any more.
    if (!pipe_->aot_enabled()) pipe_->release_aot_frame();
    if (!pipe_->is_swap_due(*head, currentTime())) {
        no_swap(kNotNowReason);
        return waitForPresentTime(*head);
    }
    if (completeReplayedSurface(head)) return;
    // Two layer masks: the swap may begin only when each enabled layer is also marked completed.
    // The counter restarts at the report limit, so a stuck swap logs once per 3600 checks.
    if (head->body.enabled != head->body.completed) {
        // Not every layer has arrived; the next kick looks again.
        if (++notCompleteChecks_ == kNotCompleteReport) {
            notCompleteChecks_ = 0;
            GLB_LOG("GLB %s: swap was not completed after %d checks\n", "swap_begin_gated", int(kNotCompleteReport));
        }
        return no_swap(kWaitingForLayers);
    }
    notCompleteChecks_ = 0;
    // From here the head is the current swap, and further begins are refused until it completes or
    // is requeued.
    q.begin();
    _ziv_ktr_record(kTraceBegun, 1, q.current()->body.swapId);
    if (dropping && q.pacedSwapDropped() && pipe_->wants_frame_drop()) suspendFrameDrops();
    if (q.current()->body.intent == kIdleIntent) return accept_idle_swap();
    if (q.current()->body.intent == kRefreshIntent && is_idle_caching_active()) set_idle_cache_state(kIdleRefreshed);
    program_pipe_gated();
}

// After a drop the pipe gets 16 ms without one; then begins look again.
void UnifiedPipeline::suspendFrameDrops() {
    swaps().clearPacedSwapDropped();
    // Without a timer nothing would clear dropSuspended_, so drops are not suspended at all in
    // that case.
    if (!monitor(frameDrop_, 4, frameDropChanged)) return;
    dropSuspended_ = true;
    frameDrop_->arm(16);
}

void UnifiedPipeline::frameDropChanged(void* context, UPEvtMon*, uint32_t state, uint64_t) {
    if (state != UPEvtMon::kExpired) return;
    auto* self = static_cast<UnifiedPipeline*>(context);
    // Cleared before the begin, so that this very begin may drop frames again.
    self->dropSuspended_ = false;
    self->swap_begin_gated();
}

// A run-mode change the pipe defers holds swaps back until it is ready.
bool UnifiedPipeline::runModeAllowsBegin() {
    // True without a pipe too, so that a headless pipeline can still complete its swaps.
    if (!pipe_ || !pipe_->deferred_run_mode_change()) return true;
    if (swaps().current()) return false;
    uint32_t status = pipe_->ready_for_run_mode_change(stream_);
    if (status == kNotNow) return false;
    // A failure other than "not now" is logged and the begin goes on, so a failed run-mode change
    // does not hold the queue forever.
    if (status != kSuccess) GLB_LOG("%s: ready_for_run_mode_change failed with 0x%x\n", "swap_begin_gated", status);
    return true;
}

// Always-on timing: the swap is begun one 59 Hz frame before its target.
void UnifiedPipeline::waitForPresentTime(const SwapRequest& head) {
    uint64_t target = head.body.target_time, now = currentTime();
    if (!pipe_->aot_enabled() || !target || !monitor(present_, 3, presentChanged)) return;
    if (present_->state() == UPEvtMon::kArmed) return;
    constexpr uint64_t kFrameNs = 1000000000ull / 59;
    // A frame is 16,949,152 ns here. A target 50 ms away gives about 33.05 ms, armed as 33; one 10
    // ms away gives 0, armed as 1. The comparison comes first because the unsigned subtraction
    // would wrap. Rounding down may fire slightly early, and the begin then checks again whether
    // the swap is due.
    uint64_t ahead = target > now + kFrameNs ? target - now - kFrameNs : 0;
    uint64_t ms = ahead / kMsNs;
    present_->arm(uint32_t(ms ? ms : 1));
}

void UnifiedPipeline::presentChanged(void* context, UPEvtMon*, uint32_t state, uint64_t) {
    if (state == UPEvtMon::kExpired) static_cast<UnifiedPipeline*>(context)->swap_begin_gated();
}

void UnifiedPipeline::program_pipe_gated() {
    SwapRequest* swap = swaps().current();
    if (!swap) {
        GLB_LOG("%s: no pending swap\n", "program_pipe_gated");
        return;
    }
    uint8_t frameId = uint8_t(writeIndex_);
    FrameHistoryEntry& entry = history_[writeIndex_];
    // The slot is taken before programming, and a failure does not give it back; only lastFrameId_
    // is restored.
    writeIndex_ = (writeIndex_ + 1) % kFrames;
    entry = {};
    pipe_->fill_swap_timing(entry, *swap);
    entry.frameId = frameId;
    swap->body.frame_id = frameId & 0xF;
    traceProgramming(*swap, frameId);
    uint8_t previous = lastFrameId_;
    lastFrameId_ = frameId;
    uint32_t status = pipe_->program_swap(stream_, swap, frameId, entry.programmed);
    // The pipe must not complete or replace the current swap while programming it, since the steps
    // below act on whatever swap is current.
    if (swaps().current() != swap) ZIV_abort("fPendingSwap null");
    if (status != kSuccess) {
        GLB_LOG("GLB %s: Program swap failed (%X)\n", "program_pipe_gated", status);
        lastFrameId_ = previous;
        return;
    }
    traceProgrammed(*swap, entry);
    swaps().programmed(0);
    // Any programmed swap puts content on the display, so it also settles a waiting refresh and
    // stops its timer.
    refreshPending_ = false;
    _ziv_ktr_record(kTraceRefresh, 0);
    lastSwapTime_ = currentTime();
    if (refresh_) refresh_->disarm();
}

void UnifiedPipeline::frame_done_gated(uint32_t frameCount, bool report) {
    if (report && stats_) stats_->tally(stats_->scanouts(), currentTime());
    // The same frame count again means no new frame was shown: the repeat is counted and the
    // current swap stays pending.
    if (frameCount == lastFrameCount_) {
        ++repeatCount_;
        return;
    }
    repeatCount_ = 0;
    lastFrameCount_ = frameCount;
    // Must precede the begin, which refuses to start while a swap is current.
    swap_done();
    if (power_on()) swap_begin_gated();
    // A display asked off while this swap was on the glass goes off now
    // (re-evaluated: the request itself is not new).
    if (!swaps().current() && !display_requested() && pipePowered_) {
        const PowerStateRequest displayOff = {1, 0, 0, 0, 0, 0};
        set_power_state(displayOff, false);
    }
}

void UnifiedPipeline::swap_done() {
    SwapRequest* swap = swaps().current();
    if (!swap) return;
    const uint32_t id = swap->body.swapId;
    bool sleepMayBegin = false;
    // Zero is the unset value of the stored ids, so a swap with id 0 must not match them.
    if (id && id == aotLastSwapId_) {
        const uint32_t frames = pipe_->aot_frames_held();
        pipe_->release_aot_frame();
        sleepMayBegin = aotActive_ && !(brightness_ && brightness_->state() == UPEvtMon::kArmed);
        if (sleepMayBegin) GLB_LOG("GLB %s: the run's %u frames shown, the sleep may begin\n", "swap_done", frames);
    }
    if (id && (id == aotLastSwapId_ || id == aotWakeSwapId_)) plan_aot_wake(true);
    pipe_->swap_done(id);
    swaps().complete(true);
    // After complete(), so that the mirrored count includes this swap.
    mirror_status(kSwapCountMirror, swaps().completedCount());
    wake_pending_swap_waiters();
    if (panelOnDeferred_) set_panel_visible(true);
    // Raised last, once the swap is completed and its waiters are woken.
    if (sleepMayBegin) aotSleepRequested_ = true;
}

void UnifiedPipeline::clear_up_pending_swap_gated() {
    SwapRequest* swap = swaps().current();
    if (!swap) return;
    if (swap->body.state == kSwapProgrammed) {
        // Waits at most 10 times 10 ms, ending early once no frame is pending or the pipe is idle.
        // A programmed swap is then completed even if the pipe still looks stalled; one not yet
        // programmed goes back to the queue instead.
        for (int i = 0; i < 10 && pipe_->is_frame_pending() && !pipe_->is_pipe_idle(); ++i) QumbSleepMilliseconds(10);
        if (pipe_->is_frame_pending() && !pipe_->is_pipe_idle())
            GLB_LOG("GLB %s: display pipe stalled?", "clear_up_pending_swap_gated");
        swap_done();
        return;
    }
    swaps().requeueCurrent();
    wake_pending_swap_waiters();
}

void UnifiedPipeline::buildRecord(const FrameHistoryEntry& entry, uint32_t swapId, uint8_t* record) {
    memset(record, 0, UPPipe::kSwapInfoBytes);
    memcpy(record, &entry, sizeof entry);
    pipe_->get_swap_info(record);
    uint32_t values[2] = {0, 0};
    // The pipe's live values belong to the swap now being reported. Older entries consumed along
    // with it keep zeros.
    if (entry.swapId == swapId) {
        if (!headless_) pipe_->frame_values(values);
    } else {
        GLB_LOG("GLB %s: frame notify missed for swapID %d\n", "notify_swap_done_gated", int(entry.swapId));
    }
    // Written after get_swap_info, so these bytes win over whatever the pipe put there.
    memcpy(record + kRecordFirstValue, values, sizeof values);
    record[kRecordValid] = 1;
}

// With a caller array the records fill it (at most `max`); without one
// each goes to the host at once ("D586"), which may rewrite it.
uint32_t UnifiedPipeline::notify_swap_done_gated(uint32_t swapId, uint8_t* blobs, uint32_t* count, uint32_t max) {
    uint8_t local[UPPipe::kSwapInfoBytes];
    uint32_t localCount = 0;
    if (blobs && (!count || !max)) {
        GLB_LOG("GLB %s: blob count pointer and/or max count are null\n", "notify_swap_done_gated");
        return kBadArgument;
    }
    if (!blobs) count = &localCount, max = ~0u;
    *count = 0;
    // The search changes nothing: an unknown id leaves the ring as it was and returns success with
    // a count of zero.
    unsigned at = readIndex_;
    while (at != writeIndex_ && history_[at].swapId != swapId) at = (at + 1) % kFrames;
    if (at == writeIndex_) return kSuccess;
    unsigned last = at;
    for (;;) {
        // Consumes everything up to and including the match. With readIndex_ 14 and the match in
        // slot 1, slots 14, 15, 0 and 1 are taken and readIndex_ ends at 2. Entries beyond `max`
        // are consumed as well, without a record.
        unsigned index = readIndex_;
        readIndex_ = (readIndex_ + 1) % kFrames;
        const FrameHistoryEntry& entry = history_[index];
        if (entry.flags && entry.intent == 0) {
            if (*count == max) {
                GLB_LOG("GLB %s: exhausted SwapInfoBlobV2 count (%u)\n", "notify_swap_done_gated", max);
            } else if (blobs) {
                buildRecord(entry, swapId, blobs + UPPipe::kSwapInfoBytes * (*count)++);
            } else {
                buildRecord(entry, swapId, local);
                sendRecord(local);
            }
        }
        if (index == last) break;
    }
    return kSuccess;
}

void UnifiedPipeline::sendRecord(uint8_t* record) {
    if (!link_is_up() || !link_calls_allowed()) return;
    uint8_t in[UPPipe::kSwapInfoBytes + 4] = {};
    memcpy(in, record, UPPipe::kSwapInfoBytes);
    // The request is the record plus four zero bytes; the reply is written over the caller's
    // record.
    rpc_caller(fourcc("D586"), in, sizeof in, record, UPPipe::kSwapInfoBytes);
}

// A null table sends the records to the host instead, and the result is then 0.
uint32_t UnifiedPipeline::completionEntries(uint32_t swapId, uint8_t* table, uint32_t max) {
    uint32_t count = 0;
    if (notify_swap_done_gated(swapId, table, &count, max) != kSuccess) return 0;
    return count;
}

uint32_t UnifiedPipeline::submit_internal_swap(uint32_t intent, const GLBSwap* swap, uint64_t) {
    // One bit per intent. Intent 8 has its bit set: with targets 100 and 140 on the way it gets
    // 141, and with none it gets 1, a time already past. Intent 19, the refresh, has its bit clear
    // and gets the current time. The caller's own target is not used.
    constexpr uint32_t kAfterTheQueue = 0x6737E9;
    uint64_t target = currentTime();
    if (intent <= 20 && (kAfterTheQueue >> intent & 1)) {
        uint64_t latest = 0;
        if (const SwapRequest* current = swaps().current()) latest = current->body.target_time;
        for (const SwapRequest* r = swaps().queued().head(); r; r = r->next)
            if (r->body.target_time > latest) latest = r->body.target_time;
        target = latest + 1;
    }
    return Glassboard::submit_internal_swap(intent, swap, target);
}

void UnifiedPipeline::request_refresh() {
    // Requests made before the next programmed swap collapse into one.
    if (refreshPending_) return;
    _ziv_ktr_record(kTraceRefresh, 0);
    if (!schedule_refresh()) submit_internal_swap(kRefreshIntent);
}

bool UnifiedPipeline::schedule_refresh() {
    if (!refresh_ || !events_) return false;
    if (pipe_ && pipe_->refresh_waits_for_long_frame()) {
        // An armed long-frame timer is left running, so repeated calls cannot keep pushing the
        // refresh back; the other branch arms afresh from the time of the last swap.
        if (refresh_->state() != UPEvtMon::kArmed) refresh_->arm(kLongFrameRefreshMs);
    } else {
        uint64_t now = currentTime();
        refresh_->arm(refreshTimeoutMs(now > lastSwapTime_ ? now - lastSwapTime_ : 0));
        _ziv_ktr_record(kTraceRefresh, 0);
    }
    refreshPending_ = true;
    return true;
}

// Runs in the gate when the refresh timer changes state.
void UnifiedPipeline::refreshChanged(void* context, UPEvtMon*, uint32_t state, uint64_t) {
    auto* self = static_cast<UnifiedPipeline*>(context);
    if (state == UPEvtMon::kExpired && self->refreshPending_ && self->power_on())
        self->submit_internal_swap(kRefreshIntent);
}

uint32_t UnifiedPipeline::refreshTimeoutMs(uint64_t elapsedNs) {
    // Aims at 25 ms after the last swap, moving short waits 17 ms later. 5 ms elapsed gives 20; 10
    // ms gives 15, which becomes 32; 25 ms gives 0, which becomes 17. From 26 ms on the wait is a
    // full 25, so results lie between 17 and 33.
    uint64_t remaining = elapsedNs < 26 * kMsNs ? 25 - elapsedNs / kMsNs : 25;
    if (remaining <= 16) remaining += 17;
    return remaining ? uint32_t(remaining) : 1;
}

}  // namespace GLB
