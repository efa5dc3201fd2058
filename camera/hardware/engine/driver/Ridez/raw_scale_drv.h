// A raw scaler of the back end (RSCL0 at 0x1A0000, RSCL1 at 0x1B0000): crop
// and merge, defective and phase-detection pixel correction, linearisation,
// fixed-pattern noise, chromatic aberration and the horizontal
// filter-and-scale stage, with its own phase-detection processor (+0x12C)
// and black-level stage (+0x220).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/hardware/engine/driver/Ridez/block_drv.h"
#include "camera/hardware/engine/driver/Ridez/pdp_drv.h"
#include "camera/hardware/engine/driver/Ridez/stage_drivers.h"

namespace PDAF {
namespace ISP {
struct PDC;
}
}  // namespace PDAF

// The defect correction's tuning: per colour channel six 33-entry tables,
// the 24 thresholds and a last 33-entry table, three nibble arrays and
// seven trailing bytes.
struct sRawProcDPCRiloSettings {
    uint16_t unused[6];
    uint16_t tables[6][4][33];
    uint8_t nibbles[3][4];
    uint8_t unused2[8];
    uint16_t thresholds[4][24];
    uint16_t last[4][33];
    uint8_t trailing[7];
};
static_assert(offsetof(sRawProcDPCRiloSettings, tables) == 12 && offsetof(sRawProcDPCRiloSettings, nibbles) == 1596 &&
              offsetof(sRawProcDPCRiloSettings, thresholds) == 1616 &&
              offsetof(sRawProcDPCRiloSettings, last) == 1808 && offsetof(sRawProcDPCRiloSettings, trailing) == 2072);

class CISPRawScaleDrvRidez : public CISPBlockDrvOn<CISPRawScaleDrv> {
public:
    static constexpr uint32_t kRscl0 = 0x1A0000, kRscl1 = 0x1B0000;
    CISPRawScaleDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config, uint32_t base);
    ~CISPRawScaleDrvRidez() override;
    // The DPC control's bits 5..3. Not at construction: the raw section's
    // reset resets the first scaler (see the camera notes).
    int Reset() override;
    int Standby() { return 0; }
    void BlockInit() {}
    void CheckProcessingStart() {}
    void DPCRegionSet(uint16_t, uint16_t, uint16_t, uint16_t) {}
    void DPCRegionGet(uint32_t rect[4]) const { rect[0] = rect[1] = rect[2] = rect[3] = 0; }
    CISPGOCDrvRidez* GetBLCDrv() const { return mBlc; }
    CISPPDPDrvRidez* GetPDPDrv() const { return mPdp; }
    bool Second() const;

    // Sizes, crop and merge.
    void IOConfig(uint32_t width, uint32_t height, uint32_t format);
    void SetSrcSize(uint32_t width, uint32_t height);
    void SetCropSrcSize(uint32_t width, uint32_t height) {
        writeReg32(0x040, (width & 0x3FFF) | (height & 0x1FFF) << 16);
    }
    void CropConfig(bool enable, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void MergeConfig(bool enable, uint32_t a, uint32_t b, uint32_t c, uint32_t d);

    // Defective pixels and the PDC control word (+0x2A8).
    static constexpr uint32_t kZeroBias = 0x008, kPdcControl = 0x2A8, kMergeControl = 0x20000;
    void ZeroBiasSet(uint16_t bias) { writeField(kZeroBias, 0xFFFF, bias); }
    void PDCBypass(bool bypass) { writeField(kPdcControl, 1, bypass ? 1 : 0); }
    bool IsPDCBypass() const { return readReg32(kPdcControl) & 1; }
    bool IsDPCEnabled() const { return (readReg32(kPdcControl) & 0x11) == 0x10; }
    bool IsFPCEnabled() const { return (readReg32(kPdcControl) & 0x2001) == 0x2000; }
    // The static table's address (bits 2-31 of +0x2B4: a buffer may lie
    // above 256 MB) and its length in bytes (+0x2B0, as no request word
    // carries it); none turns the fetch off.
    void DPCInputStaticTableConfig(uint32_t address, uint32_t bytes);
    void DPCOutputConfig(uint32_t address);
    void DynamicDPCOutputConfig(bool enable, uint32_t address);
    void DPCDisable() { writeField(kPdcControl, 0x100E32, 0); }
    void DPCConfig(uint32_t control);
    void DPCDefectivePixelCountGet(uint32_t counts[4]) const;
    // The tuning's tables (first scaler 37 to 43, second 52 to 58; another
    // base writes only registers), nibbles and thresholds.
    void DPCConfigSettings(const sRawProcDPCRiloSettings* settings);
    // The fixed-pattern part of the PDC: the record's flags byte and its
    // configuration word.
    void PDCSetConfigFP(uint8_t flags, uint32_t config);
    void PDCSetConfigFP(const PDAF::ISP::PDC& pdc);
    // The configuration, the pixel and 33-word tables (44/45, 59/60) and
    // the record's register words.
    void PDCSetFP(const PDAF::ISP::PDC& pdc);

    // Linearisation, noise and the bypasses (bit 0 of each stage's word).
    void SLINBypass(bool bypass) { writeField(0x05C, 1, bypass ? 1 : 0); }
    void SlinEnable(bool enable) { SLINBypass(!enable); }
    void SLinOffsetInSet(uint32_t channel, uint32_t offset) { writeReg32(0x068 + 4 * (channel & 3), offset & 0x1FFFF); }
    // Table 32 (47 for the second scaler): the linearisation curve.
    void SLinMemAccess(uint32_t* data, uint32_t count, bool write);
    void FPNRBypass(bool bypass) { writeField(0x09C, 1, bypass ? 1 : 0); }
    void CARBypass(bool bypass) { writeField(0x9B8, 1, bypass ? 1 : 0); }
    void FHSBypass(bool bypass) { writeField(0xA64, 1, bypass ? 1 : 0); }

    // The chromatic-aberration grid of 32-pixel cells over the crop
    // (x, y, width, height) of a width x height frame, with its cubic
    // weights; out: columns x 2, rows, first column x 2, first row.
    void SetCARConfig(const uint32_t rect[4], uint32_t width, uint32_t height, uint16_t* columns, uint16_t* rows,
                      uint16_t* startX, uint16_t* startY);
    // The horizontal filter-and-scale stage at a / b (16.16, 0 for b = 0).
    void FHSConfig(uint32_t a, uint32_t b);

    // The phase-detection processor's operations, forwarded.
    void PDPBypass(bool bypass) { mPdp->PDPBypass(bypass); }
    bool IsPDPBypass() const { return mPdp->IsPDPBypass(); }
    int PDPSet(const PDAF::ISP::PDP& block) { return mPdp->PDPSet(block); }
    int PDPSetParams(const PDAF::ISP::PDP& block, int32_t dx, int32_t dy) { return mPdp->PDPSetParams(block, dx, dy); }
    void PDPSetBlackLevel(int16_t level) { mPdp->PDPSetBlackLevel(level); }

private:
    // Table `first` of the first scaler or `second` of the second; 0 at
    // any other base.
    uint32_t tableOf(uint32_t first, uint32_t second) const;
    CISPPDPDrvRidez* mPdp;
    CISPGOCDrvRidez* mBlc;
};
