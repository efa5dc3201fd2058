// GLB::UPBlock_PCC2DLed_v1: the LED-zone compensation of PCC2D generation
// 3. It powers, loads and starts the LED microcontroller at power-on,
// hands it its parameters, control word and 2800-word zone table, builds
// the 1024-entry roll-off ramp for the brightness ratio, forwards its
// mailbox interrupt, and serves the host's block type 23 (views of the LED
// tunables and parameters, and the acceleration log).
#pragma once
#include <stdint.h>

#include "display/blocks/base/up_block.h"

namespace GLB {

class BlockManager;
class PropMgr;

namespace led {
constexpr uint32_t kMode = 0x1DC010, kRampFormat = 0x1DC74C, kRamp = 0x1DC750, kIrqStatus = 0x1E1F88,
                   kIrqEnable = 0x1E1F8C, kBypassA = 0x1F2900, kBypassB = 0x1F2920;
// Microcontroller words (offsets from the block's register base).
constexpr uint32_t kZoneTable = 0x390C, kControlWord = 0xB3B4, kZoneUpdated = 0xB3C4, kLogRequest = 0xB3C8,
                   kLogAddress = 0xB3CC, kCleared = 0xB3D0, kLogEntries = 0xB3D4;
constexpr uint32_t kZones = 2800, kRampEntries = 1024, kIrqBit = 0x400;
constexpr uint32_t kDataType = 23, kDataRequestBytes = 32;
constexpr uint32_t kStructure1Bytes = 9148, kStructure2Bytes = 12308, kStructure3Bytes = 1092, kLogBytes = 2944;
constexpr uint32_t kParameterWords = 2284;  // structure 1's bank words
constexpr uint8_t kBypassProperty = 95, kAccelOutProperty = 96, kAccelLogProperty = 97, kModeBlm = 100,
                  kDisableBrc = 98;
}  // namespace led

class UPBlock_PCC2DLed_v1 : public UPBlock {
public:
    static constexpr uint32_t kTraceId = 16;
    static constexpr uint8_t kDirtyTunables = 1 << 0, kDirtyMode = 1 << 1, kDirtyZones = 1 << 2, kDirtyRamp = 1 << 3;

    class Host {
    public:
        virtual uint32_t generation() { return 3; }
        virtual uint32_t tunables_target() { return 8; }
        virtual uint32_t tunables_set() { return 0; }
        virtual BlockManager* block_manager() { return nullptr; }
        virtual uint32_t property(uint8_t) { return 0; }
        virtual CorvaneRegisterStream* immediate_stream() { return nullptr; }
        virtual uint32_t register_base() { return 0; }
        virtual void set_power_state(CorvaneRegisterStream*, uint32_t) {}
        virtual uint32_t program_mems(CorvaneRegisterStream*) { return 0x8000000Au; }
        virtual void set_mailbox(bool) {}
        virtual void mailbox_interrupt() {}

        virtual ~Host() = default;
    };
    void set_host(Host* host) { host_ = host ? host : &defaultHost_; }

    ~UPBlock_PCC2DLed_v1() override;
    bool init(UPPipe* pipe) override;
    bool did_boot(CorvaneRegisterStream* stream) override;
    uint32_t program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool flag) override;
    void will_power_off(CorvaneRegisterStream* stream) override;
    bool did_power_on(CorvaneRegisterStream* stream) override;
    void enable_interrupts(CorvaneRegisterStream* stream, bool on) override;
    bool handle_interrupt(CorvaneRegisterStream* stream) override;
    void add_runtime_properties(PropMgr& manager);

    void did_black_frame(CorvaneRegisterStream* stream);
    void power_on_led(CorvaneRegisterStream* stream, bool on);
    void mark_zone_table_dirty() {
        if (bypass_) dirty_ |= kDirtyZones;
    }
    // 2800 words; kept only in bypass.
    void set_zone_table(const void* words);
    void build_ramp(float scale);
    void display_on() { displayOn_ = true; }
    bool display_is_on() const { return displayOn_; }
    uint32_t control_word();

    // Block type 23.
    uint32_t data_set(const uint8_t* request, void* buffer, uint32_t length);

    bool enabled() const { return enabled_; }
    bool bypass() const { return bypass_; }
    uint8_t dirty() const { return dirty_; }
    const float* ramp() const { return ramp_; }
    uint32_t ramp_shift() const { return rampShift_; }
    const uint32_t* zone_table() const { return zoneTable_; }
    // The parameter bank power-on hands the microcontroller (structure 1's words).
    static uint32_t* parameters();

private:
    uint32_t structure1(uint32_t op, uint8_t* buffer);
    uint32_t structure2(uint32_t op, uint8_t* buffer);
    uint32_t structure3(uint32_t op, uint8_t* buffer);
    uint32_t structure4(uint8_t* buffer, uint32_t length);
    void write_parameters(CorvaneRegisterStream* stream);
    void word(CorvaneRegisterStream* stream, uint32_t offset, uint32_t value);

    Host defaultHost_;
    Host* host_ = &defaultHost_;
    bool enabled_ = false, brcDisabled_ = false, blmModeForced_ = false, displayOn_ = false, bypass_ = false;
    uint32_t accelOut_ = 3;
    uint8_t dirty_ = 0;
    uint32_t zoneTable_[led::kZones] = {};
    float rampScale_ = 0, ramp_[led::kRampEntries] = {};
    uint32_t rampShift_ = 0;
    float rampLow_ = 0, rampHigh_ = 0;
    bool rampScaled_ = true;
};

}  // namespace GLB
