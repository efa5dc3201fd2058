// GLB::UPBlock_WPC_v5: the white-point correction block, after colour
// management and before panel response correction. It applies a 3x3
// matrix with pre- and post-offsets, per-channel gain curves that follow
// the panel temperature (one sensor, or the two-dimensional field) and the
// backlight level, and the two-dimensional uniformity grid. Inputs arrive
// at any time through the setters, which only mark dirty bits; the
// registers are written at the next swap, except a matrix in normal mode,
// which the microcontroller takes from the configuration region at the
// next frame done. Nothing here fails a swap.
#pragma once
#include <stdint.h>

#include "display/blocks/base/compensator_listener.h"
#include "display/blocks/base/up_block.h"
#include "display/blocks/wpc/uniformity_compensator.h"
#include "display/framebuffer/colour/matrix.h"

namespace GLB {

class BlockManager;

namespace wpc {
// Registers (pipe register map; the block's window starts at 0x100000).
constexpr uint32_t kControl = 0x100004, kOrigin = 0x100008, kSize = 0x10000C;
constexpr uint32_t kPre = 0x100010, kCoefficients = 0x10001C, kPost = 0x100040;
constexpr uint32_t kTempPosition = 0x10004C;
constexpr uint32_t kAxis0 = 0x100050, kAxis0Recip = 0x1000D8, kAxis1 = 0x100094, kAxis1Recip = 0x10011C;
constexpr uint32_t kTempPositions = 0x100160, kTempRecips = 0x1001A4, kTempGains = 0x1001E4;
constexpr uint32_t kBacklightPosition = 0x1002B0;
constexpr uint32_t kBacklightPositions = 0x1002B4, kBacklightRecips = 0x1002F8, kBacklightGains = 0x100338;
constexpr uint32_t kUniformityAxes[4] = {0x100404, 0x100500, 0x1005FC, 0x1006F8};
constexpr uint32_t kOption = 0x1009F0, kStatus = 0x1009F4, kTap = 0x1009F8, kReadBack = 0x1009FC;
constexpr uint32_t kRangeLow = 0x1009E4, kRangeHigh = 0x1009E8, kRangeRecip = 0x1009EC;
constexpr uint32_t kGrid = 0x102000;
constexpr uint32_t kPlanes[3] = {0x102510, 0x106510, 0x10A510};
// Control word bits.
constexpr uint32_t kOn = 1u << 0, kMatrixOn = 1u << 1, kCurvesOn = 1u << 2, kTemperatureOn = 1u << 3,
                   kBacklightOn = 1u << 4, kUniformityOn = 1u << 5;
// Direct-matrix hand-off words in the microcontroller's configuration region.
constexpr uint32_t kDirectReady = 0xE3D0, kDirectPre = 0xE3D8, kDirectCoefficients = 0xE3F0, kDirectPost = 0xE438;
constexpr uint32_t kCurvePoints = 17, kGridCells = 18, kBlockDataBytes = 1484;
}  // namespace wpc

class UPBlock_WPC : public UPBlock, public MatrixHandler::Owner, public UniformityCompensator::Client {
public:
    static constexpr uint32_t kTraceId = 6;
    // dirty bits
    static constexpr uint16_t kDirtyTempReload = 1 << 0, kDirtyUniformity = 1 << 1, kDirtySize = 1 << 2,
                              kDirtyTempLut = 1 << 3, kDirtyBacklightLut = 1 << 5, kDirtyMatrix = 1 << 6,
                              kDirtyTempGrid = 1 << 7, kDirtyTempPosition = 1 << 8, kDirtyBacklightPosition = 1 << 10,
                              kDirtyAll = 0x7FF;
    static constexpr uint32_t kPowerOffFlags = 0x80000000u;

    // What the block reads of a compensation table (temperature, the
    // two-dimensional temperature field or the backlight): keys and
    // levels in 16.16, gains in 16.16.
    class Table {
    public:
        virtual bool active() const = 0;
        virtual bool valid() const = 0;
        // The temperature tables' present byte.
        virtual bool present() const { return true; }
        virtual uint32_t count() const = 0;
        virtual void point(uint32_t k, int32_t* key, int32_t gains[3]) const = 0;
        virtual void evaluate(int32_t key, int32_t gains[3]) const = 0;
        virtual void sensors(int32_t out[4]) const { out[0] = out[1] = out[2] = out[3] = 0; }
        // Break points of axis 0 or 1 (at most 17); their count.
        virtual uint32_t axis(uint32_t, int32_t[wpc::kCurvePoints]) const { return 0; }
        virtual int32_t temperature_at(uint32_t, uint32_t) const { return 0; }
        virtual int32_t level() const { return 0; }
        virtual int32_t scale() const { return 0x10000; }

    protected:
        ~Table() = default;
    };

    // The pipe's temperature compensators as the block reads its tables:
    // the table the compensator uses, whether it is enabled and holds a
    // key (the present byte), its sensors, and for the 2D compensator the
    // zone grid and axes, copied again after each of its notifications.
    class CompensatorTable : public Table {
    public:
        bool active() const override { return source_ && source_->is_enabled(); }
        bool valid() const override { return source_ && source_->table(); }
        bool present() const override { return source_ && (source_->flags() & TableCompensator::kKeyPresent); }
        uint32_t count() const override { return valid() ? source_->table()->count() : 0; }
        void point(uint32_t k, int32_t* key, int32_t gains[3]) const override;
        void evaluate(int32_t key, int32_t gains[3]) const override;

    protected:
        ~CompensatorTable() = default;
        const TableCompensator* source_ = nullptr;
    };
    class TemperatureTable final : public CompensatorTable {
    public:
        void use(const TemperatureCompensator* c) { source_ = single_ = c; }
        void sensors(int32_t out[4]) const override { sensor_temperatures(single_, out); }

    private:
        const TemperatureCompensator* single_ = nullptr;
    };
    class TemperatureTable2D final : public CompensatorTable {
    public:
        void use(const TemperatureCompensator2D* c) { source_ = c, grid_.follow(c); }
        void changed() { grid_.changed(); }
        uint32_t axis(uint32_t k, int32_t out[wpc::kCurvePoints]) const override { return grid_.axis(k, out); }
        int32_t temperature_at(uint32_t column, uint32_t row) const override {
            return grid_.temperature_at(column, row);
        }

    private:
        ZoneGrid grid_;
    };

    // The backlight compensator's key is the level (times its gain) the
    // curve's position follows.
    class BacklightTable final : public CompensatorTable {
    public:
        void use(const BacklightCompensator* c) { source_ = backlight_ = c; }
        bool active() const override { return backlight_ && backlight_->active(); }
        int32_t level() const override { return backlight_ ? backlight_->current_key() : 0; }

    private:
        const BacklightCompensator* backlight_ = nullptr;
    };

    // The direct-matrix source's two flags.
    struct DirectSource {
        bool direct = false, noGain = false;
    };

    // What the block asks of its pipe; the defaults are a pipe outside
    // normal mode without a pipeline.
    class Host {
    public:
        virtual void request_refresh() {}
        // Normal mode and no tearing-effect wait: the microcontroller takes
        // the matrix.
        virtual bool direct_matrix_ready() { return false; }
        virtual bool tap_armed() { return false; }
        virtual bool display_size(uint32_t*, uint32_t*) { return false; }
        virtual uint32_t screen_kind() { return 2; }
        // The screen's ideal space to sRGB and back, composed onto the
        // matrix (the identity without a pipe).
        virtual void to_srgb(uint32_t, Matrix3x4&) {}
        virtual void from_srgb(Matrix3x4&) {}
        // The pipe keeps the gamut value of the sRGB-space matrix.
        virtual void update_gamut(const Matrix3x4&) {}
        // Words of the microcontroller's configuration region.
        virtual void write_config(uint32_t, const uint32_t*, uint32_t) {}
        virtual uint32_t read_config(uint32_t) { return 0; }
        virtual BlockManager* block_manager() { return nullptr; }

        virtual ~Host() = default;
    };

    void set_host(Host* host) { host_ = host ? host : &defaultHost_; }

    // ---- listener inputs; each marks its dirty bits and asks for a refresh ----
    void set_uniformity(UniformityCompensator* u) {
        if ((uniformity_ = u)) u->client = this;
        mark(kDirtyUniformity);
    }
    // The uniformity client's value (0) and value format; a taken grid is
    // programmed at the next swap.
    uint32_t uniformity_value() const override { return 0; }
    uint32_t uniformity_format() const override { return 0; }
    bool apply_uniformity() override {
        mark(kDirtyUniformity);
        return true;
    }
    void set_temperature_table_2d(const Table* t) { tempTable2D_ = t, mark(kDirtyTempReload | kDirtyTempGrid); }
    void set_temperature_table(const Table* t) { tempTable_ = t, mark(kDirtyTempLut | kDirtyTempPosition); }
    // A new backlight table loads its curve too.
    void set_backlight_table(const Table* t) {
        backlightTable_ = t, mark(kDirtyMatrix | kDirtyBacklightPosition | kDirtyBacklightLut);
    }
    void set_gain(const uint32_t* gain) { gain_ = gain; }
    void set_direct_source(const DirectSource* s) { directSource_ = s; }
    void mark(uint16_t bits);
    void mark_quiet(uint16_t bits) { dirty_ |= bits; }

    // ---- the temperature compensators ----
    // The pipe links the block into both lists once, at its boot.
    void listen_to(TemperatureCompensator* single, TemperatureCompensator2D* grid);
    void set_temperature_compensator(TemperatureCompensator* c);
    void set_temperature_compensator_2d(TemperatureCompensator2D* c);
    void temperature_table_changed() { mark(kDirtyTempLut | kDirtyTempPosition); }
    void temperature_key_changed() { mark(kDirtyTempPosition); }
    void temperature_2d_table_changed() { temperatureTable2D_.changed(), mark(kDirtyTempReload | kDirtyTempGrid); }
    void temperature_2d_key_changed() { temperatureTable2D_.changed(), mark(kDirtyTempGrid); }
    void listen_to_backlight(BacklightCompensator* c) { backlightListener_.listen_to(c); }
    void set_backlight_compensator(BacklightCompensator* c);
    // The backlight compensator tells every change (table, level, gain,
    // enable) as a table change: the curve and the position again.
    void backlight_changed() { mark(kDirtyBacklightLut | kDirtyBacklightPosition); }
    // The display's size as the pipe knows it, kept once known.
    void get_display_size(uint32_t* width, uint32_t* height);

    // ---- matrices ----
    // Kind 0 the panel-space matrix, 1 the sRGB-space one; others are
    // refused with a log line.
    void register_matrix_handler(MatrixHandler* handler, uint32_t kind);
    void matrix_changed(uint32_t kind);
    void matrixChanged(uint32_t id, uint64_t) override { matrix_changed(id); }
    void set_srgb_matrix_enable(bool on) { sRGBMatrixEnable_ = on; }
    bool srgb_matrix_enable() const { return sRGBMatrixEnable_; }
    void set_panel_matrix_enable(bool on) { panelMatrixEnable_ = on; }
    // The current matrix in 32.32: pre-offsets, coefficients, post-offsets.
    void get_matrix(double out[15]) const;

    // ---- the hardware side, in the concrete block ----
    virtual void program_matrix(CorvaneRegisterStream* stream) = 0;
    virtual void hand_over_direct_matrix() = 0;
    virtual void reset_direct_matrix() = 0;

    uint16_t dirty() const { return dirty_; }
    uint32_t control_flags() const { return controlFlags_; }
    uint32_t temperature_mode() const { return temperatureMode_; }
    bool direct_pending() const { return directPending_; }
    uint32_t direct_slot() const { return directSlot_; }
    void set_tap_word(uint32_t tap) { tapWord_ = tap; }
    void request_option(uint32_t bit) { option_ = bit & 1, optionRequested_ = true; }

protected:
    bool handler_active(uint32_t kind) const;

    Host defaultHost_;
    Host* host_ = &defaultHost_;
    uint16_t dirty_ = 0;
    MatrixHandler* matrixHandler_[2] = {};
    UniformityCompensator* uniformity_ = nullptr;
    const Table* tempTable2D_ = nullptr;
    const uint32_t* gain_ = nullptr;
    const Table* tempTable_ = nullptr;
    const Table* backlightTable_ = nullptr;
    uint32_t temperatureMode_ = 0;
    uint32_t controlFlags_ = 0;
    struct SizeRecord {
        uint32_t origin, size;
    };
    SizeRecord* sizeRecord_ = nullptr;
    const DirectSource* directSource_ = nullptr;
    uint32_t directSlot_ = 0;
    uint32_t directPost_[3] = {}, directPre_[3] = {}, directCoef_[9] = {};
    bool directPending_ = false;
    bool sRGBMatrixEnable_ = false, panelMatrixEnable_ = false;
    uint32_t tapWord_ = 0, option_ = 0;
    bool optionRequested_ = false;
    uint32_t matrix_[15] = {};  // the matrix last computed: offsets in 2.30, coefficients in 4.12

private:
    using TemperatureListener =
        BlockCompensatorListener<UPBlock_WPC, TemperatureCompensator, &UPBlock_WPC::set_temperature_compensator,
                                 &UPBlock_WPC::temperature_table_changed, &UPBlock_WPC::temperature_key_changed>;
    using GridListener =
        BlockCompensator2DListener<UPBlock_WPC, &UPBlock_WPC::set_temperature_compensator_2d,
                                   &UPBlock_WPC::temperature_2d_table_changed, &UPBlock_WPC::temperature_2d_key_changed,
                                   &UPBlock_WPC::get_display_size>;
    using BacklightListener =
        BlockCompensatorListener<UPBlock_WPC, BacklightCompensator, &UPBlock_WPC::set_backlight_compensator,
                                 &UPBlock_WPC::backlight_changed, &UPBlock_WPC::backlight_changed>;
    TemperatureTable temperatureTable_;
    TemperatureTable2D temperatureTable2D_;
    BacklightTable backlightTableView_;
    TemperatureListener temperatureListener_{this};
    GridListener gridListener_{this};
    BacklightListener backlightListener_{this};
    uint32_t displayWidth_ = 0, displayHeight_ = 0;
};

class UPBlock_WPC_v5 : public UPBlock_WPC {
public:
    static constexpr uint32_t kValueFormat = 0x14000C;  // 12.20
    uint32_t uniformity_format() const override { return kValueFormat; }

    ~UPBlock_WPC_v5() override;
    bool init(UPPipe* pipe) override;
    uint32_t program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool flag) override;
    void will_power_off(CorvaneRegisterStream* stream) override;
    bool did_boot(CorvaneRegisterStream* stream) override;
    uint32_t read_status(CorvaneRegisterStream* stream) override { return stream->read(wpc::kStatus); }
    bool read_channel_values(CorvaneRegisterStream* stream, uint32_t out[3]) override;
    bool is_settled() override;

    void program_matrix(CorvaneRegisterStream* stream) override;
    void hand_over_direct_matrix() override;
    void reset_direct_matrix() override;
    // The host's read-only record of block type 5.
    void block_data(uint8_t out[wpc::kBlockDataBytes]);
    void register_data_blocks(BlockManager* manager);

    // Control word and temperature mode for the inputs as they stand.
    uint32_t compute_flags(uint32_t* mode) const;
    // pre[3], coefficients[9], post[3] in register form.
    void compute_wpc_matrix(uint32_t out[15]);

private:
    // The matrix in this stream, whatever the run mode.
    void write_matrix(CorvaneRegisterStream* stream);
    void program_size(CorvaneRegisterStream* stream, const SwapRequest* swap);
    void program_temperature(CorvaneRegisterStream* stream, uint32_t mode);
    void program_temperature_2d(CorvaneRegisterStream* stream, bool changed);
    void program_backlight(CorvaneRegisterStream* stream);
    // False when the grid was refused.
    bool program_uniformity(CorvaneRegisterStream* stream);
    void read_back_uniformity(CorvaneRegisterStream* stream);
    void refuse_uniformity_in_control(CorvaneRegisterStream* stream);
};

}  // namespace GLB
