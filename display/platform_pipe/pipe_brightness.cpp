// Brightness forwarding, panel-data loading and the small block relays the
// unified pipeline calls.
#include <string.h>

#include "display/blocks/config/config.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/ktr.h"

using namespace GLB;

namespace {

constexpr const char* kContainerKey = "display-data-kqwt";
constexpr uint32_t kGenPipeReadout = 0x501F8, kGenPipeStep = 0x8000, kBlendReadout = 0x63C2C, kCmReadout = 0x666C8;
constexpr unsigned kIdlePolls = 10;
constexpr uint64_t kIdlePollMs = 10;
constexpr uint32_t kUnity = 0x10000;

}  // namespace

bool UPPipeLyx_Vardon::pcc2d_default_enabled() const {
    UPBlock_PCC2DMain* main = pcc2d_block();
    return ltm_block() && main && main->enabled_by_default();
}

// The level in nits goes to the backlight divided by the tone mapping's
// scale (which brightens the pixels as much), within the panel's range;
// the nits cap is traced and passed on, not a factor of it.
void UPPipeLyx_Vardon::set_brightness(uint32_t level) {
    if (!pcc2d_default_enabled()) return brightness_scale_update();
    if (level == lastBrightness_ && !brightness_dirty()) return;
    lastBrightness_ = level;
    clear_brightness_dirty();
    UPBlock_PCC2DLTM_v1* ltm = ltm_block();
    uint32_t s = ltm ? ltm->brightness_scale() : 0;
    if (!s) s = kUnity;
    const uint32_t q = uint32_t((int64_t(level) << 16) / int64_t(s));
    if (ltm && ltm->disabled()) s = kUnity;
    uint32_t v = computeBrightnessScale(scaler_, s, q, kUnity);
    // As on the base's path: not below the panel's least, 0 staying 0.
    if (v && v < brightness_extrema().minimum) v = brightness_extrema().minimum;
    _ziv_ktr_record(0x31800208, 4, s, q, nitsCapLevel_, v);
    if (has_2d_backlight()) {
        if (pcc2d_generation() == 3 && pcc2d_block()) pcc2d_block()->offer_brightness(v);
        if (UPBlock_PCC2DBlm_v5* blm = blm_block()) blm->offer_brightness(nitsCapLevel_);
    }
    if (owner_) owner_->set_backlight_level(v);
    _ziv_ktr_record(0x31800208, 3, 2, 0, v);
    brightness_relay(v);
}

void UPPipeLyx_Vardon::brightness_relay(uint32_t value) {
    if (UPBlock_PDC_v3* pdc = pdc_block()) pdc->frame_brightness_check();
    if (UPBlock_ColorManager_v4* cm = colour_manager()) cm->offer_brightness(value);
}

// The backlight gets the level times the pipe's scale, kept within the
// panel's range: the scaler passes the level through unstretched.
// With a 2D backlight its record gives the panel's range (1.0 and 1600.0
// nits where it has none); without one the base's stands.
void UPPipeLyx_Vardon::get_bright_extrema(BrightnessExtrema& extrema) {
    if (!has_2d_backlight()) return;
    const Backlight2D& r = backlight2d_;
    extrema.minimum = r.minimum.valid ? r.minimum.value << 16 : 0x10000u;
    extrema.maximum = r.maximum.valid ? r.maximum.value << 16 : 1600u << 16;
    extrema.minTrusted = extrema.maxTrusted = true;
}

bool UPPipeLyx_Vardon::init_brightness_range() {
    const double maximum = get_max_brightness() / 65536.0;
    scaler_ = {0, 1.0, maximum, 1.0, maximum, 0.0};
    set_brightness_scaler(&scaler_);
    nitsCap_ = float(maximum);
    return has_2d_backlight();
}

uint32_t UPPipeLyx_Vardon::set_nits_cap(uint32_t cap) {
    nitsCapLevel_ = cap;
    _ziv_ktr_record(0x31800204, 2, 1, cap);
    UPBlock_PCC2DMain* main = pcc2d_block();
    if (main && pcc2d_generation() != 3) main->offer_brightness(cap);
    UPBlock_PCC2DLTM_v1* ltm = ltm_block();
    if (ltm) ltm->offer_brightness(cap);
    if (UPBlock_PDC_v3* pdc = pdc_block()) pdc->frame_brightness_check();
    if (!ltm || !ltm->dynamic_enabled()) brightness_relay(cap);
    return kSuccess;
}

// The tearing signal is not expected on this board, so there is nothing to
// stop before a power-off; with it the pipe waits out the statistics job,
// leaves normal mode and waits for the frames in flight, then, while the
// timing generator runs, for a black frame.
void UPPipeLyx_Vardon::drain_frames(CorvaneRegisterStream* stream) {
    if (!teExpected_ || !stream) return;
    wait_statistics();
    if (runMode_ == RM_Normal) set_run_mode_safe(stream, RM_Auto);
    if (runMode_ < RM_Auto || runMode_ == RM_Invalid) return;
    auto wait_idle = [&] {
        for (unsigned i = 0; i < kIdlePolls && !frame_idle(stream); ++i) QumbSleepMilliseconds(kIdlePollMs);
    };
    wait_idle();
    if (!vftg_block() || !vftg_block()->is_running(stream)) return;
    push_black_frame(stream);
    wait_idle();
}

void UPPipeLyx_Vardon::collect_stage_readouts(StageReadouts* r) {
    r->frameInfo = frameInfo_;
    const bool on = runMode_ != RM_Off && stream_;
    for (uint32_t slot = 0; slot < 3; ++slot) {
        r->pipes[slot] = crossbar_[slot];
        r->values[slot] =
            on && crossbar_[slot] < 2 ? stream_->read(kGenPipeReadout + kGenPipeStep * crossbar_[slot]) : 0;
    }
    r->values[3] = on ? stream_->read(kBlendReadout) : 0;
    r->values[4] = on ? stream_->read(kCmReadout) : 0;
    r->values[5] = on && config_block() ? config_block()->read_status_word(stream_) : 0;
    r->values[10] = statusWord_;
}

bool UPPipeLyx_Vardon::load_2d_uc_data() {
    if (!uniformity_) {
        GLB_LOG("GLB: not ready for 2D UC data yet\n");
        return false;
    }
    uint32_t width = owner_ ? owner_->display_width() : 0, height = owner_ ? owner_->display_height() : 0;
    if (!width || !height) active_size(&width, &height);
    return uniformity_->reload_2duc_calib(owner_ ? owner_->getProductService() : nullptr, width, height);
}

// The container the product service keeps, parsed as the boot loader's is.
bool UPPipeLyx_Vardon::load_calibration_container() {
    UPIOSvcProxy* product = owner_ ? owner_->getProductService() : nullptr;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!product || !product->get_property(kContainerKey, &data, &length) || !length) {
        if (data) UPIOSvcProxy::freeProperty(data);
        GLB_LOG("GLB: expected key %s not found\n", kContainerKey);
        return false;
    }
    const bool parsed = parse_calibration(data, length);
    UPIOSvcProxy::freeProperty(data);
    return parsed;
}

// 2 names the zoned backlight's compensation, 0 none.
void UPPipeLyx_Vardon::publish_bics_type() { publish_number("GLBBICSType", has_2d_backlight() && blm_block() ? 2 : 0); }
