// The platform pipe's runtime properties: the brightness level, normal mode,
// the default grey value, the diagnostics time-out, the backlight's nits
// cap, the colour manager's output conversion, dither and the always-on-
// timing switch, then the base pipe's table for the ids not taken here.
#include <initializer_list>

#include "display/blocks/cm/colour_manager.h"
#include "display/blocks/dither/dither.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"

using namespace GLB;

namespace {

constexpr RuntimeProperty kBlendOutputCSCMethod = 0, kCMDegammaMethod = 1, kEnableDither = 21, kBrightnessLevel = 15,
                          kNormalModeEnable = 76, kDefaultGrayValue = 78;
constexpr RuntimeProperty kBLNitsCap = 73, kIdleCachingMethod = 90, kM3DiagsTimeout = 108;
constexpr RuntimeProperty kOmkvEnableCDFD = 70, kOmkvEnablePRC = 71, kOmkvEnableCA = 72,
                          kLimitMaxPhysicalBrightness = 131, kKQWTLoadAll = 132;
// A microcontroller that never answers must not hold the gate for ever.
constexpr uint32_t kDefaultDiagsTimeoutMs = 1000;
constexpr uint32_t kNoStream = 0x80000104u;
constexpr uint32_t kGreyWord = 0xe348;

UPPipeLyx_Vardon* pipe_of(void* context) { return static_cast<UPPipeLyx_Vardon*>(context); }

}  // namespace

// Idle caching under way ends before the method goes to 0. No timer of the
// pipe's idle caching is known, so none hears of the method.
void UPPipeLyx_Vardon::set_idle_cache_method(uint32_t method) {
    if (method == 0 && owner_ && owner_->is_idle_caching_active()) owner_->set_idle_cache_state(0);
    idleCacheMethod_ = method;
}

void UPPipeLyx_Vardon::add_runtime_properties(PropMgr& manager) {
    init_brightness_range();
    if (config_block()) config_block()->add_runtime_properties(manager);
    if (stats_block()) stats_block()->add_runtime_properties(manager);
    if (cdfd_block()) cdfd_block()->add_runtime_properties(manager);
    add_panel_properties(manager);
    if (brightness_correction()) brightness_correction()->register_properties(manager);
    manager.addTypedProp<kIOFixed>(
        kBrightnessLevel, 0x10000,
        [](void* p, PropBase* property, const PropBase::Args*, void*) {
            pipe_of(p)->brightnessLevel_ = property->value();
            pipe_of(p)->set_brightness_level(property->value());
            return 0u;
        },
        this, nullptr);
    // A refused request leaves the property as it was: a headless owner, or a
    // microcontroller that cannot start, keeps it false.
    manager.addTypedProp<kBoolean>(
        kNormalModeEnable, activeRunMode_ == RM_Normal,
        [](void* p, PropBase* property, const PropBase::Args*, void*) -> uint32_t {
            UPPipeLyx_Vardon* pipe = pipe_of(p);
            const bool wanted = property->value() != 0;
            if (pipe->owner_ && pipe->owner_->headless()) return wanted ? kAbsent : kSuccess;
            if (!pipe->stream_) return kNoStream;
            return pipe->normal_mode_changed(pipe->stream_, wanted);
        },
        this, nullptr);
    manager.addTypedProp<kUInt32>(
        kDefaultGrayValue, 255,
        [](void* p, PropBase* property, const PropBase::Args*, void*) -> uint32_t {
            uint32_t value = property->value();
            if (value > 255) {
                GLB_LOG("%s: value is greater than 255: %u\n", "omkv_default_gray_value_changed", value);
                value = 255;
                property->narrow_gated(value);
            }
            // The configuration region carries it; a lit display hears of
            // the change at once.
            UPPipeLyx_Vardon* pipe = pipe_of(p);
            const bool changed = (pipe->defaultGrey_ & 0xff) != (value & 0xff);
            pipe->defaultGrey_ = value;
            if (changed && pipe->stream_ && pipe->owner_ && pipe->owner_->power_on())
                pipe->write(pipe->stream_, kGreyWord, pipe->grey_word());
            return 0u;
        },
        this, nullptr);
    manager.addTypedProp<kUInt32>(
        kM3DiagsTimeout, kDefaultDiagsTimeoutMs,
        [](void* p, PropBase* property, const PropBase::Args*, void*) -> uint32_t {
            GLB::M3DiagsHandler* diags = pipe_of(p)->diags_;
            if (!diags) {
                GLB_LOG("%s: No M3DiagsHandler\n", "set_m3diags_timeout");
                return kAbsent;
            }
            diags->set_timeout(property->value());
            return kSuccess;
        },
        this, nullptr);
    manager.addTypedProp<kUInt32>(
        kIdleCachingMethod, idleCacheMethod_,
        [](void* p, PropBase* property, const PropBase::Args*, void*) -> uint32_t {
            pipe_of(p)->set_idle_cache_method(property->value());
            return kSuccess;
        },
        this, nullptr);
    // 16.16 nits, the panel's maximum at first; the pipe's own cap stays
    // at its 100.0 from boot until a change.
    nitsCapHeard_ = false;
    manager.addTypedProp<kUInt32>(
        kBLNitsCap, get_max_brightness(),
        [](void* p, PropBase* property, const PropBase::Args*, void*) -> uint32_t {
            pipe_of(p)->nitsCap_ = float(property->value()) / 65536.0f;
            if (pipe_of(p)->nitsCapHeard_) pipe_of(p)->set_nits_cap(property->value());
            return kSuccess;
        },
        this, nullptr);
    nitsCapHeard_ = true;
    if (colour_manager()) {
        manager.addTypedProp<kUInt32>(
            kBlendOutputCSCMethod, 0,
            [](void* p, PropBase* property, const PropBase::Args*, void*) -> uint32_t {
                pipe_of(p)->colour_manager()->set_output_csc_method(property->value());
                return kSuccess;
            },
            this, nullptr);
        manager.addTypedProp<kUInt32>(
            kCMDegammaMethod, 0,
            [](void* p, PropBase* property, const PropBase::Args*, void*) -> uint32_t {
                pipe_of(p)->colour_manager()->compute_degamma(property->value());
                return kSuccess;
            },
            this, nullptr);
    }
    if (dither_block()) {
        manager.addTypedProp<kBoolean>(
            kEnableDither, 1,
            [](void* p, PropBase* property, const PropBase::Args*, void*) -> uint32_t {
                pipe_of(p)->dither_block()->set_enabled(property->value() != 0);
                return kSuccess;
            },
            this, nullptr);
    }
    // Always-on timing needs a panel that holds its picture itself.
    manager.addTypedProp<kBoolean>(
        RuntimeProperties::AOTEnable, 0,
        [](void* p, PropBase* property, const PropBase::Args*, void*) -> uint32_t {
            if (!property->value() || aot_supported(pipe_of(p)->owner())) return kSuccess;
            GLB_LOG("GLB: AOT not supported.\n");
            return kAbsent;
        },
        this, nullptr);
    // The base pipe's table: the ids above stand.
    add_pipe_properties(manager);
    add_panel_kind_properties(manager);
}

// What the panel's kind and its 2D backlight settle, and the owner's two
// properties that say so: a panel other than the variable-refresh kind 1
// runs none of the microcontroller's CDFD, PRC and CA; the calibration
// container loads only what it is asked for.
void UPPipeLyx_Vardon::add_panel_kind_properties(PropMgr& manager) {
    // Their starting values: nothing has run on them yet.
    if (platform_.panelKind != 1)
        for (RuntimeProperty id : {kOmkvEnableCDFD, kOmkvEnablePRC, kOmkvEnableCA}) manager.setDefault(id, 0);
    manager.setDefault(kKQWTLoadAll, 0);
    publish_boolean("OmkvDevice", platform_.panelKind == 1);
    if (has_2d_backlight())
        manager.addTypedProp<kIOFixed>(kLimitMaxPhysicalBrightness, (earlySilicon_ ? 600u : 1600u) << 16, nullptr, this,
                                       nullptr);
    publish_number("Q58c_Blending_OK", 1);
}
