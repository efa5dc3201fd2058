// Cache geometry from CLIDR/CCSIDR/CTR, and the set/way walk used by the
// entry code (caches on at entry) and by whole-cache maintenance.
#include "arch/cpu.h"
#include "cache/cache.h"

// Reads the cache ID registers and turns them into sizes that range maintenance uses to pick its
// line step and to decide when a whole-cache walk is cheaper. The walk decodes the registers again
// for each level instead of using the stored table, so it doesn't depend on the table having been
// filled.
ziv_cache_geometry _ziv_cache_geometry;

namespace {

constexpr uint32_t kTypeData = 2, kTypeUnified = 4, kTypeSeparate = 3;

uint32_t level_type(uint64_t clidr, uint32_t level) { return (clidr >> (3 * level)) & 7; }

// CCSIDR describes whichever cache CSSELR selects, so the ISB must sit between the select and the
// read, or the previous level's values could come back. CSSELR stays changed; both callers set it
// back to 0.
ziv_cache_level read_level(uint32_t level, bool instruction) {
    ziv_cpu_sysreg_write(ZIV_SYSREG_CSSELR_EL1, (level << 1) | (instruction ? 1 : 0));
    ziv_cpu_isb();
    uint64_t ccsidr = ziv_cpu_sysreg_read(ZIV_SYSREG_CCSIDR_EL1);
    ziv_cache_level l;
    l.line_bytes = 16u << (ccsidr & 7);
    l.ways = static_cast<uint32_t>(((ccsidr >> 3) & 0x3FF) + 1);
    l.sets = static_cast<uint32_t>(((ccsidr >> 13) & 0x7FFF) + 1);
    return l;
}

bool has_data(uint32_t type) { return type == kTypeData || type == kTypeUnified || type == kTypeSeparate; }

}  // namespace

extern "C" {

void _ziv_arch_init_caches(void) {
    ziv_cache_geometry& g = _ziv_cache_geometry;
    uint64_t clidr = ziv_cpu_sysreg_read(ZIV_SYSREG_CLIDR_EL1);
    uint64_t ctr = ziv_cpu_sysreg_read(ZIV_SYSREG_CTR_EL0);
    g.largest_data_bytes = 0;
    for (uint32_t level = 0; level < 3; ++level) {
        uint32_t type = level_type(clidr, level);
        if (has_data(type)) {
            g.data[level] = read_level(level, false);
            // Widened before multiplying so the product can't wrap at 32 bits; 256 sets of 4 ways
            // of 64 bytes give 65536.
            uint64_t bytes = uint64_t(g.data[level].sets) * g.data[level].ways * g.data[level].line_bytes;
            if (bytes > g.largest_data_bytes) g.largest_data_bytes = bytes;
        }
        if (type == 1 || type == kTypeSeparate) g.instruction[level] = read_level(level, true);
    }
    ziv_cpu_sysreg_write(ZIV_SYSREG_CSSELR_EL1, 0);
    g.data_line_bytes = 4u << ((ctr >> 16) & 0xF);
    g.instruction_line_bytes = 4u << (ctr & 0xF);
    // With no data cache found this is 0, and the range operations return early.
    g.present = g.largest_data_bytes != 0;
}

void dcache_op_poc(uint32_t operation) {
    static constexpr ziv_dc_op ops[] = {ZIV_DC_CSW, ZIV_DC_CSW, ZIV_DC_ISW, ZIV_DC_CISW};
    ziv_cpu_dmb();
    uint64_t clidr = ziv_cpu_sysreg_read(ZIV_SYSREG_CLIDR_EL1);
    uint32_t loc = (clidr >> 24) & 7;
    if (loc == 1 && level_type(clidr, 1) == 0) loc = 1;
    for (uint32_t level = 0; level < loc; ++level) {
        uint32_t type = level_type(clidr, level);
        if (type != kTypeData && type != kTypeUnified && type != kTypeSeparate) continue;
        ziv_cache_level l = read_level(level, false);
        // Way goes in the operand's top bits: 4 ways give 32 - clz(3) = 2, so way 3 lands at bits
        // 31:30. A single way gives 0, and the 64-bit shift by 32 stays defined.
        uint32_t way_shift = l.ways > 1 ? 32 - static_cast<uint32_t>(__builtin_clz(l.ways - 1)) : 0;
        uint32_t line_shift = static_cast<uint32_t>(__builtin_ctz(l.line_bytes));
        for (uint32_t way = 0; way < l.ways; ++way)
            for (uint32_t set = 0; set < l.sets; ++set) {
                uint64_t operand = (uint64_t(way) << (32 - way_shift)) | (uint64_t(set) << line_shift) | (level << 1);
                ziv_cpu_dc(ops[operation & 3], operand);
            }
    }
    ziv_cpu_sysreg_write(ZIV_SYSREG_CSSELR_EL1, 0);
    ziv_cpu_dsb_sy();
}

}  // extern "C"
