/*
 * Maps rectangles from input coordinates to decimated, 4-aligned windows, programs them through
 * the driver and records them in the statistics header. One rule serves AF windows and another AWB
 * windows; the update, floating, face, bracket and restore paths go through these and then add
 * enables and header fields. The header is also working memory: the face and steering paths read
 * window words back from it, so the window must be configured before they run. The same paths move
 * the dense AF tiles. State kept in the unit, such as faceAfApplied, faceAfReadBack, denseAfOnFace
 * and restorePending, carries decisions from one call to the next.
 */
#include "camera/frame/blocksetup/algo_stat_windows.h"

#include <string.h>

#include <initializer_list>

#include "camera/frame/blocksetup/ridez_dense_af.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/foundation/records/stats_header.h"

namespace statwin {
namespace {

// Marks that no AF window is assigned to the face or to the floating window.
constexpr uint16_t kNone = 0xFFFF;
// Decimated pixels. Left and top are the smallest starts; right and bottom stay free when a start
// is pulled back.
constexpr uint32_t kLeftMargin = 12, kTopMargin = 4, kRightMargin = 12, kBottomMargin = 58;
// Taken off the room right of and below the start when the size is limited. A full-width window
// shows why 24: start 0 gives a width of at most frame - 24, the start then moves to 12, and the
// end lands 12 short of the frame.
constexpr uint32_t kWidthTaken = 24, kHeightTaken = 8;
// The window layout that makes windows 0 and 15 steer the dense AF tiles.
constexpr uint32_t kLayoutSteering = 120;
// Header places of the face and floating AF fields and the dense-AF boxes.
constexpr uint32_t kFaceIndex = 250, kFaceSize = 252, kFloatingIndex = 256, kFloatingSize = 260, kFaceX = 272,
                   kFaceY = 274, kFaceWindowX = 276, kFaceWindowY = 278, kFaceWindowSize = 280;
// Byte offsets 16 apart, so the four words Box writes for one fill the space up to the next.
constexpr uint32_t kCentralRegion = 16420, kFaceWindowBox = 16436, kUnionBox = 16452;

uint32_t MinU(uint32_t a, uint32_t b) { return a < b ? a : b; }
uint32_t Align4(uint32_t v) { return v & ~3u; }

// The crop's size while a crop is active, because PreIspCropAdjusted then gives positions relative
// to that crop and the limits must use the same origin.
uint32_t FrameW(const sAlgoControlStatUnit& u) { return statgeo::CropActive(u) ? u.crop.width : u.inputWidth; }
uint32_t FrameH(const sAlgoControlStatUnit& u) { return statgeo::CropActive(u) ? u.crop.height : u.inputHeight; }

// The rule's start: arithmetic shift, aligned down to 4.
uint32_t Start(uint32_t at, uint8_t shift) { return Align4(static_cast<uint32_t>(static_cast<int32_t>(at) >> shift)); }
// A decimated size rounded up to 4.
uint32_t Size4(uint32_t size, uint8_t shift) { return Align4((size >> shift) + 3); }

void Box(_FE_3A_Stats_Ridez* h, uint32_t at, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    if (!h) return;
    const uint32_t v[4] = {x0, y0, x1, y1};
    for (uint32_t i = 0; i < 4; ++i) h->u32(at + 4 * i, v[i]);
}
// The first word is 1 while dense tiles are placed; DenseOff clears it with the rest. `face` tells
// that a face window set the tiles' bottom, `both` that windows 0 and 15 steer them.
void DenseWords(_FE_3A_Stats_Ridez* h, uint32_t face, uint32_t both) {
    if (!h) return;
    const uint32_t v[4] = {1, face, both, 0};
    for (uint32_t i = 0; i < 4; ++i) h->u32(stathdr::kDenseAFWords + 4 * i, v[i]);
}
// The AF tile enables and the dense-AF words cleared.
void DenseOff(_FE_3A_Stats_Ridez* h) {
    if (!h) return;
    h->u32(stathdr::kDenseAFTiles, 0);
    for (uint32_t i = 0; i < 4; ++i) h->u32(stathdr::kDenseAFWords + 4 * i, 0);
}
// Dense tiles exist for channels 0 and 1 only, and denseAfOff turns them off there too.
bool DenseAllowed(const sUnit& t) { return t.channel <= 1 && !t.u.denseAfOff; }

sRegion Corners(const sBTRect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

// Dense AF over the AF tile region, bottom at `bottom` (0: its centre
// half's), its centre half recorded.
bool DenseOverTiles(sUnit& t, uint32_t bottom = 0) {
    // `bottom` can only extend the tiles. With tiles at y 100 and height 400 the centre half spans
    // 200 to 400: a bottom of 450 is used, while 300 falls back to 400. An empty region 15 returns
    // false with nothing changed.
    sBTRect tiles{};
    if (!AdjustedPreISPCropInput(t.u, tiles)) return false;
    const sRegion c = CentreRegion(tiles);
    denseaf::ConfigDenseAFTile(t, Corners(tiles), bottom > c.y1 ? bottom : c.y1);
    Box(t.h, kCentralRegion, c.x0, c.y0, c.x1, c.y1);
    return true;
}

}  // namespace

// Example without a crop: frame 1920x1080, both shifts 1, given (1800, 900, 200, 100). The
// decimated frame is 960x540 and the start (900, 448). The width is the smaller of 960 - 900 - 24
// = 36 and 100, the height the smaller of 84 and 52. The bottom margin then pulls y up to 428,
// since 540 - 52 - 58 = 430 aligns down to that. The result is (900, 428, 36, 52).
sBTRect AfWindowRule(const sAlgoControlStatUnit& u, const sBTRect& given) {
    const sBTRect r = statgeo::PreIspCropAdjusted(u, given);
    const uint32_t fw = FrameW(u), fh = FrameH(u), fwd = fw >> u.shiftX, fhd = fh >> u.shiftY;
    const uint32_t x0 = Start(r.x, u.shiftX), y0 = Start(r.y, u.shiftY);
    const uint32_t w = MinU(fwd - x0 - kWidthTaken, Size4(r.width, u.shiftX));
    const uint32_t h = MinU(fhd - y0 - kHeightTaken, Size4(r.height, u.shiftY));
    // Testing y0 for zero is enough: starts are multiples of 4, so a nonzero one already meets the
    // top margin of 4. The left margin of 12 needs the comparison.
    uint32_t x = x0 > kLeftMargin ? x0 : kLeftMargin, y = y0 ? y0 : kTopMargin;
    // With no frame size there is no far edge to hold the window against, so the start stays as it
    // is.
    if (fw && fh) {
        x = MinU(x, Align4(fwd - w - kRightMargin));
        y = MinU(y, Align4(fhd - h - kBottomMargin));
    }
    return {x, y, w, h};
}

// Leaves the window's enable alone in both driver and header; callers that switch windows set it
// after this call.
void ConfigAFWindow(sUnit& t, uint32_t index, const sBTRect& r) {
    if (index >= sAlgoControlStatUnit::kAfWindows) return;
    const sBTRect w = AfWindowRule(t.u, r);
    // The driver takes start and end corners, while the header below takes start and size.
    if (t.drv)
        t.drv->AFWindowCongfig(index, w.x & 0xFFFF, w.y & 0xFFFF, (w.x + w.width) & 0xFFFF, (w.y + w.height) & 0xFFFF);
    if (!t.h) return;
    // Width sits in the upper half and height in the lower: 100 by 52 is stored as 0x00640034.
    // SteerByWindows and ConfigAFWindow4FD unpack this word again.
    t.h->u32(stathdr::kAFWindowSize + 4 * index, w.width << 16 | (w.height & 0xFFFF));
    t.h->u32(stathdr::kAFWindowX + 4 * index, w.x);
    t.h->u32(stathdr::kAFWindowY + 4 * index, w.y);
}

// Unlike the AF rule this one has no margins, so a window may touch the frame's edges. It also
// enables the window in the driver, and the header receives the size but no position.
void ConfigAWBWindow(sUnit& t, uint32_t index, const sBTRect& given) {
    if (index >= sAlgoControlStatUnit::kAeAwbWindows) return;
    const sAlgoControlStatUnit& u = t.u;
    const sBTRect r = statgeo::PreIspCropAdjusted(u, given);
    const uint32_t fw = FrameW(u), fh = FrameH(u), fwd = fw >> u.shiftX, fhd = fh >> u.shiftY;
    uint32_t x = Start(r.x, u.shiftX), y = Start(r.y, u.shiftY);
    const uint32_t w = MinU(fwd - x, Size4(r.width, u.shiftX)), h = MinU(fhd - y, Size4(r.height, u.shiftY));
    if (fw && fh) x = MinU(x, Align4(fwd - w)), y = MinU(y, Align4(fhd - h));
    // A window left without width or height changes nothing; the one programmed before stays in
    // force.
    if (!w || !h) return;
    if (t.drv) t.drv->AWBAEWindowCongfig(index, x, y, x + w, y + h), t.drv->AWBAECongfig(index, true);
    if (t.h) t.h->u32(stathdr::kAWBWindowSize + 4 * index, w << 16 | (h & 0xFFFF));
}

// The rule has aligned and limited the window by then, so the result can differ from the rectangle
// that was given.
sBTRect AfWindowRead(const sUnit& t, uint32_t index) {
    sBTRect r{};
    if (t.drv) t.drv->AFWindowGet(index, &r);
    return statgeo::BackConvert(t.u, r);
}

bool AdjustedPreISPCropInput(const sAlgoControlStatUnit& u, sBTRect& out) {
    const sBTRect& r = u.region[15];
    if (!r.width || !r.height) return false;
    const ridez::sRoiRegion in = denseaf::StatsInput(u);
    out = {static_cast<uint32_t>(in.sx), static_cast<uint32_t>(in.sy), static_cast<uint32_t>(in.ex - in.sx),
           static_cast<uint32_t>(in.ey - in.sy)};
    return true;
}

// The end is built on the truncated start. For x 101 and width 51 the start is 113.75, cut to 113,
// and the end 113 + 25.5, cut to 138; from the uncut start it would be 139.
sRegion CentreRegion(const sBTRect& r) {
    const float w = static_cast<float>(r.width), h = static_cast<float>(r.height);
    const uint32_t x0 = static_cast<uint32_t>(static_cast<float>(r.x) + w * 0.25f);
    const uint32_t y0 = static_cast<uint32_t>(static_cast<float>(r.y) + h * 0.25f);
    return {x0, y0, static_cast<uint32_t>(static_cast<float>(x0) + w * 0.5f),
            static_cast<uint32_t>(static_cast<float>(y0) + h * 0.5f)};
}

// When dense AF is not allowed, the header words are cleared and the driver gets its tile output
// and integral settings instead of a placement.
void AFTilePlacement(sUnit& t, const sRegion& region) {
    if (!DenseAllowed(t)) {
        DenseOff(t.h);
        if (t.drv) t.drv->AFTileOutSelectSet(3), t.drv->AFTileIntegralModeSet(3, true);
        return;
    }
    const sRegion c = CentreRegion({region.x0, region.y0, region.x1 - region.x0, region.y1 - region.y0});
    denseaf::ConfigDenseAFTile(t, region, c.y1);
    Box(t.h, kCentralRegion, c.x0, c.y0, c.x1, c.y1);
    // Withdraws the face and steering marks an earlier placement may have left in the header.
    DenseWords(t.h, 0, 0);
}

namespace {

// Windows 0 and 15 of the steering layout: the tiles reach down to the
// lower of the two windows' bottoms, and their union box is recorded.
void SteerByWindows(sUnit& t) {
    // The window positions come from the header, so without one there is nothing to steer by, and
    // both windows must have been configured before.
    if (!t.h) return;
    const _FE_3A_Stats_Ridez& h = *t.h;
    // 60 is 4 * 15, the place of window 15 in the per-window word arrays.
    const uint32_t size15 = h.u32(stathdr::kAFWindowSize + 60);
    const uint32_t l = h.u32(stathdr::kAFWindowX), top = h.u32(stathdr::kAFWindowY);
    const uint32_t r = h.u32(stathdr::kAFWindowX + 60) + (size15 >> 16);
    const uint32_t b = h.u32(stathdr::kAFWindowY + 60) + (size15 & 0xFFFF);
    // Left and top come from window 0, right and bottom from window 15. If window 15 does not end
    // beyond window 0's start, the pair spans nothing and the present placement stays.
    if (l >= r || top >= b) return;
    sBTRect tiles{};
    // The result needs no test here: the caller has already found region 15 non-empty.
    AdjustedPreISPCropInput(t.u, tiles);
    const sRegion c = CentreRegion(tiles);
    // Tiles already reach the centre half's bottom, so they are placed again only when window 15
    // ends lower. The box and the flag below are written either way.
    if (c.y1 < b) {
        denseaf::ConfigDenseAFTile(t, Corners(tiles), b);
        Box(t.h, kCentralRegion, c.x0, c.y0, c.x1, c.y1);
    }
    Box(t.h, kUnionBox, l, top, r, b);
    DenseWords(t.h, 0, 1);
}

}  // namespace

void UpdateAFWindow(sUnit& t, const sBTRect& r, uint32_t index) {
    if (index >= sAlgoControlStatUnit::kAfWindows) return;
    sAlgoControlStatUnit& u = t.u;
    // Must be taken before the window is programmed, because faceAfReadBack is overwritten further
    // down. Equal rectangles mean that no face window is in force.
    const bool faceFollowsReadBack = memcmp(&u.faceAfApplied, &u.faceAfReadBack, sizeof(sBTRect)) == 0;
    u.afTable[index] = r;
    ConfigAFWindow(t, index, r);
    sBTRect tiles{};
    const bool haveTiles = AdjustedPreISPCropInput(u, tiles);
    if (!DenseAllowed(t)) {
        DenseOff(t.h);
    } else if (index == 0 && haveTiles) {
        // An update of window 0 puts the tiles back to their plain placement and drops the
        // steering mark. For steering to hold, window 15 has to be updated after window 0.
        DenseOverTiles(t);
        DenseWords(t.h, 0, 0);
    } else if (index == 15 && r.width && r.height && u.afLayout == kLayoutSteering && haveTiles) {
        SteerByWindows(t);
    }
    if (u.faceAfIndex != kNone && index == u.faceAfIndex) {
        u.faceAfReadBack = AfWindowRead(t, index);
        // While a face window is in force, faceAfApplied is kept and only the rectangle to return
        // to is renewed. Otherwise both move together, so ConfigAFWindow4FD goes on seeing them as
        // equal.
        if (faceFollowsReadBack) u.faceAfApplied = u.faceAfReadBack;
    }
    if (u.floatingIndex != kNone && index == u.floatingIndex) {
        u.floatingReadBack = AfWindowRead(t, index);
        u.floating = u.floatingReadBack;
    }
}

// An empty rectangle still passes through the window rule but leaves the window disabled. Without
// a usable index the header is marked as having no floating window.
void ConfigAF4Floating(sUnit& t, const sBTRect& r) {
    const uint16_t i = t.u.floatingIndex;
    if (i == kNone || i >= sAlgoControlStatUnit::kAfWindows) {
        if (t.h) t.h->u16(kFloatingIndex, kNone), t.h->u32(kFloatingSize, 0);
        return;
    }
    ConfigAFWindow(t, i, r);
    const bool on = r.width && r.height;
    if (t.drv) t.drv->AFCongfig(i, on);
    if (!t.h) return;
    t.h->u16(kFloatingIndex, i);
    // This is the requested size decimated, before alignment and limits; the size really
    // programmed is in the window's own header word.
    t.h->u32(kFloatingSize, (r.width >> t.u.shiftX) << 16 | ((r.height >> t.u.shiftY) & 0xFFFF));
    t.h->u8(stathdr::kAFWindowEnable + i, on ? 1 : 0);
}

// Programs faceAfApplied, records face and window in the header, then decides whether the dense
// tiles follow the face.
void ConfigAFWindow4FD(sUnit& t) {
    sAlgoControlStatUnit& u = t.u;
    const uint16_t i = u.faceAfIndex;
    _FE_3A_Stats_Ridez* h = t.h;
    if (i == kNone || i >= sAlgoControlStatUnit::kAfWindows) {
        if (h) {
            h->u16(kFaceIndex, kNone), h->u32(kFaceSize, 0), h->u32(kFaceWindowSize, 0);
            for (uint32_t at : {kFaceX, kFaceY, kFaceWindowX, kFaceWindowY}) h->u16(at, 0);
        }
        u.denseAfOnFace = 0;
        return;
    }
    ConfigAFWindow(t, i, u.faceAfApplied);
    // These stay zero without a header, and the tiles then do not follow the face window.
    uint32_t wx = 0, wy = 0, wsize = 0;
    if (h) {
        const uint32_t face = static_cast<uint32_t>(u.faceRect[2] >> u.shiftX) << 16 |
                              (static_cast<uint32_t>(u.faceRect[3] >> u.shiftY) & 0xFFFF);
        wsize = h->u32(stathdr::kAFWindowSize + 4 * i);
        wx = h->u32(stathdr::kAFWindowX + 4 * i), wy = h->u32(stathdr::kAFWindowY + 4 * i);
        h->u16(kFaceIndex, i), h->u32(kFaceSize, face);
        h->u16(kFaceX, static_cast<uint16_t>(u.faceRect[0] >> u.shiftX));
        h->u16(kFaceY, static_cast<uint16_t>(u.faceRect[1] >> u.shiftY));
        // A face of zero decimated size also records a zero window size, even though the window
        // itself is programmed.
        h->u32(kFaceWindowSize, face ? wsize : 0);
        h->u16(kFaceWindowX, static_cast<uint16_t>(wx)), h->u16(kFaceWindowY, static_cast<uint16_t>(wy));
    }
    if (!DenseAllowed(t)) {
        u.denseAfOnFace = 0;
        DenseOff(h);
        return;
    }
    const uint32_t ww = wsize >> 16, wh = wsize & 0xFFFF;
    if (memcmp(&u.faceAfApplied, &u.faceAfReadBack, sizeof(sBTRect)) != 0) {
        // A face window is in force: the tiles reach down to its bottom.
        if (ww && wh && DenseOverTiles(t, wy + wh)) {
            Box(h, kFaceWindowBox, wx, wy, wx + ww, wy + wh);
            u.denseAfOnFace = 1;
        }
        // If the tiles could not be placed, the flag still holds the value from the earlier call.
        DenseWords(h, u.denseAfOnFace, 0);
    } else if (u.denseAfOnFace) {
        // Runs once when the face window ends: the tiles go back to their plain placement and
        // clearing the flag keeps later calls from repeating it.
        DenseOverTiles(t);
        DenseWords(h, 0, 0);
        u.denseAfOnFace = 0;
    }
}

void ConfigAWBWindow4FD(sUnit& t) {
    const uint32_t* f = t.u.awbFace;
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t index = festat::kAwbFaceWindows[k];
        if (f[2] && f[3]) {
            const sBTRect r = festat::AwbFaceWindow(f, k);
            // A scaled window that comes out empty leaves the one from before in place.
            if (r.width && r.height) ConfigAWBWindow(t, index, r);
            continue;
        }
        constexpr uint32_t kParked = festat::kAwbParked;
        // Without a face the window is switched off first and then moved to the parked corners.
        if (t.drv) t.drv->AWBAECongfig(index, false), t.drv->AWBAEWindowCongfig(index, 0, 0, kParked, kParked);
        if (t.h) t.h->u32(stathdr::kAWBWindowSize + 4 * index, 0);
    }
}

void RestoreAFStatWindows(sUnit& t) {
    for (uint32_t i = 0; i < sAlgoControlStatUnit::kAfWindows; ++i) {
        const sAlgoControlStatUnit::sSavedAf& s = t.u.savedAf[i];
        ConfigAFWindow(t, i, s.rect);
        // Has to follow ConfigAFWindow, which has just written the saved window's size to the same
        // word. A disabled window is recorded with size 0.
        if (!s.enable && t.h) t.h->u32(stathdr::kAFWindowSize + 4 * i, 0);
        if (t.drv) t.drv->AFCongfig(i, s.enable != 0);
        if (t.h) t.h->u8(stathdr::kAFWindowEnable + i, s.enable ? 1 : 0);
    }
}

void ConfigAFWindow4BracketCapture(sUnit& t, const sBracketFrame& f) {
    sAlgoControlStatUnit& u = t.u;
    constexpr uint32_t n = sAlgoControlStatUnit::kAfWindows;
    // Saving comes before the bracket slots are applied; the other way round the bracket's own
    // windows would be saved.
    if (f.saveWindows)
        for (uint32_t i = 0; i < n; ++i)
            u.savedAf[i] = {static_cast<uint8_t>(t.h && t.h->u8(stathdr::kAFWindowEnable + i) ? 1 : 0),
                            AfWindowRead(t, i)};
    // A pending restore takes precedence over bracketWindows, and it empties the slots so that the
    // next capture starts without old windows.
    if (u.restorePending) {
        memset(u.bracket, 0, sizeof u.bracket);
        u.restorePending = 0;
        RestoreAFStatWindows(t);
        u.bracketConfigured = 0;
    } else if (f.bracketWindows) {
        static constexpr sBTRect kZero{};
        for (uint32_t i = 0; i < n; ++i) {
            // A slot counts as used as soon as one of its four fields is nonzero.
            const bool on = memcmp(&u.bracket[i], &kZero, sizeof kZero) != 0;
            ConfigAFWindow(t, i, u.bracket[i]);
            if (!on && t.h) t.h->u32(stathdr::kAFWindowSize + 4 * i, 0);
            if (t.drv) t.drv->AFCongfig(i, on);
            if (t.h) t.h->u8(stathdr::kAFWindowEnable + i, on ? 1 : 0);
        }
    }
    // Raised after the slots are applied, so the last bracket frame keeps its windows and the
    // following call restores the saved ones.
    if (f.bracketWindows && f.lastBracket && f.lastPassAndStep) u.restorePending = 1;
}

sBTRect FindCommonRect(const sBTRect& a, const sBTRect& b) {
    // Starts compare signed, ends unsigned.
    sBTRect out = a;
    if (static_cast<int32_t>(b.x) > static_cast<int32_t>(out.x)) out.x = b.x;
    if (b.x + b.width < out.x + out.width) out.width = b.x + b.width - out.x;
    if (static_cast<int32_t>(b.y) > static_cast<int32_t>(out.y)) out.y = b.y;
    if (b.y + b.height < out.y + out.height) out.height = b.y + b.height - out.y;
    return out;
}

}  // namespace statwin
