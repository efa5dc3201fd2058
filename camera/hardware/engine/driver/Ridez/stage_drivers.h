// The small stages other block drivers embed: gain/offset/clip, lens
// shading and the hue map, each at the register base its owner gives, and
// the face-detection block of revision 1.4 (empty on this generation).
// Offsets are relative to the base; every write goes to section 0 of the
// owner's shadow register configuration.
#pragma once
#include <stdint.h>

#include "camera/hardware/engine/driver/isp_driver.h"

// Gain, offset and clip of four colour channels (0 Gr, 1 R, 2 B, 3 Gb).
class CISPGOCDrvRidez : public CISPGOCDrv {
public:
    static constexpr uint32_t kChannels = 4, kWindow = 132;
    CISPGOCDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config, uint32_t base = 0)
        : CISPGOCDrv(name, parent, base, config) {
        SetWindowEnd(uint64_t{base} + kWindow);
    }
    void Enable(bool on) override;
    void RegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) override;
    void RegionGet(uint32_t rect[4]) const override;  // x, y, width, height
    // The gain is the whole word: a shift must be set after it.
    void GainSet(uint32_t c, uint16_t gain) override;
    void GainShiftSet(uint32_t c, uint16_t shift) override;
    void GainGet(uint16_t gains[4]) const override;
    void OffsetsSet(uint32_t c, uint32_t in, uint32_t out) override;
    void ClipsSet(uint32_t c, uint32_t low, uint32_t high) override;
    void ClipsGet(uint32_t c, int32_t& low, uint32_t& high) const override;
    // The 22-bit counts of pixels clipped at the minimum and the maximum.
    uint32_t GetLowCount(uint32_t c) const override { return readReg32(100 + 4 * (c & 3)) & 0x3FFFFF; }
    uint32_t GetHighCount(uint32_t c) const override { return readReg32(116 + 4 * (c & 3)) & 0x3FFFFF; }
};

class CISPLSCDrvRidez : public CISPLSCDrv {
public:
    static constexpr uint32_t kWindow = 124;
    CISPLSCDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config, uint32_t base = 0)
        : CISPLSCDrv(name, parent, base, config) {
        SetWindowEnd(uint64_t{base} + kWindow);
    }
    void Enable(bool on) override;
    void ConfigFirstPix(uint32_t type) override;
    void RegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) override;
    void RegionGet(uint32_t rect[4]) const override;  // x, y, width, height
    void GridIntervalSet(uint32_t h, uint32_t v) override;
    void GridOffsetSet(uint32_t h, uint32_t v) override;
    void GridSpacingSet(uint16_t h, uint16_t v) override;
    // The gain table reaches the hardware through the owner's DMA set-up.
    void LSCTableSet(uint64_t, uint32_t) override {}
};

// The hue map of the vision path: source size, control, the motion set-up
// and its fixed constants.
class CISPHueMapDrvRidez : public CISPHueMapDrv {
public:
    static constexpr uint32_t kWindow = 152;
    CISPHueMapDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config, uint32_t base = 0)
        : CISPHueMapDrv(name, parent, base, config) {
        SetWindowEnd(uint64_t{base} + kWindow);
    }
    void Enable(bool on) override;
    void SetSrcSize(uint32_t width, uint32_t height) override;
    // The control word's mode, two values, the three factors (with their
    // reciprocals) and the scalar, each rounded half away from zero to 16
    // bits; a factor of 0 saturates its reciprocal.
    void Config(float scalar, const float factors[3], int first, int second, int mode) override;
    void MCConfig(bool on) override;
};

// Face detection of revision 1.4: nothing of it programs a register here;
// its map size word is 0 and its TME map 24,576 bytes.
class CISPAHFD1p4Drv : public CISPAHFDDrv {
public:
    static constexpr uint32_t kTmeMapSize = 0x6000;
    using CISPAHFDDrv::CISPAHFDDrv;
    void SetPREOutputSize(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t*, uint16_t*, uint16_t*, uint16_t*) override {
    }
    uint32_t GetPREMapSize() const override { return 0; }
    void GetActualMapSize(uint16_t, uint16_t, const sBTRect*, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t*,
                          uint16_t*, uint16_t*, uint16_t*) const override {}
    uint32_t GetTMEMapSize() const override { return kTmeMapSize; }
};
