// The firmware's own part of the hardware initialisation, after the host's
// list. The builds differ only in the three writes the variant names.
#include <string.h>

#include "graphics/config/variant.h"
#include "graphics/core/state.h"
#include "graphics/host/init_data.h"
#include "graphics/hw/command_path.h"
#include "graphics/hw/registers.h"
#include "graphics/init/init_sequence.h"
#include "graphics/sampler/counter_select.h"

namespace {

// Programs the GPU registers that follow the host's list, with values partly fixed and partly
// computed from the host's hardware configuration block. The configuration readers yield 0 when
// that block is absent, so every choice then falls to its zero case. vrezInitTail sets the order,
// calling one helper per register group, and many steps read a register, change some bits and
// write it back, so they build on what earlier writes left. The overrides are applied at the very
// end, on top of all of it.
uint32_t cfg32(uint32_t offset) {
    if (!vrez_host.hwconfig) return 0;
    uint32_t v;
    memcpy(&v, vrez_host.hwconfig + offset, 4);
    return v;
}
uint64_t cfg64(uint32_t offset) {
    if (!vrez_host.hwconfig) return 0;
    uint64_t v;
    memcpy(&v, vrez_host.hwconfig + offset, 8);
    return v;
}
// The bool parameter turns any nonzero argument into 1, so bit(c & 2, 4) gives 0x10 and not 0x20.
uint64_t bit(bool on, unsigned n) { return uint64_t(on) << n; }
void set_bits(uint32_t offset, uint64_t bits) { vrezGpuWrite64(offset, vrezGpuRead64(offset) | bits); }
// Only the bits in mask are cleared; bits may reach outside it, and those are set but never
// cleared here.
void field(uint32_t offset, uint64_t mask, uint64_t bits) {
    vrezGpuWrite64(offset, (vrezGpuRead64(offset) & ~mask) | bits);
}

void clock_gates(uint32_t mode) {
    // Modes other than 1 and 2 leave these registers alone. Mode 2 does all that mode 1 does, then
    // sets bit 32 in a second round, after bit 33 is set in all three.
    if (mode != 1 && mode != 2) return;
    const uint32_t gates[3][2] = {{0x100E8, 0x11100}, {0x100E0, 0x11120}, {0x100F0, 0x11140}};
    for (const auto& g : gates) {
        vrezGpuWrite32(g[0], 0x100);
        set_bits(g[1], 1ull << 33);
    }
    if (mode == 2)
        for (const auto& g : gates) set_bits(g[1], 1ull << 32);
}

void arbitration(uint32_t w) {
    // Bit 0 overrides the other bits and also skips the default arbiter groups.
    if (w & 1) {
        vrezGpuWrite64(0x1118, 0x600);
        return;
    }
    vrezArbiterGroupsDefault();
    // Bit 0 is clear here, so t1 is bit 1 alone and t2 is bit 2 alone: w = 2 writes 0xAA7F4, 4
    // writes 0x2027F4, 6 writes 0x27F4 and 0 writes 0x2AA7F4.
    bool t1 = w & 3, t2 = w & 5;
    vrezGpuWrite64(0x1118, t1 ? (t2 ? 0x27F4 : 0xAA7F4) : (t2 ? 0x2027F4 : 0x2AA7F4));
}

void tiling_tables() {
    ZIV_lock_lock(&vrezRegisterLock);
    vrezGpuWrite64(0x12000, 0x100);
    vrezGpuWrite64(0x13000, 0x100);
    // The 21 entries go out in threes, alternating between the two tables: group 3 writes 0x12118
    // to 0x12128, then 0x13118 to 0x13128.
    for (uint32_t group = 0; group < 21; group += 3) {
        for (uint32_t k = group; k < group + 3; ++k) vrezGpuWrite64(0x12100 + 8 * k, cfg64(0x60 + 8 * k));
        for (uint32_t k = group; k < group + 3; ++k) vrezGpuWrite64(0x13100 + 8 * k, cfg64(0x120 + 8 * k));
    }
    ZIV_lock_unlock(&vrezRegisterLock);
}

void indirect_tables() {
    constexpr uint64_t kSelect = 0x100000000000ull;
    uint64_t old = vrezIndirectRead(kSelect | 0x13028);
    // Bit 24 is replaced by the inverse of word 0x41C, so it is 1 when the word is 0. Bit 1 is
    // only ever added.
    vrezIndirectWrite(kSelect | 0x13028, (old & ~(1ull << 24)) | bit(cfg32(0x41C) == 0, 24) | (cfg32(0x364) ? 2 : 0));
    vrezIndirectWrite(kSelect | 0x13070, 0x19EA1B201DD53Eull);
    vrezIndirectWrite(kSelect | 0x13078, 0x153E639EA1B201ull);
    vrezIndirectWrite(kSelect | 0x13080, 0x1201DD53E639EAull);
}

void counter_selection(uint32_t f) {
    auto b = [f](unsigned n) { return (f >> n) & 1; };
    // The value is four 16-bit fields, and a set flag turns a field's high byte from 0x01 into
    // 0x03: f = 0 writes 0x0116011601160315, f = 0x10 writes 0x0116011603160315.
    vrezGpuWrite64(0x17140,
                   0x116001600160015ull | (b(4) ? 0x10003000300ull : 0x10001000300ull) | bit(b(6), 41) | bit(b(7), 57));
    vrezGpuWrite64(0x17148, 0x16010000160016ull | (b(1) ? 0x100000003000100ull : 0x100000001000100ull) | bit(b(0), 57) |
                                bit(b(2), 41) | uint64_t(b(2) ? 23 : 22) << 32);
    vrezGpuWrite64(0x17150, b(5) ? 0x315031603150315ull : 0x315011603150315ull);
    vrezGpuWrite64(0x17158, b(8) ? 0x316031503150315ull : 0x116031503150315ull);
    vrezGpuWrite64(0x17160, (b(3) ? 0x108031603150315ull : 0x108011603150315ull) | bit(b(20), 57));
    vrezGpuWrite64(0x17168, 0x307030703070307ull);
    vrezGpuWrite64(0x17170, 0x10003070300ull | (b(2) ? 23 : 22));
    vrezGpuWrite64(0x17178, 0x315001600160316ull | (b(9) ? 0x10003000000ull : 0x10001000000ull) | bit(b(10), 41));
    vrezGpuWrite64(0x17180, 0x11603090309ull);
    vrezGpuWrite64(0x17188, 16);
    if (vrezSecondGet<uint64_t>(0x8A4C)) vrezCounterSelectSetup();
}

void command_limits_reset() {
    constexpr uint32_t kGates[] = {0x100E8, 0x100E0, 0x100F0};
    constexpr uint32_t kLimits[] = {0x10278, 0x10048, 0x1A4F0, 0x1A4F8, 0x1A500, 0x1A508};
    // Written whatever mode clock_gates saw; modes 1 and 2 have already stored the same value.
    for (uint32_t r : kGates) vrezGpuWrite32(r, 0x100);
    for (uint32_t r : kLimits) vrezGpuWrite64(r, 0x3FFF0000);
}

void sampling_defaults() {
    uint32_t c = cfg32(0x9B0);
    vrezGpuWrite64(0x1900, bit(c & 1, 12) | bit(c & 2, 4));
    set_bits(0x15200, 0x10000);
    volatile uint32_t* w = vrezSecondField<uint32_t>(0xAAB8);
    uint32_t options = w ? *w : 0;
    vrezGpuWrite64(0x17608, 3);
    vrezGpuWrite64(0x17618, 0);
    vrezGpuWrite64(0x17620, (options & 1) ? 8 : 0);
    vrezGpuWrite64(0x17628, 0);
    vrezGpuWrite64(0x17630, (options & 2) ? 8 : 0);
}

}  // namespace

void vrezInitTail(const vrez_build_variant& variant) {
    if (uint64_t v = cfg64(0x9B4)) vrezWrite32(kWindowHolvo, 0x1500, uint32_t(v));
    if (variant.tail_10258) set_bits(0x10258, 4);
    clock_gates(cfg32(0x3C4));
    vrezGpuWrite64(0x1110, 0x100);
    arbitration(cfg32(0x3D4));
    set_bits(0x10190, 1);
    // The configuration value loses its low 8 bits, so 0x12345600 goes in as 0x123456, and bit 32
    // is ORed on top.
    vrezGpuWrite64(0x1A1B8, (cfg64(0x30) >> 8) | bit(cfg32(0x9DC) != 0, 32));
    if (variant.tail_11008 && cfg32(0x418)) set_bits(0x11008, 0x10);
    vrezGpuWrite64(0x1A1A0, 0xAA95B69555693B2Eull);
    vrezGpuWrite64(0x1A1A8, 0x1FFF);
    vrezGpuWrite32(0x100E8, 0x100);
    vrezGpuWrite64(0x14870, 0xE6F00300);
    vrezGpuWrite64(0x14868, 0x21020);
    vrezGpuWrite64(0x14878, 0xF0D00000);
    tiling_tables();
    vrezGpuWrite32(0x1C058, 0);
    // Bit 56 follows word 0x41C both ways; bits 43, 46 and 47 lie outside the mask and keep their
    // old state when their words are 0.
    field(0x12020, 1ull << 56,
          bit(cfg32(0x41C) == 0, 56) | bit(cfg32(0x408) != 0, 43) | (cfg32(0x410) ? 3ull << 46 : 0));
    if (cfg32(0x3FC)) set_bits(0x12020, 1ull << 42);
    set_bits(0x12C20, 1);
    indirect_tables();
    vrezWrite32(kWindowPerformance, 0x2C, (vrezRead32(kWindowPerformance, 0x2C) & ~0x7F00u) | 0x3C00);
    vrezWrite32(kWindowPerformance, 0x30, vrezRead32(kWindowPerformance, 0x30) & ~0x7F00u);
    vrezGpuWrite32(0x100E0, 0x100);
    vrezGpuWrite32(0x10010, 136);
    field(0x16420, 1ull << 24, uint64_t(cfg32(0x3D0)) << 24);
    if (cfg32(0x404)) vrezGpuWrite64(0x15050, 24);
    field(0x16028, 1ull << 17, uint64_t(cfg32(0x3F8)) << 17);
    // Both bits go out in one write, so with both words nonzero the register is written once, with
    // 3 added.
    if (variant.tail_15008 && (cfg32(0x414) || cfg32(0x418)))
        set_bits(0x15008, (cfg32(0x414) ? 1 : 0) | (cfg32(0x418) ? 2 : 0));
    vrezGpuWrite32(0x100F0, 0x100);
    vrezUnitSettingsApply();
    vrezGpuWrite64(0x10218, vrezRuntimeWord64(532) & ((1ull << 40) - 1));
    vrezGpuWrite64(0x16858, cfg32(0x3DC));
    counter_selection(cfg32(0x3E0));
    command_limits_reset();
    sampling_defaults();
    vrezRegisterOverridesApply();
}
