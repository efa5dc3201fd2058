// Patch records: {tag, length, value} packed in the `_ziv_patchbay` section,
// which the host's loader may overwrite before it starts the core. The
// kernel reads a record with the length as stored (the loader may have
// shortened it) into a zeroed variable of the record's natural width.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ziv/config.h"

constexpr uint32_t ziv_tag(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

template <typename T>
struct __attribute__((packed)) ziv_patch_record {
    uint32_t tag;
    uint32_t length;
    T value;
};

struct ziv_bytes32 {
    uint8_t b[32];
};

// Copies the stored bytes into a zeroed T; a stored length beyond the
// natural width (a faulty loader) is cut to the width.
template <typename T>
T ziv_patch_read(const volatile ziv_patch_record<T>& rec) {
    T value;
    memset(&value, 0, sizeof value);
    uint32_t length = rec.length;
    if (length > sizeof(T)) length = sizeof(T);
    memcpy(&value, const_cast<const T*>(&rec.value), length);
    return value;
}

#define ZIV_PATCH_DECL(type, name) extern "C" volatile ziv_patch_record<type> _ziv_patch_##name

ZIV_PATCH_DECL(uint64_t, _ziv_stack_guard);
ZIV_PATCH_DECL(uint8_t, _dseg_relocate);
ZIV_PATCH_DECL(uint64_t, _dseg_virt_source);
ZIV_PATCH_DECL(uint64_t, _dseg_copy_length);
ZIV_PATCH_DECL(uint32_t, _ziv_runtime_size);
ZIV_PATCH_DECL(uint32_t, armv8_timer_frequency);
ZIV_PATCH_DECL(uint64_t, _page_table_base);
ZIV_PATCH_DECL(uint64_t, _page_table_size);
ZIV_PATCH_DECL(uint8_t, armv8_ignorenthint);
ZIV_PATCH_DECL(uint8_t, armv8_single_issue_neon);
ZIV_PATCH_DECL(uint64_t, page_table_virt_base);
ZIV_PATCH_DECL(uint64_t, mmu_ttbr1_private_space_size);
ZIV_PATCH_DECL(uint64_t, _zerofill_start);
ZIV_PATCH_DECL(uint64_t, _zerofill_length);
ZIV_PATCH_DECL(const void*, tunables_start);
ZIV_PATCH_DECL(uint32_t, tunables_size);
ZIV_PATCH_DECL(uint64_t, _ziv_dev_timebase_offset);
ZIV_PATCH_DECL(uint32_t, ZIV_soc);
ZIV_PATCH_DECL(uint32_t, ZIV_soc_revision);
ZIV_PATCH_DECL(uint64_t, ZIV_cpu_physical_address);
ZIV_PATCH_DECL(uint64_t, ZIV_cpu_wrapper_physical_address);
ZIV_PATCH_DECL(uint64_t, ZIV_io_base);
ZIV_PATCH_DECL(uint32_t, ZIV_io_size);
ZIV_PATCH_DECL(uint32_t, ZIV_mc_remote_alignment);
#if ZIV_CONFIG_RNG_RECORDS
ZIV_PATCH_DECL(ziv_bytes32, prng_seed);
ZIV_PATCH_DECL(uint64_t, ecid);
ZIV_PATCH_DECL(uint64_t, nonce);
#endif

extern "C" uint64_t ziv_patch_timebase_offset(void);
