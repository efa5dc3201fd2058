// CAlgoControlFEStat "AlgoCtrlFEStat": a channel's statistics interface for
// filters that do not know where the channel's statistics are measured.
// Every configuration operation goes to what is bound: the algorithm-control
// instances (with the bound channel and statistics unit) and the front-end
// statistics filter. Setters go to all of them and join the results;
// getters answer from the front-end filter when bound, else from the
// primary instance; the front end's own operations (mode, bank mode, DMA
// go) reach the front-end filter only, and the pre-scale is kept here.
//
// It is only an interface: it has no task, takes no frames and is never
// started, so it derives from the interface rather than the filter.
#pragma once
#include <stdint.h>

#include "camera/frame/stats/fe_stat.h"

class CAlgoControl;

class CAlgoControlFEStat : public CFEStat {
public:
    CAlgoControlFEStat(const char* name, CObject* parent, int priority, uint32_t poolSize, uint64_t channel);

    // May be called at any time to rebind; null unbinds.
    int InitHandle(CAlgoControl* primary, CAlgoControl* secondary, CFEStat* frontEnd, uint64_t channel, uint32_t unit);
    CAlgoControl* Primary() const { return mPrimary; }
    CAlgoControl* Secondary() const { return mSecondary; }
    CFEStat* FrontEnd() const { return mFrontEnd; }
    uint32_t BoundChannel() const { return mChannelBound; }
    uint32_t Unit() const { return mUnit; }
    // The last pre-scale given: factors (16.16) and the largest input.
    struct sPreScale {
        uint32_t fx, fy;
        uint16_t maxWidth, maxHeight;
    };
    const sPreScale& PreScale() const { return mPreScale; }

    int ModeSet(uint32_t mode, bool apply) override;
    int ModeGet(uint32_t* mode) override;
    int AEPixelThresholdSet(uint32_t low, uint32_t high, bool apply) override;
    int AEWindowSet(int index, const sBTRect* r, bool apply) override;
    int AEWindowGet(int index, sBTRect* r) override;
    int AEWindowEnable(int index, bool enable, bool apply) override;
    int AFPixelThresholdSet(uint32_t low, uint32_t high, bool apply) override;
    int AFWindowSet(int index, const sBTRect* r, bool apply) override;
    int AFWindowGet(int index, sBTRect* r) override;
    int AFWindowEnable(int index, bool enable, bool apply) override;
    int AFWindowsSet(sCFEStatAFWindowsSet* windows, bool apply) override;
    int AWBWindowSet(int index, const sBTRect* r, bool apply) override;
    int AWBWindowGet(int index, sBTRect* r) override;
    int AWBWindowEnable(int index, bool enable, bool apply) override;
    int DPRConfig(uint32_t channel, uint8_t threshold, uint16_t value, bool apply) override;
    int ComponentRegionSet(uint32_t component, const sBTRect* r, bool apply) override;
    int ComponentRegionGet(uint32_t component, sBTRect* r) override;
    int ComponentEnable(uint32_t component, bool enable, bool apply) override;
    int AWBAEPixelFilterSel(uint32_t index, const sCFEStatPixelFilterSelect* s, bool apply) override;
    int TilePixelFilterSel(const sCFEStatPixelFilterSelect* s, bool apply) override;
    int TileIntervalSet(uint16_t x, uint16_t y, bool apply) override;
    int ConfigGet(sCFEStatConfig* config) override;
    int LSCConfig(const sCLSCConfig* c, bool apply) override;
    int PixelFilterConfig(const sCFEStatPixelFilterConfig* c) override;
    int BLCConfig(uint32_t color, uint16_t gain, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                  uint32_t f) override;
    int IBLCConfig(uint32_t color, uint16_t gain, uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
    int AFIBLCConfig(uint32_t color, uint16_t gain, uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
    int CSCConfigSet(const sFEStatCSCConfig* c) override;
    int CSCConfigGet(sFEStatCSCConfig* c) override;
    int CSC2ConfigSet(const sFEStatCSC2Config* c) override;
    int CSC2ConfigGet(sFEStatCSC2Config* c) override;
    int ColorHistConfigSet(const sFEStatColorHistConfig* c) override;
    int ColorHistConfigGet(sFEStatColorHistConfig* c) override;
    int CSCGammaSet(const uint16_t* table, uint16_t count) override;
    int Hist0ConfigSet(const sCFEStatHist0Config* c) override;
    int Hist0ConfigGet(sCFEStatHist0Config* c) override;
    int Hist1ConfigSet(const sCFEStatHist1Config* c) override;
    int Hist1ConfigGet(sCFEStatHist1Config* c) override;
    int StatPixelOutputConfig(uint32_t destination, uint32_t source) override;
    int InputSizeConfig(uint32_t width, uint32_t height) override;
    int ColorHistCapture(uint32_t* destination) override;
    int AF4FDWindowSet(uint16_t a, uint16_t b, bool apply) override;
    int AF4FDEnableSet(bool enable, bool apply) override;
    int AFFloatingWindowSet(uint16_t size, bool apply) override;
    int CropScaleWindowSet(uint16_t a, uint16_t b, const sBTRect* r, bool apply) override;
    int AF2DFilterCoefSet(uint32_t space, uint16_t index, short* coefficients) override;
    int AF2DFilterCoefGet(uint32_t space, uint16_t index, short* coefficients) override;
    int StatInDMAGo(bool apply) override;
    int AFHorzFiltCoefSet(short* coefficients) override;
    int AFHorzFiltEnableSet(bool a, bool b, bool c, bool d) override;
    int AFHorzFiltSumModeSet(uint16_t mode, bool a, bool b, bool c, bool d) override;
    int AFHorzFiltThdSet(uint16_t a, uint16_t b, uint16_t c, uint16_t d) override;
    int ThumbnailConfigSet(const sCFEStatThumbnailConfig* c, bool apply) override;
    int ThumbnailDownsampleSet(uint16_t x, uint16_t y, bool apply) override;
    int LocalhistConfigSet(const sCFEStatLocalhistConfig* c, bool apply) override;
    int AFWindow4BracketCaptureSet(int index, const sBTRect* r, bool apply) override;
    int AFWindow4BracketCaptureConfigured(bool apply) override;
    int FPNSConfigSet(const sCFEStatFPNSConfig* c, bool apply) override;
    int FPNSSizeSet(const sBTRect* r, const sCFEStatFPNSSize* size, bool apply) override;
    int RegisterBankOpModeSet(uint32_t mode) override;
    int LocalHistMetaDataEnable(bool enable) override;
    int SlinMemSet(const uint32_t* table, uint16_t a, uint16_t b) override;
    int OutputStatsConfig(const sCFEStatsOutConfig* c, bool apply) override;
    int DecimationConfig(uint8_t x, uint8_t y) override;
    int DecimationClipPreserveSet(bool on) override;
    int AFBayerYSumModeSet(uint16_t mode, uint8_t a, uint8_t b) override;
    int AFSumEnableSet(bool on) override;
    int AFSum2EnableSet(bool on) override;
    int AFCountValidPixEnableSet(bool on) override;
    int AFCamYSumModeSet(uint16_t mode, uint8_t a, uint8_t b) override;
    int AFCamYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d) override;
    int AFBayerYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f) override;
    int PDPInfoSet(const sPDAFSensor& sensor) override;
    int StatZoomUpdate(uint16_t a, uint16_t b, const sBTRect* r0, uint16_t c, uint16_t d, const sBTRect* r1,
                       const sBTRect* r2, const sBTRect* r3, const sBTRect* r4, uint16_t e, uint16_t f) override;
    int RawAvgModeEnable(bool on) override;
    int AF4FDSourceSet(bool on, uint64_t source, bool apply) override;
    int AF4FDSourceGet(uint64_t* source, bool apply) override;
    int PreScaleSet(uint32_t fx, uint32_t fy, uint16_t maxWidth, uint16_t maxHeight) override;
    int TileSetup(uint16_t x, uint16_t y, const sBTRect* r, bool apply) override;
    int AFTileSetup(const sBTRect* r, bool apply) override;

private:
    template <typename... A, typename... F, typename... Args>
    int Broadcast(int (CAlgoControl::*algo)(uint64_t, uint8_t, A...), int (CFEStat::*fe)(F...), const Args&... args);
    template <typename... A, typename... F, typename... Args>
    int Reader(int (CAlgoControl::*algo)(uint64_t, uint8_t, A...), int (CFEStat::*fe)(F...), const Args&... args);
    template <typename... F, typename... Args>
    int FrontEndOnly(int (CFEStat::*fe)(F...), const Args&... args);
    uint8_t UnitByte() const { return static_cast<uint8_t>(mUnit); }

    CAlgoControl* mPrimary = nullptr;
    CAlgoControl* mSecondary = nullptr;
    CFEStat* mFrontEnd = nullptr;
    uint32_t mChannelBound = 0, mUnit = 0;
    sPreScale mPreScale = {0x10000, 0x10000, 0, 0};
};
