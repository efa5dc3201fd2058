// GLB::UPPipe: the display pipe as the unified pipeline's swap path asks
// it. The platform pipe derives from it; the base is a pipe that is ready
// when told, programs nothing and reports nothing.
#pragma once
#include <stdint.h>

#include "display/framebuffer/colour/brightness_bandwidth.h"
#include "display/framebuffer/colour/brightness_correction.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/object/ref_counted.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/framebuffer/regstream/register_stream.h"
#include "display/framebuffer/swap/swap_records.h"

namespace GLB {

// One frame handed to the pipe (also the head of a frame-information record).
#pragma pack(push, 1)
struct FrameHistoryEntry {
    uint64_t stamp, targetTime, reserved0;
    uint32_t swapId, flags;
    uint64_t reserved1;
    uint32_t intent;
    uint8_t programmed[3];
    uint8_t frameId;
    uint32_t reserved2;
};
#pragma pack(pop)
static_assert(sizeof(FrameHistoryEntry) == 52);

class SwapQueue;
class BlockManager;
class UnifiedPipeline;
struct Matrix3x4;
class MatrixHandler;
class TemperatureCompensator;
class TemperatureCompensator2D;
class BacklightCompensator;
class TempMonitorHandler;
class LateralLeakageHandler;
struct UniformityCompensator;
class UPEvtMgr;
class UPEvtMon;
class UPEvtHandle;
class UPIOSvcProxy;
struct DisplayedLayer;
class Lock;
class UPAsynchronousScheduler;
}  // namespace GLB
class UPBlock;
namespace GLB {

// Which pipe input carries which swap layer.
struct LayerCrossbar {
    static constexpr uint32_t kNoLayer = 3;
    uint32_t inputCount, inputsUsed;
    uint32_t* inputs;                  // inputCount entries: the layer of each input
    uint32_t layerInput[kSwapLayers];  // inputCount when the layer has none
};

// A block that hears of each layer the crossbar routes onto a display
// that shows nothing there (a layer coming on): its listeners are called
// with the layer for every layer whose flag is set.
class LayerListeners {
public:
    using Listener = void (*)(void* context, unsigned layer);
    static constexpr unsigned kMaxListeners = 4;
    void set_layer_flag(unsigned layer, bool on) {
        if (layer < kSwapLayers) flags_[layer] = on;
    }
    bool layer_flag(unsigned layer) const { return layer < kSwapLayers && flags_[layer]; }
    // False when the list is full.
    bool add_listener(Listener listener, void* context);
    void notify(unsigned layer) const;

private:
    bool flags_[kSwapLayers] = {};
    struct Entry {
        Listener listener;
        void* context;
    } listeners_[kMaxListeners] = {};
    unsigned count_ = 0;
};

// Where the pipe's backlight level goes (the pipeline, towards the
// brightness service).
class BacklightSetter {
public:
    virtual void set_backlight_level(uint32_t level16_16) = 0;
    virtual bool panel_visible() const = 0;
    // Always-on mode: the scale is not published.
    virtual bool display_asleep_now() = 0;
    virtual void publish_brightness_scale(uint32_t scale16_16) = 0;
    // The backlight service's current (mA) and DAC setters; unsupported
    // without one.
    virtual uint32_t set_backlight_milliamps(float) { return kAbsent; }
    virtual uint32_t set_backlight_dac(uint32_t) { return kAbsent; }

protected:
    ~BacklightSetter() = default;
};

class UPPipe : public RefCounted {
public:
    static constexpr uint32_t kSwapInfoBytes = 192;
    uint32_t getType() const override { return fourcc("UPPI"); }
    ~UPPipe() override;

    void set_ready(bool ready) { ready_ = ready; }
    // The registry of the host's data blocks; none in the base pipe.
    BlockManager* block_manager() const { return blockManager_; }
    bool is_ready() const { return ready_; }
    // The pipe takes swaps now.
    virtual bool ready_for_swaps() { return ready_; }
    // Fills the frame's times, id, intent and flag word from the swap.
    virtual void fill_swap_timing(FrameHistoryEntry& entry, const SwapRequest& swap);
    // Routes the layers and programs the blocks; three bytes back.
    virtual uint32_t program_swap(CorvaneRegisterStream*, SwapRequest*, uint8_t, uint8_t out[3]) {
        out[0] = out[1] = out[2] = 0;
        return kSuccess;
    }
    // A boot-loader resource (its id, the range and, where mapped, its
    // bytes); the base pipe takes none.
    virtual uint32_t set_resource(uint32_t, uint64_t, const void*, uint64_t) { return kAbsent; }
    // A front-of-queue swap the pipe may take without programming it.
    virtual bool handle_swap_directly(CorvaneRegisterStream*, SwapRequest*, uint8_t[8]) { return false; }
    virtual bool wants_frame_drop() { return false; }
    // Due at once unless always-on timing is on and the swap's target lies
    // more than 50 ms past `now` (ns).
    virtual bool is_swap_due(const SwapRequest& swap, uint64_t now);
    bool aot_enabled() const;

    // ---- always-on timing (up_pipe_aot.cpp) ----
    static constexpr uint32_t kAotFrameIntent = 21;
    // Whether the owner's panel can hold its picture itself (self refresh).
    static bool aot_supported(UnifiedPipeline* owner);
    // Once, on a panel that can: brightness changes while the display
    // sleeps are carried by a frame of the pipe's own.
    void setup_aot_watcher(UnifiedPipeline* owner);
    bool aot_watcher_installed() const { return aotWatcher_ != nullptr; }
    // The owner's next wake; `keepArmed`: a wake already armed stays too.
    virtual void aot_wake_at(uint64_t ticks, bool keepArmed);
    uint64_t aot_wake_time() const { return aotWakeTime_; }
    // The frame object a sleep's run holds until the run's last swap has
    // shown (`frames`: the swaps of the run); released, it answers whether
    // one was held.
    void hold_aot_frame(uint32_t frames);
    bool release_aot_frame();
    bool aot_frame_held() const { return aotFrameFrames_ != 0; }
    uint32_t aot_frames_held() const { return aotFrameFrames_; }
    // The refresh event the watcher's frames go under: made at the first
    // frame it queues, dropped when the queue refuses one.
    bool aot_refresh_event() const { return aotRefreshFrames_ != 0; }
    uint32_t aot_refresh_frames() const { return aotRefreshFrames_ ? aotRefreshFrames_ - 1 : 0; }
    bool aot_keep_wake() const { return aotKeepWake_; }
    uint32_t aot_wakes() const { return aotWakes_; }
    void set_prop_mgr(const PropMgr* props) { props_ = props; }
    // The pipe's own runtime properties, added once its owner gives it the
    // manager; a deriving pipe adds its own first.
    virtual void add_runtime_properties(PropMgr& manager) { add_pipe_properties(manager); }

    // ---- runtime properties (up_pipe_properties.cpp) ----
    // did_boot's share: the pipe's properties with their defaults, each id
    // the deriving pipe and its blocks did not register first. Registering
    // shows each callback its default as a change, as every property does.
    void add_pipe_properties(PropMgr& manager);
    // What the callbacks act on; the base has none of it.
    virtual CorvaneRegisterStream* current_stream() { return nullptr; }
    virtual UnifiedPipeline* pipeline_owner() const { return nullptr; }
    virtual UniformityCompensator* uniformity_compensator() const { return nullptr; }
    virtual LateralLeakageHandler* lateral_leakage() const { return nullptr; }
    // The callbacks' slots, each with the current stream; the base
    // supports none but the refresh-rate limit (nothing to do).
    virtual uint32_t set_ambient_brightness(uint32_t) { return kSuccess; }
    // Clears the panel's charge record and saves it at once; the base keeps none.
    virtual uint32_t reset_charge_state() { return kSuccess; }
    virtual uint32_t omkv_enable_changed(CorvaneRegisterStream*) { return kAbsent; }
    virtual uint32_t omkv_events_changed(CorvaneRegisterStream*) { return kAbsent; }
    virtual uint32_t omkv_logs_changed(CorvaneRegisterStream*) { return kAbsent; }
    virtual uint32_t pcc_logs_changed(CorvaneRegisterStream*) { return kAbsent; }
    virtual uint32_t omkv_normal_mode_changed(CorvaneRegisterStream*) { return kAbsent; }
    virtual uint32_t omkv_fixed_rr_changed(CorvaneRegisterStream*) { return kAbsent; }
    virtual uint32_t omkv_default_gray_value_changed(CorvaneRegisterStream*) { return kAbsent; }
    virtual uint32_t omkv_default_gray_enable_changed(CorvaneRegisterStream*) { return kAbsent; }
    virtual uint32_t omkv_limit_refresh_rate_changed(CorvaneRegisterStream*) { return kSuccess; }
    virtual bool normal_mode_default() { return false; }
    virtual bool normal_mode_allowed() { return !bootSettings_.normalModeDisallowed; }
    bool aot_enable_requested() const { return aotEnable_; }

    // ---- the loader's arguments read at init (up_pipe_properties.cpp) ----
    struct BootSettings {
        uint32_t bicsMode = 0;  // 0 or 1
        bool latencyStats = true, normalModeDisallowed = false;
        uint32_t panicM3ErrDetect = 0, rackDebug = 0;
    };
    // The defaults follow the owner's system type (2: BICS mode 1, normal
    // mode disallowed); the loader's arguments, where allowed, override.
    void read_boot_settings(uint32_t systemType);
    // Reads them for the owner and publishes "bics_mode" on it.
    void init_boot_settings(UnifiedPipeline* owner);
    const BootSettings& boot_settings() const { return bootSettings_; }
    // Clears a property on the workloop (from its own callback too).
    void reset_property(RuntimeProperty id);
    // From a property's own callback: the value it keeps instead, without
    // a second call.
    void narrow_property(RuntimeProperty id, uint32_t value);
    // A run-mode change waits for the pipe; 0 ready, 0x80000007 not yet.
    virtual bool deferred_run_mode_change() { return false; }
    virtual uint32_t ready_for_run_mode_change(CorvaneRegisterStream*) { return kSuccess; }
    // A refresh waits out the panel's long frame (normal run mode only).
    virtual bool refresh_waits_for_long_frame() { return false; }
    // Idle caching: 2 when the pipe can keep a surface on the glass by
    // itself, 0 when it cannot (the base); a replay of the cached surface
    // (null: stop replaying) answers whether the pipe took it.
    virtual uint32_t get_idle_caching_method() { return 0; }
    virtual bool replay_idle_surface(CorvaneRegisterStream*, Surface*, uint32_t) { return false; }
    // The microcontroller's normal run mode, where frames go out by the
    // timestamp queue rather than by the swap path.
    virtual bool in_normal_run_mode() { return false; }
    virtual void swap_done(uint32_t) {}
    // The frame statistics of a record (from byte 52) and the two values at 180 and 184.
    virtual void get_swap_info(uint8_t*) {}
    virtual void frame_values(uint32_t values[2]) { values[0] = values[1] = 0; }
    virtual bool is_frame_pending() { return false; }
    virtual bool is_pipe_idle() { return true; }
    // A pipe that powers itself takes part in the pipeline's power
    // sequences; the base does not.
    virtual bool sequences_power() { return false; }
    // The steps of the pipeline's power sequences, each called at its
    // place: the display going off; power going off, before and after the
    // pipe is made idle; once the swaps are flushed; power back, and the
    // colour state written again after it.
    virtual void did_display_off(CorvaneRegisterStream*) {}
    // Pipe events: 1 the display has come on (the pipe powered), 2 the
    // timing generator's event.
    virtual bool handle_pipe_event(CorvaneRegisterStream*, uint32_t) { return true; }
    virtual void will_power_off(CorvaneRegisterStream*) { reset_brightness_correction(); }
    virtual void pre_power_off(CorvaneRegisterStream*) {}
    virtual void black_frame(CorvaneRegisterStream*) {}
    virtual void post_power_off(CorvaneRegisterStream*) {}
    virtual bool did_power_on(CorvaneRegisterStream*) {
        create_block_handlers();
        return true;
    }
    // The first power-on's share (up_pipe_block_handlers.cpp): the host's
    // block types of the blocks this pipe has, on its block manager, once.
    void create_block_handlers();
    // Block type 38's record.
    void brightness_report(uint8_t out[48]) const;
    virtual void program_colour_state(CorvaneRegisterStream*) {}
    // The platform pipe says; the base cannot.
    virtual bool supports_passthrough();
    // The layer pipes' colour path: the later hardware revision (its
    // smaller input table) and the extended-range output.
    virtual bool hardware_revision_b() { return false; }
    virtual bool extended_range() { return false; }
    // The static tunables program the layer pipes' configuration words.
    virtual bool tunables_in_effect() { return false; }
    // The colour-element pixel encodings this pipe can drive, ended by 15.
    virtual const uint8_t* supported_encodings() const;
    // Once the display size is known; false makes the pipe unusable.
    virtual bool late_init() { return true; }
    // The pipe's limits published for the host once its services are
    // connected; the host's last answer's low byte.
    virtual uint8_t publish_caps() { return 1; }
    // A calibration resource the host published; false when not taken.
    virtual bool load_calibration(const char*) { return false; }
    // The panel's active size; false when the pipe does not know it.
    virtual bool active_size(uint32_t* width, uint32_t* height) {
        *width = *height = 0;
        return false;
    }

    // ---- the output a mode set chose ----
    struct OutputSettings {
        uint32_t transfer, matrix, format, chromaFlag, subsampled;
        bool deep;
        uint8_t channels[3];
        uint32_t timingId, colorId;
    };
    void set_output(const OutputSettings& output) { output_ = output; }
    const OutputSettings& output() const { return output_; }
    // Whether this hardware can show the swap; false refuses it. The
    // checks may clamp the swap's source rectangles.
    virtual bool verify_surfaces(SwapRequest*) { return true; }
    virtual bool verify_bandwidth(SwapRequest*) { return true; }

    // ---- the pipe's blocks ----
    // The table's entries in the order each swap programs them; the last
    // two are the platform pipe's own.
    enum BlockRole : unsigned {
        kLayerPipe0,
        kLayerPipe1,
        kBlend,
        kColourManager,
        kWhitePoint,
        kPanelResponse,
        kDither,
        kTiming,
        kCdfd,
        kStatistics,
        kAmbientSampling,
        kOutputColour,
        kPlatformBlock,
        kToneMapping,
        kLed,
        kConfig,
        kPdc,
        kDbm,
        kBlm,
        kFurtherBlock,
        kSpare0,
        kSpare1,
    };
    static constexpr unsigned kBlocks = 22;
    void set_block(BlockRole role, UPBlock* block) { blocks_[role] = block; }
    UPBlock* block(BlockRole role) const { return blocks_[role]; }
    // Boot: init then did_boot on every block; power-on: did_power_on then
    // did_program_static; false at the first block that fails (logged).
    bool boot_blocks(CorvaneRegisterStream* stream);
    bool power_on_blocks(CorvaneRegisterStream* stream, bool flag);
    void power_off_blocks(CorvaneRegisterStream* stream);
    // Every present block's swap programming in order; the first non-zero
    // status ends it and is answered.
    uint32_t program_blocks(CorvaneRegisterStream* stream, SwapRequest* swap, bool flag);

    // ---- queries ----
    // An ambient-light message: served only for 'ALSf' on a pipe that may
    // sample; 0x8000000B otherwise.
    virtual uint32_t handle_als_message(uint32_t tag, uint64_t a, uint64_t b, uint64_t c);
    virtual bool alss_supported() { return false; }
    virtual uint32_t alss_handler(uint32_t, uint64_t, uint64_t) { return kAbsent; }
    // Asked of the host once and kept: 1 for an external display, the
    // host's "D204" answer while the link carries calls, else 2.
    uint32_t host_value_d204();
    void set_external_display(bool external) { external_ = external; }

    // The swap path whose display this pipe shows.
    void set_owner(const SwapQueue* owner) { owner_ = owner; }
    // Assigns the request's layers, and the layers the display still shows,
    // to the pipe's inputs: a passthrough surface alone on input 0, else at
    // most inputCount layers, layer 2 first, then 0 and 1.
    // Every active layer the display shows nothing on is told to the
    // per-layer listeners, where the pipe has them.
    void layer_crossbar(const SwapRequest& request, LayerCrossbar& crossbar) const;
    // The block whose listeners hear of layers coming on; none on this board.
    virtual const LayerListeners* layer_listeners() const { return nullptr; }

    // The request's surface on a layer it enables, else what the display
    // shows there (a null request names no layer).
    const Surface* shownOn(const SwapRequest* request, unsigned layer) const;
    // What the display shows on a layer (null without an owner).
    const DisplayedLayer* displayedLayer(unsigned layer) const;

    // ---- brightness (up_pipe_brightness.cpp) ----
    struct BrightnessExtrema {
        uint32_t minimum = 0x50000, maximum = 0x28A0000;  // 16.16 nits
        bool minTrusted = false, maxTrusted = false;
    };
    void set_backlight_setter(BacklightSetter* setter) { backlight_ = setter; }
    // The gain curve's weight at `level` (16.16 nits) and the gain for the
    // curve parameter (16.16; 1.0 gives 1.0 at every level).
    static double gain_curve_weight(double level);
    static double brightness_gain(double level, uint32_t parameter);
    // The trusted extrema are the backlight calibration's "lMinPanel" and
    // "lMaxPanel"; the pipe that knows them says (the base keeps the defaults).
    virtual void get_bright_extrema(BrightnessExtrema& extrema) { (void)extrema; }
    uint32_t get_max_brightness();
    const BrightnessExtrema& brightness_extrema() const { return extrema_; }
    // The level the backlight gets times the scale, by the pipe's scaler
    // (none: the backlight gets 0).
    void set_brightness_scaler(const BrightnessScaleParams* scaler) { scaler_ = scaler; }
    void update_backlight(uint32_t scale);
    // Brings the brightness up to date at the level "GLBBrightnessLevel"
    // holds: the pipe's `set_brightness`, the base's scale update unless the
    // pipe has a path of its own.
    void update_brightness_scale();
    virtual void set_brightness(uint32_t level) {
        (void)level;
        brightness_scale_update();
    }
    void brightness_scale_update();
    // The brightness level property changed.
    void set_brightness_level(uint32_t level);
    // The deriving pipe's compensators (it owns them); either may be null.
    void set_compensators(TemperatureCompensator* temperature, BacklightCompensator* brightness) {
        temperatureComp_ = temperature;
        brightnessComp_ = brightness;
    }
    void set_2d_compensator(TemperatureCompensator2D* temperature2D) { temperature2D_ = temperature2D; }
    // Boot's share: their tables from the product service, then the host
    // told ("D206" without a PMU service, "D207"). "temperature-compensation"
    // 2 turns the temperature compensator off and the 2D one on.
    void init_compensators(UPIOSvcProxy* product, UPIOSvcProxy* pmu);
    // What the panel's temperature sensors give: a point temperature, a 2D
    // temperature map. The platform pipe says; the base has neither.
    virtual bool has_point_temp_sensor() { return false; }
    virtual bool has_2d_temp_map() { return false; }
    virtual uint32_t get_tunables_target() { return 0; }

    // ---- panel temperature (up_pipe_temperature.cpp) ----
    // The deriving pipe's monitor (it owns it).
    void set_temperature_monitor(TempMonitorHandler* monitor) { tempMonitor_ = monitor; }
    // late_init's share: with sensors to read, the monitor that reads them
    // every second (index 6 of `events`) and `DisableTempComp` on `props`,
    // whose every change chooses the sensors.
    void start_temperature_monitor(PropMgr* props, UPEvtMgr* events);
    // Power-on restarts the readings.
    void rearm_temperature_monitor();
    // The chosen sensors' reading, applied to the monitor (its timer's work).
    void read_panel_temperature();
    // 0-3 from the sensors, 0 with `disabled`; logged.
    uint32_t choose_temperature_state(bool disabled);
    // The hub the deriving pipe creates; the pipe owns it from then on.
    void set_brightness_correction(BrightnessCorrection* hub) { correction_ = hub; }
    BrightnessCorrection* brightness_correction() const { return correction_; }
    // The combined correction, 1.0 without a hub.
    uint32_t get_brightness_correction() const { return correction_ ? correction_->correction() : 0x10000; }
    // Both corrections back to 1.0 unless the display keeps its timing
    // while asleep.
    void reset_brightness_correction();
    void mark_brightness_dirty() { brightnessDirty_ = true; }
    void clear_brightness_dirty() { brightnessDirty_ = false; }
    bool brightness_dirty() const { return brightnessDirty_; }
    void set_gain_parameter(uint32_t parameter) { gainParameter_ = parameter ? parameter : 0x10000; }
    // The last scale published (16.16) and given to the backlight.
    uint32_t brightness_scale16() const { return scale16_; }
    uint32_t backlight_scale() const { return backlightScale_; }
    // Whether the swap carries the brightness (then the swap applies it).
    virtual bool brightness_in_swap() { return false; }
    // Display P3 (space 2) to sRGB composed onto `m`; space 0 is taken as
    // sRGB, logged once per boot; others are sRGB.
    void ISS_to_sRGB(uint32_t space, Matrix3x4& m);
    // sRGB to the host's ideal space ("D204"), likewise.
    void sRGB_to_ideal(Matrix3x4& m);
    // Locations 8, 9 and 10 hold the host-set matrices; the pipe that owns
    // them answers each location's handler (none here).
    static constexpr uint32_t kFirstMatrixLocation = 8, kLastMatrixLocation = 10;
    virtual MatrixHandler* location_matrix(uint32_t) { return nullptr; }
    // The host's matrix for a location, 15 signed 32.32 values (pre-offsets,
    // coefficients, post-offsets); null changes nothing.
    uint32_t set_matrix(uint32_t location, const int64_t v[15]);
    // A location's effective matrix in the same form (zeros when it has
    // none); null reads nothing. The platform pipe adds its own locations.
    virtual uint32_t get_matrix(uint32_t location, int64_t out[15]);
    // The product's "primary-calibration-matrix" (a version word, 1 in the
    // data's byte order, then nine s7.24 coefficients) into `handler`,
    // which only location 8's (id 0) takes; false when the product has
    // none. Data of another shape leaves the handler without a matrix.
    bool init_primary_matrix(UPIOSvcProxy* product, MatrixHandler* handler, bool notify);
    // The luminance of full white through `m` (16.16): the ideal space to
    // sRGB, then to CIE XYZ, the Y row's sum.
    int32_t compute_gamut_matrix(const Matrix3x4& m);
    // A non-zero gamut value that differs from the kept one replaces it and
    // marks it changed.
    void update_gamut(const Matrix3x4& m);
    int32_t gamut_value() const { return gamut_; }
    bool gamut_changed() const { return gamutChanged_; }
    void clear_gamut_changed() { gamutChanged_ = false; }
    // The swap path's share of the brightness: the scale brought up to date.
    void program_swap_brightness() { update_brightness_scale(); }

    // ---- the host's pipe entries (up_pipe_host_ops.cpp) ----
    // The platform's 3084-byte parameter set: a change from the host marks
    // it dirty and tells its listener.
    struct ParameterBlock {
        static constexpr uint32_t kBytes = 3084;
        uint8_t body[kBytes];
        bool dirty;
        void (*changed)(void* context);
        void* context;
    };
    virtual ParameterBlock* parameter_block() { return nullptr; }
    // The set copied out (nothing for a null `out`) or in (a null `in` is
    // refused); unsupported without a set.
    uint32_t get_parameters(uint8_t* out);
    uint32_t set_parameters(const uint8_t* in);
    // The configuration block's frame pair (a null output is left alone),
    // its status word and the blend block's; the base has neither block.
    virtual void config_get_frame_dimensions(uint32_t*, uint32_t*) {}
    virtual void config_set_frame_dimensions(uint32_t, uint32_t) {}
    virtual void config_program_frame_dimensions() {}
    virtual uint32_t config_query() { return 0; }
    virtual uint32_t blend_query() { return 0; }
    // The uniformity block's disable bit; unsupported without such a block.
    virtual uint32_t set_wpc_enabled(bool) { return kAbsent; }
    // The timing generator's settings; nothing without one.
    virtual void set_vftg_value(uint32_t) {}
    virtual void set_signal_select(uint32_t, uint32_t, uint32_t) {}
    // Starts or stops the timings on the current stream: non-zero when that
    // changed them (a swap event is due).
    virtual uint32_t set_timings_enabled(bool) { return 0; }
    // The run mode the pipe wants once its timings run.
    virtual uint32_t set_target_run_mode(CorvaneRegisterStream*) { return kAbsent; }
    // The frame size: true when it is the running hardware's (or a frame is
    // pending); a null output is filled into a scratch word.
    bool get_frame_size(uint32_t* width, uint32_t* height);
    // Four panel conditions (temperatures): their average to the lateral
    // leakage handler, the request to the temperature compensator, whose
    // absence answers unsupported.
    uint32_t set_panel_conditions(const int32_t request[4]);
    // What the timing microcontroller was given at boot; false while not set.
    struct SubframeParameters {
        uint64_t duration;  // ticks
        uint32_t modeValue, countA, countB;
    };
    virtual bool subframe_parameters(SubframeParameters*) { return false; }
    // Six u64: the subframe time of counts a and b (32.32 s and ticks),
    // then the mode-1 subframe in ns and ticks; false while not set.
    bool get_subframe_timing(uint64_t record[6]);
    // This pipe has neither the overdrive block nor a second table block
    // the scales reach.
    virtual void set_lut_scale(float) {}
    virtual void set_lut_scale_b(float) {}
    virtual uint32_t swap_flush_stream(CorvaneRegisterStream*, SwapRequest*, uint32_t, uint64_t, uint32_t, bool) {
        return kAbsent;
    }
    // The charge-accumulation worker and its lock, on an internal panel of
    // a system type other than 2; 0x80000101 when the worker cannot be made.
    uint32_t init_ca_pmu();
    bool ca_pmu_ready() const { return caScheduler_ != nullptr; }
    // Conversion record 28: from Display P3 into the space of the given
    // white point and primaries (x, y each); 0x8000000A when either space
    // has no inverse.
    static uint32_t compute_p3_to_video_matrix(const float chromaticities[8]);
    TemperatureCompensator* temperature_comp() const { return temperatureComp_; }
    BacklightCompensator* brightness_comp() const { return brightnessComp_; }
    TemperatureCompensator2D* temperature_2d() const { return temperature2D_; }

protected:
    BlockManager* blockManager_ = nullptr;  // the deriving pipe's
    const PropMgr* prop_mgr() const { return props_; }

private:
    bool ready_ = false;
    const SwapQueue* owner_ = nullptr;
    const PropMgr* props_ = nullptr;
    uint32_t d204_ = 0;
    bool external_ = false;
    UPBlock* blocks_[kBlocks] = {};
    OutputSettings output_ = {};
    BacklightSetter* backlight_ = nullptr;
    const BrightnessScaleParams* scaler_ = nullptr;
    BrightnessCorrection* correction_ = nullptr;
    TemperatureCompensator* temperatureComp_ = nullptr;
    BacklightCompensator* brightnessComp_ = nullptr;
    TemperatureCompensator2D* temperature2D_ = nullptr;
    TempMonitorHandler* tempMonitor_ = nullptr;
    UPEvtHandle* tempTimer_ = nullptr;  // the monitor's handle, retained
    static void temperature_timer_changed(void* context, UPEvtMon* monitor, uint32_t state, uint64_t);
    uint32_t brightnessCompLevel_ = 0;
    uint32_t host_word(uint32_t selector);
    void feed_brightness_compensator(uint32_t level);
    BrightnessExtrema extrema_;
    bool issLogged_ = false, idealLogged_ = false;
    int32_t gamut_ = 0;
    bool gamutChanged_ = false;
    bool brightnessDirty_ = true;
    double brightnessFactor_ = 1.0;
    uint32_t scaleNumerator_ = 0x10000, gainParameter_ = 0x10000;
    uint32_t scale16_ = 0x10000, backlightScale_ = 0;
    static void aot_watcher_fired(void* context, PropBase* property);
    PropMgr* pipeProps_ = nullptr;  // where add_pipe_properties registered
    bool registeringProps_ = false;
    bool handlersCreated_ = false;
    BootSettings bootSettings_;
    bool aotEnable_ = false;
    UnifiedPipeline* aotWatcher_ = nullptr;
    uint64_t aotWakeTime_ = 0;
    bool aotKeepWake_ = false;
    uint32_t aotWakes_ = 0;
    uint32_t aotFrameFrames_ = 0;
    uint32_t aotRefreshFrames_ = 0;  // 0: no event; else one more than the frames under it
    UPAsynchronousScheduler* caScheduler_ = nullptr;
    Lock* caLock_ = nullptr;
};

}  // namespace GLB
