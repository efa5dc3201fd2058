// The channel's statistics pipe as the stream controller sets it up: the
// defaults of a channel set-up (with the 3A filters' and the processing
// duty cycles'), its initialisation at every channel reset and the
// placement of its windows at the first configuration of a stream. The
// last two go through the channel's statistics facade, which fans each
// command out to the front end's filter, algorithm control's unit or both.
#include <string.h>

#include <algorithm>
#include <iterator>

#include "camera/control/controller/ds_controller_rilo_stats.h"

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_fe_stat.h"
#include "camera/control/algo/algo_procs.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/records/bt_rect.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/control/flow/flow_filters.h"
#include "camera/frame/lsc/lsc_filter.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kNoFrontEndStatistics = 2;  // the statistics kind without a front-end block
constexpr uint32_t kComponentAFGreen = 1, kComponentAFRed = 2, kComponentColorHist = 3, kComponentRowSums = 4,
                   kComponentHist = 5, kComponentTiles = 7, kComponentLsc = 8, kComponentRegion13 = 13;
constexpr uint32_t kAWBWindows[] = {0, 2, 3};
constexpr uint32_t kSelections = 4, kSelectionBytes = 4;  // the selection record's 16 bytes
constexpr uint32_t kHwInfoBytes = 256, kHwBlackLevelAt = 24, kColours = 4;
constexpr uint16_t kUnityGain = 0x1000;
constexpr uint32_t kBlcClipLow = 0x1FBEF, kBlcClipHigh = 0xFF7F, kIblcGain = 0x1D3B, kTop16 = 0xFFFF;

sBTRect Rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h) { return {x, y, w, h}; }

}  // namespace

int FEStatBlackLevelInit(CFEStat& s, uint32_t n, uint32_t b, uint32_t wl) {
    // Below 8 bits the white level's low bits would shift by a negative
    // count; a white level at or under black leaves no range to scale.
    if (n < 8 || n > 16 || wl <= b) return -1;
    const uint32_t lo = b << (16 - n), hi = (wl << (16 - n)) | (wl >> (2 * n - 16));
    const uint64_t range = hi >= lo ? uint64_t{hi} - lo + 1 : 0;
    const uint32_t g = range ? static_cast<uint32_t>(((uint64_t{1} << 32) / range) >> 4) & kTop16 : 0;
    const uint16_t afGain = static_cast<uint16_t>((g ? (1u << 24) / g : 0) & kTop16);
    for (uint32_t c = 0; c < kColours; ++c) {
        s.BLCConfig(c, kUnityGain, b, 0, kBlcClipLow, kBlcClipHigh, wl, n);
        s.IBLCConfig(c, kUnityGain, 0, kIblcGain, 0, kTop16);
        s.AFIBLCConfig(c, afGain, 0, lo, 0, kTop16);
    }
    sCFEStatHist1Config h = {};
    const uint32_t scale = 0x10000u >> (16 - n);
    for (uint32_t i = 0; i < 4; ++i) memcpy(h.bytes + 4 * i, &scale, 4);
    s.Hist1ConfigSet(&h);
    return 0;
}

// The pipe's initialisation: the pixel-filter selections, the regions of
// components 13, 1 and 2, the decimation, the black level when the sensor
// gives one, the pixel filters and the statistics outputs by the
// configured rate (below 120 frames a second the white balance takes the
// host metadata too).
int CDSControllerRilo::FEStatPipeInit(uint64_t ch, uint32_t, CAlgoControlFEStat* s) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r || !s || r->hwSensorMode == kNoFrontEndStatistics) return 0;
    // The record holds four selections: windows past them take the last,
    // and so does the tile selection, rather than read past its end.
    const uint8_t* sel = GetPixelFilterSeletionConfig(ch, e3AControlPixelFilterUsage{});
    auto selection = [sel](uint32_t i) {
        sCFEStatPixelFilterSelect p;
        memcpy(p.bytes, sel + kSelectionBytes * (i < kSelections ? i : kSelections - 1), sizeof p.bytes);
        return p;
    };
    for (uint32_t i = 0; sel && i < 8; ++i) {
        const sCFEStatPixelFilterSelect p = selection(i);
        s->AWBAEPixelFilterSel(i, &p, true);
    }
    if (sel) {
        const sCFEStatPixelFilterSelect tile = selection(8);
        s->TilePixelFilterSel(&tile, true);
    }
    const uint32_t w = r->sensorOutputRect.width, h = r->sensorOutputRect.height;
    const sBTRect region13 = Rect(0, 0, w & ~3u, h & ~3u);
    s->ComponentRegionSet(kComponentRegion13, &region13, true);
    s->DecimationConfig(r->decimationFlags[0], r->decimationFlags[1]);
    const sBTRect even = Rect(0, 0, w & ~1u, h & ~1u);
    for (uint32_t c : {kComponentAFGreen, kComponentAFRed}) {
        s->ComponentRegionSet(c, &even, true);
        s->ComponentEnable(c, true, true);
    }
    s->AFCountValidPixEnableSet(false);
    BlackLevelInit(ch, *s);
    sCFEStatPixelFilterConfig pf = {};
    const uint32_t one = 1, all = 0xFFFFFFFFu;
    const uint16_t top = 0xFFFF;
    memcpy(pf.bytes + 8, &one, 4);
    for (uint32_t at : {14u, 18u, 38u}) memcpy(pf.bytes + at, &top, 2);
    memcpy(pf.bytes + 32, &all, 4);
    pf.bytes[40] = 1;
    s->PixelFilterConfig(&pf);
    constexpr uint32_t kRate120 = 120 * 256;
    const bool fast = r->frameRate > kRate120;
    sCFEStatsOutConfig out = {};
    out.bytes[0] = r->frameRate < kRate120;
    out.bytes[2] = out.bytes[4] = out.bytes[6] = out.bytes[8] = fast ? 4 : 1;
    out.bytes[5] = fast ? 2 : 0;
    out.bytes[7] = fast ? 3 : 0;
    return s->OutputStatsConfig(&out, true);
}

void CDSControllerRilo::BlackLevelInit(uint64_t ch, CFEStat& s) {
    sDSCChannelInfo* r = Channel(ch);
    sDSCChannelInfoRilo* x = RiloChannel(ch);
    alignas(8) uint8_t hw[kHwInfoBytes] = {};
    if (!r || !x || !r->hIC || r->hIC->HwInfoGet(ch, reinterpret_cast<sCICHwInfo*>(hw), false) != 0 ||
        !hw[kHwBlackLevelAt])
        return;
    const uint32_t n = RawPixelCountGet(x->rawPixelFormat);
    if (FEStatBlackLevelInit(s, n, x->blackLevel, x->blcWord) != 0)
        CLogger::Print("%s: ch %u black %u white %u at %u bits unusable, statistics black level kept\n", Name(),
                       static_cast<unsigned>(ch), static_cast<unsigned>(x->blackLevel), x->blcWord, n);
}

namespace {

constexpr uint32_t kComponentOff0 = 0, kComponentRawAverage = 6, kComponentThumbnail = 9, kComponentOff12 = 12,
                   kComponentAFTiles = 15, kBackEndThumbnailComponent = 22, kThumbnails = 6;
constexpr uint32_t kMinStatWidth = 320, kMinStatHeight = 240, kStatWindowMask = 0x7FFFFC, kMinStatSide = 4;
constexpr uint32_t kReadOpticalBlack = 0x507;
constexpr float kThumbnailRatio = 0.5f;

uint32_t perMille(uint32_t span, uint32_t v) { return span * v / 1000; }

// A window in thousandths of the statistics input S, every value on the
// block's grid and each side at least 4.
sBTRect inputWindow(uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint32_t ww, uint32_t hh) {
    auto side = [](uint32_t v) { return std::max(v & kStatWindowMask, kMinStatSide); };
    return {perMille(w, x) & kStatWindowMask, perMille(h, y) & kStatWindowMask, side(perMille(w, ww)),
            side(perMille(h, hh))};
}

sCFEStatThumbnailConfig thumbnail(uint16_t index, bool on, uint32_t generation, uint32_t input) {
    const CAlgoControl::sCLRProcHITHThumbnailConfig c = {index, on, generation, input};
    sCFEStatThumbnailConfig t = {};
    memcpy(t.bytes, &c, sizeof t.bytes);
    return t;
}

}  // namespace

// The windows of a stream, on the picture the user sees: R is the active
// back-end scaler's crop in statistics pixels. The lens shading and the
// thumbnails keep the whole sensor; AF and AE windows are placed in the
// statistics input (the sensor output the block is given).
int CDSControllerRilo::StatWindowsSet(uint64_t ch, uint32_t, CAlgoControlFEStat* s) {
    sDSCChannelInfo* r = Channel(ch);
    sDSCChannelInfoRilo* x = RiloChannel(ch);
    if (!r || !x || !s || r->hwSensorMode == kNoFrontEndStatistics) return 0;
    const uint32_t w = r->sensorOutputRect.width, h = r->sensorOutputRect.height;
    s->InputSizeConfig(w, h);
    const sBTRect R = StatBackEndRect(*r);
    const sDSCOutput& out = r->outputs[r->previewScaler < 2 ? r->previewScaler : 0];
    s->CropScaleWindowSet(static_cast<uint16_t>(out.width), static_cast<uint16_t>(out.height), &R, true);
    const sBTRect sensor = Rect(0, 0, w, h);
    s->ComponentRegionSet(kComponentLsc, &sensor, true);
    s->ComponentEnable(kComponentLsc, r->lscTableSet != 0, true);
    ThumbnailsPlace(*r, s);
    if (r->hIC) r->hIC->PropertyWrite(ch, kReadOpticalBlack, 1);
    s->ComponentEnable(kComponentOff0, false, true);
    // The tile grid the host stored (columns, rows, a rectangle in
    // thousandths of R): whole tiles of a multiple of 4 pixels.
    const uint32_t nc = x->tileGrid[0], nr = x->tileGrid[1];
    const uint16_t* t = x->tileRect;
    const uint32_t tw = nc ? (perMille(R.width, t[2]) / nc) & 0xFFFC : 0;
    const uint32_t th = nr ? (perMille(R.height, t[3]) / nr) & 0xFFFC : 0;
    const sBTRect grid = Rect(R.x + perMille(R.width, t[0]), R.y + perMille(R.height, t[1]), tw * nc, th * nr);
    s->TileSetup(static_cast<uint16_t>(tw), static_cast<uint16_t>(th), &grid, true);
    s->ComponentEnable(kComponentTiles, true, true);
    s->AFTileSetup(&R, true);
    s->ComponentEnable(kComponentAFTiles, true, true);
    // The luma row sums over R for a channel whose flag lets them
    // measure, else the empty rectangle, off.
    const bool rows = r->lumaRowSumsEnable != 0;
    const sBTRect none = {};
    s->ComponentRegionSet(kComponentRowSums, rows ? &R : &none, true);
    s->ComponentEnable(kComponentRowSums, rows, true);
    s->ComponentRegionSet(kComponentColorHist, &R, true);
    s->ComponentEnable(kComponentColorHist, true, true);
    for (uint32_t i : kAWBWindows) {
        s->AWBWindowSet(static_cast<int>(i), &R, true);
        s->AWBWindowEnable(static_cast<int>(i), true, true);
    }
    s->ComponentRegionSet(kComponentHist, &R, true);
    s->ComponentEnable(kComponentHist, true, true);
    s->ComponentRegionSet(kComponentRawAverage, &R, true);
    s->ComponentEnable(kComponentRawAverage, x->rawAverageEnable != 0, true);
    s->ComponentEnable(kComponentOff12, false, true);
    HostWindowsPlace(*r, *x, s);
    if (x->rowColEnable) RowColWindowPlace(*r, *x);
    LocalHistogramPlace(*r, s);
    return 0;
}

// The front end's thumbnails over the whole sensor (none below 320 x
// 240) and the back end's over the front-end scaler's decimated output.
void CDSControllerRilo::ThumbnailsPlace(const sDSCChannelInfo& r, CAlgoControlFEStat* s) {
    const uint32_t w = r.sensorOutputRect.width, h = r.sensorOutputRect.height;
    AlgoMisc* misc = AlgoMisc::mpInstance ? AlgoMisc::mpInstance : AlgoMisc::CreateInstance();
    sLTMSizeConfig sizes{};
    const sBTRect sensor = Rect(0, 0, w, h);
    if (w < kMinStatWidth || h < kMinStatHeight || !misc ||
        misc->CalcLTMandHITHSizes(&sensor, kThumbnailRatio, &sizes) != 0) {
        for (uint16_t k = 0; k < kThumbnails; ++k) {
            const sCFEStatThumbnailConfig off = thumbnail(k, false, 1, 2);
            s->ThumbnailConfigSet(&off, true);
        }
    } else {
        constexpr uint32_t kInputs[] = {4, 5, 6, 0};
        for (uint16_t k = 0; k < std::size(kInputs); ++k) {
            const sCFEStatThumbnailConfig on = thumbnail(k, true, 1, kInputs[k]);
            s->ThumbnailConfigSet(&on, true);
        }
        const sBTRect region = Rect(0, 0, sizes.hithWidth, sizes.hithHeight);
        s->ComponentRegionSet(kComponentThumbnail, &region, true);
        s->ThumbnailDownsampleSet(static_cast<uint16_t>(sizes.binWidth), static_cast<uint16_t>(sizes.binHeight), true);
    }
    if (!mNoiClrProc) return;
    const bool large = (uint32_t{r.fesOutputWidth} >> r.decimationFlags[0]) >= kMinStatWidth &&
                       (uint32_t{r.fesOutputHeight} >> r.decimationFlags[1]) >= kMinStatHeight;
    using sBackEnd = CAlgoControl::sCLRProcHITHThumbnailConfig;
    constexpr sBackEnd kOn[kThumbnails] = {{0, 1, 1, 2}, {1, 1, 1, 4}, {2, 1, 1, 5},
                                           {3, 1, 1, 6}, {4, 1, 1, 0}, {5, 0, 0, 0}};
    for (uint16_t k = 0; k < kThumbnails; ++k) {
        const sBackEnd off = {k, 0, 1, 2};
        mNoiClrProc->ThumbnailConfigSet(r.channel, large ? &kOn[k] : &off, true);
    }
    if (!large) mNoiClrProc->ComponentEnable(r.channel, kBackEndThumbnailComponent, false, true);
}

// AF windows 0-15 and the host's AE windows (the block's 4-7), each
// placed when on and of some size, else emptied and off.
void CDSControllerRilo::HostWindowsPlace(const sDSCChannelInfo& r, const sDSCChannelInfoRilo& x,
                                         CAlgoControlFEStat* s) {
    constexpr uint32_t kAfWindows = 16, kAeFirst = 4, kAeWindows = 4;
    const uint32_t w = r.sensorOutputRect.width, h = r.sensorOutputRect.height;
    const sBTRect none = {};
    for (uint32_t i = 0; i < kAfWindows; ++i) {
        const sDSCRect& a = r.afWindow[i];
        const bool on = r.afWindowEnable[i] && a.width && a.height;
        const sBTRect win = on ? inputWindow(w, h, a.x, a.y, a.width, a.height) : none;
        s->AFWindowSet(static_cast<int>(i), &win, true);
        s->AFWindowEnable(static_cast<int>(i), on, true);
    }
    for (uint32_t i = 0; i < kAeWindows; ++i) {
        const sDSCChannelInfoRilo::sHostWindow& a = x.aeWindows[i];
        const bool on = a.width && a.height;
        const sBTRect win = on ? inputWindow(w, h, a.x, a.y, a.width, a.height) : none;
        s->AEWindowSet(static_cast<int>(kAeFirst + i), &win, true);
        s->AEWindowEnable(static_cast<int>(kAeFirst + i), on, true);
    }
}

// The row and column sums' window, mapped as any host window on the
// back-end view, to the channel's own block: its size record is the
// height twice after eight zero bytes.
int CDSControllerRilo::RowColWindowPlace(const sDSCChannelInfo& r, const sDSCChannelInfoRilo& x) {
    const sNormRect n = {x.rowColWindow[0], x.rowColWindow[1], x.rowColWindow[2], x.rowColWindow[3]};
    if (!n.width || !n.height) return 0;
    sBTRect R = {};
    if (!x.algoFEStat || StatWindowMap(&r, &n, &R) != 0) return -1;
    sCFEStatFPNSSize size = {};
    const uint16_t h = static_cast<uint16_t>(R.height);
    memcpy(size.bytes + 8, &h, 2);
    memcpy(size.bytes + 10, &h, 2);
    return x.algoFEStat->FPNSSizeSet(&R, &size, true);
}

// The grid needs the front-end scaler's output, as the statistics block
// decimates it, of at least 320 x 240; else the front end's and the back
// end's local histograms are off.
void CDSControllerRilo::LocalHistogramPlace(const sDSCChannelInfo& r, CAlgoControlFEStat* s) {
    constexpr uint32_t kMinWidth = 320, kMinHeight = 240, kLocalHist = 10, kBackEndLocalHist = 21;
    const bool wanted = r.localHistogramEnable || r.localHistogramRequest;
    const uint32_t w = r.fesOutputWidth, h = r.fesOutputHeight;
    const bool large = (w >> r.decimationFlags[0]) >= kMinWidth && (h >> r.decimationFlags[1]) >= kMinHeight;
    if (wanted && large) {
        LocalHistogramWindowSet(r.channel, s);
        return;
    }
    s->ComponentEnable(kLocalHist, false, true);
    if (mNoiClrProc) mNoiClrProc->ComponentEnable(r.channel, kBackEndLocalHist, false, true);
}

namespace {

using sDutyCycle = CDSControllerBase::sDSCProcessingDutyCycleConfig;
constexpr uint32_t kDutyCycleLevels = 6, kDutyCycleRows = 25;

// Per duty-cycle level, each processing slot's run mask over its period
// of frames: level 0 runs everything on every frame.
constexpr sDutyCycle kDutyCycles[kDutyCycleLevels][kDutyCycleRows] = {
    {{5, 1, 1},  {6, 1, 1},  {7, 1, 1},  {8, 1, 1},  {3, 1, 1},  {9, 1, 1},  {10, 1, 1}, {11, 1, 1}, {12, 1, 1},
     {13, 1, 1}, {14, 1, 1}, {15, 1, 1}, {16, 1, 1}, {17, 1, 1}, {18, 1, 1}, {19, 1, 1}, {20, 1, 1}, {21, 1, 1},
     {22, 1, 1}, {23, 1, 1}, {24, 1, 1}, {25, 1, 1}, {26, 1, 1}, {27, 1, 1}, {28, 1, 1}},
    {{5, 1, 4},   {6, 1, 4},   {7, 1, 8},   {8, 2, 8},    {3, 4, 16}, {12, 8, 16}, {9, 1, 8},   {10, 1, 8}, {11, 1, 16},
     {13, 4, 16}, {14, 8, 16}, {15, 2, 16}, {16, 16, 16}, {17, 1, 4}, {18, 1, 16}, {19, 1, 16}, {20, 1, 8}, {21, 1, 8},
     {22, 1, 8},  {23, 1, 8},  {24, 1, 8},  {25, 1, 4},   {26, 1, 4}, {27, 1, 4},  {28, 1, 8}},
    {{5, 1, 1},  {6, 1, 1},  {7, 1, 2},  {8, 1, 1},  {3, 3, 4},  {9, 1, 1},  {10, 1, 2}, {11, 1, 2}, {12, 2, 4},
     {13, 3, 4}, {14, 2, 4}, {15, 2, 2}, {16, 1, 2}, {17, 1, 1}, {18, 1, 1}, {19, 1, 4}, {20, 1, 2}, {21, 1, 2},
     {22, 1, 2}, {23, 1, 2}, {24, 1, 2}, {25, 1, 1}, {26, 1, 1}, {27, 1, 1}, {28, 1, 2}},
    {{5, 1, 2},  {6, 1, 2},  {7, 4, 4},  {8, 1, 2},  {3, 4, 4},  {12, 8, 4}, {9, 1, 2},  {10, 1, 4}, {11, 1, 2},
     {13, 4, 4}, {14, 8, 4}, {15, 2, 4}, {16, 1, 4}, {17, 1, 2}, {18, 1, 2}, {19, 1, 2}, {20, 4, 4}, {21, 1, 4},
     {22, 1, 4}, {23, 1, 4}, {24, 1, 4}, {25, 1, 2}, {26, 1, 2}, {27, 1, 2}, {28, 1, 4}},
    {{5, 1, 8},  {6, 1, 8},  {7, 4, 8},   {8, 2, 8},  {3, 4, 8},  {12, 8, 8}, {9, 1, 8},  {10, 1, 8},  {11, 1, 8},
     {13, 4, 8}, {14, 8, 8}, {15, 2, 16}, {16, 1, 8}, {17, 1, 4}, {18, 1, 8}, {19, 1, 8}, {20, 4, 16}, {21, 1, 8},
     {22, 1, 8}, {23, 1, 8}, {24, 1, 16}, {25, 1, 8}, {26, 1, 4}, {27, 1, 4}, {28, 1, 8}},
    {{5, 1, 4},   {6, 1, 4},   {7, 1, 8},  {8, 2, 4},   {3, 4, 16}, {12, 8, 16}, {9, 1, 4},   {10, 1, 8}, {11, 1, 8},
     {13, 4, 16}, {14, 8, 16}, {15, 2, 8}, {16, 16, 8}, {17, 1, 1}, {18, 1, 4},  {19, 1, 16}, {20, 1, 8}, {21, 1, 8},
     {22, 1, 8},  {23, 1, 8},  {24, 1, 8}, {25, 1, 4},  {26, 1, 4}, {27, 1, 4},  {28, 1, 4}},
};

constexpr uint32_t kWindowFromHardware = 2, kDefaultWindowPercent = 90;

// A percentage past 100 would put the window's origin before the frame.
uint32_t windowPercent(uint32_t p) { return p < 100 ? p : 100; }

}  // namespace

// The tile grid is 32 x 32 tiles over the middle of the frame, 90 % of it
// unless the hardware names its own window.
int CDSControllerRilo::DefaultConfigurationSetup(sDSCChannelInfo* info) {
    sDSCChannelInfoRilo* x = info ? RiloChannel(info->channel) : nullptr;
    if (!x) return 0;
    const uint64_t ch = info->channel;
    const bool ownWindow = info->hwSensorWord == kWindowFromHardware;
    const uint32_t p = ownWindow ? windowPercent(info->hwWindowPercent[0]) : kDefaultWindowPercent;
    const uint32_t q = ownWindow ? windowPercent(info->hwWindowPercent[1]) : kDefaultWindowPercent;
    int result = 0;
    if (info->hwSensorMode != kNoFrontEndStatistics) {
        constexpr uint32_t kGrid = 32;
        x->tileGrid[0] = x->tileGrid[1] = kGrid;
        x->tileRect[0] = static_cast<uint16_t>((100 - p) * 1000 / 200);
        x->tileRect[1] = static_cast<uint16_t>((100 - q) * 1000 / 200);
        x->tileRect[2] = static_cast<uint16_t>(p * 1000 / 100);
        x->tileRect[3] = static_cast<uint16_t>(q * 1000 / 100);
        DefaultSetupAE(ch);
        DefaultSetupAF(ch);
        DefaultSetupAWB(ch);
        DefaultSetupLSC(ch);
        DefaultSetupToneCurve(ch);
        if (mBayerProc) {
            constexpr uint32_t kAlscMode = 0, kAlsMethod = 2;
            mBayerProc->ALSCOperationModeSet(ch, kAlscMode);
            mBayerProc->ALSEnableSet(ch, false, kAlsMethod);
        }
        result = ColourDefaultsSetup(info);
    }
    for (uint32_t k = 0; k < kDutyCycleLevels; ++k) {
        int table = static_cast<int>(k);
        PipelineDutyCyclControlInit(ch, kDutyCycles[k], kDutyCycleRows, table);
    }
    return result;
}

int CDSControllerRilo::CropRegionSet(sDSCChannelInfo* info) {
    sDSCChannelInfoRilo* x = info ? RiloChannel(info->channel) : nullptr;
    if (!x) return 0;
    OutputCropSet(info);
    if (!x->statWindowsInitialised || info->rawReprocessMode == 1) {
        StatWindowsSet(info->channel, 0, x->algoFEStat);
        x->statWindowsInitialised = 1;
    }
    if (info->lscTableSet) LensShadingCropSet(*info);
    LensShadingModeSend(*info);
    const int result = ProcWindowRegionSet(info->channel, info->configIndex);
    // The full-resolution scaler takes the front end's crop and size again
    // with every configuration; a side-by-side pipe scales in its halves.
    // A front end of no output (a reprocessed frame's metadata that names
    // none) is no size: the back end would take a picture of no pixels.
    if (!info->sbsEnable && mBayerProc && info->fesOutputWidth && info->fesOutputHeight) {
        const sBTRect fes{info->fesCrop.x, info->fesCrop.y, info->fesCrop.width, info->fesCrop.height};
        mBayerProc->FSCLCropSet(info->channel, &fes);
        mBayerProc->FSCLOutputSizeSet(info->channel, info->fesOutputWidth, info->fesOutputHeight);
    }
    return result;
}

int CDSControllerRilo::ProcWindowRegionSet(uint64_t ch, uint32_t) {
    const sDSCChannelInfo* r = Channel(ch);
    if (!r || !mBayerProc || !mNoiClrProc) return 0;
    const uint32_t w = r->sensorOutputRect.width, h = r->sensorOutputRect.height;
    sBTRect region{0, 0, w, h};
    int result = 0;
    for (int k : {0, 6, 5, 3, 4}) result |= mBayerProc->ComponentRegionSet(ch, k, &region, true);
    result |= mBayerProc->RNFOptCenterSet(ch, static_cast<uint16_t>(w / 2), static_cast<uint16_t>(h / 2));
    region = r->sbsEnable ? sBTRect{0, 0, w / 2, h / 2} : sBTRect{0, 0, r->fesOutputWidth, r->fesOutputHeight};
    for (int k : {4, 8, 12}) result |= mNoiClrProc->ComponentRegionSet(ch, k, &region, true);
    return result;
}

// The crop of the host's calibration the channel's pictures stand for, to
// the lens-shading filter (which answers with a first result, the capture
// then keeps the loop going) and the Bayer processor. The configuration
// record carries neither the binning shifts nor the readout offsets yet:
// the readout is taken unbinned from the sensor's origin.
void CDSControllerRilo::LensShadingCropSet(const sDSCChannelInfo& r) {
    CImageFlowRidez* flow = RiloFlow();
    lscf::CLSC2* lsc = flow ? flow->LSCGet(r.channel) : nullptr;
    const sDSCRect& s = r.sensorOutputRect;
    lsc::sLSParamsCropped p{};
    p.fullWidth = s.width, p.fullHeight = s.height, p.cropX = s.x, p.cropY = s.y;
    p.refWidth = r.rawInWidth, p.refHeight = r.rawInHeight;
    p.cropRegionX = s.x, p.cropRegionY = s.y, p.cropWidth = s.width, p.cropHeight = s.height;
    p.srcX = static_cast<int32_t>(r.fesCrop.x), p.srcY = static_cast<int32_t>(r.fesCrop.y);
    p.srcWidth = static_cast<int32_t>(r.fesCrop.width), p.srcHeight = static_cast<int32_t>(r.fesCrop.height);
    p.sensorWidth = r.rawWidth, p.sensorHeight = r.rawHeight;
    lsc::sLSParamsCropped bayer = p;
    bayer.fullWidth = r.rawInWidth, bayer.fullHeight = r.rawInHeight;
    bayer.cropRegionX = bayer.cropRegionY = 0, bayer.cropWidth = r.rawInWidth, bayer.cropHeight = r.rawInHeight;
    if (lsc) lsc->LSParamsCroppedImageSet(&p, true);
    if (mBayerProc) mBayerProc->LSParamsCroppedImageSet(r.channel, &bayer);
}

// The shading mode follows the raw DMA's vertical crop on every channel
// with a lens-shading filter, whether the host's table came or not.
void CDSControllerRilo::LensShadingModeSend(const sDSCChannelInfo& r) {
    CImageFlowRidez* flow = RiloFlow();
    lscf::CLSC2* lsc = flow ? flow->LSCGet(r.channel) : nullptr;
    if (!lsc) return;
    const uint32_t mode = r.dmaCropVerticalOff ? 1 : 0;
    lsc->LensShadingModeSet(mode, true);
    if (mBayerProc) mBayerProc->LensShadingModeSet(r.channel, mode);
}

int CDSControllerRilo::SecondaryStatPipeConfig(sDSCChannelInfo* info) {
    constexpr uint16_t kSlinEntries = 257;
    constexpr uint32_t kSlinKnee = 13, kSlinStep = 256;
    if (!info) return -1;
    const uint64_t ch = info->channel;
    const sDSCChannelInfoRilo* x = RiloChannel(ch);
    CAlgoControlFEStat* own = x ? x->algoFEStat : nullptr;
    const int init = FEStatPipeInit(ch, 0, own);
    CImageFlowRidez* flow = RiloFlow();
    if (info->dualStatBinding) {
        if (flow) flow->DualStatBindingReset(ch), flow->BindFEStatPrimary(ch);
        info->dualStatBinding = 0;
    }
    if (!info->secondaryStatAF) {
        if (flow) flow->BindFEStatSecondary(ch, false, false);
        return init;
    }
    const bool linearise = info->secondaryStatLinearise != 0;
    if (flow) flow->BindFEStatSecondary(ch, true, linearise);
    const uint64_t p = ch == 0 ? 1 : 0;
    sDSCChannelInfo* partner = Channel(p);
    const sDSCChannelInfoRilo* px = RiloChannel(p);
    CAlgoControlFEStat* theirs = px ? px->algoFEStat : nullptr;
    FEStatPipeInit(p, 0, theirs);
    StatWindowsSet(ch, 0, theirs);
    if (partner) partner->dualStatBinding = 1;
    uint32_t mode = 0;
    int result = own ? own->ModeGet(&mode) : -1;
    if (result == 0) result = theirs ? theirs->ModeSet(mode, true) : -1;
    if (linearise && theirs) {
        uint32_t table[kSlinEntries];
        for (uint32_t i = 0; i < kSlinEntries; ++i) table[i] = i > kSlinKnee ? kSlinStep * (i - kSlinKnee) : 0;
        theirs->SlinMemSet(table, kSlinEntries, 0);
    }
    return result;
}
