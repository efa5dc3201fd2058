// The pipe's brightness state: the gain curve over the level, the scale the
// backlight and the colour blocks apply, and its publication to the host.
#include <math.h>

#include "display/framebuffer/props/prop_mgr.h"
#include "display/pipeline/unified/up_pipe.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {

constexpr RuntimeProperty kBrightnessLevel = 15;

struct GainPoint {
    double level, weight;
};
constexpr GainPoint kGainCurve[9] = {{0, 0.31},     {100.0, 0.31}, {126.0, 0.46}, {178.0, 0.54}, {213.0, 0.56},
                                     {388.0, 0.66}, {563.0, 0.76}, {640.0, 0.86}, {750.0, 1.0}};

}  // namespace

double UPPipe::gain_curve_weight(double level) {
    unsigned k = 7;
    for (unsigned i = 0; i < 7; ++i) {
        if (kGainCurve[i + 1].level >= level) {
            k = i;
            break;
        }
    }
    const GainPoint &a = kGainCurve[k], &b = kGainCurve[k + 1];
    double t = (level - a.level) / (b.level - a.level);
    if (t > 1.0) t = 1.0;
    return a.weight + (b.weight - a.weight) * t;
}

double UPPipe::brightness_gain(double level, uint32_t parameter) {
    const double w = gain_curve_weight(level);
    return (65536.0 / (parameter ? parameter : 0x10000)) * w + 1.0 - w;
}

uint32_t UPPipe::get_max_brightness() {
    if (!extrema_.maxTrusted) get_bright_extrema(extrema_);
    return extrema_.maximum;
}

void UPPipe::update_backlight(uint32_t scale) {
    uint32_t level = 0;
    if (props_) level = props_->getVal<kIOFixed>(kBrightnessLevel);
    uint32_t value = scaler_ ? computeBrightnessScale(*scaler_, scale, level, scale) : 0;
    // Below the panel's least brightness the backlight gets that least, but
    // 0 stays 0: the brightness service's dark code, the backlight off.
    if (scaler_ && value && value < extrema_.minimum) value = extrema_.minimum;
    backlightScale_ = value;
    if (backlight_) backlight_->set_backlight_level(value);
    _ziv_ktr_record(0x31800208, 2, scale, value);
}

void UPPipe::update_brightness_scale() { set_brightness(props_ ? props_->getVal<kIOFixed>(kBrightnessLevel) : 0); }

void UPPipe::brightness_scale_update() {
    if (!brightnessDirty_ || !backlight_ || !backlight_->panel_visible()) return;
    brightnessDirty_ = false;
    const uint32_t level16 = props_ ? props_->getVal<kIOFixed>(kBrightnessLevel) : 0;
    const double level = level16 / 65536.0;
    const double scale = brightness_gain(level, gainParameter_) * brightnessFactor_;
    const uint32_t s16 = uint32_t(lround(scale * 65536.0));
    const uint32_t n = uint32_t(scale * scaleNumerator_ + 0.5);
    const uint32_t maximum = get_max_brightness();
    const uint32_t ratio = maximum ? uint32_t(uint64_t(level16) * 65536 / maximum) : 0;
    _ziv_ktr_record(0x3180020C, 3, level16, ratio, s16);
    update_backlight(n);
    scale16_ = s16;
    if (!backlight_->display_asleep_now()) backlight_->publish_brightness_scale(s16);
}

void UPPipe::set_brightness_level(uint32_t level) {
    _ziv_ktr_record(0x31800204, 1, level);
    feed_brightness_compensator(level);
    // The pipe's share of the correction: the level against the scaler's
    // maximum, 1.0 at or above it.
    if (correction_ && scaler_) {
        const double maximum = scaler_->overallCap * 65536.0;
        const bool full = level == 0 || double(level) >= maximum;
        correction_->set_scale(full ? 0x10000 : int32_t(double(level) / maximum * 65536.0));
    }
    if (!brightness_in_swap()) update_brightness_scale();
    brightnessDirty_ = true;
}

void UPPipe::reset_brightness_correction() {
    if (correction_ && !aot_enabled()) correction_->reset();
}

}  // namespace GLB
