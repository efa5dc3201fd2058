// The BRC stage: its enable decision and runtime switch, power-on replay,
// table programming, PSF buffer and bandwidth.
#include "display/blocks/brc/brc.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "display/blocks/tunables/tunables_sequences.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/pipeline/platform/platform_helpers.h"
#include "display/runtime/startup/boot_args.h"

namespace GLB {

namespace {

using namespace brc;

void put(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value) { stream->write(reg, &value, 1); }

// An absent argument counts as unset: the flag is true only when boot arguments are allowed, the
// name parses and its value is nonzero.
bool boot_flag(const char* name) {
    uint32_t v = 0;
    return bootArgsAllowed() && parse_boot_arg(name, &v, sizeof v) && v != 0;
}

// A ceiling that no register can exceed: NaN and infinities give 0.
uint32_t ceil_word(double v) {
    if (!isfinite(v) || v <= 0) return 0;
    // The clamp comes before the cast because converting a double beyond the uint32_t range is
    // undefined in C++.
    return v >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(ceil(v));
}

}  // namespace

// ---- the parent ----

bool UPBlock_PCC2DBrc::init(UPPipe* pipe) {
    UPBlock::init(pipe);
    dirty_ |= kDirtyTunables | kDirtyBuffer | kDirtyTables;
    bandwidth_ = nullptr;
    enabled_ = psfFlag_ = active_ = brcEnable_ = false;
    return true;
}

// enabled_ is the boot decision, while brcEnable_ is the switch that display_on() copies into
// active_. program_swap needs both enabled_ and active_.
bool UPBlock_PCC2DBrc::did_boot(CorvaneRegisterStream*) {
    enabled_ = host_->generation() == 3 && !boot_flag("glb_pcc2d_disable") && !boot_flag("glb_brc_disable");
    brcEnable_ = enabled_;
    return true;
}

void UPBlock_PCC2DBrc::add_runtime_properties(PropMgr& manager) {
    if (host_->generation() != 3) return;
    manager.addTypedProp<kBoolean>(
        kDisableProperty, 0,
        [](void* c, PropBase* property, const PropBase::Args*, void*) -> uint32_t {
            auto* self = static_cast<UPBlock_PCC2DBrc*>(c);
            if (self->active_) {
                GLB_LOG("Cannot put into disable while display is on");
                return kRefused;
            }
            // The property says "disable", so its value is inverted. The change reaches active_
            // only at the next display_on().
            self->brcEnable_ = !property->value();
            GLB_LOG("brc_enable mode %d \n ", int(self->brcEnable_));
            return 0;
        },
        this, nullptr);
}

// ---- the stage ----

UPBlock_PCC2DBrc_v1::~UPBlock_PCC2DBrc_v1() {
    delete writer_;
    ::free(tableA_);
    ::free(tableB_);
}

bool UPBlock_PCC2DBrc_v1::init(UPPipe* pipe) {
    UPBlock_PCC2DBrc::init(pipe);
    writerValid_ = true;
    psfUnitA_ = psfUnitB_ = 0;
    psf_ = {};
    tableEntries_ = 0;
    return true;
}

// The tables live with the one block of a generation-3 pipe rather than
// in every image's static data.
bool UPBlock_PCC2DBrc_v1::did_boot(CorvaneRegisterStream* stream) {
    UPBlock_PCC2DBrc::did_boot(stream);
    if (!enabled_) return true;
    // A repeated boot keeps tables already allocated. calloc matters for table B: apply_table_data
    // preserves the upper 9 bits of each half, so they start as zero. If either allocation fails
    // the stage turns itself off, yet still returns true.
    if (!tableA_) tableA_ = static_cast<uint32_t*>(calloc(kTableAWords, sizeof *tableA_));
    if (!tableB_) tableB_ = static_cast<uint64_t*>(calloc(kTableBEntries, sizeof *tableB_));
    if (!tableA_ || !tableB_) {
        GLB_LOG("GLB %s: no memory for the BRC tables\n", "UPBlock_PCC2DBrc_v1::did_boot");
        enabled_ = brcEnable_ = false;
        return true;
    }
    host_->zone_geometry(&rows_, &cols_, &depthA_, &depthB_, &zoneCapacity_);
    psfUnitA_ = 2, psfUnitB_ = 4;
    register_data_blocks(host_->block_manager());
    return true;
}

// The block owns the returned writer and reuses it while the stream stays the same; a different
// stream deletes it, so callers must not hold the pointer across calls. Before init the result is
// null.
RegisterWriter* UPBlock_PCC2DBrc_v1::writer(CorvaneRegisterStream* stream) {
    if (!writerValid_) return nullptr;
    if (!writer_ || writerStream_ != stream) {
        delete writer_;
        writer_ = new StreamRegisterWriter(stream);
        writerStream_ = stream;
    }
    return writer_;
}

// Tunables and tables are replayed only when their dirty bits are set, but the accumulators are
// zeroed at every power-on of an enabled stage. kDirtyBuffer is left for program_swap.
bool UPBlock_PCC2DBrc_v1::did_power_on(CorvaneRegisterStream* stream) {
    if (!enabled_) return true;
    UPBlock::did_power_on(stream);
    if (dirty_ & kDirtyTunables) {
        if (RegisterWriter* w = writer(stream))
            replay_brc_tunables(*w, host_->tunables_target(), host_->tunables_set());
        dirty_ &= uint8_t(~kDirtyTunables);
    }
    if (dirty_ & kDirtyTables) {
        program_tables(stream);
        dirty_ &= uint8_t(~kDirtyTables);
    }
    static const uint32_t kZeros[64] = {};
    // Writes go in runs of 64 words: 2800 zones make 43 full runs and a last one of 48.
    for (uint32_t i = 0; i < kZones; i += 64)
        stream->write(kAccumulators + 4 * i, kZeros, kZones - i < 64 ? kZones - i : 64);
    return true;
}

void UPBlock_PCC2DBrc_v1::will_power_off(CorvaneRegisterStream*) {
    if (!enabled_) return;
    active_ = false;
    // Marking everything dirty makes the next power-on replay tunables and tables, and the next
    // active swap name the PSF buffer again.
    dirty_ |= kDirtyTunables | kDirtyBuffer | kDirtyTables;
}

void UPBlock_PCC2DBrc_v1::program_tables(CorvaneRegisterStream* stream) {
    if (psfFlag_ && tableEntries_) {
        // One cleared word covers two entries, rounded up: 5 entries clear 3 words.
        const uint32_t n = (tableEntries_ + 1) / 2;
        for (uint32_t k = 0; k < n; ++k) put(stream, kPsfClear + 4 * k, 0);
    }
    if (RegisterWriter* w = writer(stream); w && tableA_ && tableB_) {
        // Rows start 512 bytes apart although 81 words fill only 324, so row 1 begins at kTableA +
        // 512, not directly after row 0.
        for (uint32_t r = 0; r < 81; ++r)
            for (uint32_t c = 0; c < 81; ++c) w->write(kTableA + kTableAStride * r + 4 * c, tableA_[r * 81 + c]);
        // Each 64-bit entry goes out as two words, low half first: k = 3 sends the high half of
        // tableB_[1] to kTableB + 12.
        for (uint32_t k = 0; k < 2 * kTableBEntries; ++k)
            w->write(kTableB + 4 * k, uint32_t(tableB_[k / 2] >> (k & 1 ? 32 : 0)));
    }
    put(stream, kOffset, offsetValid_ ? offsetValue_ & 0x7FFFFF : 0x400000);
}

uint32_t UPBlock_PCC2DBrc_v1::psf_size() const {
    const uint32_t m = uses_set1_target3() ? 3 : 1;
    // Adding 32 before masking pads even an exact multiple: with units 2 and 4, depthB_ 4 and m 1,
    // 64 bytes become 96. The total below only rounds up to 128, so 2 x 3 such zones take 576,
    // then 640 bytes.
    const uint64_t entry = (uint64_t(psfUnitA_) * psfUnitB_ * depthB_ * m * 2 + 32) & ~uint64_t(31);
    const uint64_t s = (uint64_t(rows_) * cols_ * entry + 127) & ~uint64_t(127);
    return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(s);
}

// Without a bandwidth record the outputs are left untouched, so callers must preset them, as both
// callers here do with zeros.
void UPBlock_PCC2DBrc_v1::get_bwr(uint32_t* first, uint32_t* second) {
    if (!bandwidth_) {
        GLB_LOG("%s: no bwr handler\n", "void GLB::UPBlock_PCC2DBrc_v1::get_bwr(uint32_t *, uint32_t *)");
        return;
    }
    const uint32_t m = uses_set1_target3() ? 3 : 1;
    // For units 2 and 4 this per-zone size equals the entry in psf_size(): depthB_ 5 with m 1
    // gives 96 bytes in both. Change the two together.
    const uint64_t line = ((uint64_t(depthB_ * m) >> 1 << 5) + 32) * cols_;
    const uint64_t a = (line * ((depthB_ + 1) / 2) + 128) & ~uint64_t(127);
    // b is never zero, so a zero rate or factor divides to infinity, which ceil_word turns into 0.
    const uint64_t b = (line * rows_ + 128) & ~uint64_t(127);
    *first = ceil_word(double(a) / 27400.0);
    *second = ceil_word(double(b) / (double(bandwidth_->rate) * bandwidth_->factor * 100.0));
}

float UPBlock_PCC2DBrc_v1::get_bandwidth() {
    if (!enabled_) return 0;
    uint32_t first = 0, second = 0;
    get_bwr(&first, &second);
    return float(first * 104.8576);
}

// A buffer smaller than the programmed size is never named to the
// hardware: the registers wait for one that holds it.
uint32_t UPBlock_PCC2DBrc_v1::program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool) {
    ProgramTrace trace(17, swap);
    if (!enabled_ || !active_ || !(dirty_ & kDirtyBuffer)) return 0;
    const uint32_t s = psf_size();
    // Returning with kDirtyBuffer still set makes the next swap try again.
    if (!psf_.pointer || psf_.size < s) return 0;
    uint32_t first = 0, second = 0;
    get_bwr(&first, &second);
    put(stream, kBandwidth, (first & 0xFFFF) | second << 16);
    // The address is split into 4 high bits and a low word whose bottom 7 bits are cleared, so the
    // device address has to be 128-byte aligned and fit in 36 bits.
    put(stream, kPsfHigh, uint32_t(psf_.device >> 32) & 0xF);
    put(stream, kPsfLow, uint32_t(psf_.device) & ~0x7Fu);
    put(stream, kPsfSize, s);
    // Control is written after the address and size, so bit 0 is set once they are in place. With
    // optionB_ and psfFlag_ on and optionA_ off the word is 0xB.
    put(stream, kControl, 1u | (optionB_ ? 2u : 0) | (psfFlag_ ? 8u : 0) | (optionA_ ? 0x10u : 0));
    dirty_ &= uint8_t(~kDirtyBuffer);
    return 0;
}

// Placeholder bytes of the shipped table's shape: each 1312-byte zone
// entry starts with its zone number (u16), the rest zeros.
uint8_t UPBlock_PCC2DBrc_v1::built_in_psf_byte(uint32_t k) {
    const uint32_t zone = k / 1312, at = k % 1312;
    // Little-endian: zone 300 (0x012C) stores 0x2C at byte 393600 and 0x01 at 393601.
    return at == 0 ? uint8_t(zone) : at == 1 ? uint8_t(zone >> 8) : 0;
}

void UPBlock_PCC2DBrc_v1::pack_psf_data(uint64_t device, void* pointer, uint32_t size) {
    // The buffer is recorded even if the checks below refuse to fill it; program_swap and
    // set_table_data therefore compare its size again before using it.
    psf_ = {static_cast<uint8_t*>(pointer), device, size};
    GLB_LOG(" %llx %p, %d \n", (unsigned long long)device, pointer, int(size));
    GLB_LOG("pack_psf_data : %p %d", pointer, int(size));
    const uint32_t s = psf_size();
    if (s > size || !pointer) {
        GLB_LOG(" PSF buffer is too small ");
        return;
    }
    if (s > kBuiltInPsfBytes) {
        GLB_LOG(" PSF data size is incorrect %d %d \n ", int(kBuiltInPsfBytes), int(s));
        return;
    }
    for (uint32_t k = 0; k < s; ++k) psf_.pointer[k] = built_in_psf_byte(k);
}

}  // namespace GLB
