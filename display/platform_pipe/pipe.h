// UPPipeLyx_Vardon: the display pipe of this hardware generation. It owns
// the pipe's 22 block slots in their fixed index order (every walk over
// the blocks goes 0 to 21), checks and programs each swap, queues one
// frame record per flush and keeps the pipe's run mode. Everything runs on
// the display workloop under the unified pipeline's command gate.
#pragma once
#include <stdint.h>

#include "display/blocks/alss/alss.h"
#include "display/blocks/blm/blm.h"
#include "display/blocks/brc/brc.h"
#include "display/blocks/cdfd/cdfd.h"
#include "display/blocks/cm/colour_manager.h"
#include "display/blocks/config/config.h"
#include "display/blocks/dbm/dbm.h"
#include "display/blocks/led/led.h"
#include "display/blocks/ltm/ltm.h"
#include "display/blocks/pcc2d/pcc2d.h"
#include "display/blocks/pdc/pdc.h"
#include "display/blocks/prc/prc.h"
#include "display/blocks/stats/stats.h"
#include "display/blocks/tunables/tunables_block.h"
#include "display/blocks/vftg/vftg.h"
#include "display/blocks/wpc/wpc.h"
#include "display/framebuffer/colour/brightness_bandwidth.h"
#include "display/pipeline/unified/up_pipe.h"
#include "display/pipeline/workloop/glb_lock.h"
#include "display/platform_pipe/alss_messages.h"
#include "display/platform_pipe/colour_conversion_state.h"
#include "display/platform_pipe/frame_statistics.h"
#include "display/platform_pipe/pipe_data_blocks.h"
#include "display/platform_pipe/pipe_relays.h"
#include "display/platform_pipe/tsq_manager.h"
#include "display/pipeline/video/video_mode_mailbox.h"
#include "ziv/device.h"

class UPBlock;
class RlyDictionary;
class QumbDictionary;
class QumbSMCService;
class PRCTables;
struct PRCTabConfig;
struct GLBPRCLUTs;
namespace GLB {
class MemoryMap;
class InterruptEventSource;
class UnifiedPipeline;
class UPWorkloop;
class M3Hal_v1;
class PCC2DMailboxBase;
class BLMDiagsMailboxChannel;
class PCC2DBLMMailboxHandler;
class CompEventListener;
struct CompEventRecord;
class UPBlock_GenPipe_v12;
class UPBlock_Blend;
class UPBlock_VFTG_v1;
class TimingElement;
class UPBlock_ColorManager_v4;
class UPBlock_Dither_v3;
class TemperatureCompensator2D;
class TempMonitorHandler;
struct SurfacePlane;
struct PixelDef;
}  // namespace GLB

namespace pipe_temperature {
constexpr unsigned kAxis = 17;
// The temperature monitor's sensor grid for a W x H panel: per axis the
// five sensor positions, the panel's far edge and eleven steps beyond it,
// in pixels from the panel's origin (negative positions 0).
void sensor_grid(uint32_t width, uint32_t height, int32_t x[kAxis], int32_t y[kAxis]);
}  // namespace pipe_temperature

class UPPipeLyx_Vardon : public GLB::UPPipe {
public:
    enum RunMode : uint32_t {
        RM_Invalid = 0xFFFFFFFFu,
        RM_Off = 0,
        RM_PIO = 1,
        RM_Auto = 2,
        RM_AutoDMA = 3,
        RM_Normal = 4
    };
    enum Slot : unsigned {
        kTunables,
        kConfig,
        kGenPipe0,
        kGenPipe1,
        kBlendSlot,
        kColorManager,
        kWPC,
        kPRC,
        kDither,
        kVFTG,
        kCDFD,
        kALSS,
        kPCC,
        kPCC2DMain,
        kLTM,
        kBLM,
        kLED,
        kBRC,
        kPDC,
        kDSC,
        kLUT,
        kStats,
    };
    static constexpr unsigned kSlots = 22;

    // What the display service's provider says of this display.
    struct Platform {
        bool external = false;
        uint32_t displayNumber = 0;
        uint32_t panelKind = 0;  // 1 and 2 are variable-refresh kinds
        uint32_t pipeKind = 0;
        bool targetPlatform = true;
        const char* targetName = "";
        uint32_t displayWidth = 0, displayHeight = 0;
        uint32_t defaultColour = 0;  // "display-default-color"
        bool externalFlag = false;   // told to the microcontroller with an external pipe
        bool timingClocks = false;   // a primary display's clocks follow its timing
    };

    // One frame handed to the completion path; `layer` is the first layer
    // its swap names (kNoLayer without a swap or a layer).
    struct FrameRecord {
        uint64_t targetTime;
        uint32_t swapId, frameId, minSubframes, maxSubframes;
        uint8_t wait;
        uint8_t layer;
    };
    static constexpr uint8_t kNoLayer = 3;
    static constexpr unsigned kFrameSlots = 8;

    // Bandwidth entries "GP", "BICS", "REPLAY", "PDC".
    struct Bandwidth {
        float lineTime = 0;
        uint32_t width = 0, height = 0;
        GLB::BandwidthRequests requests = {};
    };

    // The host's entries reach the one pipe that exists (instance()).
    UPPipeLyx_Vardon();
    ~UPPipeLyx_Vardon() override;
    uint32_t getType() const override { return GLB::fourcc("UPLV"); }

    // ---- construction and boot ----
    using GLB::UPPipe::init;
    bool init(const Platform& platform);
    bool did_boot(CorvaneRegisterStream* stream);
    UPBlock* slot(unsigned index) const { return index < kSlots ? slots_[index] : nullptr; }
    bool is_external() const { return platform_.external; }
    uint32_t display_index() const { return displayIndex_; }
    bool is_target_platform() const { return platform_.targetPlatform; }
    bool tunables_in_effect() override { return is_target_platform(); }
    uint32_t tunables_target() const { return tunablesTarget_; }
    bool a0_class() const { return a0Class_; }
    bool early_silicon() const { return earlySilicon_; }
    uint32_t fatal_irq_action() const { return fatalIrqAction_; }
    uint32_t decomp_error_action() const { return decompErrorAction_; }
    bool rt_bw_disabled() const { return rtBwDisabled_; }
    bool mode_change_timeout() const { return modeChangeTimeout_; }
    uint32_t trigger() const { return trigger_; }
    // The statistics job's worker, "glb_cdfd" (made at boot).
    GLB::UPAsynchronousScheduler* statistics_scheduler() const { return cdfdScheduler_; }
    const Platform& platform() const { return platform_; }
    bool supports_passthrough() override { return true; }
    GLB::UPBlock_VFTG_v1* vftg_block() const;
    GLB::UPBlock_ColorManager_v4* colour_manager() const;
    GLB::UPBlock_Dither_v3* dither_block() const;
    GLB::UPBlock_Blend* blend_block() const;
    GLB::UPBlock_Config* config_block() const;
    // ---- the host's block requests (pipe_block_ops.cpp) ----
    void config_get_frame_dimensions(uint32_t* width, uint32_t* height) override;
    void config_set_frame_dimensions(uint32_t width, uint32_t height) override;
    void config_program_frame_dimensions() override;
    uint32_t config_query() override;
    uint32_t blend_query() override;
    void set_signal_select(uint32_t s0, uint32_t s1, uint32_t s2) override;
    bool subframe_parameters(SubframeParameters* out) override;
    // Both pipes' PRC, CDFD and statistics blocks (pipe_readout_blocks.cpp).
    GLB::UPBlock_PRC_v2* prc_block() const;
    GLB::UPBlock_CDFD_v1* cdfd_block() const;
    GLB::UPBlock_Stats_v1* stats_block() const;
    // ---- the internal pipe's panel blocks (pipe_blocks.cpp) ----
    GLB::UPBlock_WPC* wpc_block() const;
    // Kind 0 the panel-space matrix (white point), 1 the sRGB-space one
    // (white point; the colour manager's on an external pipe), 2 the colour
    // manager's host matrix on every pipe. Locations 8, 9 and 10 are kinds
    // 0, 1 and 2.
    GLB::MatrixHandler* matrix_handler(uint32_t kind) const { return kind < 3 ? matrixHandlers_[kind] : nullptr; }
    GLB::MatrixHandler* location_matrix(uint32_t location) override {
        return location >= kFirstMatrixLocation && location <= kLastMatrixLocation
                   ? matrixHandlers_[location - kFirstMatrixLocation]
                   : nullptr;
    }
    GLB::UniformityCompensator* uniformity() const { return uniformity_; }
    PipeColourState* colour_state() const { return colourState_; }
    ColorManagerLink* colour_manager_link() const { return cmLink_; }
    GLB::UPBlock_PCC2DMain* pcc2d_block() const;
    GLB::UPBlock_PDC_v3* pdc_block() const;
    // Generation 3 only.
    GLB::UPBlock_PCC2DBrc_v1* brc_block() const;
    // Only while it passes its enable check (a zoned backlight, not turned
    // off by boot argument); blm_slot() is the block either way.
    GLB::UPBlock_PCC2DBlm_v5* blm_block() const;
    GLB::UPBlock_PCC2DBlm_v5* blm_slot() const;
    // The BLM-present flag: the zoned backlight's description was found.
    bool blm_present() const { return has_2d_backlight(); }
    // Version 4 on generation 3; it programs each swap through its own entry.
    GLB::UPBlock_PCC2DLTM_v1* ltm_block() const;
    GLB::UPBlock_LUT* lut_block() const;
    // Generation 3 only.
    GLB::UPBlock_PCC2DLed_v1* led_block() const;
    void add_panel_properties(GLB::PropMgr& manager);
    void add_lut_property(GLB::PropMgr& manager);
    // ---- panel temperature (pipe_temperature.cpp) ----
    GLB::TemperatureCompensator* temperature_compensator() const { return temperatureComp_; }
    GLB::BacklightCompensator* brightness_compensator() const { return brightnessComp_; }
    // The second table: the 2D temperature compensator.
    GLB::TemperatureCompensator2D* compensator_2d() const { return compensator2D_; }
    GLB::TempMonitorHandler* temperature_monitor() const { return temperatureMonitor_; }
    // The panel's temperature is the SMC's on an internal pipe; the 2D map
    // comes with a 2D backlight.
    bool has_point_temp_sensor() override { return !platform_.external; }
    bool has_2d_temp_map() override { return has_2d_backlight(); }
    uint32_t get_tunables_target() override { return tunablesTarget_; }
    // Boot asks this before building the sensor grid.
    virtual bool has_2d_backlight_alt() { return has_2d_backlight(); }
    // The second table's load from the product service; false without it.
    bool load_compensation_table();
    // The compensation blocks' microcontrollers (pipe_mcpus.cpp).
    enum CompMcu : unsigned { kLtmMcu, kBlmMcu, kLedMcu, kCompMcus };
    GLB::M3Hal_v1* comp_hal(CompMcu which) const { return which < kCompMcus ? compHals_[which] : nullptr; }
    // Their mailbox handlers and the BLM diagnostics channel (pipe_comp_mailboxes.cpp).
    GLB::PCC2DMailboxBase* comp_mailbox(CompMcu which) const {
        return which < kCompMcus ? compMailboxes_[which] : nullptr;
    }
    GLB::BLMDiagsMailboxChannel* blm_diags() const { return blmDiags_; }
    void set_comp_mailbox(CompMcu which, bool on);
    bool set_comp_event_mask(CompMcu which, uint32_t mask);
    void comp_mailbox_interrupt(CompMcu which);
    // An event of the BLM core: its quiescing (17, 15) marks the block at
    // once; any other reaches the block on the handler's gate while enabled.
    static constexpr uint32_t kQuiescedEvent = 17, kQuiescedArgument = 15;
    void blm_event(const GLB::CompEventRecord& record);
    GLB::UnifiedPipeline* owner() const { return owner_; }
    GLB::UnifiedPipeline* pipeline_owner() const override { return owner_; }
    CorvaneRegisterStream* current_stream() override { return stream_; }
    GLB::UniformityCompensator* uniformity_compensator() const override { return uniformity_; }

    // ---- late initialisation and display timing (pipe_timing.cpp) ----
    bool late_init() override;
    // "gamma-calibration-lut": the PRC block's curves decoded again.
    bool load_calibration(const char* name) override;
    bool active_size(uint32_t* width, uint32_t* height) override;
    struct M3Timing {
        uint32_t subframeDuration, displayLead, initialIrqLine, irqLine, initialVbiAdvance, vbiAdvance;
        uint32_t vrrKind, minSubframes, maxSubframes;
        uint8_t pacing;
        bool valid;
    };
    bool init_m3_timing_parameters();
    bool init_timing_mode_params();
    bool give_active_size();
    // "OmkvFixedRR" (subframes) on a variable-refresh panel: out-of-range
    // values and other panels put it back to 0.
    uint32_t omkv_fixed_rr_changed(CorvaneRegisterStream*) override;
    // "OmkvLimitRefreshRate": normal mode's lower bound becomes 4 subframes.
    uint32_t omkv_limit_refresh_rate_changed(CorvaneRegisterStream*) override;
    // "OmkvEnableLogs" to the live video-mode handler, "PCCEnableLogs" to
    // each compensation core's handler made so far.
    uint32_t omkv_logs_changed(CorvaneRegisterStream*) override;
    uint32_t pcc_logs_changed(CorvaneRegisterStream*) override;
    // The bounds from the fixed rate, the run mode and the panel's range;
    // outside normal mode the timing generator's extension follows.
    void update_refresh_bounds(bool refresh, uint32_t fixed);
    // The bounds of the mode just taken, under the fixed rate the host set.
    void update_refresh_bounds(bool refresh);
    uint32_t select_pcc2d_generation();
    uint32_t pcc2d_generation() const { return pcc2dGeneration_; }
    void set_line_time(double microseconds) {
        bandwidth_.lineTime = float(microseconds);
        share_bandwidth();
    }
    // The PDC block and the BRC stage read the record's line time and size
    // in their own shapes.
    void share_bandwidth() {
        pdcBandwidth_ = {bandwidth_.lineTime, bandwidth_.width};
        brcBandwidth_ = {bandwidth_.lineTime, bandwidth_.width, bandwidth_.height};
    }
    const M3Timing& m3_timing() const { return m3Timing_; }
    uint32_t rr_min() const { return rrMin_; }
    uint32_t rr_max() const { return rrMax_; }
    uint64_t video_clock() const { return vidClock_; }
    uint64_t pixel_clock() const { return pixClock_; }
    uint32_t video_downscale_width() const { return videoDownscaleWidth_; }
    // The clocks and the downscaling width, published on the owner.
    void updateFrequencies();
    // A timing element's totals and its refresh rate in Hz.
    static uint32_t timing_htotal(const GLB::TimingElement& t);
    static uint32_t timing_vtotal(const GLB::TimingElement& t);
    static double timing_refresh(const GLB::TimingElement& t);

    // ---- the microcontroller's configuration region (pipe_m3_config.cpp) ----
    uint32_t program_M3_SW_regs(CorvaneRegisterStream* stream);
    void program_m3_features(CorvaneRegisterStream* stream);
    void program_m3_event_mask(CorvaneRegisterStream* stream);
    // What 'DCAL' held at the last configuration.
    struct PmuData {
        uint64_t value1, value2, stamp;
        uint32_t value3;
        uint64_t nowMs;
    };
    const PmuData& pmu_data() const { return pmu_; }
    // 0xe348: the default grey value in its low byte.
    uint32_t grey_word() const { return 0xe00u | (defaultGrey_ & 0xff); }
    void set_smc_service(QumbSMCService* smc) { smc_ = smc; }
    // The one given, else the display service's once it found one.
    QumbSMCService* smc_service() const;
    // The power-management data back into 'DCAL' (pipe_pmu.cpp): at once,
    // or on the driver's worker; 0xE00002D8 without an SMC service, 0x8000000B without a
    // worker, 0x80000007 while nothing was read or reported (a failed read
    // must not overwrite the key with zeros).
    uint32_t save_pmu_data(bool synchronous);
    uint32_t reset_charge_state() override;
    // 'DCAL''s 64 bytes: value 1, value 2, the stamp high half first, value 3, zeros.
    static constexpr uint32_t kPmuRecordBytes = 64;
    static constexpr uint64_t kPmuSaveMs = 1001;
    // The 2D-backlight description decides the compensation mode; this
    // panel has none.
    // 3 with a 2D backlight on settled silicon (not the second pipe kind),
    // else 1; set at boot.
    uint32_t pcc2d_mode() const { return pcc2dMode_; }

    // The panel's 2D backlight as the display timing describes it
    // ("twod-backlight"); absent until boot reads it.
    struct Backlight2D {
        struct Level {
            bool valid;
            uint32_t value;
        };
        // "lsync", "fsync", "spi-cs": an index; "bcon-enable": a key.
        struct Line {
            uint32_t indexOrKey, on, off, valid;
        };
        enum LineName : unsigned { kLsync, kFsync, kSpiCs, kBconEnable, kLines };
        bool present;
        Level minimum, maximum;
        Line lines[kLines];
    };
    const Backlight2D& backlight_2d() const { return backlight2d_; }

    // ---- swap checks ----
    bool verify_surfaces(GLB::SwapRequest* swap) override;
    bool verify_bandwidth(GLB::SwapRequest* swap) override;
    void set_clocks(uint64_t pixelClock, uint64_t videoClock) { pixClock_ = pixelClock, vidClock_ = videoClock; }
    uint32_t max_source_width() const { return platform_.external ? 6144 : 5120; }

    // ---- capabilities (pipe_caps.cpp) ----
    // Publishes the pipe's limits on its owner; the low byte of the host's
    // answer to the last notice.
    uint8_t publish_caps() override;
    // The source widths the swap checks allow; true on the external pipe.
    bool source_limits(uint32_t* maxWidth, uint32_t* maxHeight) const;

protected:
    // On the owner's own service. A dictionary is released once handed
    // over; false when none was built, there is no service or the service
    // refused it.
    virtual bool publish_dictionary(const char* name, RlyDictionary* d);
    virtual void publish_boolean(const char* name, bool value);
    virtual void publish_number(const char* name, uint64_t value);
    // One of the provider's device ranges, mapped (the provider service's
    // device memory); null when the host lends none.
    virtual GLB::MemoryMap* map_provider_range(uint32_t index, uint32_t options);
    // The SMC's 'DCAL' key (up to 64 bytes); logged when it cannot be read.
    virtual uint32_t read_pmu_data_sync(uint8_t* buffer, uint32_t* length);
    virtual uint32_t write_pmu_data_sync(const uint8_t* record, uint32_t length);
    // The host's time ("D208"); 0 without the link.
    virtual uint64_t host_time();
    // The video interface's current timing, if any.
    virtual const GLB::TimingElement* current_timing() const;
    // RM_PIO to RM_Normal: the register-DMA engine attached and the
    // microcontroller brought up; a failure sets m3_failed and leaves the
    // pipe in RM_PIO.
    virtual uint32_t power_up_normal(CorvaneRegisterStream* stream);
    // RM_Normal to RM_PIO: the microcontroller stopped, the engine released.
    virtual void power_down_normal(CorvaneRegisterStream* stream);
    // The provider service's clocks and properties; 0 or false without it.
    virtual uint64_t provider_clock(uint32_t index);
    virtual bool provider_u64(const char* name, uint64_t* value);
    virtual bool provider_u32(const char* name, uint32_t* value);

public:
    // ---- programming ----
    uint32_t program_swap(CorvaneRegisterStream* stream, GLB::SwapRequest* swap, uint8_t frameId,
                          uint8_t out[3]) override;
    uint32_t swap_flush_stream(CorvaneRegisterStream* stream, GLB::SwapRequest* swap, uint32_t swapId,
                               uint64_t targetTime, uint32_t frameId, bool wait) override;
    void push_black_frame(CorvaneRegisterStream* stream);
    uint32_t two_layer_flag() const { return twoLayer_; }
    // With the option on, each swap routes the timing generator's output
    // signals: off without an active layer, else 0, 1, 2.
    void set_signal_select_option(bool on) { signalSelect_ = on; }
    const uint8_t* current_crossbar() const { return crossbar_; }
    const Bandwidth& bandwidth() const { return bandwidth_; }
    // The 8-bit bandwidth word, from the line time and the display width.
    uint8_t bandwidth_word() const;
    static constexpr uint32_t kBandwidthWord = 0x461D0;  // the word twice, bits 0-7 and 8-15
    // The frame queue: at most seven records.
    bool pop_frame(FrameRecord* out);
    uint32_t frames_queued() const { return (frameWrite_ - frameRead_) % kFrameSlots; }

    // ---- power and run modes ----
    static RunMode next_state(RunMode current, RunMode target);
    uint32_t set_run_mode(CorvaneRegisterStream* stream, RunMode target);
    void run_mode_taken();
    uint32_t set_run_mode_safe(CorvaneRegisterStream* stream, RunMode target);
    // As set_run_mode_safe, but a change the swap in flight holds back is
    // left pending for the next swap start instead of waited for: callers
    // on the host link must not hold it while the swap's completion needs it.
    uint32_t request_run_mode(CorvaneRegisterStream* stream, RunMode target);
    // The pipeline asks at each swap start while a change is pending:
    // 0x8000000A none pending, 0x80000007 nothing to do yet.
    bool deferred_run_mode_change() override { return changePending_; }
    uint32_t ready_for_run_mode_change(CorvaneRegisterStream* stream) override;
    // The PDC keeping long frames ("PDCSaveLongFrames") in the normal run mode.
    bool refresh_waits_for_long_frame() override;
    bool in_normal_run_mode() override { return runMode_ == RM_Normal; }
    // Idle caching ("IdleCachingMethod"): 2, the default, caches; 0 first
    // ends caching under way. The pipe has no replay of its own, so every
    // replay is refused.
    uint32_t get_idle_caching_method() override { return idleCacheMethod_; }
    uint32_t default_idle_cache_method() const { return defaultIdleCacheMethod_; }
    void set_idle_cache_method(uint32_t method);
    RunMode deferred_run_mode() const { return deferredRunMode_; }
    RunMode run_mode() const { return runMode_; }
    RunMode active_run_mode() const { return activeRunMode_; }
    bool m3_failed() const { return m3Failed_; }
    // Normal mode wanted (true) or automatic; applied at once while the
    // pipe runs, else at the next power-on.
    uint32_t normal_mode_changed(CorvaneRegisterStream* stream, bool wanted);
    bool did_power_on(CorvaneRegisterStream* stream) override;
    void write_2d_backlight_presence(CorvaneRegisterStream* stream);
    void will_power_off(CorvaneRegisterStream* stream) override;
    // Event 1 (display on) lets the LED and BRC stages run; always true.
    bool handle_pipe_event(CorvaneRegisterStream* stream, uint32_t event) override;
    bool sequences_power() override { return true; }
    void black_frame(CorvaneRegisterStream* stream) override { push_black_frame(stream); }
    // A frame is pending while a record waits for its frame done, or while
    // the generator scans out a picture the black frame has not replaced.
    bool is_frame_pending() override;
    // Idle once the frame after the black frame's has ended (the hardware's
    // frame count, 0x46034 bits 16-31), else when no record waits.
    bool is_pipe_idle() override;
    void post_power_off(CorvaneRegisterStream* stream) override;
    // The timing generator started or stopped on the pipe's stream, the
    // backlight modulation's microcontroller stopped before it and started
    // after; non-zero when the generator changed.
    uint32_t set_timings_enabled(bool on) override;
    // The active run mode, asked for at the next swap start (not while off).
    uint32_t set_target_run_mode(CorvaneRegisterStream* stream) override;
    void program_colour_state(CorvaneRegisterStream* stream) override;
    static constexpr uint32_t kFrameCount = 0x46034;

    // ---- boot-loader resources and calibration (pipe_resources.cpp) ----
    struct ResourceRange {
        uint64_t address, size;
        const void* mapped;  // null where the pipe keeps no mapping
        bool present;
    };
    static constexpr uint32_t kResourceIds = 12;
    uint32_t set_resource(uint32_t id, uint64_t address, const void* mapped, uint64_t size) override;
    const ResourceRange& resource(uint32_t id) const { return resources_[id < kResourceIds ? id : 0]; }
    // The panel's calibration container, taken once; 0x8000000A a second
    // time or for a container that does not parse.
    uint32_t set_calibration_blob(const void* data, uint32_t length);
    bool calibration_set() const { return calibrationSet_; }
    // Records of one type the container handed to the blocks.
    uint32_t calibration_records(uint32_t type) const { return type < kRecordTypes ? records_[type] : 0; }

    // ---- real-time bandwidth (pipe_rt_bandwidth.cpp) ----
    // Asks the host where the power processor's request registers are and
    // maps them: 0, the host's or the link's status, or 0x8000000A.
    uint32_t rt_bandwidth_setup();
    // Withdraws the request the power processor sees.
    uint32_t rt_bandwidth_clear();
    // The microcontroller's real-time configuration words.
    void program_M3_rt_config(CorvaneRegisterStream* configStream);
    void block_times(uint32_t out[4]);
    uint32_t rt_bandwidth_mode() const { return rtBw_.mode; }  // 0 none, 1 legacy, 2 scratch only
    const char* pipe_name() const { return platform_.external ? "Ext" : "Int"; }

    // ---- runtime properties (pipe_properties.cpp) ----
    void add_runtime_properties(GLB::PropMgr& manager) override;
    void add_panel_kind_properties(GLB::PropMgr& manager);
    uint32_t brightness_level() const { return brightnessLevel_; }
    uint32_t default_grey() const { return defaultGrey_; }
    float backlight_nits_cap() const { return nitsCap_; }

    // ---- interrupts ----
    static constexpr uint32_t kIrqStatus = 0x45860, kIrqEnable = 0x45864, kPowerState = 0x45848;
    static constexpr uint32_t kFrameBit = 1u << 10, kFrameDoneBit = 1u << 20;
    static constexpr uint32_t kIrqMask = 0xC0100C08u;   // underrun, frame, sf overflow, frame done, bus errors
    static constexpr uint32_t kAotTimerIrq = 1u << 28;  // with always-on timing only
    // The frame path's interrupt source: index 2 of the display lines.
    static constexpr uint32_t kFrameSourceIndex = 2;
    static constexpr uint32_t kFrameIdShown = 0x46030;  // bits 8-11: the frame that ended
    void enable_interrupts(CorvaneRegisterStream* stream, bool on);
    // A block's interrupt bits join (or leave) the pipe's enable word,
    // rewritten at once while the interrupts are on.
    void set_block_int_enabled(UPBlock* block, bool enable);
    uint32_t block_irq_mask() const { return blockIrqMask_; }
    // The pipeline whose frames this pipe completes, and the interrupt
    // source on its workloop (`provider` the interrupt controller; none
    // attaches no line).
    bool attach(GLB::UnifiedPipeline* owner, CorvaneRegisterStream* stream, _ziv_device* provider);
    void detach();
    // Interrupt level: acknowledges the status (all but bit 0) and keeps
    // it pending; true when there is work.
    bool int_filter();
    // On the pipeline's workloop: reports underruns and bus errors, runs
    // the blocks' interrupt work, and at a frame done hands the white
    // point's direct matrix over (normal mode) or, outside normal mode,
    // takes the frame's record and completes the pipeline's frame. The
    // first non-zero answer of a block's interrupt operation.
    uint32_t int_handler_gated();
    // The underrun event on the owner's service, posted at every underrun.
    static constexpr const char* kUnderrunEvent = "GLBDisplayUnderrun";
    static constexpr uint32_t kUnderrunBit = 1u << 3, kUnderrunClear = 0x46198, kFrameState = 0x45004;
    uint64_t frame_done_time() const { return frameDoneTime_; }
    uint32_t frame_done_swap_id() const { return frameDoneSwapId_; }
    // The LTM and LED blocks' own lines (display interrupt indexes 8 and
    // 12): their filters at interrupt level, their work on the workloop.
    static constexpr uint32_t kLtmSourceIndex = 8, kLedSourceIndex = 12;
    bool block_int_filter(unsigned which);
    void block_int_handler(unsigned which);
    UPBlock* irq_block(unsigned which) const;
    bool attach_block_irqs(_ziv_device* provider);
    uint32_t frames_done() const { return framesDone_; }
    const FrameRecord& last_frame_done() const { return lastDone_; }

    // ---- the timing microcontroller in normal mode (pipe_m3_power.cpp, pipe_m3_callbacks.cpp) ----
    uint32_t power_up_ctrl_cpu(CorvaneRegisterStream* stream, bool skip);
    uint32_t request_normal_mode(CorvaneRegisterStream* stream);
    UPTSQManager* tsq_manager() const { return tsqManager_; }
    GLB::VideoModeMailboxHandler* video_mode_handler() const { return videoHandler_; }
    GLB::M3Hal_v1* timing_hal() const { return timingHal_; }
    // The register-DMA engine starts a frame's command (normal mode).
    void submit_frame(uint32_t addressHigh, uint64_t address, uint32_t command);
    // Gated: a frame the microcontroller showed or failed (its ActiveQ
    // record, of handler generation `generation`).
    void frame_update_gated(const GLB::VideoModeMailboxHandler::ActiveRecord& record, uint32_t generation);
    uint32_t m3_info_callback_gated(uint32_t type, const void* data);
    uint32_t m3_event_callback_gated(const GLB::CtrlMailboxHandler::event_descriptor_t* event);
    // The time of the last frame the microcontroller reported, kernel ticks.
    uint64_t frame_time() const { return frameTime_; }
    struct FrameInfoStats {
        int32_t last, minimum, maximum;
        uint8_t byte;
        uint8_t bits;
        bool any;
    };
    const FrameInfoStats& frame_info_stats() const { return frameInfoStats_; }
    // An information record as the frame-information trace keeps it (41 bytes).
    static void frame_info_entry(const GLB::VideoModeMailboxHandler::InfoRecord& r, uint8_t* out);
    // What the power-management records last said.
    struct PmuValues {
        uint64_t a, b;
        uint32_t c;
        uint64_t savedMs;
    };
    const PmuValues& pmu_values() const { return pmuValues_; }
    // The swap whose frame the microcontroller was given last, until a
    // frame update presents its layer ("D581") or fails it.
    struct PendingComplete {
        bool pending;
        uint32_t swapId, layer;
    };

    // ---- host data blocks (pipe_data_blocks.cpp, pipe_panel_registers.cpp) ----
    pipe_blocks::CAParameters& ca_parameters() { return ca_; }
    const pipe_blocks::Tap& tap() const { return tap_; }
    uint32_t set_tap_config(const uint32_t* words);
    // 38 words: the version, three values per block, the answered mask.
    uint32_t read_tap(uint32_t out[38]);
    // A host swap arms a configured tap; the frame interrupt captures.
    void tap_swap_programmed() {
        if (tap_.state == pipe_blocks::Tap::kConfigured) tap_.state = pipe_blocks::Tap::kArmed;
    }
    void tap_frame_ended() {
        if (tap_.state == pipe_blocks::Tap::kArmed) tap_.state = pipe_blocks::Tap::kCaptured;
    }
    // The pipe microcontroller's diagnostics handler; none until it runs.
    void set_diags_handler(GLB::M3DiagsHandler* handler) { diags_ = handler; }
    // One diagnostics command without arguments; false when there is no
    // handler, it was not sent or it was answered other than 0.
    bool diags_command(uint32_t type) {
        uint32_t value = 0;
        return diags_ && panel_command(type, 0, 0, &value);
    }
    uint32_t read_bcon_register(pipe_blocks::BconRecord* out, const uint32_t* args, uint32_t type);
    uint32_t write_bcon_register(const pipe_blocks::BconRecord* in, const uint32_t* args, uint32_t type);
    uint32_t read_lume_register(pipe_blocks::LumeRecord* out, const uint32_t* args, uint32_t count);
    uint32_t write_lume_register(const pipe_blocks::LumeRecord* in);
    // The ambient-light sampling block; none in this build (0x80010001).
    void set_alss_sampler(AlssSampler* sampler) { alss_ = sampler; }
    uint32_t alss_handler(IORadezFramebufferMessage message, const IORadezALSSConfiguration* config);
    uint32_t configure_callback(IORadezFramebufferMessage message, alssCallback callback, void* context);

    // ---- panel response correction tables (prc_tables.cpp) ----
    // Made on first use (the pipe itself may be made off the core).
    PRCTables& prc();
    // What the PRC block forwards of the host's requests.
    uint32_t prc_set_tab_config(const PRCTabConfig* config);
    uint32_t prc_get_tab_config(PRCTabConfig* out);
    uint32_t prc_set_normal_mode_LUTs(const GLBPRCLUTs* luts, uint32_t temperature, uint32_t backlight,
                                      uint32_t duration, bool polarity);
    // The microcontroller configuration's PRC step (pipe_prc_config.cpp).
    CorvaneRegisterStream::PinnedBuffer* build_prc_LUTs(CorvaneRegisterStream* stream, const uint32_t* words,
                                                        uint32_t slot);
    uint32_t compute_prc_pinned_buffers(CorvaneRegisterStream* stream, uint32_t* firstValue);
    uint32_t program_M3_PRC_config(CorvaneRegisterStream* stream);
    void release_prc_pinned_buffers();

    // ---- host entries (pipe_host_entries.cpp) ----
    static UPPipeLyx_Vardon* instance();
    // "A000"-"A044" on the host link (once).
    static void register_host_entries();
    bool match_panel_size(uint32_t width, uint32_t height);
    uint32_t matched_target() const { return matchedTarget_; }
    uint32_t platform_tunables_target() const { return is_target_platform() ? tunablesTarget_ : 0; }
    uint32_t reported_tunables_target() const { return platform_tunables_target() ? platform_tunables_target() : 8; }
    uint32_t candidate_tunables_target() const { return platform_tunables_target(); }
    void set_external_mode(uint32_t mode);
    uint32_t external_mode() const { return externalMode_; }
    uint32_t screen_kind();
    uint32_t get_matrix(uint32_t location, int64_t out[15]) override;
    uint32_t get_matrix(uint32_t location, double out[15]);
    // "D004" and "D005" to the host: 0x80000007 before the link carries calls.
    uint32_t notify_d004(uint32_t a, uint32_t b) { return notify_host(GLB::fourcc("D004"), a, b); }
    uint32_t notify_d005(uint32_t a, uint32_t b) { return notify_host(GLB::fourcc("D005"), a, b); }
    // The white-point block's direct matrix path: no tearing signal to wait
    // for and normal mode running.
    bool direct_matrix_ready() const { return !teExpected_ && !is_not_normal_mode(); }
    bool normal_mode_active() const { return !is_not_normal_mode(); }
    // "A034": the blocks' bypass words.
    void set_bypass(const uint32_t words[11]);
    const uint32_t* bypass_words() const { return bypass_; }
    // "A004": the brightness scale to the blocks that take it.
    void brightness_fan_out(float value);
    float brightness_scale() const { return brightnessScale_; }
    // "A000": the preferred run mode, the real-time bandwidth and the
    // first run-mode request once the display is up.
    bool late_init_dud();
    bool run_mode_change_pending() const { return changePending_; }
    bool frames_active() const { return frames_queued() != 0; }
    bool is_not_normal_mode() const { return runMode_ != RM_Normal; }
    // The stream the pipe's configuration goes through (the owner's).
    CorvaneRegisterStream* config_stream() const { return stream_; }
    bool frame_idle(CorvaneRegisterStream* stream) const;

    // ---- frame statistics (pipe_statistics.cpp) ----
    // The power coefficients: gain x the bin's value (sRGB-decoded unless
    // `linear`); null gains keep the stored ones. The scale is one over the
    // display's pixels (0 without a size: no division by nothing).
    void build_lut256(const float* gains, bool linear);
    // The job on "glb_cdfd", queued unless one is pending.
    void request_statistics(CorvaneRegisterStream* stream, bool readSamples, uint32_t frame);
    void wait_statistics();
    void mark_statistics_period();
    void set_report_values(uint64_t v7, uint64_t v9, uint64_t v10, uint64_t v11, uint64_t v12);
    const GLB::FrameStatistics& frame_statistics() const { return statistics_; }
    const GLB::FrameStatistics::Coefficients& power_coefficients() const { return coefficients_; }
    // The statistics block's interrupt: at interrupt level the period ends,
    // on the workloop the job is asked for the frame the scan-out counts.
    void statistics_ready();
    void statistics_requested();
    bool on_pipe_line(const UPBlock* block) const;
    bool block_checks();
    // The interrupt handler's steps (pipe_interrupts.cpp).
    bool hardware_up() const { return stream_ && runMode_ != RM_Off; }
    GLB::SwapRequest* swap_in_flight() const;
    uint32_t current_swap_id() const;
    bool decompression_failed(unsigned which) const;
    void report_underrun(uint32_t pending, const bool decomp[2]);
    void report_decompression_failure(const bool decomp[2]);
    void report_pipe_errors(uint32_t pending);
    void post_underrun();
    void frame_done_work();
    void complete_shown_frame();
    bool frame_ended_cleanly() const;
    void note_frame(uint32_t id);
    uint32_t statistics_jobs() const { return statisticsJobs_; }
    // A statistics job is queued or running.
    bool statistics_running() const { return __atomic_load_n(&statisticsBusy_, __ATOMIC_ACQUIRE) != 0; }

    // ---- brightness and panel data (pipe_brightness.cpp) ----
    // With the default 2D compensation the level goes to the backlight
    // divided by the tone mapping's scale and on to the blocks that listen;
    // without it the base's scale update serves.
    void set_brightness(uint32_t level) override;
    // Both the tone-mapping and the 2D main stage exist and the main
    // stage is on by default.
    bool pcc2d_default_enabled() const;
    bool not_pcc2d_default_enabled() const { return !pcc2d_default_enabled(); }
    // The panel's brightness range into the backlight's scaler; false: no
    // 2D backlight here, the base extrema serve.
    bool init_brightness_range();
    const GLB::BrightnessScaleParams& brightness_scaler() const { return scaler_; }
    uint32_t set_nits_cap(uint32_t cap);
    uint32_t nits_cap() const { return nitsCapLevel_; }
    uint32_t last_brightness() const { return lastBrightness_; }
    void drain_frames(CorvaneRegisterStream* stream);
    struct StageReadouts {
        uint64_t frameInfo;
        uint8_t pipes[3];
        uint32_t values[11];
    };
    // Entries 6-9 are left as they are.
    void collect_stage_readouts(StageReadouts* record);
    bool load_2d_uc_data();
    bool load_calibration_container();
    void publish_bics_type();
    bool has_2d_backlight() const { return backlight2d_.present; }
    void read_2d_backlight();
    // The attached panel's display timing, for the caller to release (the
    // platform expert's), or null.
    virtual QumbDictionary* copy_display_timing();
    void get_bright_extrema(BrightnessExtrema& extrema) override;
    // 0x8000000B without a zoned backlight or an active BLM block.
    uint32_t blm_recompute_gain_map();
    uint32_t blm_reset_las_history();
    // The host's LAS buffer {address, mapped, size} for an active block.
    void set_las_memory(uint64_t address, const void* mapped, uint64_t size);
    bool panel_lines_off() { return false; }

    // ---- the retained layer of normal mode (pipe_retained_layer.cpp) ----
    struct RetainResult {
        uint32_t layer;
        bool alreadyRetained;
    };
    // True when the microcontroller's words were written.
    bool retain_layer_for_m3(CorvaneRegisterStream* stream, GLB::SwapRequest* swap, RetainResult* out);
    void release_retained_layer();

    // ---- queries and setting relays (pipe_relays.cpp) ----
    pipe_relays::Relays& relays() { return relays_; }
    // "A005": to the colour manager and the panel-response block's share.
    void set_host_float(float v);
    const pipe_relays::Relays& relays() const { return relays_; }
    bool is_omkv_panel() const { return platform_.panelKind == 1; }
    bool is_vrr_panel() const { return platform_.panelKind == 2; }
    bool is_target6() const { return tunablesTarget_ == 6; }
    bool is_target_1_3_6() const { return tunablesTarget_ == 1 || tunablesTarget_ == 3 || tunablesTarget_ == 6; }
    bool tap_armed() const { return tap_.state == pipe_blocks::Tap::kArmed; }
    const uint32_t* fixed_table() const { return pipe_relays::kFixedTable; }
    bool cm_mode1() const { return relays_.cmMode1; }
    // Without a 2D backlight compensation is always allowed.
    bool compensation_allowed() const { return !has_2d_backlight() || !a0Class_; }
    // 16.16 nits: the panel gives none on this board, so 1600.
    uint32_t max_luminance() const { return 1600u << 16; }
    // Traces the tearing signal's state; the query itself is unsupported.
    uint32_t te_query(uint32_t x);
    uint32_t set_pcc_exclusive(uint32_t v);
    uint32_t set_cm_mode_a(uint32_t v);
    uint32_t set_cm_mode1(uint32_t v);
    uint32_t set_pcc_and_vftg(uint32_t v);
    uint32_t set_pcc_value(uint32_t v);
    uint32_t pcc_commit();
    void set_stage_value(double x);
    uint32_t stage_value() const { return relays_.stageValue; }
    void request_refresh_floor(uint32_t v) { relays_.refreshFloor = v; }
    uint32_t query_block_value(uint32_t kind, uint32_t index);
    uint32_t gp0_capture_count(uint32_t* out) const;

private:
    // A brightness or nits cap on to the PDC stage's brightness check and
    // the colour manager's listener.
    void brightness_relay(uint32_t value);
    void external_m3_timing(const GLB::TimingElement& timing);
    void publish_m3_timing();
    uint32_t prop_value(uint8_t id) const;
    uint32_t program_M3_gen_config(CorvaneRegisterStream* stream);
    void program_pmu_words(CorvaneRegisterStream* stream);
    void program_ca_words(CorvaneRegisterStream* stream);
    // The one instance the host entries reach: the first pipe made.
    static void set_instance(UPPipeLyx_Vardon* pipe, UPPipeLyx_Vardon* expected);
    uint32_t compute_default_prc_buffers(CorvaneRegisterStream* stream);
    uint32_t compute_pending_prc_buffers(CorvaneRegisterStream* stream);
    bool parse_calibration(const void* data, uint32_t length);
    bool load_all_calibration() const;
    bool route_calibration_record(uint32_t type, const void* record, uint32_t size, const uint32_t* params,
                                  uint32_t count);
    uint32_t notify_host(uint32_t selector, uint32_t a, uint32_t b);
    bool panel_command(uint32_t operation, uint32_t address, uint32_t data, uint32_t* value);
    uint32_t panel_ready(const char* where) const;
    void read_boot_args();
    bool check_silicon(CorvaneRegisterStream* stream);
    bool setup_tunables_target();
    void create_blocks();
    GLB::UPBlock_Config* make_config_block();
    GLB::UPBlock_ColorManager_v4* make_colour_manager();
    // The hub of the two brightness corrections and its listeners.
    void attach_brightness_correction();
    void create_panel_blocks();
    void create_readout_blocks();
    void create_alss_block();
    void configure_readout_blocks();
    void release_readout_hosts();
    UPBlock* make_tunables_block();
    UPBlock* make_vftg_block();
    void enable_panel_matrices();
    void bind_matrix_handlers(GLB::UPBlock_WPC* wpc, GLB::UPBlock_PCC2DMain* pcc2d);
    // Whether the 2D compensation (third generation, 2D backlight) takes
    // the sRGB-space matrix in place of the white point.
    bool pcc2d_takes_srgb_matrix() const;
    void release_panel_objects();
    GLB::PCC2DMailboxBase* ensure_comp_mailbox(CompMcu which);
    bool comp_prints(CompMcu which) const;
    // Late initialisation's LED handler: its prints follow "PCCEnableLogs".
    void renew_led_mailbox();
    void release_comp_mailboxes();
    void make_diags_handler(GLB::PCC2DBLMMailboxHandler* blm);
    GLB::M3Hal_v1* make_comp_hal(CompMcu which) const;
    UPBlock*& at(Slot s) { return slots_[s]; }
    uint32_t route_layers(const GLB::SwapRequest* swap, uint32_t pipeForLayer[3], uint32_t layerForPipe[2],
                          bool collected[3] = nullptr) const;
    void make_colour_state();
    void tell_colour_listeners(const GLB::SwapRequest* swap, const bool collected[3]);
    const GLB::Surface* layer_surface(const GLB::SwapRequest* swap, unsigned layer) const;
    // What the generic pipes' layer programming said of the swap's layers.
    struct PipeLayers {
        bool formatFlag, yccPresent, rgbPresent;
    };
    uint32_t program_generic_pipes(CorvaneRegisterStream* stream, GLB::SwapRequest* swap,
                                   const uint32_t layerForPipe[2], uint32_t active, PipeLayers* out);
    uint32_t program_chain(CorvaneRegisterStream* stream, GLB::SwapRequest* swap, const PipeLayers& layers);
    uint32_t figure_plconfig(const GLB::SwapRequest* swap, const uint32_t* crossbar, uint32_t* mask) const;
    void apply_pixel_layout(const GLB::SwapRequest* swap, const uint32_t pipeForLayer[3]);
    void program_tap_position(CorvaneRegisterStream* stream);
    void refresh_bounds(const GLB::SwapRequest* swap, uint32_t* low, uint32_t* high, bool* wait) const;
    uint32_t layer_attribute(const GLB::SwapRequest* swap, unsigned layer) const;
    void write(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value);
    bool verify_passthrough(const GLB::SwapRequest& swap);
    bool verify_layer(const GLB::SwapRequest& swap, unsigned layer);
    bool verify_plane_kind(const GLB::SwapRequest& swap, unsigned layer, const GLB::PixelDef& def, uint32_t p);
    bool verify_linear_plane(const GLB::PixelDef& def, unsigned layer, uint32_t p, const GLB::SurfacePlane& plane);
    bool verify_source(GLB::SwapRequest& swap, unsigned layer);
    bool verify_scaling(const GLB::SwapRequest& swap, unsigned layer);
    uint32_t transition(CorvaneRegisterStream* stream, RunMode from, RunMode to);
    uint32_t mode_change_wait(void* event, unsigned* waits);
    uint32_t defer_run_mode(RunMode target, unsigned* waits, bool wait);
    uint32_t change_run_mode(CorvaneRegisterStream* stream, RunMode target, bool wait);
    void end_run_mode_change();
    void finish_requested_change(CorvaneRegisterStream* stream, RunMode target, uint32_t status);

    Platform platform_;
    UPBlock* slots_[kSlots] = {};
    bool blocksCreated_ = false;
    uint32_t displayIndex_ = 0;
    uint32_t tunablesTarget_ = 0;
    bool a0Class_ = false, earlySilicon_ = false;
    Backlight2D backlight2d_ = {};
    uint32_t pcc2dMode_ = 1;
    uint32_t fatalIrqAction_ = 2, decompErrorAction_ = 0, trigger_ = 0;
    bool rtBwDisabled_ = false, modeChangeTimeout_ = true;
    uint64_t pixClock_ = 0, vidClock_ = 0;
    uint32_t videoDownscaleWidth_ = 0;  // set with the clocks' update
    uint32_t bandwidthRatio_ = 0;       // set with the microcontroller's configuration
    struct RtBandwidth {
        uint32_t mode = 0, doorbellBit = 0;
        uint64_t scratchAddress = 0, doorbellAddress = 0;
        volatile void *scratch = nullptr, *doorbell = nullptr;
        GLB::MemoryMap *scratchMap = nullptr, *doorbellMap = nullptr;
    } rtBw_;
    volatile void* map_register(uint32_t range, uint64_t address, uint32_t width, GLB::MemoryMap** slot);
    uint32_t twoLayer_ = 0;
    bool frameFlag_ = false;
    // Clears every swap's frame flag; nothing on this board sets it.
    bool frameFlagInhibit_ = false;
    uint32_t pixelLayout_ = 0;
    // The colour path the last swap bypassed, for the power-on rewrite.
    bool colourBypassed_ = false;
    bool signalSelect_ = false;  // the swap in programming may carry its frame flag
    uint8_t crossbar_[3] = {2, 2, 2};
    Bandwidth bandwidth_;
    FrameRecord frames_[kFrameSlots] = {};
    uint32_t frameRead_ = 0, frameWrite_ = 0;
    RunMode runMode_ = RM_Off, activeRunMode_ = RM_Auto, deferredRunMode_ = RM_Invalid;
    uint32_t defaultIdleCacheMethod_ = 2, idleCacheMethod_ = defaultIdleCacheMethod_;
    bool m3Failed_ = false, changePending_ = false;
    bool changeUnwaited_ = false;  // the pending change has no caller waiting: its swap start ends it
    // Kept at boot and restored at power-on (but the seventh, which
    // power-on writes itself).
    static constexpr unsigned kSavedCount = 11;
    static constexpr uint32_t kSavedRegs[kSavedCount] = {0x458B8, 0x45010, 0x458C4, 0x458CC, 0x458D0, 0x458D4,
                                                         0x4596C, 0x458E0, 0x45924, 0x45928, 0x4592C};
    uint32_t savedRegs_[kSavedCount] = {};
    GLB::UnifiedPipeline* owner_ = nullptr;
    GLB::UPBlock_PDC_v3::BandwidthSource pdcBandwidth_ = {};
    GLB::UPBlock_PCC2DBrc_v1::Bandwidth brcBandwidth_ = {};
    CorvaneRegisterStream* stream_ = nullptr;
    GLB::InterruptEventSource* irq_ = nullptr;
    GLB::InterruptEventSource* blockIrq_[2] = {};  // LTM, LED
    uint32_t pendingIrq_ = 0;
    uint32_t blockIrqMask_ = 0;
    bool irqEnabled_ = false;
    uint32_t framesDone_ = 0;
    FrameRecord lastDone_ = {};
    uint64_t frameDoneTime_ = 0;
    uint32_t frameDoneSwapId_ = 0;
    bool blackPending_ = false, blackShown_ = false;
    uint32_t blackStart_ = 0;
    bool savedLocked_ = false, restorePending_ = false;
    M3Timing m3Timing_ = {};
    PmuData pmu_ = {};
    uint32_t m3SharedWord_ = 0;
    QumbSMCService* smc_ = nullptr;
    uint32_t rrMin_ = 1, rrMax_ = 1, pcc2dGeneration_ = 1;
    ResourceRange resources_[kResourceIds] = {};
    uint32_t brightnessLevel_ = 0x10000, defaultGrey_ = 255;
    bool calibrationSet_ = false;
    static constexpr uint32_t kRecordTypes = 64;
    uint32_t records_[kRecordTypes] = {};
    struct Retained {
        GLB::SwapRequest* swap;  // one reference
        uint32_t swapId;
        GLB::SwapRect dst;
        const GLB::Surface* surface;
        uint32_t base, layer, attribute, movedSwaps;
    } retained_ = {};
    GLB::UPBlock_Config::Host* configHost_ = nullptr;
    GLB::UPBlock_ColorManager_v4::Host* cmHost_ = nullptr;
    GLB::Lock* blockLock_ = nullptr;  // made at boot, on the firmware's core
    pipe_blocks::CAParameters ca_;
    pipe_blocks::Tap tap_;
    GLB::M3DiagsHandler* diags_ = nullptr;
    AlssSampler* alss_ = nullptr;
    PRCTables* prc_ = nullptr;
    uint32_t matchedTarget_ = 0, matchWidth_ = 0, matchHeight_ = 0;
    uint32_t externalMode_ = 0, screenKind_ = 0;
    uint32_t bypass_[11] = {};
    float brightnessScale_ = 1.0f, nitsCap_ = 0;
    GLB::BrightnessScaleParams scaler_ = {};
    uint32_t nitsCapLevel_ = 100u << 16, lastBrightness_ = 0, statusWord_ = 0;
    bool nitsCapHeard_ = false;  // "BLNitsCap" registered: its changes set the cap
    uint64_t frameInfo_ = 0;
    bool teExpected_ = false;  // the panel's tearing signal; none on this board
    pipe_relays::Relays relays_;
    GLB::MatrixHandler* matrixHandlers_[3] = {};
    PipeColourState* colourState_ = nullptr;
    static constexpr uint64_t kColourManagerLink = 30;
    ColorManagerLink* cmLink_ = nullptr;
    // Both read the kind-0 matrix; internal pipes only.
    GLB::TemperatureCompensator* temperatureComp_ = nullptr;
    GLB::BacklightCompensator* brightnessComp_ = nullptr;
    GLB::TemperatureCompensator2D* compensator2D_ = nullptr;
    GLB::TempMonitorHandler* temperatureMonitor_ = nullptr;
    void create_compensators();
    // The blocks' listeners into the compensators, once at boot.
    void link_compensator_listeners(GLB::TemperatureCompensator* single, GLB::TemperatureCompensator2D* grid,
                                    GLB::BacklightCompensator* backlight);
    bool init_temperature_monitor();
    void release_compensators();
    static uint32_t read_smc_temperature(void* pipe, uint32_t key, float* value);
    GLB::UniformityCompensator* uniformity_ = nullptr;
    GLB::UPBlock_WPC::Host* wpcHost_ = nullptr;
    GLB::UPBlock_PCC2D::Host* pcc2dHost_ = nullptr;
    GLB::UPBlock_PDC_v3::Host* pdcHost_ = nullptr;
    GLB::UPBlock_PCC2DBrc::Host* brcHost_ = nullptr;
    GLB::UPBlock_PCC2DBlm::Host* blmHost_ = nullptr;
    GLB::UPBlock_PCC2DLTM_v1::Host* ltmHost_ = nullptr;
    GLB::UPBlock_PCC2DLed_v1::Host* ledHost_ = nullptr;
    GLB::UPBlock_DBM::Host* lutHost_ = nullptr;
    GLB::M3Hal_v1* compHals_[kCompMcus] = {};
    GLB::UPBlock_Tunables_v1::Host* tunablesHost_ = nullptr;
    GLB::UPBlock_VFTG_v1::Host* vftgHost_ = nullptr;
    GLB::UPBlock_PRC_v2::Host* prcHost_ = nullptr;
    GLB::UPBlock_CDFD_v1::Host* cdfdHost_ = nullptr;
    GLB::UPBlock_Stats_v1::Host* statsHost_ = nullptr;
    GLB::FrameStatistics statistics_;
    GLB::FrameStatistics::Coefficients coefficients_ = {};
    GLB::FrameStatistics::Histogram histogram_ = {};  // the job's, off its stack
    uint8_t histogramRecord_[GLB::stats::kHistogramBytes] = {};
    float lutGains_[3] = {};
    bool lutLinear_ = false;
    uint32_t statisticsBusy_ = 0, statisticsJobs_ = 0;
    GLB::UPAsynchronousScheduler* cdfdScheduler_ = nullptr;
    static void statistics_job(uint64_t pipe, uint64_t stream, uint64_t frame, uint64_t readSamples);
    void get_subframe_count(CorvaneRegisterStream* stream, uint32_t frame, bool readSamples);
    bool read_histogram(CorvaneRegisterStream* stream, GLB::FrameStatistics::Histogram* out);
    void publish_statistics();
    bool make_statistics_scheduler();
    GLB::UPBlock_ALSS::Host* alssHost_ = nullptr;
    GLB::PCC2DMailboxBase* compMailboxes_[kCompMcus] = {};
    bool ledPrintsFollowProperty_ = false;  // from late_init on
    GLB::BLMDiagsMailboxChannel* blmDiags_ = nullptr;
    GLB::M3DiagsHandler* blmDiagsHandler_ = nullptr;  // the panel registers' path, made with the channel
    GLB::CompEventListener* blmListener_ = nullptr;
    CorvaneRegisterStream* mailboxStream_ = nullptr;  // the boot stream the handlers use
    // Normal mode.
    void release_m3();
    uint32_t create_video_handler(CorvaneRegisterStream* stream);
    uint32_t attach_normal_engine(CorvaneRegisterStream* stream);
    void fail_normal(CorvaneRegisterStream* stream);
    void destroy_tsq_manager();
    void set_normal_blocks(CorvaneRegisterStream* stream, bool on);
    _ziv_device* irqProvider_ = nullptr;
    GLB::M3Hal_v1* timingHal_ = nullptr;
    UPTSQManager* tsqManager_ = nullptr;
    GLB::VideoModeMailboxHandler* videoHandler_ = nullptr;
    uint8_t streamDirect_ = 1;  // the stream's direct flag outside normal mode
    FrameRecord submitted_ = {};
    bool submittedPending_ = false;
    PendingComplete pendingComplete_ = {};
    void layer_presented(bool current);
    void layer_failed();
    static constexpr unsigned kReplayEntry = 2;
    void replay_bandwidth(bool on);
    void schedule_display_reset();
    void update_idle_cache(bool wasIdle, const GLB::VideoModeMailboxHandler::ActiveRecord& r, bool current);
    bool prevIdle_ = false, prevBandwidth_ = false;
    uint64_t frameTime_ = 0;
    FrameInfoStats frameInfoStats_ = {};
    PmuValues pmuValues_ = {};
    bool pmuKnown_ = false;  // read from 'DCAL' or reported since: only then is it saved
};
