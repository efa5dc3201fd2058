/*
 * Loads a front-end setup from a byte record into GPU registers, with the two counts at 0x850 and
 * 0x854 choosing which register groups are written. The control word at 0x648 gathers flag bits on
 * the way and goes out last, to 0x15318.
 */
#include <string.h>

#include "graphics/hw/registers.h"
#include "graphics/render/units.h"
#include "graphics/host/fields.h"

namespace {

using vrez_fields::get;

void w64(uint32_t reg, const uint8_t* r, uint32_t offset) { vrezGpuWrite64(reg, get<uint64_t>(r, offset)); }
uint64_t bitif(bool on, unsigned n) { return uint64_t(on) << n; }

}  // namespace

void vrezProgramRenderRegisters(uint8_t* r) {
    uint32_t v = get<uint32_t>(r, 0x850), n = get<uint32_t>(r, 0x854);
    if (!v && !n) return;
    uint32_t b;
    if (v) {
        vrezGpuWrite32(0x15378, get<uint32_t>(r, 0x704));
        vrezGpuWrite32(0x15380, get<uint32_t>(r, 0x708));
        // The stored count grows by one on each call with v set, while n keeps the value read on
        // entry. A record holding 0 here takes the n == 0 branches now and the other ones on the
        // next call.
        uint32_t passes = n + 1;
        memcpy(r + 0x854, &passes, 4);
        if (n) {
            b = 0;
            w64(0x15368, r, 0x638);
            w64(0x15370, r, 0x640);
        } else {
            b = (get<uint64_t>(r, 0x678) || get<uint64_t>(r, 0x6A0)) ? 1 : (get<uint32_t>(r, 0x888) != 0);
        }
    } else {
        w64(0x15368, r, 0x638);  // n is non-zero here
        w64(0x15370, r, 0x640);
        b = get<uint32_t>(r, 0x88C);
    }
    vrezGpuWrite32(0x10038, (vrezGpuRead32(0x10038) & ~0x10000u) | (b & 1) << 16);
    vrezGpuWrite32(0x16090, 0);
    if (v) {
        vrezGpuWrite32(0x15358, vrezGpuRead32(0x15358) | 0x20);
        const uint32_t pairs[][2] = {{0x15330, 0x678}, {0x153C8, 0x680}, {0x15340, 0x6A8}, {0x153D8, 0x6B0},
                                     {0x15420, 0x660}, {0x15430, 0x668}, {0x15428, 0x690}, {0x15438, 0x698}};
        for (const auto& p : pairs) w64(p[0], r, p[1]);
    } else if (get<uint64_t>(r, 0x4E0)) {
        w64(0x16060, r, 0x4E0);
    }
    if (n) vrezGpuWrite32(0x15308, get<uint32_t>(r, 0x714) | 0x200);
    uint64_t c = get<uint64_t>(r, 0x648);
    if (v) {
        c |= bitif(get<uint64_t>(r, 0x678) != 0, 19) | bitif(get<uint64_t>(r, 0x6A8) != 0, 18);
        // Drops bits 56 to 59, 6 and 8 of the record's word; 6 and 8 then come back only where
        // 0x680 or 0x6B0 is non-zero.
        c &= 0xF0FFFFFFFFFFFEBFull;
        c |= bitif(get<uint64_t>(r, 0x680) != 0, 6) | bitif(get<uint64_t>(r, 0x6B0) != 0, 8);
    }
    if (n) {
        const uint32_t pairs[][2] = {{0x15328, 0x678}, {0x153C0, 0x680}, {0x15338, 0x6A8}, {0x153D0, 0x6B0}};
        for (const auto& p : pairs) w64(p[0], r, p[1]);
        c |= bitif(get<uint64_t>(r, 0x658) != 0, 15) | bitif(get<uint64_t>(r, 0x688) != 0, 14);
    }
    vrezGpuWrite64(0x15318, c);
}
