// The registered maps and tables as a mosaic of tiles in the middle band
// of the frame: the cell size grows or shrinks by a tenth until every tile
// fits, each tile is drawn with its name below it, and a slot not
// refreshed for five seconds is dropped.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/frame/overlay/overlay_draw.h"
#include "camera/frame/overlay/overlay_service.h"

namespace {

// Lays registered grids of cells and one-dimensional tables out as tiles and draws them inside the
// middle of the display area. MapsAndTables drops stale slots, rehearses the flow of tiles, left
// to right and wrapping into rows, to settle one picture height, and then draws maps before tables
// along the same flow. The two tile-width functions serve both the rehearsal and the drawing, so a
// change to either moves both. The slots are shared with the service: expiry clears their data
// pointer, and a table's running maximum is kept in its slot between frames.
int Max(int a, int b) { return a > b ? a : b; }
int Min(int a, int b) { return a < b ? a : b; }
// Rounds down to a multiple of two, negatives included: 7 gives 6 and -3 gives -4. A chroma sample
// covers two pixels each way, so even edges keep neighbouring cells from sharing one.
int Even(int v) { return v & ~1; }
int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The index counts elements, not bytes. For the RGB types an element is one colour component, so
// the caller steps by three per cell and adds 1 and 2 for G and B.
float Value(const void* data, eDebugOverlay_genType t, int64_t i) {
    switch (t) {
        case eDebugOverlay_genU8: return static_cast<const uint8_t*>(data)[i];
        case eDebugOverlay_genU16: return static_cast<const uint16_t*>(data)[i];
        case eDebugOverlay_genU32: return static_cast<float>(static_cast<const uint32_t*>(data)[i]);
        case eDebugOverlay_genS8: return static_cast<const int8_t*>(data)[i];
        case eDebugOverlay_genS16: return static_cast<const int16_t*>(data)[i];
        case eDebugOverlay_genS32: return static_cast<float>(static_cast<const int32_t*>(data)[i]);
        case eDebugOverlay_genFloat: return static_cast<const float*>(data)[i];
        case eDebugOverlay_genDouble: return static_cast<float>(static_cast<const double*>(data)[i]);
        case eDebugOverlay_genRGBFloat: return static_cast<const float*>(data)[i];
        case eDebugOverlay_genRGB8: return static_cast<const uint8_t*>(data)[i];
    }
    return 0.0f;
}

bool Signed(eDebugOverlay_genType t) {
    return t == eDebugOverlay_genS8 || t == eDebugOverlay_genS16 || t == eDebugOverlay_genS32 ||
           t == eDebugOverlay_genFloat || t == eDebugOverlay_genDouble;
}
bool Rgb(eDebugOverlay_genType t) { return t == eDebugOverlay_genRGBFloat || t == eDebugOverlay_genRGB8; }

_eColor MapLabel(eDebugOverlay_genType t) {
    static constexpr _eColor k[] = {eColor_Red1, eColor_Red2, eColor_Red4,    eColor_Red1, eColor_Red2,
                                    eColor_Red4, eColor_Red4, eColor_Orange4, eColor_Red4, eColor_Red1};
    return k[t];
}
_eColor LutLabel(eDebugOverlay_genType t) {
    // Eight entries against the maps' ten: the RGB types have no colour here, and the table loop
    // rejects them before it looks one up.
    static constexpr _eColor k[] = {eColor_Azure3, eColor_Azure4, eColor_Pink2,  eColor_Azure1,
                                    eColor_Azure2, eColor_Azure4, eColor_Azure4, eColor_Pink4};
    return k[t];
}

// `c` is the height of a picture and `P` the distance between rows, which adds 8 * t for the name
// below: c = 100 with text scale t = 2 gives P = 116.
struct sLayout {
    int top, bottom, left, right, t, cmax, c, P;
};

// The wider of picture and name, with two spare columns as the gap to the next tile. For c = 100,
// 12 rows and 16 columns the cell is 8 pixels and the picture takes 18 * 8 = 144; a four-letter
// name at t = 2 needs only 48. A null name counts as empty.
int MapTileWidth(const sOverlayMapSlot& s, int c, int t, bool rgbRule) {
    const int n = static_cast<int>(strlen(s.name ? s.name : ""));
    const int rows = Max(1, s.rows);
    if (rgbRule) return Max((s.columns + 2) * (c / rows), (28 * n + 28) / 2);
    return Max((s.columns + 2) * Max(2, Even(c / rows)), 6 * t * n);
}
int LutTileWidth(const sOverlayLutSlot& s, int c, int t) {
    const int n = static_cast<int>(strlen(s.name ? s.name : ""));
    // One cell per entry, never under two pixels, so a long table is wide whatever the height: 256
    // entries at c = 200 give 258 * 2 = 516.
    return Max((s.length + 2) * Max(2, Even(c / Max(1, s.length))), 6 * t * n);
}

}  // namespace

void COverlayService::MapsAndTables(unsigned long, sOverlayChannelData& r, const sFrame& f, int y) {
    const int H = f.H, W = f.W;
    sLayout l{};
    l.t = H < 64 ? 1 : 2;
    l.top = Max(2, Even(Max(y, f.Y0 + H / 10)));
    l.bottom = Max(2, Even(f.Y0 + 9 * H / 10));
    l.left = Max(2, Even(f.X0 + W / 10));
    l.right = Max(2, Even(f.X0 + 9 * W / 10));
    const int m = r.slotCount;
    const int q = m >= 8 ? m / 4 + 1 : 2;
    int c0 = (l.bottom - l.top) / q;
    // For H = 1080, Y0 = 0 and two rows the band of 864 gives 432, which is cut to 270; less 16
    // for the name that leaves c = 254, under the cmax of 256.
    c0 = Max(c0, H / 12), c0 = Min(c0, H / 4), c0 = Max(2, Even(c0));
    l.cmax = H > 7 ? Min(256, Even(H / 4)) : 2;
    l.c = Max(2, Min(l.cmax, c0 - 8 * l.t));

    // Expiry first: a dropped slot takes no place.
    const bool clock = CSystemConfigurator::instance && CConfigDrv::instance;
    const uint64_t now = clock ? IspTimeCodeGet() : 0;
    // The distance is taken whichever way round is positive, so a stamp slightly ahead of `now`
    // gives a small age and not a huge unsigned one. Without a clock each slot has age 0 and
    // nothing expires.
    auto age = [&](uint64_t registered) -> uint64_t {
        if (!clock) return 0;
        const uint64_t d = registered > now ? registered - now : now - registered;
        return ClockToMicroSecondConvert(static_cast<uint32_t>(d));
    };
    // Only the pointer is cleared, the data itself is not freed. The count stops at zero and is
    // what DisplayAllInYUV tests before calling here again.
    for (sOverlayMapSlot& s : r.maps)
        if (s.data && age(s.registered) > kSlotLifeUs)
            s.data = nullptr, r.slotCount = r.slotCount ? r.slotCount - 1 : 0;
    for (sOverlayLutSlot& s : r.luts)
        if (s.data && age(s.registered) > kSlotLifeUs)
            s.data = nullptr, r.slotCount = r.slotCount ? r.slotCount - 1 : 0;

    // Fitting: every map measured with the scalar rule.
    for (int pass = 0; pass < 64; ++pass) {
        const int P = l.c + 8 * l.t;
        int x = l.left, row = 0;
        bool fits = true;
        // Mirrors the wrapping of the drawing loops below without drawing; if the two drift apart,
        // the size settled here no longer describes the tiles. A row that touches the bottom
        // counts as not fitting.
        auto place = [&](int w) {
            if (x + w > l.right) x = l.left, ++row;
            if (l.top + row * P + P >= l.bottom) fits = false;
            x += w;
        };
        for (const sOverlayMapSlot& s : r.maps)
            if (s.data && s.rows) place(MapTileWidth(s, l.c, l.t, false));
        for (const sOverlayLutSlot& s : r.luts)
            if (s.data && s.length) place(LutTileWidth(s, l.c, l.t));
        if (!fits) {
            // One step back from the first size that fails ends the search. The smaller size is
            // not measured again, so the drawing loops keep their own checks against the bottom.
            l.c = static_cast<int>(l.c / 1.1);
            break;
        }
        // Truncation stalls the growth of small sizes, 9 * 1.1 = 9.9 gives 9 again, and then the
        // pass limit ends the loop.
        l.c = static_cast<int>(l.c * 1.1);
        if (!(static_cast<float>(l.c) < l.cmax / 1.1f)) break;
    }
    l.c = Max(2, l.c);
    l.P = l.c + 8 * l.t;
    int x = l.left, row = 0;
    const int stride = static_cast<int>(f.stride);
    auto label = [&](const char* name, int px, int base, const sOverlayYUV& col) {
        if (!name || px < 0 || px >= f.width || base < 0 || base >= f.height) return;
        drawString(name, px, base, f.luma, f.chroma, f.width, f.height, f.stride, col.y, col.u, col.v, f.semiPlanar,
                   f.packed, l.t, -1);
    };
    for (const sOverlayMapSlot& s : r.maps) {
        if (!s.data || !s.rows || s.type > eDebugOverlay_genRGB8 || s.type < 0) continue;
        const bool rgb = Rgb(s.type);
        const int w = MapTileWidth(s, l.c, l.t, rgb);
        if (x + w > l.right) x = l.left, ++row;
        const int Ty = l.top + row * l.P;
        if (!rgb && Ty + l.P >= l.bottom) continue;
        const int p = rgb ? l.c / Max(1, s.rows) : Max(2, Even(l.c / s.rows));
        const bool fresh = age(s.registered) < kFreshUs;
        // Auto scaling over all cells.
        float lo = 0.0f, hi = 0.0f;
        for (int rr = 0; rr < s.rows && !rgb; ++rr)
            for (int cc = 0; cc < s.columns; ++cc) {
                const float v = Value(s.data, s.type, static_cast<int64_t>(rr) * s.stride + cc);
                if ((rr == 0 && cc == 0) || v < lo) lo = v;
                if ((rr == 0 && cc == 0) || v > hi) hi = v;
            }
        // Maps without negatives stretch 0..hi over the ramp: hi = 1020 gives 0.25, so 510 lands
        // on 127. With negatives the range is symmetric and zero sits mid-ramp: for -50..200 the
        // scale is 255 / 400, the offset -200, and zero again lands on 127. A map of zeros keeps
        // scale 1 and avoids dividing by zero.
        float scale = 1.0f, offset = 0.0f;
        if (lo >= 0.0f) {
            scale = hi > 0.0f ? 255.0f / hi : 1.0f;
        } else {
            const float mm = fmaxf(fabsf(lo), fabsf(hi));
            offset = -mm, scale = mm > 0.0f ? 255.0f / (2 * mm) : 1.0f;
        }
        const uint8_t* grey = OverlayGreyRamp();
        const sOverlayYUV* jet = OverlayJetRamp();
        for (int rr = 0; rr < s.rows; ++rr)
            for (int cc = 0; cc < s.columns; ++cc) {
                sOverlayYUV col{235, 128, 128};
                if (rgb) {
                    const int64_t at = static_cast<int64_t>(rr) * s.stride + 3 * cc;
                    const float R = static_cast<float>(Clamp255(static_cast<int>(Value(s.data, s.type, at))));
                    const float G = static_cast<float>(Clamp255(static_cast<int>(Value(s.data, s.type, at + 1))));
                    const float B = static_cast<float>(Clamp255(static_cast<int>(Value(s.data, s.type, at + 2))));
                    // Limited-range BT.601 weights: full white gives 0.859 * 255 + 16 = 235.
                    col = {
                        static_cast<uint8_t>(Clamp255(static_cast<int>(0.257f * R + 0.504f * G + 0.098f * B + 16))),
                        static_cast<uint8_t>(Clamp255(static_cast<int>(-0.148f * R - 0.291f * G + 0.439f * B + 128))),
                        static_cast<uint8_t>(Clamp255(static_cast<int>(0.439f * R - 0.368f * G - 0.071f * B + 128)))};
                } else {
                    const float v = Value(s.data, s.type, static_cast<int64_t>(rr) * s.stride + cc);
                    const bool narrow = s.type == eDebugOverlay_genU8 || s.type == eDebugOverlay_genS8;
                    switch (s.mode) {
                        case eDebugOverlay_mapAutoGrey:
                            col = {grey[Clamp255(static_cast<int>(scale * (v - offset)))], 128, 128};
                            break;
                        case eDebugOverlay_mapInvertedGrey:
                            col = {grey[255 - Clamp255(static_cast<int>(v))], 128, 128};
                            break;
                        case eDebugOverlay_mapGreyThenColour:
                            if (narrow) break;
                            // Grey up to 255, then one colour step per 3 units: 300 takes jet[14],
                            // and the ramp saturates from 1021.
                            col = v < 256.0f ? sOverlayYUV{grey[Clamp255(static_cast<int>(v))], 128, 128}
                                             : jet[Clamp255(static_cast<int>((v - 256.0f) / 3.0f))];
                            break;
                        case eDebugOverlay_mapGammaGrey:
                            col = {OverlayGammaRamp()[Clamp255(static_cast<int>(v * 0.25f))], 128, 128};
                            break;
                        case eDebugOverlay_mapColour: col = jet[Clamp255(static_cast<int>(v))]; break;
                        case eDebugOverlay_mapAutoColour:
                            col = jet[Clamp255(static_cast<int>(scale * (v - offset)))];
                            break;
                        default: break;
                    }
                }
                fillRect(x + cc * p, Ty + rr * p, p, p, f.luma, f.chroma, f.width, f.height, stride, col.y, col.u,
                         col.v, f.semiPlanar, f.packed);
            }
        label(s.name, x, Ty + l.c + (rgb ? 8 : 7) * l.t,
              fresh ? kOverlayColorTable[MapLabel(s.type)] : kOverlayColorTable[eColor_Grey3]);
        x += w;
    }
    for (sOverlayLutSlot& s : r.luts) {
        if (!s.data || !s.length || s.type > eDebugOverlay_genDouble || s.type < 0) continue;
        const int w = LutTileWidth(s, l.c, l.t);
        if (w > l.right - l.left) continue;
        if (x + w > l.right) x = l.left, ++row;
        const int Ty = l.top + row * l.P;
        if (Ty + l.P >= l.bottom) continue;
        const int n = s.length, p = Max(2, Even(l.c / n)), c = l.c;
        const sOverlayYUV lab =
            age(s.registered) < kFreshUs ? kOverlayColorTable[LutLabel(s.type)] : kOverlayColorTable[eColor_Grey3];
        float M = 0.0f, mn = 0.0f;
        for (int i = 0; i < n; ++i) {
            const float v = Value(s.data, s.type, i);
            M = fmaxf(M, v), mn = i == 0 || v < mn ? v : mn;
        }
        // The slot keeps its highest peak from frame to frame, which holds the scale of the
        // history plot steady when the peak leaves the ring.
        if (s.maximum < M) s.maximum = M;
        fillRect(x, Ty, n * p, c, f.luma, f.chroma, f.width, f.height, stride, 25, 128, 128, f.semiPlanar, f.packed);
        const sOverlayYUV bar{203, 128, 128};
        auto v = [&](int i) { return Value(s.data, s.type, i); };
        switch (s.mode) {
            case eDebugOverlay_lutLine:
                if (!Signed(s.type) && M > 0.0f) {
                    for (int i = 1; i < n; ++i)
                        drawLine(x + (i - 1) * p, Ty + c - static_cast<int>(c / M * v(i - 1) + 0.5f), x + i * p,
                                 Ty + c - static_cast<int>(c / M * v(i) + 0.5f), f.luma, f.chroma, f.width, f.height,
                                 f.stride, bar.y, bar.u, bar.v, f.semiPlanar, false);
                } else if (Signed(s.type) && M - fminf(mn, 0.0f) > 0.0f) {
                    // Zero is kept inside the range even if all values are positive. For values
                    // from -10 to 30 and c = 100 the scale is 2.5, so 30 touches the top and the
                    // zero axis lies 75 rows down.
                    const float lo = fminf(mn, 0.0f), sc = c / (M - lo);
                    for (int i = 1; i < n; ++i)
                        drawLine(x + (i - 1) * p, Ty + c - static_cast<int>(sc * (v(i - 1) - lo) + 0.5f), x + i * p,
                                 Ty + c - static_cast<int>(sc * (v(i) - lo) + 0.5f), f.luma, f.chroma, f.width,
                                 f.height, f.stride, bar.y, bar.u, bar.v, f.semiPlanar, false);
                    if (lo < 0.0f)
                        fillRect(x, static_cast<int>(lo * sc + Ty + c), n * p, 1, f.luma, f.chroma, f.width, f.height,
                                 stride, 153, 128, 128, f.semiPlanar, f.packed);
                }
                break;
            case eDebugOverlay_lutBars:
                if (M > 0.0f)
                    for (int i = 0; i < n; ++i) {
                        if (Signed(s.type) ? !(v(i) > 0.0f) : v(i) == 0.0f) continue;
                        const int h = static_cast<int>(c / M * v(i) + 0.5f);
                        fillRect(x + i * p, Ty + c - h, p, h, f.luma, f.chroma, f.width, f.height, stride, bar.y, bar.u,
                                 bar.v, f.semiPlanar, f.packed);
                    }
                break;
            case eDebugOverlay_lutHistory: {
                char text[48];
                snprintf(text, sizeof text, "max:%d cur:%u", static_cast<int>(s.maximum),
                         static_cast<unsigned>(s.cursor));
                // Six pixels a character at scale 1: a plot 256 wide and the 11 characters of
                // "max:9 cur:5" give scale 3. The fixed words keep `len` above zero.
                const int len = static_cast<int>(strlen(text)), qs = (n * p) / (6 * len);
                drawString(text, x, Ty + 7 * l.t, f.luma, f.chroma, f.width, f.height, f.stride, 153, 128, 128,
                           f.semiPlanar, f.packed, qs >= 3 ? qs : 2, -1);
                // The cursor counts samples here, and until it reaches n only that many entries
                // are drawn; a single one makes no segment.
                const int k = Min(n, s.cursor);
                if (s.maximum > 0.0f && k >= 2) {
                    auto yAt = [&](int j) {
                        // j = 0 is the newest sample and goes to the right edge. The cursor wraps
                        // around the ring: with n = 64 and cursor 70 it reads entry 6, and j = 7
                        // reads entry 63.
                        const int i = ((s.cursor - j) % n + n) % n;
                        return Ty + c - static_cast<int>(c / s.maximum * v(i) + 0.5f);
                    };
                    for (int j = 1; j < k; ++j)
                        drawLine(x + (n - j + 1) * p, yAt(j - 1), x + (n - j) * p, yAt(j), f.luma, f.chroma, f.width,
                                 f.height, f.stride, bar.y, bar.u, bar.v, f.semiPlanar, false);
                }
                break;
            }
            default:
                // log(1) is 0, so a peak of 1 or less has no scale to divide by. At M = 1000 a
                // value of 10 reaches a third of the height.
                if (M > 1.0f)
                    for (int i = 0; i < n; ++i) {
                        if (!(v(i) > 0.0f)) continue;
                        const int h = static_cast<int>(c * logf(v(i)) / logf(M) + 0.5f);
                        fillRect(x + i * p, Ty + c - h, p, h, f.luma, f.chroma, f.width, f.height, stride, bar.y, bar.u,
                                 bar.v, f.semiPlanar, f.packed);
                    }
                break;
        }
        // In these two modes the cursor is an entry index, not a count, and one outside the table
        // draws no marker.
        if ((s.mode == eDebugOverlay_lutLine || s.mode == eDebugOverlay_lutBars) && s.cursor >= 0 && s.cursor < n)
            fillRect(x + s.cursor * p, Ty, 1, c, f.luma, f.chroma, f.width, f.height, stride, lab.y, lab.u, lab.v,
                     f.semiPlanar, f.packed);
        label(s.name, x, Ty + c + 7 * l.t, lab);
        x += w;
    }
}
