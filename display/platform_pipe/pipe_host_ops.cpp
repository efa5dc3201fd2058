// The operations behind the host entries that the pipe keeps itself: the
// late start of the run mode, the tunables-target match by panel size,
// the external mode, the screen kind, matrix reads, the bypass request,
// the brightness fan-out and the ambient-light messages.
#include <float.h>
#include <math.h>
#include <string.h>

#include "display/blocks/base/up_block.h"
#include "display/blocks/blend/blend.h"
#include "display/framebuffer/colour/matrix.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/blocks/wpc/wpc.h"
#include "display/blocks/blm/blm.h"
#include "display/platform_pipe/pipe.h"
#include "display/platform_pipe/prc_tables.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "display/pipeline/platform/platform_helpers.h"
#include "display/runtime/link/ap_link.h"

using namespace GLB;

namespace {

constexpr uint32_t kFrameStatus = 0x45004;
constexpr RuntimeProperty kDefaultTemperatureCorrection = 27;  // "enableDefaultTemperatureCorrection"

// Each target's panel (width << 16 | height of its tunables).
uint32_t panel_of(uint32_t target) {
    switch (target) {
        case 1: return 2388u << 16 | 1668;
        case 2:
        case 3: return 2732u << 16 | 2048;
        case 4:
        case 5: return 2560u << 16 | 1600;
        case 6: return 4480u << 16 | 2520;
        default: return 0;
    }
}

}  // namespace

bool UPPipeLyx_Vardon::frame_idle(CorvaneRegisterStream* stream) const {
    // The panel's tearing signal is not expected on this board: the frame
    // status's bit 0 says idle.
    return (stream->read(kFrameStatus) & 1) != 0;
}

// A pipe that is off is not moved: its run mode follows at power-on. A
// running pipe whose wanted mode cannot be reached (no microcontroller)
// goes back to the mode it ran in, as a normal-mode property change does.
// Asked from the host, so it is one try that never waits: a change the
// swap in flight holds back (its completion needs the link this call
// holds) stays pending for the next swap start.
bool UPPipeLyx_Vardon::late_init_dud() {
    const RunMode running = runMode_;
    activeRunMode_ = RM_Normal;
    uint32_t forced = 0;
    if (GLB::bootArgsAllowed() && parse_boot_arg("glb_force_normal_mode", &forced, sizeof forced))
        activeRunMode_ = forced ? RM_Normal : RM_Auto;
    else if (platform_.pipeKind) activeRunMode_ = RM_Auto;
    if (rt_bandwidth_setup()) GLB_LOG("%s: Realtime Bandwidth setup failed\n", "late_init_dud");
    else if (runMode_ == RM_Normal && stream_) program_M3_rt_config(stream_);
    if (GLB::UPBlock_PCC2DBlm_v5* blm = blm_present() ? blm_block() : nullptr) blm->alloc_las_buffer(nullptr);
    if (is_target_1_3_6() || blm_present()) reset_property(kDefaultTemperatureCorrection);
    if (platform_.external || !stream_ || runMode_ == RM_Off) return true;
    if (changePending_) {
        GLB_LOG("%s: run mode change already pending\n", "late_init_dud");
        return true;
    }
    if (request_run_mode(stream_, activeRunMode_) && running >= RM_Auto && running != RM_Invalid) {
        GLB_LOG("%s: run mode %u not reached, back to %u\n", "late_init_dud", unsigned(activeRunMode_),
                unsigned(running));
        activeRunMode_ = running;
        request_run_mode(stream_, running);
    }
    return true;
}

bool UPPipeLyx_Vardon::match_panel_size(uint32_t width, uint32_t height) {
    matchWidth_ = width, matchHeight_ = height;
    const uint32_t panel = width << 16 | (height & 0xFFFF);
    for (uint32_t target : {tunablesTarget_, candidate_tunables_target()}) {
        if (!panel_of(target) || panel_of(target) != panel || width > 0xFFFF || height > 0xFFFF) continue;
        set_external_mode(0);
        matchedTarget_ = target;
        return true;
    }
    return false;
}

// The mode is kept for its query; the objects that follow it have no form
// here (docs/display.md, "What Glazon cannot do here").
void UPPipeLyx_Vardon::set_external_mode(uint32_t mode) { externalMode_ = mode; }

uint32_t UPPipeLyx_Vardon::screen_kind() {
    if (platform_.external) return 2;
    if (!screenKind_) screenKind_ = host_value_d204();
    return screenKind_;
}

// Location 7 is the white point's matrix as programmed, 6 the colour
// manager's read-back (which this build does not read); 8-10 are the
// base's.
uint32_t UPPipeLyx_Vardon::get_matrix(uint32_t location, int64_t out[15]) {
    if (location != 6 && location != 7) return UPPipe::get_matrix(location, out);
    if (out) memset(out, 0, 15 * sizeof *out);
    GLB::UPBlock_WPC* wpc = location == 7 ? wpc_block() : nullptr;
    if (!wpc) return kAbsent;
    double m[15];
    wpc->get_matrix(m);
    for (unsigned k = 0; k < 15 && out; ++k) out[k] = llround(m[k] * 4294967296.0);
    return kSuccess;
}

uint32_t UPPipeLyx_Vardon::get_matrix(uint32_t location, double out[15]) {
    int64_t v[15];
    const uint32_t status = get_matrix(location, v);
    for (unsigned k = 0; k < 15 && out; ++k) out[k] = double(v[k]) / 4294967296.0;
    return status;
}

void UPPipeLyx_Vardon::set_bypass(const uint32_t words[11]) {
    memcpy(bypass_, words, sizeof bypass_);
    const bool genericPipes = uint64_t(words[0]) + words[1] + words[2] != 0;
    const struct {
        Slot slot;
        bool bypass;
    } targets[] = {{kBlendSlot, words[3] != 0},
                   {kColorManager, words[4] != 0},
                   {kConfig, words[5] != 0},
                   {kGenPipe0, genericPipes},
                   {kGenPipe1, genericPipes}};
    for (const auto& t : targets) {
        UPBlock* b = slots_[t.slot];
        if (!b || bool(b->flags() & UPBlock::kOverride) == t.bypass) continue;
        const uint8_t kept = b->flags() & ~UPBlock::kOverride;
        b->setFlags(kept | (t.bypass ? UPBlock::kOverride : 0) | UPBlock::kProgramAll);
    }
}

// The tone-mapping block takes the scale through its family's setter,
// which keeps the reciprocal, so its register and the PCC2D block's move
// together. A value that is not a number, is infinite or is below 0 would
// reach both blocks' registers as garbage: it is refused and they keep
// theirs.
void UPPipeLyx_Vardon::brightness_fan_out(float value) {
    if (!(value >= 0.0f && value <= FLT_MAX)) {
        GLB_LOG("GLB %s: brightness scale %f refused\n", "brightness_fan_out", double(value));
        return;
    }
    brightnessScale_ = value;
    if (UPBlock_PCC2DLTM_v1* ltm = ltm_block()) ltm->set_scale(value > 0.0f ? 1.0f / value : FLT_MAX);
    if (UPBlock_PCC2DMain* main = pcc2d_block()) main->set_scale(value);
    if (platform_.external && blend_block()) blend_block()->set_scale(value);
}

uint32_t UPPipeLyx_Vardon::alss_handler(IORadezFramebufferMessage message, const IORadezALSSConfiguration* config) {
    return alss_message(alss_, message, config, nullptr, nullptr, QumbAbsoluteTicks());
}

uint32_t UPPipeLyx_Vardon::configure_callback(IORadezFramebufferMessage message, alssCallback callback, void* context) {
    return alss_message(alss_, message, nullptr, callback, context, 0);
}

// {byte a, u32 b little-endian at 1, three zero bytes}, only while the
// host link carries calls.
uint32_t UPPipeLyx_Vardon::notify_host(uint32_t selector, uint32_t a, uint32_t b) {
    if (!link_is_up() || !link_calls_allowed()) return kNotNow;
    uint8_t record[8] = {uint8_t(a)};
    memcpy(record + 1, &b, 4);
    const LinkStatus rc = rpc_caller(selector, record, sizeof record, nullptr, 0);
    return rc == kLinkOk ? kSuccess : link_status_to_kernel(rc);
}
