#include "camera/frame/stats/stat_block_commands.h"

#include <string.h>

#include "camera/foundation/device/le_bytes.h"
#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/frame/stats/af_tiles.h"
#include "camera/frame/stats/stat_face_af.h"
#include "camera/frame/stats/stat_lsc.h"
#include "camera/frame/stats/stat_windows.h"
#include "camera/foundation/records/stats_header.h"
#include "framework/log/logger.h"

namespace festat {

namespace {

constexpr uint32_t kAFWindowEnables = 256, kAFWindowModeAt = 272;
constexpr uint32_t kAFTileComponent = 15;
// Bytes a tile in the raw, Bayer-Y and camera-Y AF tile areas.
constexpr uint32_t kAFTileBytes[3] = {40, 56, 36};

using camera_bytes::Arg;
using camera_bytes::Put;
template <typename T>
T* PointerArg(const uint8_t* p, size_t at) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(Arg<uint64_t>(p, at)));
}

int Refuse(const sStatCmdState& s, uint32_t cmd, const char* why) {
    CLogger::Print("ALGO ERR: FEStat ch %u: command %u refused: %s\n", static_cast<unsigned>(s.channel), cmd, why);
    return -1;
}

// Command 9 from the filter's copy of its caller's record: 16 rectangles
// (i32 x, y, w, h), 16 enables at 256, the window mode at 272.
int AFWindowsSet(sStatCmdState& s) {
    static_assert(sizeof s.afWindowsScratch == 276);
    const uint8_t* r = s.afWindowsScratch;
    s.afWindowMode = Arg<uint32_t>(r, kAFWindowModeAt);
    for (uint32_t i = 0; i < kAFWindows; ++i) {
        const uint8_t* q = r + 16 * i;
        s.afWindow[i] = {Arg<uint32_t>(q, 0), Arg<uint32_t>(q, 4), Arg<uint32_t>(q, 8), Arg<uint32_t>(q, 12)};
        const bool saved = FaceWindowIsSaved(s);
        ConfigAFWindow(s, i, s.afWindow[i]);
        FaceWindowPlaced(s, i, saved);
        const bool on = r[kAFWindowEnables + i] != 0;
        if (!on && s.header) s.header->u32(stathdr::kAFWindowSize + 4 * i, 0);
        if (s.drv) s.drv->AFCongfig(i, on);
        if (s.header) s.header->u8(stathdr::kAFWindowEnable + i, on);
    }
    return 0;
}

// The pixel-filter record at 4: index, colour, condition, four u16 corners
// at 12, four u32 limits at 20, luma minimum and maximum at 36 and 38, the
// enable at 40.
int PixelFilterConfig(sStatCmdState& s, const uint8_t* p) {
    const uint8_t* r = p + 4;
    const uint32_t n = Arg<uint32_t>(r, 0);
    if (n >= CFEStatsDrvRidez::kPixelFilters) return Refuse(s, 23, "pixel filter index out of range");
    if (!s.drv) return 0;
    uint16_t corner[4];
    uint32_t limit[4];
    memcpy(corner, r + 12, sizeof corner);
    memcpy(limit, r + 20, sizeof limit);
    s.drv->PixelFilterConfig(n, Arg<uint32_t>(r, 4), Arg<uint32_t>(r, 8), r[40] != 0);
    s.drv->PixelFilterLumaMinMaxConfig(n, Arg<uint16_t>(r, 36), Arg<uint16_t>(r, 38));
    s.drv->PixelFilterWinConfig(n, corner, limit);
    return 0;
}

// Histogram records at 4: scales u32 from 0, offsets u16 behind them
// (three and a colour word for the first, four for the second).
int Hist0ConfigSet(sStatCmdState& s, const uint8_t* p) {
    const uint8_t* r = p + 4;
    if (!s.drv) return 0;
    for (uint32_t k = 0; k < CFEStatsDrvRidez::kHistChannels; ++k)
        s.drv->HistogramScaleOffsetSet(k, Arg<uint32_t>(r, 4 * k), Arg<uint16_t>(r, 12 + 2 * k));
    s.drv->HistogramConfig(Arg<uint32_t>(r, 20));
    return 0;
}

int Hist0ConfigGet(sStatCmdState& s, const uint8_t* p) {
    uint8_t* out = PointerArg<uint8_t>(p, 8);
    if (!out) return Refuse(s, 35, "no record to fill");
    memset(out, 0, 24);
    if (!s.drv) return 0;
    for (uint32_t k = 0; k < CFEStatsDrvRidez::kHistChannels; ++k) {
        uint32_t scale = 0;
        uint16_t offset = 0;
        s.drv->HistogramScaleOffsetGet(k, &scale, &offset);
        Put(out, 4 * k, scale), Put(out, 12 + 2 * k, offset);
    }
    Put<uint32_t>(out, 20, s.drv->HistogramConfigGet());
    return 0;
}

int Hist1ConfigSet(sStatCmdState& s, const uint8_t* p) {
    for (uint32_t k = 0; k < 4 && s.drv; ++k)
        s.drv->Histogram1ScaleOffsetSet(k, Arg<uint32_t>(p, 4 + 4 * k), Arg<uint16_t>(p, 20 + 2 * k));
    return 0;
}

// This block has no second histogram: its record reads back as zeros.
int Hist1ConfigGet(sStatCmdState& s, const uint8_t* p) {
    uint8_t* out = PointerArg<uint8_t>(p, 8);
    if (!out) return Refuse(s, 37, "no record to fill");
    memset(out, 0, 24);
    return 0;
}

int LSCConfig(sStatCmdState& s, const uint8_t* p) {
    s.lsc = StatLscRecordParse(p + 8);
    s.lscSet = true;
    CLSCDrv* lsc = s.drv ? s.drv->LSCGet() : nullptr;
    if (lsc) StatLscProgram(*lsc, s, s.lsc);
    return 0;
}

int AFTileSetup(sStatCmdState& s, const uint8_t* p) {
    return DenseAFTileRegion(s, {Arg<uint32_t>(p, 4), Arg<uint32_t>(p, 8), Arg<uint32_t>(p, 12), Arg<uint32_t>(p, 16)});
}

int AFFilters(sStatCmdState& s, uint32_t cmd, const uint8_t* p) {
    CFEStatsDrvRidez* d = s.drv;
    if (!d) return 0;
    switch (cmd) {
        case 50: {
            int16_t c[16];
            memcpy(c, p + 2, sizeof c);
            d->AFHorzFiltCoefSet(c);
            d->AFHorzFiltCoefGet(s.afHorzCoeff);
            return 0;
        }
        case 51: d->AFHorzFiltEnableSet(p[1], p[2], p[3], p[4]); return 0;
        case 52: d->AFHorzFiltSumModeSet(Arg<uint16_t>(p, 2), p[4], p[5], p[6], p[7]); return 0;
        case 53:
            d->AFHorzFiltThdSet(Arg<uint16_t>(p, 2), Arg<uint16_t>(p, 4), Arg<uint16_t>(p, 6), Arg<uint16_t>(p, 8));
            return 0;
        case 65:
        case 69: {
            const uint16_t windows = Arg<uint16_t>(p, 2);
            for (uint32_t n = 0; n < kAFWindows; ++n) {
                if (!(windows >> n & 1)) continue;
                if (cmd == 65) d->AFBayerYSumModeSet(n, p[4], p[5]);
                else d->AFCamYSumModeSet(n, p[4], p[5]);
            }
            return 0;
        }
        case 66: d->AFSumEnableSet(p[1]); return 0;
        case 67: d->AFSum2EnableSet(p[1]); return 0;
        case 68: d->AFCountValidPixEnableSet(p[1]); return 0;
        case 70: d->AFCamYOutputFunctionSet(p + 1); return 0;
        case 71: d->AFBayerYOutputFunctionSet(p + 1); return 0;
        default: return 0;
    }
}

int Conversions(sStatCmdState& s, uint32_t cmd, uint8_t* p) {
    CFEStatsDrvRidez* d = s.drv;
    switch (cmd) {
        case 27:
            if (d) d->CSCSet(p + 2), d->CCMCoefficientsGet(s.ccm);
            return 0;
        case 28:
            if (d) d->CSCGet(p + 2);
            else memset(p + 2, 0, CFEStatsDrvRidez::kCscRecord);
            return 0;
        case 29:
            if (d) d->CSC2Set(p + 2), d->csc2CoefficientsGet(s.csc2);
            return 0;
        case 30:
            if (d) d->CSC2Get(p + 2);
            else memset(p + 2, 0, CFEStatsDrvRidez::kCsc2Record);
            return 0;
        case 31:
            if (d) d->SetColorHistConfig(p + 4);
            return 0;
        case 32:
            if (d) d->GetColorHistConfig(p + 4);
            else memset(p + 4, 0, CFEStatsDrvRidez::kColorHistRecord);
            return 0;
        case 33:
            if (d) d->SetCSCGamma(PointerArg<const uint16_t>(p, 8), Arg<uint16_t>(p, 16));
            return 0;
        default: return 0;
    }
}

// The three AF tile areas behind the FPNS area, each at the next 64-byte
// boundary, sized for the grid.
void AFTileAreas(sStatCmdState& s, uint32_t tiles) {
    const uint32_t at[3] = {stathdr::kRawAFTileOffset, stathdr::kBayerYAFTileOffset, stathdr::kCamYAFTileOffset};
    uint32_t offset = (s.header->u32(stathdr::kFPNSOffset) + s.header->u32(stathdr::kFPNSBytes) + 63) & ~63u;
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t bytes = tiles * kAFTileBytes[k];
        s.header->u32(at[k], offset);
        s.header->u32(at[k] + 4, bytes);
        offset = (offset + bytes + 63) & ~63u;
    }
}

}  // namespace

int DenseAFTileRegion(sStatCmdState& s, const sBTRect& r) {
    s.region[kAFTileComponent] = r;
    if (s.channel > 1) {
        if (s.header) {
            for (uint32_t i = 0; i < 2; ++i) s.header->u16(stathdr::kDenseAFTiles + 2 * i, 0);
            for (uint32_t i = 0; i < 4; ++i) s.header->u32(stathdr::kDenseAFWords + 4 * i, 0);
        }
        if (s.drv) s.drv->AFTileOutSelectSet(3), s.drv->AFTileIntegralModeSet(3, false);
        return 0;
    }
    DenseAFTileGrid(s, 0);
    // The DEFAULT ROI over the region's central half.
    if (s.header) {
        const sStatRegion g = RegionToStat(s, r);
        const float w = static_cast<float>(g.x1 > g.x0 ? g.x1 - g.x0 : 0);
        const float h = static_cast<float>(g.y1 > g.y0 ? g.y1 - g.y0 : 0);
        const auto x0 = static_cast<uint32_t>(static_cast<float>(g.x0) + w * 0.25f);
        const auto y0 = static_cast<uint32_t>(static_cast<float>(g.y0) + h * 0.25f);
        const uint32_t centre[4] = {x0, y0, static_cast<uint32_t>(static_cast<float>(x0) + w * 0.5f),
                                    static_cast<uint32_t>(static_cast<float>(y0) + h * 0.5f)};
        for (uint32_t i = 0; i < 4; ++i) s.header->u32(kRoiRegions + 4 * i, centre[i]);
    }
    return 0;
}

// The grid over the whole region, its bottom at most that of the central
// half-size region or `bottom`, whichever is lower.
void DenseAFTileGrid(sStatCmdState& s, uint32_t bottom) {
    const sBTRect& r = s.region[kAFTileComponent];
    const sStatRegion g = RegionToStat(s, r);
    const uint32_t h = g.y1 > g.y0 ? g.y1 - g.y0 : 0, centre = g.y0 + h / 4 + h / 2;
    const sDenseGrid grid = DenseAFGridAlign(g, g, bottom > centre ? bottom : centre);
    if (s.header) {
        s.header->u16(stathdr::kDenseAFTiles, static_cast<uint16_t>(grid.columns));
        s.header->u16(stathdr::kDenseAFTiles + 2, static_cast<uint16_t>(grid.rows));
        for (uint32_t i = 0; i < 4; ++i) s.header->u32(stathdr::kDenseAFWords + 4 * i, i == 0 ? 1 : 0);
        DenseGridStore(*s.header, grid);
        AFTileAreas(s, grid.columns * grid.rows);
    }
    s.denseGridChanged = true;
    if (s.drv) {
        s.drv->AFTileRegisonSet(grid.x0, grid.y0, grid.x1, grid.y1);
        s.drv->AFTileIntervalSet(static_cast<uint16_t>(grid.tileH), static_cast<uint16_t>(grid.tileW));
        s.drv->AFTileOutSelectSet(0);
        s.drv->AFTileIntegralModeSet(0, true);
    }
}

size_t BlockCommandLength(uint32_t cmd) {
    switch (cmd) {
        case 72: return 1;
        case 63:
        case 64:
        case 66:
        case 67:
        case 68:
        case 75: return 2;
        case 51:
        case 70: return 5;
        case 65:
        case 69: return 6;
        case 71: return 7;
        case 52: return 8;
        case 53: return 10;
        case 9:
        case 14:
        case 35:
        case 37:
        case 40:
        case 76:
        case 77: return 16;
        case 80: return 20;
        case 7:
        case 33:
        case 59: return 24;
        case 34:
        case 36:
        case 43:
        case 44: return 28;
        case 50: return 34;
        case 29:
        case 30: return 44;
        case 22:
        case 23:
        case 73: return 48;
        case 27:
        case 28: return 62;
        case 31:
        case 32: return 64;
        default: return 0;
    }
}

int BlockCommandExecute(sStatCmdState& s, uint32_t cmd, uint8_t* p) {
    switch (cmd) {
        case 7: {
            const uint32_t i = Arg<uint32_t>(p, 4);
            if (i >= kAFWindows) return Refuse(s, cmd, "index out of range");
            sBTRect r{};
            if (s.drv) s.drv->AFWindowGet(i, &r);
            r = FromStat(s, r);
            Put(p, 8, r.x), Put(p, 12, r.y), Put(p, 16, r.width), Put(p, 20, r.height);
            return 0;
        }
        case 9: return AFWindowsSet(s);
        case 14: {
            const uint32_t c = Arg<uint32_t>(p, 4);
            if (c >= kColorChannels) return Refuse(s, cmd, "colour channel out of range");
            if (s.drv) s.drv->DPRThresholdSet(c, static_cast<uint8_t>(Arg<uint32_t>(p, 8)), Arg<uint16_t>(p, 12));
            return 0;
        }
        case 22: return LSCConfig(s, p);
        case 23: return PixelFilterConfig(s, p);
        case 27:
        case 28:
        case 29:
        case 30:
        case 31:
        case 32:
        case 33: return Conversions(s, cmd, p);
        case 34: return Hist0ConfigSet(s, p);
        case 35: return Hist0ConfigGet(s, p);
        case 36: return Hist1ConfigSet(s, p);
        case 37: return Hist1ConfigGet(s, p);
        case 40: {
            auto* dest = PointerArg<uint32_t>(p, 8);
            if (!dest) return Refuse(s, cmd, "no destination for the colour histogram");
            s.colorHistDest = dest;
            return 0;
        }
        case 43:
        case 44: return 0;  // this block has no two-dimensional AF filter
        case 50:
        case 51:
        case 52:
        case 53:
        case 65:
        case 66:
        case 67:
        case 68:
        case 69:
        case 70:
        case 71: return AFFilters(s, cmd, p);
        case 59:
            if (s.drv)
                s.drv->SLinMemAccess(4, PointerArg<const uint32_t>(p, 8), Arg<uint16_t>(p, 18), Arg<uint16_t>(p, 16),
                                     true);
            return 0;
        case 63: FaceAFEnable(s, p[1] != 0); return 0;
        case 64:
            if (s.drv) s.drv->DecimationClipPreserveSet(p[1] != 0);
            return 0;
        case 72: s.bracketConfigured = true; return 0;
        case 73:
            memcpy(s.pdpInfo, p + 8, sizeof s.pdpInfo);
            s.pdpInfoSet = true;
            return 0;
        case 75: s.rawAvg = p[1] != 0; return 0;
        case 76: s.af4fdSourceOn = p[1] != 0, s.af4fdSource = Arg<uint64_t>(p, 8); return 0;
        case 77: Put(p, 8, s.af4fdSource); return 0;
        case 80: return AFTileSetup(s, p);
        default: return kNoHandler;
    }
}

}  // namespace festat
