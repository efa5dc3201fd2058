// Rectangles between the pipeline's domains: back from the source to the
// absolute sensor frame, across the distortion correction when the two
// domains lie on its two sides, forward to the target.
#include <math.h>
#include <string.h>

#include "camera/frame/procwin/proc_window_service.h"
#include "framework/core/ruz_lock.h"

namespace {

using Rect = CProcWindowService::sRect;
using Size = CProcWindowService::sSize;
using Entry = CProcWindowService::sEntry;

// Offsets are stored unsigned but carry signed values, so 0xFFFFFFF0 reads as -16. Window x and y
// therefore go through Fx, while widths and heights go through Fu.
int32_t S(uint32_t v) { return static_cast<int32_t>(v); }
float Fx(uint32_t v) { return static_cast<float>(S(v)); }
float Fu(uint32_t v) { return static_cast<float>(v); }

// An undefined value (a division by a zero size) gives the bound.
float MaxB(float v, float b) { return isnan(v) || v < b ? b : v; }

// The rectangle under way between two domains. It stays in float from the first inverse step to
// the last forward one, so rounding happens once, when MapAbsoluteRect writes the result.
struct sWalk {
    float x, y, w, h;
    bool collapsed;  // a forward step met a window or size of zero

    void Scale(float ax, float ay) { x *= ax, w *= ax, y *= ay, h *= ay; }
    // Scale by a / b per axis; a zero divisor collapses the walk.
    void By(uint32_t aw, uint32_t ah, uint32_t bw, uint32_t bh) {
        // The values stay as they were and later steps still run on them; MapAbsoluteRect checks
        // the flag at the end and writes an all-zero rectangle.
        if (!bw || !bh) {
            collapsed = true;
            return;
        }
        Scale(Fu(aw) / Fu(bw), Fu(ah) / Fu(bh));
    }
    void Clip(float bw, float bh) {
        // A rectangle wholly outside becomes zero at the origin. One that merely touches the far
        // edge (x == bw) passes this test and ends with width 0 at x = bw.
        if (x > bw || x + w < 0.0f || y > bh || y + h < 0.0f) {
            x = y = w = h = 0.0f;
            return;
        }
        // The part left of zero comes off the width before x moves: x = -10, w = 50 gives x = 0, w
        // = 40. The right edge is tested afterwards, because it depends on the corrected x and w.
        if (x < 0.0f) w = MaxB(w + x, 0.0f), x = 0.0f;
        if (x + w > bw) w = bw - x;
        if (y < 0.0f) h = MaxB(h + y, 0.0f), y = 0.0f;
        if (y + h > bh) h = bh - y;
    }
    // I(r, s): window r's output of size s back to r's input.
    void Inverse(const Rect& r, const Size& s) {
        // Scaling precedes the offset because r.x and r.y are in input units. With a window at x =
        // 100, 2000 wide, and an output 1000 wide, x = 10 becomes 20 and then 120. An empty output
        // size skips the scaling but keeps the offset, and does not collapse the walk.
        if (s.width && s.height) Scale(Fu(r.width) / Fu(s.width), Fu(r.height) / Fu(s.height));
        x += Fx(r.x), y += Fx(r.y);
    }
    // F(r, s): window r's input into its output of size s.
    void Forward(const Rect& r, const Size& s, float bound, bool clipBefore, bool clipAfter) {
        // The mirror of Inverse: offset first, then scale. A bound of 0 pins x and y at the
        // window's corner without shortening w or h; trimming the size is left to Clip. clipBefore
        // works in window units, clipAfter in output units.
        x = MaxB(x - Fx(r.x), bound), y = MaxB(y - Fx(r.y), bound);
        if (clipBefore) Clip(Fu(r.width), Fu(r.height));
        By(s.width, s.height, r.width, r.height);
        if (clipAfter) Clip(Fu(s.width), Fu(s.height));
    }
};

// One call's settings for either direction. It holds a reference to the entry, so that entry must
// outlive it. f is the horizontal factor alone, 2 or 1; vertical coordinates are not multiplied by
// it.
struct sPath {
    const Entry& e;
    bool sbs, fes, crossing;
    float f, cropX, cropY;
    uint32_t cropW, cropH;
    float dW, dH;

    bool Scales() const { return fes && (!sbs || e.fesInSbs); }
    // Whichever window is chosen, it is paired with sizes[2] as its output. Both directions pick
    // it here so that they agree.
    const Rect& Scaler0() const { return e.virtualCrop ? e.rects[6] : e.rects[3]; }

    void FesInverse(sWalk& v) const {
        float x2 = 0.0f, y2 = 0.0f;
        if (fes) {
            const Size& s1 = e.sizes[1];
            const Rect& w2 = e.rects[2];
            // The same condition as Scales(), which FesStage uses on the way forward; the two must
            // change together or a round trip no longer returns to its start.
            if (s1.width && s1.height && (!sbs || e.fesInSbs))
                v.Scale(Fu(w2.width) / Fu(s1.width), Fu(w2.height) / Fu(s1.height));
            x2 = Fx(w2.x), y2 = Fx(w2.y);
        }
        // The window offset x2 is in halved columns, so it is added before the multiplication by
        // f; the crop offset is in full columns and comes after. With f = 2, x = 100, x2 = 50 and
        // cropX = 8 the result is 308, and FesStage takes 308 back to 100.
        v.x = (v.x + x2) * f + cropX + Fx(e.rects[0].x);
        v.y = v.y + y2 + cropY + Fx(e.rects[0].y);
        v.w *= f;
    }
    // When source and target lie on different sides of the correction, the step is a centred shift
    // that keeps the size; otherwise it is a scale. With sizes[1] 4000 wide and sizes[5] 3000
    // wide, crossing adds 500 to x, while the other branch multiplies x and w by 4/3.
    void VirtualInverse(sWalk& v) const {
        if (!e.virtualCrop) return;
        if (crossing) {
            v.x += dW, v.y += dH;
            return;
        }
        const Size &s1 = e.sizes[1], &s5 = e.sizes[5];
        if (s5.width && s5.height) v.Scale(Fu(s1.width) / Fu(s5.width), Fu(s1.height) / Fu(s5.height));
    }
    void VirtualForward(sWalk& v) const {
        if (!e.virtualCrop) return;
        if (crossing) {
            v.x -= dW, v.y -= dH;
            return;
        }
        // By collapses the walk if sizes[1] is empty, whereas the inverse leaves the walk unscaled
        // if sizes[5] is empty.
        v.By(e.sizes[5].width, e.sizes[5].height, e.sizes[1].width, e.sizes[1].height);
    }
    // Undoes FesInverse in reverse order: sensor window and crop offsets, halving, window offset,
    // clip, scale. L is the lower bound applied after the subtractions.
    void FesStage(sWalk& v, uint32_t target, bool clip, float L) const {
        const Rect &w0 = e.rects[0], &w2 = e.rects[2];
        v.x = MaxB(v.x - Fx(w0.x) - cropX, L);
        if (f == 2.0f) v.x /= 2.0f;
        if (fes) v.x = MaxB(v.x - Fx(w2.x), L);
        // Bounding y after each subtraction or once at the end differs when w2.y is negative. With
        // L = 0, -10 left after the crop and w2.y = -20, the stepwise form gives 0 + 20 = 20 and
        // the single form gives -10 + 20 = 10.
        if (target >= 6 && target <= 8) {
            v.y = MaxB(v.y - Fx(w0.y) - cropY, L);
            if (fes) v.y = MaxB(v.y - Fx(w2.y), L);
        } else {
            v.y = MaxB(v.y - Fx(w0.y) - cropY - (fes ? Fx(w2.y) : 0.0f), L);
        }
        if (f == 2.0f) v.w /= 2.0f;
        // The clip comes before the scale because w2 and the crop are measured in the stage's
        // input units. By now x and w are halved where f is 2, so the crop width is shifted to
        // match.
        if (clip) {
            if (fes) v.Clip(Fu(w2.width), Fu(w2.height));
            else v.Clip(Fu(cropW >> e.hShift), Fu(cropH));
        }
        if (Scales()) v.By(e.sizes[1].width, e.sizes[1].height, w2.width, w2.height);
    }

    void ToAbsolute(sWalk& v, uint32_t src) const {
        const Rect* r = e.rects;
        const Size* s = e.sizes;
        // Domains 0 to 3 lie before the fes stage and return directly. The others undo their own
        // windows, last one first, then break out to the shared FesInverse.
        switch (src) {
            case 0: return;
            case 1: v.x += Fx(r[0].x), v.y += Fx(r[0].y); return;
            // Domain 3 has halved columns; once they are widened by f it is the same as domain 2,
            // hence the fallthrough.
            case 3: v.x *= f, v.w *= f; [[fallthrough]];
            case 2: v.x += cropX + Fx(r[0].x), v.y += cropY + Fx(r[0].y); return;
            case 4:
                if (sbs) v.Scale(2.0f, 2.0f);
                break;
            case 5: break;
            case 6: v.Inverse(Scaler0(), s[2]), VirtualInverse(v); break;
            case 7:
                v.Inverse(r[4], s[3]);
                // In cascade the second scaler reads the first one's output, so the first scaler's
                // window has to be undone as well.
                if (e.cascade) v.Inverse(Scaler0(), s[2]), VirtualInverse(v);
                break;
            case 8: v.Inverse(r[5], s[4]); break;
            case 9: v.x += Fx(r[7].x), v.y += Fx(r[7].y); break;
            case 10: v.x += Fx(r[8].x), v.y += Fx(r[8].y); break;
            case 11: v.Inverse(r[9], s[8]); break;
            case 12: v.Inverse(r[10], s[9]), VirtualInverse(v); break;
            case 13:
                v.Inverse(r[11], s[10]);
                if (e.pde == 0 && e.vision == 1) v.Inverse(r[3], s[2]);
                break;
            case 14:
                v.Inverse(r[12], s[11]);
                if (e.pde != 1) v.Inverse(r[11], s[10]);
                if (e.vision == 1) v.Inverse(r[3], s[2]);
                break;
            case 16:
                v.Inverse(r[13], s[12]);
                if (e.vision == 1) v.Inverse(r[3], s[2]);
                break;
            case 17:
                v.Inverse(r[14], s[13]), v.Inverse(r[13], s[12]);
                if (e.vision == 1) v.Inverse(r[3], s[2]);
                break;
            // An unhandled source, such as 15, continues as an empty rectangle at the absolute
            // origin. collapsed stays false, so the forward steps still apply.
            default: v = {}; return;
        }
        FesInverse(v);
    }

    void FromAbsolute(sWalk& v, uint32_t dst, bool clamp) const {
        // Without clamping the bound is the lowest int32 value, so ordinary negative positions
        // survive the subtractions. It still replaces NaN, through MaxB.
        const float L = clamp ? 0.0f : -2147483648.0f;
        const Rect* r = e.rects;
        const Size* s = e.sizes;
        switch (dst) {
            case 0: v.Clip(Fu(s[0].width), Fu(s[0].height)); return;
            case 1:
                v.x = MaxB(v.x - Fx(r[0].x), L), v.y = MaxB(v.y - Fx(r[0].y), L);
                v.Clip(Fu(r[0].width), Fu(r[0].height));
                return;
            case 2:
            case 3:
                v.x = MaxB(v.x - Fx(r[0].x) - cropX, L), v.y = MaxB(v.y - Fx(r[0].y) - cropY, L);
                // cropW counts full columns, so the clip must precede the halving for domain 3.
                v.Clip(Fu(cropW), Fu(cropH));
                if (dst == 3 && f == 2.0f) v.x /= 2.0f, v.w /= 2.0f;
                return;
            case 4:
                FesStage(v, dst, true, L);
                if (sbs) v.Scale(0.5f, 0.5f);
                return;
            case 5: FesStage(v, dst, true, L); return;
            case 6:
                // Here the stage's clip follows clamp, so an unclamped rectangle may reach outside
                // the fes window until the final clip to the scaler's output. Targets such as 4
                // and 5 pass true and are clipped at the stage regardless.
                FesStage(v, dst, clamp, L);
                VirtualForward(v);
                v.Forward(Scaler0(), s[2], L, false, true);
                return;
            case 7:
                FesStage(v, dst, clamp, L);
                if (e.cascade) VirtualForward(v), v.Forward(Scaler0(), s[2], L, false, false);
                v.Forward(r[4], s[3], L, false, true);
                return;
            case 8:
                FesStage(v, dst, clamp, L);
                v.Forward(r[5], s[4], L, false, true);
                return;
            case 9:
            case 10: {
                FesStage(v, dst, true, L);
                const Rect& w = r[dst == 9 ? 7 : 8];
                // The bound is 0 here whatever clamp says.
                v.x = MaxB(v.x - Fx(w.x), 0.0f), v.y = MaxB(v.y - Fx(w.y), 0.0f);
                v.Clip(Fu(w.width), Fu(w.height));
                return;
            }
            case 11:
                FesStage(v, dst, clamp, L);
                v.Forward(r[9], s[8], 0.0f, true, false);
                return;
            case 12:
                FesStage(v, dst, clamp, L);
                VirtualForward(v);
                v.Forward(r[10], s[9], 0.0f, true, false);
                return;
            case 13:
                FesStage(v, dst, true, L);
                if (e.pde == 0 && e.vision == 1) v.Forward(r[3], s[2], 0.0f, true, false);
                v.Forward(r[11], s[10], 0.0f, true, false);
                return;
            case 14:
                FesStage(v, dst, true, L);
                // The windows are applied in the opposite order to ToAbsolute: rects[3], then
                // rects[11], then rects[12], under the same vision and pde conditions.
                if (e.vision == 1) v.Forward(r[3], s[2], 0.0f, true, false);
                if (e.pde != 1) v.Forward(r[11], s[10], 0.0f, true, false);
                v.Forward(r[12], s[11], 0.0f, false, false);
                return;
            case 16:
                FesStage(v, dst, true, L);
                if (e.vision == 1) v.Forward(r[3], s[2], 0.0f, true, false);
                if (e.pde != 1) v.Forward(r[11], s[10], 0.0f, false, false);
                v.Forward(r[13], s[12], 0.0f, false, false);
                return;
            case 17:
                FesStage(v, dst, true, L);
                if (e.vision == 1) v.Forward(r[3], s[2], 0.0f, e.pde != 1, false);
                if (e.pde != 1) v.Forward(r[11], s[10], 0.0f, true, false);
                v.Forward(r[13], s[12], 0.0f, false, false);
                v.Forward(r[14], s[13], 0.0f, false, false);
                return;
            // An unhandled target gives an all-zero rectangle, and MapAbsoluteRect still returns
            // 0.
            default:
                v = {};
                v.collapsed = true;
                return;
        }
    }
};

// Halves round away from zero, so -2.5 gives -3. The limits are tested before the cast, since
// converting an out-of-range float to an integer is undefined. As a float, 2147483647 becomes
// 2147483648, which is why the test is >= and not >.
int32_t RoundSigned(float v) {
    if (isnan(v)) return 0;
    const float r = roundf(v);
    if (r >= 2147483647.0f) return 2147483647;
    if (r <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int32_t>(r);
}

uint32_t RoundUnsigned(float v) {
    if (isnan(v) || v <= 0.0f) return 0;
    const float r = roundf(v);
    return r >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(r);
}

// Horner evaluation in s squared: c[0] + c[1]*s^2 + ... + c[7]*s^14. Even powers alone make the
// result the same for s and -s.
double Poly(const double c[8], double s) {
    const double u = s * s;
    double p = 0.0;
    for (int i = 7; i >= 0; --i) p = p * u + c[i];
    return p;
}

}  // namespace

// The conditions for 13 to 17 follow the routes in sPath: those domains count as after the
// correction when they are fed through rects[3] and sizes[2]. A route changed there must be
// changed here too.
bool CProcWindowService::AfterGdc(const sEntry& e, uint32_t d, bool still) {
    if (!(still ? e.gdcStill : e.gdcVideo)) return false;
    switch (d) {
        case 6:
        case 7:
        case 8:
        case 11:
        case 12: return true;
        case 13: return e.pde == 0 && e.vision == 1;
        case 14:
        case 16:
        case 17: return e.vision == 1;
        default: return false;
    }
}

// In history mode the frame's entry first takes every empty window and
// size from the slot that last recorded it.
CProcWindowService::sEntry* CProcWindowService::Repaired(sChannel& c, uint32_t frame) {
    // The caller must hold the channel's lock. The repair writes into the stored entry itself, so
    // later lookups of it see the filled windows.
    sEntry* e = Find(c, frame);
    if (!c.history) return e;
    for (uint32_t i = 0; i < kRects; ++i) {
        if (e->rects[i].width && e->rects[i].height) continue;
        const uint16_t from = c.latestRect[i];
        // An index of kRing or above names no ring slot, and the channel's current settings fill
        // the gap instead.
        e->rects[i] = from < kRing ? c.ring[from].rects[i] : c.current.rects[i];
    }
    for (uint32_t j = 0; j < kSizes; ++j) {
        if (e->sizes[j].width && e->sizes[j].height) continue;
        const uint16_t from = c.latestSize[j];
        e->sizes[j] = from < kRing ? c.ring[from].sizes[j] : c.current.sizes[j];
    }
    return e;
}

bool CProcWindowService::IsDomainAfterGdc(uint32_t ch, uint32_t domain, uint32_t frame, bool still) {
    sChannel* c = Channel(ch);
    if (!c) return false;
    // Needed even for this query, because Repaired may write to the entry.
    CScopedLock lock(Lock(ch));
    return AfterGdc(*Repaired(*c, frame), domain, still);
}

int CProcWindowService::MapAbsoluteRect(uint32_t ch, uint32_t src, uint32_t dst, const sRect* in, sRect* out,
                                        uint32_t frame, bool still, bool clamp, bool applyGdc) {
    sChannel* c = Channel(ch);
    if (!c || !in || !out) return -1;
    // The same domain is a plain copy, with no clipping or rounding.
    if (src == dst) {
        *out = *in;
        return 0;
    }
    sEntry e;
    sGdcCfg gdc;
    {
        // Entry and correction settings are copied under the lock, so the mapping below works on
        // one consistent snapshot.
        CScopedLock lock(Lock(ch));
        e = *Repaired(*c, frame);
        gdc = c->gdc;
    }
    const bool srcAfter = AfterGdc(e, src, still), dstAfter = AfterGdc(e, dst, still);
    // Still capture takes its crop from ispCrop, with the size capped by the sensor window: a 4000
    // wide crop in a 3840 wide window counts as 3840. Video uses rects[1] as it is.
    const Rect& crop = still ? e.ispCrop : e.rects[1];
    const uint32_t cropW =
        still ? (e.ispCrop.width < e.rects[0].width ? e.ispCrop.width : e.rects[0].width) : e.rects[1].width;
    const uint32_t cropH =
        still ? (e.ispCrop.height < e.rects[0].height ? e.ispCrop.height : e.rects[0].height) : e.rects[1].height;
    // Filled by position, so the values must keep the order of sPath's members.
    const sPath path{e,
                     still ? e.sbsStill : e.sbsVideo,
                     still ? e.fesStill : e.fesVideo,
                     srcAfter != dstAfter && applyGdc,
                     e.hShift == 1 ? 2.0f : 1.0f,
                     Fx(crop.x),
                     Fx(crop.y),
                     cropW,
                     cropH,
                     (Fu(e.sizes[1].width) - Fu(e.sizes[5].width)) / 2.0f,
                     (Fu(e.sizes[1].height) - Fu(e.sizes[5].height)) / 2.0f};
    sWalk v{Fx(in->x), Fx(in->y), Fu(in->width), Fu(in->height), false};
    path.ToAbsolute(v, src);
    // The walk is in absolute sensor coordinates at this point, which is what gdcMapping expects,
    // as it measures from the sensor's centre. Two domains on the same side need no correction.
    if (c->lens == kLensWithDistortion && applyGdc && srcAfter != dstAfter) {
        gdc.strength = still ? e.strengthStill : e.strengthVideo;
        {
            CScopedLock lock(Lock(ch));
            c->gdc.strength = gdc.strength;
        }
        sGdcMapInfo info{c->sensorWidth,
                         c->sensorHeight,
                         c->binH,
                         c->binV,
                         v.x,
                         v.y,
                         v.w,
                         v.h,
                         static_cast<uint8_t>(srcAfter ? 1 : 0),
                         0.0f,
                         0.0f,
                         0.0f,
                         0.0f};
        gdcMapping(gdc, &info);
        v.x = info.outX, v.y = info.outY, v.w = info.outWidth, v.h = info.outHeight;
        // The corrected box may start at negative coordinates, and a bound of 0 would move its
        // corner without adjusting its size.
        clamp = false;
    }
    path.FromAbsolute(v, dst, clamp);
    if (v.collapsed) {
        *out = {};
        return 0;
    }
    *out = {static_cast<uint32_t>(RoundSigned(v.x)), static_cast<uint32_t>(RoundSigned(v.y)), RoundUnsigned(v.w),
            RoundUnsigned(v.h)};
    return 0;
}

// Model A maps forward (before to after the correction), model B back.
void CProcWindowService::gdcMapping(const sGdcCfg& cfg, sGdcMapInfo* info) {
    if (!info) return;
    // Size of one pixel in the units of centerOffset, doubled on a binned axis. With a pitch of
    // 1.0 and binning on, px is 0.002, so an offset of 0.01 moves the centre by 5 pixels.
    const float px = static_cast<float>(1u << (info->binShiftX & 1)) * cfg.pixelPitch * 0.001f;
    const float py = static_cast<float>(1u << (info->binShiftY & 1)) * cfg.pixelPitch * 0.001f;
    const float cx = cfg.centerOffset[0] / px + static_cast<float>(info->sensorWidth) * 0.5f;
    const float cy = cfg.centerOffset[1] / py + static_cast<float>(info->sensorHeight) * 0.5f;
    const float x = info->x, y = info->y, w = info->width, h = info->height;
    // Corners and edge midpoints: the correction bends straight edges, so a midpoint can lie
    // further out than the corners. The result is the box around all eight mapped points.
    const float pts[8][2] = {{x, y},     {x + w / 2, y},     {x + w, y},    {x, y + h / 2}, {x + w, y + h / 2},
                             {x, y + h}, {x + w / 2, y + h}, {x + w, y + h}};
    const bool forward = info->direction == 0;
    const double* P = forward ? cfg.polyA : cfg.polyB;
    const double* Q = forward ? cfg.weightedA : cfg.weightedB;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 8; ++i) {
        const float dx = pts[i][0] - cx, dy = pts[i][1] - cy;
        // The radius is taken in physical units, so different binning on the two axes does not
        // distort it.
        const float r = sqrtf((px * dx) * (px * dx) + (py * dy) * (py * dy));
        float X = pts[i][0], Y = pts[i][1];
        // A point exactly on the centre stays put; the division by r below would otherwise be 0 /
        // 0.
        if (r > 0.0f) {
            // The limit caps the radius given to the polynomials, and just in the forward
            // direction; the point's own radius r is still what gets scaled.
            const float s = forward && r > cfg.radiusLimit ? cfg.radiusLimit : r;
            const double D =
                (Poly(P, s) + Poly(Q, s) * static_cast<double>(cfg.weight)) * static_cast<double>(cfg.strength);
            // D is a percentage: D = 25 divides the radius by 1.25, so a point 100 pixels from the
            // centre lands 80 away. A strength of 0 leaves points where they are.
            const double rr = static_cast<double>(r) / (D / 100.0 + 1.0);
            X = static_cast<float>(static_cast<double>(cx) + static_cast<double>(dx) * rr / static_cast<double>(r));
            Y = static_cast<float>(static_cast<double>(cy) + static_cast<double>(dy) * rr / static_cast<double>(r));
        }
        // The first point seeds the limits; starting from the initial zeros would pull the origin
        // into a box that spans, say, 500 to 900.
        if (i == 0 || X < minX) minX = X;
        if (i == 0 || X > maxX) maxX = X;
        if (i == 0 || Y < minY) minY = Y;
        if (i == 0 || Y > maxY) maxY = Y;
    }
    info->outX = minX, info->outY = minY, info->outWidth = maxX - minX, info->outHeight = maxY - minY;
}
