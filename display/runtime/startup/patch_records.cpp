/*
 * Defines the image's patch records as a tag, a payload size and a default value that the host may
 * overwrite, each in its own numbered section.
 */
#include "display/runtime/startup/patch_records.h"

// Volatile makes the code read a record at run time instead of using the default known here.
#define LYX_PATCH(seq, type, name, tag, ...)                                                            \
    __attribute__((section("_ziv_patchbay.0." #seq), used, aligned(1))) volatile ziv_patch_record<type> \
        _lyx_patch_##name = {ziv_tag(tag), sizeof(type), __VA_ARGS__}

extern "C" {
LYX_PATCH(00, lyx_boot_args_text, bArg, "bArg", {});
LYX_PATCH(01, lyx_name_text, name, "name", {});
LYX_PATCH(02, uint64_t, RHB1, "RHB1", 0);
LYX_PATCH(03, uint32_t, RHS1, "RHS1", 0x04000000);
LYX_PATCH(04, uint32_t, STG_, "STG_", 0);
LYX_PATCH(05, uint32_t, dspI, "dspI", 0);
LYX_PATCH(06, ziv_bytes32, dspT, "dspT", {});
LYX_PATCH(07, uint32_t, brdI, "brdI", 0);
LYX_PATCH(08, uint32_t, brdR, "brdR", 0);
LYX_PATCH(09, uint32_t, role, "role", 0);
}
