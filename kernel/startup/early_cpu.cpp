// Early CPU set-up: classify the core from MIDR_EL1 and apply the kernel's
// tuning of its implementation-defined registers.
#include "arch/cpu.h"
#include "startup/patchbay.h"
#include "startup/startup.h"
#include "ziv/abort.h"

namespace {

constexpr uint64_t kMidrVariantRevisionMask = 0xF0000Full;

struct midr_kind {
    uint32_t midr;
    uint32_t kind;
};

constexpr midr_kind kKinds[] = {
    {0x610F00D0, 2}, {0x610F00F0, 2}, {0x610F0150, 3},  {0x610F2400, 4},  {0x610F2410, 4},
    {0x610F2430, 5}, {0x610F2440, 5}, {0x610F0260, 6},  {0x610F2500, 7},  {0x610F2510, 7},
    {0x610F00E0, 8}, {0x610F0140, 9}, {0x610F2420, 10}, {0x610F2450, 11}, {0x610F2520, 12},
};

void set_bits(uint32_t reg, uint64_t bits) { ziv_cpu_sysreg_write(reg, ziv_cpu_sysreg_read(reg) | bits); }

void set_field(uint32_t reg, unsigned lsb, unsigned width, uint64_t value) {
    uint64_t mask = ((1ull << width) - 1) << lsb;
    ziv_cpu_sysreg_write(reg, (ziv_cpu_sysreg_read(reg) & ~mask) | (value << lsb));
}

constexpr uint32_t S3_0_C15_C1_2 = ZIV_SYSREG(3, 0, 15, 1, 2);
constexpr uint32_t S3_0_C15_C1_3 = ZIV_SYSREG(3, 0, 15, 1, 3);
constexpr uint32_t S3_0_C15_C3_1 = ZIV_SYSREG(3, 0, 15, 3, 1);
constexpr uint32_t S3_0_C15_C4_1 = ZIV_SYSREG(3, 0, 15, 4, 1);
constexpr uint32_t S3_0_C15_C8_0 = ZIV_SYSREG(3, 0, 15, 8, 0);
constexpr uint32_t S3_0_C15_C10_0 = ZIV_SYSREG(3, 0, 15, 10, 0);
constexpr uint32_t S3_0_C15_C10_1 = ZIV_SYSREG(3, 0, 15, 10, 1);
constexpr uint32_t S3_5_C15_C13_6 = ZIV_SYSREG(3, 5, 15, 13, 6);

void tune(uint32_t kind) {
    bool ignore_nt_hint = ziv_patch_read(_ziv_patch_armv8_ignorenthint) != 0;
    switch (kind) {
        case 2:
            if (ignore_nt_hint) set_bits(S3_0_C15_C10_1, 1ull << 20);
            set_bits(S3_0_C15_C3_1, 1ull << 2);
            set_bits(S3_0_C15_C4_1, 1ull << 39);
            set_bits(S3_0_C15_C10_1, (1ull << 17) | (1ull << 19));
            set_field(S3_0_C15_C8_0, 32, 3, 0b100);
            break;
        case 8:
        case 9:
            if (ignore_nt_hint) set_bits(S3_0_C15_C1_3, 1ull << 46);
            set_bits(S3_0_C15_C10_0, 1ull << 50);
            set_field(S3_0_C15_C8_0, 32, 3, 0b100);
            if (kind == 9 && ziv_patch_read(_ziv_patch_armv8_single_issue_neon)) set_bits(S3_5_C15_C13_6, 1ull << 10);
            break;
        default: break;
    }
}

}  // namespace

extern "C" uint32_t _ziv_arch_cpu_kind_from_midr(uint64_t midr) {
    uint64_t masked = midr & ~kMidrVariantRevisionMask;
    for (const midr_kind& k : kKinds)
        if (k.midr == masked) return k.kind;
    return 0;
}

void ziv_early_cpu_setup(void) {
    uint64_t midr = ziv_cpu_sysreg_read(ZIV_SYSREG_MIDR_EL1);
    uint32_t kind = _ziv_arch_cpu_kind_from_midr(midr);
    if (kind == 0) ZIV_abort("!MIDR: 0x%llx", static_cast<unsigned long long>(midr));
    tune(kind);
    if (kind == 7 || kind == 12) return;
    uint64_t granule = (ziv_cpu_sysreg_read(ZIV_SYSREG_TCR_EL1) >> 14) & 3;
    if (granule == 0) set_bits(S3_0_C15_C1_2, 1ull << 34);
}
