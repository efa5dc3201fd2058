// The LTM block of generations 1 and 2: static configuration, the per-swap
// switch and the microcontroller's power, contrast, scale, modulation gain
// and the host's block type 22.
#include "display/blocks/ltm/ltm.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "display/blocks/tunables/tunables_sequences.h"
#include "display/framebuffer/m3/m3_hal.h"
#include "display/framebuffer/blockmgr/block_handler.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/object/glb_log.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {

using namespace ltm;

void put(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value) { stream->write(reg, &value, 1); }

// A run of the configuration: image words (byte offset / 4) to registers.
struct Run {
    uint32_t word, count, reg;
};
// Image words 0, 1 and 237 have no run: the low byte of word 0 selects the source, word 1 holds
// flag bits, and neither reaches the hardware. The last run covers words 502 to 506, the end of
// the 507-word image, so a longer run would read past the allocation.
constexpr Run kImageRuns[] = {
    {2, 4, 0x180200},     {6, 2, 0x180300},     {8, 1, 0x18030C},   {9, 1, 0x180308},   {10, 1, 0x180310},
    {11, 224, 0x180400},  {235, 1, 0x180780},   {236, 1, 0x180C00}, {238, 3, 0x180C04}, {241, 3, 0x180C14},
    {244, 129, 0x180D00}, {373, 128, 0x181A00}, {501, 1, 0x181C00}, {502, 5, 0x182000},
};

// A field of the host's request: its offset and element size, element
// count and mask, its image word and its word of the generated tunables.
struct Field {
    uint32_t offset, bytes, count, mask, word, generated;
    uint8_t part;  // 0 always, 1 part A, 2 part B
};
// Request offsets leave gaps for single bytes: 1184 and 1446 sit just after the part A and part B
// data and say whether that part is present. Generated word numbers trail the image ones by 10 up
// to the mode word and by 11 after it, because word 237 has no counterpart there.
constexpr Field kFields[] = {
    {12, 2, 3, 0xFFFF, 238, 227, 0},   {18, 2, 3, 0xFFFF, 241, 230, 0},      {24, 2, 129, 0xFFFF, 244, 233, 0},
    {284, 4, 224, 0xFFFFFF, 11, 1, 1}, {1180, 4, 1, 0x1FFFFFF, 235, 225, 1}, {1188, 2, 128, 0x3FF, 373, 362, 2},
    {1444, 2, 1, 0x7FF, 501, 490, 2},
};
// The mode word stays out of kFields because three request bytes pack into its low byte.
constexpr uint32_t kModeWord = 236, kModeGenerated = 226, kMirror = 1;

// Starting from zero matters for 2-byte elements: memcpy fills only the low half of v, which
// relies on a little-endian machine, as write_field does in the other direction.
uint32_t read_field(const uint8_t* r, const Field& f, uint32_t i) {
    uint32_t v = 0;
    memcpy(&v, r + f.offset + f.bytes * i, f.bytes);
    return v;
}
void write_field(uint8_t* r, const Field& f, uint32_t i, uint32_t v) {
    memcpy(r + f.offset + f.bytes * i, &v, f.bytes);
}

}  // namespace

UPBlock_PCC2DLTM_v1::~UPBlock_PCC2DLTM_v1() { ::free(image_); }

bool UPBlock_PCC2DLTM_v1::init(UPPipe* pipe) {
    UPBlock::init(pipe);
    scale_ = 1.0f;
    dirty_ = kDirtyModulation;
    mcpuOn_ = false;
    modulationGain_ = 12288;
    // A repeated init keeps the existing image and its contents. A new one starts zeroed, so runs
    // the host has not set are programmed as 0.
    if (!image_) image_ = static_cast<uint32_t*>(calloc(kImageWords, sizeof(uint32_t)));
    if (!image_) return false;
    // A non-zero low byte makes the generated tunables the configuration: write_image then skips
    // the image, and config_get and config_set work on the tunables' words instead.
    image_[0] = host_->tunables_available() ? 1 : 0;
    return true;
}

bool UPBlock_PCC2DLTM_v1::did_boot(CorvaneRegisterStream* stream) {
    clear_contrast(stream);
    if (BlockManager* manager = host_->block_manager()) {
        const PBTBlockHandler::Shape shape = {kConfigType, 0, 0, kConfigBytes, nullptr, 0, false};
        PBTBlockHandler* h = PBTBlockHandler::create(
            shape, this,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                // The handler type passes the request as const, but config_get answers by filling
                // that same buffer, hence the cast.
                return static_cast<UPBlock_PCC2DLTM_v1*>(c)->config_get(static_cast<uint8_t*>(const_cast<void*>(r)));
            },
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                return static_cast<UPBlock_PCC2DLTM_v1*>(c)->config_set(static_cast<const uint8_t*>(r));
            },
            nullptr);
        manager->add(h);
        h->release();
    }
    // Nothing is written to the configuration registers here; the bit makes the next static
    // programming or swap do it.
    dirty_ |= kDirtyConfig;
    // The mask decides which status bits handle_interrupt sees. 0x200 is the mailbox bit, and 0x80
    // is added only while PCC is active.
    irq_mask_ = host_->pcc_active() ? 0x280 : 0x200;
    return true;
}

bool UPBlock_PCC2DLTM_v1::did_power_on(CorvaneRegisterStream* stream) {
    // Forgetting the on state makes the next enabled swap see a change and write the control
    // register again, once the microcontroller runs.
    ltmOn_ = false;
    host_->powered_on();
    return UPBlock::did_power_on(stream);
}

void UPBlock_PCC2DLTM_v1::will_power_off(CorvaneRegisterStream*) {
    if (!host_->allowed()) return;
    // Each of these values is written only while its bit is set, so all four are marked here to be
    // programmed again after power returns.
    dirty_ |= kDirtyConfig | kDirtyModulation | kDirtyScale | kDirtyStrength;
}

// The tunables control word of the pipe's target in the set in use; the
// static step lets target 2 use target 1's. None for other targets.
uint32_t* UPBlock_PCC2DLTM_v1::control_word(bool staticStep) {
    uint32_t target = host_->tunables_target();
    if (staticStep && target == 2) target = 1;
    // This points into the tunables themselves, not at a copy. Bits a static step sets through it
    // therefore stay set, and program_swap picks them up when it reads the same target and set.
    uint32_t* image = tunables::ltm_image(target, host_->tunables_set());
    return image;  // word 0 programs 0x180010
}

bool UPBlock_PCC2DLTM_v1::soft_reset(CorvaneRegisterStream* stream) {
    put(stream, kSoftReset, 1);
    uint32_t v = stream->read(kSoftReset);
    // Bit 0 reads as 1 while the reset runs. It is read up to 17 times, 1 ms apart, and the sleep
    // after the last read ends in the timeout.
    for (int waits = 1; v & 1; ++waits) {
        host_->sleep_ms(1);
        if (waits == 17) {
            GLB_LOG("%s: SoftReset timed out\n",
                    generated() ? "bool GLB::UPBlock_PCC2DLTM_v4::soft_reset(GLB::CorvaneRegisterStream *)"
                                : "bool GLB::UPBlock_PCC2DLTM_v1::soft_reset(GLB::CorvaneRegisterStream *)");
            return false;
        }
        v = stream->read(kSoftReset);
    }
    return true;
}

void UPBlock_PCC2DLTM_v1::write_image(CorvaneRegisterStream* stream) {
    if (image_[0] & 0xFF) return;
    for (const Run& r : kImageRuns) stream->write(r.reg, image_ + r.word, r.count);
}

// The static steps both versions share; false when programming ends there,
// with *ok what the caller returns.
bool UPBlock_PCC2DLTM_v1::static_prologue(CorvaneRegisterStream* stream, bool fromBootLoader, bool* ok) {
    *ok = true;
    // Not being allowed counts as success: *ok is already true, and the caller returns it without
    // touching the hardware.
    if (!host_->allowed()) return false;
    if (fromBootLoader) {
        // After a boot loader the software state is taken from the hardware: control bit 0 for the
        // function, power state 2 for a running microcontroller. If the function is already on,
        // programming stops before the reset, which would disturb it. A pending kDirtyConfig
        // survives, so the next allowed swap writes the configuration.
        ltmOn_ = stream->read(kControl) & 1;
        if (host_->power_state(stream) == 2) mcpuOn_ = true;
        if (ltmOn_) return false;
    }
    if (host_->system_type() != 2 && !soft_reset(stream)) return *ok = false;
    // Old interrupt status is acknowledged by writing ones, then the enables are cleared, so the
    // block leaves the prologue with its sources off.
    put(stream, kIrqStatus, 0xFFFFFFFF);
    put(stream, kIrqEnable, 0);
    put(stream, 0x18011C, 0xFFFFFFFF);
    put(stream, 0x180120, 0);
    put(stream, 0x180104, 1);
    put(stream, 0x180108, 0);
    if (dirty_ & kDirtyConfig) {
        write_image(stream);
        dirty_ &= uint8_t(~kDirtyConfig);
    }
    put(stream, kWord18, 0x20000000);
    put(stream, kWord38, 4);
    return true;
}

bool UPBlock_PCC2DLTM_v1::did_program_static(CorvaneRegisterStream* stream, bool fromBootLoader) {
    if (bool ok; !static_prologue(stream, fromBootLoader, &ok)) return ok;
    // The bits go into the tunables word as well as the register, so the control writes of later
    // swaps keep them. Bit 0, the on switch, is not added here; program_swap controls it.
    if (uint32_t* word = control_word(true)) {
        *word |= 6;
        put(stream, kControl, *word);
    }
    per_swap(stream, 0, 0, false);
    return true;
}

uint32_t UPBlock_PCC2DLTM_v1::strength_value() {
    const uint32_t strength = host_->property(18);  // GLBContrastEnhancerStrength, 16.16
    // Maps 0 to 4096 and 1.0 (0x10000) to 65535; 0.5 gives 4096 + 30719 = 34815. The 64-bit
    // product keeps strengths above 1.0 from wrapping before the shift.
    return 4096 + uint32_t((uint64_t(strength) * 61439) >> 16);
}

void UPBlock_PCC2DLTM_v1::per_swap(CorvaneRegisterStream* stream, uint32_t request, uint32_t suppress, bool forceOff) {
    const bool strengthOn = host_->enabled_for_swap();
    bool modulation = false;
    if (!generated() && host_->dynamic_enabled() && !forceOff && !host_->display_active()) {
        // Property 3 picks the mode: 1 forces modulation on, 2 follows the request if property 2
        // is set, and anything else leaves it off. In mode 2, request 5 with suppress 4 leaves bit
        // 0 and turns it on; suppress 5 leaves nothing and keeps it off.
        const uint32_t force = host_->property(3);
        if (force == 2) modulation = host_->property(2) ? (request & ~suppress) != 0 : false;
        else if (force == 1) modulation = true;
    }
    // Marking only on a change limits the register write to transitions, apart from marks made
    // elsewhere.
    if (modulation != modulationOn_) {
        modulationOn_ = modulation;
        dirty_ |= kDirtyModulation;
    }
    // While the byte behind scaleLock_ is non-zero the scale write is put off, not lost:
    // kDirtyScale stays set until a swap finds the lock open.
    if (!scaleLock_ || !*scaleLock_) program_scale(stream);
    if (dirty_ & kDirtyStrength) {
        const uint32_t strength = host_->property(18);
        const uint32_t value = generated() ? strength_value() : 4096 + uint32_t((strength * 61439u) >> 16);
        // 4096 is the neutral value, the same one strength 0 gives. A change of enabled_for_swap
        // alone does not reach this line; kDirtyStrength has to be marked too.
        put(stream, kStrength, strengthOn ? value & 0xFFFF : 4096);
        dirty_ &= uint8_t(~kDirtyStrength);
    }
    if (!generated() && (dirty_ & kDirtyModulation)) {
        put(stream, kModulation, modulationOn_ ? modulationGain_ : 4096);
        dirty_ &= uint8_t(~kDirtyModulation);
    }
}

void UPBlock_PCC2DLTM_v1::program_scale(CorvaneRegisterStream* stream) {
    if (!(dirty_ & kDirtyScale)) return;
    const float v = scale_ * 4096.0f;
    // The register takes 4096 for 1.0, limited to 4096 through 65535: 1.5 gives 6144, 0.5 gives
    // 4096, 20.0 gives 65535. The v != v test catches NaN, and the limits come before the cast
    // because converting an out-of-range float to an integer is undefined.
    put(stream, kScale, v != v || v < 4096.0f ? 4096 : v > 65535.0f ? 65535 : uint32_t(v));
    dirty_ &= uint8_t(~kDirtyScale);
}

void UPBlock_PCC2DLTM_v1::clear_contrast(CorvaneRegisterStream* stream) { put(stream, kContrast, 0); }

void UPBlock_PCC2DLTM_v1::program_contrast(CorvaneRegisterStream* stream) {
    // Outside normal mode the register keeps its last value. The virtual strength_value lets
    // version 4 apply its extra factor here.
    if (host_->normal_mode()) put(stream, kContrast, strength_value());
}

uint32_t UPBlock_PCC2DLTM_v1::program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, uint32_t request,
                                           uint32_t suppress, bool forceOff) {
    ProgramTrace trace(kTraceId, swap);
    if (!host_->allowed()) return 0;
    const bool on = host_->enabled();
    // The configuration is written even while the function is off, whereas per_swap's values wait,
    // still marked dirty, for a swap with it on.
    if (dirty_ & kDirtyConfig) {
        write_image(stream);
        dirty_ &= uint8_t(~kDirtyConfig);
    }
    if (on) per_swap(stream, request, suppress, forceOff);
    // The function goes off first (below); a later swap finds it off and
    // powers the microcontroller down once the hardware is idle.
    if (!on && !ltmOn_) {
        // This test must come before the switch below. The swap that turns the function off still
        // has ltmOn_ true here, so power-down is left to a later swap. That one reads the busy
        // bit, and while it is set asks for another refresh to look again.
        if (mcpuOn_) {
            if (!(stream->read(kStatus) & 1)) {
                // A failure is only logged for version 1, which carries on with the swap; version
                // 4 refuses the swap.
                if (mcpu_power_or_log(stream, false, swap_name()) && generated()) return kRefused;
            } else {
                _ziv_ktr_record(0x31800214, 1, 2u);
                host_->schedule_refresh();
            }
        }
    }
    if (mcpuOn_ && on != ltmOn_) {
        const uint32_t* word = control_word(false);
        // Bit 0 is replaced whatever the stored word holds. Without a tunables word the default
        // gives 0x805 for on and 0x804 for off.
        put(stream, kControl, ((word ? *word : kDefaultControl) & ~1u) | (on ? 1 : 0));
        ltmOn_ = on;
        if (!on) {
            _ziv_ktr_record(0x31800214, 1, 2u);
            host_->schedule_refresh();
        }
    } else if (on && !mcpuOn_ && host_->pcc_live()) {
        // Turning on takes two swaps: this one starts the microcontroller, and the refresh brings
        // another that finds mcpuOn_ set and writes the control register above.
        if (mcpu_power_or_log(stream, true, swap_name()) && generated()) return kRefused;
        _ziv_ktr_record(0x31800214, 1, 2u);
        host_->schedule_refresh();
    }
    if (flags_ & kProgramAll) {
        put(stream, kEnable, (flags_ & kOverride) ? 1 : 0);
        flags_ &= uint8_t(~kProgramAll);
    }
    return 0;
}

uint32_t UPBlock_PCC2DLTM_v1::mcpu_power_or_log(CorvaneRegisterStream* stream, bool on, const char* name) {
    const uint32_t status = set_mcpu_power(stream, on);
    if (status) GLB_LOG("%s: set_mcpu_power failed with 0x%x\n", name, status);
    return status;
}

void UPBlock_PCC2DLTM_v1::did_black_frame(CorvaneRegisterStream* stream) {
    if (!host_->allowed()) return;
    put(stream, kControl, 0);
    put(stream, kStatus, 0);
    if (uint32_t status = set_mcpu_power(stream, false))
        GLB_LOG("%s: set_mcpu_power failed with 0x%x\n",
                "virtual void GLB::UPBlock_PCC2DLTM_v1::did_black_frame(GLB::CorvaneRegisterStream *)", status);
}

uint32_t UPBlock_PCC2DLTM_v1::set_mcpu_power(CorvaneRegisterStream* stream, bool on) {
    if (on) {
        constexpr const char* kName =
            "GLBStatus GLB::UPBlock_PCC2DLTM_v1::set_mcpu_power(GLB::CorvaneRegisterStream *, bool)";
        host_->set_power_state(stream, 1);
        GLB_LOG("%s Loading M3 Hal\n", kName);
        // On failure the core stays in state 1 with the mailbox closed and mcpuOn_ unchanged, so a
        // later swap can try again.
        if (uint32_t status = host_->program_mems(stream)) {
            GLB_LOG("%s: program_mems failed with 0x%x\n", kName, status);
            return status;
        }
        // The mailbox opens before state 2 starts the core, so its first message finds a listener.
        // Powering off goes the other way round: core first, then mailbox.
        host_->set_mailbox(true);
        host_->set_power_state(stream, 2);
    } else {
        host_->set_power_state(stream, 0);
        host_->set_mailbox(false);
    }
    mcpuOn_ = on;
    return 0;
}

// ---- block type 22 ----

uint32_t UPBlock_PCC2DLTM_v1::config_get(uint8_t* r) {
    const bool generated = image_[0] & 0xFF;
    const uint32_t* words = generated ? tunables::ltm_image(host_->tunables_target(), host_->tunables_set()) : image_;
    // Without tunables for the target the mode and table fields keep whatever the caller's buffer
    // held; version, gain where there is one, and scale are still filled in.
    if (words) {
        // A mode of 0xAE, for example, splits into 21 (bits 3 to 7), 2 (bits 0 and 1) and 1 (bit
        // 2).
        const uint32_t mode = words[generated ? kModeGenerated : kModeWord];
        r[8] = uint8_t(mode >> 3 & 0x1F), r[9] = uint8_t(mode & 3), r[10] = uint8_t(mode >> 2 & 1);
        for (const Field& f : kFields)
            for (uint32_t i = 0; i < f.count; ++i)
                write_field(r, f, i, words[(generated ? f.generated : f.word) + i] & f.mask);
        if (!generated) r[1184] = (image_[kMirror] >> 7) & 1, r[1446] = (image_[kMirror] >> 2) & 1;
    }
    const uint32_t version = 1;
    memcpy(r, &version, 4);
    const uint16_t gain = uint16_t(modulationGain_), scale = uint16_t(uint32_t(scale_ * 4096.0f));
    if (has_modulation()) memcpy(r + 1448, &gain, 2);
    memcpy(r + 1450, &scale, 2);
    return 0;
}

uint32_t UPBlock_PCC2DLTM_v1::config_set(const uint8_t* r) {
    uint32_t version;
    memcpy(&version, r, 4);
    if (version != 1) return kBadArgument;
    const bool generated = image_[0] & 0xFF;
    uint32_t* words = generated ? tunables::ltm_image(host_->tunables_target(), host_->tunables_set()) : image_;
    if (words) {
        uint32_t& mode = words[generated ? kModeGenerated : kModeWord];
        // The inverse of config_get's split: 21, 2 and 1 give 168 + 2 + 4 = 0xAE. The upper 24
        // bits of the word are kept.
        mode = (mode & ~0xFFu) | (r[8] & 0x1Fu) << 3 | (r[9] & 3u) | (r[10] & 1u) << 2;
        for (const Field& f : kFields) {
            // An absent part leaves its words as they were, so a host can update the rest without
            // resending the large tables.
            if ((f.part == 1 && !r[1184]) || (f.part == 2 && !r[1446])) continue;
            for (uint32_t i = 0; i < f.count; ++i) {
                uint32_t& w = words[(generated ? f.generated : f.word) + i];
                w = (w & ~f.mask) | (read_field(r, f, i) & f.mask);
            }
        }
        if (!generated) {
            uint32_t& mirror = image_[kMirror];
            // Part flags are only ever set here, so config_get goes on reporting a part once it
            // has been supplied. Bit 6 follows its request byte both ways.
            if (r[1184]) mirror |= 0x180;
            if (r[1446]) mirror |= 0x4;
            mirror = (mirror & ~0x40u) | (r[1452] ? 0x40u : 0);
        }
    }
    uint16_t gain, scale;
    memcpy(&gain, r + 1448, 2);
    memcpy(&scale, r + 1450, 2);
    // 4096 is also the value per_swap writes with modulation off, so a gain below it is raised to
    // it.
    if (has_modulation()) modulationGain_ = gain <= 4096 ? 4096 : gain;
    scale_ = float(scale) / 4096.0f;
    dirty_ |= kDirtyConfig | kDirtyModulation;
    return 0;
}

// ---- version 4 ----

bool UPBlock_PCC2DLTM_v4::init(UPPipe* pipe) {
    UPBlock_PCC2DLTM_v1::init(pipe);
    // Drops the modulation mark set by the base init, as per_swap never writes that register for
    // this version.
    dirty_ = 0;
    image_[0] = 1;  // the generated tunables are the configuration
    return true;
}

bool UPBlock_PCC2DLTM_v4::did_boot(CorvaneRegisterStream* stream) {
    UPBlock_PCC2DLTM_v1::did_boot(stream);
    irq_mask_ = 0x200;
    return true;
}

void UPBlock_PCC2DLTM_v4::write_image(CorvaneRegisterStream* stream) {
    StreamRegisterWriter w(stream);
    replay_ltm_tunables(w, host_->tunables_target(), host_->tunables_set());
}

uint32_t UPBlock_PCC2DLTM_v4::strength_value() {
    // Both properties are 16.16 and multiply: 1.0 and 0.5 give 32768, so the result is 4096 +
    // 30719 = 34815.
    const float s = float(host_->property(18)) / 65536.0f * (float(host_->property(125)) / 65536.0f);
    const double fixed = double(s) * 65536.0;
    // The range test keeps the conversion to an integer defined; anything outside it counts as
    // strength 0.
    const uint64_t v = fixed > 0 && fixed < 1.8e19 ? uint64_t(fixed) : 0;
    return uint32_t(4096 + ((v * 61439) >> 16));
}

bool UPBlock_PCC2DLTM_v4::did_program_static(CorvaneRegisterStream* stream, bool fromBootLoader) {
    if (bool ok; !static_prologue(stream, fromBootLoader, &ok)) return ok;
    // Only the tunables word changes here. The register gets the bit when program_swap next
    // switches the function.
    if (uint32_t* word = control_word(false)) *word |= 4;
    per_swap(stream, 0, 0, false);
    // A failed start is logged but does not fail static programming; mcpuOn_ stays false, and an
    // enabled swap with PCC live tries again.
    mcpu_power_or_log(stream, true,
                      "virtual bool GLB::UPBlock_PCC2DLTM_v4::did_program_static(GLB::CorvaneRegisterStream *, bool)");
    return true;
}

void UPBlock_PCC2DLTM_v4::will_power_off(CorvaneRegisterStream*) {
    if (!host_->allowed()) return;
    dirty_ |= kDirtyConfig | kDirtyModulation | kDirtyScale | kDirtyStrength;
}

void UPBlock_PCC2DLTM_v4::did_black_frame(CorvaneRegisterStream* stream) {
    if (!host_->allowed()) return;
    // The microcontroller stops before the registers are cleared, the reverse of version 1's
    // order.
    mcpu_power_or_log(stream, false,
                      "virtual void GLB::UPBlock_PCC2DLTM_v4::did_black_frame(GLB::CorvaneRegisterStream *)");
    put(stream, kControl, 0);
    put(stream, kStatus, 0);
}

// The microcontroller's parameter block, for the targets whose tunables
// carry it, between loading and starting it.
uint32_t UPBlock_PCC2DLTM_v4::set_mcpu_power(CorvaneRegisterStream* stream, bool on) {
    if (!on) return UPBlock_PCC2DLTM_v1::set_mcpu_power(stream, false);
    constexpr const char* kName =
        "GLBStatus GLB::UPBlock_PCC2DLTM_v4::set_mcpu_power(GLB::CorvaneRegisterStream *, bool)";
    host_->set_power_state(stream, 1);
    GLB_LOG("%s Loading M3 Hal\n", kName);
    if (uint32_t status = host_->program_mems(stream)) {
        GLB_LOG("%s: program_mems failed with 0x%x\n", kName, status);
        return status;
    }
    const uint32_t target = host_->tunables_target();
    if (target == 3 || target == 8) {
        StreamRegisterWriter w(stream);
        for (uint32_t i = 0; i < 64; ++i) w.write(0x1BDAAC + 4 * i, 0);
        w.write(0x1BDBBC, 0x400000);
        w.write(0x1BD9A8, 83886);
        w.write(0x1BDBC0, 0x2000000);
        w.write(0x1BDBD0, 16);
        w.write(0x1BDBB8, 0x400000);
        // A 64-entry curve in fixed point with 4194304 as 1.0. It starts at exactly 1.0, passes
        // about 1.57 at entry 32 and ends just under 1.7, rising fastest at the start. It fills
        // the words right up to the table zeroed above.
        for (uint32_t i = 0; i < 64; ++i)
            w.write(0x1BD9AC + 4 * i, uint32_t(llround(4194304.0 * (1 + 0.7 * pow(i / 64.0, 0.3)))));
        w.write(0x1BDBB0, 64);
        w.write(0x1BDBB4, 5);
        w.write(0x1BDBC8, 0x10000);
        w.write(0x1BDBC4, 62259);
    }
    host_->set_mailbox(true);
    host_->set_power_state(stream, 2);
    mcpuOn_ = true;
    return 0;
}

bool UPBlock_PCC2DLTM_v1::handle_interrupt(CorvaneRegisterStream* stream) {
    constexpr uint32_t kMailboxBit = 0x200;
    const uint32_t status = irq_mask_ & stream->read(kIrqStatus);
    // Only the bits read and enabled are written back, so an interrupt raised after the read is
    // not acknowledged unseen.
    if (status & kMailboxBit) host_->mailbox_interrupt();
    // At once: queued for the register-DMA engine, the line would stay up.
    if (status)
        CorvaneRegisterStream::shadow_write(stream->window, stream->observer, stream->baseOffset + kIrqStatus, &status,
                                            1, 1);
    // The result covers bits still pending from earlier interrupts too. With nothing pending,
    // status 0x280 leaves 0x80 and returns true, while 0x200 alone returns false because the
    // mailbox has already been handled. The atomic OR keeps a concurrent clear of pending_ from
    // losing bits.
    return __atomic_or_fetch(&pending_, status & ~kMailboxBit, __ATOMIC_ACQ_REL) != 0;
}

}  // namespace GLB
