// The back-end statistics unit's reset table and the setters the block
// set-ups program beyond the windows and regions (be_drivers.cpp).
#include <stdint.h>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/foundation/device/stats_af_regs.h"
#include "camera/foundation/device/stats_window_regs.h"
#include "camera/hardware/engine/reg_config.h"

namespace {
namespace sa = statsaf;

// The reset table's spans (offsets from the block, inclusive), 2,936 words
// in all. Only the defaults below are known; the other words reset to 0.
struct sSpan {
    // Both ends are written, so a span holds (last - first) / 4 + 1 words: 0x0000 to 0x0018 is 7.
    uint32_t first, last;
};
constexpr sSpan kResetSpans[] = {
    {0x0000, 0x0018},   {0x002C, 0x063C},   {0x0680, 0x0CD4},   {0x20000, 0x20018}, {0x2002C, 0x209E4},
    {0x20A00, 0x20E80}, {0x21000, 0x210FC}, {0x21200, 0x212FC}, {0x21400, 0x220FC}, {0x22200, 0x22400},
    {0x22600, 0x2260C}, {0x22800, 0x2280C}, {0x22A00, 0x22A0C}, {0x22C00, 0x22DC4},
};
// Counts the words at compile time, so an edit to the spans that changes the total stops the build
// until kResetPairs agrees.
constexpr uint32_t SpanWords() {
    uint32_t n = 0;
    for (const sSpan& s : kResetSpans) n += (s.last - s.first) / 4 + 1;
    return n;
}
static_assert(SpanWords() == CISPFEStatsDrvRidez::kResetPairs);

struct sDefault {
    uint32_t offset, value;
};
// Each of these offsets lies inside a reset span, so the values only last if they are written
// after the zeros.
constexpr sDefault kDefaults[] = {
    {0x0000, 0x01E00280},  {0x20000, 0x01E00280}, {0x0004, 1},          {0x20004, 1},          {0x0054, 0x00080001},
    {0x0188, 1},           {0x0240, 6},           {0x0248, 0x00F00140}, {0x20058, 4082},       {0x2005C, 0},
    {0x20060, 0},          {0x20064, 490},        {0x20068, 2993},      {0x2006C, 600},        {0x20070, 0},
    {0x20074, 0},          {0x20078, 4030},       {0x2007C, 0xE2C5},    {0x20080, 0xE2C5},     {0x20084, 0xE2C5},
    {0x20088, 0x1D3B},     {0x2008C, 0x1D3B},     {0x20090, 0x1D3B},    {0x20454, 0x00F00140}, {0x20510, 0x007800A0},
    {0x2055C, 0x30F0},     {0x20560, 1},          {0x20774, 0x403},     {0x20844, 0x0050D33F}, {0x20948, 0x00040008},
    {0x2094C, 0x00080010}, {0x20950, 0x08000000}, {0x20954, 0x301},     {0x22C30, 1},
};

// First registers of consecutive groups: three words per offset group, nine for the coefficients.
// The coefficients from 0x200D4 therefore end right where kCscIn begins.
constexpr uint32_t kCcmIn = 0x2007C, kCcmOut = 0x20088, kGammaIn = 0x200B8, kGammaOut = 0x200C4, kCscCoeff = 0x200D4,
                   kCscIn = 0x200F8, kCscOut = 0x20104, kCsc2In = 0x20154, kCsc2Out = 0x20160;
constexpr uint32_t kAeAwbDbOffset = 0x20384, kAeAwbDbGain = 0x203CC, kColorHistDbOffset = 0x2022C,
                   kColorHistDbGain = 0x20238, kColorHistCtl = 0x20188, kColorHistThr = 0x20198,
                   kColorHistZoom = 0x2021C;
// Three offset words fit before the scale words start at 0x207D8, so an index of 3 would already
// address the first scale register.
constexpr uint32_t kHist0BCtl = 0x207C8, kHist0BOffset = 0x207CC, kHist0BScale = 0x207D8, kColour = 7u << 8;
constexpr uint32_t kDefectivePixels = 0x01A0;
}  // namespace

int CISPFEStatsDrvRidez::Reset() {
    // The table is written for the first unit only; the enables after it run for either unit.
    if (Base() == kUnit0) {
        for (const sSpan& s : kResetSpans)
            for (uint32_t o = s.first; o <= s.last; o += 4) writeReg32(o, 0);
        for (const sDefault& d : kDefaults) writeReg32(d.offset, d.value);
        // The window control words come last, after the zeros and defaults, so nothing in this
        // reset overwrites them.
        for (uint32_t n = 0; n < statswin::kAEAWBWindows; ++n) writeReg32(statswin::kAEAWBCtl + 4 * n, 0x40000000);
        for (uint32_t n = 0; n < statswin::kAFWindows; ++n) writeReg32(statswin::kAFCtl + 4 * n, 0x83000000);
    }
    // mLsc is used without a test and must be set before a reset.
    mLsc->Enable(false);
    LumaRowSumEnable(true);
    HistogramEnable(true);
    Histogram1Enable(true);
    ColorHistogramEnable(true);
    return 0;
}

// ---- the colour stages' offsets

void CISPFEStatsDrvRidez::Offsets(uint32_t in, uint32_t out, const int16_t i[3], const int16_t o[3]) {
    for (uint32_t k = 0; k < 3; ++k) {
        // The cast to 16 bits keeps a negative offset inside the field: -5 becomes 0xFFFB, with no
        // sign bits spilling into the upper half of the register.
        writeField(in + 4 * k, 0xFFFF, static_cast<uint16_t>(i[k]));
        writeField(out + 4 * k, 0xFFFF, static_cast<uint16_t>(o[k]));
    }
}
// Gives back the raw 16 bits, so an offset set as -5 reads as 65531 until the caller casts it to a
// signed type.
void CISPFEStatsDrvRidez::OffsetsGet(uint32_t in, uint32_t out, uint16_t i[3], uint16_t o[3]) const {
    for (uint32_t k = 0; k < 3; ++k) {
        i[k] = static_cast<uint16_t>(readReg32(in + 4 * k));
        o[k] = static_cast<uint16_t>(readReg32(out + 4 * k));
    }
}
void CISPFEStatsDrvRidez::CCMOffsetSet(const int16_t in[3], const int16_t out[3]) { Offsets(kCcmIn, kCcmOut, in, out); }
void CISPFEStatsDrvRidez::CCMOffsetGet(uint16_t in[3], uint16_t out[3]) const { OffsetsGet(kCcmIn, kCcmOut, in, out); }
void CISPFEStatsDrvRidez::GammaOffsetSet(const int16_t in[3], const int16_t out[3]) {
    Offsets(kGammaIn, kGammaOut, in, out);
}
void CISPFEStatsDrvRidez::GammaOffsetGet(uint16_t in[3], uint16_t out[3]) const {
    OffsetsGet(kGammaIn, kGammaOut, in, out);
}
void CISPFEStatsDrvRidez::CSCCoefficientsSet(const int16_t c[9]) {
    for (uint32_t k = 0; k < 9; ++k) writeField(kCscCoeff + 4 * k, 0xFFFF, static_cast<uint16_t>(c[k]));
}
void CISPFEStatsDrvRidez::CSCOffsetSet(const int16_t in[3], const int16_t out[3]) { Offsets(kCscIn, kCscOut, in, out); }
void CISPFEStatsDrvRidez::CSCOffsetGet(uint16_t in[3], uint16_t out[3]) const { OffsetsGet(kCscIn, kCscOut, in, out); }
void CISPFEStatsDrvRidez::CSC2OffsetSet(const int16_t in[3], const int16_t out[3]) {
    Offsets(kCsc2In, kCsc2Out, in, out);
}
void CISPFEStatsDrvRidez::CSC2OffsetGet(uint16_t in[3], uint16_t out[3]) const {
    OffsetsGet(kCsc2In, kCsc2Out, in, out);
}

// ---- DB gains and offsets

void CISPFEStatsDrvRidez::AWBAEStatsDBOffsetSet(const int32_t v[kDbRows][3]) {
    // Walks the rows as one flat list of registers: k = 7 is v[2][1] and goes to 0x20384 + 28 =
    // 0x203A0. The gains below use the same order.
    for (uint32_t k = 0; k < 3 * kDbRows; ++k)
        writeField(kAeAwbDbOffset + 4 * k, 0xFFFF, static_cast<uint32_t>(v[k / 3][k % 3]));
}
void CISPFEStatsDrvRidez::AWBAEStatsDBOffsetGet(int32_t v[kDbRows][3]) const {
    // Keeps the lower 16 bits without extending a sign, so results lie in 0 to 65535.
    for (uint32_t k = 0; k < 3 * kDbRows; ++k) v[k / 3][k % 3] = readReg32(kAeAwbDbOffset + 4 * k) & 0xFFFF;
}
void CISPFEStatsDrvRidez::AWBAEStatsDBGainSet(const int32_t v[kDbRows][3]) {
    for (uint32_t k = 0; k < 3 * kDbRows; ++k)
        writeField(kAeAwbDbGain + 4 * k, 0xFFFF, static_cast<uint32_t>(v[k / 3][k % 3]));
}
void CISPFEStatsDrvRidez::AWBAEStatsDBGainGet(int32_t v[kDbRows][3]) const {
    for (uint32_t k = 0; k < 3 * kDbRows; ++k) v[k / 3][k % 3] = readReg32(kAeAwbDbGain + 4 * k) & 0xFFFF;
}
void CISPFEStatsDrvRidez::ColorHistogramDBOffsetSet(const int32_t v[3]) {
    for (uint32_t k = 0; k < 3; ++k) writeField(kColorHistDbOffset + 4 * k, 0xFFFF, static_cast<uint32_t>(v[k]));
}
void CISPFEStatsDrvRidez::ColorHistogramDBGainSet(const int32_t v[3]) {
    for (uint32_t k = 0; k < 3; ++k) writeField(kColorHistDbGain + 4 * k, 0xFFFF, static_cast<uint32_t>(v[k]));
}

// ---- histograms and sums

void CISPFEStatsDrvRidez::ColorHistogramConfig(uint32_t colour) {
    // Only colour 4 sets bit 8; other values clear it.
    writeField(kColorHistCtl, 1u << 8, colour == 4 ? 1u << 8 : 0);
}
// The index is not checked here, so the caller must keep it within the threshold registers.
void CISPFEStatsDrvRidez::ColorHistograLumaThresholdSet(uint32_t index, uint32_t value) {
    writeReg32(kColorHistThr + 4 * index, value);
}
// The four words run from 0x2021C to 0x20228, directly below the colour histogram's DB offsets.
void CISPFEStatsDrvRidez::ColorHistograZoomPanControl(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t v[4] = {a, b, c, d};
    for (uint32_t k = 0; k < 4; ++k) writeReg32(kColorHistZoom + 4 * k, v[k]);
}
// Colour is a three-bit field at bits 8 to 10, so larger values wrap: 9 selects 1.
void CISPFEStatsDrvRidez::Histogram0BConfig(uint32_t colour) { writeField(kHist0BCtl, kColour, (colour & 7) << 8); }
void CISPFEStatsDrvRidez::Histogram0BConfigGet(uint32_t* colour) {
    const uint32_t v = readReg32(kHist0BCtl);
    // The word just read is written back unchanged, so this getter also accesses the register for
    // writing and cannot be const.
    writeReg32(kHist0BCtl, v);
    if (colour) *colour = v >> 8 & 7;
}
void CISPFEStatsDrvRidez::Histogram0BScaleOffsetSet(uint32_t k, uint32_t scale, uint16_t offset) {
    writeReg32(kHist0BOffset + 4 * k, offset);
    writeReg32(kHist0BScale + 4 * k, scale);
}
void CISPFEStatsDrvRidez::Histogram0BScaleOffsetGet(uint32_t k, uint32_t* scale, uint16_t* offset) const {
    // The scale is read as 17 bits and the offset as 16. Either pointer may be null, which skips
    // its read.
    if (scale) *scale = readReg32(kHist0BScale + 4 * k) & 0x1FFFF;
    if (offset) *offset = static_cast<uint16_t>(readReg32(kHist0BOffset + 4 * k));
}
// Changes bit 1 alone; the other bits of the sum control word keep their values.
void CISPFEStatsDrvRidez::LumaColSumEnable(bool on) { writeField(statswin::kSumCtl, 2, on ? 2 : 0); }
uint32_t CISPFEStatsDrvRidez::DefectivePixelsGet(uint32_t channel) const {
    return readReg32(kDefectivePixels + 4 * channel);
}

// ---- AF options, thresholds and clips

void CISPFEStatsDrvRidez::Field(uint32_t reg, uint32_t mask, uint32_t value) {
    // kNone stands for no register, and such a setting is dropped. kWhole replaces the full
    // register, while other masks change just their own bits.
    if (reg == sa::kNone) return;
    if (mask == sa::kWhole) writeReg32(reg, value);
    else writeField(reg, mask, value);
}
// The statsaf helpers work out register, mask and value, and this writes the result. A setter
// built on it holds no bit positions itself, so a layout change belongs in the helper.
void CISPFEStatsDrvRidez::Apply(const sa::sField& f) { Field(f.reg, f.mask, f.value); }

void CISPFEStatsDrvRidez::AFbayerYCSCCoeffSet(const int16_t c[3]) {
    for (uint32_t k = 0; k < 3; ++k) writeField(sa::kBayerYCsc + 4 * k, 0xFFFF, sa::Coeff(c[k]));
}
void CISPFEStatsDrvRidez::AFbayerYCSCCoeffGet(int16_t out[3]) const {
    // The cast to int16_t brings the sign of a negative coefficient back from the lower 16 bits.
    for (uint32_t k = 0; k < 3; ++k) out[k] = static_cast<int16_t>(readReg32(sa::kBayerYCsc + 4 * k));
}
// Only the first, third and sixth arguments have an effect; the unnamed ones are accepted and
// ignored.
void CISPFEStatsDrvRidez::AFThdModeSet(bool a, bool, bool c, bool, bool, bool f) { Apply(sa::ThdMode(a, c, f)); }
void CISPFEStatsDrvRidez::AFVNFConfig(uint32_t a, uint32_t b) { Apply(sa::VNFSelect(a, b)); }
// Shares one encoding with AFCamYBPConfigSet; the register passed in is what tells the two apart.
void CISPFEStatsDrvRidez::AFYBPConfigSet(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Apply(sa::YBPConfig(sa::kYBPConfig, a, b, c, d));
}
void CISPFEStatsDrvRidez::AFYBPConfigSet2(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Apply(sa::YBPConfig2(a, b, c, d));
}
void CISPFEStatsDrvRidez::AFYBPConfigSet3(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Apply(sa::YBPConfig3(a, b, c, d));
}
void CISPFEStatsDrvRidez::AFCamYBPConfigSet(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Apply(sa::YBPConfig(sa::kCamYBPConfig, a, b, c, d));
}
void CISPFEStatsDrvRidez::AFCamYBPConfigSet2(uint32_t a, uint32_t b) { Apply(sa::CamYBPConfig2(a, b)); }
// The third and sixth arguments are ignored, so `c` here is the fourth one. A nonzero value counts
// as on, which makes 2 the same as 1.
void CISPFEStatsDrvRidez::AFBayerY_FIRBP_VIIR_OutputFunctionSet(uint8_t a, uint8_t b, uint8_t, uint8_t c, uint8_t d,
                                                                uint8_t) {
    Apply(sa::FIRBPVIIROutputFunction(a != 0, b != 0, c != 0, d != 0));
}
void CISPFEStatsDrvRidez::AFbayerYBPThdSet(uint32_t filter, uint32_t value) {
    // Goes through Field and not writeReg32, so a filter for which BPThd gives kNone is skipped.
    Field(sa::BPThd(filter), sa::kWhole, value);
}
void CISPFEStatsDrvRidez::AFcamYThdF0Set(uint32_t value) { writeReg32(sa::kCamYThdF0, value); }
void CISPFEStatsDrvRidez::AFcamYThdF1Set(uint32_t value) { writeReg32(sa::kCamYThdF1, value); }
void CISPFEStatsDrvRidez::AFHorzClipThresSet(uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t v[3] = {a, b, c};
    // Three values fill four registers, so at least one value is written twice; kHorzClipOrder
    // decides which value each register takes.
    for (uint32_t k = 0; k < 4; ++k) writeReg32(sa::kHorzClip + 4 * k, v[sa::kHorzClipOrder[k]]);
}
void CISPFEStatsDrvRidez::AFCamYFiltClipThresSet(uint32_t v) { writeReg32(sa::kCamYClip, v); }
void CISPFEStatsDrvRidez::AFBayerYFiltClipThresSet(uint32_t v) { writeReg32(sa::kBayerYClip, v); }
void CISPFEStatsDrvRidez::AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(uint32_t n, uint8_t, uint8_t, uint8_t a, uint8_t b) {
    // A window index out of range is ignored. The flags count by their lowest bit, so unlike in
    // the output function setter above a 2 means off.
    if (n < sa::kWindows) Apply(sa::FIRBPSumMode(n, a & 1, b & 1));
}
void CISPFEStatsDrvRidez::AFCountCamYValidPixEnableSet(bool on) { AfWindowsBit(sa::kCountCamYBit, on); }
void CISPFEStatsDrvRidez::AFTileConfigHorizSumModeSet(bool a, bool b, bool c, bool d) {
    Apply(sa::HorzSumMode(sa::kTileConfig, a, b, c, d));
}
// The third and fourth arguments are ignored; `c` and `d` are the fifth and sixth.
void CISPFEStatsDrvRidez::AFTileConfigBayerYSumModeSet(bool a, bool b, bool, bool, bool c, bool d) {
    Apply(sa::TileBayerYSumMode(a, b, c, d));
}
void CISPFEStatsDrvRidez::AFTileConfigCamYSumModeSet(bool a, bool b) { Apply(sa::TileCamYSumMode(a, b)); }
void CISPFEStatsDrvRidez::AFTileCountValidPixEnableSet(bool on) { Apply(sa::TileCount(on)); }
void CISPFEStatsDrvRidez::AFTileCountCamYValidPixEnableSet(bool on) { Apply(sa::TileCountCamY(on)); }

// ---- the statistics noise filter

void CISPFEStatsDrvRidez::StatsBeVNFConfig(bool on, bool b, bool c, bool d, bool e) {
    Apply(sa::VnfConfig(on, b, c, d, e));
}
void CISPFEStatsDrvRidez::StatsBeVNFSetMemMaxStdY(uint32_t v) { Apply(sa::VnfMaxStd(v)); }
void CISPFEStatsDrvRidez::StatsBeVNFSetLUTStdY(const uint16_t lut[33]) {
    // Writes one register per entry, changing only the bits of kVnfLutMask. The dot detection
    // table below has the same form at its own base.
    for (uint32_t k = 0; k < sa::kVnfLutEntries; ++k) writeField(sa::kVnfStdLut + 4 * k, sa::kVnfLutMask, lut[k]);
}
void CISPFEStatsDrvRidez::StatsBeVNFSetLUTDotDetect(const uint16_t lut[33]) {
    for (uint32_t k = 0; k < sa::kVnfLutEntries; ++k) writeField(sa::kVnfDotLut + 4 * k, sa::kVnfLutMask, lut[k]);
}
void CISPFEStatsDrvRidez::StatsBeVNFSetCoeff(const uint8_t coeff[25], const uint8_t flags[25]) {
    // Coefficient and flag of a tap go out together in one setting, and only the flag's lowest bit
    // is used.
    for (uint32_t k = 0; k < sa::kVnfTaps; ++k) Apply(sa::VnfTap(k, coeff[k], flags[k] & 1));
}
void CISPFEStatsDrvRidez::StatsBeVNFSetPhiParam(uint32_t a, uint32_t b) { Apply(sa::VnfPhi(a, b)); }
void CISPFEStatsDrvRidez::StatsBeVNFSetMinDenom(uint32_t v) { Apply(sa::VnfMinDenom(v)); }
void CISPFEStatsDrvRidez::StatsBeVNFSetClipMin(uint32_t v) { Apply(sa::VnfClipMin(v)); }
void CISPFEStatsDrvRidez::StatsBeVNFSetClipMax(uint32_t v) { Apply(sa::VnfClipMax(v)); }
