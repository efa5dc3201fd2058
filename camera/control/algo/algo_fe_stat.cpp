#include "camera/control/algo/algo_fe_stat.h"

#include <initializer_list>

#include "camera/control/algo/algo_control.h"

CAlgoControlFEStat::CAlgoControlFEStat(const char* name, CObject* parent, int priority, uint32_t poolSize,
                                       uint64_t channel)
    : CFEStat(name, parent, priority, poolSize, channel) {}

int CAlgoControlFEStat::InitHandle(CAlgoControl* primary, CAlgoControl* secondary, CFEStat* frontEnd, uint64_t channel,
                                   uint32_t unit) {
    mPrimary = primary, mSecondary = secondary, mFrontEnd = frontEnd;
    mChannelBound = static_cast<uint32_t>(channel), mUnit = unit;
    return 0;
}

// Every bound target in turn, the results joined: one failure shows, the
// others have still been called.
template <typename... A, typename... F, typename... Args>
int CAlgoControlFEStat::Broadcast(int (CAlgoControl::*algo)(uint64_t, uint8_t, A...), int (CFEStat::*fe)(F...),
                                  const Args&... args) {
    int r = 0;
    if (mPrimary) r = (mPrimary->*algo)(mChannelBound, UnitByte(), args...);
    if (mSecondary) r |= (mSecondary->*algo)(mChannelBound, UnitByte(), args...);
    if (mFrontEnd) r |= (mFrontEnd->*fe)(args...);
    return r;
}

// The front end answers when bound, else the primary; the secondary never.
template <typename... A, typename... F, typename... Args>
int CAlgoControlFEStat::Reader(int (CAlgoControl::*algo)(uint64_t, uint8_t, A...), int (CFEStat::*fe)(F...),
                               const Args&... args) {
    if (mFrontEnd) return (mFrontEnd->*fe)(args...);
    if (mPrimary) return (mPrimary->*algo)(mChannelBound, UnitByte(), args...);
    return -1;
}

template <typename... F, typename... Args>
int CAlgoControlFEStat::FrontEndOnly(int (CFEStat::*fe)(F...), const Args&... args) {
    return mFrontEnd ? (mFrontEnd->*fe)(args...) : 0;
}

using AC = CAlgoControl;
using FS = CFEStat;
using Facade = CAlgoControlFEStat;

int Facade::ModeSet(uint32_t mode, bool apply) { return FrontEndOnly(&FS::ModeSet, mode, apply); }
int Facade::ModeGet(uint32_t* mode) { return FrontEndOnly(&FS::ModeGet, mode); }
int Facade::AEPixelThresholdSet(uint32_t low, uint32_t high, bool apply) {
    return Broadcast(&AC::AEPixelThresholdSet, &FS::AEPixelThresholdSet, low, high, apply);
}
int Facade::AEWindowSet(int i, const sBTRect* r, bool apply) {
    return Broadcast(&AC::AEWindowSet, &FS::AEWindowSet, i, r, apply);
}
int Facade::AEWindowGet(int i, sBTRect* r) { return Reader(&AC::AEWindowGet, &FS::AEWindowGet, i, r); }
int Facade::AEWindowEnable(int i, bool on, bool apply) {
    return Broadcast(&AC::AEWindowEnable, &FS::AEWindowEnable, i, on, apply);
}
int Facade::AFPixelThresholdSet(uint32_t low, uint32_t high, bool apply) {
    return Broadcast(&AC::AFPixelThresholdSet, &FS::AFPixelThresholdSet, low, high, apply);
}
int Facade::AFWindowSet(int i, const sBTRect* r, bool apply) {
    return Broadcast(&AC::AFWindowSet, &FS::AFWindowSet, i, r, apply);
}
int Facade::AFWindowGet(int i, sBTRect* r) { return Reader(&AC::AFWindowGet, &FS::AFWindowGet, i, r); }
int Facade::AFWindowEnable(int i, bool on, bool apply) {
    return Broadcast(&AC::AFWindowEnable, &FS::AFWindowEnable, i, on, apply);
}
int Facade::AFWindowsSet(sCFEStatAFWindowsSet* w, bool apply) {
    return Broadcast(&AC::AFWindowsSet, &FS::AFWindowsSet, w, apply);
}
int Facade::AWBWindowSet(int i, const sBTRect* r, bool apply) {
    return Broadcast(&AC::AWBWindowSet, &FS::AWBWindowSet, i, r, apply);
}
int Facade::AWBWindowGet(int i, sBTRect* r) { return Reader(&AC::AWBWindowGet, &FS::AWBWindowGet, i, r); }
int Facade::AWBWindowEnable(int i, bool on, bool apply) {
    return Broadcast(&AC::AWBWindowEnable, &FS::AWBWindowEnable, i, on, apply);
}
int Facade::DPRConfig(uint32_t colour, uint8_t threshold, uint16_t value, bool apply) {
    return Broadcast(&AC::StatDPRConfig, &FS::DPRConfig, colour, threshold, value, apply);
}
int Facade::ComponentRegionSet(uint32_t c, const sBTRect* r, bool apply) {
    return Broadcast(&AC::StatComponentRegionSet, &FS::ComponentRegionSet, c, r, apply);
}
int Facade::ComponentRegionGet(uint32_t c, sBTRect* r) {
    return Reader(&AC::StatComponentRegionGet, &FS::ComponentRegionGet, c, r);
}
int Facade::ComponentEnable(uint32_t c, bool on, bool apply) {
    return Broadcast(&AC::StatComponentEnable, &FS::ComponentEnable, c, on, apply);
}
int Facade::AWBAEPixelFilterSel(uint32_t i, const sCFEStatPixelFilterSelect* s, bool apply) {
    return Broadcast(&AC::AWBAEPixelFilterSel, &FS::AWBAEPixelFilterSel, i, s, apply);
}
int Facade::TilePixelFilterSel(const sCFEStatPixelFilterSelect* s, bool apply) {
    return Broadcast(&AC::StatTilePixelFilterSel, &FS::TilePixelFilterSel, s, apply);
}
int Facade::TileIntervalSet(uint16_t x, uint16_t y, bool apply) {
    return Broadcast(&AC::StatTileIntervalSet, &FS::TileIntervalSet, x, y, apply);
}
int Facade::ConfigGet(sCFEStatConfig* c) { return Reader(&AC::StatConfigGet, &FS::ConfigGet, c); }
int Facade::LSCConfig(const sCLSCConfig* c, bool apply) {
    return Broadcast(&AC::StatLSCConfig, &FS::LSCConfig, c, apply);
}
int Facade::PixelFilterConfig(const sCFEStatPixelFilterConfig* c) {
    return Broadcast(&AC::PixelFilterConfig, &FS::PixelFilterConfig, c);
}
int Facade::BLCConfig(uint32_t colour, uint16_t gain, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                      uint32_t f) {
    return Broadcast(&AC::StatBLCConfig, &FS::BLCConfig, colour, gain, a, b, c, d, e, f);
}
int Facade::IBLCConfig(uint32_t colour, uint16_t gain, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return Broadcast(&AC::StatIBLCConfig, &FS::IBLCConfig, colour, gain, a, b, c, d);
}
int Facade::AFIBLCConfig(uint32_t colour, uint16_t gain, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return Broadcast(&AC::StatAFIBLCConfig, &FS::AFIBLCConfig, colour, gain, a, b, c, d);
}
int Facade::CSCConfigSet(const sFEStatCSCConfig* c) { return Broadcast(&AC::StatCSCConfigSet, &FS::CSCConfigSet, c); }
int Facade::CSCConfigGet(sFEStatCSCConfig* c) { return Reader(&AC::StatCSCConfigGet, &FS::CSCConfigGet, c); }
int Facade::CSC2ConfigSet(const sFEStatCSC2Config* c) {
    return Broadcast(&AC::StatCSC2ConfigSet, &FS::CSC2ConfigSet, c);
}
int Facade::CSC2ConfigGet(sFEStatCSC2Config* c) { return Reader(&AC::StatCSC2ConfigGet, &FS::CSC2ConfigGet, c); }
int Facade::ColorHistConfigSet(const sFEStatColorHistConfig* c) {
    return Broadcast(&AC::StatColorHistConfigSet, &FS::ColorHistConfigSet, c);
}
int Facade::ColorHistConfigGet(sFEStatColorHistConfig* c) {
    return Reader(&AC::StatColorHistConfigGet, &FS::ColorHistConfigGet, c);
}
int Facade::CSCGammaSet(const uint16_t* t, uint16_t n) {
    return Broadcast(&AC::StatCSCGammaSet, &FS::CSCGammaSet, t, n);
}
int Facade::Hist0ConfigSet(const sCFEStatHist0Config* c) {
    return Broadcast(&AC::StatHist0ConfigSet, &FS::Hist0ConfigSet, c);
}
int Facade::Hist0ConfigGet(sCFEStatHist0Config* c) { return Reader(&AC::StatHist0ConfigGet, &FS::Hist0ConfigGet, c); }
int Facade::Hist1ConfigSet(const sCFEStatHist1Config* c) {
    return Broadcast(&AC::StatHist1ConfigSet, &FS::Hist1ConfigSet, c);
}
int Facade::Hist1ConfigGet(sCFEStatHist1Config* c) { return Reader(&AC::StatHist1ConfigGet, &FS::Hist1ConfigGet, c); }
int Facade::StatPixelOutputConfig(uint32_t d, uint32_t s) {
    return Broadcast(&AC::StatPixelOutputConfig, &FS::StatPixelOutputConfig, d, s);
}
int Facade::InputSizeConfig(uint32_t w, uint32_t h) {
    return Broadcast(&AC::StatInputSizeConfig, &FS::InputSizeConfig, w, h);
}
int Facade::ColorHistCapture(uint32_t* d) { return Broadcast(&AC::StatColorHistCapture, &FS::ColorHistCapture, d); }
int Facade::AF4FDWindowSet(uint16_t a, uint16_t b, bool apply) {
    return Broadcast(&AC::AF4FDWindowSet, &FS::AF4FDWindowSet, a, b, apply);
}
int Facade::AF4FDEnableSet(bool on, bool apply) {
    return Broadcast(&AC::AF4FDEnableSet, &FS::AF4FDEnableSet, on, apply);
}
int Facade::AFFloatingWindowSet(uint16_t mask, bool apply) {
    return Broadcast(&AC::AFFloatingWindowSet, &FS::AFFloatingWindowSet, mask, apply);
}
int Facade::CropScaleWindowSet(uint16_t a, uint16_t b, const sBTRect* r, bool apply) {
    return Broadcast(&AC::StatCropScaleWindowSet, &FS::CropScaleWindowSet, a, b, r, apply);
}
int Facade::AF2DFilterCoefSet(uint32_t space, uint16_t i, short* c) {
    return Broadcast(&AC::AF2DFilterCoefSet, &FS::AF2DFilterCoefSet, space, i, c);
}
int Facade::AF2DFilterCoefGet(uint32_t space, uint16_t i, short* c) {
    return Reader(&AC::AF2DFilterCoefGet, &FS::AF2DFilterCoefGet, space, i, c);
}
int Facade::StatInDMAGo(bool apply) { return FrontEndOnly(&FS::StatInDMAGo, apply); }
int Facade::AFHorzFiltCoefSet(short* c) { return Broadcast(&AC::AFHorzFiltCoefSet, &FS::AFHorzFiltCoefSet, c); }
int Facade::AFHorzFiltEnableSet(bool a, bool b, bool c, bool d) {
    return Broadcast(&AC::AFHorzFiltEnableSet, &FS::AFHorzFiltEnableSet, a, b, c, d);
}
int Facade::AFHorzFiltSumModeSet(uint16_t mode, bool a, bool b, bool c, bool d) {
    return Broadcast(&AC::AFHorzFiltSumModeSet, &FS::AFHorzFiltSumModeSet, mode, a, b, c, d);
}
int Facade::AFHorzFiltThdSet(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return Broadcast(&AC::AFHorzFiltThdSet, &FS::AFHorzFiltThdSet, a, b, c, d);
}
int Facade::ThumbnailConfigSet(const sCFEStatThumbnailConfig* c, bool apply) {
    return Broadcast(&AC::StatThumbnailConfigSet, &FS::ThumbnailConfigSet, c, apply);
}
int Facade::ThumbnailDownsampleSet(uint16_t x, uint16_t y, bool apply) {
    return Broadcast(&AC::StatThumbnailDownsampleSet, &FS::ThumbnailDownsampleSet, x, y, apply);
}
int Facade::LocalhistConfigSet(const sCFEStatLocalhistConfig* c, bool apply) {
    return Broadcast(&AC::StatLocalhistConfigSet, &FS::LocalhistConfigSet, c, apply);
}
int Facade::AFWindow4BracketCaptureSet(int i, const sBTRect* r, bool apply) {
    return Broadcast(&AC::AFWindow4BracketCaptureSet, &FS::AFWindow4BracketCaptureSet, i, r, apply);
}
int Facade::AFWindow4BracketCaptureConfigured(bool apply) {
    return Broadcast(&AC::AFWindow4BracketCaptureConfigured, &FS::AFWindow4BracketCaptureConfigured, apply);
}
int Facade::FPNSConfigSet(const sCFEStatFPNSConfig* c, bool apply) {
    return Broadcast(&AC::FPNSConfigSet, &FS::FPNSConfigSet, c, apply);
}
int Facade::FPNSSizeSet(const sBTRect* r, const sCFEStatFPNSSize* size, bool apply) {
    return Broadcast(&AC::FPNSSizeSet, &FS::FPNSSizeSet, r, size, apply);
}
int Facade::RegisterBankOpModeSet(uint32_t mode) { return FrontEndOnly(&FS::RegisterBankOpModeSet, mode); }
int Facade::LocalHistMetaDataEnable(bool on) {
    return Broadcast(&AC::StatLocalHistMetaDataEnable, &FS::LocalHistMetaDataEnable, on);
}
int Facade::SlinMemSet(const uint32_t* t, uint16_t a, uint16_t b) {
    return Broadcast(&AC::StatSlinMemSet, &FS::SlinMemSet, t, a, b);
}
int Facade::OutputStatsConfig(const sCFEStatsOutConfig* c, bool apply) {
    return Broadcast(&AC::OutputStatsConfig, &FS::OutputStatsConfig, c, apply);
}
int Facade::DecimationConfig(uint8_t x, uint8_t y) {
    return Broadcast(&AC::StatDecimationConfig, &FS::DecimationConfig, x, y);
}
int Facade::DecimationClipPreserveSet(bool on) {
    return Broadcast(&AC::StatDecimationClipPreserveSet, &FS::DecimationClipPreserveSet, on);
}
int Facade::AFBayerYSumModeSet(uint16_t mode, uint8_t a, uint8_t b) {
    return Broadcast(&AC::AFBayerYSumModeSet, &FS::AFBayerYSumModeSet, mode, a, b);
}
int Facade::AFSumEnableSet(bool on) { return Broadcast(&AC::AFSumEnableSet, &FS::AFSumEnableSet, on); }
int Facade::AFSum2EnableSet(bool on) { return Broadcast(&AC::AFSum2EnableSet, &FS::AFSum2EnableSet, on); }
int Facade::AFCountValidPixEnableSet(bool on) {
    return Broadcast(&AC::AFCountValidPixEnableSet, &FS::AFCountValidPixEnableSet, on);
}
int Facade::AFCamYSumModeSet(uint16_t mode, uint8_t a, uint8_t b) {
    return Broadcast(&AC::AFCamYSumModeSet, &FS::AFCamYSumModeSet, mode, a, b);
}
int Facade::AFCamYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return Broadcast(&AC::AFCamYOutputFunctionSet, &FS::AFCamYOutputFunctionSet, a, b, c, d);
}
int Facade::AFBayerYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f) {
    return Broadcast(&AC::AFBayerYOutputFunctionSet, &FS::AFBayerYOutputFunctionSet, a, b, c, d, e, f);
}
int Facade::PDPInfoSet(const sPDAFSensor& sensor) { return Broadcast(&AC::StatPDPInfoSet, &FS::PDPInfoSet, sensor); }
int Facade::StatZoomUpdate(uint16_t a, uint16_t b, const sBTRect* r0, uint16_t c, uint16_t d, const sBTRect* r1,
                           const sBTRect* r2, const sBTRect* r3, const sBTRect* r4, uint16_t e, uint16_t f) {
    return Broadcast(&AC::StatZoomUpdate, &FS::StatZoomUpdate, a, b, r0, c, d, r1, r2, r3, r4, e, f);
}
int Facade::RawAvgModeEnable(bool on) { return Broadcast(&AC::RawAvgModeEnable, &FS::RawAvgModeEnable, on); }
int Facade::AF4FDSourceSet(bool on, uint64_t source, bool apply) {
    return Broadcast(&AC::AF4FDSourceSet, &FS::AF4FDSourceSet, on, source, apply);
}
// Every target writes the output; the last called (the front end) stays.
int Facade::AF4FDSourceGet(uint64_t* source, bool apply) {
    return Broadcast(&AC::AF4FDSourceGet, &FS::AF4FDSourceGet, source, apply);
}
// Kept, not handed on: the front end's statistics input is the unscaled
// sensor frame, and its windows would shrink by the factors while the
// frame does not (docs/camera.md, the statistics interface).
int Facade::PreScaleSet(uint32_t fx, uint32_t fy, uint16_t w, uint16_t h) {
    mPreScale = {fx, fy, w, h};
    return 0;
}

// The algorithm-control tile set-ups take no trailing flag.
int Facade::TileSetup(uint16_t x, uint16_t y, const sBTRect* r, bool apply) {
    int res = 0;
    for (CAlgoControl* a : {mPrimary, mSecondary})
        if (a) res |= a->StatTileSetup(mChannelBound, UnitByte(), x, y, r);
    if (mFrontEnd) res |= mFrontEnd->TileSetup(x, y, r, apply);
    return res;
}
int Facade::AFTileSetup(const sBTRect* r, bool apply) {
    int res = 0;
    for (CAlgoControl* a : {mPrimary, mSecondary})
        if (a) res |= a->StatAFTileSetup(mChannelBound, UnitByte(), r);
    if (mFrontEnd) res |= mFrontEnd->AFTileSetup(r, apply);
    return res;
}
