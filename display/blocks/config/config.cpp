/*
 * Keeps the pipe's configuration registers and their copy in shadow_ in step across boot, power
 * cycles and swaps. init allocates the copy and reads the boot arguments, so it has to run before
 * did_boot, which fills the copy from the hardware. Later changes edit shadow_ or a plain field
 * and set a bit in dirty_; program_swap writes what is marked and clears the bit. did_power_on
 * writes the copy back, together with the debug options. The timing pair stands outside the copy
 * and has its own dirty bit, which program_swap does not handle.
 */
#include "display/blocks/config/config.h"

#include <stdio.h>
#include <stdlib.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/pipeline/platform/platform_helpers.h"
#include "display/runtime/startup/boot_args.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {

constexpr RuntimeProperty kQoSDebug = 61;

// Shadow word i programs kRegisters[i].
constexpr uint32_t kRegisters[UPBlock_Config::kShadowWords] = {
    0x46044, 0x46094, 0x46088, 0x460E0, 0x460E4, 0x46124, 0x4615C, 0x461C4, 0x461C8, 0x461CC, 0x461D4, 0x461DC,
    0x461E0, 0x461E4, 0x461E8, 0x461EC, 0x461F0, 0x46258, 0x4625C, 0x46260, 0x46318, 0x4631C, 0x46338, 0x4633C,
    0x46340, 0x46344, 0x46348, 0x4634C, 0x46350, 0x46358, 0x46360, 0x46364, 0x46368, 0x462D8, 0x462DC, 0x462E0,
    0x462AC, 0x462E4, 0x462E8, 0x462EC, 0x46378, 0x462BC, 0x462C0, 0x462C4, 0x462B0, 0x462B4, 0x462B8, 0x462D4,
    0x462F0, 0x462F4, 0x462F8, 0x462C8, 0x462CC, 0x462D0, 0x46380, 0x4637C, 0x4636C, 0x46270, 0x46274, 0x46284,
    0x46288, 0x46294, 0x46298, 0x4629C, 0x462A0, 0x4639C, 0x463A0, 0x463A4, 0x46390, 0x46394, 0x46398,
};

// A missing argument and one given as 0 read the same, so for each option zero means off.
uint32_t arg_u32(const char* name) {
    uint32_t v = 0;
    return parse_boot_arg(name, &v, sizeof v) ? v : 0;
}

// One source of a PIO trace configuration: the device tree or the boot
// arguments. Answers whether any name was found.
template <typename Ctl, typename Wide>
bool gather(UPBlock_Config::PioTrace* t, Ctl ctl, Wide wide) {
    *t = {};
    bool found = ctl("glb_piotr_ctl", &t->ctl);
    uint64_t v = 0;
    if (wide("glb_piotr_f_all", &v)) {
        found = true;
        // The shared value and the per-index ones are combined by OR, not replaced:
        // glb_piotr_f_all=0xF0 with glb_piotr_f2=0x0F gives filter[2] = 0xFF and 0xF0 in the other
        // three.
        for (uint64_t& f : t->filter) f |= v;
    }
    if (wide("glb_piotr_m_all", &v)) {
        found = true;
        for (uint64_t& m : t->mask) m |= v;
    }
    char name[16];
    for (unsigned i = 0; i < 4; ++i) {
        snprintf(name, sizeof name, "glb_piotr_f%u", i);
        if (wide(name, &v)) found = true, t->filter[i] |= v;
        snprintf(name, sizeof name, "glb_piotr_m%u", i);
        if (wide(name, &v)) found = true, t->mask[i] |= v;
    }
    // A name that is present with the value 0 still counts as found, so such a source can select
    // an all-zero configuration.
    return found;
}

}  // namespace

UPBlock_Config::~UPBlock_Config() { free(shadow_); }

// The position in kRegisters is part of the contract: other methods pick words by literal index
// (0, 1, 6, 10, 11, 16), and the first 57 entries form the base set. Inserting or reordering
// entries would redirect those writes; word 6, for instance, must stay 0x4615C. An index of 71 or
// more answers 0.
uint32_t UPBlock_Config::shadow_register(unsigned word) { return word < kShadowWords ? kRegisters[word] : 0; }

bool UPBlock_Config::init(UPPipe* pipe) {
    UPBlock::init(pipe);
    timingA_ = timingB_ = 0;
    bootArgs_ = bootArgsAllowed();
    gateOnUnderrun_ = false;
    gateOnIntr_ = outFifoThresh_ = oclaProfile_ = 0;
    if (bootArgs_) {
        gateOnUnderrun_ = arg_u32("glb_gate_on_underrun") != 0;
        gateOnIntr_ = arg_u32("glb_gate_on_intr");
        outFifoThresh_ = arg_u32("glb_out_fifo_thresh");
        oclaProfile_ = arg_u32("glb_ocla_profile");
    }
    pio_ = {};
    pioSet_ = false;
    extendedShadow_ = false;
    // A repeated init keeps the array and its contents; only the first allocation starts zeroed. A
    // failed allocation makes init answer false.
    if (!shadow_) shadow_ = static_cast<uint32_t*>(calloc(kShadowWords, sizeof *shadow_));
    dirty_ &= uint8_t(~(kDirty4615C | kDirtyGroup));
    return shadow_ != nullptr;
}

// The device tree is read first and the boot arguments second. gather clears its target, so the
// sources are never merged: a single boot argument drops the whole device tree configuration, its
// control word included.
void UPBlock_Config::find_pio_trace() {
    PioTrace t;
    auto treeCtl = [this](const char* name, uint32_t* out) { return host_->property_u32_array(name, 1, out); };
    auto treeWide = [this](const char* name, uint64_t* out) {
        // The property holds two cells, low word first: {0x1, 0x2} becomes 0x200000001.
        uint32_t w[2] = {};
        if (!host_->property_u32_array(name, 2, w)) return false;
        *out = uint64_t(w[1]) << 32 | w[0];
        return true;
    };
    if (gather(&t, treeCtl, treeWide)) {
        pio_ = t;
        GLB_LOG("GLB: found EDT PIO trace configuration\n");
        pioSet_ = true;
    }
    auto argCtl = [](const char* name, uint32_t* out) { return parse_boot_arg(name, out, 4); };
    auto argWide = [](const char* name, uint64_t* out) { return parse_boot_arg(name, out, 8); };
    if (gather(&t, argCtl, argWide)) {
        pio_ = t;
        GLB_LOG("GLB: found boot-arg PIO trace configuration\n");
        pioSet_ = true;
    }
    if (!pioSet_) return;
    // A profile of 2 or more wins over the trace. pio_ keeps its values, but with pioSet_ false
    // did_power_on does not program them. Otherwise a requested trace forces the profile to 1.
    if (oclaProfile_ >= 2) {
        pioSet_ = false;
        GLB_LOG("GLB: ignoring PIO trace config because an OCLA profile is used\n");
        return;
    }
    oclaProfile_ = 1;
    GLB_LOG("%sCTRL: 0x%x\n", "\t", pio_.ctl);
    for (unsigned i = 0; i < 4; ++i) GLB_LOG("%sFILTER[%u]: 0x%llx\n", "\t", i, (unsigned long long)pio_.filter[i]);
    for (unsigned i = 0; i < 4; ++i) GLB_LOG("%sMASK[%u]: 0x%llx\n", "\t", i, (unsigned long long)pio_.mask[i]);
}

bool UPBlock_Config::did_boot(CorvaneRegisterStream* stream) {
    if (bootArgs_) find_pio_trace();
    extendedShadow_ = true;
    for (unsigned i = 0; i < kShadowWords; ++i) shadow_[i] = stream->read(kRegisters[i]);
    // Only the copy changes here; the dirty bit set below carries the cleared bits 0, 1 and 17 to
    // the register at the next swap.
    shadow_[0] &= ~(1u << 0 | 1u << 1 | 1u << 17);
    const bool latency = host_->host_linked() && host_->latency_mode();
    shadow_[6] = (shadow_[6] & ~1u) | uint32_t(latency);
    dirty_ |= kDirty46044;
    if (stream->read(kTimingB) != kTimingReset) return true;
    // The timing word is still at its reset value: the pipe's pair goes in.
    if (!timingA_ || !timingB_) host_->fill_timing_pair(&timingA_, &timingB_);
    // A pipe that cannot give its pair leaves the reset word rather than
    // stop the timing with a zero.
    if (timingA_ && timingB_) {
        // The first value fills the high half and the second the low half: 0x30 and 0x28 give
        // 0x300028. Both timing registers receive the same word.
        const uint32_t word = timingA_ << 16 | (timingB_ & 0xFFFF);
        put(stream, kTimingB, word);
        put(stream, kTimingA, word);
        dirty_ &= uint8_t(~kDirtyTiming);
    }
    return true;
}

bool UPBlock_Config::did_power_on(CorvaneRegisterStream* stream) {
    UPBlock::did_power_on(stream);
    if (!host_->static_condition()) {
        program_timing_word(stream);
        // The loop starts at 2 because word 1 follows separately and word 0 is not restored here:
        // will_power_off marks it dirty, so the next swap writes it.
        for (unsigned i = 2; i < kBaseShadowWords; ++i) put(stream, kRegisters[i], shadow_[i]);
        put(stream, kRegisters[1], shadow_[1]);
        // False until did_boot has run; until then the words from 57 up are left alone.
        if (extendedShadow_)
            for (unsigned i = kBaseShadowWords; i < kShadowWords; ++i) put(stream, kRegisters[i], shadow_[i]);
    }
    if (bootArgs_) {
        put(stream, kLatencyStats0, latencyStats_);
        put(stream, kLatencyStats1, latencyStats_);
    }
    if (gateOnUnderrun_) put(stream, kGating, 0x10001);
    if (gateOnIntr_) {
        put(stream, kGating, 0x10002);
        put(stream, kIntrGating, gateOnIntr_);
    }
    if (outFifoThresh_) put(stream, kOutFifo, outFifoThresh_ & 0xFFFFF);
    if (bootArgs_ && pioSet_) program_pio_trace(stream);
    return true;
}

// A half-zero value is still written whole; a zero one not at all.
void UPBlock_Config::program_pio_trace(CorvaneRegisterStream* stream) {
    // Each 64-bit entry is split over two register banks with a stride of 4, so mask 2 goes to
    // 0x46230 (high) and 0x46220 (low). The control word is written last, once masks and filters
    // are in place.
    for (unsigned i = 0; i < 4; ++i)
        if (pio_.mask[i]) {
            put(stream, kPioMaskHi + 4 * i, uint32_t(pio_.mask[i] >> 32));
            put(stream, kPioMaskLo + 4 * i, uint32_t(pio_.mask[i]));
        }
    for (unsigned i = 0; i < 4; ++i)
        if (pio_.filter[i]) {
            put(stream, kPioFilterHi + 4 * i, uint32_t(pio_.filter[i] >> 32));
            put(stream, kPioFilterLo + 4 * i, uint32_t(pio_.filter[i]));
        }
    if (pio_.ctl) put(stream, kPioCtl, pio_.ctl);
}

uint32_t UPBlock_Config::program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool) {
    ProgramTrace trace(kTraceId, swap);
    if (dirty_ & kDirty46044) {
        put(stream, kRegisters[0], shadow_[0]);
        dirty_ &= uint8_t(~kDirty46044);
    }
    if (dirty_ & kDirtyQos) {
        // Bits 1 and 2 both take the switch and bit 3 is set in either case: a word of 0x101
        // becomes 0x10F when on and 0x109 when off. The result is stored in the copy, so
        // is_qos_enabled and the next power-on see it.
        const uint32_t v = qosDebug_ ? 1 : latencyStats_;
        shadow_[1] = (shadow_[1] & ~0xEu) | v << 1 | v << 2 | 8;
        put(stream, kRegisters[1], shadow_[1]);
        dirty_ &= uint8_t(~kDirtyQos);
    }
    if (dirty_ & kDirty4615C) {
        put(stream, kRegisters[6], shadow_[6]);
        dirty_ &= uint8_t(~kDirty4615C);
    }
    if (flags_ & kProgramAll) {
        put(stream, kEnable, flags_ >> 1 & 1);
        flags_ &= uint8_t(~kProgramAll);
    }
    if (dirty_ & kDirtyGroup) {
        put(stream, kRegisters[10], shadow_[10] | 0x40);
        put(stream, kRegisters[11], shadow_[11] | 1);
        // The low byte is replaced, not merged: 0x12FF goes out as 0x1226.
        put(stream, kRegisters[16], (shadow_[16] & ~0xFFu) | 38);
        dirty_ &= uint8_t(~kDirtyGroup);
    }
    return 0;
}

// out[0] comes from the last register and holds 20 bits; trace_latency puts it back at the end
// when recording.
bool UPBlock_Config::read_status_words(CorvaneRegisterStream* stream, uint32_t out[4]) {
    out[1] = stream->read(0x460B8);
    out[2] = stream->read(0x460BC);
    out[3] = stream->read(0x460C0);
    out[0] = stream->read(0x460C4) & 0xFFFFF;
    return true;
}

// Nothing is written here. The pair waits for program_timing_word, and an unchanged pair does not
// mark it again.
void UPBlock_Config::set_timing_pair(uint32_t a, uint32_t b) {
    if (a == timingA_ && b == timingB_) return;
    timingA_ = a, timingB_ = b;
    dirty_ |= kDirtyTiming;
}

void UPBlock_Config::program_timing_word(CorvaneRegisterStream* stream) {
    // With either half zero the dirty bit stays set, so a later call can still write the pair once
    // it is complete.
    if (!(dirty_ & kDirtyTiming) || !timingA_ || !timingB_) return;
    const uint32_t word = timingA_ << 16 | (timingB_ & 0xFFFF);
    if (host_->may_write_directly()) {
        CorvaneRegisterStream::shadow_write(stream->window, stream->observer, kTimingB, &word, 1, 4);
        CorvaneRegisterStream::shadow_write(stream->window, stream->observer, kTimingA, &word, 1, 4);
    } else {
        put(stream, kTimingB, word);
        put(stream, kTimingA, word);
    }
    dirty_ &= uint8_t(~kDirtyTiming);
}

void UPBlock_Config::trace_latency(CorvaneRegisterStream* stream) {
    if (!latencyStats_) return;
    auto r = [stream](uint32_t reg) { return stream->read(reg); };
    _ziv_ktr_record(kTraceLatency[0], 2, r(0x46154) & 0xFFFF, r(0x46158) & 0xFFFF);
    uint32_t s[4];
    read_status_words(stream, s);
    _ziv_ktr_record(kTraceLatency[1], 4, s[1], s[2], s[3], s[0]);
    _ziv_ktr_record(kTraceLatency[2], 4, r(0x460D4), r(0x460D8), r(0x460DC), r(0x46180) & 0xFFFF);
    _ziv_ktr_record(kTraceLatency[3], 1, r(0x46184) & 0xFFFF);
    _ziv_ktr_record(kTraceLatency[4], 1, r(0x4617C) & 0xFFFF);
}

// The flag goes into both the static tunables word and the copy, so neither brings back the old
// bit 0 when it is written. The result tells whether the host has generated tunables, not whether
// the update worked.
bool UPBlock_Config::apply_latency_flag() {
    const uint32_t v = host_->latency_mode();
    dirty_ |= kDirty4615C;
    if (uint32_t* word = host_->static_tunables_4615c()) *word = (*word & ~1u) | v;
    if (shadow_) shadow_[6] = (shadow_[6] & ~1u) | v;
    return host_->generated_tunables();
}

void UPBlock_Config::add_runtime_properties(PropMgr& manager) {
    // The starting value is bit 2 of word 1, one of the two bits program_swap sets from this
    // switch. Before did_boot the copy holds no hardware value to take it from.
    qosDebug_ = shadow_ ? shadow_[1] >> 2 & 1 : 0;
    manager.addTypedProp<kUInt32>(
        kQoSDebug, qosDebug_,
        // Off as well as on: the QoS word goes back to the latency flag.
        [](void* p, PropBase* property, const PropBase::Args* args, void*) -> uint32_t {
            // Calls that do not report a change are ignored, so they neither mark the QoS word nor
            // ask for a refresh.
            if (!args || !args->changed) return 0u;
            auto* self = static_cast<UPBlock_Config*>(p);
            self->qosDebug_ = property->value();
            self->dirty_ |= kDirtyQos;
            self->host_->request_refresh();
            return 0u;
        },
        this, nullptr);
}

}  // namespace GLB
