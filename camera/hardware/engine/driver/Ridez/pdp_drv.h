// The phase-detection processor (a raw scaler's at +0x12C, a statistics
// unit's at +0x94) and the raster and tile processing blocks.
#pragma once
#include <stdint.h>

#include "camera/hardware/engine/driver/Ridez/block_drv.h"

namespace PDAF {
namespace ISP {
struct PDP;
}
}  // namespace PDAF

// A phase-detection processor at its base: the library's parameter block
// into its registers and, at a base that has one, its table.
class CISPPDPDrvRidez : public CISPBlockDrvRidez {
public:
    static constexpr uint32_t kWords = 1214, kTableWords = 1156;
    using CISPBlockDrvRidez::CISPBlockDrvRidez;
    void PDPBypass(bool bypass) { writeField(0, 1, bypass ? 1 : 0); }
    bool IsPDPBypass() const { return readReg32(0) & 1; }
    // The whole block where it stands: no pattern shift.
    int PDPSet(const PDAF::ISP::PDP& block) { return PDPSetParams(block, 0, 0); }
    // The 16 pattern positions moved by (dx, dy) within their 13 bits.
    int PDPSetParams(const PDAF::ISP::PDP& block, int32_t dx, int32_t dy);
    void PDPSetBlackLevel(int16_t level);
    // The table a base selects; 0 none.
    static uint32_t TableOf(uint32_t base);
};

// The raster and tile processing blocks: a source size and a configuration
// word each.
class CISPRastProcDrvRidez : public CISPBlockDrvRidez {
public:
    static constexpr uint32_t kBase = 0x210000;
    CISPRastProcDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config)
        : CISPBlockDrvRidez(name, parent, config, kBase) {
        Reset();
    }
    int Reset() override {
        writeReg32(0, 0xE);
        return 0;
    }
    void SetRastProcSrcFrame(uint32_t width, uint32_t height) {
        writeReg32(4, (width & 0x1FFF) | (height & 0x3FFF) << 16);
    }
    // Bytes: mode (bits 0-2), enable (bit 3).
    void SetRastProcConfig(const uint8_t config[2]) { writeReg32(0, (config[0] & 7u) | (config[1] & 1u) << 3); }
};

class CISPTileProcDrvRidez : public CISPBlockDrvRidez {
public:
    static constexpr uint32_t kBase = 0x220000;
    CISPTileProcDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config)
        : CISPBlockDrvRidez(name, parent, config, kBase) {
        Reset();
    }
    int Reset() override {
        writeReg32(0, 0x16D);
        return 0;
    }
    void SetTileProcSrcFrame(uint32_t width, uint32_t height) {
        writeReg32(4, (width & 0x1FFF) | (height & 0x3FFF) << 16);
    }
    void SetTileProcConfig(const uint8_t config[5]) {
        writeReg32(0, (config[4] & 1u) | (config[0] & 7u) << 1 | (config[1] & 7u) << 4 | (config[2] & 1u) << 7 |
                          (config[3] & 1u) << 8);
    }
    // Its configuration's five fields, as they stand.
    void Info() const override;
};
