/*
 * Turns brightness and property changes into dirty bits, a published dim ratio and refresh
 * requests, while derived blocks supply the register access through virtual calls. set_dim_level
 * caches the wanted ratio; update_dim_value decides whether that ratio or the level read back is
 * published. did_power_on_common latches whether correction was on, and pcc_enable_changed
 * consults that latch later.
 */
#include "display/blocks/pcc/pcc_base.h"

#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {
constexpr uint32_t kPCCEnable = 93;
}  // namespace

bool UPBlock_PCC::init(UPPipe* pipe) {
    UPBlock::init(pipe);
    flags_ &= uint8_t(~UPBlock::kOverride);
    dirty_ = 0;
    dimSet_ = dimApplied_ = dimForced_ = enabledAtPowerOn_ = false;
    dimRatio_ = 0x10000;
    rateReciprocal_ = 1.0f;
    return true;
}

bool UPBlock_PCC::is_enabled() {
    if (host()->is_normal_mode() || !is_supported()) return false;
    return host()->property(kPCCEnable);
}

bool UPBlock_PCC::did_power_on_common(CorvaneRegisterStream* stream) {
    UPBlock::did_power_on(stream);
    enabledAtPowerOn_ = is_active() || is_enabled();
    if (is_available() && !is_enabled() && !is_busy()) update_dim_value(nullptr);
    return true;
}

void UPBlock_PCC::publish(uint32_t value) {
    publishedDim_ = value;
    host()->publish_dim(value);
}

void UPBlock_PCC::set_dim_level(uint32_t level) {
    const uint32_t m = host()->max_brightness();
    dimSet_ = true;
    // A 16.16 ratio: level 300 of a maximum 600 gives 0x8000. The 64-bit product avoids overflow,
    // and a zero maximum gives 0 instead of a division by zero.
    const uint32_t ratio = m ? uint32_t(int64_t(int32_t(level)) * 65536 / int64_t(m)) : 0;
    if (ratio == dimRatio_) return;
    dimRatio_ = ratio;
    if (is_available()) {
        dirty_ |= kDirtyDim;
        // With correction off and idle, the ratio is published now without a register read.
        if (!is_enabled() && !is_busy()) return update_dim_value(nullptr);
    } else {
        publish(ratio);
    }
    host()->request_refresh();
}

void UPBlock_PCC::update_dim_value(CorvaneRegisterStream* stream) {
    if (!is_available() || !dimSet_) return;
    uint32_t v = stream ? read_dim_level(stream) : dimRatio_;
    bool applied = false;
    if (dimForced_) {
        // Dimming that is already applied stays on until the check passes and the level read
        // equals the target; without a stream it ends at once.
        applied = true;
    } else if (dimApplied_ && stream && (!dim_check(stream) || v != dimRatio_)) {
        applied = true;
    } else {
        if (!dimApplied_) v = dimRatio_;
    }
    dimApplied_ = applied;
    // Dimming goes on before the new value is published and comes off only after it, so the order
    // of these two calls matters.
    if (applied) apply_dim(true);
    if (v != publishedDim_) {
        publish(v);
        host()->request_refresh();
    }
    if (!applied) apply_dim(false);
}

void UPBlock_PCC::set_rate(float rate) {
    // A non-zero first config byte pins the rate against this setter; force_rate ignores it.
    if (config_ && config_[0]) return;
    const float reciprocal = 1.0f / rate;
    if (reciprocal == rateReciprocal_) return;
    rateReciprocal_ = reciprocal;
    dirty_ |= kDirtyRate;
}

uint32_t UPBlock_PCC::pcc_enable_changed(bool value) {
    if (!is_supported()) return kUnsupported;
    host()->request_refresh();
    if (!value) {
        // Switching off while still active keeps the latch, so switching on again needs no power
        // cycle.
        if (!is_active()) enabledAtPowerOn_ = false;
        return kSuccess;
    }
    if (!enabledAtPowerOn_)
        GLB_LOG(
            "GLB: dynamic enabling of PCC is not supported on this platform, you need to power cycle display to "
            "see this change take effect\n");
    return kSuccess;
}

uint32_t UPBlock_PCC::feature_changed() {
    if (!is_supported()) return kUnsupported;
    dirty_ |= kDirtyFeatures;
    host()->request_refresh();
    return kSuccess;
}

uint32_t UPBlock_PCC::modulation_changed() {
    if (!is_available()) return kUnsupported;
    dirty_ |= kDirtyModulation;
    host()->request_refresh();
    return kSuccess;
}

}  // namespace GLB
