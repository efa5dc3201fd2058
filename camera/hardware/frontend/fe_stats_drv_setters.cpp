// The statistics block's configuration setters and getters that the
// statistics commands reach beyond windows, tiles and areas: defect-pixel
// removal, pixel filters, the colour conversions, the colour histogram's
// configuration, the histograms' scales, the
// companding table and the decimation's clip. Each writes the registers of
// the selected bank; records are taken at the byte offsets fe_stats_drv.h
// gives them.
#include <string.h>

#include "camera/hardware/frontend/fe_stats_drv.h"

#include "camera/foundation/device/le_bytes.h"
#include "camera/foundation/device/stats_window_regs.h"
#include "ziv/device.h"

namespace {

constexpr uint64_t kSlin = 0x054, kSlinPort = 0x088, kSlinData = 0x08C, kDecimation = 0x240, kSdecStart = 0x244,
                   kSdecEnd = 0x248;
constexpr uint64_t kPixelFilter = 0x2027C, kPixelFilterOn = 0x20288, kPixelFilterLuma = 0x2035C;
constexpr uint64_t kPixelFilterWin[6] = {0x2029C, 0x202BC, 0x202DC, 0x202FC, 0x2031C, 0x2033C};
constexpr uint64_t kCCM = 0x20058, kCscGammaPort = 0x200AC, kCscGammaData = 0x200B0;
constexpr uint64_t kCsc = 0x200D0, kCscCoeff = 0x200D4, kCscOffset = 0x20110, kCscPair = 0x20128, kCsc2Ctl = 0x2012C,
                   kCsc2Coeff = 0x20130, kCsc2Offset = 0x20154;
constexpr uint64_t kColorHistThr = 0x20198, kColorHistBins = 0x201D8, kColorHistZoom = 0x2021C;
constexpr uint64_t kHistCtl = 0x20774, kHistScale = 0x20778, kHistOffset = 0x20784, kHistCopy = 0x22C;
constexpr uint64_t kAFStart = 0x204D0, kAFEnd = 0x20510;
// AF tile DMAs in D: enable (bit 0), base, length in words.
constexpr uint64_t kAFRawTileOut = 0x124, kAFCamYTileOut = 0x140, kAFBayerYTileOut = 0x15C;
constexpr uint64_t kAFTileBase = 0x10, kAFTileLength = 0x14;
constexpr uint32_t kCoord = 0x1FFF;

}  // namespace

void CFEStatsDrvRidez::AFWindowGet(uint32_t n, sBTRect* rect) const {
    if (n >= kAFWindows || !rect) return;
    const uint32_t s = RegRead32(kAFStart + 4 * n), e = RegRead32(kAFEnd + 4 * n);
    const uint32_t x0 = s & kCoord, y0 = s >> 16 & kCoord, x1 = e & kCoord, y1 = e >> 16 & kCoord;
    *rect = {x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

void CFEStatsDrvRidez::DPREnable(bool on) { Apply(statswin::DPREnable(on)); }

void CFEStatsDrvRidez::PixelFilterConfig(uint32_t n, uint32_t colour, uint32_t condition, bool on) {
    if (n >= kPixelFilters) return;
    RegModify32(kPixelFilter + 4 * n, 0x703, (condition & 1) | (on ? 2u : 0) | (colour & 7) << 8);
    RegModify32(kPixelFilterOn, 0x703, 0x103);
}

void CFEStatsDrvRidez::PixelFilterWinConfig(uint32_t n, const uint16_t corner[4], const uint32_t limit[4]) {
    if (n >= kPixelFilters || !corner || !limit) return;
    RegWrite32(kPixelFilterWin[0] + 4 * n, corner[0] | uint32_t{corner[1]} << 16);
    RegWrite32(kPixelFilterWin[1] + 4 * n, corner[2] | uint32_t{corner[3]} << 16);
    for (uint32_t k = 0; k < 4; ++k) RegWrite32(kPixelFilterWin[2 + k] + 4 * n, limit[k]);
}

void CFEStatsDrvRidez::PixelFilterLumaMinMaxConfig(uint32_t n, uint16_t min, uint16_t max) {
    if (n < kPixelFilters) RegWrite32(kPixelFilterLuma + 4 * n, min | uint32_t{max} << 16);
}

void CFEStatsDrvRidez::CCMCoefficientsGet(uint32_t out[9]) const {
    for (uint32_t k = 0; k < 9; ++k) out[k] = RegRead32(kCCM + 4 * k);
}

void CFEStatsDrvRidez::CSCSet(const uint8_t* r) {
    RegWrite32(kCsc, camera_bytes::Arg<uint32_t>(r, 0));
    for (uint32_t k = 0; k < 9; ++k)
        RegWrite32(kCscCoeff + 4 * k, static_cast<uint16_t>(camera_bytes::Arg<int16_t>(r, 4 + 2 * k)));
    for (uint32_t k = 0; k < 6; ++k)
        RegWrite32(kCscOffset + 4 * k, static_cast<uint16_t>(camera_bytes::Arg<int16_t>(r, 22 + 2 * k)));
    RegWrite32(kCscPair, camera_bytes::Arg<uint16_t>(r, 34) | uint32_t{camera_bytes::Arg<uint16_t>(r, 36)} << 16);
    RegModify32(kCsc2Ctl, 1u << 8, r[38] ? 1u << 8 : 0);
}

void CFEStatsDrvRidez::CSCGet(uint8_t* r) const {
    memset(r, 0, kCscRecord);
    camera_bytes::Put<uint32_t>(r, 0, RegRead32(kCsc));
    for (uint32_t k = 0; k < 9; ++k)
        camera_bytes::Put(r, 4 + 2 * k, static_cast<uint16_t>(RegRead32(kCscCoeff + 4 * k)));
    for (uint32_t k = 0; k < 6; ++k)
        camera_bytes::Put(r, 22 + 2 * k, static_cast<uint16_t>(RegRead32(kCscOffset + 4 * k)));
    const uint32_t pair = RegRead32(kCscPair);
    camera_bytes::Put(r, 34, static_cast<uint16_t>(pair)), camera_bytes::Put(r, 36, static_cast<uint16_t>(pair >> 16));
    r[38] = RegRead32(kCsc2Ctl) >> 8 & 1;
}

void CFEStatsDrvRidez::CSC2Set(const uint8_t* r) {
    RegModify32(kCsc2Ctl, 0xFF, camera_bytes::Arg<uint16_t>(r, 0) & 0xFF);
    for (uint32_t k = 0; k < 9; ++k) RegWrite32(kCsc2Coeff + 4 * k, camera_bytes::Arg<uint16_t>(r, 2 + 2 * k));
    for (uint32_t k = 0; k < 6; ++k) RegWrite32(kCsc2Offset + 4 * k, camera_bytes::Arg<uint16_t>(r, 20 + 2 * k));
}

void CFEStatsDrvRidez::CSC2Get(uint8_t* r) const {
    memset(r, 0, kCsc2Record);
    camera_bytes::Put(r, 0, static_cast<uint16_t>(RegRead32(kCsc2Ctl) & 0xFF));
    for (uint32_t k = 0; k < 9; ++k)
        camera_bytes::Put(r, 2 + 2 * k, static_cast<uint16_t>(RegRead32(kCsc2Coeff + 4 * k)));
    for (uint32_t k = 0; k < 6; ++k)
        camera_bytes::Put(r, 20 + 2 * k, static_cast<uint16_t>(RegRead32(kCsc2Offset + 4 * k)));
}

void CFEStatsDrvRidez::csc2CoefficientsGet(uint32_t out[9]) const {
    for (uint32_t k = 0; k < 9; ++k) out[k] = RegRead32(kCsc2Coeff + 4 * k);
}

void CFEStatsDrvRidez::SetCSCGamma(const uint16_t* table, uint16_t count) {
    if (!table) return;
    RegWrite32(kCscGammaPort, 0);
    for (uint32_t i = 0; i < count; ++i) RegWrite32(kCscGammaData, table[i]);
}

void CFEStatsDrvRidez::SetColorHistConfig(const uint8_t* r) {
    for (uint32_t k = 0; k < 15; ++k) RegWrite32(kColorHistThr + 4 * k, camera_bytes::Arg<uint16_t>(r, 2 * k));
    for (uint32_t k = 0; k < 16; ++k) RegWrite32(kColorHistBins + 4 * k, r[30 + k] & 0xF);
    for (uint32_t k = 0; k < 4; ++k) RegWrite32(kColorHistZoom + 4 * k, statswin::ZoomWord(r, statswin::kZoomWords[k]));
}

void CFEStatsDrvRidez::GetColorHistConfig(uint8_t* r) const {
    memset(r, 0, kColorHistRecord);
    for (uint32_t k = 0; k < 15; ++k)
        camera_bytes::Put(r, 2 * k, static_cast<uint16_t>(RegRead32(kColorHistThr + 4 * k)));
    for (uint32_t k = 0; k < 16; ++k) r[30 + k] = RegRead32(kColorHistBins + 4 * k) & 0xF;
    for (uint32_t k = 0; k < 4; ++k)
        statswin::ZoomWordPut(r, statswin::kZoomWords[k], RegRead32(kColorHistZoom + 4 * k));
}

void CFEStatsDrvRidez::HistogramConfig(uint32_t colour) {
    RegModify32(kHistCtl, 7u << 8, (colour & 7) << 8);
    ZIV_reg_write32(Out(kHistCopy), RegRead32(kHistCtl));
}

uint32_t CFEStatsDrvRidez::HistogramConfigGet() const { return RegRead32(kHistCtl) >> 8 & 7; }

void CFEStatsDrvRidez::HistogramScaleOffsetSet(uint32_t k, uint32_t scale, uint16_t offset) {
    if (k >= kHistChannels) return;
    RegWrite32(kHistScale + 4 * k, scale);
    RegWrite32(kHistOffset + 4 * k, offset);
}

void CFEStatsDrvRidez::HistogramScaleOffsetGet(uint32_t k, uint32_t* scale, uint16_t* offset) const {
    if (k >= kHistChannels || !scale || !offset) return;
    *scale = RegRead32(kHistScale + 4 * k);
    *offset = static_cast<uint16_t>(RegRead32(kHistOffset + 4 * k));
}

void CFEStatsDrvRidez::SLinMemAccess(uint32_t space, const uint32_t* table, uint16_t count, uint16_t first,
                                     bool write) {
    if (!table || !write) return;
    RegWrite32(kSlinPort, (space & 0xF) << 16 | first);
    for (uint32_t i = 0; i < count; ++i) RegWrite32(kSlinData, table[i]);
}

void CFEStatsDrvRidez::SlinEnable(bool on) { RegModify32(kSlin, 1, on ? 1 : 0); }

void CFEStatsDrvRidez::DecimationClipPreserveSet(bool on) { RegModify32(kDecimation, 1u << 4, on ? 1u << 4 : 0); }

// Bits 0-2: no decimation, horizontal, vertical.
void CFEStatsDrvRidez::DecimationConfig(uint8_t h, uint8_t v) {
    (void)RegRead32(kSdecStart);
    (void)RegRead32(kSdecEnd);
    RegModify32(kDecimation, 7, uint32_t{!h && !v} | uint32_t{h != 0} << 1 | uint32_t{v != 0} << 2);
}

void CFEStatsDrvRidez::DecimationGet(uint8_t* h, uint8_t* v) const {
    const uint32_t r = RegRead32(kDecimation);
    if (h) *h = r >> 1 & 1;
    if (v) *v = r >> 2 & 1;
}

void CFEStatsDrvRidez::SDECRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    RegWrite32(kSdecStart, (x0 & kCoord) | (y0 & kCoord) << 16);
    RegWrite32(kSdecEnd, (x1 & kCoord) | (y1 & kCoord) << 16);
}

void CFEStatsDrvRidez::AFTileDMA(uint64_t out, const void* base, uint64_t length) {
    const uint64_t at = reinterpret_cast<uintptr_t>(base);
    ZIV_reg_write32(Out(out + kAFTileBase), static_cast<uint32_t>(at) & ~63u);
    ZIV_reg_write32(Out(out + kAFTileLength), static_cast<uint32_t>(length / 4));
}

void CFEStatsDrvRidez::AFTileDMAEnable(uint64_t out, bool on) {
    ZIV_reg_write32(Out(out), (ZIV_reg_read32(Out(out)) & ~1u) | (on ? 1u : 0u));
}

void CFEStatsDrvRidez::AFRawTileDMATransfer(const void* base, uint64_t length) {
    AFTileDMA(kAFRawTileOut, base, length);
}
void CFEStatsDrvRidez::AFRawTileDMAOutputEnable(bool on) { AFTileDMAEnable(kAFRawTileOut, on); }
void CFEStatsDrvRidez::AFBayerYTileDMATransfer(const void* base, uint64_t length) {
    AFTileDMA(kAFBayerYTileOut, base, length);
}
void CFEStatsDrvRidez::AFBayerYTileDMAOutputEnable(bool on) { AFTileDMAEnable(kAFBayerYTileOut, on); }
void CFEStatsDrvRidez::AFCamYTileDMATransfer(const void* base, uint64_t length) {
    AFTileDMA(kAFCamYTileOut, base, length);
}
void CFEStatsDrvRidez::AFCamYTileDMAOutputEnable(bool on) { AFTileDMAEnable(kAFCamYTileOut, on); }
