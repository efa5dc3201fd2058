// The backlight modulation (BLM) blocks of the internal panel's zoned
// backlight. UPBlock_PCC2DBlm holds what both versions share (the output
// interface's clock dividers, the timing generator's line count, the
// compensator's dirty marks and block types 42 and 43); UPBlock_PCC2DBlm_v5
// powers, loads and configures the BLM microcontroller with the panel
// timings, keeps the host's backlight calibration (type 45) and sloper
// tables (types 52, 53), programs the BLM banks and handles the
// microcontroller's events. Every host record is checked whole before it
// changes what the block keeps.
#pragma once
#include <stdint.h>

#include "display/blocks/base/compensator_listener.h"
#include "display/blocks/base/up_block.h"
#include "display/blocks/blm/lacs.h"

class PBTBlockHandler;

namespace GLB {

class BlockManager;
class PropMgr;

namespace blm {
constexpr uint32_t kControl = 0x290010, kCurveEnd = 0x2902D4, kLacsWord = 0x2900AC, kPowerOn = 0x293F8C;
constexpr uint32_t kNla1 = 0x290308, kNla1Slopes = 0x290338, kNla2 = 0x290454, kNla2Slopes = 0x290498, kNla3 = 0x290484,
                   kNla3Slopes = 0x2904C4, kT1 = 0x2902D8, kT2 = 0x290364;
constexpr uint32_t kPzaCounts = 0x2904D8, kPzaA = 0x2904DC, kPzaASlopes = 0x2904F4, kPzaB = 0x290508,
                   kPzaBSlopes = 0x290534, kPzaC = 0x290520, kPzaCSlopes = 0x290548;
constexpr uint32_t kZoneFirst = 0x29CB40, kZoneSecond = 0x294800, kMemory1 = 0x2C5000, kMemory2 = 0x2DA000;
constexpr uint32_t kColumns = 0x290990, kRows = 0x290AA8, kLasTransfer = 0x29096C;
constexpr uint32_t kSloperPoints = 0x2C4000, kSloperLevels = 0x291564, kSloperSlopes = 0x2915D8;
constexpr uint32_t kGridAxis0 = 0x290BC0, kGridAxis0Slopes = 0x290C48, kGridAxis1 = 0x290C04,
                   kGridAxis1Slopes = 0x290C8C, kGrid = 0x290CD0, kGridDone = 0x291548, kGridIndex = 0x10790;
// Microcontroller registers (offsets in its window).
constexpr uint32_t kMcpuControl = 0xC34, kMcpuLumMax = 0x389C, kMcpuLumRef = 0x3814, kMcpuLevelRef = 0x38E0,
                   kMcpuLevelScaled = 0x3858, kMcpuOutputLog = 0x42E0, kMcpuOutputFreq = 0x3C04;
constexpr uint32_t kCalibrationType = 45, kCalibrationBytes = 288, kZoneArea = 145600;
constexpr uint32_t kSloperLutType = 52, kSloperLutBytes = 68, kSloperConfigType = 53, kSloperConfigBytes = 76;
constexpr uint32_t kDividerType = 42, kDividerBytes = 16, kTimingType = 43, kTimingBytes = 20;
constexpr uint32_t kLusPoints = 20, kMaxLuts = 10, kMaxSets = 10, kThresholds = 5;
// Runtime properties.
constexpr uint8_t kModeBlm = 100, kVledManual = 102, kPLimitCfg = 105, kEnableLAC = 106, kEnableSloper = 107,
                  kStandby = 129, kAHOutputFreq = 103, kAHMode = 104, kAHOutputLog = 127, kAHStatsLog = 128;
constexpr uint32_t kAHConfigType = 46, kAHConfigBytes = 372, kAHLogsType = 47, kAHLogsBytes = 24, kPowerLogType = 56,
                   kPowerLogBytes = 24, kZonesType = 61, kZonesBytes = 20;
constexpr uint32_t kStatsRecords = 140, kStatsBytes = 32, kOutputRecords = 480, kOutputBytes = 20, kPowerRecords = 500,
                   kPowerRecordBytes = 32, kPowerLogBuffer = 16384;
}  // namespace blm

// A LAS buffer's memory the host lent: its mapping here, its device
// address and its length.
struct LasMemory {
    const void* mapped;
    uint64_t address;
    uint64_t size;
};

class UPBlock_PCC2DBlm : public UPBlock {
public:
    static constexpr uint8_t kDirtyStatic = 1 << 0, kDirtyCalibration = 1 << 1, kDirtySloperBuild = 1 << 2,
                             kDirtySloper = 1 << 3, kDirtyOutputLog = 1 << 4, kDirtyStatsLog = 1 << 5,
                             kDirtyGridAxes = 1 << 6, kDirtyGrid = 1 << 7;

    // What the blocks ask of the pipe and of the BLM microcontroller; the
    // defaults are a pipe without a zoned backlight.
    class Host {
    public:
        virtual bool blm_present() { return false; }
        virtual bool revision_flag() { return false; }
        virtual uint32_t comp_target() { return 0; }
        virtual uint32_t tunables_target() { return 0; }
        virtual uint32_t tunables_set() { return 0; }
        virtual uint32_t system_type() { return 0; }
        virtual bool zone_geometry(uint32_t*, uint32_t*, uint32_t*) { return false; }  // rows, cols, capacity
        virtual BlockManager* block_manager() { return nullptr; }
        virtual void request_reprogram() {}
        virtual void request_refresh() {}
        virtual void notify(uint32_t) {}  // 1 refresh, 2 apply the pending compensation update
        virtual uint32_t max_brightness() { return 100u << 16; }
        virtual bool display_size(uint32_t*, uint32_t*) { return false; }
        virtual uint32_t timing_parameters(const void*) { return 0x8000000Bu; }
        // The microcontroller: its window in the register space, power
        // state (0 off, 1 held, 2 running), program load, mailbox switch.
        virtual uint32_t mcpu_base() { return 0; }
        virtual uint32_t power_state(CorvaneRegisterStream*) { return 0; }
        virtual void set_power_state(CorvaneRegisterStream*, uint32_t) {}
        virtual uint32_t program_mems(CorvaneRegisterStream*) { return 0x8000000Au; }
        virtual void set_mailbox(bool) {}
        // The mailbox handler's event mask; false without a handler.
        virtual bool set_event_mask(uint32_t) { return false; }
        virtual bool spmi_init() { return true; }
        virtual CorvaneRegisterStream* immediate_stream() { return nullptr; }
        virtual void sleep_ms(uint32_t) {}
        virtual uint32_t panel_id(uint8_t*) { return 0; }
        virtual uint32_t brightness_level() { return 0x10000; }  // "GLBBrightnessLevel", 16.16
        // The diagnostics command 6 (wake up) to the BLM microcontroller:
        // false when it was not sent or was answered other than 0.
        virtual bool wake_up() { return false; }
        // The microcontroller's energy totals for the pipe's report values
        // 7 and 9-12.
        virtual void power_data(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {}
        // The LAS buffer: `size` bytes for the engine, mapped here too, in
        // the memory context; false when none could be had. Released with
        // the block.
        // From the host's memory {mapped, address, size} when given, else
        // from the host's device memory.
        virtual bool map_las_buffer(const LasMemory*, uint32_t, uint8_t**, uint64_t*) { return false; }
        virtual void unmap_las_buffer() {}
        // The unified pipeline's register stream.
        virtual CorvaneRegisterStream* pipeline_stream() { return nullptr; }
        // The pipe's clock for the LAS transfer figures: rate and multiplier.
        virtual void las_clock(double* rate, double* multiplier) { *rate = *multiplier = 0; }

        virtual ~Host() = default;
    };
    void set_host(Host* host) { host_ = host ? host : &defaultHost_; }

    bool init(UPPipe* pipe) override;
    bool did_boot(CorvaneRegisterStream* stream) override;
    uint32_t program_swap(CorvaneRegisterStream*, SwapRequest*, bool) override { return kUnsupported; }
    void will_power_off(CorvaneRegisterStream*) override { dirty_ |= kDirtyStatic | kDirtyGridAxes | kDirtyGrid; }

    void set_line_count(uint32_t n) { lineCount_ = n; }
    // The 2D temperature compensator, whose zone grid the level grid
    // reads; the pipe links the block into its list once, at boot.
    void listen_to(TemperatureCompensator2D* compensator) { compensatorListener_.listen_to(compensator); }
    void attach_compensator(TemperatureCompensator2D* compensator) { grid_.follow(compensator); }
    void compensation_changed() { grid_.changed(), dirty_ |= kDirtyGridAxes | kDirtyGrid; }
    void compensation_updated() { grid_.changed(), dirty_ |= kDirtyGrid; }
    const TemperatureCompensator2D* compensator() const { return grid_.source(); }
    void get_display_size(uint32_t* width, uint32_t* height);

    // Block types 42 (clock dividers) and 43 (timing parameters).
    uint32_t dividers_get(uint8_t* request) const;
    uint32_t dividers_set(const uint8_t* request);
    uint32_t timing_set(const uint8_t* request);

    uint8_t dirty() const { return dirty_; }
    uint32_t divider_a() const { return dividerA_; }
    uint32_t divider_b() const { return dividerB_; }

protected:
    void mcpu_write(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value);
    uint32_t mcpu_read(CorvaneRegisterStream* stream, uint32_t reg);

    Host defaultHost_;
    Host* host_ = &defaultHost_;
    ZoneGrid grid_;
    uint8_t dirty_ = 0, outputEnable_ = 0;
    uint32_t dividerA_ = 10, dividerB_ = 80, lineCount_ = 4;

private:
    using CompensatorListener2D =
        BlockCompensator2DListener<UPBlock_PCC2DBlm, &UPBlock_PCC2DBlm::attach_compensator,
                                   &UPBlock_PCC2DBlm::compensation_changed, &UPBlock_PCC2DBlm::compensation_updated,
                                   &UPBlock_PCC2DBlm::get_display_size>;
    CompensatorListener2D compensatorListener_{this};
};

class UPBlock_PCC2DBlm_v5 : public UPBlock_PCC2DBlm, public LACSProcessor::Client {
public:
    // The host's backlight calibration, checked.
    struct Calibration {
        uint16_t curveEnd;
        uint32_t lumMax, lumRef;
        uint16_t levelRef, levelScaled;
        uint16_t nla1[12], nla2[12], nla3[5], t1[12], t2[60];
        uint8_t countA, countB, countC;
        uint16_t pzaA[6], pzaB[5], pzaC[6];
        uint32_t dataSize, zoneCount;
        bool present;
    };
    // The sloper's configuration, checked.
    struct SloperConfig {
        uint32_t lvl[10], thr[5];
        uint8_t sub[2];
        uint16_t a, b, c, d;
    };
    struct LusEntry {
        uint8_t points[blm::kLusPoints * 3];
        uint32_t count;
        uint8_t present, reserved[3];
    };
    static_assert(sizeof(LusEntry) == 68, "a LUS entry is 68 bytes");

    ~UPBlock_PCC2DBlm_v5() override;
    // The early silicon's version (UPBlock_PCC2DBlm_v1) is this block
    // without its later parts.
    virtual bool version1() const { return false; }
    bool init(UPPipe* pipe) override;
    bool did_boot(CorvaneRegisterStream* stream) override;
    bool did_power_on(CorvaneRegisterStream* stream) override;
    void will_power_off(CorvaneRegisterStream* stream) override;
    bool did_program_static(CorvaneRegisterStream* stream, bool fromBootLoader) override;
    uint32_t program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool flag) override;
    void add_runtime_properties(PropMgr& manager);

    bool enabled() const;
    bool running() const { return running_; }
    void quiesced() { quiesced_ = true; }
    bool is_quiesced() const { return quiesced_; }
    bool set_timings_enabled(CorvaneRegisterStream* stream, bool on);
    uint32_t set_mcpu_power(CorvaneRegisterStream* stream, bool on);
    // An event of the BLM mailbox handler: its id, argument and word D.
    uint32_t m3_event_callback_gated(uint32_t kind, uint32_t code, uint32_t value);
    uint32_t set_mode(uint32_t value);
    // "BLMStandbyEnable" changed to `on`.
    uint32_t set_standby(bool on);
    // The microcontroller's two LAS transfer times (the real-time
    // bandwidth's BLM pair).
    void get_bandwidth(double* a, double* b);
    uint32_t las_transfer_word() const { return lasTransfer_; }
    uint32_t tunables_word() const { return tunablesWord_; }

    // Block type 45.
    uint32_t set_bl_calib_data(const uint8_t* request, const void* data, uint32_t length);
    void program_calibration(CorvaneRegisterStream* stream);
    void program_lacs_and_zones(CorvaneRegisterStream* stream);
    // LACS, calibration and sloper, in that order (after the panel's
    // calibration container).
    void program_all(CorvaneRegisterStream* stream) {
        program_lacs_and_zones(stream);
        program_calibration(stream);
        program_sloper(stream);
    }
    const Calibration& calibration() const { return calibration_; }
    const uint8_t* zone_values() const { return zoneValues_; }

    // Block types 53 and 52.
    uint32_t sloper_config_get(uint8_t* request) const;
    uint32_t sloper_config_set(const uint8_t* request);
    uint32_t set_sloper_lut(const uint8_t* request, const uint32_t* index);
    uint32_t sloper_lut_get(uint8_t* request, const uint32_t* index) const;
    void program_sloper(CorvaneRegisterStream* stream);
    // The 13 pinned buffers, one per (set, sub-entry), and their selection registers.
    void build_sloper_luts(CorvaneRegisterStream* stream);
    bool sloper_ready() const { return sloperReady_; }
    void program_level_grid(CorvaneRegisterStream* stream, bool replay);
    bool sloper_complete() const { return sloperComplete_; }
    const SloperConfig& sloper_config() const { return sloper_; }

    void register_data_blocks(BlockManager* manager);
    void register_v1_data_blocks(BlockManager* manager);

    // ---- LACS ----
    LACSProcessor* lacs() const { return lacs_; }
    uint32_t read_panel_id(uint8_t* buffer) override { return host_->panel_id(buffer); }
    void gain_map_ready(const uint16_t* lut) override;
    void update_gain_factor();
    uint32_t lacs_status(uint8_t* record);
    uint32_t recompute_gain_map() { return lacs_ ? lacs_->update_gain_map(nullptr, 0, 0) : 0x80000007u; }
    uint32_t reset_las_history();
    // The buffer the hardware writes each frame's LAS values into.
    void alloc_las_buffer(const LasMemory* context);
    bool las_buffer_valid() const { return las_.valid; }
    // A LAS frame is in the buffer: into the history.
    void on_las_ready();

    // ---- adaptive headroom and logs ----
    uint32_t set_ah_config(const uint8_t* request);
    uint32_t set_ah_mode(uint32_t mode);
    uint32_t set_log_enable(bool output, bool on);
    uint32_t set_output_freq(uint32_t value);
    // Block type 47 (buffered get): the stats (type 0) or outputs (1) log.
    uint32_t populate_ah_logs(const uint8_t* request, void* buffer, uint32_t length);
    // Block type 56 (buffered get): the power log.
    uint32_t read_power_log(const uint8_t* request, void* buffer, uint32_t length);
    void power_sample(CorvaneRegisterStream* stream, bool final);
    // Block type 61 (buffered get): the zones' levels.
    uint32_t read_zones(const uint8_t* request, void* buffer, uint32_t length);
    uint8_t ah_flags() const { return ahFlags_; }
    bool ah_config_present() const { return ahPresent_; }
    uint64_t power_total(unsigned i) const { return i < 5 ? powerTotals_[i] : 0; }

private:
    // The per-zone values into the zone's share of the calibration memories.
    void program_zone_values(CorvaneRegisterStream* stream);
    void program_ah(CorvaneRegisterStream* stream);
    void write_gain_map(CorvaneRegisterStream* stream, const uint16_t* lut);
    void write_gain_factor(CorvaneRegisterStream* stream);
    uint32_t las_transfer();
    void write_las_buffer(CorvaneRegisterStream* stream);
    uint32_t gain_luminance() const;
    PBTBlockHandler* calibration_handler();
    void stats_sample(CorvaneRegisterStream* stream, uint32_t value);
    void double_buffer(CorvaneRegisterStream* stream, uint32_t code);
    bool ensure_rings();
    LusEntry* lus(uint32_t s, uint32_t j, uint32_t u) const;
    uint32_t prop(uint8_t id, uint32_t fallback) const;
    uint32_t ah_mode_default() const;

    bool bootEnabled_ = true, running_ = false, quiesced_ = false, zeroed_ = false, firmwareDisabled_ = false;
    uint32_t vledManual_ = 230, pLimit_ = 1;
    uint32_t rows_ = 0, cols_ = 0, zoneCapacity_ = 0;
    Calibration calibration_ = {};
    uint8_t* zoneValues_ = nullptr;  // kZoneArea bytes
    SloperConfig sloper_ = {};
    LusEntry* sloperTable_ = nullptr;
    uint32_t sloperEntries_ = 0;
    bool sloperComplete_ = false;
    static constexpr uint32_t kSloperBuffers = 13;
    CorvaneRegisterStream::PinnedBuffer* sloperBuffers_[kSloperBuffers] = {};
    bool sloperReady_ = false;
    uint32_t lastIndex_[10][kSloperBuffers] = {};
    PropMgr* props_ = nullptr;

    uint8_t ahFlags_ = 0, ahFreq_ = 0;
    bool ahPresent_ = false, ahTuning_ = false;
    uint8_t ahConfig_[blm::kAHConfigBytes] = {};
    // The logs' rings, taken when the microcontroller first runs.
    uint8_t* stats_ = nullptr;
    uint8_t* outputs_ = nullptr;
    uint8_t* power_ = nullptr;
    uint32_t statsIndex_ = 0, outputsIndex_ = 0, powerHead_ = 0, powerTail_ = 0;
    bool statsWrapped_ = false, outputsWrapped_ = false;
    uint64_t powerTotals_[5] = {};
    LACSProcessor* lacs_ = nullptr;
    bool lasLutsWritten_ = false;
    uint32_t lastFactor_ = 0xFFFFFFFF;
    uint32_t lasTransfer_ = 0, tunablesWord_ = 0;
    struct LasBuffer {
        uint8_t* firmware;
        uint64_t device;
        uint32_t size, stride;
        bool valid;
    };
    LasBuffer las_ = {};
};

// The early silicon's BLM block: no LACS, sloper, power log, zone read-out
// or AH tuning; its own control word, power-on registers, fixed static
// words and calibration scaling; calibration programmed per swap.
class UPBlock_PCC2DBlm_v1 final : public UPBlock_PCC2DBlm_v5 {
public:
    bool version1() const override { return true; }
};

}  // namespace GLB
