// The statistics block settings commands: how a unit measures (pixel
// filters, black levels, lens shading, colour conversion, histograms,
// thumbnails, the local histogram, FPNS, AF filters and sums) and the
// switches the per-frame code reads. Each either programs the unit's
// statistics block driver or one of its sub-drivers at once, or stores a
// value in the unit's state, or both; positions and sizes are decimated by
// the unit's shifts. A command of a channel or unit that does not exist, a
// short payload or an index beyond the block's changes nothing.
#include <string.h>

#include <algorithm>

#include "camera/control/algo/algo_cmd_fields.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_control_data.h"
#include "camera/frame/blocksetup/ridez_stat_decimation.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/foundation/records/stats_header.h"
#include "framework/log/logger.h"

using namespace algoctl;

namespace {

enum : uint32_t {
    kOpAEPixelThreshold = 106,
    kOpAFPixelThreshold = 111,
    kOpDPRConfig = 115,
    kOpAWBAEPixelFilterSel = 119,
    kOpTilePixelFilterSel = 120,
    kOpLSCConfig = 123,
    kOpPixelFilterConfig = 124,
    kOpBLCConfig = 125,
    kOpIBLCConfig = 126,
    kOpAFIBLCConfig = 127,
    kOpCSCSet = 128,
    kOpCSCGet = 129,
    kOpCSC2Set = 130,
    kOpCSC2Get = 131,
    kOpColorHistSet = 132,
    kOpColorHistGet = 133,
    kOpCSCGamma = 134,
    kOpHist0Set = 135,
    kOpHist0Get = 136,
    kOpHist1Set = 137,
    kOpHist1Get = 138,
    kOpPixelOutput = 139,
    kOpColorHistCapture = 141,
    kOpAF2DCoefSet = 144,
    kOpAF2DCoefGet = 145,
    kOpThumbnailConfig = 146,
    kOpThumbnailDownsample = 147,
    kOpLocalhistConfig = 148,
    kOpAFHorzCoef = 149,
    kOpAFHorzEnable = 150,
    kOpAFHorzSumMode = 151,
    kOpAFHorzThd = 152,
    kOpFPNSConfig = 154,
    kOpLocalHistMeta = 156,
    kOpSlinMem = 157,
    kOpOutputStats = 159,
    kOpDecimation = 160,
    kOpAF4FDEnable = 161,
    kOpClipPreserve = 162,
    kOpBayerYSumMode = 163,
    kOpAFSum = 164,
    kOpAFSum2 = 165,
    kOpAFCountValid = 166,
    kOpCamYSumMode = 167,
    kOpCamYOutput = 168,
    kOpBayerYOutput = 169,
    kOpPDPInfo = 171,
    kOpRawAvg = 174,
    kOpAF4FDSourceSet = 195,
    kOpAF4FDSourceGet = 196,
};

// Each command's fields before the unit byte, in bytes, as its facade packs
// them.
struct sShape {
    uint32_t op, bytes;
};
constexpr sShape kShapes[] = {
    {kOpAEPixelThreshold, 8},
    {kOpAFPixelThreshold, 8},
    {kOpDPRConfig, 7},
    {kOpAWBAEPixelFilterSel, 8},
    {kOpTilePixelFilterSel, 4},
    {kOpLSCConfig, 40},
    {kOpPixelFilterConfig, 44},
    {kOpBLCConfig, 30},
    {kOpIBLCConfig, 22},
    {kOpAFIBLCConfig, 22},
    {kOpCSCSet, 60},
    {kOpCSCGet, 60},
    {kOpCSC2Set, 42},
    {kOpCSC2Get, 42},
    {kOpColorHistSet, 60},
    {kOpColorHistGet, 60},
    {kOpCSCGamma, 10},
    {kOpHist0Set, 24},
    {kOpHist0Get, 24},
    {kOpHist1Set, 24},
    {kOpHist1Get, 24},
    {kOpPixelOutput, 8},
    {kOpColorHistCapture, 8},
    {kOpAF2DCoefSet, 24},
    {kOpAF2DCoefGet, 24},
    {kOpThumbnailConfig, 12},
    {kOpThumbnailDownsample, 4},
    {kOpLocalhistConfig, 8},
    {kOpAFHorzCoef, 32},
    {kOpAFHorzEnable, 4},
    {kOpAFHorzSumMode, 6},
    {kOpAFHorzThd, 8},
    {kOpFPNSConfig, 60},
    {kOpLocalHistMeta, 1},
    {kOpSlinMem, 12},
    {kOpOutputStats, 9},
    {kOpDecimation, 2},
    {kOpAF4FDEnable, 1},
    {kOpClipPreserve, 1},
    {kOpBayerYSumMode, 4},
    {kOpAFSum, 1},
    {kOpAFSum2, 1},
    {kOpAFCountValid, 1},
    {kOpCamYSumMode, 4},
    {kOpCamYOutput, 4},
    {kOpBayerYOutput, 6},
    {kOpPDPInfo, 40},
    {kOpRawAvg, 1},
    {kOpAF4FDSourceSet, 9},
    {kOpAF4FDSourceGet, 8},
};

const sShape* ShapeOf(uint32_t op) { return algocmd::FindShape(kShapes, op); }

constexpr uint32_t kColours = sAlgoControlStatUnit::kColours, kPixelFilters = 8, kAeAwbWindows = 8,
                   kThumbnails = CISPFEStatsDrvRidez::kThumbnails, kMaxBits = 16, kMinBits = 8;

using algocmd::sArgs;

// What a handler works on: the unit's state, driver and header.
struct sTarget {
    sAlgoControlStatUnit& u;
    CISPFEStatsDrvRidez* drv;
    _FE_3A_Stats_Ridez* h;
};

// Why a command's fields are refused; null when they are in range.
const char* BadField(uint32_t op, const sArgs& a) {
    switch (op) {
        case kOpBLCConfig: {
            const uint32_t bits = a.at<uint32_t>(26);
            if (a.at<uint32_t>(0) >= kColours) return "colour channel";
            // The white level repeats its top bits below them: 8 to 16 bits.
            return bits < kMinBits || bits > kMaxBits ? "bit depth" : nullptr;
        }
        case kOpIBLCConfig:
        case kOpAFIBLCConfig: return a.at<uint32_t>(0) >= kColours ? "colour channel" : nullptr;
        case kOpAWBAEPixelFilterSel: return a.at<uint32_t>(0) >= kAeAwbWindows ? "window" : nullptr;
        case kOpPixelFilterConfig: return a.at<uint32_t>(0) >= kPixelFilters ? "pixel filter" : nullptr;
        case kOpThumbnailConfig: return a.at<uint16_t>(0) >= kThumbnails ? "thumbnail" : nullptr;
        // The capture writes there later: a request needs a place.
        case kOpColorHistCapture: return a.at<uint64_t>(0) ? nullptr : "no capture destination";
        default: return nullptr;
    }
}

// The black level at the given depth, applied at 16 bits: the gain spreads
// black to white over the full range.
void BLC(sTarget& t, const sArgs& a) {
    const uint32_t c = a.at<uint32_t>(0), black = a.at<uint32_t>(6), black2 = a.at<uint32_t>(10);
    const uint32_t white = a.at<uint32_t>(22), bits = a.at<uint32_t>(26);
    const uint16_t gainArg = a.at<uint16_t>(4);
    const uint32_t s = kMaxBits - bits;
    const uint32_t white16 = white << s | white >> (bits - s);
    const uint32_t range = white16 - (black << s) + 1;
    // Both saturate: a range of 1 makes 2^32, and a large gain's product
    // taken modulo 2^32 would program a gain near 0.
    const uint64_t quotient = range ? (uint64_t{1} << 32) / range : 0;
    const uint32_t gain = static_cast<uint32_t>(std::min<uint64_t>(quotient, UINT32_MAX));
    t.u.blcGain[c] = gain, t.u.blcBlack[c] = black << s, t.u.blcBlack2[c] = black2 << s;
    CISPGOCDrvRidez* d = t.drv ? t.drv->GetBLCDrv() : nullptr;
    if (!d) return;
    d->GainSet(c, static_cast<uint16_t>(std::min<uint64_t>((uint64_t{gain} * gainArg) >> 16, UINT16_MAX)));
    constexpr uint32_t kOffsetBits = (1u << 17) - 1;
    d->OffsetsSet(c, (0u - (black << s)) & kOffsetBits, (0u - (black2 << s)) & kOffsetBits);
    d->ClipsSet(c, a.at<uint32_t>(14), a.at<uint32_t>(18));
}

// The inverse black levels take their values as given.
void GainOffsetClip(CISPGOCDrvRidez* d, const sArgs& a) {
    if (!d) return;
    const uint32_t c = a.at<uint32_t>(0);
    d->GainSet(c, a.at<uint16_t>(4));
    d->OffsetsSet(c, a.at<uint32_t>(6), a.at<uint32_t>(10));
    d->ClipsSet(c, a.at<uint32_t>(14), a.at<uint32_t>(18));
}

// The grid's offset in 1/32768 of an interval, rounded to nearest.
uint32_t GridOffset(int32_t crop, uint16_t offset, uint8_t shift, uint32_t interval) {
    const int32_t at = static_cast<int32_t>(static_cast<uint32_t>(crop) + offset) >> shift;
    const uint32_t q = interval ? static_cast<uint32_t>(at) * (1u << 17) / interval : 0;
    return static_cast<uint32_t>(((static_cast<int32_t>(q) >> 1) + 1) >> 1);
}

// Record: first pixel u32 at 0; interval, offset and spacing (x, y; u16)
// at 4-14; table address u64 at 24, size u32 at 32.
void LSC(sTarget& t, const sArgs& a) {
    for (uint32_t i = 0; i < sAlgoControlStatUnit::kLscGrid; ++i) t.u.lscGrid[i] = a.at<uint16_t>(4 + 2 * i);
    const uint16_t* g = t.u.lscGrid;
    const uint8_t sx = t.u.shiftX, sy = t.u.shiftY;
    const uint32_t ixs = g[0] >> sx, iys = g[1] >> sy;
    CISPLSCDrvRidez* d = t.drv ? t.drv->GetLSCDrv() : nullptr;
    if (!d) return;
    constexpr uint64_t kOne = uint64_t{1} << 32;
    d->GridIntervalSet(static_cast<uint32_t>(kOne / (ixs + 1)), static_cast<uint32_t>(kOne / (iys + 1)));
    d->GridOffsetSet(GridOffset(static_cast<int32_t>(t.u.crop.x), g[2], sx, ixs),
                     GridOffset(static_cast<int32_t>(t.u.crop.y), g[3], sy, iys));
    d->GridSpacingSet(static_cast<uint16_t>(g[4] >> sx), static_cast<uint16_t>(g[5] >> sy));
    d->ConfigFirstPix(a.at<uint32_t>(0));
    d->LSCTableSet(a.at<uint64_t>(24), a.at<uint32_t>(32));
}

// Record: index, colour, condition (u32); window values four u16 at 12 and
// four u32 at 20; luma minimum and maximum u16 at 36; enable u8 at 40.
void PixelFilter(CISPFEStatsDrvRidez& d, const sArgs& a) {
    const uint32_t n = a.at<uint32_t>(0);
    d.PixelFilterConfig(n, a.at<uint32_t>(4), a.at<uint32_t>(8), a.at<uint8_t>(40) != 0);
    d.PixelFilterLumaMinMaxConfig(n, a.at<uint16_t>(36), a.at<uint16_t>(38));
    uint16_t corner[4];
    int32_t limit[4];
    for (uint32_t i = 0; i < 4; ++i) corner[i] = a.at<uint16_t>(12 + 2 * i), limit[i] = a.at<int32_t>(20 + 4 * i);
    d.PixelFilterWinConfig(n, corner, limit);
}

// Histogram 0: scales u32 at 0, 4, 8; offsets u16 at 12, 14, 16; colour u32
// at 20. Histogram 1: scales at 0-12, offsets at 16-22.
constexpr uint32_t kHist0Colour = 20, kHist1Offsets = 16;

void Hist0Set(CISPFEStatsDrvRidez& d, const sArgs& a) {
    for (uint32_t i = 0; i < CISPFEStatsDrvRidez::kHistChannels; ++i)
        d.HistogramScaleOffsetSet(i, a.at<uint32_t>(4 * i), a.at<uint16_t>(12 + 2 * i));
    d.HistogramConfig(a.at<uint32_t>(kHist0Colour));
}

void Hist0Get(CISPFEStatsDrvRidez& d, sArgs& a) {
    for (uint32_t i = 0; i < CISPFEStatsDrvRidez::kHistChannels; ++i) {
        uint32_t scale = 0;
        uint16_t offset = 0;
        d.HistogramScaleOffsetGet(i, &scale, &offset);
        a.put(4 * i, scale), a.put(12 + 2 * i, offset);
    }
    uint32_t colour = 0;
    d.HistogramConfigGet(&colour);
    a.put(kHist0Colour, colour);
}

void Hist1(CISPFEStatsDrvRidez& d, sArgs& a, bool get) {
    for (uint32_t i = 0; i < CISPFEStatsDrvRidez::kHist1Channels; ++i) {
        if (!get) {
            d.Histogram1ScaleOffsetSet(i, a.at<uint32_t>(4 * i), a.at<uint16_t>(kHist1Offsets + 2 * i));
            continue;
        }
        uint32_t scale = 0;
        uint16_t offset = 0;
        d.Histogram1ScaleOffsetGet(i, &scale, &offset);
        a.put(4 * i, scale), a.put(kHist1Offsets + 2 * i, offset);
    }
}

// Record: index u16 at 0, enable u8 at 2, generator and input u32 at 4, 8.
// The header counts the thumbnails switched on.
void Thumbnail(sTarget& t, const sArgs& a) {
    const uint16_t n = a.at<uint16_t>(0);
    const uint8_t on = a.at<uint8_t>(2);
    if (t.h) {
        const uint32_t at = stathdr::kThumbnailEnable + 2 * n, count = t.h->u32(stathdr::kThumbnailCount);
        // As switches: an enable of 2 over 1 is no new thumbnail.
        if ((t.h->u16(at) != 0) != (on != 0))
            t.h->u32(stathdr::kThumbnailCount, on ? count + 1 : count ? count - 1 : 0);
        t.h->u16(at, on);
    }
    if (!t.drv) return;
    t.drv->ThumbnailEnable(n, on != 0);
    t.drv->ThumbnailConfig(n, a.at<uint32_t>(4), a.at<uint32_t>(8));
}

void ThumbnailDownsample(sTarget& t, uint16_t x, uint16_t y) {
    t.u.thumbnailDownX = x, t.u.thumbnailDownY = y;
    const uint16_t dx = static_cast<uint16_t>(x >> t.u.shiftX), dy = static_cast<uint16_t>(y >> t.u.shiftY);
    if (t.h) t.h->u16(stathdr::kThumbnailDownX, dx), t.h->u16(stathdr::kThumbnailDownY, dy);
    if (t.drv) t.drv->ThumbnailDownsampleFactorSet(dx, dy);
}

// Record: input selection u32 at 0, block width and height u16 at 4, 6.
void LocalHist(sTarget& t, const sArgs& a) {
    t.u.localHistBlockX = a.at<uint16_t>(4), t.u.localHistBlockY = a.at<uint16_t>(6);
    const uint16_t w = static_cast<uint16_t>(t.u.localHistBlockX >> t.u.shiftX);
    const uint16_t h = static_cast<uint16_t>(t.u.localHistBlockY >> t.u.shiftY);
    if (t.h) t.h->u16(stathdr::kLocalHistBlockW, w), t.h->u16(stathdr::kLocalHistBlockH, h);
    if (!t.drv) return;
    t.drv->LocalHistogramConfig(a.at<uint32_t>(0));
    t.drv->LocalHistogramBlockSizeSet(w, h);
}

// The unit keeps the record as given; the driver gets its four x (bytes
// 16-31) and four y values (32-47) decimated.
void FPNS(sTarget& t, const sArgs& a) {
    memcpy(t.u.fpns, a.p, sizeof t.u.fpns);
    uint8_t copy[sAlgoControlStatUnit::kFpnsBytes];
    statdec::FpnsDecimated(t.u, copy);
    if (t.drv) t.drv->FPNSConfigSet(copy);
}

void AFHorzCoef(sTarget& t, const sArgs& a) {
    int16_t c[4][4];
    memcpy(c, a.p, sizeof c);
    if (!t.drv) return;
    t.drv->AFHorzFiltCoefSet(c);
    t.drv->AFHorzFiltCoefGet(c);
    memcpy(t.u.afHorz, c, sizeof c);
}

// The windows of the mask, from window 0 up.
void SumModes(CISPFEStatsDrvRidez& d, const sArgs& a, bool bayerY) {
    const uint16_t mask = a.at<uint16_t>(0);
    const uint8_t x = a.at<uint8_t>(2), y = a.at<uint8_t>(3);
    for (uint32_t w = 0; w < sAlgoControlStatUnit::kAfWindows; ++w) {
        if (!(mask >> w & 1)) continue;
        if (bayerY) d.AFBayerYSumModeSet(w, x, y);
        else d.AFCamYSumModeSet(w, x, y);
    }
}

template <typename T>
T* Address(const sArgs& a) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(a.at<uint64_t>(0)));
}

// What is only stored for the per-frame code; false for the others.
bool Store(sAlgoControlStatUnit& u, uint32_t op, sArgs& a) {
    switch (op) {
        case kOpPixelOutput: u.pixelOutDestination = a.at<uint32_t>(0), u.pixelOutSource = a.at<uint32_t>(4); break;
        case kOpColorHistCapture: u.colorHistDestination = a.at<uint64_t>(0), u.colorHistCapture = 1; break;
        case kOpLocalHistMeta: u.localHistMetaData = a.p[0] != 0; break;
        case kOpOutputStats: memcpy(u.outConfig, a.p, sizeof u.outConfig); break;
        case kOpDecimation: u.decimation[0] = a.p[0], u.decimation[1] = a.p[1], u.decimationChanged = 1; break;
        case kOpAF4FDEnable: {
            const uint8_t on = a.p[0] != 0;
            if (on != u.faceAfEnable) u.faceAfEnableChanged = 1;
            u.faceAfEnable = on;
            break;
        }
        case kOpPDPInfo: memcpy(u.pdp, a.p, sizeof u.pdp); break;
        case kOpRawAvg: u.rawAvgMode = a.p[0] != 0; break;
        case kOpAF4FDSourceSet: u.faceAfSource = a.p[0] != 0, u.faceAfSourceChannel = a.at<uint64_t>(1); break;
        case kOpAF4FDSourceGet: a.put(0, u.faceAfSourceChannel); break;
        // Accepted and changed nothing; the 2D filters are not in this block
        // (a read answers zeros).
        case kOpAEPixelThreshold:
        case kOpAFPixelThreshold:
        case kOpAF2DCoefSet:
        case kOpAF2DCoefGet: break;
        default: return false;
    }
    return true;
}

// The commands that program the unit's driver.
void Program(sTarget& t, uint32_t op, sArgs& a) {
    if (op == kOpBLCConfig) return BLC(t, a);
    if (op == kOpLSCConfig) return LSC(t, a);
    if (op == kOpThumbnailConfig) return Thumbnail(t, a);
    if (op == kOpThumbnailDownsample) return ThumbnailDownsample(t, a.at<uint16_t>(0), a.at<uint16_t>(2));
    if (op == kOpLocalhistConfig) return LocalHist(t, a);
    if (op == kOpFPNSConfig) return FPNS(t, a);
    if (op == kOpAFHorzCoef) return AFHorzCoef(t, a);
    if (!t.drv) return;
    CISPFEStatsDrvRidez& d = *t.drv;
    const uint8_t* b = a.p;
    switch (op) {
        case kOpDPRConfig: d.DPRThresholdSet(a.at<uint32_t>(0), b[4], a.at<uint16_t>(5)); break;
        case kOpAWBAEPixelFilterSel: d.AWBAEPixelFilterSel(a.at<uint32_t>(0), b[4], b[5], b[6], b[7]); break;
        case kOpTilePixelFilterSel: d.TilePixelFilterSel(b[0], b[1], b[2], b[3]); break;
        case kOpPixelFilterConfig: PixelFilter(d, a); break;
        case kOpIBLCConfig: GainOffsetClip(d.GetIBLCDrv(), a); break;
        case kOpAFIBLCConfig: GainOffsetClip(d.GetAFIBLCDrv(), a); break;
        case kOpCSCSet: d.CSCSet(b), d.CCMCoefficientsGet(t.u.ccm); break;
        case kOpCSCGet: d.CSCGet(a.p); break;
        case kOpCSC2Set: d.CSC2Set(b), d.csc2CoefficientsGet(t.u.csc2); break;
        case kOpCSC2Get: d.CSC2Get(a.p); break;
        case kOpColorHistSet: d.SetColorHistConfig(b); break;
        case kOpColorHistGet: d.GetColorHistConfig(a.p); break;
        // The tables are the caller's, read while it waits.
        case kOpCSCGamma: d.SetCSCGamma(Address<const uint16_t>(a), a.at<uint16_t>(8)); break;
        case kOpSlinMem:
            d.SLinMemAccess(4, Address<const uint32_t>(a), a.at<uint16_t>(10), a.at<uint16_t>(8), true);
            break;
        case kOpHist0Set: Hist0Set(d, a); break;
        case kOpHist0Get: Hist0Get(d, a); break;
        case kOpHist1Set: Hist1(d, a, false); break;
        case kOpHist1Get: Hist1(d, a, true); break;
        case kOpAFHorzEnable: d.AFHorzFiltEnableSet(b[0], b[1], b[2], b[3]); break;
        case kOpAFHorzSumMode: d.AFHorzFiltSumModeSet(a.at<uint16_t>(0), b[2], b[3], b[4], b[5]); break;
        case kOpAFHorzThd:
            d.AFHorzFiltThdSet(a.at<uint16_t>(0), a.at<uint16_t>(2), a.at<uint16_t>(4), a.at<uint16_t>(6));
            break;
        case kOpClipPreserve: d.DecimationClipPreserveSet(b[0] != 0); break;
        case kOpBayerYSumMode: SumModes(d, a, true); break;
        case kOpCamYSumMode: SumModes(d, a, false); break;
        case kOpAFSum: d.AFSumEnableSet(b[0] != 0); break;
        case kOpAFSum2: d.AFSum2EnableSet(b[0] != 0); break;
        case kOpAFCountValid: d.AFCountValidPixEnableSet(b[0] != 0); break;
        case kOpCamYOutput: d.AFCamYOutputFunctionSet(b[0], b[1], b[2], b[3]); break;
        case kOpBayerYOutput: d.AFBayerYOutputFunctionSet(b[0], b[1], b[2], b[3], b[4], b[5]); break;
        default: break;
    }
}

}  // namespace

bool CAlgoControl::CmdStatSettings(uint32_t op, unsigned long length, uint8_t* p) {
    const sShape* shape = ShapeOf(op);
    if (!shape) return false;
    const size_t need = kChannelHead + shape->bytes + 1;
    uint64_t channel = ~0ull;
    if (p && length >= kChannelHead) memcpy(&channel, p, sizeof channel);
    const uint8_t unit = p && length >= need ? p[need - 1] : 0xFF;
    sChannelData* c = Ch(channel);
    sArgs a{p ? p + kChannelHead : nullptr};
    const char* why = !p || length < need  ? "short payload"
                      : !c                 ? "no channel"
                      : unit >= kStatUnits ? "unit"
                                           : BadField(op, a);
    if (why) {
        CLogger::Print("ALGO ERR: statistics command %u refused (%s; ch %llu, unit %u, %lu bytes)\n", op, why,
                       static_cast<unsigned long long>(channel), unit, length);
        return true;
    }
    sTarget t{c->statUnit[unit], StatUnitDriver(channel, unit),
              reinterpret_cast<_FE_3A_Stats_Ridez*>(c->statHeader[unit])};
    if (!Store(t.u, op, a)) Program(t, op, a);
    if (op == kOpColorHistCapture) ColorHistHold(channel, unit);
    return true;
}
