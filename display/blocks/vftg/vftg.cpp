/*
 * Drives a display timing generator by keeping its state in memory and writing it to registers at
 * set moments. Setters store values and mark bits in dirty_; program_timings, did_power_on and
 * program_swap write the marked groups and clear their bits. did_boot comes first, adopting
 * timings the hardware already runs and keeping the stream for live reads. The first did_power_on
 * then captures the register context, which later power-ons restore after will_power_off has
 * marked it. Control writes add their command bits on the way out, so control_ itself never holds
 * them.
 */
#include <initializer_list>

#include "display/blocks/vftg/vftg.h"

#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

// Same order as Timings: active size, then three blanking parts. The first row totals 2388 + 4 +
// 18 + 8 = 2418 across and 1668 + 116 + 62 + 2 = 1848 down.
struct Default {
    uint32_t h[4], v[4];
};
// By tunables target 1-6.
constexpr Default kDefaults[6] = {
    {{2388, 4, 18, 8}, {1668, 116, 62, 2}}, {{2732, 4, 28, 8}, {2048, 144, 62, 2}},
    {{2732, 4, 28, 8}, {2048, 144, 62, 2}}, {{2560, 42, 8, 32}, {1600, 42, 32, 8}},
    {{2560, 42, 8, 32}, {1600, 42, 32, 8}}, {{4480, 64, 28, 8}, {2520, 46, 52, 2}},
};

// Word i of the packing goes to these registers.
constexpr uint32_t kPackedRegs[4] = {UPBlock_VFTG_v1::kPacked0, UPBlock_VFTG_v1::kPacked1, UPBlock_VFTG_v1::kPacked2,
                                     UPBlock_VFTG_v1::kPacked3};

}  // namespace

// Words 0-3 are the horizontal values and 4-7 the vertical ones. They are consulted only when the
// target is outside 1 to 6.
void UPBlock_VFTG_v1::set_timing_info(const uint32_t words[8]) {
    for (unsigned i = 0; i < 8; ++i) timingInfo_[i] = words[i];
    hasTimingInfo_ = true;
}

// Leaves out untouched and returns false when the generator is not running, so the caller must
// check the result before using it.
bool UPBlock_VFTG_v1::read_hw_timings(CorvaneRegisterStream* stream, Timings* out) {
    uint32_t control = stream->read(kControl);
    if (!(control & kRunning)) return false;
    // The two command bits are dropped because later writes OR in their own; a kept 0x4000 would
    // turn a control command into a timings command.
    control_ = control & ~0xC000u;
    for (unsigned i = 0; i < 4; ++i) {
        uint32_t w = stream->read(kPackedRegs[i]);
        out->h[i] = w & 0xFFFF;
        out->v[i] = w >> 16;
    }
    out->origin = kHardware;
    return true;
}

// A target from 1 to 6 wins even if timing info was given. On failure out is zeroed, so callers
// pass a copy if they need the old values.
bool UPBlock_VFTG_v1::read_default_timings(Timings* out) const {
    if (target_ >= 1 && target_ <= 6) {
        for (unsigned i = 0; i < 4; ++i)
            out->h[i] = kDefaults[target_ - 1].h[i], out->v[i] = kDefaults[target_ - 1].v[i];
        out->origin = kTunables;
        return true;
    }
    if (hasTimingInfo_) {
        for (unsigned i = 0; i < 4; ++i) out->h[i] = timingInfo_[i], out->v[i] = timingInfo_[4 + i];
        out->origin = kTimingInfo;
        return true;
    }
    *out = {};
    return false;
}

// Nothing reaches the registers here; the packed words wait for program_timings. Each holds a
// horizontal value low and a vertical one high: 2388 and 1668 give 0x06840954. Only the low 16
// bits of each value are packed, while timings_ keeps them whole.
void UPBlock_VFTG_v1::set_timings(const Timings& t) {
    if (started_) GLB_LOG("GLB WARNING: %s() called after timings were started.\n", "set_timings");
    timings_ = t;
    for (unsigned i = 0; i < 4; ++i) packed_[i] = (t.h[i] & 0xFFFF) | (t.v[i] & 0xFFFF) << 16;
    dirty_ |= kDirtyTimings;
    host_->request_refresh();
    if (listener_) listener_->timings_changed(timings_);
}

// The boot loader's context is taken at the first power-on.
bool UPBlock_VFTG_v1::init(UPPipe* pipe) {
    // Set here and not in will_power_off, so the capture happens once per init and later power
    // cycles reuse it.
    dirty_ |= kDirtyCapture;
    return UPBlock::init(pipe);
}

// Searches both register lists and gives 0 for a register in neither. context_ starts zeroed, so
// single registers skipped by a static capture also read as 0 unless filled otherwise.
uint32_t UPBlock_VFTG_v1::saved(uint32_t reg) const {
    for (unsigned i = 0; i < 6; ++i)
        if (kAlwaysSaved[i] == reg) return context_.always[i];
    for (unsigned i = 0; i < 21; ++i)
        if (kStaticSaved[i] == reg) return context_.single[i];
    return 0;
}

uint32_t UPBlock_VFTG_v1::base_subframes() const {
    // Before the capture the context holds nothing useful, so the live register is read. The count
    // is in bits 8-15: 0x100 means 1.
    if (capture_pending() && live_) return live_->read(kSubframes) >> 8 & 0xFF;
    // The static tunables carry no subframe entry: 0x100.
    return (targetPlatform_ ? 0x100 : saved(kSubframes)) >> 8 & 0xFF;
}

uint32_t UPBlock_VFTG_v1::extension() const {
    if (capture_pending() && live_) return live_->read(kExtension) & 0xFFFF;
    return extension_ & 0xFFFF;
}

bool UPBlock_VFTG_v1::set_extension(uint32_t e) {
    // Only the low 16 bits count, so 0x10002 equals a stored 2 and causes no write.
    if ((e & 0xFFFF) == extension_) return false;
    extension_ = e & 0xFFFF;
    dirty_ |= kDirtyExtension;
    return true;
}

uint16_t UPBlock_VFTG_v1::subframe_setting() const { return uint16_t(targetPlatform_ ? 1 : saved(kSubframeSetting)); }

void UPBlock_VFTG_v1::capture_context(CorvaneRegisterStream* stream) {
    context_.isStatic = stream->read(kStaticFlags) >> 13 & 1;
    for (unsigned i = 0; i < 6; ++i) context_.always[i] = stream->read(kAlwaysSaved[i]);
    for (unsigned t = 0; t < 6; ++t) {
        // Table 5, the one at 0x48200, is read even in a static context; tables 0-4 are not.
        if (context_.isStatic && t < 5) continue;
        for (unsigned k = 0; k < 32; ++k) context_.tables[t][k] = stream->read(kTables[t] + 4 * k);
    }
    if (!context_.isStatic)
        for (unsigned i = 0; i < 21; ++i) context_.single[i] = stream->read(kStaticSaved[i]);
}

// Must mirror capture_context: writing a part that was skipped there would put zeros in its
// registers.
void UPBlock_VFTG_v1::restore_context(CorvaneRegisterStream* stream) {
    for (unsigned i = 0; i < 6; ++i) put(stream, kAlwaysSaved[i], context_.always[i]);
    stream->write(kTables[5], context_.tables[5], 32);
    if (context_.isStatic) return;
    for (unsigned t = 0; t < 5; ++t) stream->write(kTables[t], context_.tables[t], 32);
    for (unsigned i = 0; i < 21; ++i) put(stream, kStaticSaved[i], context_.single[i]);
}

void UPBlock_VFTG_v1::set_pulse_pair(uint16_t a, uint32_t b) {
    pairFirst_ = a, pairSecond_ = b;
    dirty_ |= kDirtyPulsePair;
}

bool UPBlock_VFTG_v1::enable_output_pulse(CorvaneRegisterStream* stream) {
    if (!host_->has_2d_backlight()) return true;
    // Only bit 0 is added, so flags stored by configure_output_pulse survive.
    pulseSets_[0][0] |= 1;
    put(stream, kPulseSet0, pulseSets_[0][0]);
    put(stream, kControl, (control_ & ~0xC000u) | kCommandControl);
    return true;
}

uint32_t UPBlock_VFTG_v1::configure_output_pulse(CorvaneRegisterStream* stream, const PulseRequest* request) {
    if (!host_->has_2d_backlight()) return kUnsupported;
    if (!request || request->version != 1) return kBadArgument;
    // A set above 1 is accepted but ignored; this check also keeps the index below within
    // pulseSets_.
    if (request->set > 1) return kSuccess;
    uint32_t* words = pulseSets_[request->set];
    // c lands in bit 0, b in bit 1 and a in bit 2, so a = 1, b = 0, c = 1 gives 5.
    words[0] = (request->c & 1u) | (request->b & 1u) << 1 | (request->a & 1u) << 2;
    words[1] = request->position;
    words[2] = request->set == 1 ? request->width & 0xFFFF : request->width;
    if (host_->display_on()) {
        stream->write(request->set == 1 ? kPulseSet1 : kPulseSet0, words, 3);
        put(stream, kControl, control_ | kCommandControl);
    }
    return kSuccess;
}

bool UPBlock_VFTG_v1::did_boot(CorvaneRegisterStream* stream) {
    live_ = stream;
    Timings t = {};
    // Running timings are stored directly, not through set_timings: they need no rewrite or
    // refresh, and the listener is not called.
    if (read_hw_timings(stream, &t)) {
        timings_ = t;
        for (unsigned i = 0; i < 4; ++i) packed_[i] = (t.h[i] & 0xFFFF) | (t.v[i] & 0xFFFF) << 16;
        started_ = true;
    }
    bootRouting_[0] = stream->read(kRoutingA);
    bootRouting_[1] = stream->read(kRoutingB);
    subframes_ = stream->read(kSubframes);
    if (!(subframes_ >> 8 & 0xFF)) subframes_ = 0x100;
    // A kind-1 panel starts two subframes past its base rate.
    if (host_->panel_kind() == 1) {
        extension_ = 2;
        context_.always[5] = 2;
        // The register is written too, because the capture at the first power-on reads it back and
        // reloads extension_ from it.
        put(stream, kExtension, 2);
    }
    return true;
}

// The packed timings go out here: this build has no static tunables
// replay that would carry them.
bool UPBlock_VFTG_v1::program_timings(CorvaneRegisterStream* stream) {
    if (dirty_ & kDirtyPulsePair) {
        put(stream, kPulsePair, pairFirst_ | pairSecond_ << 16);
        dirty_ &= ~kDirtyPulsePair;
    }
    if (dirty_ & kDirtyTimings) {
        // The packed words go out in this register order, not index order, and the timings command
        // follows once all four are written.
        for (uint32_t reg : {kPacked3, kPacked2, kPacked0, kPacked1}) {
            for (unsigned i = 0; i < 4; ++i)
                if (kPackedRegs[i] == reg) put(stream, reg, packed_[i]);
        }
        put(stream, kControl, control_ | kCommandTimings);
        if (host_->platform_kind() == 2) {
            put(stream, kSubframeSetting, 0x10);
            // Entry 9 of the saved single registers is kSubframeSetting; updating it keeps a later
            // restore from bringing back the captured value.
            context_.single[9] = 0x10;
        }
        dirty_ &= ~kDirtyTimings;
    }
    return true;
}

bool UPBlock_VFTG_v1::set_enabled(CorvaneRegisterStream* stream, bool on) {
    if (on == enabled_) return false;
    enabled_ = on;
    if (on) {
        // Set before program_timings so that a timings command sent from there already carries
        // both bits. Turning off clears kEnable alone and leaves kPowered.
        control_ |= kEnable | kPowered;
        if (host_->has_2d_backlight()) {
            pulseSets_[1][0] |= 1;
            put(stream, kPulseSet1, pulseSets_[1][0]);
        }
        program_timings(stream);
        started_ = true;
    } else {
        control_ &= ~kEnable;
    }
    put(stream, kControl, control_ | kCommandControl);
    return true;
}

bool UPBlock_VFTG_v1::is_running(CorvaneRegisterStream* stream) const {
    return (stream->read(kControl) & kRunning) != 0;
}

bool UPBlock_VFTG_v1::did_power_on(CorvaneRegisterStream* stream) {
    UPBlock::did_power_on(stream);
    // Skipped when the display size is known, or when started timings are already set. Valid
    // timings that were never started are passed through set_timings again, which marks them for
    // writing.
    if (!sizeKnown_ && (!started_ || !timings_.set())) {
        Timings t = timings_;
        if (!t.set()) {
            if (!read_default_timings(&t)) {
                GLB_LOG("GLB %s: timings not set, none found in EDT / tunables\n", "did_power_on");
                return false;
            }
            GLB_LOG("GLB %s: timings not set; reading 'display-timing-info' from origin %u\n", "did_power_on",
                    t.origin);
        }
        set_timings(t);
    }
    if (bootArgs_) {
        put(stream, kBlankMode, 2);
        for (unsigned i = 0; i < 3; ++i) {
            uint32_t x = blankColour_ >> (16 - 8 * i) & 0xFF;
            // Widens 8 bits to 12 by repeating the top four: 0x80 becomes 0x808 and 0xFF becomes
            // 0xFFF.
            put(stream, kBlankRed + 4 * i, x << 4 | x >> 4);
        }
    } else {
        put(stream, kBlankMode, 1);
        for (unsigned i = 0; i < 3; ++i) put(stream, kBlankRed + 4 * i, 0);
    }
    dirty_ &= ~kDirtyBlank;
    put(stream, kTriggered, 0);
    uint32_t command = 0;
    if (started_) command = kCommandControl;
    else if (targetPlatform_) dirty_ |= kDirtyRestore;
    // The capture must precede the restore below, or a first power-on would write an empty context
    // over the boot values.
    if (dirty_ & kDirtyCapture) {
        capture_context(stream);
        dirty_ &= ~kDirtyCapture;
        extension_ = saved(kExtension) & 0xFFFF;
    }
    control_ |= kPowered;
    put(stream, kControl, control_ | command);
    if (dirty_ & kDirtyRestore) {
        restore_context(stream);
        dirty_ &= ~kDirtyRestore;
    }
    // Comes after the restore, which writes the captured extension to this same register.
    put(stream, kExtension, extension_ & 0xFFFF);
    dirty_ &= ~kDirtyExtension;
    if (host_->external_display()) dirty_ |= kDirtyPulsePair;
    else dirty_ &= ~kDirtyPulsePair;
    return true;
}

// Everything but the capture is written again at the next power-on.
void UPBlock_VFTG_v1::will_power_off(CorvaneRegisterStream* stream) {
    dirty_ |= kDirtyTimings | kDirtyRestore | kDirtyBlank | kDirtyExtension | kDirtyRouting | kDirtyPulse;
    // Only the register is cleared; extension_ keeps its value for the next power-on.
    put(stream, kExtension, 0);
}

// Each selector fills two 4-bit fields, itself in bits 0-11 and itself plus 4 in bits 12-23; above
// 2, both become 0xF. {0, 1, 2} gives 0x654210 and {0, 3, 2} gives 0x6F42F0.
uint32_t UPBlock_VFTG_v1::routing_fields(const uint32_t select[3]) {
    uint32_t w = 0;
    for (unsigned i = 0; i < 3; ++i) {
        const bool off = select[i] > 2;
        w |= (off ? 0xFu : select[i]) << (4 * i);
        w |= (off ? 0xFu : 4 + select[i]) << (12 + 4 * i);
    }
    return w;
}

void UPBlock_VFTG_v1::set_signal_select(uint32_t s0, uint32_t s1, uint32_t s2) {
    if (select_[0] == s0 && select_[1] == s1 && select_[2] == s2) return;
    select_[0] = s0, select_[1] = s1, select_[2] = s2;
    dirty_ |= kDirtyRouting;
}

void UPBlock_VFTG_v1::reset_signal_timing() {
    pulse_[0] = 2048, pulse_[1] = 0, pulse_[2] = 0;
    dirty_ |= kDirtyPulse;
}

uint32_t UPBlock_VFTG_v1::program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool) {
    ProgramTrace trace(kTraceId, swap);
    program_timings(stream);
    if (dirty_ & kDirtyExtension) {
        put(stream, kExtension, extension_);
        dirty_ &= ~kDirtyExtension;
    }
    // Taken before the bits are cleared below, so one control command at the end covers both
    // groups.
    const bool update = dirty_ & (kDirtyRouting | kDirtyPulse);
    if (dirty_ & kDirtyRouting) {
        const uint32_t fields = routing_fields(select_);
        // The selectors fill bits 0-23 only; the top byte keeps what did_boot read.
        const uint32_t a = fields | (bootRouting_[0] & 0xFF000000u), b = fields | (bootRouting_[1] & 0xFF000000u);
        const uint32_t words[4] = {a, b, a, b};
        stream->write(kRoutingA, words, 4);
        dirty_ &= ~kDirtyRouting;
    }
    if (dirty_ & kDirtyPulse) {
        uint32_t words[12];
        // The same three pulse words are repeated for four consecutive sets.
        for (unsigned set = 0; set < 4; ++set)
            for (unsigned k = 0; k < 3; ++k) words[3 * set + k] = pulse_[k];
        stream->write(kPulse, words, 12);
        dirty_ &= ~kDirtyPulse;
    }
    if (update) put(stream, kControl, (control_ & ~0xC000u) | kCommandControl);
    return kSuccess;
}

}  // namespace GLB
