// Cache geometry and the whole-cache set/way walk.
#pragma once
#include <stdint.h>

struct ziv_cache_level {
    uint32_t sets, ways, line_bytes;
};

struct ziv_cache_geometry {
    ziv_cache_level data[3];
    ziv_cache_level instruction[3];
    uint32_t data_line_bytes;         // 4 << CTR_EL0.DminLine
    uint32_t instruction_line_bytes;  // 4 << CTR_EL0.IminLine
    uint64_t largest_data_bytes;      // whole-cache threshold
    uint8_t present;
};

// Operations of the set/way walk.
enum : uint32_t { ZIV_DCACHE_CLEAN = 1, ZIV_DCACHE_INVALIDATE = 2, ZIV_DCACHE_CLEAN_INVALIDATE = 3 };

extern "C" {
extern ziv_cache_geometry _ziv_cache_geometry;
// operation 1 clean, 2 invalidate, 3 both, by set/way to the point of coherency.
void dcache_op_poc(uint32_t operation);
void _ziv_arch_init_caches(void);
}
