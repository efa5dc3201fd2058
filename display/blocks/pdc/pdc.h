// GLB::UPBlock_PDC_v3: the panel's PDC stage. It keeps the previous frames
// compressed in two buffer sets (tiles and headers) sized from the panel
// and the pixel format, corrects each frame through 17 x 17 tables the
// host loads (chosen by temperature, brightness and two more axes), feeds
// it the panel temperature (one value or the 18 x 18 grid) and decides
// frame by frame whether the stage runs. The host's table configuration
// (block type 26) comes first, then one request per table (type 25).
#pragma once
#include <stdint.h>

#include "display/blocks/base/compensator_listener.h"
#include "display/blocks/base/up_block.h"

namespace GLB {

class BlockManager;
class PropMgr;

namespace pdc {
constexpr uint32_t kFormat = 0xAC008, kWordC = 0xAC00C, kWordD = 0xAC010, kSubsampling = 0xAC014, kWordE = 0xAC018,
                   kFrameSize = 0xAC01C;
constexpr uint32_t kPreIn = 0xAC108, kMatrixIn = 0xAC114, kPostIn = 0xAC138, kRowA = 0xAC144, kRowB = 0xAC150,
                   kRowC = 0xAC15C, kMatrixOut = 0xAC168, kOffsetsOut = 0xAC18C, kRowD = 0xAC198, kRowE = 0xAC1A4,
                   kRowF = 0xAC1B0, kTempMode = 0xAC1BC;
constexpr uint32_t kBandwidthA = 0xACD38, kBandwidthB = 0xACD7C, kStatus = 0xADE84;
constexpr uint32_t kControl = 0xC25C, kValueA = 0xC260, kFixed264 = 0xC264, kWeight0 = 0xC28C, kWeight1 = 0xC290,
                   kSelect = 0xC294, kValuesB = 0xC298, kFirst1 = 0xC2A8, kFirst2 = 0xC2AC, kAddresses1 = 0xC2B0,
                   kAddresses2 = 0xC2C0;
constexpr uint32_t kAxisPoints[2] = {0xAC1C0, 0xAC204}, kAxisRecips[2] = {0xAC248, 0xAC28C}, kTempGrid = 0xB4F78;
constexpr uint32_t kTempPoints = 0xAC2D0, kTempRecips = 0xAC2E0;
constexpr uint32_t kDcPoints[3] = {0xAE000, 0xAE044, 0xAE088}, kDcSlopes[3] = {0xAE0CC, 0xAE10C, 0xAE14C};
constexpr uint32_t kPmPoints[3] = {0xB17BC, 0xB1800, 0xB1844}, kPmSlopes[3] = {0xB1888, 0xB18C8, 0xB1908};
constexpr uint32_t kLut1 = 0xAE18C, kLut2 = 0xB1948;
// Buffer-address registers of set s: headers high, low, size; tiles high, low, size.
constexpr uint32_t kBufferRegs[2][6] = {{0xACD00, 0xACD04, 0xACD0C, 0xACD1C, 0xACD20, 0xACD28},
                                        {0xACD44, 0xACD48, 0xACD50, 0xACD60, 0xACD64, 0xACD6C}};
constexpr uint32_t kTablesType = 25, kConfigType = 26, kTableRequestBytes = 3476, kConfigRequestBytes = 312;
constexpr uint32_t kAxisCapacity = 10, kBreakpoints = 17, kGrid = 17, kChannels = 3, kMaxUploads = 4;
constexpr uint32_t kGroupValues = kChannels * kGrid * kGrid;  // 867
constexpr uint32_t kLutWords = kMaxUploads * kGroupValues;    // 3468
// Runtime properties the stage reads.
constexpr uint8_t kBrightnessLevel = 15, kEnable = 109, kEnablePM = 110, kGlobalTemp = 111, kSettleCount = 112,
                  kSaveLongFrames = 113, kSaveRepeatUnstablePCC = 114, kCutoff = 122;
}  // namespace pdc

class UPBlock_PDC_v3 : public UPBlock {
public:
    static constexpr uint32_t kTraceId = 18;
    static constexpr uint8_t kDirtyFormat = 1 << 0, kDirtyTables = 1 << 1, kDirtyBuffers = 1 << 2;

    // What the stage asks of its pipe; the defaults are a pipe without a
    // pipeline, PMU, block manager or memory for the buffers.
    class Host {
    public:
        virtual bool alternative_mode() { return false; }
        virtual bool alternative_bandwidth() { return false; }
        virtual void request_refresh() {}
        virtual BlockManager* block_manager() { return nullptr; }
        virtual PropMgr* props() { return nullptr; }
        // The pipe's immediate register stream (buffer addresses, weights,
        // the pinned tables); null writes them nowhere.
        virtual CorvaneRegisterStream* immediate_stream() { return nullptr; }
        virtual uint32_t allocate(uint32_t, uint64_t*, void**) { return 0x80000101u; }
        virtual bool release(void*) { return true; }
        // The PMU's "Temperature" in hundredths of a degree: 1 read, 0 no
        // value, -1 no PMU.
        virtual int pmu_temperature(int32_t*) { return -1; }
        virtual void publish_u32(const char*, uint32_t) {}
        virtual bool panel_size(uint32_t*, uint32_t*) { return false; }
        virtual uint32_t weight_update_enable() { return 0; }

        virtual ~Host() = default;
    };

    struct BandwidthSource {
        float ratio;
        uint32_t count;
    };

    // The host's table configuration, checked.
    struct TableConfig {
        uint32_t a[pdc::kAxisCapacity], b[pdc::kAxisCapacity];
        uint16_t c[pdc::kAxisCapacity];
        uint32_t d[pdc::kAxisCapacity];
        uint16_t dc[pdc::kBreakpoints], pm[pdc::kBreakpoints];
        uint16_t version, countA, countB, countDC, countPM, countC, countD;
        uint32_t further[10], valueA, valuesB[4];
        uint16_t mode, furtherValue;
    };
    struct TableEntry {
        uint16_t group1[pdc::kGroupValues], group2[pdc::kGroupValues];
        uint16_t value;
        uint8_t loaded, pad;
    };
    static_assert(sizeof(TableEntry) == 3472, "a table entry is 3472 bytes");

    ~UPBlock_PDC_v3() override;
    void set_host(Host* host) { host_ = host ? host : &defaultHost_; }

    bool init(UPPipe* pipe) override;
    uint32_t program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool flag) override;
    void will_power_off(CorvaneRegisterStream* stream) override;
    bool did_boot(CorvaneRegisterStream* stream) override;
    bool did_power_on(CorvaneRegisterStream* stream) override;
    uint32_t read_status(CorvaneRegisterStream* stream) override { return stream->read(pdc::kStatus); }
    // "overdriveCompCutoff", with the default the boot chose.
    void add_runtime_properties(PropMgr& manager);

    // The pipe says when it enters and leaves its normal run mode.
    void set_normal_mode(uint8_t on) { normalMode_ = on; }
    void set_bandwidth_source(const BandwidthSource* s) { bwrSource_ = s; }
    // ---- the temperature compensators ----
    // The pipe links the block into both lists once, at its boot.
    void listen_to(TemperatureCompensator* single, TemperatureCompensator2D* grid);
    void set_temperature_source(TemperatureCompensator* source);
    void set_2d_temperature_source(TemperatureCompensator2D* source);
    // Temperature update pending and a pipeline refresh.
    void request_temperature_update();
    void request_2d_update() { grid_.changed(), gridChanged_ = axesChanged_ = true; }
    void request_2d_zone_update() { grid_.changed(), gridChanged_ = true; }
    // Each dimension from the stored panel size, else the pipeline's.
    void get_panel_size(uint32_t* width, uint32_t* height);
    bool temperature_update_pending() const { return tempChanged_; }
    bool zone_update_pending() const { return gridChanged_; }
    bool axes_update_pending() const { return axesChanged_; }
    const TemperatureCompensator* temperature_source() const { return tempSource_; }
    const TemperatureCompensator2D* temperature_source_2d() const { return grid_.source(); }

    uint32_t set_panel_size(uint32_t width, uint32_t height);
    uint32_t allocate_buffers();
    void free_buffers();
    bool is_active();
    void m3_time(uint32_t flags, double* a, double* b);
    void init_pdc_bwr();
    uint32_t program_control(CorvaneRegisterStream* stream);
    void frame_brightness_check();

    // ---- the host's tables ----
    uint32_t config_get(uint8_t* request) const;
    uint32_t set_tab_config(const uint8_t* request);
    uint32_t table_set(const uint8_t* request, const uint32_t* selector);
    uint32_t table_get(uint8_t* request, const uint32_t* selector) const;
    void register_data_blocks(BlockManager* manager);
    const TableEntry* entry(uint32_t a, uint32_t b, uint32_t c, uint32_t d) const;
    // The upload words of table set c: group 1 into g1, group 2 into g2.
    void lut_words(uint32_t c, uint32_t g1[pdc::kLutWords], uint32_t g2[pdc::kLutWords]) const;

    uint8_t dirty() const { return dirty_; }
    bool tables_complete() const { return tablesComplete_; }
    bool buffers_allocated() const { return buffersAllocated_; }
    uint32_t tiles_size() const { return tilesSize_; }
    uint32_t headers_size() const { return headersSize_; }
    const TableConfig& table_config() const { return config_; }
    bool lut_built() const { return lutBuilt_; }
    void set_ambient(float ambient) { ambient_ = ambient; }

    static void buffer_sizes(uint32_t w, uint32_t h, uint32_t format, uint32_t subsampling, uint32_t* tiles,
                             uint32_t* headers);

private:
    struct Format {
        bool unconfigured;
        uint32_t formatWord, subsampling, preIn[3], matrixIn[9], postIn[3], rowA[3], rowB[3], rowC[3];
        uint32_t matrixOut[9], offsetsOut[3], rowD[3], rowE[3], rowF[3], wordC, wordD, bandwidthB, bandwidthA;
        uint32_t frameSize, wordE;
    };
    struct Buffer {
        uint64_t device;
        void* handle;
    };
    uint32_t prop(uint8_t id) const;
    void program_format(CorvaneRegisterStream* stream);
    void set_compressed_buffers();
    void program_breakpoints(CorvaneRegisterStream* stream);
    void program_global_temp(CorvaneRegisterStream* stream, uint32_t globalTemp);
    void build_LUTs();
    void program_table_selection(CorvaneRegisterStream* stream);
    void release_luts();
    void free_tables();
    uint32_t weight(uint32_t index, uint32_t level) const;
    int32_t clamp_temperature(int64_t t) const;
    void program_grid_temp(CorvaneRegisterStream* stream);
    int64_t single_temperature();

    using TemperatureListener =
        BlockCompensatorListener<UPBlock_PDC_v3, TemperatureCompensator, &UPBlock_PDC_v3::set_temperature_source,
                                 nullptr, &UPBlock_PDC_v3::request_temperature_update>;
    using GridListener =
        BlockCompensator2DListener<UPBlock_PDC_v3, &UPBlock_PDC_v3::set_2d_temperature_source,
                                   &UPBlock_PDC_v3::request_2d_update, &UPBlock_PDC_v3::request_2d_zone_update,
                                   &UPBlock_PDC_v3::get_panel_size>;

    Host defaultHost_;
    Host* host_ = &defaultHost_;
    uint32_t cutoffDefault_ = 5100;
    uint32_t panelWidth_ = 0, panelHeight_ = 0;
    uint8_t normalMode_ = 0;
    const BandwidthSource* bwrSource_ = nullptr;
    TemperatureCompensator* tempSource_ = nullptr;
    bool tempChanged_ = false, gridChanged_ = false, axesChanged_ = false;
    TemperatureListener temperatureListener_{this};
    GridListener gridListener_{this};
    ZoneGrid grid_;
    uint8_t dirty_ = 0;
    Format* format_ = nullptr;
    Buffer tiles_[2] = {}, headers_[2] = {};
    uint32_t tilesSize_ = 0, headersSize_ = 0;
    bool buffersAllocated_ = false;
    TableConfig config_ = {};
    uint32_t brightnessIndex_ = 0;
    bool tablesComplete_ = false;
    TableEntry* tables_ = nullptr;
    uint32_t tableCount_ = 0;
    float ambient_ = 0;
    bool activeState_ = true;
    CorvaneRegisterStream::PinnedBuffer* luts1_[pdc::kMaxUploads] = {};
    CorvaneRegisterStream::PinnedBuffer* luts2_[pdc::kMaxUploads] = {};
    bool lutBuilt_ = false;
    uint32_t lastGlobalTemp_ = 0;
    uint32_t tempGrid_[18 * 18] = {};
    PropMgr* props_ = nullptr;
};

}  // namespace GLB
