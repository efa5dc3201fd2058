#include "graphics/mmu/patch_records.h"

#define VREZ_PATCH(seq, name, value)                                                                        \
    __attribute__((section("_ziv_patchbay.0." #seq), used, aligned(1))) volatile ziv_patch_record<uint64_t> \
        _vrez_patch_##name = {ziv_tag(#name), sizeof(uint64_t), value}

constexpr uint64_t kDefaultRootBytes = 0x4000 * 16;  // 16-byte entries

extern "C" {
VREZ_PATCH(00, GptB, 0);
VREZ_PATCH(01, GptS, kDefaultRootBytes);
VREZ_PATCH(02, OmqB, 0);
VREZ_PATCH(03, HsmB, 0);
VREZ_PATCH(04, HsmS, 0);
}
