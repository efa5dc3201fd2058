// The logical-channel processors (algo_procs.h).
#include "camera/control/algo/algo_procs.h"

#include <stddef.h>

namespace {

// The Bayer processor's components 1-19 in algorithm control's numbering;
// any other is 4.
constexpr int kBayerComponents[19] = {1, 4, 5, 8, 11, 12, 4, 13, 2, 4, 3, 8, 9, 10, 15, 14, 17, 18, 19};
constexpr int kBayerOther = 4;
// The noise/colour processor's components 1-23; any other is 21.
constexpr int kNoiClrComponents[23] = {22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
                                       34, 35, 36, 37, 44, 38, 39, 40, 41, 42, 43};
constexpr int kNoiClrOther = 21;

template <size_t N>
int Lookup(const int (&table)[N], int c, int other) {
    return c >= 1 && static_cast<size_t>(c) <= N ? table[c - 1] : other;
}

}  // namespace

CAlgoControlProcBase::CAlgoControlProcBase(const char* name, CObject* parent, uint64_t channels, uint32_t mapping)
    : CObject(name, parent),
      mPrimary(new CAlgoControl*[channels ? channels : 1]()),
      mSecondary(new CAlgoControl*[channels ? channels : 1]()),
      mMapping(mapping),
      mChannels(channels) {}

CAlgoControlProcBase::~CAlgoControlProcBase() {
    delete[] mPrimary;
    delete[] mSecondary;
}

// The arrays have one entry per logical channel: under the per-channel
// mapping a channel past them is refused rather than indexed.
bool CAlgoControlProcBase::MapChannel(uint64_t logical, uint64_t* index, uint64_t* channel) const {
    if (mMapping == kAlgoControlMapPerChannel) {
        if (logical >= mChannels) return false;
        *index = logical, *channel = 0;
    } else {
        if (!mChannels) return false;
        *index = 0, *channel = logical;
    }
    return true;
}

int CAlgoControlProcBase::InitHandle(uint64_t logical, CAlgoControl* primary, CAlgoControl* secondary) {
    if (logical >= mChannels) return -1;
    mPrimary[logical] = primary;
    mSecondary[logical] = secondary;
    return 0;
}

int CAlgoControlProcBase::PropertyWrite(uint64_t logical, uint32_t property, uint32_t value) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.PropertyWrite(ch, property, value); });
}

int CAlgoControlProcBase::PropertyRead(uint64_t logical, uint32_t property, uint32_t* value) {
    return Primary(
        logical, [&](CAlgoControl& a, uint64_t ch) { return a.PropertyRead(ch, property, value); }, -1);
}

int CAlgoControlBayerProc::MapComponent(int c) const { return Lookup(kBayerComponents, c, kBayerOther); }
int CAlgoControlNoiClrProc::MapComponent(int c) const { return Lookup(kNoiClrComponents, c, kNoiClrOther); }

int CAlgoControlBayerProc::ComponentEnable(uint64_t logical, int c, bool enable, bool apply) {
    const uint32_t id = static_cast<uint32_t>(MapComponent(c));
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.ComponentEnable(ch, id, enable, apply); });
}
int CAlgoControlBayerProc::ComponentRegionSet(uint64_t logical, int c, const sBTRect* region, bool apply) {
    const uint32_t id = static_cast<uint32_t>(MapComponent(c));
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.ComponentRegionSet(ch, id, region, apply); });
}
int CAlgoControlNoiClrProc::ComponentEnable(uint64_t logical, int c, bool enable, bool apply) {
    const uint32_t id = static_cast<uint32_t>(MapComponent(c));
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.ComponentEnable(ch, id, enable, apply); });
}
int CAlgoControlNoiClrProc::ComponentRegionSet(uint64_t logical, int c, const sBTRect* region, bool apply) {
    const uint32_t id = static_cast<uint32_t>(MapComponent(c));
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.ComponentRegionSet(ch, id, region, apply); });
}
int CAlgoControlNoiClrProc::SubBlockLock(uint64_t logical, int c, bool x, bool y) {
    const int32_t id = MapComponent(c);
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.SubBlockLock(ch, id, x, y); });
}
int CAlgoControlBESProc::InterleaveSet(uint32_t value, uint32_t logical) {
    return Forward(logical,
                   [&](CAlgoControl& a, uint64_t ch) { return a.InterleaveSet(value, static_cast<uint32_t>(ch)); });
}

int CAlgoControlBayerProc::DPCEnable(uint64_t logical, bool enable, bool flag) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.DPCEnable(ch, enable, flag); });
}
int CAlgoControlBayerProc::DefectivePixelTableConfig(uint64_t logical, const void* table, uint32_t length,
                                                     uint32_t captureType, uint32_t config) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) {
        return a.DefectivePixelTableConfig(ch, table, length, captureType, config);
    });
}
int CAlgoControlBayerProc::BLCConfig(uint64_t logical, uint32_t colour, uint16_t gain, uint32_t offset0,
                                     uint32_t offset1, uint32_t unused, uint32_t clip, uint32_t bits) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) {
        return a.BLCConfig(ch, colour, gain, offset0, offset1, unused, clip, bits);
    });
}
int CAlgoControlBayerProc::RNFEnable(uint64_t logical, bool enable, bool flag) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.RNFEnable(ch, enable, flag); });
}
int CAlgoControlBayerProc::RNFOptCenterSet(uint64_t logical, uint16_t x, uint16_t y) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.RNFOptCenterSet(ch, x, y); });
}
int CAlgoControlBayerProc::RNFRadiusScaleSet(uint64_t logical, uint16_t scale) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.RNFRadiusScaleSet(ch, scale); });
}
int CAlgoControlBayerProc::RNFBinningModeSet(uint64_t logical, uint8_t h, uint8_t v) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.RNFBinningModeSet(ch, h, v); });
}
int CAlgoControlBayerProc::RNFKnobGainAdaptationEnable(uint64_t logical, bool enable) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.RNFKnobGainAdaptationEnable(ch, enable); });
}
int CAlgoControlBayerProc::RNFKnobGainAdaptationTableSet(uint64_t logical, uint16_t count, const uint16_t* gains,
                                                         const uint8_t* knobs) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) {
        return a.RNFKnobGainAdaptationTableSet(ch, count, gains, knobs);
    });
}
int CAlgoControlBayerProc::RNFKnobGainAdaptationTableGet(uint64_t logical, uint16_t* count, uint16_t* gains,
                                                         uint8_t* knobs) {
    return Primary(logical, [&](CAlgoControl& a, uint64_t ch) {
        return a.RNFKnobGainAdaptationTableGet(ch, count, gains, knobs);
    });
}
int CAlgoControlBayerProc::RNFRadialGainsInit(uint64_t logical, const uint16_t* gains) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.RNFRadialGainsInit(ch, gains); });
}
int CAlgoControlBayerProc::RNFKnobSet(uint64_t logical, uint8_t knob) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.RNFKnobSet(ch, knob); });
}
int CAlgoControlBayerProc::RNFKnobGet(uint64_t logical, uint8_t* knob) {
    return Primary(logical, [&](CAlgoControl& a, uint64_t ch) { return a.RNFKnobGet(ch, knob); });
}
int CAlgoControlBayerProc::FSCLCropSet(uint64_t logical, const sBTRect* crop) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.FSCLCropSet(ch, crop); });
}
int CAlgoControlBayerProc::FSCLOutputSizeSet(uint64_t logical, uint16_t width, uint16_t height) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.FSCLOutputSizeSet(ch, width, height); });
}
int CAlgoControlBayerProc::PDAFSensorSet(uint64_t logical, const sPDAFSensor& sensor) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.PDAFSensorSet(ch, sensor); });
}
int CAlgoControlBayerProc::LsParamsFullImageSet(uint64_t logical, const void* config) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.LsParamsFullImageSet(ch, config); });
}
int CAlgoControlBayerProc::FlashLsParamsFullImageSet(uint64_t logical, const void* config) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.FlashLsParamsFullImageSet(ch, config); });
}
int CAlgoControlBayerProc::LSParamsCroppedImageSet(uint64_t logical, const void* params) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.LSParamsCroppedImageSet(ch, params); });
}
int CAlgoControlBayerProc::LensShadingModeSet(uint64_t logical, uint32_t mode) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.LensShadingModeSet(ch, mode); });
}
int CAlgoControlBayerProc::ALSEnableSet(uint64_t logical, bool on, uint32_t method) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.ALSEnableSet(ch, on, method); });
}
int CAlgoControlBayerProc::ALSCOperationModeSet(uint64_t logical, uint32_t mode) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.ALSCOperationModeSet(ch, mode); });
}
int CAlgoControlBayerProc::ALSPolynomialTableSet(uint64_t logical, uint8_t index, uint8_t count, uint32_t value,
                                                 const int64_t* coefficients) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) {
        return a.ALSPolynomialTableSet(ch, index, count, value, coefficients);
    });
}
int CAlgoControlBayerProc::ALSTestPatternSet(uint64_t logical, uint32_t pattern, bool flag) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.ALSTestPatternSet(ch, pattern, flag); });
}
int CAlgoControlBayerProc::ALS2ProfileSet(uint64_t logical, const void* profiles) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.ALS2ProfileSet(ch, profiles); });
}
int CAlgoControlBayerProc::ALSFastmodeEnable(uint64_t logical, bool on) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.ALSFastmodeEnable(ch, on); });
}
int CAlgoControlBayerProc::FlashLSCEnable(uint64_t logical, bool on) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.FlashLSCEnable(ch, on); });
}
// Algorithm control's switch takes no flag.
int CAlgoControlBayerProc::SBSEnable(uint64_t logical, bool enable, bool) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.SBSEnable(ch, enable); });
}
int CAlgoControlNoiClrProc::TFConfig(uint64_t logical, uint16_t a, uint16_t b, bool c, bool d) {
    return Forward(logical, [&](CAlgoControl& x, uint64_t ch) { return x.TFConfig(ch, a, b, c, d); });
}
int CAlgoControlNoiClrProc::TFTNRAverageEnable(uint64_t logical, uint32_t enable, uint32_t mode) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.TFTNRAverageEnable(ch, enable, mode); });
}
int CAlgoControlNoiClrProc::TFTNRAverageFrameCountSet(uint64_t logical, uint32_t count) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.TFTNRAverageFrameCountSet(ch, count); });
}
int CAlgoControlNoiClrProc::NFKnobSet(uint64_t logical, uint8_t knob) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.NFKnobSet(ch, knob); });
}
int CAlgoControlNoiClrProc::NFKnobGet(uint64_t logical, uint8_t* knob) {
    return Primary(logical, [&](CAlgoControl& a, uint64_t ch) { return a.NFKnobGet(ch, knob); });
}
int CAlgoControlNoiClrProc::CNFKnobSet(uint64_t logical, uint8_t knob) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.CNFKnobSet(ch, knob); });
}
int CAlgoControlNoiClrProc::CNFKnobGet(uint64_t logical, uint8_t* knob) {
    return Primary(logical, [&](CAlgoControl& a, uint64_t ch) { return a.CNFKnobGet(ch, knob); });
}
int CAlgoControlNoiClrProc::CNFEnable(uint64_t logical, bool enable, bool which) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.CNFEnable(ch, enable, which); });
}
int CAlgoControlNoiClrProc::LuxAdaptationSuspend(uint64_t logical, uint32_t table) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.LuxAdaptationSuspend(ch, table); });
}
int CAlgoControlNoiClrProc::LuxAdaptationResume(uint64_t logical, uint32_t table) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.LuxAdaptationResume(ch, table); });
}
int CAlgoControlNoiClrProc::LuxAdaptationTableSet(uint64_t logical, uint32_t table, const sLATable* t,
                                                  const sLATableBias* bias) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.LuxAdaptationTableSet(ch, table, t, bias); });
}
int CAlgoControlNoiClrProc::LuxAdaptationTableGet(uint64_t logical, uint32_t table, sLATable* t, sLATableBias* bias) {
    return Primary(logical, [&](CAlgoControl& a, uint64_t ch) { return a.LuxAdaptationTableGet(ch, table, t, bias); });
}
int CAlgoControlNoiClrProc::LuxAdaptationInputModeSet(uint64_t logical, uint32_t scale) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.LuxAdaptationInputModeSet(ch, scale); });
}
int CAlgoControlNoiClrProc::LuxAdaptationInputModeGet(uint64_t logical, uint32_t* scale) {
    return Primary(logical, [&](CAlgoControl& a, uint64_t ch) { return a.LuxAdaptationInputModeGet(ch, scale); });
}
int CAlgoControlNoiClrProc::LuxAdaptationOpModeSet(uint64_t logical, uint32_t table, uint32_t mode) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.LuxAdaptationOpModeSet(ch, table, mode); });
}
int CAlgoControlNoiClrProc::GammaMemAccess(uint64_t logical, uint16_t* table, uint16_t start, uint16_t read,
                                           uint16_t count, bool flag, bool second) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) {
        return a.GammaMemAccess(ch, table, start, read, count, flag, second);
    });
}
int CAlgoControlNoiClrProc::CSCCoefficientsSet(uint64_t logical, const int16_t* coefficients, uint32_t flow,
                                               bool flag) {
    return Forward(logical,
                   [&](CAlgoControl& a, uint64_t ch) { return a.CSCCoefficientsSet(ch, coefficients, flow, flag); });
}
int CAlgoControlNoiClrProc::InvCSCCoefficientsSet(uint64_t logical, const int16_t* coefficients, uint32_t flow,
                                                  bool flag) {
    return Forward(logical,
                   [&](CAlgoControl& a, uint64_t ch) { return a.InvCSCCoefficientsSet(ch, coefficients, flow, flag); });
}
int CAlgoControlNoiClrProc::CSCConfigSet(uint64_t logical, const void* settings, uint32_t flow, bool flag) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.CSCConfigSet(ch, settings, flow, flag); });
}
int CAlgoControlNoiClrProc::ThumbnailConfigSet(uint64_t logical,
                                               const CAlgoControl::sCLRProcHITHThumbnailConfig* config, bool flag) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.ThumbnailConfigSet(ch, config, flag); });
}
int CAlgoControlNoiClrProc::HITHBufferSizeGet(uint64_t logical, uint32_t* size) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.HITHBufferSizeGet(ch, size); });
}
int CAlgoControlBESProc::OutputSizeSet(uint64_t logical, uint16_t width, uint16_t height, uint16_t extraLines,
                                       uint16_t p, uint16_t q, uint32_t output) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) {
        return a.OutputSizeSet(ch, width, height, extraLines, p, q, output);
    });
}
int CAlgoControlBESProc::OutputFormatSet(uint64_t logical, uint32_t format, uint32_t packType, uint32_t output,
                                         bool flag) {
    return Forward(logical,
                   [&](CAlgoControl& a, uint64_t ch) { return a.OutputFormatSet(ch, format, packType, output, flag); });
}
int CAlgoControlBESProc::ScalerCropSet(uint64_t logical, const sBTRect* crop, uint32_t output) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.ScalerCropSet(ch, crop, output); });
}
int CAlgoControlBESProc::ChromaSampleOffsetSet(uint64_t logical, uint8_t h, uint8_t v, uint32_t output) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.ChromaSampleOffsetSet(ch, h, v, output); });
}
int CAlgoControlBESProc::Zoom1xCropSet(uint64_t logical, const sBTRect* crop, uint8_t index) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.Zoom1xCropSet(ch, crop, index); });
}
int CAlgoControlBESProc::ScalerSharpnessKnobSet(uint64_t logical, uint8_t knob) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.ScalerSharpnessKnobSet(ch, knob); });
}
int CAlgoControlBESProc::ScalerSharpnessKnobGet(uint64_t logical, uint8_t* knob) {
    return Forward(logical, [&](CAlgoControl& a, uint64_t ch) { return a.ScalerSharpnessKnobGet(ch, knob); });
}
int CAlgoControlBESProc::OutputStreamEnable(uint64_t logical, uint32_t output, bool enable, uint32_t frame) {
    return Forward(logical,
                   [&](CAlgoControl& a, uint64_t ch) { return a.OutputStreamEnable(ch, output, enable, frame); });
}
