// GLB::UPBlock_PCC2DLTM_v1: local tone mapping for PCC2D generations 1
// and 2. It programs the static configuration (the host's image, block
// type 22, or the generated tunables), switches the function per swap from
// the PCC enable queries, keeps the LTM microcontroller running while the
// function is on (powering it down only once the hardware is idle), and
// sets the contrast strength, brightness scale and modulation gain.
#pragma once
#include <stdint.h>

#include "display/blocks/base/up_block.h"

namespace GLB {

class BlockManager;

namespace ltm {
constexpr uint32_t kControl = 0x180010, kStatus = 0x180014, kWord18 = 0x180018, kScale = 0x18001C,
                   kModulation = 0x180020, kStrength = 0x180024, kStatusValue = 0x180028, kStatusPair = 0x18002C,
                   kSoftReset = 0x180030, kWord38 = 0x180038, kEnable = 0x183C00, kIrqStatus = 0x183F88,
                   kIrqEnable = 0x183F8C, kContrast = 0xE3CC;
constexpr uint32_t kConfigType = 22, kConfigBytes = 1456, kDefaultControl = 0x804;
constexpr uint32_t kImageWords = 2028 / 4;
}  // namespace ltm

class UPBlock_PCC2DLTM_v1 : public UPBlock {
protected:
    // What version 4 changes (generation 3).
    virtual bool generated() const { return false; }
    virtual bool has_modulation() const { return true; }
    // The swap's name in its log lines.
    virtual const char* swap_name() const { return "UPBlock_PCC2DLTM_v1::program_swap"; }

public:
    static constexpr uint32_t kTraceId = 14;
    static constexpr uint8_t kDirtyConfig = 1 << 0, kDirtyModulation = 1 << 2, kDirtyScale = 1 << 3,
                             kDirtyStrength = 1 << 5;

    // What the block asks of the pipe, its PCC family's queries and its
    // microcontroller; the defaults are a pipe with PCC off.
    class Host {
    public:
        virtual uint32_t generation() { return 1; }
        virtual uint32_t tunables_target() { return 0; }
        virtual uint32_t tunables_set() { return 0; }
        virtual bool tunables_available() { return false; }
        virtual uint32_t system_type() { return 0; }
        virtual bool allowed() { return false; }  // default-enable (or the PCC2D main block's)
        virtual bool pcc_active() { return false; }
        virtual bool enabled() { return false; }  // PCC-enabled, or "PCC2DEnable"
        virtual bool pcc_live() { return false; }
        virtual bool dynamic_enabled() { return false; }
        // A power-on: the PCC switches are taken anew (pcc_live).
        virtual void powered_on() {}
        virtual bool enabled_for_swap() { return false; }
        virtual bool display_active() { return false; }
        virtual uint32_t property(uint8_t) { return 0; }  // runtime properties by id
        virtual bool normal_mode() { return false; }
        virtual void schedule_refresh() {}
        virtual BlockManager* block_manager() { return nullptr; }
        virtual uint32_t power_state(CorvaneRegisterStream*) { return 0; }
        virtual void set_power_state(CorvaneRegisterStream*, uint32_t) {}
        virtual uint32_t program_mems(CorvaneRegisterStream*) { return 0x8000000Au; }
        virtual void set_mailbox(bool) {}
        // The core's outbox: its handler reads it on its own workloop.
        virtual void mailbox_interrupt() {}
        virtual void sleep_ms(uint32_t) {}

        virtual ~Host() = default;
    };
    void set_host(Host* host) { host_ = host ? host : &defaultHost_; }

    ~UPBlock_PCC2DLTM_v1() override;
    bool init(UPPipe* pipe) override;
    uint32_t program_swap(CorvaneRegisterStream*, SwapRequest*, bool) override { return kUnsupported; }
    void will_power_off(CorvaneRegisterStream* stream) override;
    bool did_boot(CorvaneRegisterStream* stream) override;
    bool did_program_static(CorvaneRegisterStream* stream, bool fromBootLoader) override;
    bool did_power_on(CorvaneRegisterStream* stream) override;
    uint32_t read_status(CorvaneRegisterStream* stream) override { return stream->read(0x183C04); }
    void enable_interrupts(CorvaneRegisterStream* stream, bool on) override {
        enableInterruptsAt(stream, ltm::kIrqEnable, on);
    }
    // At interrupt level: the core's mailbox bit goes to its handler, the
    // others stay pending.
    bool handle_interrupt(CorvaneRegisterStream* stream) override;
    void service_interrupt(uint64_t, uint64_t) override { clear_pending_interrupt(); }

    uint32_t program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, uint32_t request, uint32_t suppress,
                          bool forceOff);
    virtual void did_black_frame(CorvaneRegisterStream* stream);
    void program_contrast(CorvaneRegisterStream* stream);
    // The microcontroller starts each configuration from no contrast.
    void clear_contrast(CorvaneRegisterStream* stream);
    void program_scale(CorvaneRegisterStream* stream);
    virtual uint32_t set_mcpu_power(CorvaneRegisterStream* stream, bool on);
    void set_scale(float scale) { scale_ = scale, dirty_ |= kDirtyScale; }
    // The PCC switches changed: the next swap writes what they feed.
    void mark(uint8_t bits) { dirty_ |= bits; }
    void set_scale_lock(const uint8_t* lock) { scaleLock_ = lock; }

    // Block type 22.
    uint32_t config_get(uint8_t* request);
    uint32_t config_set(const uint8_t* request);

    bool ltm_on() const { return ltmOn_; }
    // The brightness scale the stage applies (16.16), and whether the stage
    // is off: the backlight makes up for the one only while it is on.
    uint32_t brightness_scale() const { return uint32_t(scale_ * 65536.0f); }
    bool disabled() const { return !ltmOn_; }
    bool dynamic_enabled() { return host_->dynamic_enabled(); }
    bool mcpu_on() const { return mcpuOn_; }
    uint8_t dirty() const { return dirty_; }
    uint32_t irq_mask() const { return irq_mask_; }
    const uint32_t* image() const { return image_; }

protected:
    bool soft_reset(CorvaneRegisterStream* stream);
    virtual void write_image(CorvaneRegisterStream* stream);
    bool static_prologue(CorvaneRegisterStream* stream, bool fromBootLoader, bool* ok);
    void per_swap(CorvaneRegisterStream* stream, uint32_t request, uint32_t suppress, bool forceOff);
    uint32_t* control_word(bool staticStep);
    virtual uint32_t strength_value();
    uint32_t mcpu_power_or_log(CorvaneRegisterStream* stream, bool on, const char* name);

    Host defaultHost_;
    Host* host_ = &defaultHost_;
    uint8_t dirty_ = 0;
    const uint8_t* scaleLock_ = nullptr;
    float scale_ = 1.0f;
    bool modulationOn_ = false, ltmOn_ = false, mcpuOn_ = false;
    uint32_t modulationGain_ = 12288;
    uint32_t* image_ = nullptr;  // the configuration image, kImageWords words
};

// Version 4 (generation 3): the configuration is the generated tunables
// replayed through a writer, the microcontroller runs from the static
// programming on, and its parameter block is written at each start.
class UPBlock_PCC2DLTM_v4 : public UPBlock_PCC2DLTM_v1 {
public:
    bool init(UPPipe* pipe) override;
    bool did_boot(CorvaneRegisterStream* stream) override;
    bool did_program_static(CorvaneRegisterStream* stream, bool fromBootLoader) override;
    void will_power_off(CorvaneRegisterStream* stream) override;
    void did_black_frame(CorvaneRegisterStream* stream) override;
    uint32_t set_mcpu_power(CorvaneRegisterStream* stream, bool on) override;

protected:
    bool generated() const override { return true; }
    bool has_modulation() const override { return false; }
    const char* swap_name() const override { return "UPBlock_PCC2DLTM_v4::program_swap"; }
    void write_image(CorvaneRegisterStream* stream) override;
    uint32_t strength_value() override;
};

}  // namespace GLB
