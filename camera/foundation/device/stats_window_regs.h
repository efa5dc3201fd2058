// The AE/AWB windows and the tile grid of a statistics block. The front
// end's two blocks and the back end's two units are one design at other
// bases, so one piece of register code serves the drivers of both; each
// driver gives it its own register access `R` (the block's registers or a
// request's shadow configuration):
//   uint32_t Read(uint32_t offset) const;
//   void Modify(uint32_t offset, uint32_t clear, uint32_t set);
#pragma once
#include <stdint.h>

#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/foundation/device/stats_af_regs.h"

namespace statswin {

constexpr uint32_t kAEAWBCtl = 0x20414, kAEAWBStart = 0x20434, kAEAWBEnd = 0x20454;
constexpr uint32_t kTileSelect = 0x20474, kTileStart = 0x20478, kTileEnd = 0x2047C, kTileInterval = 0x20480;
constexpr uint32_t kAFCtl = 0x20490, kAFStart = 0x204D0, kAFEnd = 0x20510;
constexpr uint32_t kAEAWBWindows = 8, kAFWindows = 16, kValid = 1u << 31;
// Corners hold x in bits 0-12 and y in 16-28, rounded down to 4; the
// other bits are kept.
constexpr uint32_t kCoord = 0x1FFF;

constexpr uint32_t CornerX(uint32_t reg) { return reg & kCoord; }
constexpr uint32_t CornerY(uint32_t reg) { return reg >> 16 & kCoord; }
// A start/end pair as (x, y, width, height).
constexpr sBTRect Rect(uint32_t s, uint32_t e) {
    return {CornerX(s), CornerY(s), CornerX(e) - CornerX(s), CornerY(e) - CornerY(s)};
}

template <typename R>
void AWBAECongfig(R& r, uint32_t n, bool on) {
    if (n < kAEAWBWindows) r.Modify(kAEAWBCtl + 4 * n, kValid, on ? kValid : 0);
}
template <typename R>
bool IsAWBAEWindowEnable(const R& r, uint32_t n) {
    return n < kAEAWBWindows && (r.Read(kAEAWBCtl + 4 * n) & kValid);
}
// A start and an end corner in consecutive registers.
template <typename R>
void CornerPair(R& r, uint32_t start, uint32_t end, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    r.Modify(start, statsaf::kCornerMask, statsaf::Corner(x0, y0));
    r.Modify(end, statsaf::kCornerMask, statsaf::Corner(x1, y1));
}
// The same pair with x and y written unrounded (13 bits each).
template <typename R>
void PlainPair(R& r, uint32_t start, uint32_t end, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    r.Modify(start, statsaf::kCornerMask, (x0 & kCoord) | (y0 & kCoord) << 16);
    r.Modify(end, statsaf::kCornerMask, (x1 & kCoord) | (y1 & kCoord) << 16);
}
template <typename R>
void AWBAEWindowCongfig(R& r, uint32_t n, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    if (n < kAEAWBWindows) CornerPair(r, kAEAWBStart + 4 * n, kAEAWBEnd + 4 * n, x0, y0, x1, y1);
}
template <typename R>
void AWBAEWindowGet(const R& r, uint32_t n, sBTRect* rect) {
    if (n < kAEAWBWindows && rect) *rect = Rect(r.Read(kAEAWBStart + 4 * n), r.Read(kAEAWBEnd + 4 * n));
}
// An AF window's switch also clears its two count bits.
template <typename R>
void AFCongfig(R& r, uint32_t n, bool on) {
    if (n < kAFWindows) r.Modify(kAFCtl + 4 * n, kValid | 3u << 26, on ? kValid : 0);
}
template <typename R>
bool IsAFWindowEnable(const R& r, uint32_t n) {
    return n < kAFWindows && (r.Read(kAFCtl + 4 * n) & kValid);
}
template <typename R>
void AFWindowCongfig(R& r, uint32_t n, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    if (n < kAFWindows) PlainPair(r, kAFStart + 4 * n, kAFEnd + 4 * n, x0, y0, x1, y1);
}
template <typename R>
void AFWindowGet(const R& r, uint32_t n, sBTRect* rect) {
    if (n < kAFWindows && rect) *rect = Rect(r.Read(kAFStart + 4 * n), r.Read(kAFEnd + 4 * n));
}
template <typename R>
void TileRegisonSet(R& r, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    CornerPair(r, kTileStart, kTileEnd, x0, y0, x1, y1);
}
// Vertical interval first, as the statistics commands pass them; both
// rounded down to 4, the horizontal one at least 8 (the AF tiles' format).
template <typename R>
void TileIntervalSet(R& r, uint16_t y, uint16_t x) {
    const statsaf::sField f = statsaf::TileInterval(y, x);
    r.Modify(kTileInterval, f.mask, f.value);
}
template <typename R>
void TileRegionGet(const R& r, sBTRect* rect) {
    if (rect) *rect = Rect(r.Read(kTileStart), r.Read(kTileEnd));
}

// The start register of a statistic's region (its end follows), by
// component: 3 colour histogram, 4 row sums, 5 histogram, 7 tiles, 8 lens
// shading, 9 thumbnails, 10 local histogram, 14 histogram 0B; 0 for the
// others (the black levels' regions are their sub-drivers').
constexpr uint32_t RegionStart(uint32_t component) {
    switch (component) {
        case 3: return 0x20190;
        case 4: return 0x20488;
        case 5: return 0x207C0;
        case 7: return kTileStart;
        case 8: return 0xA3C;
        case 9: return 0x20940;
        case 10: return 0x20958;
        case 14: return 0x20814;
        default: return 0;
    }
}
template <typename R>
bool RegionRead(const R& r, uint32_t component, sBTRect* rect) {
    const uint32_t start = RegionStart(component);
    if (!start || !rect) return false;
    *rect = Rect(r.Read(start), r.Read(start + 4));
    return true;
}

// A region's corners: the thumbnails' (9), the local histogram's (10) and
// the decimation window's are plain pairs, the others aligned.
constexpr uint32_t kSdecStart = 0x244;
template <typename R>
void RegionWrite(R& r, uint32_t start, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    if (start == RegionStart(9) || start == RegionStart(10) || start == kSdecStart)
        PlainPair(r, start, start + 4, x0, y0, x1, y1);
    else if (start) CornerPair(r, start, start + 4, x0, y0, x1, y1);
}

// The statistics' switches, as fields each driver applies with its own
// read-modify-write. Defect-pixel removal's bit is a bypass.
constexpr uint32_t kDpr = 0x188, kColorHistCtl = 0x20188, kSumCtl = 0x20484, kHistCtl = 0x20774,
                   kLocalHistCtl = 0x20954;
constexpr statsaf::sField DPREnable(bool on) { return {kDpr, 1, on ? 0u : 1u}; }
constexpr statsaf::sField ColorHistogramEnable(bool on) { return {kColorHistCtl, 1, on ? 1u : 0u}; }
constexpr statsaf::sField LumaRowSumEnable(bool on) { return {kSumCtl, 1, on ? 1u : 0u}; }
constexpr statsaf::sField HistogramEnable(bool on) { return {kHistCtl, 1, on ? 1u : 0u}; }
constexpr statsaf::sField LocalHistogramEnable(bool on) { return {kLocalHistCtl, 1, on ? 1u : 0u}; }

// The colour histogram's words after its thresholds and bins: where each
// sits in the host's record, its width there and its register's width.
struct sZoomWord {
    uint32_t at, bytes, mask;
};
constexpr sZoomWord kZoomWords[4] = {{46, 2, 0xFFFF}, {48, 4, 0x1FFFF}, {52, 2, 0xFFFF}, {56, 4, 0x1FFFF}};
inline uint32_t ZoomWord(const uint8_t* r, const sZoomWord& w) {
    return (w.bytes == 2 ? camera_bytes::Arg<uint16_t>(r, w.at) : camera_bytes::Arg<uint32_t>(r, w.at)) & w.mask;
}
inline void ZoomWordPut(uint8_t* r, const sZoomWord& w, uint32_t v) {
    if (w.bytes == 2) camera_bytes::Put(r, w.at, static_cast<uint16_t>(v & w.mask));
    else camera_bytes::Put(r, w.at, v & w.mask);
}

}  // namespace statswin
