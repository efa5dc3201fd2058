// GLB::UPBlock_Dither_v3: the pipe's output dither. The block keeps a copy
// of its four register windows: after boot and after a power-off it works
// on the copies alone (shadow mode) and writes them in bulk at the first
// programming with dither on; between, single registers go out as they
// change.
#pragma once
#include <stdint.h>

#include "display/blocks/base/up_block.h"

namespace GLB {

namespace dither {
constexpr uint32_t kControl = 0x80004, kFrameSize = 0x8000C, kConfig = 0x80010, kOutWidth = 0x80014;
constexpr uint32_t kOverride = 0x80018, kStatus = 0x8001C, kReadback = 0x80020;
constexpr uint32_t kWide0 = 0x81000, kWide1 = 0x81004, kBank0 = 0x82000, kBank1 = 0x83000;
struct Window {
    uint32_t start, count;
};
constexpr Window kWindows[4] = {{0x80000, 12}, {0x82000, 365}, {0x83000, 365}, {0x81000, 33}};
}  // namespace dither

class UPBlock_Dither_v3 : public UPBlock {
public:
    static constexpr uint32_t kTraceId = 7;
    // state bits
    static constexpr uint16_t kShadow = 1 << 0, kConfigDirty = 1 << 1, kControlDirty = 1 << 2, kSizeDirty = 1 << 3;

    class Host {
    public:
        virtual void request_refresh() {}
        virtual bool drives_external_display() { return false; }
        virtual bool is_external_display() { return false; }
        virtual bool output_passthrough() { return false; }
        // "display-panel-bit-depth"; 8 without it.
        virtual uint32_t panel_bit_depth() { return 8; }
        virtual ~Host() = default;
    };

    ~UPBlock_Dither_v3() override;
    void set_host(Host* host) { host_ = host; }

    bool init(UPPipe* pipe) override;
    uint32_t program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool bypass) override;
    void will_power_off(CorvaneRegisterStream*) override { state_ |= kShadow | kConfigDirty | kControlDirty; }
    bool did_boot(CorvaneRegisterStream* stream) override;
    uint32_t read_status(CorvaneRegisterStream* stream) override { return stream->read(dither::kStatus); }
    bool read_channel_values(CorvaneRegisterStream* stream, uint32_t out[3]) override;

    void set_frame_size(uint32_t width, uint32_t height);
    void capture_registers(CorvaneRegisterStream* stream);
    // 14, 12, 10 or 8 bits; 0 (logged) for another code.
    uint32_t read_out_depth();
    // "enableDither".
    void set_enabled(bool on);
    bool enabled() const { return enabled_; }
    bool wide() const { return wide_; }
    uint16_t state() const { return state_; }
    // The copy of the register at `offset`; an offset outside the windows stops.
    uint32_t* reg_addr(uint32_t offset, const char* what = "reg_addr");

private:
    void reg_write(CorvaneRegisterStream* stream, uint32_t offset, uint32_t value);
    void setup_pattern_bank(unsigned bank);
    Host* host();

    Host* host_ = nullptr;
    Host defaultHost_;
    uint16_t state_ = 0;
    uint32_t* copies_[4] = {};
    bool lastBypass_ = false, wide_ = false, enabled_ = true;
};

}  // namespace GLB
