/*
 * Spreads a phase-detection parameter block over the registers at the object's base, then loads
 * its 1156-word table if that base has one. Black level can be set separately, and a tile block
 * prints its control word.
 */
#include "camera/hardware/engine/driver/Ridez/pdp_drv.h"

#include <string.h>

#include "camera/hardware/engine/reg_config.h"
#include "camera/hardware/phase_layouts/pdaf_isp_images.h"

namespace {
constexpr uint32_t kBits17 = 0x1FFFF;
}  // namespace

uint32_t CISPPDPDrvRidez::TableOf(uint32_t base) {
    switch (base) {
        case 0x120094: return 1;
        case 0x130094: return 6;
        case 0x1A012C: return 36;
        case 0x1B012C: return 51;
        case 0x28003C: return 120;
        case 0x29003C: return 123;
        default: return 0;
    }
}

int CISPPDPDrvRidez::PDPSetParams(const PDAF::ISP::PDP& block, int32_t dx, int32_t dy) {
    const uint32_t* w = block.w;
    writeReg32(0x00, w[0]);
    for (uint32_t i = 0; i < 16; ++i) {
        writeReg32(0x24 + 4 * i, w[1163 + i]);
        const uint32_t p = w[1179 + i];
        // Each half is added and masked separately, so a carry or borrow never crosses between x
        // and y; positions wrap at 8192, so x 8190 with dx 5 becomes 3.
        const uint32_t moved =
            ((p + static_cast<uint32_t>(dx)) & 0x1FFF) | ((p + static_cast<uint32_t>(dy) * 65536u) & 0x1FFF0000u);
        writeField(0x64 + 4 * i, 0x1FFF1FFF, moved);
        writeReg32(0xA4 + 4 * i, w[1195 + i]);
    }
    for (uint32_t i = 0; i < 4; ++i) writeReg32(0x04 + 4 * i, w[1 + i]);
    writeReg32(0x1C, w[1161]), writeReg32(0x20, w[1162]);
    for (uint32_t i = 0; i < 3; ++i) writeReg32(0xE4 + 4 * i, w[1211 + i]);
    // Without a table number or configuration the load is skipped, and the result is still 0.
    const uint32_t table = TableOf(Base());
    if (table && Config()) {
        // The configuration copies the table's words; its interface takes a
        // writable pointer.
        uint32_t words[kTableWords];
        memcpy(words, w + 5, sizeof words);
        Config()->AccessTable(table, words, kTableWords, 0, 0, true);
    }
    return 0;
}

// Writes the level negated and plain as 17-bit two's complement: 64 gives 0x1FFC0 and 0x40.
// PDPSetParams rewrites both registers, so call this after it.
void CISPPDPDrvRidez::PDPSetBlackLevel(int16_t level) {
    writeField(0x04, kBits17, static_cast<uint32_t>(-int32_t{level}));
    writeField(0x08, kBits17, static_cast<uint32_t>(int32_t{level}));
}

void CISPTileProcDrvRidez::Info() const {
    CISPBlockDrvRidez::Info();
    // The reset word 0x16D prints levels 6-6, then 0, 1, 1.
    const uint32_t w = readReg32(0);
    Out()("TILE levels %u-%u, field 2 %u, field 3 %u, field 4 %u\n", w >> 1 & 7, w >> 4 & 7, w >> 7 & 1, w >> 8 & 1,
          w & 1);
}
