// The display image's patch records, filled by the host's loader: boot
// arguments, the firmware's short name, an extra heap region, and the
// identity values the platform expert reads.
#pragma once
#include "kernel/startup/patchbay.h"

struct lyx_boot_args_text {
    char text[608];
};
struct lyx_name_text {
    char text[16];
};

#define LYX_PATCH_DECL(type, name) extern "C" volatile ziv_patch_record<type> _lyx_patch_##name
LYX_PATCH_DECL(lyx_boot_args_text, bArg);
LYX_PATCH_DECL(lyx_name_text, name);
LYX_PATCH_DECL(uint64_t, RHB1);
LYX_PATCH_DECL(uint32_t, RHS1);
LYX_PATCH_DECL(uint32_t, STG_);
LYX_PATCH_DECL(uint32_t, dspI);
LYX_PATCH_DECL(ziv_bytes32, dspT);
LYX_PATCH_DECL(uint32_t, brdI);
LYX_PATCH_DECL(uint32_t, brdR);
LYX_PATCH_DECL(uint32_t, role);
