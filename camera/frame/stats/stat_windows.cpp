/*
 * Turns requests in input pixels into AF and AWB windows of the statistics domain and programs
 * them. ConfigAFWindow and ConfigAWBWindow check the index, let the matching Place function
 * compute the window, then write it to the driver and the header, either of which may be null.
 * Both Place functions go through Frame, so the request's coordinates and the frame size they are
 * held against come from the same crop.
 */
#include "camera/frame/stats/stat_windows.h"

#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/foundation/records/stats_header.h"

namespace festat {

namespace {

constexpr uint32_t kMinEdge = 8, kAFLeft = 12, kAFRight = 24, kAFTop = 4, kAFBottom = 8, kAFRightRoom = 12,
                   kAFBottomRoom = 58;

// A crop as large as the input counts as none, whatever its x and y.
bool CropActive(const sStatCmdState& s) {
    return s.crop.width && s.crop.height && (s.crop.width != s.inputW || s.crop.height != s.inputH);
}

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The frame and the request the rules work on: crop-relative when a crop
// is active.
void Frame(const sStatCmdState& s, sBTRect& r, uint32_t& W, uint32_t& H) {
    if (CropActive(s)) {
        r = AdjustWindowForPreISPCrop(s, r);
        W = s.crop.width, H = s.crop.height;
    } else {
        W = s.inputW, H = s.inputH;
    }
}

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }
// Rounds a scaled size up to a multiple of 4 (101 to 104), whereas the origins are rounded down by
// their 0xFFFC mask (103 to 100).
uint32_t Sized(const sStatCmdState& s, uint32_t v, bool x) {
    return ((x ? ToStatX(s, v) : ToStatY(s, v)) + 3) & 0x1FFFC;
}

}  // namespace

sBTRect AdjustWindowForPreISPCrop(const sStatCmdState& s, const sBTRect& in) {
    // Signed 64-bit differences let a request that starts left of the crop go negative and clamp
    // instead of wrapping: with crop x 100 and width 1000, a request at 50 of width 200 gives x 0,
    // end 150, width 150.
    const int64_t cx = s.crop.x, cy = s.crop.y, cw = s.crop.width, ch = s.crop.height;
    const int64_t x = Clamp(int64_t{in.x} - cx, 0, cw - kMinEdge), y = Clamp(int64_t{in.y} - cy, 0, ch - kMinEdge);
    const int64_t ex = Clamp(int64_t{in.x} + in.width - cx, kMinEdge, cw),
                  ey = Clamp(int64_t{in.y} + in.height - cy, kMinEdge, ch);
    // A crop under 8 pixels makes the upper limit of x or y negative, so Clamp can return a value
    // below 0.
    const int64_t ox = x < 0 ? 0 : x, oy = y < 0 ? 0 : y;
    return {static_cast<uint32_t>(ox), static_cast<uint32_t>(oy), static_cast<uint32_t>(ex > ox ? ex - ox : 0),
            static_cast<uint32_t>(ey > oy ? ey - oy : 0)};
}

// The windows' limits are unsigned minimums: a frame smaller than its
// margins leaves the requested size, which the per-frame validation then
// holds inside the frame.
sStatWindow AFWindowPlace(const sStatCmdState& s, const sBTRect& request) {
    sBTRect r = request;
    uint32_t W, H;
    Frame(s, r, W, H);
    uint32_t x = ToStatX(s, r.x) & 0xFFFC;
    const uint32_t y0 = ToStatY(s, r.y) & 0xFFFC, wt = ToStatX(s, W), ht = ToStatY(s, H);
    // Both side margins come off before x is raised to 12: with wt 640, a full-width request at 0
    // gets width 616, then x 12, which leaves 12 on the right.
    const uint32_t width = Min(wt - x - kAFRight, Sized(s, r.width, true));
    const uint32_t height = Min(ht - y0 - kAFBottom, Sized(s, r.height, false));
    if (x <= kAFLeft) x = kAFLeft;
    uint32_t y = y0 ? y0 : kAFTop;
    if (W && H) {
        x = Min(x, (wt - width - kAFRightRoom) & ~3u);
        y = Min(y, (ht - height - kAFBottomRoom) & ~3u);
    }
    return {x, y, width, height, true};
}

sStatWindow AWBWindowPlace(const sStatCmdState& s, const sBTRect& request) {
    sBTRect r = request;
    uint32_t W, H;
    Frame(s, r, W, H);
    const uint32_t x0 = ToStatX(s, r.x) & 0xFFFC, y0 = ToStatY(s, r.y) & 0xFFFC, wt = ToStatX(s, W), ht = ToStatY(s, H);
    const uint32_t tall = Min(r.height, s.crop.height * 9 / 10);
    const uint32_t width = Min(wt - x0, Sized(s, r.width, true)), height = Min(ht - y0, Sized(s, tall, false));
    if (!width || !height) return {0, 0, 0, 0, false};
    uint32_t x = x0, y = y0;
    if (W && H) x = Min(x, (wt - width) & ~3u), y = Min(y0, (ht - height) & ~3u);
    return {x, y, width, height, true};
}

int ConfigAFWindow(sStatCmdState& s, uint32_t i, const sBTRect& r) {
    if (i >= kAFWindows) return -1;
    const sStatWindow w = AFWindowPlace(s, r);
    if (s.drv)
        s.drv->AFWindowCongfig(i, w.x & 0xFFFF, w.y & 0xFFFF, (w.x + w.width) & 0xFFFF, (w.y + w.height) & 0xFFFF);
    if (s.header) {
        s.header->u32(stathdr::kAFWindowSize + 4 * i, (w.width & 0xFFFF) << 16 | (w.height & 0xFFFF));
        s.header->u32(stathdr::kAFWindowX + 4 * i, w.x);
        s.header->u32(stathdr::kAFWindowY + 4 * i, w.y);
    }
    return 0;
}

int ConfigAWBWindow(sStatCmdState& s, uint32_t i, const sBTRect& r) {
    if (i >= kAEAWBWindows) return -1;
    const sStatWindow w = AWBWindowPlace(s, r);
    // An empty window still returns 0 and leaves the driver and header as they were.
    if (!w.placed) return 0;
    if (s.drv) {
        s.drv->AWBAEWindowCongfig(i, w.x, w.y, w.x + w.width, w.y + w.height);
        s.drv->AWBAECongfig(i, true);
    }
    if (s.header) s.header->u32(stathdr::kAWBWindowSize + 4 * i, (w.width & 0xFFFF) << 16 | (w.height & 0xFFFF));
    return 0;
}

bool FaceAFState(bool on, float size, bool highFrameRate) {
    const float off = highFrameRate ? 582.0f : 164.0f, up = highFrameRate ? 614.0f : 189.0f;
    // A NaN size fails both comparisons and so keeps the state too.
    if (size <= off) return false;
    if (size >= up) return true;
    return on;
}

uint16_t FloatingWindowOf(uint16_t mask) {
    // Scanning up from bit 0 makes the lowest bit win: 0x28 gives 3.
    for (uint16_t i = 0; i < kAFWindows; ++i)
        if (mask >> i & 1) return i;
    return kNoWindow;
}

}  // namespace festat
