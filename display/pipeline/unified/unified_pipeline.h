// GLB::UnifiedPipeline: the framebuffer driver with a pipe behind it. A
// queued swap is kicked, begun (taken as the pending swap once the pipe and
// the display can show it), programmed into the pipe as the next frame of
// a 16-frame history, and completed when the pipe reports the frame done;
// the host's completion then carries one frame-information record per
// frame shown. Every step runs in the driver's command gate; the kick's
// event source runs on "glb_low" and enters the gate there.
#pragma once
#include <stdint.h>

#include "display/framebuffer/driver/glassboard.h"
#include "display/pipeline/monitor/evt_monitor.h"
#include "display/pipeline/unified/up_pipe.h"

namespace GLB {

class UnifiedPipeline : public Glassboard {
public:
    static constexpr unsigned kFrames = 16;
    static constexpr uint32_t kNotCompleteReport = 3600;
    static constexpr uint8_t kNoFrame = 0xFF;

    // Framebuffer `instanceId` driving `pipe` through `stream` (either may
    // be given later by the pipe's start-up); null when it cannot be made.
    static UnifiedPipeline* withInstance(uint32_t instanceId, UPPipe* pipe, CorvaneRegisterStream* stream,
                                         UPWorkloop* main = nullptr);
    uint32_t getType() const override { return fourcc("UPLN"); }
    ~UnifiedPipeline() override;

    // ---- the swap path (gated but kick_pipe) ----
    void kickPipe() override;
    void swap_begin_gated();
    void program_pipe_gated();
    void frame_done_gated(uint32_t frameCount, bool report);
    void swap_done();
    void clear_up_pending_swap_gated();
    uint32_t notify_swap_done_gated(uint32_t swapId, uint8_t* blobs, uint32_t* count, uint32_t max);
    uint32_t completionEntries(uint32_t swapId, uint8_t* table, uint32_t max) override;

    // The driver's own swap; intents that display go after every swap on
    // its way (one tick past the latest target), the others now.
    uint32_t submit_internal_swap(uint32_t intent, const GLBSwap* swap = nullptr, uint64_t targetTime = 0) override;

    // The current content shown again: the refresh timer armed, or a
    // refresh swap at once without one. False without a refresh timer.
    void request_refresh();
    bool schedule_refresh();
    const UPEvtMon* refreshMonitor() const { return refresh_; }
    const UPEvtMon* presentMonitor() const { return present_; }
    const UPEvtMon* frameDropMonitor() const { return frameDrop_; }
    bool frameDropSuspended() const { return dropSuspended_; }
    // The platform pipe keeps frame drops off while it must.
    void set_frame_drop_blocked(bool blocked) { dropBlocked_ = blocked; }
    bool refreshPending() const { return refreshPending_; }
    static constexpr uint32_t kRefreshIntent = 19;
    // The refresh timer's timeout for a swap `elapsedNs` ago, in ms.
    static uint32_t refreshTimeoutMs(uint64_t elapsedNs);

    // ---- power (gated) ----
    // Requests are served one sequence at a time by ticket; swaps begin
    // only between sequences.
    void set_power_state(const PowerStateRequest& request, bool alreadyQueued) override;
    void queue_power_state_change();
    void end_power_state_change();
    bool pipe_powered() const { return pipePowered_; }
    uint32_t power_tickets_waiting() const { return ticketNext_ - ticketServing_; }
    // The power-off's waits: ten 10 ms polls at most, like the swap path's.
    static constexpr unsigned kPowerOffPolls = 10;
    static constexpr uint32_t kBlackFrameIntent = 15;

    void set_headless(bool headless) { headless_ = headless; }
    void set_timings_enabled(bool on) { timingsEnabled_ = on; }
    const FrameHistoryEntry& frame(unsigned index) const { return history_[index % kFrames]; }
    unsigned frameReadIndex() const { return readIndex_; }
    unsigned frameWriteIndex() const { return writeIndex_; }
    uint32_t notCompleteChecks() const { return notCompleteChecks_; }
    // Waits until the kicks signalled so far have run (for the pipe's own callers).
    uint32_t kicksOutstanding() const { return __atomic_load_n(&forceCount_, __ATOMIC_ACQUIRE); }

protected:
    UnifiedPipeline() = default;
    bool displayAsleep() override { return !power_on(); }
    // The pipe decides what its hardware can show.
    bool verifySwap(SwapRequest* request) override {
        return !pipe_ || (pipe_->verify_surfaces(request) && pipe_->verify_bandwidth(request));
    }
    bool display_awake() override { return power_on() != 0; }
    // The kick's source and the monitors go before the driver's threads.
    void teardown() override;

private:
    class ForceSwapBegin;
    bool initPipeline(uint32_t instanceId, UPPipe* pipe, CorvaneRegisterStream* stream, UPWorkloop* main);
    bool readyToBegin();
    bool beginDirectly(SwapRequest* head);
    void maintainQueue();
    UPEvtMon* monitor(UPEvtMon*& slot, uint32_t index, UPEvtMon::StateChanged changed);
    bool runModeAllowsBegin();
    void suspendFrameDrops();
    static void frameDropChanged(void* context, UPEvtMon* monitor, uint32_t state, uint64_t);
    void waitForPresentTime(const SwapRequest& head);
    static void presentChanged(void* context, UPEvtMon* monitor, uint32_t state, uint64_t);
    static void refreshChanged(void* context, UPEvtMon* monitor, uint32_t state, uint64_t);
    void sendRecord(uint8_t* record);
    void power_off_sequence();
    void power_on_sequence();
    void flush_swaps();
    void push_power_off_frame();
    bool poll_pipe(bool frameDone, const char* what);
    void buildRecord(const FrameHistoryEntry& entry, uint32_t swapId, uint8_t* record);

    UPPipe* pipe_ = nullptr;
    CorvaneRegisterStream* stream_ = nullptr;
    EventSource* force_ = nullptr;
    UPEvtMgr* events_ = nullptr;
    UPEvtMon* refresh_ = nullptr;  // monitor 0, held by the manager
    UPEvtMon* present_ = nullptr;  // monitor 3, made on first use
    UPEvtMon* frameDrop_ = nullptr;  // monitor 4, made on first use
    bool dropSuspended_ = false, dropBlocked_ = false;
    uint64_t lastSwapTime_ = 0;
    uint32_t forceCount_ = 0;
    FrameHistoryEntry history_[kFrames] = {};
    unsigned readIndex_ = 0, writeIndex_ = 1;
    uint8_t lastFrameId_ = kNoFrame;
    uint32_t notCompleteChecks_ = 0;
    uint32_t lastFrameCount_ = 0, repeatCount_ = 0;
    bool headless_ = false, timingsEnabled_ = false, refreshPending_ = false;
    bool pipePowered_ = false, powerBusy_ = false;
    uint32_t ticketServing_ = 0, ticketNext_ = 0;
    uint32_t nextInternalSwapId_ = 0;
};

}  // namespace GLB
