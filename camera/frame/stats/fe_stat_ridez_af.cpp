// The frame's AF filters on the statistics block: the tuned set-up from the
// sensor's AF statistics tuning and the frame's gain, the default one, and
// the Vorlex override of the first two band-pass filters. The header keeps
// the four gain ranges the band-pass filters took (cleared each frame).
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/frame/stats/af_tiles.h"
#include "camera/frame/stats/fe_stat_ridez.h"

namespace {

constexpr uint32_t kClipOff = 0xFF9C, kAllWindows = 0xFFFF;
constexpr uint32_t kBayerY = 1, kCamY = 0;
// The noise filter's fixed set-up: a 5 x 5 weighting of the neighbours
// with every tap flagged, clips over 12 bits, the dot-detection table.
constexpr uint32_t kVnfLevels = 33, kVnfLevelStep = 32, kVnfStdScale = 16, kVnfClipMax = 4095;
constexpr uint8_t kVnfWeights[25] = {1, 2, 2, 2, 1, 2, 4, 5, 4, 2, 2, 5, 0, 5, 2, 2, 4, 5, 4, 2, 1, 2, 2, 2, 1};
// The default set-up's band-pass filters 2 and 3, and the Vorlex one of
// filters 0 and 1 (a plain luma pass).
constexpr int16_t kDefaultVert2[3] = {1, 2, 1}, kDefaultHorz2[8] = {0, -8192};
constexpr int16_t kDefaultVert3[3] = {1, 0, 7}, kDefaultHorz3[8] = {16384, 8192};
constexpr int16_t kVorlexHorz[8] = {8192}, kVorlexVert[3] = {0, 1, 0};

bool Bit(uint32_t w, unsigned b) { return w >> b & 1; }
uint32_t Field(uint32_t w, unsigned b, unsigned width) { return w >> b & ((1u << width) - 1); }

// The product of the frame's three gain factors (8.8 each), back in 8.8.
uint32_t FrameGain(const sMetaData& m) {
    const uint64_t g = uint64_t{m.analogGain} * m.digitalGain * m.sensorDigitalGain >> 16;
    return g > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(g);
}

// Sum modes and counts of the AF windows and of the dense tiles (word 0).
void SumModes(CFEStatsDrvRidez& d, uint32_t a) {
    d.AFHorzFiltSumModeSet(kAllWindows, Bit(a, 0), Bit(a, 1), Bit(a, 2), Bit(a, 3));
    for (uint32_t w = 0; w < CFEStatsDrvRidez::kAFWindows; ++w) {
        d.AFBayerYSumModeSet(w, Bit(a, 12), Bit(a, 13));
        d.AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(w, 0, 0, Bit(a, 10), Bit(a, 11));
    }
    for (uint32_t w = 0; w < CFEStatsDrvRidez::kAFWindows; ++w) d.AFCamYSumModeSet(w, Bit(a, 14), Bit(a, 15));
    d.AFSumEnableSet(Bit(a, 24));
    d.AFSum2EnableSet(Bit(a, 25));
    d.AFCountValidPixEnableSet(Bit(a, 26));
    d.AFCountCamYValidPixEnableSet(Bit(a, 27));
    d.AFTileConfigHorizSumModeSet(Bit(a, 0), Bit(a, 1), Bit(a, 2), Bit(a, 3));
    d.AFTileConfigBayerYSumModeSet(Bit(a, 12), Bit(a, 13), 0, 0, Bit(a, 10), Bit(a, 11));
    d.AFTileConfigCamYSumModeSet(Bit(a, 14), Bit(a, 15));
    d.AFTileCountValidPixEnableSet(Bit(a, 26));
    d.AFTileCountCamYValidPixEnableSet(Bit(a, 27));
}

// Threshold modes (word 4), filter switches (8), band-pass options (12).
void FilterModes(CFEStatsDrvRidez& d, const sAfStatsConfig& c) {
    const uint32_t b = c.thdModes, e = c.filterEnables, p = c.bandPass;
    d.AFThdModeSet(Bit(b, 0), Bit(b, 2), Bit(b, 2), 0, 0, Bit(b, 6));
    d.AFHorzFiltEnableSet(Bit(e, 4), Bit(e, 5), Bit(e, 6), Bit(e, 7));
    d.AFBayerYFiltEnableSet(Bit(e, 14), Bit(e, 15));
    d.AFBayerYBPFiltEnableSet(Bit(e, 12), Bit(e, 13));
    d.AFCamYFiltEnableSet(Bit(e, 16), Bit(e, 17));
    d.AFYBPConfigSet(Bit(p, 8), Field(p, 9, 2), Bit(p, 11), Field(p, 12, 2));
    d.AFYBPConfigSet2(Bit(p, 14), Field(p, 15, 2), Bit(p, 17), Field(p, 18, 2));
    d.AFYBPConfigSet3(Field(p, 0, 2), Field(p, 2, 2), Bit(p, 4), Bit(p, 5));
    d.AFCamYBPConfigSet(Bit(p, 8), Field(p, 9, 2), Bit(p, 11), Field(p, 12, 2));
    d.AFCamYBPConfigSet2(Field(p, 0, 2), Bit(p, 4));
    d.AFbayerYCSCCoeffSet(c.bayer2Y);
}

// The tuning's clips only in clip mode 1 without the override.
void Clips(CFEStatsDrvRidez& d, const sAfStatsConfig& c, const sMetaData& m) {
    const bool tuned = m.stat.afClipMode == 1 && !m.stat.afClipOverride;
    const uint32_t h = tuned ? c.horzClip : kClipOff;
    d.AFHorzClipThresSet(h, h, h);
    d.AFCamYFiltClipThresSet(tuned ? c.camYClip : kClipOff);
    d.AFBayerYFiltClipThresSet(tuned ? c.bayerYClip : kClipOff);
}

void OutputFunctions(CFEStatsDrvRidez& d, const sAfStatsConfig& c) {
    const uint32_t e = c.camYOutput, f = c.bayerYOutput;
    const uint8_t camY[4] = {Bit(e, 2), Bit(e, 3), Bit(e, 6), Bit(e, 7)};
    const uint8_t bayerY[6] = {Bit(f, 4), Bit(f, 5), 0, Bit(f, 20), Bit(f, 21), Bit(f, 22)};
    const uint8_t viir[6] = {Bit(f, 2), Bit(f, 3), 0, Bit(f, 18), Bit(f, 19), Bit(f, 23)};
    d.AFCamYOutputFunctionSet(camY);
    d.AFBayerYOutputFunctionSet(bayerY);
    d.AFBayerY_FIRBP_VIIR_OutputFunctionSet(viir);
}

void Lut(CFEStatsDrvRidez& d, sAfStatsConfig& c) {
    d.AFLutMemAccess(c.lut, 0, sAfStatsConfig::kLut, true);
    d.AFLutEnable(true);
}

}  // namespace

sAfStatsConfig* CFEStatRidez::AFTuning(const sMetaData& m, uint32_t* gainLimit) const {
    CSensorTuningParam* sensor = CTuningParamService::OfChannel(Channel());
    if (!sensor) return nullptr;
    uint32_t cap = 0;
    sensor->MaxGainCap(static_cast<int>(m.configIndex), &cap);
    if (gainLimit) *gainLimit = cap > m.stat.gainCap ? cap : m.stat.gainCap;
    return sensor->GetAfStatsConfig();
}

void CFEStatRidez::AFFilterStateReset() {
    _FE_3A_Stats_Ridez& h = HeaderEdit();
    for (uint32_t k = 0; k < festat::kBandPassFilters; ++k) h.u8(stathdr::kAFFilterRanges + k, 0);
    h.u8(stathdr::kAFFilterFreeze, 0);
}

// Deviations at 0, 32 .. 1024 from the noise model, in 16ths; 0 without one.
void CFEStatRidez::AFNoiseFilterConfig(CFEStatsDrvRidez& d, const sMetaData& m) {
    static constexpr uint8_t kFlags[25] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    d.AFVNFConfig(1, 0);
    d.StatsBeVNFConfig(1, 1, 1, 1, 1);
    d.StatsBeVNFSetPhiParam(0, 0);
    d.StatsBeVNFSetMemMaxStdY(0);
    d.StatsBeVNFSetMinDenom(0);
    d.StatsBeVNFSetClipMin(0);
    d.StatsBeVNFSetClipMax(kVnfClipMax);
    d.StatsBeVNFSetCoeff(kVnfWeights, kFlags);
    uint16_t dots[kVnfLevels], levels[kVnfLevels], std[kVnfLevels] = {};
    for (uint32_t i = 0; i < kVnfLevels; ++i) {
        dots[i] = static_cast<uint16_t>(8 + (i + 2) / 4);
        levels[i] = static_cast<uint16_t>(i * kVnfLevelStep);
    }
    d.StatsBeVNFSetLUTDotDetect(dots);
    uint32_t noise[kVnfLevels] = {};
    CSensorTuningParam* sensor = CTuningParamService::OfChannel(Channel());
    if (CNoiseModel::instance && sensor &&
        CNoiseModel::instance->GetStdTableByID(sensor->IDGet(), m.configIndex, FrameGain(m), levels, kVnfLevels,
                                               noise) == 0)
        for (uint32_t i = 0; i < kVnfLevels; ++i)
            std[i] = static_cast<uint16_t>(noise[i] / kVnfStdScale > 0xFFFF ? 0xFFFF : noise[i] / kVnfStdScale);
    d.StatsBeVNFSetLUTStdY(std);
}

// The horizontal filters, then per band-pass filter j the gain range k_j.
void CFEStatRidez::AFBandPassConfig(CFEStatsDrvRidez& d, const sAfStatsConfig& c, uint32_t gain) {
    int16_t horz[16];
    for (uint32_t k = 0; k < 16; ++k) horz[k] = c.horzCoeff[k % 4];
    d.AFHorzFiltCoefSet(horz);
    d.AFHorzFiltThdSet(c.horzThreshold, c.horzThreshold, c.horzThreshold, c.horzThreshold);
    festat::sGainRange ranges[festat::kGainRanges];
    for (uint32_t k = 0; k < festat::kGainRanges; ++k) ranges[k] = {c.ranges[k].minGain, c.ranges[k].maxGain};
    uint32_t r[festat::kBandPassFilters];
    festat::AFGainRanges(gain, ranges, r);
    for (uint32_t j = 0; j < festat::kBandPassFilters; ++j) HeaderEdit().u8(stathdr::kAFFilterRanges + j, r[j] & 0xFF);
    for (uint32_t j = 0; j < festat::kBandPassFilters; ++j) {
        d.SetAFYBPHorizCoeff(kBayerY, j, c.ranges[r[j]].horz);
        d.SetAFYBPVertCoeff(kBayerY, j, c.ranges[r[j]].vert);
    }
    for (uint32_t j = 0; j < 2; ++j) {
        d.SetAFYBPHorizCoeff(kCamY, j, c.ranges[r[j]].horz);
        d.SetAFYBPVertCoeff(kCamY, j, c.ranges[r[j]].vert);
    }
    for (uint32_t j = 0; j < festat::kBandPassFilters; ++j) d.AFbayerYBPThdSet(j, c.ranges[r[j]].threshold);
    d.AFcamYThdF0Set(c.ranges[r[0]].threshold);
    d.AFcamYThdF1Set(c.ranges[r[1]].threshold);
    static constexpr uint32_t kSpaces[2] = {kBayerY, kCamY};
    for (uint32_t space : kSpaces)
        for (uint32_t j = 0; j < (space == kBayerY ? 4u : 2u); ++j) {
            d.SetAFbayerYBPVCoeffB(space, j, c.vCoeffB);
            d.SetAFbayerYBPVCoeffA(space, j, c.vCoeffA);
        }
}

void CFEStatRidez::MetaDataProcessConfigAFStats(const sMetaData& m) {
    CFEStatsDrvRidez* d = Driver();
    if (!d) return;
    AFNoiseFilterConfig(*d, m);
    AFFilterStateReset();
    d->AFInSelSet(1);
    uint32_t limit = 0;
    sAfStatsConfig* c = AFTuning(m, &limit);
    if (!c) return;
    const uint32_t gain = FrameGain(m) < limit ? FrameGain(m) : limit;
    SumModes(*d, c->sumModes);
    FilterModes(*d, *c);
    Clips(*d, *c, m);
    OutputFunctions(*d, *c);
    Lut(*d, *c);
    AFBandPassConfig(*d, *c, gain);
}

void CFEStatRidez::MetaDataProcessConfigDefaultAFStats(const sMetaData& m) {
    CFEStatsDrvRidez* d = Driver();
    if (!d) return;
    AFFilterStateReset();
    d->AFInSelSet(1);
    sAfStatsConfig* c = AFTuning(m, nullptr);
    if (!c) return;
    for (uint32_t w = 0; w < CFEStatsDrvRidez::kAFWindows; ++w) d->AFBayerYSumModeSet(w, 0, 0);
    d->AFSumEnableSet(true);
    d->AFSum2EnableSet(true);
    d->AFCountValidPixEnableSet(true);
    d->AFCountCamYValidPixEnableSet(true);
    d->AFThdModeSet(1, 1, 1, 1, 1, 1);
    d->AFBayerYFiltEnableSet(1, 1);
    d->AFBayerYBPFiltEnableSet(1, 1);
    d->AFYBPConfigSet(1, 0, 1, 0);
    d->AFYBPConfigSet2(0, 0, 1, 0);
    d->AFYBPConfigSet3(0, 0, 1, 1);
    d->AFbayerYCSCCoeffSet(c->bayer2Y);
    d->AFBayerYFiltClipThresSet(kClipOff);
    static constexpr uint8_t kOff[6] = {};
    d->AFBayerYOutputFunctionSet(kOff);
    d->AFBayerY_FIRBP_VIIR_OutputFunctionSet(kOff);
    Lut(*d, *c);
    d->SetAFYBPVertCoeff(kBayerY, 2, kDefaultVert2);
    d->SetAFYBPHorizCoeff(kBayerY, 2, kDefaultHorz2);
    d->SetAFYBPVertCoeff(kBayerY, 3, kDefaultVert3);
    d->SetAFYBPHorizCoeff(kBayerY, 3, kDefaultHorz3);
    d->AFbayerYBPThdSet(2, 0);
    d->AFbayerYBPThdSet(3, 0);
}

void CFEStatRidez::MetaDataProcessConfigAFVorlexOverride(const sMetaData&) {
    CFEStatsDrvRidez* d = Driver();
    if (!d) return;
    for (uint32_t j = 0; j < 2; ++j) {
        d->SetAFYBPHorizCoeff(kBayerY, j, kVorlexHorz);
        d->SetAFYBPVertCoeff(kBayerY, j, kVorlexVert);
    }
    d->AFbayerYBPThdSet(0, 0);
    d->AFbayerYBPThdSet(1, 0);
}
