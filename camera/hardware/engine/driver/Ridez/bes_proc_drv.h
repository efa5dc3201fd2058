// The back-end scaler block of this generation: two output scalers
// (scaler 1 at 0x260000; scaler 0, the warp block's output scaler, at
// 0x230000), the warp block, the auxiliary pyramid stage (0x270000), the
// block's DMA channels and its two microcontrollers. Every setter changes
// only its own fields of the request's shadow register configuration; the
// microcontroller loaders alone write the live hardware.
#pragma once
#include <stdint.h>

#include "camera/foundation/parammaths/gdc_params.h"
#include "camera/hardware/engine/driver/isp_driver.h"

class CIspHWRegConfigRidez;
class CISPLogicalDMAManagerRidez;

class CISPBESProcDrvRidez : public CISPBESProcDrv {
public:
    struct sRegs {
        uint32_t control, source, output, cropX, cropY, ddaX, ddaY;
        uint32_t coeffYH, coeffYV, coeffCH, coeffCV;
    };
    static constexpr uint32_t kCoeffs = 72, kNoSet = 0xFF;
    static constexpr uint32_t kSectionProbe = 0x320014;
    static constexpr uint32_t kScaler0 = 0x230000, kScaler1 = 0x260000, kAuxPyramid = 0x270000;
    static constexpr uint32_t kGridOffset = 0x230040, kWarpOptions = 0x2304FC;
    static constexpr uint32_t kResetPairs = 345;
    // The scaler's registers; null past scaler 1.
    static const sRegs* Regs(uint32_t scaler);

    CISPBESProcDrvRidez(const char* name, CObject* parent, CIspHWRegConfigRidez* config,
                        CISPLogicalDMAManagerRidez* dma = nullptr);
    ~CISPBESProcDrvRidez() override;

    int Reset() override;
    int Standby(bool) { return 0; }

    // DMA channels by index (0-15: only the bound ones are usable).
    void SetInputDMASize(uint16_t width, uint16_t height, uint32_t format, uint32_t index);
    void SetInputDMAAddress(uint32_t address, uint16_t stride, uint32_t index);
    void EnableDMAInput(bool on, uint32_t index);
    void SetDMATransferAddress(uint32_t luma, uint32_t chroma, uint32_t lumaStride, uint32_t chromaStride,
                               uint8_t scaler);
    void EnableDMAOutput(bool luma, bool chroma, uint8_t scaler);

    void SetScalerCropStart(int16_t x, int16_t y, uint8_t scaler);
    void SetSrcSize(uint32_t width, uint32_t height, uint8_t scaler);
    void SetDDAStep(uint32_t horizontal, uint32_t vertical, uint8_t scaler);
    void SetGridOffset(uint8_t x, uint8_t y, uint8_t);
    // Formats 0 and 2 (one plane) are refused on scaler 0. With
    // `updateCoeffs` the DDA steps follow from the sizes, and the
    // coefficient tables from the steps (the horizontal ones only when
    // their set changed).
    void SetOutputPictureSizeFormat(uint16_t inWidth, uint16_t inHeight, uint16_t outWidth, uint16_t outHeight,
                                    uint16_t extraLines, uint32_t format, uint8_t optionA, uint8_t optionB,
                                    uint8_t scaler, bool updateCoeffs, uint8_t, uint32_t dmaFormat, bool fourTap,
                                    uint8_t extraWidth, uint8_t extraHeight);
    void EnableScaler(bool on, uint8_t scaler);
    void SetScalerVertNumTap(uint32_t taps, uint8_t scaler);
    void ScalerCoeffYHorzAccess(int16_t* table, uint8_t scaler, bool write);
    void ScalerCoeffYVertAccess(int16_t* table, uint8_t scaler, bool write);
    void ScalerCoeffCHHorzAccess(int16_t* table, uint8_t scaler, bool write);
    void ScalerCoeffCHVertAccess(int16_t* table, uint8_t scaler, bool write);
    // Uses arguments 4, 5, 8 (the scaler), 9, 11 and 12 (1-based).
    void SetupWarpConfig(uint32_t, uint32_t, uint32_t, uint32_t a4, uint32_t a5, uint32_t, uint32_t, uint32_t a8,
                         uint32_t a9, uint32_t, uint32_t a11, uint32_t a12);
    void SetWarpConfig(uint32_t word);
    uint32_t GetWarpConfig() const override;
    void ConfigInputSource(uint8_t scaler, uint8_t source);

    void SetAuxPyrProcSrcSize(uint32_t width, uint32_t height, uint32_t, uint32_t);
    void AuxPyrProcInputConfig(bool, bool, uint32_t select);
    void SetAuxPyrProcConfig(bool a, bool b, uint32_t levels, uint32_t);

    void EnableGDC(bool on, uint8_t) { mGdcEnable = on; }
    bool GDCEnabled() const { return mGdcEnable; }
    void SetWarpMode(uint32_t mode) { mWarpMode = mode; }
    uint32_t WarpMode() const { return mWarpMode; }

    // Empty on this generation.
    void WarpLUTAccess(int16_t*, uint8_t, bool) {}
    void ChromaOffsetGet(int16_t*, int16_t*) {}
    void EnableScalerOutput(bool, uint8_t) {}
    void EnableScalerInterleave(bool, uint8_t) {}
    void AuxPyrProcAINormLutAccess(uint16_t*, bool) {}
    void AuxPyrProcSBMEnable(bool) {}
    void AuxPyrProcHDRMaskEnable(bool) {}
    uint32_t radScaleSarnToPemba(uint32_t) { return 0; }
    // Obsolete: a line at debug level 10 or more.
    void SetGDCOpticalCenter(uint32_t, uint32_t);
    void GDCLUTAccess(int16_t*, bool);

    // Distortion correction and warp (bes_gdc.cpp). The per-frame entry:
    // false (with a line) when the model has no pixel pitch or the geometry
    // no size, and the frame is then to run without correction.
    bool GetM3GDCParamters(sGdcCfg* cfg, sGdcMetaInfo* meta, GDCHeader* header, GDCTable* table, uint32_t passes);
    bool CalculateM3GDCParamters(sGdcCfg* cfg, sGdcMetaInfo* meta, GDCHeader* header, GDCTable* table);
    void CalculateScalerInfo(sGdcMetaInfo* meta);
    void CalculateBesOutValidRect(sGdcCfg* cfg, sGdcMetaInfo* meta);
    void SetGDCCpuBuffer(GDCHeader* header, GDCTable* table, sGdcMetaInfo* meta, uint32_t* buffer, uint32_t,
                         uint32_t* words, eGdcPassId pass);
    void SetWarperGDCM3DmaBuffer(const float (*matrices)[9], uint32_t strips, uint32_t stripHeight, uint32_t inWidth,
                                 uint32_t inHeight, uint32_t outWidth, uint32_t outHeight, uint32_t, uint32_t,
                                 GDCHeader* header, GDCTable* table, uint32_t* buffer, uint32_t, uint32_t* words);
    void SetWarperM3DmaBuffer(const float (*matrices)[9], uint32_t strips, uint32_t stripHeight, uint32_t inWidth,
                              uint32_t inHeight, uint32_t outWidth, uint32_t outHeight, uint32_t byte6, uint32_t byte7,
                              uint32_t kind, uint32_t* buffer, uint32_t, uint32_t* words);
    void SetGDCM3Buffer(uint32_t* buffer, uint32_t, uint32_t* words, int32_t centerX, int32_t centerY,
                        uint8_t radiusShift, const int16_t* table, const int32_t window[4], uint32_t outWidth,
                        uint32_t outHeight);
    void GetMaxGDCStrength(sGdcCfg* cfg, sGdcMetaInfo* meta, uint64_t channel, float* max);
    // 256 sample radii and their corrected radii, output pixels; false
    // (tables untouched) for a geometry GetM3GDCParamters would refuse.
    bool GetGDCTable(sGdcCfg* cfg, sGdcMetaInfo* meta, float* corrected, float* sample);
    static void ResetWarpCounter();

    // The cached coefficient sets of a scaler (kNoSet: none loaded).
    uint8_t HorzSet(uint8_t scaler) const { return scaler < 3 ? mSel[0][scaler] : kNoSet; }
    uint8_t VertSet(uint8_t scaler) const { return scaler < 3 ? mSel[1][scaler] : kNoSet; }
    uint8_t ChromaVertSet(uint8_t scaler) const { return scaler < 3 ? mSel[2][scaler] : kNoSet; }
    // The channel's back-end option word (the host's property), kept.
    void OptionSet(uint32_t option) { mOption = option; }
    uint32_t Option() const { return mOption; }
    static uint32_t LiveCount() { return staticCount; }

    // The microcontroller loaders (warp_loaders.cpp).
    static void LoadWarpM3();
    static void StopWarpM3();
    static void LoadSensorM3();
    static void StopSensorM3();
    // Stops warp then sensor core; Resume loads sensor then warp.
    static void Suspend();
    static void Resume();
    static uint32_t staticWarpM3Loaded;
    static uint32_t staticSensorM3Loaded;

private:
    void SetRegConfig_private(CIspHWRegConfigRidez*, CISPLogicalDMAManagerRidez* dma);
    uint32_t Read(uint32_t offset) const;
    void Write(uint32_t offset, uint32_t value);
    void Field(uint32_t offset, uint32_t mask, uint32_t value) {
        Write(offset, (Read(offset) & ~mask) | (value & mask));
    }
    bool Known(uint8_t scaler, const char* op) const;
    void Coefficients(uint32_t base, int16_t* table, bool write);
    static void CountLock();
    static void CountUnlock();

    CIspHWRegConfigRidez* mConfig;
    uint32_t mSection = 0;
    uint8_t mSel[3][3];  // horizontal, vertical luma, vertical chroma; by scaler
    uint8_t mSelSpare = kNoSet;
    uint32_t mWarpMode = 0;
    uint32_t mOption = 0;
    bool mGdcEnable = false;
    CISPLogicalDMAManagerRidez* mManager = nullptr;

    static uint32_t staticCount;
};
