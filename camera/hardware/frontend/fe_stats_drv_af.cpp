// The statistics block's AF side and its noise filter: the AF input, the
// threshold modes and filter switches, the look-up table, the horizontal
// and two-dimensional band-pass filters with their thresholds and clips,
// the output functions, the AF windows' and the dense tiles' sum modes, the
// dense AF tile grid, and the noise filter's tables. Fields and registers
// are those of camera/foundation/device/stats_af_regs.h, in the selected bank.
#include "camera/hardware/frontend/fe_stats_drv.h"

namespace sa = statsaf;

void CFEStatsDrvRidez::Apply(const sa::sField& f) {
    if (f.reg == sa::kNone) return;
    if (f.mask == sa::kWhole) RegWrite32(f.reg, f.value);
    else RegModify32(f.reg, f.mask, f.value);
}

void CFEStatsDrvRidez::CoeffsSet(uint32_t reg, const int16_t* coeff, uint32_t n) {
    if (reg == sa::kNone || !coeff) return;
    for (uint32_t k = 0; k < n; ++k) RegWrite32(reg + 4 * k, sa::Coeff(coeff[k]));
}

void CFEStatsDrvRidez::CoeffsGet(uint32_t reg, int16_t* out, uint32_t n) const {
    if (reg == sa::kNone || !out) return;
    for (uint32_t k = 0; k < n; ++k) out[k] = static_cast<int16_t>(RegRead32(reg + 4 * k));
}

void CFEStatsDrvRidez::AFInSelSet(uint32_t sel) { Apply(sa::InSel(sel)); }
void CFEStatsDrvRidez::AFThdModeSet(bool a, bool, bool c, bool, bool, bool f) { Apply(sa::ThdMode(a, c, f)); }
void CFEStatsDrvRidez::AFHorzFiltEnableSet(bool a, bool b, bool c, bool d) { Apply(sa::HorzFiltEnable(a, b, c, d)); }
void CFEStatsDrvRidez::AFBayerYBPFiltEnableSet(bool a, bool b) { Apply(sa::BayerYBPFiltEnable(a, b)); }
void CFEStatsDrvRidez::AFBayerYFiltEnableSet(bool a, bool b) { Apply(sa::BayerYFiltEnable(a, b)); }
void CFEStatsDrvRidez::AFCamYFiltEnableSet(bool a, bool b) { Apply(sa::CamYFiltEnable(a, b)); }
void CFEStatsDrvRidez::AFLutEnable(bool on) { Apply(sa::LutEnable(on)); }

void CFEStatsDrvRidez::AFLutMemAccess(uint32_t* table, uint16_t first, uint16_t count, bool write) {
    if (!table || first >= sa::kLutEntries) return;
    const uint32_t n = count < sa::kLutEntries - first ? count : sa::kLutEntries - first;
    RegWrite32(sa::kLutPort, first & sa::kLutPortIndex);
    for (uint32_t i = 0; i < n; ++i) {
        if (write) RegWrite32(sa::kLutData, table[i]);
        else table[i] = RegRead32(sa::kLutData);
    }
}

void CFEStatsDrvRidez::AFHorzFiltCoefSet(const int16_t coeff[16]) { CoeffsSet(sa::kHorzCoeff, coeff, sa::kHorzCoeffs); }
void CFEStatsDrvRidez::AFHorzFiltCoefGet(int16_t coeff[16]) const { CoeffsGet(sa::kHorzCoeff, coeff, sa::kHorzCoeffs); }

void CFEStatsDrvRidez::AFHorzFiltThdSet(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t t[4] = {a, b, c, d};
    for (uint32_t k = 0; k < 4; ++k) RegWrite32(sa::kHorzThd + 4 * k, t[k]);
}

void CFEStatsDrvRidez::AFHorzFiltSumModeSet(uint16_t windows, bool a, bool b, bool c, bool d) {
    for (uint32_t n = 0; n < kAFWindows; ++n)
        if (windows >> n & 1) Apply(sa::HorzSumMode(sa::Window(n), a, b, c, d));
}

void CFEStatsDrvRidez::AFbayerYCSCCoeffSet(const int16_t coeff[3]) { CoeffsSet(sa::kBayerYCsc, coeff, 3); }
void CFEStatsDrvRidez::AFbayerYCSCCoeffGet(int16_t out[3]) const { CoeffsGet(sa::kBayerYCsc, out, 3); }
void CFEStatsDrvRidez::AFVNFConfig(uint32_t a, uint32_t b) { Apply(sa::VNFSelect(a, b)); }

void CFEStatsDrvRidez::AFYBPConfigSet(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Apply(sa::YBPConfig(sa::kYBPConfig, a, b, c, d));
}
void CFEStatsDrvRidez::AFYBPConfigSet2(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Apply(sa::YBPConfig2(a, b, c, d));
}
void CFEStatsDrvRidez::AFYBPConfigSet3(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Apply(sa::YBPConfig3(a, b, c, d));
}
void CFEStatsDrvRidez::AFCamYBPConfigSet(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Apply(sa::YBPConfig(sa::kCamYBPConfig, a, b, c, d));
}
void CFEStatsDrvRidez::AFCamYBPConfigSet2(uint32_t a, uint32_t b) { Apply(sa::CamYBPConfig2(a, b)); }

void CFEStatsDrvRidez::SetAFYBPHorizCoeff(uint32_t space, uint32_t filter, const int16_t coeff[8]) {
    CoeffsSet(sa::YBPHoriz(space, filter), coeff, sa::kHorzTaps);
}
void CFEStatsDrvRidez::GetAFYBPHorizCoeff(uint32_t space, uint32_t filter, int16_t out[8]) const {
    CoeffsGet(sa::YBPHoriz(space, filter), out, sa::kHorzTaps);
}
void CFEStatsDrvRidez::SetAFYBPVertCoeff(uint32_t space, uint32_t filter, const int16_t coeff[3]) {
    CoeffsSet(sa::YBPVert(space, filter), coeff, sa::kVertTaps);
}
void CFEStatsDrvRidez::GetAFYBPVertCoeff(uint32_t space, uint32_t filter, int16_t out[3]) const {
    CoeffsGet(sa::YBPVert(space, filter), out, sa::kVertTaps);
}
void CFEStatsDrvRidez::SetAFbayerYBPVCoeffB(uint32_t space, uint32_t filter, const int16_t coeff[3]) {
    CoeffsSet(sa::VCoeffB(space, filter), coeff, sa::kVCoeffTaps);
}
void CFEStatsDrvRidez::SetAFbayerYBPVCoeffA(uint32_t space, uint32_t filter, const int16_t coeff[2]) {
    CoeffsSet(sa::VCoeffA(space, filter), coeff, sa::kVCoeffATaps);
}
void CFEStatsDrvRidez::GetAFbayerYBPVCoeffB(uint32_t space, uint32_t filter, int16_t out[3]) const {
    CoeffsGet(sa::VCoeffB(space, filter), out, sa::kVCoeffTaps);
}
void CFEStatsDrvRidez::GetAFbayerYBPVCoeffA(uint32_t space, uint32_t filter, int16_t out[2]) const {
    CoeffsGet(sa::VCoeffA(space, filter), out, sa::kVCoeffATaps);
}

void CFEStatsDrvRidez::AFbayerYBPThdSet(uint32_t filter, uint32_t value) {
    if (const uint32_t reg = sa::BPThd(filter)) RegWrite32(reg, value);
}
void CFEStatsDrvRidez::AFcamYThdF0Set(uint32_t value) { RegWrite32(sa::kCamYThdF0, value); }
void CFEStatsDrvRidez::AFcamYThdF1Set(uint32_t value) { RegWrite32(sa::kCamYThdF1, value); }

void CFEStatsDrvRidez::AFHorzClipThresSet(uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t t[3] = {a, b, c};
    for (uint32_t k = 0; k < 4; ++k) RegWrite32(sa::kHorzClip + 4 * k, t[sa::kHorzClipOrder[k]]);
}
void CFEStatsDrvRidez::AFCamYFiltClipThresSet(uint32_t v) { RegWrite32(sa::kCamYClip, v); }
void CFEStatsDrvRidez::AFBayerYFiltClipThresSet(uint32_t v) { RegWrite32(sa::kBayerYClip, v); }

void CFEStatsDrvRidez::AFCamYOutputFunctionSet(const uint8_t v[4]) {
    if (v) Apply(sa::CamYOutputFunction(v[0], v[1], v[2], v[3]));
}
void CFEStatsDrvRidez::AFBayerYOutputFunctionSet(const uint8_t v[6]) {
    if (v) Apply(sa::BayerYOutputFunction(v[0], v[1], v[3], v[4]));
}
void CFEStatsDrvRidez::AFBayerY_FIRBP_VIIR_OutputFunctionSet(const uint8_t v[6]) {
    if (v) Apply(sa::FIRBPVIIROutputFunction(v[0], v[1], v[3], v[4]));
}

void CFEStatsDrvRidez::AFBayerYSumModeSet(uint32_t n, uint8_t a, uint8_t b) {
    if (n < kAFWindows) Apply(sa::BayerYSumMode(n, a & 1, b & 1));
}
void CFEStatsDrvRidez::AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(uint32_t n, uint8_t, uint8_t, uint8_t a, uint8_t b) {
    if (n < kAFWindows) Apply(sa::FIRBPSumMode(n, a & 1, b & 1));
}
void CFEStatsDrvRidez::AFCamYSumModeSet(uint32_t n, uint8_t a, uint8_t b) {
    if (n < kAFWindows) Apply(sa::CamYSumMode(n, a & 1, b & 1));
}

void CFEStatsDrvRidez::AFWindowsBit(uint32_t bit, bool on) {
    for (uint32_t n = 0; n < kAFWindows; ++n) RegModify32(sa::Window(n), 1u << bit, sa::Bit(on, bit));
}
void CFEStatsDrvRidez::AFSumEnableSet(bool on) { AFWindowsBit(sa::kSumBit, on); }
void CFEStatsDrvRidez::AFSum2EnableSet(bool on) { AFWindowsBit(sa::kSum2Bit, on); }
void CFEStatsDrvRidez::AFCountValidPixEnableSet(bool on) { AFWindowsBit(sa::kCountBit, on); }
void CFEStatsDrvRidez::AFCountCamYValidPixEnableSet(bool on) { AFWindowsBit(sa::kCountCamYBit, on); }

void CFEStatsDrvRidez::AFTileConfigHorizSumModeSet(bool a, bool b, bool c, bool d) {
    Apply(sa::HorzSumMode(sa::kTileConfig, a, b, c, d));
}
void CFEStatsDrvRidez::AFTileConfigBayerYSumModeSet(bool a, bool b, bool, bool, bool c, bool d) {
    Apply(sa::TileBayerYSumMode(a, b, c, d));
}
void CFEStatsDrvRidez::AFTileConfigCamYSumModeSet(bool a, bool b) { Apply(sa::TileCamYSumMode(a, b)); }
void CFEStatsDrvRidez::AFTileCountValidPixEnableSet(bool on) { Apply(sa::TileCount(on)); }
void CFEStatsDrvRidez::AFTileCountCamYValidPixEnableSet(bool on) { Apply(sa::TileCountCamY(on)); }

void CFEStatsDrvRidez::AFTileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    RegModify32(sa::kTileStart, sa::kCornerMask, sa::Corner(x0, y0));
    RegModify32(sa::kTileEnd, sa::kCornerMask, sa::Corner(x1, y1));
}
void CFEStatsDrvRidez::AFTileIntervalSet(uint16_t h, uint16_t w) { Apply(sa::TileInterval(h, w)); }
void CFEStatsDrvRidez::AFTileOutSelectSet(uint32_t mode) { Apply(sa::TileOutSelect(mode)); }
void CFEStatsDrvRidez::AFTileIntegralModeSet(uint32_t mode, bool integral) {
    Apply(sa::TileIntegralMode(mode, integral));
}

void CFEStatsDrvRidez::VnfLut(uint32_t reg, const uint16_t* lut) {
    if (!lut) return;
    for (uint32_t k = 0; k < sa::kVnfLutEntries; ++k)
        RegModify32(reg + 4 * k, sa::kVnfLutMask, lut[k] & sa::kVnfLutMask);
}

void CFEStatsDrvRidez::StatsBeVNFConfig(bool on, bool b, bool c, bool d, bool e) {
    Apply(sa::VnfConfig(on, b, c, d, e));
}
void CFEStatsDrvRidez::StatsBeVNFSetMemMaxStdY(uint32_t v) { Apply(sa::VnfMaxStd(v)); }
void CFEStatsDrvRidez::StatsBeVNFSetLUTStdY(const uint16_t lut[33]) { VnfLut(sa::kVnfStdLut, lut); }
void CFEStatsDrvRidez::StatsBeVNFSetLUTDotDetect(const uint16_t lut[33]) { VnfLut(sa::kVnfDotLut, lut); }
void CFEStatsDrvRidez::StatsBeVNFSetCoeff(const uint8_t coeff[25], const uint8_t flags[25]) {
    if (!coeff || !flags) return;
    for (uint32_t k = 0; k < sa::kVnfTaps; ++k) Apply(sa::VnfTap(k, coeff[k], flags[k] & 1));
}
void CFEStatsDrvRidez::StatsBeVNFSetPhiParam(uint32_t a, uint32_t b) { Apply(sa::VnfPhi(a, b)); }
void CFEStatsDrvRidez::StatsBeVNFSetMinDenom(uint32_t v) { Apply(sa::VnfMinDenom(v)); }
void CFEStatsDrvRidez::StatsBeVNFSetClipMin(uint32_t v) { Apply(sa::VnfClipMin(v)); }
void CFEStatsDrvRidez::StatsBeVNFSetClipMax(uint32_t v) { Apply(sa::VnfClipMax(v)); }
