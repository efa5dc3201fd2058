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
#include "display/framebuffer/swap/frame_info_buffer.h"
#include "display/pipeline/monitor/evt_monitor.h"
#include "display/pipeline/reporter/up_reporter_mgr.h"
#include "display/pipeline/unified/up_pipe.h"
#include "display/pipeline/video/video_interface.h"

namespace GLB {

class PropMgr;
class PropRelay;
class BufferDescriptor;
class MemoryMap;
class SurfaceList;
class UPIOSvcProxy;
}  // namespace GLB
class BrightnessUtil;
class QumbArray;
class QumbObject;
class QumbServiceNotification;
namespace GLB {

class UnifiedPipeline : public Glassboard, public BacklightSetter {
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

    // ---- start-up (unified_startup.cpp) ----
    // The pipeline's own boot facts and arguments; then, the boot loader
    // driving the display, the framebuffer core's start (start_velbo).
    bool init_velbo();
    // Gated: powers the pipe, builds the helpers and the video interface;
    // 0x8000000A after a logged failure, with everything torn down.
    uint32_t start_hardware_velbo_gated();
    // Gated: the host is up: its services, the core's start, "D100", "D116".
    bool start_velos_gated() override;
    uint32_t system_type() const { return systemType_; }
    bool headless() const { return headless_; }
    bool host_owns_power() const { return hostOwnsPower_; }
    bool force_crcs() const { return forceCrcs_; }
    bool flash_protection() const { return flashProtection_; }
    // The boot's flash protection (with "KSF_version" 1): swaps wait until
    // the panel has been visible 20 ms, itself made visible 109 ms after
    // the link came up. A state rises only by its timer; the display's
    // power nodes off go back to 0.
    enum FlashState : uint32_t {
        kFlashDark,
        kFlashDisplayOn,
        kFlashLinkUp,
        kFlashSettled,
        kFlashVisible,
        kFlashDone,
    };
    static constexpr uint32_t kFlashSettleMs = 109, kFlashVisibleMs = 20;
    uint32_t flash_protection_state() const { return flashState_; }
    const UPEvtMon* flashProtectionMonitor() const { return flash_; }
    bool enabled_at_boot() const { return enabledAtBoot_; }
    bool display_power_nodes_on() const { return powerNodesOn_; }
    VideoInterface* video_interface() const { return video_; }
    // The display size, from the pipe when not known yet; true when known.
    bool load_display_size();
    uint32_t display_width() const { return displayWidth_; }
    uint32_t display_height() const { return displayHeight_; }

    // ---- host services and properties (unified_services.cpp) ----
    // Null when the host says the service is absent (link up) or none can
    // be made; the proxy is cached.
    UPIOSvcProxy* getProviderService();
    UPIOSvcProxy* getProductService();
    UPIOSvcProxy* getPMUService();
    UPIOSvcProxy* getGLBService();
    // "D102" with the link up, else kept by the own service's proxy.
    uint32_t set_property_u32(const char* name, uint32_t value);
    void remove_property(const char* name);
    // "KSF_version"-style arrays of up to eight values ("D119"); false
    // without the link.
    bool property_u32_array(const char* name, uint32_t count, uint32_t* values);
    void publish_display_size();
    void publish_idle_state(uint32_t state);
    void publish_idle_caching_method(uint32_t method);
    // Whether a PMU service exists (its temperature goes to the video interface).
    bool update_panel_temperature();
    // The display's power-manager nodes on (15) or off (0), once per
    // change; a node list that cannot be read is logged and left.
    void set_display_power(bool on);
    static constexpr uint32_t kMaxPowerNodes = 16;
    // The nodes the boot properties name, in order; 0 (logged) when they
    // name none. `nodes` holds kMaxPowerNodes + 1 words.
    uint32_t power_nodes(uint32_t* nodes) const;
    bool query_enabled_at_boot() const;
    bool switch_power_nodes(bool on);
    // The serialized bytes of a property sent to the host in 4096-byte
    // chunks ("D121" start, "D122" chunks, "D123" end); false when a step failed.
    bool set_av_property(const char* name, const uint8_t* bytes, uint32_t length);
    uint32_t host_value() const { return hostValue_; }
    // A runtime property the host sets by id ("A352"); the low 8 bits name it.
    uint32_t apply_host_property(uint32_t id, uint32_t value);
    // Registers "A350"-"A358".
    static void registerPipelineCallees();

    // Which scan-out optimisation a layer allows (unified_scaling.cpp): the
    // lowest of 1, 2 (unscaled and unclipped, full-width chroma or a
    // format of kind 2), 4 (equal heights, no vertical subsampling) and 8
    // (unscaled, several planes) that "DisableDisplayOptimize" leaves; 0
    // for none. Mode 1 clips to `clip`.
    uint32_t can_optimize_scaling(const Surface& surface, const SwapRect& src, const SwapRect& dst, uint32_t mode,
                                  const SwapRect* clip) const;

    // ---- runtime properties (unified_properties.cpp) ----
    // The pipeline's property manager and its relay to the host (made at
    // construction); the pipe gets the manager at the hardware start.
    PropMgr* props() const { return props_; }
    PropRelay* property_relay() const { return relay_; }
    // Property `id`'s value read as its own type (0 for an unknown id).
    uint32_t getProp(uint32_t id, uint32_t* value) const;
    // The id of the property named `name`; 0x80000001 (logged) for none.
    uint32_t getPropRTPForName(const char* name, uint32_t* id) const;
    uint32_t debug_value() const { return debugValue_; }
    bool frame_info_trace() const { return frameInfoTrace_; }
    // The frames' information records while "frameInfoTraceEnable" is on,
    // uploaded when it goes off.
    FrameInfoBuffer& frame_info() { return frameInfo_; }

    // ---- mode set (unified_modeset.cpp) ----
    uint32_t set_digital_out_mode(uint32_t timingId, uint32_t colorId) override;
    uint32_t set_matrix(uint32_t location, const int64_t* values) override;
    uint32_t get_matrix(uint32_t location, int64_t* values) override;
    // To the pipe's block manager.
    uint32_t block_request(uint32_t direction, const BlockRequest& request, uint8_t* out) override;
    uint32_t get_pipe_parameters(uint8_t* out) override;
    uint32_t set_pipe_parameters(const uint8_t* in) override;
    uint32_t mode_set_gated(uint32_t timingId, uint32_t colorId);
    uint32_t set_display_size(uint32_t width, uint32_t height);
    uint32_t videointerface_event(uint32_t event, uint64_t a, uint64_t b);
    void link_ready_gated(bool force);
    // Gated: the video interface's lists without what this pipe cannot
    // show, kept for the mode set and sent to the host.
    void videointerface_filter_modes();
    const QumbArray* mode_list(bool colour) const { return colour ? modeColours_ : modeTimings_; }
    // One object serialized and sent as a property; false when it was not.
    bool send_av_object(const char* name, const QumbObject* object);
    uint32_t refresh_rate() const { return fRefreshRate_; }
    uint32_t get_refresh_rate() const { return fRefreshRate_ ? fRefreshRate_ >> 16 : 60; }
    uint32_t timing_id() const { return timingId_; }
    uint32_t color_id() const { return colorId_; }
    bool link_configured() const { return linkConfigured_; }
    // A mode set waits for the next frame done at most this long.
    static constexpr uint32_t kModeChangeWaitMs = 100;
    // The pipe ended a frame: a mode set waiting for its first frame goes on.
    void frame_ended();
    // The video interface's two display values ("A351" the first, "A350" the second).
    uint32_t display_value(unsigned i) const { return displayValues_[i & 1]; }
    UPPipe* pipe() const { return pipe_; }
    // The frame count the last frame end brought.
    uint32_t last_frame_count() const { return lastFrameCount_; }
    // The surfaces the firmware makes and maps itself (made on first use).
    SurfaceList& surfaces();
    // Gated: a published calibration resource by name; false when it was
    // not loaded (the pipe's loaders take only what it consumes). The
    // primary matrix is the pipe base's, told to its listeners.
    bool load_resource(const char* name);
    // Tests: the video interface the start-up would make.
    void set_video_interface(VideoInterface* video);
    // What every video interface of this pipeline reports through.
    static uint32_t videointerface_callback(void* reference, uint32_t event, uint64_t a, uint64_t b);

    // ---- brightness and the panel's visibility (unified_brightness.cpp) ----
    // Watches for the first published brightness service.
    void find_brightness_util();
    BrightnessUtil* brightness_util() const { return __atomic_load_n(&brightnessUtil_, __ATOMIC_ACQUIRE); }
    // 16.16 nits to the brightness service while the panel shows.
    void set_backlight_level(uint32_t level16_16) override;
    uint32_t set_backlight_milliamps(float milliAmps) override;
    uint32_t set_backlight_dac(uint32_t level) override;
    bool panel_visible() const override { return panelVisible_; }
    bool display_asleep_now() override { return displayAsleep(); }
    // "D211" with the host there, else the owner's "Brightness_Scale".
    void publish_brightness_scale(uint32_t scale16_16) override;
    // Internal panels only: unless the host says it controls the panel
    // ("D117"), the panel's visibility and the backlight follow.
    void set_panel_visible(bool on);
    void apply_panel_visible_gated(bool on);
    bool panel_on_deferred() const { return panelOnDeferred_; }
    void start_flash_protection();
    void settle_flash_protection();
    void sync_backlight();

    // ---- the swap path (gated but kick_pipe) ----
    void kickPipe() override;
    void swap_begin_gated() override;
    void program_pipe_gated();
    // The pipe's timings started or stopped: a change is a swap event.
    void enable_timings_gated(bool on);
    static constexpr uint32_t kTimingsStarted = 11, kTimingsStopped = 12;  // swap event states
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
    // The pipe adds its own monitors here (null once torn down).
    UPEvtMgr* event_manager() const { return events_; }
    const UPEvtMon* presentMonitor() const { return present_; }
    const UPEvtMon* frameDropMonitor() const { return frameDrop_; }
    bool frameDropSuspended() const { return dropSuspended_; }
    // The platform pipe keeps frame drops off while it must.
    void set_frame_drop_blocked(bool blocked) { dropBlocked_ = blocked; }
    bool refreshPending() const { return refreshPending_; }
    static constexpr uint32_t kRefreshIntent = 19;
    // The refresh timer's timeout for a swap `elapsedNs` ago, in ms.
    static uint32_t refreshTimeoutMs(uint64_t elapsedNs);
    static constexpr uint32_t kLongFrameRefreshMs = 80;

    // ---- idle caching (unified_idle_cache.cpp, gated) ----
    // 0 inactive, 5 (at start) counts as inactive; the pipe's frame
    // updates select 0, 4, 7 and 8, a refresh while caching 6.
    static constexpr uint32_t kIdleStateAtStart = 5, kIdleRefreshed = 6;
    uint32_t idle_cache_state() const { return idleCacheState_; }
    // A change is traced and told to the host ("D112": the state and the
    // pipe's idle value).
    void set_idle_cache_state(uint32_t state);
    // Only in state 6: the pipe replays the idle surface again; a refusal
    // ends caching.
    void idle_cache_retry();
    // The pipe's method is 2 and the state neither 0 nor 5.
    bool is_idle_caching_active() const;

    // ---- power (gated) ----
    // Requests are served one sequence at a time by ticket; swaps begin
    // only between sequences.
    void set_power_state(const PowerStateRequest& request, bool alreadyQueued) override;
    // The display powered off and on again, as one power sequence; nothing
    // while the pipe is off.
    void reset_hardware_gated();
    uint32_t hardware_resets() const { return hardwareResets_; }
    void queue_power_state_change();
    void end_power_state_change();
    bool pipe_powered() const { return pipePowered_; }
    uint32_t power_tickets_waiting() const { return ticketNext_ - ticketServing_; }
    // Always-on timing: while the sleep lasts the panel holds its picture
    // and the queued swaps wait; the last swap shown before the wake and
    // the swap woken for plan the next wake when they complete.
    bool aot_active() const { return aotActive_; }
    uint32_t aot_last_swap_id() const { return aotLastSwapId_; }
    uint32_t aot_wake_swap_id() const { return aotWakeSwapId_; }
    uint32_t aot_first_host_swap_id() const { return aotFirstHostSwapId_; }
    void plan_aot_wake(bool keepTimer);
    // The run's last swap has shown while the display sleeps, with no
    // brightness wake armed: the sleep may begin (until power comes back).
    bool aot_sleep_requested() const { return aotSleepRequested_; }
    // The host-shared status area (unified_status.cpp), made once the host
    // is up: word 0 the pipe's power state, word 1 the swaps completed;
    // each mirror reads 0 without the area.
    static constexpr unsigned kPowerMirror = 0, kSwapCountMirror = 1, kStatusMirrors = 2;
    uint32_t status_mirror(unsigned index) const;
    bool has_status_mirrors() const { return statusMap_ != nullptr; }
    // The power-off's waits: ten 10 ms polls at most, like the swap path's.
    static constexpr unsigned kPowerOffPolls = 10;
    // A request that waits for the pending swap: 32 ms at a time, ten times at most.
    static constexpr unsigned kPendingSwapWaits = 10;
    static constexpr uint32_t kPendingSwapWaitMs = 32;
    void wake_pending_swap_waiters();
    static constexpr uint32_t kBlackFrameIntent = 15;
    // A brightness change on a sleeping display: the wait before the
    // pipeline's own swap, and that swap's intent.
    static constexpr uint32_t kBrightnessWakeMs = 32, kBrightnessIntent = 22;
    const UPEvtMon* brightnessMonitor() const { return brightness_; }
    // The statistics for the host, once the host is up (null before, or
    // when the kernel's reporting cannot take them).
    UPReporterMgr* stats() const { return stats_; }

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
    // While the pipe replays the idle surface every swap counts as a change.
    bool idleCachingActive() override { return is_idle_caching_active(); }
    // The runtime property numbered by the low 8 bits of `id`.
    uint32_t applyProperty(uint32_t id, uint64_t value) override;
    // Parameter 1: the brightness level (16.16 nits) into "GLBBrightnessLevel".
    uint32_t set_param_1(uint32_t value) override;
    uint32_t begin_swap_for_parameter() override {
        swap_begin_gated();
        return kSuccess;
    }
    // The kick's source and the monitors go before the driver's threads.
    void teardown() override;

private:
    class ForceSwapBegin;
    bool initPipeline(uint32_t instanceId, UPPipe* pipe, CorvaneRegisterStream* stream, UPWorkloop* main);
    void make_properties(uint32_t instanceId);
    // The pipe's manager and the pipeline's own properties.
    void attach_properties();
    bool readyToBegin();
    bool beginDirectly(SwapRequest* head);
    void maintainQueue();
    UPEvtMon* monitor(UPEvtMon*& slot, uint32_t index, UPEvtMon::StateChanged changed);
    bool runModeAllowsBegin();
    void accept_idle_swap();
    static constexpr uint32_t kIdleIntent = 8;  // a swap handing over the idle surface
    void suspendFrameDrops();
    static void frameDropChanged(void* context, UPEvtMon* monitor, uint32_t state, uint64_t);
    void waitForPresentTime(const SwapRequest& head);
    // The trace of one swap's programming (unified_swap_trace.cpp): its
    // frame on the way in, its layers once programmed.
    void traceProgramming(const SwapRequest& swap, uint8_t frameId);
    void traceProgrammed(const SwapRequest& swap, const FrameHistoryEntry& entry);
    static void presentChanged(void* context, UPEvtMon* monitor, uint32_t state, uint64_t);
    static void refreshChanged(void* context, UPEvtMon* monitor, uint32_t state, uint64_t);
    static void brightnessTimerFired(void* context, UPEvtMon* monitor, uint32_t state, uint64_t);
    static void flashProtectionChanged(void* context, UPEvtMon* monitor, uint32_t state, uint64_t);
    void sendRecord(uint8_t* record);
    void wait_for_pending_swap();
    void enter_aot_sleep();
    void leave_aot_sleep(bool aot);
    void display_off();
    void power_off_sequence();
    void power_on_sequence();
    void power_on_panel();
    void flush_swaps();
    void push_power_off_frame();
    bool poll_pipe(bool frameDone, const char* what);
    void buildRecord(const FrameHistoryEntry& entry, uint32_t swapId, uint8_t* record);
    bool start_hardware() override;
    bool start_hardware_steps();
    void kfp_setup_gated();
    bool create_video_interface();
    void start_failed(const char* message);
    void make_stats_reporter();
    void teardown_startup();
    UPIOSvcProxy* service(UPIOSvcProxy*& slot, uint32_t tag, uint32_t selector);
    bool askHost(uint32_t selector);
    void mode_set_colour(const ColorElement& colour);
    uint32_t mode_set_first_step(uint32_t timingId, uint32_t colorId, bool* done);
    uint32_t mode_set_second_step(uint32_t timingId, uint32_t colorId);

    VideoInterface* video_ = nullptr;
    UPIOSvcProxy *provider_ = nullptr, *product_ = nullptr, *pmu_ = nullptr, *glbService_ = nullptr,
                 *backlight_ = nullptr;
    uint32_t systemType_ = 0;
    bool forceCrcs_ = false, hostOwnsPower_ = false, enabledAtBoot_ = false, powerNodesOn_ = false;
    bool flashProtection_ = false;
    uint32_t flashState_ = 0;
    bool powerAllowed_ = true, external_ = false;
    uint32_t displayWidth_ = 0, displayHeight_ = 0;
    uint32_t hostValue_ = 0;
    // Mode set.
    uint32_t timingId_ = 0, colorId_ = 0, fRefreshRate_ = 0, fDark_ = 0;
    void release_mode_lists();
    QumbArray *modeTimings_ = nullptr, *modeColours_ = nullptr;
    QumbObject *modeAttributes_ = nullptr, *modeTransport_ = nullptr;
    TimingElement* timingElement_ = nullptr;
    ColorElement* colorElement_ = nullptr;
    bool modeSetActive_ = false, linkConfigured_ = false, linkActiveAtModeSet_ = false;
    uint8_t modeChangeDone_ = 0;
    uint32_t displayValues_[2] = {};
    uint64_t backlightOnTime_ = 0;

    UPPipe* pipe_ = nullptr;
    SurfaceList* surfaces_ = nullptr;
    PropRelay* relay_ = nullptr;
    PropMgr* props_ = nullptr;
    uint32_t debugValue_ = 0;
    bool frameInfoTrace_ = false, propertiesAttached_ = false;
    CorvaneRegisterStream* stream_ = nullptr;
    EventSource* force_ = nullptr;
    UPEvtMgr* events_ = nullptr;
    UPEvtMon* refresh_ = nullptr;     // monitor 0, held by the manager
    UPEvtMon* present_ = nullptr;     // monitor 3, made on first use
    UPEvtMon* frameDrop_ = nullptr;   // monitor 4, made on first use
    UPEvtMon* brightness_ = nullptr;  // monitor 5, made on first use
    UPEvtMon* flash_ = nullptr;       // monitor 1, made on first use
    bool brightnessWake_ = false;
    UPReporterMgr* stats_ = nullptr;
    BrightnessUtil* brightnessUtil_ = nullptr;
    QumbServiceNotification* brightnessNotifier_ = nullptr;
    bool layer_on_glass();
    bool panelVisible_ = false, backlightOn_ = false, panelOnDeferred_ = false;
    bool dropSuspended_ = false, dropBlocked_ = false;
    uint64_t lastSwapTime_ = 0;
    uint32_t forceCount_ = 0;
    FrameHistoryEntry history_[kFrames] = {};
    unsigned readIndex_ = 0, writeIndex_ = 1;
    uint8_t lastFrameId_ = kNoFrame;
    uint32_t notCompleteChecks_ = 0;
    uint32_t lastFrameCount_ = 0, repeatCount_ = 0;
    bool headless_ = false, timingsEnabled_ = false, refreshPending_ = false;
    bool pipePowered_ = false, powerBusy_ = false, displayOn_ = true;
    bool aotActive_ = false, aotSleepRequested_ = false;
    BufferDescriptor* statusBuffer_ = nullptr;
    MemoryMap* statusMap_ = nullptr;
    void make_status_mirrors();
    void mirror_status(unsigned index, uint32_t value);
    void release_status_mirrors();
    bool powered() const;
    uint32_t aotLastSwapId_ = 0, aotWakeSwapId_ = 0, aotFirstHostSwapId_ = 0;
    uint32_t ticketServing_ = 0, ticketNext_ = 0;
    uint8_t pendingSwapEvent_ = 0;  // the address waiters on the pending swap sleep on
    uint32_t nextInternalSwapId_ = 0;
    uint32_t idleCacheState_ = kIdleStateAtStart;
    // The idle surface the host handed over (one reference) and the layer
    // value of its swap; re-submitted: the host sent it again; on glass: a
    // layer already showed it.
    struct IdleAttachment {
        Surface* surface;
        uint32_t layerValue;
        bool resubmitted, onGlass;
    };
    IdleAttachment attachment_ = {};
    void clear_attachment();
    bool attach_idle_surface(SwapRequest* swap);
    void refuse_idle_swap(SwapRequest* swap);
    // A host swap that shows the surface the pipe replays is done already.
    bool completeReplayedSurface(SwapRequest* head);
    uint32_t hardwareResets_ = 0;
    FrameInfoBuffer frameInfo_;
};

}  // namespace GLB
