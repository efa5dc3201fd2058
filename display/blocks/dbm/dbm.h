// GLB::UPBlock_DBM: the pipe's DBM stage. The block computes nothing: it
// keeps the configuration and table the boot loader left in the hardware,
// switches the stage with "enableDBMMode" and puts the kept contents back
// after a power cycle, the first time the stage is on for a shown frame.
#pragma once
#include <stdint.h>

#include "display/blocks/base/up_block.h"

namespace GLB {

namespace dbm {
constexpr uint32_t kConfig = 0x170004, kOverride = 0x17003C, kStatus = 0x170040, kReadback = 0x170044;
constexpr uint32_t kTable = 0x170200, kConfigWords = 6, kTableWords = 8192;
}  // namespace dbm

class UPBlock_DBM : public UPBlock {
public:
    static constexpr uint8_t kDirtyEnable = 1 << 0, kDirtyRestore = 1 << 1;

    class Host {
    public:
        virtual void request_refresh() {}
        virtual bool is_normal_mode() { return false; }
        virtual uint32_t tunables_target() { return 0; }
        virtual bool no_output_wrapper() { return true; }
        virtual ~Host() = default;
    };

    ~UPBlock_DBM() override;
    void set_host(Host* host) { host_ = host; }
    bool init(UPPipe* pipe) override;
    uint32_t program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool blank) override;
    void program_reset(CorvaneRegisterStream* stream) override;
    void will_power_off(CorvaneRegisterStream*) override {
        shadow_ = 0;
        dirty_ |= kDirtyRestore;
    }
    bool did_boot(CorvaneRegisterStream* stream) override;
    uint32_t read_status(CorvaneRegisterStream* stream) override { return stream->read(dbm::kStatus); }
    bool read_channel_values(CorvaneRegisterStream* stream, uint32_t out[3]) override;
    bool is_settled() override;

    bool is_bypassed();
    bool is_active() { return !is_bypassed(); }
    void set_disabled(bool disabled) { disabled_ = disabled; }
    // "enableDBMMode": 0x8000000B for an enable while bypassed (the caller
    // sets the property back).
    uint32_t set_enabled(bool on);
    bool enabled() const { return enabled_; }
    // Whether the boot found contents to keep (the property exists then).
    bool captured() const { return captured_; }

private:
    Host* host() { return host_ ? host_ : &defaultHost_; }

    Host* host_ = nullptr;
    Host defaultHost_;
    uint8_t dirty_ = 0, shadow_ = 0;
    bool disabled_ = false, captured_ = false, enabled_ = false;
    uint32_t* saved_ = nullptr;  // configuration words, then the table
};

// The platform pipe's look-up-table stage (its slot 20): the DBM block as
// it stands.
class UPBlock_LUT final : public UPBlock_DBM {};

}  // namespace GLB
