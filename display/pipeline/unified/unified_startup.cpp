// The pipeline's start-up: its boot facts and arguments (init_velbo), the
// hardware start before the host is up (start_hardware_velbo_gated) and the
// start for the host (start_velos_gated), which finds the host's services
// and sends "D100" and "D116". A failing step logs, tears the helpers down
// and leaves the display unpowered.
#include <string.h>

#include <initializer_list>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/platform/platform_helpers.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/pipeline/video/video_interface_vidra.h"
#include "display/runtime/link/ap_link.h"
#include "display/runtime/startup/boot_args.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {

constexpr uint32_t kSystemType2 = 2;
constexpr uint32_t kIdleStateAtStart = 5;

bool boot_arg(bool allowed, const char* name, uint32_t* value) {
    return allowed && parse_boot_arg(name, value, sizeof *value);
}

bool linked() { return link_is_up() && link_calls_allowed(); }

// A host answer of four bytes whose first says yes.
bool host_yes(uint32_t selector) {
    uint8_t answer[4] = {};
    return rpc_caller(selector, nullptr, 0, answer, sizeof answer) == kLinkOk && answer[0];
}

}  // namespace

bool UnifiedPipeline::init_velbo() {
    const bool allowed = bootArgsAllowed();
    uint32_t v = 0;
    if (boot_arg(allowed, "glb_system_type", &v)) {
        GLB_LOG("GLB: SystemTypeBootArg - Detecting system type %d\n", int(v));
        systemType_ = v;
    } else if (linked()) {
        systemType_ = host_yes(fourcc("D118")) ? kSystemType2 : 0;
    }
    GLB_LOG("GLB: SystemType: %d\n", int(systemType_));
    // This board always has its internal panel.
    headless_ = false;
    GLB_LOG("GLB: System Headless: %d\n", int(headless_));
    if (boot_arg(allowed, "glb_force_crcs", &v)) forceCrcs_ = v != 0;
    if (boot_arg(allowed, "glb_handle_power", &v)) hostOwnsPower_ = v == 0;
    flashState_ = 0;
    // The boot loader drives this display: the core's start follows at once.
    return start_velbo();
}

bool UnifiedPipeline::start_hardware() {
    return inGate([this] { return start_hardware_velbo_gated(); }) == kSuccess;
}

uint32_t UnifiedPipeline::start_hardware_velbo_gated() {
    if (start_hardware_steps()) return kSuccess;
    set_power_states(0, 0);
    set_display_power(false);
    GLB_LOG("%s ERROR: DRIVER DIDN'T LOAD (start_hardware() failed.)\n", "src/UnifiedPipeline");
    teardown_startup();
    return kRefused;
}

void UnifiedPipeline::start_failed(const char* message) { GLB_LOG(message, "start_hardware_velbo_gated"); }

bool UnifiedPipeline::start_hardware_steps() {
    if (!pipe_) {
        start_failed("%s: start_hardware_root failed\n");
        return false;
    }
    getProviderService();
    find_brightness_util();
    if (external_) set_property_u32("external", 1);
    powerAllowed_ = true;
    enabledAtBoot_ = query_enabled_at_boot();
    GLB_LOG("GLB: deviceEnabledAtBoot? %d\n", int(enabledAtBoot_));
    set_display_power(true);
    attach_properties();
    publish_idle_state(kIdleStateAtStart);
    publish_idle_caching_method(pipe_->get_idle_caching_method());
    // The pipe powers on with the display requested, and starts scanning out.
    swaps().setDisplay(swaps().display(), true);
    // Requested and applied: on. A pipe that powers itself is powered by
    // the request's sequence.
    set_power_states(hostOwnsPower_, hostOwnsPower_);
    PowerStateRequest on = {0, 1, 0, 1, 0, 0};
    set_power_state(on, false);
    if (!pipe_powered() && pipe_->sequences_power() && !hostOwnsPower_) {
        start_failed("%s: did power on failed\n");
        return false;
    }
    kfp_setup_gated();
    if (!pipe_->late_init()) {
        start_failed("%s: start_hardware_boot failed.\n");
        return false;
    }
    if (!create_video_interface()) return false;
    // A stub's link is up from its start: no change to report.
    if (pipe_powered() && !flashProtection_) set_panel_visible(true);
    load_display_size();
    if (!update_panel_temperature() && linked()) rpc_caller(fourcc("D100"), nullptr, 0, nullptr, 0);
    return true;
}

// Version 1 of the host's "KSF_version" turns flash protection on; a later
// version is one this firmware does not know, and a failed read none.
void UnifiedPipeline::kfp_setup_gated() {
    static constexpr const char* kWhere = "kfp_setup_gated";
    uint32_t version = 0;
    flashProtection_ = false;
    if (!property_u32_array("KSF_version", 1, &version)) return;
    GLB_LOG("GLB %s: %s = %d\n", kWhere, "KSF_version", int(version));
    if (version >= 2) GLB_LOG("GLB %s: version %d unsupported\n", kWhere, int(version));
    flashProtection_ = version == 1;
    if (flashProtection_) flashState_ = enabledAtBoot_ ? kFlashDone : kFlashDark;
}

// The stub with "glb_vistub"; otherwise the AV model's interface, which
// plugs the display once the AV service publishes its video interface.
bool UnifiedPipeline::create_video_interface() {
    uint32_t stub = 0;
    const bool useStub = boot_arg(bootArgsAllowed(), "glb_vistub", &stub) && stub;
    UPIOSvcProxy* provider = getProviderService();
    if (!useStub && !provider) {
        GLB_LOG("GLB: %s: no provider service; driving the panel without a video interface\n", "start_hardware");
        return true;
    }
    VideoInterface* video =
        useStub ? static_cast<VideoInterface*>(new VideoInterfaceStub()) : new VideoInterfaceVidra();
    load_display_size();
    if (!video->init(provider, videointerface_callback, this, headless_)) {
        video->release();
        start_failed("%s: video_interface_init failed.\n");
        return false;
    }
    if (video_) video_->release();
    video_ = video;
    return true;
}

void UnifiedPipeline::set_video_interface(VideoInterface* video) {
    if (video) video->retain();
    if (video_) video_->detach_client();
    if (video_) video_->release();
    video_ = video;
}

void UnifiedPipeline::teardown_startup() {
    if (video_) video_->detach_client();
    if (video_) video_->release();
    video_ = nullptr;
    release_mode_lists();
    for (UPIOSvcProxy** p : {&provider_, &product_, &pmu_, &glbService_, &backlight_}) {
        if (*p) (*p)->release();
        *p = nullptr;
    }
    if (timingElement_) timingElement_->release();
    if (colorElement_) colorElement_->release();
    timingElement_ = nullptr;
    colorElement_ = nullptr;
}

bool UnifiedPipeline::start_velos_gated() {
    link_allow_calls(true);
    if (!Glassboard::start_velos_gated()) {
        set_display_power(false);
        GLB_LOG("%s ERROR: DRIVER DIDN'T LOAD (start_hardware() failed.)\n", "src/UnifiedPipeline");
        return false;
    }
    make_status_mirrors();
    struct Wanted {
        UPIOSvcProxy** slot;
        uint32_t tag, selector;
        const char* missing;
    } wanted[] = {
        {&provider_, fourcc("PROV"), fourcc("D107"), "GLB: Could not find Provider service\n"},
        {&product_, fourcc("PROD"), fourcc("D108"), "GLB: Could not find Product service\n"},
        {&pmu_, fourcc("PMUS"), fourcc("D109"), "GLB: Could not find PMU service\n"},
        {&glbService_, fourcc("GLBS"), fourcc("D110"), "GLB: Could not find GLB service\n"},
        {&backlight_, fourcc("BKLT"), fourcc("D111"), "GLB: Could not find Backlight service\n"},
    };
    for (const Wanted& w : wanted) {
        if (!host_yes(w.selector)) {
            GLB_LOG("%s", w.missing);
            if (*w.slot) (*w.slot)->release();
            *w.slot = nullptr;
            continue;
        }
        if (!*w.slot) *w.slot = UPIOSvcProxy::withService(w.tag);
        if (*w.slot) (*w.slot)->flushPending();
    }
    GLB_LOG("%s: Created AP Services\n", "start_velos_gated");
    GLB_LOG("%s: Flushed RTPs\n", "start_velos_gated");
    rpc_caller(fourcc("D100"), nullptr, 0, nullptr, 0);
    // The pipe learns its start is complete: its services are there, so
    // its limits reach the framebuffer's own service.
    if (pipe_) pipe_->publish_caps();
    set_display_power(true);
    if (!host_yes(fourcc("D116"))) {
        GLB_LOG("%s: start_hardware_boot failed.\n", "start_velos_gated");
        return false;
    }
    load_display_size();
    prepare_default_swaps();
    if (video_) video_->lcd_fn_search(false);
    videointerface_filter_modes();
    make_stats_reporter();
    return true;
}

// The statistics reporter counts in the shortest refresh interval.
void UnifiedPipeline::make_stats_reporter() {
    FrameTiming timing;
    if (stats_ || !get_default_frame_timing(&timing, fixed_refresh())) return;
    stats_ = new UPReporterMgr(timing.minIntervalTime);
    if (stats_->init()) return;
    GLB_LOG("GLB %s: failed to init UPReporterMgr\n", __func__);
    delete stats_;
    stats_ = nullptr;
    GLB_LOG("GLB %s: Could not create stats reporter\n", __func__);
}

bool UnifiedPipeline::load_display_size() {
    if (!displayWidth_ || !displayHeight_) {
        uint32_t w = 0, h = 0;
        if (pipe_ && pipe_->active_size(&w, &h) && w && h) displayWidth_ = w, displayHeight_ = h;
    }
    const bool known = displayWidth_ && displayHeight_;
    if (known) swaps().setDisplay({displayWidth_, displayHeight_}, swaps().active());
    return known;
}

}  // namespace GLB
