// The statistics unit's header as its configuration registers describe
// it: window sizes and flags, the AF masks and starts, the tile grid and
// the optional sums' enables. Nothing here reads a result.
#include <string.h>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"

namespace {

// Control, start and end registers form arrays with a 4-byte stride, one entry a window. The eight
// AE/AWB controls run from 0x20414 to 0x20430 and the starts begin at 0x20434, so a larger window
// count would read into the next array.
constexpr uint32_t kAeAwbControl = 0x20414, kAeAwbStart = 0x20434, kAeAwbEnd = 0x20454;
constexpr uint32_t kAfControl = 0x20490, kAfStart = 0x204D0, kAfEnd = 0x20510;
constexpr uint32_t kTileStart = 0x20478, kTileEnd = 0x2047C, kTileInterval = 0x20480;
constexpr uint32_t kLumaSums = 0x20484, kRowSumStart = 0x20488, kRowSumEnd = 0x2048C;
constexpr uint32_t kColorHist = 0x20188, kHist = 0x20774, kHist0B = 0x207C8;
constexpr uint32_t kOn = 1u << 31, kLarge = 1u << 30;
constexpr uint32_t kAeAwbWindows = 8, kAfWindows = 16;

// Header places.
constexpr uint32_t kSizeA = 0x04, kSizeB = 0x24, kAfSize = 0x44, kValidA = 0x84, kValidB = 0x8C, kAfValid = 0x94;
// These summary bytes come straight after the sixteen AF valid bytes (0x94 + 16 = 0xA4), which
// leaves no room to widen those arrays.
constexpr uint32_t kAnyA = 0xA4, kAnyAf = 0xA5, kAnyB = 0xA6;
constexpr uint32_t kRowSums = 0xA8, kRowSumHeight = 0xAA, kColorHistOn = 0xAC, kHistOn = 0xAE;
constexpr uint32_t kZero32a = 0xB0, kZero16 = 0xB4, kZero32b = 0xB8;
constexpr uint32_t kTileWidth = 0xBC, kTileHeight = 0xBE, kTilesAcross = 0xC0, kTilesDown = 0xC2;
constexpr uint32_t kLargeMask = 0x108, kAfSumsMask = 0x10A, kAfSums2Mask = 0x10C, kAfCountMask = 0x10E;
constexpr uint32_t kAfStartX = 0x3F04, kAfStartY = 0x3F44;
constexpr uint32_t kColSums = 0x4012, kColSumWidth = 0x4014, kHist0BOn = 0x4018;

// Keeps the low 16 bits, so a negative difference is stored wrapped. The copy by memcpy lets the
// offset have any alignment.
void Put16(uint8_t* h, uint32_t at, uint32_t v) {
    const uint16_t x = static_cast<uint16_t>(v);
    memcpy(h + at, &x, 2);
}
void Put32(uint8_t* h, uint32_t at, uint32_t v) { memcpy(h + at, &v, 4); }
uint32_t Get32(const uint8_t* h, uint32_t at) {
    uint32_t v;
    memcpy(&v, h + at, 4);
    return v;
}

// Corners hold x in bits 0-12 and y in bits 16-28.
uint32_t X(uint32_t corner) { return corner & 0x1FFF; }
uint32_t Y(uint32_t corner) { return corner >> 16 & 0x1FFF; }
// Width goes in the upper half and height in the lower, as end minus start with no one added.
// Start 0x00100020 and end 0x00300060 give 0x40 across and 0x20 down, stored as 0x00400020.
uint32_t Size(uint32_t start, uint32_t end) {
    return ((X(end) - X(start)) & 0xFFFF) << 16 | ((Y(end) - Y(start)) & 0xFFFF);
}

// Tiles over a span: rounded up in 16-bit signed arithmetic, 0 without an
// interval.
uint32_t Tiles(uint32_t span, uint32_t interval) {
    if (!interval) return 0;
    // A span of 100 at an interval of 32 gives 131 / 32 = 4 tiles. The casts matter when an end
    // lies before its start: the wrapped span is then taken as negative instead of as a huge
    // count.
    const int16_t n = static_cast<int16_t>(static_cast<int16_t>(span + interval - 1) / static_cast<int16_t>(interval));
    return static_cast<uint16_t>(n);
}

}  // namespace

// Shared by the full header build and the AF-only update. It expects a non-null header and leaves
// the AF summary byte at 0xA5 to its callers, which derive it from the sizes and valid bytes
// written here.
void CISPFEStatsDrvRidez::AfHeader(uint8_t* h) const {
    Put16(h, kAfSumsMask, 0), Put16(h, kAfSums2Mask, 0), Put16(h, kAfCountMask, 0);
    uint32_t sums = 0, sums2 = 0, count = 0;
    for (uint32_t w = 0; w < kAfWindows; ++w) {
        const uint32_t control = readReg32(kAfControl + 4 * w);
        // A window that is off has zeros written over its size and start, so nothing from an
        // earlier configuration stays behind.
        uint32_t size = 0, x = 0, y = 0;
        if (control & kOn) {
            const uint32_t start = readReg32(kAfStart + 4 * w), end = readReg32(kAfEnd + 4 * w);
            size = Size(start, end), x = X(start), y = Y(start);
        }
        Put32(h, kAfSize + 4 * w, size);
        Put32(h, kAfStartX + 4 * w, x);
        Put32(h, kAfStartY + 4 * w, y);
        h[kAfValid + w] = (control & kOn) ? 1 : 0;
        // The masks follow the control bits even for a window that is off, so a reader has to test
        // the valid byte first, as StatsRelayout does. A control of 0x85000000 on window 3 sets
        // 0x8 in the first and the count mask and nothing in the second.
        sums |= (control >> 24 & 1) << w;
        sums2 |= (control >> 25 & 1) << w;
        count |= ((control >> 26 & 3) ? 1u : 0u) << w;
    }
    Put16(h, kAfSumsMask, sums), Put16(h, kAfSums2Mask, sums2), Put16(h, kAfCountMask, count);
}

void CISPFEStatsDrvRidez::StatsHdrGet(uint8_t* h) const {
    if (!h) return;
    Put16(h, kZero16, 0);
    Put32(h, kZero32a, 0);
    Put16(h, kHistOn, readReg32(kHist) & 1);
    Put16(h, kHist0BOn, readReg32(kHist0B) & 1);
    Put16(h, kZero16, 0);
    Put32(h, kZero32b, 0);
    Put16(h, kColorHistOn, readReg32(kColorHist) & 1);
    // One pair of corners serves both sums: its y span becomes the row sums' size and its x span
    // the column sums'. Both are written even when the enable bits are clear, so StatsLayoutOf
    // looks at the flags before it counts them.
    const uint32_t luma = readReg32(kLumaSums), rs = readReg32(kRowSumStart), re = readReg32(kRowSumEnd);
    Put16(h, kRowSums, luma & 1);
    Put16(h, kRowSumHeight, Y(re) - Y(rs));
    Put16(h, kColSums, luma >> 1 & 1);
    Put16(h, kColSumWidth, X(re) - X(rs));
    Put16(h, kLargeMask, 0);
    uint32_t large = 0;
    for (uint32_t w = 0; w < kAeAwbWindows; ++w) {
        const uint32_t control = readReg32(kAeAwbControl + 4 * w);
        const bool on = control & kOn;
        const uint32_t size = on ? Size(readReg32(kAeAwbStart + 4 * w), readReg32(kAeAwbEnd + 4 * w)) : 0;
        // Both size arrays and both valid arrays get the same values, so the two AE/AWB summary
        // bytes below come out equal.
        Put32(h, kSizeB + 4 * w, size);
        Put32(h, kSizeA + 4 * w, size);
        h[kValidB + w] = h[kValidA + w] = on ? 1 : 0;
        if (control & kLarge) large |= 1u << w;
    }
    Put16(h, kLargeMask, large);
    AfHeader(h);
    // The interval word holds the x step in bits 0-11 and the y step in bits 16-27. A 400 x 300
    // area with 0x00140020 gives 13 tiles across and 15 down.
    const uint32_t ts = readReg32(kTileStart), te = readReg32(kTileEnd), ti = readReg32(kTileInterval);
    const uint32_t width = (X(te) - X(ts)) & 0xFFFF, height = (Y(te) - Y(ts)) & 0xFFFF;
    Put16(h, kTileWidth, width);
    Put16(h, kTileHeight, height);
    Put16(h, kTilesAcross, Tiles(width, ti & 0xFFF));
    Put16(h, kTilesDown, Tiles(height, ti >> 16 & 0xFFF));
    // The summaries have to come after the sizes and valid bytes they are read back from. An
    // enabled window whose start equals its end has size 0 and does not raise its flag.
    h[kAnyA] = h[kAnyAf] = h[kAnyB] = 0;
    for (uint32_t w = 0; w < kAeAwbWindows; ++w) {
        if (Get32(h, kSizeA + 4 * w) && h[kValidA + w]) h[kAnyA] = 1;
        if (Get32(h, kSizeB + 4 * w) && h[kValidB + w]) h[kAnyB] = 1;
    }
    for (uint32_t w = 0; w < kAfWindows; ++w)
        if (Get32(h, kAfSize + 4 * w) && h[kAfValid + w]) h[kAnyAf] = 1;
}

// The AF flag is set here, never cleared.
void CISPFEStatsDrvRidez::StatsAFHdrUpdate(uint8_t* h) const {
    if (!h) return;
    // Only the AF fields are rebuilt. If every AF window has since been turned off, the summary
    // byte keeps an earlier 1 until StatsHdrGet clears it.
    AfHeader(h);
    for (uint32_t w = 0; w < kAfWindows; ++w)
        if (Get32(h, kAfSize + 4 * w) && h[kAfValid + w]) h[kAnyAf] = 1;
}
