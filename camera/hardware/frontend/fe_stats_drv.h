// The driver of one of the front end's two statistics blocks: its register
// windows in both banks (statistics S, input side, output DMA D; bank 1
// 0x8000 above bank 0), its sub-drivers, the default register image, the
// field setters the statistics filter uses, the readers of the statistics
// memories and the header fill. Window corners are multiples of 4 (x in
// bits 2..12, y in bits 18..28 of a corner register); sizes are (width <<
// 16) | height. Used from the statistics filter's task only.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/device_driver.h"
#include "camera/foundation/device/stats_af_regs.h"

struct _FE_3A_Stats_Ridez;
class CDMADrvRidezSrc;
class CDMADrvRidezDst;
class CGOCDrvRidez;
class CLSCDrvRidez;
class CPDPDrvRidez;

// One AE/AWB window's statistics as the block's memories hold them.
struct _AEAWB_Stat_Elem {
    uint32_t words[24];
};

// One AF window's statistics: the 64-bit sums as low and high words.
struct _AF_Stat_Elem_Ridez {
    uint32_t words[59];
};

class CFEStatsDrv : public CDeviceDriver {
public:
    CFEStatsDrv(const char* name, CObject* parent, void* bank0, void* bank1)
        : CDeviceDriver(name, parent, bank0, bank1) {
        resumeFunc = nullptr;
    }
    // What the camera's resume runs once the ISP power is back: the
    // generation's driver restores the blocks' register images.
    static inline void (*resumeFunc)() = nullptr;
    virtual CDMADrv* RawDMAGet() const { return mRawDMA; }
    virtual CGOCDrv* BLCGet() const { return mBLC; }
    virtual CGOCDrv* IBLCGet() const { return mIBLC; }
    virtual CGOCDrv* AFIBLCGet() const { return mAFIBLC; }
    virtual CLSCDrv* LSCGet() const { return mLSC; }
    virtual CDMADrv* OutDMAGet() const { return mOutDMA; }

protected:
    CDMADrv* mRawDMA = nullptr;
    CGOCDrv* mBLC = nullptr;
    CGOCDrv* mIBLC = nullptr;
    CGOCDrv* mAFIBLC = nullptr;
    CLSCDrv* mLSC = nullptr;
    CDMADrv* mOutDMA = nullptr;
};

class CFEStatsDrvRidez : public CFEStatsDrv {
public:
    static constexpr uint32_t kAEAWBWindows = 8, kAFWindows = 16;
    // Components whose region is a start/end register pair.
    enum eComponent : uint32_t { kColorHist = 3, kRowSum = 4, kHist = 5, kTile = 7, kThumbnail = 9, kLocalHist = 10 };

    // `block` 0 or 1; `swapBanks` takes the upper window as bank 0.
    CFEStatsDrvRidez(const char* name, CObject* parent, uint32_t block, uint32_t swapBanks);
    ~CFEStatsDrvRidez() override;

    uint32_t Reset() override;
    uint32_t Standby(bool) override { return 0; }
    void RegisterBankSelect(uint32_t bank) override;
    void ProcBlockReset();
    // Both blocks' default images, in both banks of each window.
    static void Resume();

    void Config(uint16_t width, uint16_t height, uint32_t firstPixel);
    void StatBESrcFrameSizeSet(uint16_t width, uint16_t height);
    void StatsDMATransfer(const void* a, const void* b, uint64_t lenA, uint64_t lenB, uint64_t x, uint64_t y);
    void TileMiscStatDMAOutputEnable(bool on);
    // The raw and output DMA, the tile grid when its output is on and each
    // area output that is on.
    void DMAInfo() const;
    bool IsThumbnailDMAEnabled() const;
    bool IsLocalHistogramDMAEnabled() const;

    void AWBAECongfig(uint32_t n, bool on);
    void AWBAEPixelFilterSel(uint32_t n, uint8_t unused, uint8_t b, uint8_t c, uint8_t d);
    bool IsAWBAEWindowEnable(uint32_t n) const;
    void AWBAEWindowCongfig(uint32_t n, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void AWBAEWindowGet(uint32_t n, sBTRect* rect) const;
    void AFCongfig(uint32_t n, bool on);
    bool IsAFWindowEnable(uint32_t n) const;
    void AFWindowCongfig(uint32_t n, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

    void TileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    // Vertical interval first, as the statistics filter passes them.
    void TileIntervalSet(uint16_t y, uint16_t x);
    void TilePixelFilterSel(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
    void ColorHistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void HistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void Histogram0BRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void HistogramEnable(bool on);
    void Histogram0BEnable(bool on);
    void ColorHistogramEnable(bool on);
    void LumaRowSumEnable(bool on);
    void LumaColSumEnable(bool on);
    void LumaRowSumRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

    // Thumbnails 0..5 share one region and one down-sampling.
    static constexpr uint32_t kThumbnails = 6;
    void ThumbnailEnable(uint32_t n, bool on);
    void ThumbnailConfig(uint32_t n, uint32_t generation, uint32_t input);
    void ThumbnailRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void ThumbnailDownsampleFactorSet(uint16_t x, uint16_t y);
    void LocalHistogramEnable(bool on);
    void LocalHistogramConfig(uint32_t input);
    void LocalHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void LocalHistogramBlockSizeSet(uint16_t x, uint16_t y);
    // The black-level stage's high clip of colour c (0..3).
    void BLCClipMaxSet(uint32_t c, uint16_t max);
    // Lengths in bytes; a base of null turns the DMA off.
    void ThumbnailDMATransfer(const void* base, uint64_t length);
    void LocalHistogramDMATransfer(const void* base, uint64_t length);
    // This block measures no fixed-pattern noise: the settings go nowhere
    // and the transfer writes no words.
    void FPNSEnable(bool) {}
    void FPNSRegionSet(uint32_t, uint32_t, uint32_t, uint32_t) {}
    void FPNSConfigSet(const void*) {}
    void FPNSSizeSet(const void*) {}
    uint32_t FPNSDMATransfer(const void*) { return 0; }

    // fe_stats_drv_setters.cpp. Records, as this block takes them: the
    // colour conversion (60 bytes: control u32 at 0, nine coefficients and
    // six offsets, i16, at 4 and 22, two u16 at 34, the second
    // conversion's switch u8 at 38); the second conversion (42 bytes:
    // control u16 at 0, nine coefficients and six offsets, u16, at 2 and
    // 20); the colour histogram (60 bytes: 15 luma thresholds u16 at 0, 16
    // four-bit bin values u8 at 30, four zoom/pan words u16 at 46).
    static constexpr uint32_t kPixelFilters = 3, kHistChannels = 3;
    static constexpr uint32_t kCscRecord = 60, kCsc2Record = 42, kColorHistRecord = 60;
    void AFWindowGet(uint32_t n, sBTRect* rect) const;
    void DPREnable(bool on);
    void DPRThresholdSet(uint32_t, uint8_t, uint16_t) {}  // no threshold here
    void PixelFilterConfig(uint32_t n, uint32_t colour, uint32_t condition, bool on);
    void PixelFilterWinConfig(uint32_t n, const uint16_t corner[4], const uint32_t limit[4]);
    void PixelFilterLumaMinMaxConfig(uint32_t n, uint16_t min, uint16_t max);
    void CCMCoefficientsGet(uint32_t out[9]) const;
    void CSCSet(const uint8_t* record);
    void CSCGet(uint8_t* record) const;
    void CSC2Set(const uint8_t* record);
    void CSC2Get(uint8_t* record) const;
    void csc2CoefficientsGet(uint32_t out[9]) const;
    void SetCSCGamma(const uint16_t* table, uint16_t count);
    void SetColorHistConfig(const uint8_t* record);
    void GetColorHistConfig(uint8_t* record) const;
    void HistogramConfig(uint32_t colour);
    uint32_t HistogramConfigGet() const;
    void HistogramScaleOffsetSet(uint32_t k, uint32_t scale, uint16_t offset);
    void HistogramScaleOffsetGet(uint32_t k, uint32_t* scale, uint16_t* offset) const;
    // No second histogram in this block.
    void Histogram1ScaleOffsetSet(uint32_t, uint32_t, uint16_t) {}
    void SLinMemAccess(uint32_t space, const uint32_t* table, uint16_t count, uint16_t first, bool write);
    void SlinEnable(bool on);
    void DecimationClipPreserveSet(bool on);
    // Halves the statistics input horizontally and or vertically.
    void DecimationConfig(uint8_t h, uint8_t v);
    void DecimationGet(uint8_t* h, uint8_t* v) const;
    void SDECRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    // The dense AF tile grid's three DMAs (raw, Bayer-Y, camera-Y; lengths
    // in bytes).
    void AFRawTileDMATransfer(const void* base, uint64_t length);
    void AFRawTileDMAOutputEnable(bool on);
    void AFBayerYTileDMATransfer(const void* base, uint64_t length);
    void AFBayerYTileDMAOutputEnable(bool on);
    void AFCamYTileDMATransfer(const void* base, uint64_t length);
    void AFCamYTileDMAOutputEnable(bool on);

    // fe_stats_drv_af.cpp: the AF filters, the AF windows' and tiles' sum
    // modes, the dense AF tile grid and the noise filter, in the fields
    // camera/foundation/device/stats_af_regs.h gives. A colour space or filter the
    // block does not have (space 1: filters 0-3, space 0: 0 and 1) writes
    // nothing and reads nothing.
    void AFInSelSet(uint32_t sel);
    void AFThdModeSet(bool a, bool b, bool c, bool d, bool e, bool f);
    void AFHorzFiltEnableSet(bool a, bool b, bool c, bool d);
    void AFBayerYBPFiltEnableSet(bool a, bool b);
    void AFBayerYFiltEnableSet(bool a, bool b);
    void AFCamYFiltEnableSet(bool a, bool b);
    void AFLutEnable(bool on);
    // `count` entries from `first`, never past the table's 257.
    void AFLutMemAccess(uint32_t* table, uint16_t first, uint16_t count, bool write);
    void AFHorzFiltCoefSet(const int16_t coeff[16]);
    void AFHorzFiltCoefGet(int16_t coeff[16]) const;
    void AFHorzFiltThdSet(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void AFHorzFiltSumModeSet(uint16_t windows, bool a, bool b, bool c, bool d);
    void AFbayerYCSCCoeffSet(const int16_t coeff[3]);
    void AFbayerYCSCCoeffGet(int16_t out[3]) const;
    void AFVNFConfig(uint32_t a, uint32_t b);
    void AFYBPConfigSet(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void AFYBPConfigSet2(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void AFYBPConfigSet3(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void AFCamYBPConfigSet(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void AFCamYBPConfigSet2(uint32_t a, uint32_t b);
    void SetAFYBPHorizCoeff(uint32_t space, uint32_t filter, const int16_t coeff[8]);
    void GetAFYBPHorizCoeff(uint32_t space, uint32_t filter, int16_t out[8]) const;
    void SetAFYBPVertCoeff(uint32_t space, uint32_t filter, const int16_t coeff[3]);
    void GetAFYBPVertCoeff(uint32_t space, uint32_t filter, int16_t out[3]) const;
    void SetAFbayerYBPVCoeffB(uint32_t space, uint32_t filter, const int16_t coeff[3]);
    void SetAFbayerYBPVCoeffA(uint32_t space, uint32_t filter, const int16_t coeff[2]);
    void GetAFbayerYBPVCoeffB(uint32_t space, uint32_t filter, int16_t out[3]) const;
    void GetAFbayerYBPVCoeffA(uint32_t space, uint32_t filter, int16_t out[2]) const;
    void AFbayerYBPThdSet(uint32_t filter, uint32_t value);
    void AFcamYThdF0Set(uint32_t value);
    void AFcamYThdF1Set(uint32_t value);
    void AFHorzClipThresSet(uint32_t a, uint32_t b, uint32_t c);
    void AFCamYFiltClipThresSet(uint32_t v);
    void AFBayerYFiltClipThresSet(uint32_t v);
    // Arguments in order: camera-Y (a, b, c, d); Bayer-Y (a, b, unused, c,
    // d, unused) for both of its functions.
    void AFCamYOutputFunctionSet(const uint8_t v[4]);
    void AFBayerYOutputFunctionSet(const uint8_t v[6]);
    void AFBayerY_FIRBP_VIIR_OutputFunctionSet(const uint8_t v[6]);
    void AFBayerYSumModeSet(uint32_t n, uint8_t a, uint8_t b);
    void AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(uint32_t n, uint8_t unused0, uint8_t unused1, uint8_t a, uint8_t b);
    void AFCamYSumModeSet(uint32_t n, uint8_t a, uint8_t b);
    void AFSumEnableSet(bool on);
    void AFSum2EnableSet(bool on);
    void AFCountValidPixEnableSet(bool on);
    void AFCountCamYValidPixEnableSet(bool on);
    void AFTileConfigHorizSumModeSet(bool a, bool b, bool c, bool d);
    void AFTileConfigBayerYSumModeSet(bool a, bool b, bool unused0, bool unused1, bool c, bool d);
    void AFTileConfigCamYSumModeSet(bool a, bool b);
    void AFTileCountValidPixEnableSet(bool on);
    void AFTileCountCamYValidPixEnableSet(bool on);
    // The dense AF tile grid (interval: height, width).
    void AFTileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void AFTileIntervalSet(uint16_t h, uint16_t w);
    void AFTileOutSelectSet(uint32_t mode);
    void AFTileIntegralModeSet(uint32_t mode, bool integral);
    // The statistics noise filter: bypass bit and options, tables of 33
    // 12-bit entries, 25 taps of a coefficient byte and a flag.
    void StatsBeVNFConfig(bool on, bool b, bool c, bool d, bool e);
    void StatsBeVNFSetMemMaxStdY(uint32_t v);
    void StatsBeVNFSetLUTStdY(const uint16_t lut[33]);
    void StatsBeVNFSetLUTDotDetect(const uint16_t lut[33]);
    void StatsBeVNFSetCoeff(const uint8_t coeff[25], const uint8_t flags[25]);
    void StatsBeVNFSetPhiParam(uint32_t a, uint32_t b);
    void StatsBeVNFSetMinDenom(uint32_t v);
    void StatsBeVNFSetClipMin(uint32_t v);
    void StatsBeVNFSetClipMax(uint32_t v);

    void AWBAEStatsGet(_AEAWB_Stat_Elem* elem, uint16_t n) const;
    // Words 21, 23, 25 and 27 (the high halves the block has none of) stay
    // as the caller had them.
    void AFStatsGet(_AF_Stat_Elem_Ridez* elem, uint16_t n) const;
    void StatsHdrGet(_FE_3A_Stats_Ridez* h) const;
    void StatsAFHdrUpdate(_FE_3A_Stats_Ridez* h) const;
    void RegionGet(uint32_t component, sBTRect* rect) const;

    uint32_t Block() const { return mBlock; }
    // The block's phase-pixel processing ("PDP", S + 0x94), in the bank
    // selected.
    CPDPDrvRidez* PDPGet() const { return mPDP; }

private:
    class cRegs;
    void LoadDefaults();
    void AFWindowsBit(uint32_t bit, bool on);
    void Apply(const statsaf::sField& f);
    void CoeffsSet(uint32_t reg, const int16_t* coeff, uint32_t n);
    void CoeffsGet(uint32_t reg, int16_t* out, uint32_t n) const;
    void VnfLut(uint32_t reg, const uint16_t* lut);
    void AFTileDMA(uint64_t out, const void* base, uint64_t length);
    void AFTileDMAEnable(uint64_t out, bool on);
    void RegionWrite(uint64_t start, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const;
    void SetBit(uint64_t offset, uint32_t bit, bool on) const { RegModify32(offset, 1u << bit, on ? 1u << bit : 0); }
    uint64_t Out(uint64_t offset) const { return mOutDma[mBankInUse & 1] + offset; }

    uint32_t mBlock;
    uint64_t mInSide[2], mOutDma[2];
    CPDPDrvRidez* mPDP = nullptr;
};
