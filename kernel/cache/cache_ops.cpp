// Data-cache maintenance by range and over the whole cache (the contract is
// in ziv/cache.h). Range operations go line by line from the range's first
// line to the line holding its last byte, then wait for completion with
// DSB SY. Clean and clean-invalidate switch to the set/way walk when the
// range is at least as large as the largest data cache; an invalidate never
// does, since it would drop other data. No lock: callers order maintenance
// around the hand-over of their buffers.
#include "ziv/cache.h"

#include "arch/cpu.h"
#include "cache/cache.h"

namespace {

struct line_span {
    uint64_t start, end;   // the bytes asked for: [start, end)
    uint64_t first, last;  // first and last line touched
    uint64_t line_bytes;
};

bool caches_present() { return _ziv_cache_geometry.present != 0; }
bool covers_whole_cache(size_t size) { return size >= _ziv_cache_geometry.largest_data_bytes; }

// The lines of a non-empty range; a range past the top of the address space
// is cut there.
line_span lines_of(const void* address, size_t size) {
    line_span s;
    s.line_bytes = _ziv_cache_geometry.data_line_bytes;
    s.start = reinterpret_cast<uintptr_t>(address);
    s.end = s.start + size < s.start ? ~0ull : s.start + size;
    s.first = s.start & ~(s.line_bytes - 1);
    s.last = (s.end - 1) & ~(s.line_bytes - 1);
    return s;
}

bool is_partial(const line_span& s, uint64_t line) { return line < s.start || s.end - line < s.line_bytes; }

void each_line(ziv_dc_op op, const void* address, size_t size) {
    line_span s = lines_of(address, size);
    for (uint64_t line = s.first;; line += s.line_bytes) {
        ziv_cpu_dc(op, line);
        if (line == s.last) break;
    }
    ziv_cpu_dsb_sy();
}

// Clean and clean-invalidate share their shape; only the operations differ.
void clean_range(ziv_dc_op by_line, uint32_t whole_operation, const void* address, size_t size) {
    if (!caches_present() || size == 0) return;
    if (covers_whole_cache(size)) {
        dcache_op_poc(whole_operation);
        return;
    }
    each_line(by_line, address, size);
}

}  // namespace

extern "C" {

void ZIV_cache_clean(const void* address, size_t size) { clean_range(ZIV_DC_CVAC, ZIV_DCACHE_CLEAN, address, size); }

void ZIV_cache_clean_invalidate(const void* address, size_t size) {
    clean_range(ZIV_DC_CIVAC, ZIV_DCACHE_CLEAN_INVALIDATE, address, size);
}

// A line the range only partly covers may hold someone else's dirty data:
// it is cleaned as well as invalidated.
void ZIV_dcache_invalidate(const void* address, size_t size) {
    if (!caches_present() || size == 0) return;
    line_span s = lines_of(address, size);
    for (uint64_t line = s.first;; line += s.line_bytes) {
        ziv_cpu_dc(is_partial(s, line) ? ZIV_DC_CIVAC : ZIV_DC_IVAC, line);
        if (line == s.last) break;
    }
    ziv_cpu_dsb_sy();
}

void ZIV_dcache_clean_whole(void) { arm_do_whole_dcache(1, 0); }
void ZIV_dcache_clean_invalidate_whole(void) { arm_do_whole_dcache(1, 1); }

uint32_t ZIV_cache_get_line_size(void) { return _ziv_cache_geometry.data_line_bytes; }
uint32_t ZIV_cache_get_instruction_line_size(void) { return _ziv_cache_geometry.instruction_line_bytes; }

void arm_do_whole_dcache(uint32_t clean, uint32_t invalidate) {
    uint32_t operation = 0;
    if (clean) operation |= ZIV_DCACHE_CLEAN;
    if (invalidate) operation |= ZIV_DCACHE_INVALIDATE;
    if (!caches_present() || operation == 0) return;
    dcache_op_poc(operation);
}

}  // extern "C"
