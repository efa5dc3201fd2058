// GLB::UPBlock_PRC_v2: panel response correction. It drives the panel
// through an encoding-gamma table, per-channel polarity curves (decoded
// from the panel's "gamma-calibration-lut", or an identity ramp), a drive
// pattern and a few control fields, and picks between temperature-indexed
// correction tables by the panel's temperature. The host reaches its
// tables and settings through block types 2, 3 and 4, except while the
// firmware owns the block in normal mode.
#pragma once
#include <stdint.h>

#include "display/blocks/base/compensator_listener.h"
#include "display/blocks/base/up_block.h"

namespace GLB {

class BlockManager;

namespace prc {
constexpr uint32_t kControl = 0x110004, kBootWords = 0x110008, kPattern = 0x110010, kNibbles = 0x110110,
                   kTwoBits = 0x110114, kByteField = 0x110118, kBytePair = 0x11011C, kOverride = 0x110124,
                   kStatus = 0x110128, kChannelValues = 0x11012C, kEngamma = 0x111000, kExtra = 0x115E6C,
                   kRamp = 0x116178, kTemperatureIndex = 0xE340;
constexpr uint32_t kPolarity[4] = {0x11460C, 0x114C24, 0x11523C, 0x115854};  // high p0, high p1, low p0, low p1
constexpr uint32_t kRowWords = 384, kTailWords = 6, kTableWords = kRowWords + kTailWords;
constexpr uint32_t kPatternWords = 64, kExtraWords = 195, kRampWords = 33;
constexpr uint32_t kEngammaEntries = 1153, kEngammaSegments = 18, kEngammaWords = 3 * kEngammaEntries;
constexpr uint32_t kDisabled = 8, kEngammaMask = 0x7FFFF;
constexpr uint32_t kLutsType = 2, kConfigType = 3, kTabConfigType = 4;
constexpr uint32_t kLutsBytes = 1548, kConfigBytes = 1024, kTabConfigBytes = 212, kVersion = 2;
constexpr const char* kCalibrationKey = "gamma-calibration-lut";
}  // namespace prc

class UPBlock_PRC_v2 : public UPBlock {
public:
    static constexpr uint32_t kTraceId = 16;
    // The colour manager as this block sees it when the manager builds the
    // engamma table itself: whether it takes part, whether its own table is
    // loaded, and the table it builds (1153 entries over the 18 segments,
    // 19-bit words, the three channels one after the other).
    class ColourManager {
    public:
        virtual bool active() = 0;
        virtual bool loaded() = 0;
        virtual void set_brightness(float value) = 0;
        virtual bool build_engamma(uint32_t* table, uint32_t entries, uint32_t segments, uint32_t bits) = 0;

    protected:
        ~ColourManager() = default;
    };
    // Where each engamma segment begins: {entry, input} pairs.
    struct EngammaSegment {
        uint32_t entry, input;
    };
    static constexpr uint8_t kDirtyAll = 1 << 0, kDirtyEngamma = 1 << 1, kDirtyBootWords = 1 << 2;

    // What the block asks of its pipe, pipeline and provider.
    class Host {
    public:
        virtual BlockManager* block_manager() { return nullptr; }
        virtual void request_refresh() {}
        virtual bool prc_available() { return true; }
        virtual bool prc_bypassed() { return false; }
        virtual bool normal_mode() { return false; }
        virtual bool panel_path() { return false; }
        virtual uint32_t operating_mode() { return 0; }
        virtual bool tunables_in_effect() { return false; }
        virtual uint32_t tunables_target() { return 0; }
        virtual uint32_t table_set() { return 0; }
        virtual bool brightness_override() { return false; }
        // The provider's property bytes (freed with free_property).
        virtual bool get_property(const char*, uint8_t** data, uint32_t* length) {
            *data = nullptr, *length = 0;
            return false;
        }
        virtual void free_property(uint8_t*) {}
        // "glb_prc_tunable_engamma" when the loader allows boot arguments.
        virtual bool boot_arg_tunable_engamma(uint32_t*) { return false; }
        // The pipe's table configuration and level LUTs (block types 4 and 2).
        virtual uint32_t get_tab_config(uint8_t*) { return kUnsupported; }
        virtual uint32_t set_tab_config(const uint8_t*) { return kUnsupported; }
        virtual uint32_t set_normal_mode_LUTs(const uint8_t*, uint32_t, uint32_t, uint32_t, bool) {
            return kUnsupported;
        }
        virtual ~Host() = default;
    };
    void set_host(Host* host) { host_ = host ? host : &defaultHost_; }

    ~UPBlock_PRC_v2() override;
    bool init(UPPipe* pipe) override;
    uint32_t program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool suppress) override;
    void program_reset(CorvaneRegisterStream* stream) override;
    void will_power_off(CorvaneRegisterStream* stream) override;
    bool did_boot(CorvaneRegisterStream* stream) override;
    bool did_program_static(CorvaneRegisterStream* stream, bool flag) override;
    bool did_power_on(CorvaneRegisterStream* stream) override;
    uint32_t read_status(CorvaneRegisterStream* stream) override { return stream->read(prc::kStatus); }
    bool read_channel_values(CorvaneRegisterStream* stream, uint32_t out[3]) override;
    bool is_settled() override { return !dirty_ && !needsFirst_; }

    void set_boot_words(uint32_t first, uint32_t second);
    void capture_hw_tables(CorvaneRegisterStream* stream);
    void set_normal_mode(bool on);
    uint32_t get_default_engamma(double* out, uint32_t count);
    // True when the panel's curves decoded (else the identity ramp).
    bool regenerate_polarity_luts();
    // Host data (block types 2 and 3), refused under the normal-mode lock.
    uint32_t set_LUTs(const uint8_t* luts, bool polarity, uint32_t bank);
    uint32_t get_LUTs(uint8_t* luts, bool polarity, uint32_t bank);
    uint32_t set_config(const uint8_t* config);
    uint32_t get_config(uint8_t* config);
    // Block type 2's index rules, then the pipe's table or the block's.
    uint32_t handle_luts(bool set, uint8_t* data, const uint32_t* indices, uint32_t count);
    void request_temperature_update() { temperatureUpdate_ = true; }
    // The temperature compensator whose four sensors pick the tables; the
    // pipe links the block into its list once, at boot.
    void listen_to(TemperatureCompensator* compensator) { temperatureListener_.listen_to(compensator); }
    void set_temperature_source(TemperatureCompensator* source);
    const TemperatureCompensator* temperature_source() const { return tempSource_; }
    bool temperature_update_pending() const { return temperatureUpdate_; }
    void invalidate_engamma();
    bool write_engamma_if_needed(CorvaneRegisterStream* stream);
    void set_display_mode(uint32_t mode) { displayMode_ = mode; }
    // The colour-manager path: the manager and its gamma source (which
    // answers the block's own engamma from its curve), a reload the next
    // swap performs, the brightness both hear of.
    void set_color_manager(ColourManager* manager);
    void request_cm_reload() { cmReload_ = true; }
    bool cm_reload_pending() const { return cmReload_; }
    // The record the manager keeps for the source: three words, empty.
    void set_gamma_source(const void* source, uint32_t record[3]);
    void set_brightness(float value);
    float brightness() const { return brightness_; }
    // The engamma's segment table, its segment and entry counts; 0.
    uint32_t get_engamma_layout(const EngammaSegment** table, uint32_t* segments, uint32_t* entries) const;

    uint32_t control() const { return state_ ? state_->control : 0; }
    uint8_t dirty() const { return dirty_; }
    bool normal_mode_lock() const { return lock_; }
    bool tunable_engamma() const { return tunableEngamma_; }
    bool polarity_valid() const { return state_ && state_->polarityValid; }
    const uint32_t* polarity_table(unsigned i) const { return state_ ? state_->polarity[i] : nullptr; }

private:
    struct State {
        uint32_t control;
        uint32_t pattern[prc::kPatternWords];
        uint8_t nibbles[2], twoBits[3], byteField, bytePair[2];
        uint32_t polarity[4][prc::kTableWords];
        bool polarityValid, extraValid, rampValid;
        uint32_t extra[prc::kExtraWords];
        uint32_t ramp[prc::kRampWords];
        uint32_t engamma[prc::kEngammaWords];
        bool engammaCaptured;
    };
    bool refused_in_normal_mode();
    bool generate_polarity_luts();
    void default_polarity_luts();
    bool load_engamma();
    void update_temperature_index(CorvaneRegisterStream* stream);
    void write_enabled_groups(CorvaneRegisterStream* stream, bool defaultPattern);
    void register_handlers();
    static void put(CorvaneRegisterStream* stream, uint32_t at, uint32_t value) { stream->write(at, &value, 1); }

    // The first key arrives as a table change: both ask for the update.
    using TemperatureListener =
        BlockCompensatorListener<UPBlock_PRC_v2, TemperatureCompensator, &UPBlock_PRC_v2::set_temperature_source,
                                 &UPBlock_PRC_v2::request_temperature_update,
                                 &UPBlock_PRC_v2::request_temperature_update>;

    Host defaultHost_;
    Host* host_ = &defaultHost_;
    TemperatureCompensator* tempSource_ = nullptr;
    TemperatureListener temperatureListener_{this};
    State* state_ = nullptr;
    uint8_t dirty_ = 0;
    bool temperatureUpdate_ = false, lock_ = false, tunableEngamma_ = false, needsFirst_ = false;
    bool tunablesInEffect_ = false;
    uint32_t bootWords_[2] = {};
    uint32_t displayMode_ = 0;
    ColourManager* colourManager_ = nullptr;
    const void* gammaSource_ = nullptr;
    bool cmReload_ = false;
    float brightness_ = 0;
    bool program_cm_path(CorvaneRegisterStream* stream);
};

}  // namespace GLB
