// Glassboard, the firmware side of the host's framebuffer driver: one per
// display pipe, found by host calls through its instance tracker (kind 0).
// It owns the swap queue and the completion reporter, and is the base of
// the pipe behind them: the base pipe shows nothing, and with no display
// active every valid swap comes back dropped.
//
// Life: withInstance (init: workloops, command gate, power sources) ->
// start_velbo (boot arguments, the hardware) -> start_velos_gated (the
// host is up) -> terminate_waits -> stop -> release. Every swap operation
// runs inside the command gate on the main workloop; waiters sleep there.
#pragma once
#include <stdint.h>

#include <type_traits>

#include "display/framebuffer/event/event_sources.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/object/ref_counted.h"
#include "display/framebuffer/object/rly_containers.h"
#include "display/framebuffer/swap/swap_queue.h"
#include "display/pipeline/scheduler/async_scheduler.h"
#include "display/pipeline/tracker/instance_tracker.h"
#include "display/pipeline/workloop/up_workloop.h"

class QumbDictionary;
class QumbObject;
class QumbSerialize;

namespace GLB {

class BufferDescriptor;
struct BlockRequest;
class MemoryMap;

// What the pipe is asked to do with its power; a pair whose keep word is 1
// stays as it is.
struct PowerStateRequest {
    uint32_t keepPower, power, keepDisplay, display;
    uint8_t reevaluate, waitForPendingSwap;
};

// A host client as the driver and the host exchange it.
struct ClientRecord {
    uint64_t handle;
    uint32_t extraValue;
    uint8_t extraByte, hasExtra;
};

class Glassboard : public RefCounted, public InstanceTracker, public SwapPipe {
public:
    static constexpr uint32_t kInstances = 16;
    static constexpr uint32_t kBootLogBytes = 1024;
    static constexpr uint32_t kNotPowered = 0x80000102u;

    // Registered as framebuffer `instanceId`, serving on `main` (the display
    // service's workloop) or on a "glb_main" of its own; null when it cannot
    // be made.
    static Glassboard* withInstance(uint32_t instanceId, UPWorkloop* main = nullptr);
    uint32_t getType() const override { return fourcc("GLBD"); }
    ~Glassboard() override;

    // ---- start and stop ----
    virtual bool start_velbo();
    virtual bool start_velos_gated();
    virtual void stop();
    // stop's wait for the default swap: ten waits of 32 ms at most.
    static constexpr unsigned kStopWaits = 10;
    static constexpr uint32_t kStopWaitMs = 32;
    virtual void terminate_waits();
    bool started_in_bootloader() const { return startedInBootloader_; }
    bool stopping() const { return stopping_; }
    uint32_t start_generation() const { return startGeneration_; }
    uint32_t instance_index() const { return instanceIndex_; }
    uint32_t benchmark_period_ns() const { return benchmarkPeriodNs_; }
    bool edr_scaling_enabled() const { return edrScalingEnabled_; }
    bool skip_keln_power_off() const { return skipKelnPowerOff_; }
    // The boot-log slot of a driver instance index ("" when none).
    static const char* bootLog(uint32_t index);

    // ---- power ----
    virtual uint32_t power_request(uint64_t value, uint8_t kind, uint32_t* displayOn);
    virtual uint32_t disp_has_no_clients_gated(uint32_t* displayOn);
    virtual void set_power_state(const PowerStateRequest& request, bool fromPipe);
    EventSource* local_power_source() const { return localPower_; }
    EventSource* remote_power_source() const { return remotePower_; }
    uint32_t display_requested() const { return displayRequested_; }
    uint32_t power_on() const { return powerOn_; }
    bool link_up() const { return linkUp_; }
    bool local_power_off() const { return localPowerOff_; }
    void set_power_check_required(bool on) { powerCheckRequired_ = on; }

    // ---- the driver's own swaps ----
    static constexpr uint32_t kDefaultIntent = 6, kBlankIntent = 7;
    virtual uint32_t prepare_default_swaps();
    virtual uint32_t set_default_framebuffer(Surface* surface, uint64_t sourceSize, uint64_t layerValue);
    virtual uint32_t submit_internal_swap(uint32_t intent, const GLBSwap* swap = nullptr, uint64_t targetTime = 0);
    const GLBSwap& default_swap() const { return defaultSwap_; }
    const GLBSwap& blank_swap() const { return blankSwap_; }
    Surface* default_surface() const { return defaultSurface_; }

    // ---- swaps ----
    virtual uint32_t swap_start(uint32_t* swapId, const SwapOwner* owner);
    virtual uint32_t swap_submit_lyx(const GLBSwap* swap, Surface* const surfaces[kSwapLayers], bool* dropped,
                                     const SwapQueue::SubmitExtras* extras = nullptr);
    virtual uint32_t swap_signal(uint32_t swapId, uint32_t layer);
    virtual uint32_t wait_for_swap(uint8_t options, uint32_t swapId, uint32_t mode, uint32_t timeoutMs);
    virtual uint32_t cancel_swap(uint32_t swapId);
    virtual uint32_t cancel_pending_swap(uint32_t swapId);
    virtual uint32_t cancel_swaps_from(uint64_t time);
    virtual uint32_t is_surface_free(uint32_t surfaceId, bool* free);
    // Gated: every swap of the client's handle retired (one in flight marked).
    virtual uint32_t cancel_client_swaps(uint64_t handle);
    // Gated: takes the head of the queue when it may begin; the base driver
    // has no pipe to begin it on.
    virtual void swap_begin_gated() {}
    void swap_begin() {
        inGate([this] {
            swap_begin_gated();
            return 0u;
        });
    }
    virtual uint32_t replace_default_framebuffer(Surface* surface);
    uint32_t completedSwapCount() const { return swaps_->completedCount(); }
    void set_host_swap_flags(uint32_t flags);

    // ---- calls into the host's driver (0x8000000B while the link is down) ----
    virtual uint32_t client_exchange_a(ClientRecord* record);
    virtual uint32_t client_exchange_b(ClientRecord* record);
    // The host's category back as a status.
    virtual uint32_t host_query_pair(uint32_t a, uint32_t b);
    // The display's power (1 on, 0 off); the host's answer.
    virtual uint32_t notify_display_power(uint32_t on);
    virtual uint32_t host_scale_factor(uint32_t* value);
    virtual void host_event_a(uint64_t value);
    virtual void host_event_b(uint8_t a, uint8_t b);
    virtual uint32_t host_query(uint32_t value);
    virtual void host_signal_a();
    // Tells the host, then forgets the attachment.
    virtual void detach();

    // ---- refresh intervals, layer notices and published properties ----
    // Shortest and longest refresh interval and the refresh step, each as a
    // 32.32 fraction of a second and in the driver's time units.
    struct FrameTiming {
        uint64_t minInterval, minIntervalTime, maxInterval, maxIntervalTime, step, stepTime;
    };
    virtual bool get_default_frame_timing(FrameTiming* timing, bool fixed);
    // Publishes "GLBDisplayRefresh" ("A467").
    bool setDisplayRefreshProperties();
    // The host is done with a layer of a swap ("A465"), in the gate.
    virtual uint32_t notify_layer_done(uint32_t swapId, uint32_t surfaceId, uint32_t time, uint32_t hostStatus);
    // The 21 property relays, "D550" + n for relay n: each publishes a
    // value under a key on the host and answers the host's status; while
    // the link is down the n-th local setter takes it instead. Relays 0-8
    // name their key by a string object, 9-19 by a C string (both given
    // here as characters), 20 has none.
    enum PropertyRelay : uint32_t {
        kRelayArray = 0,
        kRelayObject = 1,
        kRelayDictionary = 2,
        kRelayObjectB = 3,
        kRelayNumber = 4,
        kRelayNumberB = 5,
        kRelayBoolean = 6,
        kRelayText = 7,
        kRelayTextB = 8,
        kRelayArrayC = 9,
        kRelayObjectC = 10,
        kRelayDictionaryC = 11,
        kRelayObjectD = 12,
        kRelayNumberC = 13,
        kRelayNumberD = 14,
        kRelayBooleanC = 15,
        kRelayTextC = 16,
        kRelayTextD = 17,
        kRelayTextE = 18,
        kRelayWord = 19,
        kRelayRootDictionary = 20,
        kPropertyRelays = 21,
    };
    // The value of a relay: the member its form reads (a null pointer
    // travels as absent; a null text as an empty one).
    struct PropertyValue {
        const RlyArray* array = nullptr;
        const RlyDictionary* dictionary = nullptr;
        const QumbObject* object = nullptr;
        const uint64_t* number = nullptr;
        const bool* boolean = nullptr;
        const char* text = nullptr;
        uint32_t word = 0;
    };
    virtual uint32_t relay_property(PropertyRelay relay, const char* key, const PropertyValue& value);
    uint32_t relay_dictionary(const char* key, const RlyDictionary* value) {
        PropertyValue v;
        v.dictionary = value;
        return relay_property(kRelayDictionaryC, key, v);
    }

    // ---- debug information (glassboard_debug.cpp) ----
    // The debug dictionary to the host ("D583"); the host's acceptance.
    virtual bool writeDebugInfoJob(uint64_t job);
    // The job on "glb_driver_low", waited for ("A463"); never from the
    // start-up thread.
    bool startThreadWithActionSync(uint64_t job);
    // In the gate: the displayed layers and the swaps in flight.
    virtual void debug_state(QumbDictionary* info);

    // ---- the host's queries and switches ----
    virtual uint32_t get_shared_value(uint32_t* value);
    virtual uint32_t get_color_remap_mode(uint32_t* mode);
    // ---- host parameters (glassboard_params.cpp) ----
    // Parameter `id` with its values ("A446", the boot loader's brightness
    // and parameters), in the command gate; 0x80000001 for an unknown id or
    // a count the id does not take.
    uint32_t set_parameter(uint32_t id, const uint64_t* values, uint32_t count);
    double edr_scale() const { return edrScale_; }
    bool edr_scale_active() const { return edrScaleActive_; }

    // A runtime property ("A469"), set in the command gate.
    uint32_t set_runtime_property(uint32_t id, uint32_t value) {
        return inGate([&] { return applyProperty(id, value); });
    }
    // A host block request ("A442"-"A444"); the base has no pipe blocks.
    virtual uint32_t block_request(uint32_t, const BlockRequest&, uint8_t*) { return kAbsent; }
    // The pipe's parameter set ("A419" get, "A420" set: 3084 bytes, null
    // when the host marks it absent); the base has no pipe.
    static constexpr uint32_t kPipeParameterBytes = 3084;
    virtual uint32_t get_pipe_parameters(uint8_t*) { return kAbsent; }
    virtual uint32_t set_pipe_parameters(const uint8_t*) { return kAbsent; }
    // The display's size over the host's scale factor ("A414", "D575"): two
    // floats, width low; 0x8000000B when the host fails, 0x8000000C for 0.
    uint32_t average_scanout_size(uint64_t* out);
    // The host's display mode ("A412"); the base has no display to set.
    virtual uint32_t set_digital_out_mode(uint32_t, uint32_t) { return kAbsent; }
    // A host matrix for a pipe location ("A422"), 15 signed 32.32 values;
    // the base has no pipe.
    virtual uint32_t set_matrix(uint32_t, const int64_t*) { return kAbsent; }
    // A location's matrix for the host ("A421"), the same 15 values.
    virtual uint32_t get_matrix(uint32_t, int64_t*) { return kAbsent; }
    bool fixed_refresh() const { return fixedRefresh_; }
    bool display_size_known() const { return displaySizeKnown_; }
    void set_host_tick_enabled(bool on) { hostTickEnabled_ = on; }
    bool host_tick_enabled() const { return hostTickEnabled_; }

    SwapQueue& swaps() { return *swaps_; }
    CompletionReporter& completions() { return *reporter_; }
    UPWorkloop* getWorkloop() const { return main_; }
    UPWorkloop* getLowWorkloop() const { return low_; }
    UPGate* gate() const { return gate_; }
    // The driver's own worker ("glb_driver_low"), for work off the caller's thread.
    UPAsynchronousScheduler* low_scheduler() const { return scheduler_; }

    // The function runs inside the command gate; its result is answered.
    template <class F>
    uint32_t inGate(F&& function) {
        using Fn = decltype(function);
        return gate_->runAction([](void*, void* f, void*, void*,
                                   void*) -> uint64_t { return (*static_cast<std::remove_reference_t<Fn>*>(f))(); },
                                &function);
    }

    // SwapPipe: waiters look again whenever the queue changed.
    void swapsChanged() override;
    // The driver's time units are nanoseconds of system time.
    uint64_t currentTime() override;
    void swapsFlushed() override;
    // With the host's tick switch on ("A478"), a host swap's signal ticks the pipe.
    void swapSignalled() override {
        if (hostTickEnabled_) host_tick(0.0);
    }
    uint32_t readHostBlock(uint64_t address, uint8_t* out, uint32_t bytes) override;
    bool defaultFramebufferMissing(const Surface* surface) override;

protected:
    Glassboard() = default;
    bool init(uint32_t instanceId, UPWorkloop* main);
    // The pipe's part; the base has no hardware and applies no property.
    virtual bool start_hardware() { return true; }
    virtual void start_hook() {}
    virtual void host_tick(double) {}
    virtual void teardown() {}
    virtual uint32_t applyProperty(uint32_t, uint64_t) { return kAbsent; }
    // The relays' local setters while the link is down; the pipeline's.
    virtual uint32_t set_local_property(PropertyRelay, const char*, const PropertyValue&) { return kAbsent; }
    virtual void no_clients_hook() {}
    // The parameters' operations; the pipeline serves those it knows.
    virtual uint32_t set_layer_quad(uint64_t, uint64_t) { return kAbsent; }
    virtual uint32_t set_param_1(uint32_t) { return kAbsent; }
    virtual uint32_t set_param_3(uint32_t) { return kAbsent; }
    virtual uint32_t set_param_4(uint32_t) { return kAbsent; }
    virtual uint32_t param_action_5() { return kAbsent; }
    virtual uint32_t apply_edr_scale(uint32_t, double) { return kSuccess; }
    virtual uint32_t set_param_7(uint32_t) { return kAbsent; }
    virtual uint32_t begin_swap_for_parameter() { return kAbsent; }
    virtual uint32_t set_param_10(uint32_t, uint32_t) { return kAbsent; }
    virtual uint32_t param_action_12() { return kAbsent; }
    virtual uint32_t param_action_13() { return kAbsent; }
    virtual uint32_t set_param_block(const uint64_t*, uint32_t) { return kAbsent; }
    virtual uint32_t set_param_101(uint32_t) { return kAbsent; }
    virtual bool blank_allowed() { return false; }
    virtual bool display_awake() { return false; }
    bool displayAsleep() override { return false; }
    virtual void wake_hook() {}
    virtual void power_event_hook() {}
    // The power assertion the power manager holds (none in the base).
    virtual void assert_power(bool) {}
    void log_boot_failure(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The start-up's own states, requested and applied at once.
    void set_power_states(uint32_t power, uint32_t display) { powerOn_ = power, displayRequested_ = display; }

private:
    bool makeThreads();
    bool makePowerSources();
    void detachSources();
    void readStartBootArguments();
    void parseRuntimePropertyBootArguments();
    void localPowerStateChanged();
    void remotePowerStateChanged();
    void waitForDefaultSwap();
    uint32_t waitGated(uint8_t options, uint32_t swapId, uint32_t mode, uint64_t deadline);
    bool sleepOnSwaps(uint64_t deadline);
    bool waitIsOver(uint32_t swapId, uint32_t mode, SwapRequest** request);
    bool hostBool(uint32_t selector);
    uint32_t client_exchange(uint32_t selector, ClientRecord* record);
    bool hasDefaultFramebuffer();
    bool showBuiltIn(uint32_t intent, uint32_t mode, uint32_t timeoutMs);
    void noClientsLeft(PowerStateRequest keep);
    void addHistory(QumbDictionary* info);
    bool sendDebugInfo(uint64_t job, QumbSerialize* serializer);

    CompletionReporter* reporter_ = nullptr;
    SwapQueue* swaps_ = nullptr;
    UPWorkloop* main_ = nullptr;
    UPWorkloop* low_ = nullptr;
    UPGate* gate_ = nullptr;
    UPAsynchronousScheduler* scheduler_ = nullptr;
    InterruptEventSource* localPower_ = nullptr;
    InterruptEventSource* remotePower_ = nullptr;
    uint8_t swapEvent_ = 0;  // the channel waiters sleep on
    GLBSwap defaultSwap_ = {}, blankSwap_ = {};
    Surface* defaultSurface_ = nullptr;
    uint64_t defaultLayerValue_ = 0;
    uint32_t builtInSwapId_ = 0;
    BufferDescriptor* debugBuffer_ = nullptr;  // kept between debug jobs
    MemoryMap* debugMap_ = nullptr;

    uint32_t instanceIndex_ = kInstances;
    uint32_t startGeneration_ = 0;
    uint32_t benchmarkPeriodNs_ = 0;
    uint32_t hostSwapFlags_ = 0;
    uint32_t displayRequested_ = 0, powerOn_ = 0, displayOn_ = 0;
    bool bootArgsAllowed_ = false, panicOnBootFailure_ = false;
    bool startedInBootloader_ = false, holdNoopCompletion_ = false;
    bool dropObsoleteSwaps_ = false, dropNoopSwaps_ = true, swapRejectPanic_ = false, lightEmUp_ = false;
    bool skipKelnPowerOff_ = false, edrScalingEnabled_ = true, edrScaleActive_ = false;
    double edrScale_ = 1.0;
    bool stopping_ = false, powerCheckRequired_ = false, fixedRefresh_ = false, blankDisabled_ = false;
    bool localPowerOff_ = true, linkUp_ = true;
    bool displaySizeKnown_ = false, hostTickEnabled_ = false;
    uint32_t sharedValue_ = 0;
    ClientRecord attachment_ = {};
    bool powerPending_ = false, powerRetry_ = false, powerAsserted_ = false;
};

// The host's framebuffer calls on the link.
void registerFramebufferCallees();

}  // namespace GLB
