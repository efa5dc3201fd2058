// The pipeline's brightness road: the first published brightness service,
// the panel's visibility (which switches the backlight) and the levels the
// pipe sends, in nits, to that service.
#include "display/backlight/brightness/brightness_util.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/runtime/link/ap_link.h"
#include "display/runtime/service/qumb_service.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {

bool linked() { return link_is_up() && link_calls_allowed(); }

}  // namespace

void UnifiedPipeline::find_brightness_util() {
    if (brightness_util() || __atomic_load_n(&brightnessNotifier_, __ATOMIC_ACQUIRE)) return;
    GLB_LOG("GLB: addNotification( BrightnessUtil, Publish )\n");
    QumbServiceNotification* notifier = QumbService::addNotification(
        QumbServiceNotification::Publish, [this](uint32_t, QumbService* published, QumbServiceNotification* n) {
            auto* util = published
                             ? static_cast<BrightnessUtil*>(published->castToClass(BrightnessUtil::classTypeName()))
                             : nullptr;
            if (!util) return false;
            GLB_LOG("GLB: BrightnessUtil published\n");
            __atomic_store_n(&brightnessUtil_, util, __ATOMIC_RELEASE);
            if (pipe_) pipe_->mark_brightness_dirty();
            n->remove();
            if (__atomic_exchange_n(&brightnessNotifier_, nullptr, __ATOMIC_ACQ_REL) == n) n->release();
            return true;
        });
    if (!notifier) return;
    if (brightness_util()) {
        notifier->release();  // served while it was registered
        return;
    }
    __atomic_store_n(&brightnessNotifier_, notifier, __ATOMIC_RELEASE);
    // It may have been served between the check and the store.
    if (brightness_util() && __atomic_exchange_n(&brightnessNotifier_, nullptr, __ATOMIC_ACQ_REL) == notifier) {
        notifier->release();
    }
}

void UnifiedPipeline::set_backlight_level(uint32_t level16_16) {
    BrightnessUtil* util = brightness_util();
    if (!panelVisible_ || !util || !video_ || !video_->is_link_ready()) return;
    sync_backlight();
    const float nits = float(level16_16) / 65536.0f;
    // The external display's brightness is its own: no video interface of
    // this build takes a level.
    if (!external_) util->setNits(nits);
    _ziv_ktr_record(0x31800208, 2, 1, level16_16);
}

// The host's direct settings, past the level: the current and the DAC code.
uint32_t UnifiedPipeline::set_backlight_milliamps(float milliAmps) {
    BrightnessUtil* util = brightness_util();
    return util ? util->setMilliAmps(milliAmps) : kAbsent;
}

uint32_t UnifiedPipeline::set_backlight_dac(uint32_t level) {
    BrightnessUtil* util = brightness_util();
    return util ? util->setLevel(level) : kAbsent;
}

// The backlight follows the panel's visibility; a service published after
// the panel went on is switched at its first level.
void UnifiedPipeline::sync_backlight() {
    BrightnessUtil* util = brightness_util();
    if (util && backlightOn_ != panelVisible_ && util->setBacklightEnabled(panelVisible_) == 0) {
        backlightOn_ = panelVisible_;
    }
}

void UnifiedPipeline::publish_brightness_scale(uint32_t scale16_16) {
    if (linked()) {
        rpc_caller(fourcc("D211"), &scale16_16, sizeof scale16_16, nullptr, 0);
        return;
    }
    set_property_u32("Brightness_Scale", scale16_16);
}

void UnifiedPipeline::set_panel_visible(bool on) {
    if (external_ || aotActive_ || !video_ || !video_->is_link_ready()) return;
    uint8_t answer[4] = {};
    // Before the host is there the firmware drives the panel.
    const bool hostControls =
        linked() && rpc_caller(fourcc("D117"), nullptr, 0, answer, sizeof answer) == kLinkOk && answer[0];
    if (hostControls) {
        if (!on) apply_panel_visible_gated(false);
        if (on) settle_flash_protection();
        return;
    }
    if (!on) {
        apply_panel_visible_gated(false);
        panelOnDeferred_ = false;
        return;
    }
    if (flashProtection_ && flashState_ == kFlashSettled) {
        backlightOnTime_ = 0;
    } else if (!layer_on_glass()) {
        // Nothing to show yet: the first completed frame turns the panel on.
        panelOnDeferred_ = true;
        return;
    } else if (backlightOnTime_ > QumbAbsoluteTicks()) {
        QumbSleepMilliseconds(QumbTicksToMicroseconds(backlightOnTime_ - QumbAbsoluteTicks()) / 1000);
    }
    apply_panel_visible_gated(true);
    settle_flash_protection();
    _ziv_ktr_record(0x31800106, 0);
    panelOnDeferred_ = false;
}

bool UnifiedPipeline::layer_on_glass() {
    for (unsigned l = 0; l < kSwapLayers; ++l)
        if (swaps().displayed(l).surface) return true;
    return false;
}

// The boot's flash protection: the panel made visible, the first swaps
// wait 20 ms more.
void UnifiedPipeline::settle_flash_protection() {
    if (!flashProtection_ || flashState_ >= kFlashVisible) return;
    flashState_ = kFlashVisible;
    if (monitor(flash_, 1, flashProtectionChanged)) flash_->arm(kFlashVisibleMs);
}

// The link is up: the panel is made visible 109 ms later.
void UnifiedPipeline::start_flash_protection() {
    if (flashState_ >= kFlashLinkUp) return;
    flashState_ = kFlashLinkUp;
    if (monitor(flash_, 1, flashProtectionChanged)) flash_->arm(kFlashSettleMs);
}

void UnifiedPipeline::flashProtectionChanged(void* context, UPEvtMon*, uint32_t state, uint64_t) {
    if (state != UPEvtMon::kExpired) return;
    auto* self = static_cast<UnifiedPipeline*>(context);
    switch (self->flashState_) {
        case kFlashLinkUp:
            self->flashState_ = kFlashSettled;
            self->backlightOnTime_ = 0;
            self->set_panel_visible(true);
            return;
        case kFlashVisible:
            self->flashState_ = kFlashDone;
            self->swap_begin_gated();
            return;
        default: GLB_LOG("GLB KPE: unexpected state at timer expire.\n"); self->flashState_ = kFlashDone;
    }
}

void UnifiedPipeline::apply_panel_visible_gated(bool on) {
    if (!video_ || !video_->is_link_ready()) return;
    if (on && linked()) {
        const uint32_t value = 1;
        rpc_caller(fourcc("D593"), &value, sizeof value, nullptr, 0);
    }
    panelVisible_ = on;
    sync_backlight();
    // The level waits for a visible panel: the next swap brings it.
    if (on && pipe_) pipe_->mark_brightness_dirty();
}

}  // namespace GLB
