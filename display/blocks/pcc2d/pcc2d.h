// The two-dimensional pixel colour compensation (PCC2D). UPBlock_PCC2D
// holds what the pipe and the host push into it (brightness level, gains,
// scale, two option bytes, the cached panel value, the matrix handlers)
// as dirty bits; UPBlock_PCC2DMain programs the global registers from
// them: enable and mode, the colour conversion before the stage, the
// brightness-dependent gains and, on generation 2, the zone table. On
// generation 3 the zone table belongs to the LED block.
#pragma once
#include <stdint.h>

#include "display/blocks/base/up_block.h"
#include "display/framebuffer/colour/matrix.h"

struct _ziv_workloop;

namespace GLB {

class BlockManager;
class PropMgr;

namespace pcc2d {
constexpr uint32_t kScale = 0x17C000, kBrightness = 0x17C004, kEnable = 0x17C020, kMode = 0x17C024;
constexpr uint32_t kLevel = 0x17C048, kGainA = 0x17C04C, kGainB = 0x17C050, kRatio = 0x17C054, kGen2Flag = 0x17C05C;
constexpr uint32_t kMatrixOn = 0x17C400, kPre = 0x17C404, kCoefficients = 0x17C410, kPost = 0x17C434;
constexpr uint32_t kGenerationSelect = 0x10544, kTableStatus = 0x10548;
constexpr uint32_t kGen2Ratio = 0x1A0D1C, kZoneTable = 0x1BDBD4;
constexpr uint32_t kZoneWords = 2800, kBlockType = 21, kRequestBytes = 40;
constexpr uint8_t kPCC2DEnable = 94;  // runtime property
}  // namespace pcc2d

class UPBlock_PCC2D : public UPBlock, public MatrixHandler::Owner {
public:
    static constexpr uint32_t kTraceId = 13;
    static constexpr uint8_t kDirtyAll = 1 << 0, kDirtyLevel = 1 << 1, kDirtyMatrix = 1 << 2, kDirtyScale = 1 << 3;
    static constexpr uint32_t kDefaultPanelValue = 409600;  // 6.25 in 16.16

    // What the block asks of its pipe; the defaults are a generation-1 pipe
    // without a target, host tables, block manager or LED block.
    class Host {
    public:
        virtual uint32_t generation() { return 1; }
        virtual uint32_t tunables_target() { return 8; }
        virtual uint32_t tunables_set() { return 0; }
        virtual bool early_silicon() { return false; }
        virtual bool host_tables_installed() { return false; }
        virtual uint32_t panel_value() { return 1600u << 16; }
        // The screen's ideal space to sRGB and back, composed onto the
        // matrix, and the pipe's gamut value of the result.
        virtual void to_srgb(Matrix3x4&) {}
        virtual void from_srgb(Matrix3x4&) {}
        virtual void update_gamut(const Matrix3x4&) {}
        virtual BlockManager* block_manager() { return nullptr; }
        // The LED block of generation 3: its zone table (2800 words), its ramp for a
        // brightness ratio and its table's dirty mark; false without one.
        virtual bool led_set_zone_table(const void*) { return false; }
        virtual bool led_build_ramp(float) { return false; }
        virtual void led_mark_zone_dirty() {}

        virtual ~Host() = default;
    };
    void set_host(Host* host) { host_ = host ? host : &defaultHost_; }

    bool init(UPPipe* pipe) override;
    bool did_boot(CorvaneRegisterStream* stream) override;
    void will_power_off(CorvaneRegisterStream*) override { dirty_ |= kDirtyAll | kDirtyLevel | kDirtyMatrix; }
    // "PCC2DEnable" with the default the boot decided.
    void add_runtime_properties(PropMgr& manager);

    virtual void set_timing_sum(uint32_t) {}
    uint32_t get_status_word() const { return statusWord_; }
    void set_level(uint32_t level) { level_ = level, dirty_ |= kDirtyLevel; }
    void brightness_changed(uint32_t level) override { set_level(level); }
    bool default_enable_gen1() { return !host_->host_tables_installed(); }
    bool default_enable() { return default_enable_gen1(); }
    void set_option_a(bool on) { optionA_ = on; }
    bool get_option_a() const { return optionA_; }
    void set_option_b(bool on) { optionB_ = on; }
    bool get_option_b() const { return optionB_; }
    // The brightness-correction hub: its first word is the correction (16.16).
    void set_notifier(const uint32_t* notifier) { notifier_ = notifier; }
    void notify_changed() { dirty_ |= kDirtyMatrix; }
    void set_scale(float scale);
    void set_gains(float a, float b) { gainA_ = a, gainB_ = b, dirty_ |= kDirtyLevel; }
    uint32_t get_panel_value(bool* fresh = nullptr);
    void register_matrix_handler(MatrixHandler* handler, uint32_t kind);
    void matrix_changed(uint32_t kind);
    void matrixChanged(uint32_t id, uint64_t) override { matrix_changed(id); }

    uint8_t dirty() const { return dirty_; }
    bool boot_default() const { return bootDefault_; }
    bool enabled() const;  // "PCC2DEnable"

protected:
    bool handler_active(uint32_t kind) const;

    Host defaultHost_;
    Host* host_ = &defaultHost_;
    bool panelValueCached_ = false;
    uint32_t panelValue_ = kDefaultPanelValue;
    uint8_t dirty_ = 0;
    uint32_t unityGain_ = 0x10000, level_ = 0;
    float gainA_ = 0, gainB_ = 1.0f, scale_ = 1.0f;
    MatrixHandler* matrixHandler_[2] = {};
    const uint32_t* notifier_ = nullptr;
    bool optionA_ = false, optionB_ = false, bootDefault_ = false;
    uint32_t statusWord_ = 0;
    PropMgr* props_ = nullptr;
};

class UPBlock_PCC2DMain : public UPBlock_PCC2D {
public:
    // The zone geometry the BRC block asks for.
    struct Geometry {
        uint32_t rows, cols, depthA, depthB, zoneCapacity;
    };

    bool init(UPPipe* pipe) override;
    uint32_t program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool flag) override;
    void will_power_off(CorvaneRegisterStream* stream) override;
    bool did_boot(CorvaneRegisterStream* stream) override;
    bool did_program_static(CorvaneRegisterStream* stream, bool fromBootLoader) override;
    bool did_power_on(CorvaneRegisterStream* stream) override;

    bool enabled_by_default() { return host_->generation() == 1 ? default_enable_gen1() : default_enable(); }
    void set_mode(uint32_t mode) { modeValue_ = mode; }
    void program_generation_select(CorvaneRegisterStream* stream, bool flag);
    uint32_t zone_geometry(Geometry* out);

    // Block type 21 (40-byte request; the zone table in the host buffer
    // the request names at bytes 16 and 24).
    uint32_t data_get(uint8_t* request);
    uint32_t data_set(const uint8_t* request, const void* buffer, uint32_t length);
    void register_data_blocks(BlockManager* manager);
    const uint32_t* zone_table() const { return zoneTable_; }
    bool last_enabled() const { return lastEnabled_; }

private:
    void program_matrix(CorvaneRegisterStream* stream);
    void program_brightness(CorvaneRegisterStream* stream);
    void program_gen2_static(CorvaneRegisterStream* stream);
    uint32_t* leading_value();
    bool grid_word(uint32_t* w1, uint32_t* w2);

    bool enableValid_ = true;
    uint32_t enableBase_ = 0;
    uint32_t modeValue_ = 4;
    bool lastEnabled_ = false;
    uint32_t zoneTable_[pcc2d::kZoneWords];
};

}  // namespace GLB
