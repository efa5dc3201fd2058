// The pipe's late initialisation and its display timing: the
// microcontroller's timing parameters by timing class, the refresh bounds,
// the video clock the timing generator's htotal implies and the line time
// the bandwidth figures use.
#include "display/blocks/dither/dither.h"
#include "display/blocks/pdc/pdc.h"
#include "display/blocks/prc/prc.h"
#include "display/blocks/vftg/vftg.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/object/rly_containers.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/pipeline/platform/platform_helpers.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/startup/boot_args.h"

#include <string.h>

namespace {

// Settles the display timing at the end of start-up and keeps the refresh bounds current
// afterwards. late_init runs init_timing_mode_params, which fills m3Timing_ from the class table
// or an external display's timing, sets the first bounds, hands out the active size and derives
// the line time. The property handlers later go through update_refresh_bounds, which reads
// m3Timing_ and so needs it filled before.
struct TimingClass {
    uint32_t subframeDuration, displayLead, irqLine;
    bool variable;
    uint32_t vrrKind, minSubframes, maxSubframes;
};
// Timing classes 1-6 (the tunables target on a target platform).
constexpr TimingClass kClasses[] = {
    {100040, 25667, 755, true, 1, 2, 10},  {100058, 25126, 907, true, 1, 2, 10}, {100058, 25126, 907, true, 1, 2, 10},
    {400001, 25667, 1578, false, 0, 1, 1}, {400001, 25667, 1578, true, 2, 1, 2}, {400034, 25126, 2463, false, 0, 1, 1},
};

struct ClockRow {
    uint32_t htotal;
    uint64_t hz;
};
// Looked up by exact htotal, and each htotal appears once. For a value that is not here the clock
// stays 0 and init_timing_mode_params fails, unless the pipe kind supplies a clock.
constexpr ClockRow kVideoClocks[] = {
    {682, 100000000},  {974, 100000000},  {1120, 84210000},  {1127, 180000000}, {1158, 180000000},  {1216, 99350000},
    {1220, 210800000}, {1272, 200000000}, {1334, 230500000}, {1792, 133333333}, {2256, 500000000},  {2418, 536000000},
    {2426, 120000000}, {2642, 266630000}, {2772, 375000000}, {3104, 804560000}, {3536, 1042130000}, {4580, 719976000},
};

constexpr uint32_t kVbiAdvanceDefault = 2;
constexpr uint8_t kOmkvFixedRR = 67, kOmkvLimitRefreshRate = 87;  // runtime properties
constexpr uint32_t kLimitedMinSubframes = 4;

}  // namespace

// The platform's size comes first. If either side is 0, both are replaced from the timing
// generator, by its set timings or else its defaults. False means that a side is still 0, though
// both outputs have been written.
bool UPPipeLyx_Vardon::active_size(uint32_t* width, uint32_t* height) {
    *width = platform_.displayWidth, *height = platform_.displayHeight;
    if ((!*width || !*height) && vftg_block()) {
        GLB::UPBlock_VFTG_v1::Timings t = vftg_block()->timings();
        if (!t.set()) vftg_block()->read_default_timings(&t);
        *width = t.h[0], *height = t.v[0];
    }
    return *width && *height;
}

uint32_t UPPipeLyx_Vardon::select_pcc2d_generation() {
    pcc2dGeneration_ = pcc2d_mode();
    uint32_t v = 0;
    if (GLB::bootArgsAllowed() && parse_boot_arg("glb_pcc2d_mode", &v, sizeof v)) {
        // The argument counts from 0 and the generation from 1, so 1 selects generation 2. Values
        // above 2 are ignored and the platform's mode stays.
        if (v <= 2) pcc2dGeneration_ = v + 1;
    }
    GLB_LOG("pcc_mode %d ", int(pcc2dGeneration_));
    return pcc2dGeneration_;
}

bool UPPipeLyx_Vardon::init_m3_timing_parameters() {
    M3Timing& m = m3Timing_;
    // Stays false on the early return below, so a failed run does not leave an older result marked
    // as valid.
    m.valid = false;
    // A class without variable refresh keeps these: kind 0 and one subframe as both bounds.
    m.vrrKind = 0, m.minSubframes = 1, m.maxSubframes = 1, m.pacing = 2;
    // Off the target platform the class is 0, which matches no table row and leads to the external
    // branch or to the failure.
    const uint32_t cls = is_target_platform() ? tunablesTarget_ : 0;
    if (cls >= 1 && cls <= 6) {
        // Classes count from 1 and the table from 0: class 4 reads kClasses[3], the row with 1578
        // as its interrupt line and no variable refresh.
        const TimingClass& c = kClasses[cls - 1];
        m.subframeDuration = c.subframeDuration, m.displayLead = c.displayLead;
        m.initialIrqLine = m.irqLine = c.irqLine;
        if (c.variable) m.vrrKind = c.vrrKind, m.minSubframes = c.minSubframes, m.maxSubframes = c.maxSubframes;
    } else if (!platform_.external) {
        GLB_LOG("%s: %s m3 timing parameters are not known\n", "init_m3_timing_parameters", "Int");
        return false;
    } else if (const GLB::TimingElement* t = current_timing()) {
        external_m3_timing(*t);
    }
    uint32_t v = kVbiAdvanceDefault;
    m.vbiAdvance = provider_u32("vbi-advance-lines", &v) ? v : kVbiAdvanceDefault;
    // Falls back to the regular advance and not to the default, so a provider that gives 5 for
    // vbi-advance-lines alone gets 5 for both.
    m.initialVbiAdvance = provider_u32("initial-vbi-advance-lines", &v) ? v : m.vbiAdvance;
    m.valid = true;
    publish_m3_timing();
    return true;
}

// Double precision in the order the microcontroller's figures were made.
void UPPipeLyx_Vardon::external_m3_timing(const GLB::TimingElement& timing) {
    M3Timing& m = m3Timing_;
    const uint32_t htotal = timing_htotal(timing), vtotal = timing_vtotal(timing);
    const double clock = double(htotal) * double(vtotal) * timing_refresh(timing);
    // Leaves the durations as they were when the timing is unusable, and keeps the division below
    // from a zero clock. Written as a negation, the test also catches NaN.
    if (!htotal || !vtotal || !(clock > 0)) return;
    // The line time in microseconds; k below is the same time at 24 units per microsecond. An
    // htotal of 2000 and vtotal of 1000 at 50 Hz make a clock of 100 MHz, t 20, k 480 and a
    // subframe of 480000.
    const double t = double(htotal) * 1e6 / clock;
    const double k = 24.0 * t;
    m.subframeDuration = uint32_t(k * double(vtotal));
    // Counts the lines that fit in 1000 microseconds, rounded to nearest. The interrupt line lies
    // that many plus 11 before the end of the frame: with t at 20 it is 1000 - 50 - 11 = 939.
    const uint32_t lines = uint32_t(1000.0 / t + 0.5);
    const uint32_t irq = vtotal - lines - 11;
    m.initialIrqLine = m.irqLine = irq;
    // Two lines plus the time from the interrupt line to the frame's end: 960 + (480000 - 480 *
    // 939) = 30240 in the same example. An interrupt line below 2 takes the whole subframe
    // instead.
    m.displayLead = irq >= 2 ? uint32_t(2.0 * k + (double(m.subframeDuration) - k * double(irq))) : m.subframeDuration;
    GLB_LOG("GLB: %s Trovel M3 pixel_clock %u, htot %u vtot %u\n", pipe_name(), uint32_t(clock), htotal, vtotal);
    GLB_LOG("GLB: %s Trovel M3 SFM lines %u, piodma_duration_lines %u, TSQ %u\n", pipe_name(), vtotal, lines, irq);
    GLB_LOG("GLB: %s Trovel M3 SFM dur %u, DisplayLead %u\n", pipe_name(), m.subframeDuration, m.displayLead);
}

bool UPPipeLyx_Vardon::provider_u32(const char* name, uint32_t* value) {
    GLB::UPIOSvcProxy* provider = owner_ ? owner_->getProviderService() : nullptr;
    return provider && provider->get_u32_property(name, value);
}

void UPPipeLyx_Vardon::publish_m3_timing() {
    const M3Timing& m = m3Timing_;
    RlyDictionary* d = RlyDictionary::withCapacity(6);
    if (!d) return;
    const struct {
        const char* key;
        uint32_t value;
    } entries[] = {{"subframe-duration-nclks", m.subframeDuration},       {"display-lead-time-nclks", m.displayLead},
                   {"initial-subframe-irq-time-lines", m.initialIrqLine}, {"subframe-interrupt-time-lines", m.irqLine},
                   {"initial-vbi-advance-lines", m.initialVbiAdvance},    {"vbi-advance-lines", m.vbiAdvance}};
    for (const auto& e : entries) {
        RlyNumber* n = RlyNumber::withNumber(e.value, 32);
        // The local reference is dropped once the number has been put in. A number that could not
        // be made leaves its key out, and the rest are still published.
        if (n) d->setObject(e.key, strlen(e.key), n), n->release();
    }
    publish_dictionary("M3TimingParameters", d);
}

// A value of 0 means no fixed rate. One the panel cannot do is logged and replaced by 0, in the
// property as well as here, and the call still returns success. With bounds of 2 to 10 subframes,
// 4 is accepted and 12 becomes 0.
uint32_t UPPipeLyx_Vardon::omkv_fixed_rr_changed(CorvaneRegisterStream*) {
    static const char* const kFn = "omkv_fixed_rr_changed";
    uint32_t fixed = prop_value(kOmkvFixedRR);
    const M3Timing& m = m3Timing_;
    const bool variable = m.vrrKind == 1 || m.vrrKind == 2;
    if (!variable || (fixed && (fixed < m.minSubframes || fixed > m.maxSubframes))) {
        if (!variable) GLB_LOG("%s: error: fixed refresh rate only supported on Omkv/VRR devices\n", kFn);
        else GLB_LOG("%s: error: refresh rate not supported: %d subframes\n", kFn, int(fixed));
        if (fixed) narrow_property(kOmkvFixedRR, 0);
        fixed = 0;
    }
    if (fixed) GLB_LOG("%s: forcing refresh rate: %d subframes\n", kFn, int(fixed));
    else GLB_LOG("%s: forcing refresh rate: disabled\n", kFn);
    update_refresh_bounds(true, fixed);
    return GLB::kSuccess;
}

uint32_t UPPipeLyx_Vardon::omkv_limit_refresh_rate_changed(CorvaneRegisterStream*) {
    update_refresh_bounds(true, prop_value(kOmkvFixedRR));
    return GLB::kSuccess;
}

// For callers without a checked value: takes the fixed rate from the property as it stands.
void UPPipeLyx_Vardon::update_refresh_bounds(bool refresh) { update_refresh_bounds(refresh, prop_value(kOmkvFixedRR)); }

void UPPipeLyx_Vardon::update_refresh_bounds(bool refresh, uint32_t fixed) {
    GLB::UPBlock_VFTG_v1* vftg = vftg_block();
    // Without variable refresh or a timing generator, the bounds from init_timing_mode_params stay
    // in force.
    if ((m3Timing_.vrrKind != 1 && m3Timing_.vrrKind != 2) || !vftg) return;
    const uint32_t base = vftg->base_subframes(), extension = vftg->extension();
    // A fixed rate wins over the run mode. Outside normal mode the bounds pin to the generator's
    // present length, and in normal mode the limit property raises the lower bound to 4, turning 2
    // to 10 into 4 to 10.
    if (fixed) {
        rrMin_ = rrMax_ = fixed;
    } else if (runMode_ != RM_Normal) {
        rrMin_ = rrMax_ = base + extension;
    } else {
        rrMin_ = prop_value(kOmkvLimitRefreshRate) ? kLimitedMinSubframes : m3Timing_.minSubframes;
        rrMax_ = m3Timing_.maxSubframes;
    }
    GLB::UnifiedPipeline* owner = owner_;
    if (runMode_ == RM_Normal) {
        if (refresh && owner) owner->request_refresh();
        return;
    }
    // The extension is what comes on top of the base: base 2 with a fixed 5 asks for 3. No fixed
    // rate, or one below the base, keeps the present extension, since the subtraction would wrap
    // below the base.
    const uint32_t wanted = !fixed || fixed < base ? extension : fixed - base;
    // Here the refresh depends on what set_extension returns and not on the `refresh` argument.
    if (vftg->set_extension(wanted) && owner) owner->request_refresh();
}

// The active size goes to the blocks that frame the picture by it: the PRC
// block's second boot word, the bandwidth record, the PDC block's buffers
// (which may be too small for it) and the dither block's frame size.
bool UPPipeLyx_Vardon::give_active_size() {
    uint32_t w = 0, h = 0;
    active_size(&w, &h);
    if (GLB::UPBlock_PRC_v2* prc = prc_block()) prc->set_boot_words(w, h);
    bandwidth_.width = w, bandwidth_.height = h;
    share_bandwidth();
    // A nonzero answer refuses the size. That ends the hand-out before the dither block is reached
    // and makes init_timing_mode_params fail.
    if (GLB::UPBlock_PDC_v3* pdc = pdc_block())
        if (pdc->set_panel_size(w, h)) return false;
    if (GLB::UPBlock_Dither_v3* dither = dither_block()) dither->set_frame_size(w, h);
    return true;
}

bool UPPipeLyx_Vardon::init_timing_mode_params() {
    if (!init_m3_timing_parameters()) {
        GLB_LOG("%s: init_m3_timing_parameters failed\n", "init_timing_mode_params");
        // Noted but not fatal: start-up goes on, with the variable-refresh fields at the defaults
        // set before the failure.
        m3Failed_ = true;
    }
    const bool variable = platform_.panelKind == 1 || platform_.panelKind == 2;
    const uint32_t base = vftg_block() ? vftg_block()->base_subframes() : 0;
    // A panel without variable refresh has both bounds at the generator's base, or at 0 when there
    // is no generator.
    rrMin_ = variable ? m3Timing_.minSubframes : base;
    rrMax_ = variable ? m3Timing_.maxSubframes : base;
    if (!give_active_size()) return false;
    // The clock table and the line time below are for the internal panel, so an external display
    // is done here.
    if (platform_.external) return true;
    const uint32_t htotal = vftg_block() ? vftg_block()->get_htotal() : 0;
    if (!htotal) {
        // Not powered yet: a known size is enough for now.
        GLB_LOG("%s: could not get VFTG h_total\n", "init_timing_mode_params");
        if (owner_) return owner_->load_display_size();
        uint32_t w = 0, h = 0;
        return active_size(&w, &h);
    }
    if (!vidClock_) {
        uint64_t hz = 0;
        // Taken before the table, whose loop fills hz only while it is 0, so this pipe kind keeps
        // 100 MHz whatever its htotal. A clock that is already known skips the whole choice.
        if (platform_.pipeKind == 2) hz = 100000000;
        for (const ClockRow& r : kVideoClocks)
            if (!hz && r.htotal == htotal) hz = r.hz;
        if (!hz) {
            GLB_LOG("%s: videoClock is 0\n", "init_timing_mode_params");
            return false;
        }
        GLB_LOG("GLB: videoClock is zero, defaulting to %llu\n", static_cast<unsigned long long>(hz));
        vidClock_ = hz;
    }
    // Microseconds per line, with the clock counted twice: an htotal of 2256 at 500 MHz gives
    // 2.256.
    set_line_time(double(htotal) * 1e6 / (2.0 * double(vidClock_)));
    return true;
}

bool UPPipeLyx_Vardon::late_init() {
    if (owner_) start_temperature_monitor(owner_->props(), owner_->event_manager());
    // A panel without its calibration still starts.
    if (uniformity_) load_2d_uc_data();
    // A timing failure ends the late start-up before the LED mailbox is renewed, though the
    // temperature monitor has been started by then.
    if (!init_timing_mode_params()) return false;
    renew_led_mailbox();
    return true;
}
