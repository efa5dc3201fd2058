// CSensorInterfaceRidez: one sensor interface (SIF 0..4) of the front end,
// where a sensor's pixel stream enters the ISP, and the front-end pixel
// path (FEP 0..3) a capture channel attaches to it. The SIF owns its input
// and output DMA; an attached FEP brings its thumbnail and pixel DMA.
// FEP writes go to the bank of the SIF's first window and, with dual-bank
// writing on, the same value to the other bank; without an attached FEP
// they are left out.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/block_drivers.h"
#include "camera/hardware/frontend/fe_dma.h"

class CSensorInterfaceRidez : public CSensorInterface {
public:
    static constexpr uint32_t kSifs = 5, kFeps = 4, kPdmWords = 48;
    static constexpr uint64_t kSifBase = 0x22B840000ull, kFepBase = 0x22B890000ull, kWindowStride = 0x10000,
                              kBankStride = 0x8000;

    CSensorInterfaceRidez(const char* name, CObject* parent, void* first, void* second);
    ~CSensorInterfaceRidez() override;

    uint32_t Reset() override { return 1; }
    uint32_t Standby(bool) override { return 1; }
    void AttachFEP(uint64_t channel) override;
    void DettachFEP() override;
    void Enable(bool enable, bool second) override;
    void Config(uint32_t width, uint32_t height, uint32_t format) override;
    void ConfigFEPSrcSize(uint16_t width, uint16_t height) override;
    void Crop(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;
    void PixelScaleOffsetConfig(uint16_t scale, uint16_t offset) override;
    void StatPixelScaleOffsetConfig(uint16_t, uint16_t) override {}
    void TimeCodeGet(uint32_t* low, uint32_t* high) override;
    void BinConfig(bool enable, uint16_t a, uint16_t b) override;
    void SifDMAPacked(bool packed) override;
    void InputSet(uint32_t interface, uint64_t connectivity) override;
    CDMADrv* InputDMAGet() override { return mInDma; }
    CDMADrv* OutputDMAGet() override { return mOutDma; }
    CDMADrv* ThumbOutputDMAGet() override { return mThumbDma; }
    CDMADrv* FEPOutputDMAGet() override { return mFepDma; }
    uint64_t GetConnectivityMapping(uint64_t entry) override { return entry; }
    void UpdateBandwidth(uint32_t a, uint32_t b) override;
    void ThumbConfig(bool enable, uint32_t a, uint32_t b, uint32_t c, uint32_t d, bool second) override;
    void ThumbDownScaleSet(uint16_t a, uint16_t b) override;
    void PreClipSet(uint16_t* low, uint16_t* high, uint16_t count, uint32_t common) override;
    // 48 words in three groups of 16.
    void PDMSetParams(const void* params) override;
    void SifrSplitConfig(bool enable, uint16_t line) override;
    void EnableFEPDualBankWr(bool on) override { mDualBank = on; }
    void GetConfigInfo(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) override;
    void FEPEnable(bool on) override;
    void DMALineIRQConfig(uint32_t bank, uint32_t slot, uint32_t line, bool enable) override;

    uint32_t Index() const { return mIndex; }
    bool Valid() const { return mInDma != nullptr; }
    bool FepAttached() const { return mFepP != 0; }

private:
    void SifModify(uint64_t offset, uint32_t clear, uint32_t set) const;
    // A read-modify-write of P, the value then written to Q too when dual.
    void FepModify(uint64_t offset, uint32_t clear, uint32_t set, bool bothBanks) const;
    void FepModify(uint64_t offset, uint32_t clear, uint32_t set) const { FepModify(offset, clear, set, mDualBank); }

    uint32_t mIndex;
    uint64_t mFirstBank;  // 0 or the bank stride: the bank of the first window
    CDMADrvRidezSrc* mInDma;
    CDMADrvRidezDst* mOutDma;
    CDMADrvRidezDst* mThumbDma;
    CDMADrvRidezDst* mFepDma;
    uint64_t mFepP, mFepQ;
    bool mDualBank;
};
