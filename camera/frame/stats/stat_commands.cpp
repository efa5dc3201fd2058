#include "camera/frame/stats/stat_commands.h"

#include <string.h>

#include "camera/foundation/device/le_bytes.h"
#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/frame/stats/stat_block_commands.h"
#include "camera/frame/stats/stat_face_af.h"
#include "camera/frame/stats/stat_windows.h"
#include "camera/foundation/records/stats_header.h"
#include "framework/log/logger.h"

namespace festat {

namespace {

constexpr uint32_t kUnity = 0x10000, kMinRegionEnd = 8, kAlignment = 64;
// AF tile areas behind the FPNS area (channels 0 and 1): raw, Bayer-Y and
// camera-Y tiles of the largest grid.
constexpr uint32_t kAFRawTiles = 0x50000, kAFBayerYTiles = 0x70000, kAFTileAreas = 0x108000;

enum eComponent : uint32_t {
    kBLC = 1,
    kIBLC = 2,
    kColorHist = 3,
    kRowSum = 4,
    kHist = 5,
    kHist1 = 6,
    kTile = 7,
    kLSC = 8,
    kThumbnail = 9,
    kLocalHist = 10,
    kFPNS = 11,
    kSDEC = 13,
    kHist0B = 14,
    kAFTile = 15,
};

using camera_bytes::Arg;
using camera_bytes::Put;
sBTRect RectArg(const uint8_t* p, size_t at) {
    return {Arg<uint32_t>(p, at), Arg<uint32_t>(p, at + 4), Arg<uint32_t>(p, at + 8), Arg<uint32_t>(p, at + 12)};
}
void PutRect(uint8_t* p, size_t at, const sBTRect& r) {
    Put(p, at, r.x), Put(p, at + 4, r.y), Put(p, at + 8, r.width), Put(p, at + 12, r.height);
}

int Refuse(const sStatCmdState& s, uint32_t cmd, const char* why) {
    CLogger::Print("ALGO ERR: FEStat ch %u: command %u refused: %s\n", static_cast<unsigned>(s.channel), cmd, why);
    return -1;
}

uint64_t Gx(const sStatCmdState& s) { return s.preScaleX >> s.decimationX; }
uint64_t Gy(const sStatCmdState& s) { return s.preScaleY >> s.decimationY; }
uint32_t Scale(uint64_t v, uint64_t g) { return static_cast<uint32_t>((v * g) >> 16); }
uint32_t Unscale(uint64_t v, uint64_t g) { return g ? static_cast<uint32_t>(v * 65536 / g) : 0; }

// One axis of the region rule.
void RegionAxis(uint32_t v, uint32_t size, uint32_t cropAt, uint32_t cropSize, uint64_t g, uint32_t limit,
                uint32_t& start, uint32_t& end) {
    const int64_t first = static_cast<int64_t>(v) - cropAt;
    start = Scale(first > 0 ? static_cast<uint64_t>(first) : 0, g);
    int64_t e = static_cast<int64_t>(v) + size - cropAt;
    if (e <= kMinRegionEnd) e = kMinRegionEnd;
    const uint32_t cw = cropSize & 0xFFFF;
    if (cw && e > cw) e = cw;
    end = Scale(static_cast<uint64_t>(e), g);
    if (limit && end > limit) end = limit;
}

// The command lengths (payload bytes from the apply flag) of the handlers here.
size_t NeededLength(uint32_t cmd) {
    switch (cmd) {
        case 0:
        case 58: return 2;
        case 45: return 1;
        case 1:
        case 49:
        case 57: return 8;
        case 2:
        case 3:
        case 6:
        case 11:
        case 12:
        case 16:
        case 17:
        case 21:
        case 42:
        case 54:
        case 79: return 24;
        case 41: return 6;
        case 60: return 4;
        case 4:
        case 8:
        case 13:
        case 15:
        case 18:
        case 38:
        case 39:
        case 48: return 12;
        case 24: return 36;
        case 25:
        case 26: return 28;
        case 46: return 16;
        case 55: return 64;
        case 74: return 54;
        case 56: return 32;
        case 47: return 6;
        case 19: return 5;
        case 20: return 6;
        case 61: return 10;
        case 62: return 3;
        case 78: return 16;
        default: return BlockCommandLength(cmd);
    }
}

void HeaderU32(sStatCmdState& s, uint32_t at, uint32_t v) {
    if (s.header) s.header->u32(at, v);
}
void HeaderU16(sStatCmdState& s, uint32_t at, uint16_t v) {
    if (s.header) s.header->u16(at, v);
}
void HeaderU8(sStatCmdState& s, uint32_t at, uint8_t v) {
    if (s.header) s.header->u8(at, v);
}

int AEWindowSet(sStatCmdState& s, uint32_t i, sBTRect r) {
    s.aeAwbWindow[i] = r;
    const bool cropped = s.crop.width && (s.crop.width != s.inputW || s.crop.height != s.inputH);
    if (cropped) {
        r.x = r.x > s.crop.x ? r.x - s.crop.x : 0;
        r.y = r.y > s.crop.y ? r.y - s.crop.y : 0;
    }
    const uint32_t W = s.crop.width ? s.crop.width : s.inputW, H = s.crop.height ? s.crop.height : s.inputH;
    const uint32_t lx = Scale(W, Gx(s)) & 0xFFFC, ly = Scale(H, Gy(s)) & 0xFFFC;
    uint32_t x = Scale(r.x, Gx(s)), y = Scale(r.y, Gy(s));
    x = lx >= 4 && x > lx - 4 ? lx - 4 : lx < 4 ? 0 : x;
    y = ly >= 4 && y > ly - 4 ? ly - 4 : ly < 4 ? 0 : y;
    uint32_t w = Scale(r.width, Gx(s)), h = Scale(r.height, Gy(s));
    if (x + w > lx) w = lx > x ? lx - x : 0;
    if (y + h > ly) h = ly > y ? ly - y : 0;
    HeaderU32(s, stathdr::kAEWindowSize + 4 * i, (w & 0xFFFF) << 16 | (h & 0xFFFF));
    if (s.drv) s.drv->AWBAEWindowCongfig(i, x, y, x + w, y + h);
    return 0;
}

int AWBWindowSet(sStatCmdState& s, uint32_t i, const sBTRect& r) {
    s.aeAwbWindow[i] = r;
    const uint32_t x = Scale(r.x, Gx(s)), y = Scale(r.y, Gy(s));
    const uint32_t w = Scale(r.width, Gx(s)), h = Scale(r.height, Gy(s));
    HeaderU32(s, stathdr::kAWBWindowSize + 4 * i,
              (static_cast<uint32_t>(r.width * Gx(s)) & 0xFFFF0000u) | (h & 0xFFFF));
    if (s.drv) s.drv->AWBAEWindowCongfig(i, x, y, x + w, y + h);
    return 0;
}

int WindowEnable(sStatCmdState& s, uint32_t i, bool on, uint32_t sizeAt, uint32_t enableAt) {
    if (!on) HeaderU32(s, sizeAt + 4 * i, 0);
    if (s.drv) s.drv->AWBAECongfig(i, on);
    HeaderU8(s, enableAt + i, on);
    return 0;
}

int WindowGet(sStatCmdState& s, uint32_t i, uint8_t* p) {
    sBTRect r{};
    if (s.drv) s.drv->AWBAEWindowGet(i, &r);
    PutRect(p, 8, FromStat(s, r));
    return 0;
}

int ComponentEnable(sStatCmdState& s, uint32_t component, bool on) {
    CFEStatsDrvRidez* d = s.drv;
    switch (component) {
        case kBLC:
            if (d && d->BLCGet()) d->BLCGet()->Enable(on);
            return 0;
        case kIBLC:
            if (d && d->IBLCGet()) d->IBLCGet()->Enable(on);
            if (d && d->AFIBLCGet()) d->AFIBLCGet()->Enable(on);
            return 0;
        case kColorHist:
            if (d) d->ColorHistogramEnable(on);
            HeaderU16(s, stathdr::kColorHistEnable, on);
            return 0;
        case kRowSum:
            if (d) d->LumaRowSumEnable(on);
            HeaderU16(s, stathdr::kRowSumEnable, on);
            return 0;
        case kHist:
            if (d) d->HistogramEnable(on);
            HeaderU16(s, stathdr::kHistEnable, on);
            return 0;
        case kHist1: HeaderU16(s, stathdr::kHist1Enable, on); return 0;  // no second histogram here
        case kLSC:
            if (d && d->LSCGet()) d->LSCGet()->Enable(on);
            return 0;
        case kLocalHist:
            if (d) d->LocalHistogramEnable(on);
            HeaderU16(s, stathdr::kLocalHistEnable, on);
            return 0;
        case kFPNS:
            if (d) d->FPNSEnable(on);
            HeaderU16(s, stathdr::kFPNSEnable, on);
            return 0;
        case kHist0B:
            if (d) d->Histogram0BEnable(on);
            HeaderU16(s, stathdr::kHist0BEnable, on);
            return 0;
        default: return 0;
    }
}

void TileOffsetUpdate(sStatCmdState& s) {
    if (!s.header || !s.drv) return;
    sBTRect r{};
    s.drv->RegionGet(kTile, &r);
    s.header->u16(stathdr::kTileX, static_cast<uint16_t>(r.x));
    s.header->u16(stathdr::kTileY, static_cast<uint16_t>(r.y));
}

uint32_t PackSize(const sStatCmdState& s, const sBTRect& r) {
    return (static_cast<uint32_t>(r.width * Gx(s)) & 0xFFFF0000u) | (Scale(r.height, Gy(s)) & 0xFFFF);
}

int ComponentRegionSet(sStatCmdState& s, uint32_t component, const sBTRect& r) {
    if (component >= kComponents) return -1;
    s.region[component] = r;
    const sStatRegion g = RegionToStat(s, r);
    CFEStatsDrvRidez* d = s.drv;
    switch (component) {
        case kBLC:
            if (d && d->BLCGet()) d->BLCGet()->RegionSet(g.x0, g.y0, g.x1, g.y1);
            break;
        case kIBLC:
            if (d && d->IBLCGet()) d->IBLCGet()->RegionSet(g.x0, g.y0, g.x1, g.y1);
            if (d && d->AFIBLCGet()) d->AFIBLCGet()->RegionSet(g.x0, g.y0, g.x1, g.y1);
            break;
        case kColorHist:
            if (d) d->ColorHistogramRegionSet(g.x0, g.y0, g.x1, g.y1);
            break;
        case kRowSum:
            if (d) d->LumaRowSumRegionSet(g.x0, g.y0, g.x1, g.y1);
            HeaderU16(s, stathdr::kRowSumHeight, static_cast<uint16_t>(g.y1 - g.y0));
            HeaderU16(s, stathdr::kColSumWidth, static_cast<uint16_t>(g.x1 - g.x0));
            break;
        case kHist:
            if (d) d->HistogramRegionSet(g.x0, g.y0, g.x1, g.y1);
            break;
        case kTile:
            if (d) d->TileRegisonSet(g.x0, g.y0, g.x1, g.y1);
            TileOffsetUpdate(s);
            break;
        case kLSC:
            if (d && d->LSCGet()) d->LSCGet()->RegionSet(g.x0, g.y0, g.x1, g.y1);
            break;
        case kThumbnail:
            if (d) d->ThumbnailRegionSet(g.x0, g.y0, g.x1, g.y1);
            HeaderU32(s, stathdr::kThumbnailSize, PackSize(s, r));
            HeaderU16(s, stathdr::kThumbnailX, static_cast<uint16_t>(g.x0));
            HeaderU16(s, stathdr::kThumbnailY, static_cast<uint16_t>(g.y0));
            break;
        case kLocalHist:
            if (d) d->LocalHistRegionSet(g.x0, g.y0, g.x1, g.y1);
            HeaderU32(s, stathdr::kLocalHistSize, PackSize(s, r));
            break;
        case kFPNS:
            if (d) d->FPNSRegionSet(g.x0, g.y0, g.x1, g.y1);
            HeaderU32(s, stathdr::kFPNSSize, PackSize(s, r));
            break;
        case kHist0B:
            if (d) d->Histogram0BRegionSet(g.x0, g.y0, g.x1, g.y1);
            break;
        case kSDEC:
            if (d) d->SDECRegionSet(r.x, r.y, r.x + r.width, r.y + r.height);
            break;  // unconverted
        case kAFTile: return DenseAFTileRegion(s, r);
        default: break;  // regions of blocks this generation does not program here
    }
    return 0;
}

int ComponentRegionGet(sStatCmdState& s, uint32_t component, uint8_t* p) {
    sBTRect r{};
    if (s.drv) s.drv->RegionGet(component, &r);
    if (component == kSDEC) {
        r.x += s.crop.x, r.y += s.crop.y;
    } else {
        r = FromStat(s, r);
    }
    PutRect(p, 8, r);
    return 0;
}

int TileIntervalSet(sStatCmdState& s, uint16_t x, uint16_t y) {
    s.tileX = x, s.tileY = y;
    const uint32_t iy = (static_cast<uint32_t>(Gy(s) * y / 65536) + 3) & 0xFFFC;
    const uint32_t ix = (static_cast<uint32_t>(Gx(s) * x / 65536) + 3) & 0xFFFC;
    if (s.drv) s.drv->TileIntervalSet(static_cast<uint16_t>(iy), static_cast<uint16_t>(ix));
    return 0;
}

// The header from the block, the layout behind it, then this generation's
// AF tile areas (channels 0 and 1) and the row- and column-sum areas.
uint32_t HdrBufferFill(sStatCmdState& s) {
    if (!s.header) return 0;
    if (!s.drv) {
        CLogger::Print("WRN: StatsFEDrv not ready yet\n");
        return s.statsSize;
    }
    _FE_3A_Stats_Ridez& h = *s.header;
    s.drv->StatsHdrGet(&h);
    uint32_t size = StatsLayoutFill(h);
    if (s.channel <= 1) {
        const uint32_t raw = (h.u32(stathdr::kFPNSOffset) + h.u32(stathdr::kFPNSBytes) + 63) & ~63u;
        h.u32(stathdr::kRawAFTileOffset, raw);
        h.u32(stathdr::kRawAFTileOffset + 4, kAFRawTiles);
        h.u32(stathdr::kBayerYAFTileOffset, raw + kAFRawTiles);
        h.u32(stathdr::kBayerYAFTileOffset + 4, kAFBayerYTiles);
        h.u32(stathdr::kCamYAFTileOffset, raw + kAFRawTiles + kAFBayerYTiles);
        h.u32(stathdr::kCamYAFTileOffset + 4, kAFTileAreas - kAFRawTiles - kAFBayerYTiles);
        size = raw + kAFTileAreas;
        h.u32(stathdr::kTotalSize, size);
    } else {
        h.u16(stathdr::kDenseAFTiles, 0);
        h.u16(stathdr::kDenseAFTiles + 2, 0);
    }
    if (h.u16(stathdr::kRowSumEnable)) size += (h.u16(stathdr::kRowSumHeight) + 126u) & ~63u;
    if (h.u16(stathdr::kColSumEnable)) size += (h.u16(stathdr::kColSumWidth) + 126u) & ~63u;
    return s.statsSize = size;
}

int CropScaleWindowSet(sStatCmdState& s, uint16_t a, uint16_t b, const sBTRect& r) {
    s.cropScaleA = a, s.cropScaleB = b, s.cropScale = r, s.cropScaleChanged = true;
    HeaderU16(s, stathdr::kCropScaleW, static_cast<uint16_t>(Scale(r.width, Gx(s))));
    HeaderU16(s, stathdr::kCropScaleH, static_cast<uint16_t>(Scale(r.height, Gy(s))));
    HeaderU8(s, stathdr::kDecimationX, s.decimationX);
    HeaderU8(s, stathdr::kDecimationY, s.decimationY);
    HeaderU32(s, stathdr::kPreScaleX, s.preScaleX);
    HeaderU32(s, stathdr::kPreScaleY, s.preScaleY);
    return 0;
}

bool WindowIndex(uint32_t cmd, uint32_t i) {
    switch (cmd) {
        case 2:
        case 3:
        case 4:
        case 11:
        case 12:
        case 13:
        case 18: return i < kAEAWBWindows;
        case 6:
        case 8: return i < kAFWindows;
        case 15:
        case 16:
        case 17: return i < kComponents;
        case 24:
        case 25:
        case 26: return i < kColorChannels;
        case 54: return i < kBracketWindows;
        default: return true;
    }
}

int AFWindowEnable(sStatCmdState& s, uint32_t i, bool on) {
    if (!on) HeaderU32(s, stathdr::kAFWindowSize + 4 * i, 0);
    if (s.drv) s.drv->AFCongfig(i, on);
    HeaderU8(s, stathdr::kAFWindowEnable + i, on);
    return 0;
}

// Black-level normalisation: the white level and black level at 16 bits
// for a b-bit input (8..16; other depths would shift by a negative count).
int BLCConfig(sStatCmdState& s, uint32_t c, const uint8_t* p) {
    const uint32_t bits = Arg<uint16_t>(p, 32);
    if (bits < 8 || bits > 16) return Refuse(s, 24, "bit depth outside 8-16");
    const uint32_t shift = 16 - bits, white = Arg<uint32_t>(p, 28), black = Arg<uint32_t>(p, 12);
    const uint64_t white16 = (uint64_t{white} << shift) | (white >> (2 * bits - 16));
    const int64_t span = static_cast<int64_t>(white16) - (static_cast<int64_t>(black) << shift) + 1;
    sBlackLevel& k = s.blackLevel[c];
    k.gain = span > 0 ? static_cast<uint32_t>((uint64_t{1} << 32) / static_cast<uint64_t>(span)) : 0;
    k.black = black << shift;
    k.second = Arg<uint32_t>(p, 16) << shift;
    CGOCDrv* blc = s.drv ? s.drv->BLCGet() : nullptr;
    if (!blc) return 0;
    blc->GainSet(c, static_cast<uint16_t>((uint64_t{k.gain} * Arg<uint16_t>(p, 8)) >> 16));
    blc->OffsetsSet(c, (0u - k.black) & 0x1FFFF, (0u - k.second) & 0x1FFFF);
    blc->ClipsSet(c, Arg<uint32_t>(p, 20), Arg<uint32_t>(p, 24));
    return 0;
}

int GainOffsetClip(CGOCDrv* d, uint32_t c, const uint8_t* p) {
    if (!d) return 0;
    d->GainSet(c, Arg<uint16_t>(p, 8));
    d->OffsetsSet(c, Arg<uint32_t>(p, 12), Arg<uint32_t>(p, 16));
    d->ClipsSet(c, Arg<uint32_t>(p, 20), Arg<uint32_t>(p, 24));
    return 0;
}

// The thumbnail record at 4: index u16, enable u8, generation and output
// selections u32.
int ThumbnailConfigSet(sStatCmdState& s, const uint8_t* p) {
    const uint32_t i = Arg<uint16_t>(p, 4);
    if (i >= kThumbnails) return Refuse(s, 46, "thumbnail index out of range");
    const bool on = p[6] != 0;
    if (on != s.thumbnailOn[i] && s.header) {
        const uint32_t count = s.header->u32(stathdr::kThumbnailCount);
        s.header->u32(stathdr::kThumbnailCount, on ? count + 1 : count ? count - 1 : 0);
    }
    s.thumbnailOn[i] = on;
    HeaderU16(s, stathdr::kThumbnailEnable + 2 * i, on);
    if (s.drv) {
        s.drv->ThumbnailEnable(i, on);
        s.drv->ThumbnailConfig(i, Arg<uint32_t>(p, 8), Arg<uint32_t>(p, 12));
    }
    return 0;
}

int ThumbnailDownsampleSet(sStatCmdState& s, uint16_t x, uint16_t y) {
    s.thumbnailDownX = x, s.thumbnailDownY = y;
    const auto dx = static_cast<uint16_t>(Scale(x, Gx(s))), dy = static_cast<uint16_t>(Scale(y, Gy(s)));
    HeaderU16(s, stathdr::kThumbnailDownX, dx);
    HeaderU16(s, stathdr::kThumbnailDownY, dy);
    if (s.drv) s.drv->ThumbnailDownsampleFactorSet(dx, dy);
    return 0;
}

int LocalhistConfigSet(sStatCmdState& s, const uint8_t* p) {
    s.localHistInput = Arg<uint32_t>(p, 4);
    s.localHistBlockW = Arg<uint16_t>(p, 8), s.localHistBlockH = Arg<uint16_t>(p, 10);
    const auto bw = static_cast<uint16_t>(Scale(s.localHistBlockW, Gx(s)));
    const auto bh = static_cast<uint16_t>(Scale(s.localHistBlockH, Gy(s)));
    HeaderU16(s, stathdr::kLocalHistBlockW, bw);
    HeaderU16(s, stathdr::kLocalHistBlockH, bh);
    if (s.drv) {
        s.drv->LocalHistogramConfig(s.localHistInput);
        s.drv->LocalHistogramBlockSizeSet(bw, bh);
    }
    return 0;
}

// The FPNS record at 4: its four horizontal positions (record 16-28) and
// four vertical ones (32-44) follow the statistics domain; the rest goes
// to the block as it is.
int FPNSConfigSet(sStatCmdState& s, const uint8_t* p) {
    memcpy(s.fpnsConfig, p + 4, sizeof s.fpnsConfig);
    uint8_t scaled[sizeof s.fpnsConfig];
    memcpy(scaled, s.fpnsConfig, sizeof scaled);
    for (uint32_t at = 16; at <= 44; at += 4)
        Put<uint32_t>(scaled, at, Scale(Arg<uint32_t>(scaled, at), at < 32 ? Gx(s) : Gy(s)));
    if (s.drv) s.drv->FPNSConfigSet(scaled);
    return 0;
}

int FPNSSizeSet(sStatCmdState& s, const uint8_t* p) {
    const sBTRect r = RectArg(p, 4);
    s.region[kFPNS] = r;
    const sStatRegion g = RegionToStat(s, r);
    if (s.drv) s.drv->FPNSRegionSet(g.x0, g.y0, g.x1, g.y1);
    HeaderU32(s, stathdr::kFPNSSize, PackSize(s, r));
    if (s.drv) s.drv->FPNSSizeSet(p + 20);
    return 0;
}

// A zoom step's rectangles: x and y signed, width and height unsigned, 16
// bits each.
sBTRect ZoomRect(const uint8_t* p, size_t at) {
    return {static_cast<uint32_t>(static_cast<int32_t>(Arg<int16_t>(p, at))),
            static_cast<uint32_t>(static_cast<int32_t>(Arg<int16_t>(p, at + 2))), Arg<uint16_t>(p, at + 4),
            Arg<uint16_t>(p, at + 6)};
}

// One axis of a zoom step's thumbnail: q cells of at least `least` pixels
// (even) from `start`, kept inside [0, limit) by moving the start back.
void ThumbnailAxis(uint32_t size, uint16_t down, uint32_t limit, uint32_t least, uint32_t& start, uint32_t& end,
                   uint32_t& cell, uint32_t& cells) {
    cells = down ? size / down : 0;
    cell = cells ? ((end > start ? end - start : 0) / cells) & ~1u : 0;
    if (cell < least) cell = least;
    end = start + cell * cells;
    if (end > limit) {
        const uint32_t excess = end - limit;
        end = limit;
        start = excess > start ? 0 : start - excess;
    }
}

// The whole statistics geometry of a zoom step: crop-scale window, tiles,
// AF tiles, histograms and thumbnails.
int StatZoomUpdate(sStatCmdState& s, const uint8_t* p) {
    CropScaleWindowSet(s, Arg<uint16_t>(p, 2), Arg<uint16_t>(p, 4), ZoomRect(p, 10));
    const uint16_t first = Arg<uint16_t>(p, 6), second = Arg<uint16_t>(p, 8);
    s.tileX = first, s.tileY = second;
    if (s.drv)
        s.drv->TileIntervalSet(static_cast<uint16_t>(Scale(second, Gx(s))), static_cast<uint16_t>(Scale(first, Gy(s))));
    ComponentRegionSet(s, kTile, ZoomRect(p, 18));
    s.region[kAFTile] = ZoomRect(p, 26);
    if (s.channel > 1) {
        for (uint32_t i = 0; i < 2; ++i) HeaderU16(s, stathdr::kDenseAFTiles + 2 * i, 0);
        for (uint32_t i = 0; i < 4; ++i) HeaderU32(s, stathdr::kDenseAFWords + 4 * i, 0);
    }
    const sBTRect hist = ZoomRect(p, 34);
    ComponentRegionSet(s, kHist, hist);
    ComponentRegionSet(s, kHist0B, hist);
    const sBTRect thumb = ZoomRect(p, 42);
    const uint16_t dx = Arg<uint16_t>(p, 50), dy = Arg<uint16_t>(p, 52);
    s.region[kThumbnail] = thumb, s.thumbnailDownX = dx, s.thumbnailDownY = dy;
    sStatRegion g = RegionToStat(s, thumb);
    const uint32_t limitX = (s.maxInputW ? s.maxInputW : s.inputW) >> s.decimationX;
    const uint32_t limitY = (s.maxInputH ? s.maxInputH : s.inputH) >> s.decimationY;
    uint32_t n, qx, m, qy;
    ThumbnailAxis(thumb.width, dx, limitX, 16, g.x0, g.x1, n, qx);
    ThumbnailAxis(thumb.height, dy, limitY, 2, g.y0, g.y1, m, qy);
    if (s.drv) {
        s.drv->ThumbnailRegionSet(g.x0, g.y0, g.x1, g.y1);
        s.drv->ThumbnailDownsampleFactorSet(static_cast<uint16_t>(n), static_cast<uint16_t>(m));
    }
    HeaderU32(s, stathdr::kThumbnailSize, (n * qx) << 16 | ((m * qy) & 0xFFFF));
    HeaderU16(s, stathdr::kThumbnailX, static_cast<uint16_t>(g.x0));
    HeaderU16(s, stathdr::kThumbnailY, static_cast<uint16_t>(g.y0));
    HeaderU16(s, stathdr::kThumbnailDownX, static_cast<uint16_t>(n));
    HeaderU16(s, stathdr::kThumbnailDownY, static_cast<uint16_t>(m));
    s.decimationChanged[0] = s.decimationChanged[1] = true;
    return 0;
}

}  // namespace

uint32_t StatHdrBufferFill(sStatCmdState& s) { return HdrBufferFill(s); }

void StateInit(sStatCmdState& s, CFEStatsDrvRidez* drv, _FE_3A_Stats_Ridez* header, uint64_t channel) {
    memset(&s, 0, sizeof s);
    s.drv = drv, s.header = header, s.channel = channel;
    s.inputMode = 1;
    s.preScaleX = s.preScaleY = kUnity;
    for (sBlackLevel& k : s.blackLevel) k.gain = 4096;
    s.faceWindowIndex = s.floatingIndex = kNoWindow;
    s.faceWindowScale = 4096;
    s.rawOutDest = 7;
    // The first frame programs the geometry under its own mapping.
    s.decimationChanged[0] = s.decimationChanged[1] = true;
}

uint32_t ToStatX(const sStatCmdState& s, uint32_t v) { return Scale(v, Gx(s)); }
uint32_t ToStatY(const sStatCmdState& s, uint32_t v) { return Scale(v, Gy(s)); }

sBTRect FromStat(const sStatCmdState& s, const sBTRect& r) {
    return {Unscale(r.x, Gx(s)) + s.crop.x, Unscale(r.y, Gy(s)) + s.crop.y, Unscale(r.width, Gx(s)),
            Unscale(r.height, Gy(s))};
}

sStatRegion RegionToStat(const sStatCmdState& s, const sBTRect& r) {
    sStatRegion g{};
    RegionAxis(r.x, r.width, s.crop.x, s.crop.width, Gx(s), s.maxInputW ? s.maxInputW >> s.decimationX : 0, g.x0, g.x1);
    RegionAxis(r.y, r.height, s.crop.y, s.crop.height, Gy(s), s.maxInputH ? s.maxInputH >> s.decimationY : 0, g.y0,
               g.y1);
    return g;
}

bool Handled(uint32_t cmd) { return NeededLength(cmd) != 0; }

bool AnsweredInPlace(uint32_t cmd) {
    switch (cmd) {
        case 3:
        case 12:
        case 17:
        case 21:
        case 49:
        case 57:
        case 61: return true;
        case 7:
        case 28:
        case 30:
        case 32:
        case 35:
        case 37:
        case 40:
        case 44:
        case 77: return true;
        // Tables read from the caller's memory: read while it waits.
        case 33:
        case 59: return true;
        default: return false;
    }
}

bool CarriesPointer(uint32_t cmd) {
    switch (cmd) {
        case 33:
        case 35:
        case 37:
        case 40:
        case 59: return true;
        default: return false;
    }
}

int Execute(sStatCmdState& s, uint32_t cmd, size_t length, uint8_t* p) {
    const size_t need = NeededLength(cmd);
    if (need == 0) return kNoHandler;
    if (!p || length < need) return Refuse(s, cmd, "payload too short");
    const uint32_t index = need >= 8 ? Arg<uint32_t>(p, 4) : 0;
    if (!WindowIndex(cmd, index)) return Refuse(s, cmd, "index out of range");
    switch (cmd) {
        case 0:
            if (s.drv && !p[1]) s.drv->Reset();
            ++s.resets;
            return 0;
        case 1:
            if (index == 1 || index == 2) s.inputMode = index;
            return 0;
        case 2: return AEWindowSet(s, index, RectArg(p, 8));
        case 3:
        case 12: return WindowGet(s, index, p);
        case 4:
            return WindowEnable(s, index, Arg<uint32_t>(p, 8) != 0, stathdr::kAEWindowSize, stathdr::kAEWindowEnable);
        case 11: return AWBWindowSet(s, index, RectArg(p, 8));
        case 13:
            return WindowEnable(s, index, Arg<uint32_t>(p, 8) != 0, stathdr::kAWBWindowSize, stathdr::kAWBWindowEnable);
        case 15: return ComponentEnable(s, index, Arg<uint32_t>(p, 8) != 0);
        case 16: return ComponentRegionSet(s, index, RectArg(p, 8));
        case 17: return ComponentRegionGet(s, index, p);
        case 18:
            if (s.drv) s.drv->AWBAEPixelFilterSel(index, p[8], p[9], p[10], p[11]);
            return 0;
        case 19:
            if (s.drv) s.drv->TilePixelFilterSel(p[1], p[2], p[3], p[4]);
            return 0;
        case 6: {
            const bool saved = FaceWindowIsSaved(s);
            s.afWindow[index] = RectArg(p, 8);
            ConfigAFWindow(s, index, s.afWindow[index]);
            FaceWindowPlaced(s, index, saved);
            return 0;
        }
        case 8: return AFWindowEnable(s, index, Arg<uint32_t>(p, 8) != 0);
        case 41: {
            const uint16_t face = Arg<uint16_t>(p, 2);
            if (face != kNoWindow && face >= kAFWindows) return Refuse(s, cmd, "face window index out of range");
            FaceWindowSet(s, face, Arg<uint16_t>(p, 4));
            return 0;
        }
        case 60: s.floatingIndex = FloatingWindowOf(Arg<uint16_t>(p, 2)); return 0;
        case 20: return TileIntervalSet(s, Arg<uint16_t>(p, 2), Arg<uint16_t>(p, 4));
        case 24: return BLCConfig(s, index, p);
        case 25: return GainOffsetClip(s.drv ? s.drv->IBLCGet() : nullptr, index, p);
        case 26: return GainOffsetClip(s.drv ? s.drv->AFIBLCGet() : nullptr, index, p);
        case 38: s.rawOutDest = index, s.rawOutSrc = Arg<uint32_t>(p, 8); return 0;
        case 45: return 0;
        case 46: return ThumbnailConfigSet(s, p);
        case 47: return ThumbnailDownsampleSet(s, Arg<uint16_t>(p, 2), Arg<uint16_t>(p, 4));
        case 48: return LocalhistConfigSet(s, p);
        case 55: return FPNSConfigSet(s, p);
        case 74: return StatZoomUpdate(s, p);
        case 56: return FPNSSizeSet(s, p);
        case 54: s.bracketWindow[index] = RectArg(p, 8); return 0;
        case 58: s.localHistMeta = p[1] != 0; return 0;
        case 21:
            Put<uint64_t>(p, 8, HdrBufferFill(s));
            Put<uint64_t>(p, 16, kAlignment);
            return 0;
        case 39:
            s.inputW = index, s.inputH = Arg<uint32_t>(p, 8);
            s.crop = s.cropTable[0] = s.cropTable[1] = {0, 0, s.inputW, s.inputH};
            return 0;
        case 42: return CropScaleWindowSet(s, Arg<uint16_t>(p, 2), Arg<uint16_t>(p, 4), RectArg(p, 8));
        case 49: Put<uint32_t>(p, 4, s.inputMode); return 0;
        case 57: s.bankOpMode = index; return 0;
        case 61: memcpy(s.outConfig, p + 1, sizeof s.outConfig); return 0;
        case 62:
            s.decimationReqX = p[1], s.decimationReqY = p[2];
            s.decimationChanged[0] = s.decimationChanged[1] = true;
            return 0;
        case 78:
            s.preScaleX = index, s.preScaleY = Arg<uint32_t>(p, 8);
            s.maxInputW = Arg<uint16_t>(p, 12), s.maxInputH = Arg<uint16_t>(p, 14);
            s.preScaleChanged[0] = s.preScaleChanged[1] = true;
            return 0;
        case 79:
            TileIntervalSet(s, Arg<uint16_t>(p, 2), Arg<uint16_t>(p, 4));
            return ComponentRegionSet(s, kTile, RectArg(p, 8));
        default: return BlockCommandExecute(s, cmd, p);
    }
}

}  // namespace festat
