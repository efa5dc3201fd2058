// GLB::UPBlock_PCC: what the pixel colour correction blocks share: the
// switches (pixel colour correction may be turned off at run time but only
// comes on at a power-on), the backlight-dim ratio and its publication, and
// small parameter setters. The derived blocks program the hardware.
#pragma once
#include <stdint.h>

#include "display/blocks/base/up_block.h"

namespace GLB {

class UPBlock_PCC : public UPBlock {
public:
    // dirty bits
    static constexpr uint32_t kDirtyModulation = 1 << 2, kDirtyRate = 1 << 3, kDirtyDim = 1 << 4,
                              kDirtyFeatures = 1 << 5;

    // What the block asks of its pipe, and the runtime properties it reads.
    class Host {
    public:
        virtual void request_refresh() {}
        virtual bool drives_external_display() { return false; }
        virtual bool supports_high_gray_od() { return false; }
        virtual bool is_normal_mode() { return false; }
        virtual uint32_t max_brightness() { return 0; }
        // "PCCEnable" (93), "PCCDravelEnable" (91), "enableDarkEnhancer" (22), "PCCSarnicEnable" (92).
        virtual bool property(uint32_t) { return false; }
        // The dim ratio to the pipe and to the host ("GLBTestBacklightDimValue").
        virtual void publish_dim(uint32_t) {}
        virtual ~Host() = default;
    };

    void set_host(Host* host) { host_ = host; }
    bool init(UPPipe* pipe) override;
    bool did_power_on_common(CorvaneRegisterStream* stream);

    // ---- derived ----
    virtual void apply_dim(bool on) = 0;
    virtual uint32_t read_dim_level(CorvaneRegisterStream* stream) = 0;
    virtual bool dim_check(CorvaneRegisterStream* stream) = 0;
    virtual bool is_active() = 0;
    virtual bool is_busy() = 0;

    virtual bool is_supported() { return !host()->drives_external_display(); }
    virtual bool is_available() { return is_supported() && !host()->supports_high_gray_od(); }
    virtual bool is_enabled();
    bool is_dynamic_enabled() { return is_available() && is_enabled() && host()->property(92); }

    void set_dim_level(uint32_t level);
    void update_dim_value(CorvaneRegisterStream* stream);
    void set_rate(float rate);
    void force_rate(float rate) {
        rateReciprocal_ = 1.0f / rate;
        dirty_ |= kDirtyRate;
    }
    void set_config(const uint8_t* config) { config_ = config; }
    uint32_t get_dim_value() const { return publishedDim_; }

    // Property changes ("PCCEnable", the features, the modulation).
    uint32_t pcc_enable_changed(bool value);
    uint32_t feature_changed();
    uint32_t modulation_changed();

    uint32_t dirty() const { return dirty_; }
    uint32_t dim_ratio() const { return dimRatio_; }
    bool enabled_at_power_on() const { return enabledAtPowerOn_; }
    void set_dim_forced(bool forced) { dimForced_ = forced; }

protected:
    Host* host() { return host_ ? host_ : &defaultHost_; }
    uint32_t dirty_ = 0;

private:
    void publish(uint32_t value);

    Host* host_ = nullptr;
    Host defaultHost_;
    const uint8_t* config_ = nullptr;
    bool dimSet_ = false, dimApplied_ = false, dimForced_ = false, enabledAtPowerOn_ = false;
    uint32_t dimRatio_ = 0x10000, publishedDim_ = 0;
    float rateReciprocal_ = 1.0f;
};

}  // namespace GLB
