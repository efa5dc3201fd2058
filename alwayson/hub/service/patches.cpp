// The hub's patch records, ahead of the kernel's in the patch section.
#include "alwayson/hub/service/patches.h"

#include "kernel/startup/patchbay.h"

#define QEL_PATCH(seq, type, name, tag, value)                                                          \
    __attribute__((section("_ziv_patchbay.0." #seq), used, aligned(1))) volatile ziv_patch_record<type> \
        _qel_patch_##name = {ziv_tag(tag), sizeof(type), value}

extern "C" {
QEL_PATCH(00, uint32_t, aclH, "aclH", 0);
QEL_PATCH(01, uint8_t, nCal, "nCal", 1);
QEL_PATCH(02, uint32_t, napE, "napE", 1);
QEL_PATCH(03, uint32_t, bbOn, "bbOn", 0);
QEL_PATCH(04, uint32_t, ri2c, "ri2c", 0);
QEL_PATCH(05, uint64_t, EC0p, "EC0p", 0);
QEL_PATCH(06, uint64_t, ED0p, "ED0p", 0);
QEL_PATCH(07, uint32_t, brdV, "brdV", 0);
QEL_PATCH(08, uint32_t, pltF, "pltF", 0);
QEL_PATCH(09, uint32_t, adbg, "adbg", 0);
}

QelPatchValues Qel_patch_values() {
    return {ziv_patch_read(_qel_patch_aclH), ziv_patch_read(_qel_patch_nCal), ziv_patch_read(_qel_patch_napE),
            ziv_patch_read(_qel_patch_bbOn), ziv_patch_read(_qel_patch_ri2c), ziv_patch_read(_qel_patch_EC0p),
            ziv_patch_read(_qel_patch_ED0p), ziv_patch_read(_qel_patch_brdV), ziv_patch_read(_qel_patch_pltF)};
}

bool Qel_platform_flag() { return (ziv_patch_read(_qel_patch_pltF) & 0xFF) != 0; }

uint32_t Qel_audio_debug_word() { return ziv_patch_read(_qel_patch_adbg); }
