// The kernel's patch records, in the order the host's loader expects: each
// record has its own section, named so that the image linker script's sort
// by name keeps this order; images put their own records first
// (`_ziv_patchbay.0.*`).
#include "startup/patchbay.h"

#include "startup/image.h"
#include "ziv/boot_info.h"

#define ZIV_PATCH(sec, type, name, tag, value)                                                            \
    __attribute__((section(sec), used, aligned(1))) volatile ziv_patch_record<type> _ziv_patch_##name = { \
        ziv_tag(tag), sizeof(type), value}
#define ZIV_KERNEL_PATCH(seq, type, name, tag, value) ZIV_PATCH("_ziv_patchbay.1." #seq, type, name, tag, value)

// Any fixed non-zero value: the loader writes a fresh random guard.
constexpr uint64_t kLinkTimeStackGuard = 0x2B992DDFA23249D6ull;
constexpr uint32_t kUnknown = 0xFFFFFFFFu;
constexpr uint32_t kDefaultRemoteAlignment = 0x4000;

extern "C" {
ZIV_KERNEL_PATCH(00, uint64_t, _ziv_stack_guard, "STKG", kLinkTimeStackGuard);
ZIV_KERNEL_PATCH(01, uint8_t, _dseg_relocate, "DSRL", 0);
ZIV_KERNEL_PATCH(02, uint64_t, _dseg_virt_source, "DSVS", 0);
ZIV_KERNEL_PATCH(03, uint64_t, _dseg_copy_length, "DSCL", 0);
ZIV_KERNEL_PATCH(04, uint32_t, _ziv_runtime_size, "RTSZ", ZIV_CONFIG_RUNTIME_SIZE);
ZIV_KERNEL_PATCH(05, uint32_t, armv8_timer_frequency, "v8Fq", 0);
ZIV_KERNEL_PATCH(06, uint64_t, _page_table_base, "PTPB", 0);
ZIV_KERNEL_PATCH(07, uint64_t, _page_table_size, "PTPS", 0);
ZIV_KERNEL_PATCH(08, uint8_t, armv8_ignorenthint, "IGNT", 0);
ZIV_KERNEL_PATCH(09, uint8_t, armv8_single_issue_neon, "SNeo", 0);
ZIV_KERNEL_PATCH(10, uint64_t, page_table_virt_base, "PTVB", 0);
ZIV_KERNEL_PATCH(11, uint64_t, mmu_ttbr1_private_space_size, "T1Ps", 0);
ZIV_KERNEL_PATCH(12, uint64_t, _zerofill_start, "DSZS", 0);
ZIV_KERNEL_PATCH(13, uint64_t, _zerofill_length, "DSZL", 0);
ZIV_KERNEL_PATCH(14, const void*, tunables_start, "TUNS", __ziv_tunables_link);
ZIV_KERNEL_PATCH(15, uint32_t, tunables_size, "TUNZ", ZIV_TUNABLES_BYTES);
ZIV_KERNEL_PATCH(16, uint64_t, _ziv_dev_timebase_offset, "RTTO", 0);
ZIV_KERNEL_PATCH(17, uint32_t, ZIV_soc, "SOC_", kUnknown);
ZIV_KERNEL_PATCH(18, uint32_t, ZIV_soc_revision, "SOCR", kUnknown);
ZIV_KERNEL_PATCH(19, uint64_t, ZIV_cpu_physical_address, "CpAd", 0);
ZIV_KERNEL_PATCH(20, uint64_t, ZIV_cpu_wrapper_physical_address, "WrAd", 0);
ZIV_KERNEL_PATCH(21, uint64_t, ZIV_io_base, "IOBA", 0);
ZIV_KERNEL_PATCH(22, uint32_t, ZIV_io_size, "IOSZ", 0);
ZIV_KERNEL_PATCH(23, uint32_t, ZIV_mc_remote_alignment, "McRA", kDefaultRemoteAlignment);
ZIV_KERNEL_PATCH(24, _ziv_boot_info_t, _ziv_boot_info, "BtIn", (_ziv_boot_info_t{0, {0, 0, 0}, 0, 1}));
#if ZIV_CONFIG_RNG_RECORDS
ZIV_PATCH("_ziv_patchbay.2.00", ziv_bytes32, prng_seed, "PRNG", {});
ZIV_PATCH("_ziv_patchbay.2.01", uint64_t, ecid, "ECID", 0);
ZIV_PATCH("_ziv_patchbay.2.02", uint64_t, nonce, "NONC", 0);
#endif
}  // extern "C"

extern "C" const volatile _ziv_boot_info_t* ZIV_boot_info(void) { return &_ziv_patch__ziv_boot_info.value; }

extern "C" uint64_t ziv_patch_timebase_offset(void) { return ziv_patch_read(_ziv_patch__ziv_dev_timebase_offset); }
