#include "camera/algorithms/pdaf/pdaf_roi.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

namespace PDAF {
namespace {

struct Tracking {
    int32_t minHold, maxHold;
    CurvePoint smooth[5], hold[5];
};
constexpr Tracking kA = {
    50, 150, {{0, 0}, {25, 0}, {50, 1}, {75, 4}, {100, 8}}, {{0, -5}, {25, -5}, {50, -5}, {75, 5}, {100, 10}}};
constexpr Tracking kB = {
    0, 1, {{0, 0}, {25, 0}, {50, 0}, {75, 0}, {100, 0}}, {{0, 1}, {25, 1}, {50, 1}, {75, 1}, {100, 1}}};
constexpr Tracking kC = {
    0, 1, {{0, 0}, {25, 0}, {50, 0}, {75, 1}, {100, 2}}, {{0, 1}, {25, 1}, {50, 1}, {75, 1}, {100, 1}}};

const Tracking& trackingOf(int32_t intent, uint8_t type) {
    const uint8_t kind = type & 0xF;
    if (intent == 0 || intent == 2) return kind <= 3 ? kA : kB;
    if (intent == 1) return kind == 0 ? kC : kind <= 3 ? kA : kB;
    return kB;
}

int32_t imin(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t imax(int32_t a, int32_t b) { return a > b ? a : b; }
int64_t area(const Rect& r) { return int64_t{imax(r.w, 0)} * imax(r.h, 0); }
bool positive(const Rect& r) { return r.w > 0 && r.h > 0; }

// Rectangle sums in 64 bits: a host's rectangle may reach the ends of i32.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }
Rect intersect(const Rect& a, const Rect& b) {
    const int64_t x0 = imax(a.x, b.x), y0 = imax(a.y, b.y);
    const int64_t ax1 = int64_t{a.x} + a.w, bx1 = int64_t{b.x} + b.w, ay1 = int64_t{a.y} + a.h,
                  by1 = int64_t{b.y} + b.h;
    const int64_t x1 = ax1 < bx1 ? ax1 : bx1, y1 = ay1 < by1 ? ay1 : by1;
    if (x1 <= x0 || y1 <= y0) return {a.x, a.y, 0, 0};
    return {clamp32(x0), clamp32(y0), clamp32(x1 - x0), clamp32(y1 - y0)};
}
Rect unite(const Rect& a, const Rect& b) {
    const int64_t x0 = imin(a.x, b.x), y0 = imin(a.y, b.y);
    const int64_t ax1 = int64_t{a.x} + a.w, bx1 = int64_t{b.x} + b.w, ay1 = int64_t{a.y} + a.h,
                  by1 = int64_t{b.y} + b.h;
    const int64_t x1 = ax1 > bx1 ? ax1 : bx1, y1 = ay1 > by1 ? ay1 : by1;
    return {clamp32(x0), clamp32(y0), clamp32(x1 - x0), clamp32(y1 - y0)};
}
// Resizes one axis about its centre.
void resizeAxis(int32_t& pos, int32_t& len, int32_t to) {
    pos += (len - to) / 2;
    len = to;
}
Rect widened(const Rect& r, int32_t mx, int32_t my) { return {r.x - mx, r.y - my, r.w + 2 * mx, r.h + 2 * my}; }

// Sort key: class, kind, then larger area first.
bool before(uint8_t ta, const Rect& ra, uint8_t tb, const Rect& rb, bool byClass) {
    if (byClass && (ta >> 4) != (tb >> 4)) return (ta >> 4) < (tb >> 4);
    if ((ta & 0xF) != (tb & 0xF)) return (ta & 0xF) < (tb & 0xF);
    return area(ra) > area(rb);
}

}  // namespace

void MiniMap::set(uint64_t ch, uint64_t fr, const Vector2& sz, uint64_t bytesPerRow, const Rect& r, uint8_t lo,
                  uint8_t hi, const uint8_t* bytes) {
    channel = ch;
    frame = fr;
    size = sz;
    stride = bytesPerRow;
    rect = r;
    low = lo;
    high = hi;
    uint64_t rows = sz.y > 0 ? static_cast<uint64_t>(sz.y) : 0;
    uint64_t n = bytesPerRow * rows;
    if (bytesPerRow == 0 || bytesPerRow > kBytes) n = 0, rows = 0, size = {};
    if (n > kBytes) {
        const uint64_t old = rows;
        rows = kBytes / bytesPerRow;
        n = rows * bytesPerRow;
        size.y = static_cast<int32_t>(rows);
        rect.h = static_cast<int32_t>((int64_t{r.h} * static_cast<int64_t>(rows) + static_cast<int64_t>(old / 2)) /
                                      static_cast<int64_t>(old));
    }
    if (bytes && n) memcpy(data, bytes, n);
    else n = 0;
    memset(data + n, 0, kBytes - n);
}

void MiniMap::clear(bool all) {
    channel = frame = stride = 0;
    size = {};
    rect = {};
    low = high = 0;
    if (all) memset(data, 0, sizeof data);
}

ROIManager::ROIManager() {
    defaultRoi = {ROI_DEFAULT, {}, 0, 0};
    userRoi = {ROI_TAP, {}, 0, 0};
    spotRoi = {ROI_TAP, {}, 0, 0};
    memset(objects, 0, sizeof objects);
    map.clear(true);
}

int ROIManager::objectCount() const {
    int n = 0;
    while (n < kObjects && objects[n].type != 0) ++n;
    return n;
}

void ROIManager::setObjects(int count, const Roi* in) {
    Object next[kObjects] = {};
    const int n = count < 0 || !in ? 0 : count > kObjects ? kObjects : count;
    const int previous = objectCount();
    for (int i = 0; i < n; ++i) {
        Object& o = next[i];
        o.type = in[i].type;
        o.rect = in[i].rect;
        o.score = in[i].score;
        o.tracked = in[i].tracked;
        const Tracking& T = trackingOf(intent, o.type);
        int best = -1;
        int64_t bestOverlap = 0;
        if (area(o.rect) > 0)
            for (int j = 0; j < previous; ++j) {
                const Object& p = objects[j];
                if (p.type != o.type) continue;
                const int64_t mean = (area(o.rect) + area(p.rect)) / 2;
                const Rect x = intersect(o.rect, p.rect);
                const int64_t ov = mean > 0 ? area(x) * 100 / mean : 0;
                if (ov > bestOverlap) bestOverlap = ov, best = j;
            }
        if (best >= 0) {
            const Object& p = objects[best];
            const float ov = static_cast<float>(bestOverlap);
            const int32_t k = static_cast<int32_t>(EstimateCurve(T.smooth, 5, ov));
            auto mix = [k](int32_t a, int32_t b) {
                return static_cast<int32_t>((int64_t{a} + int64_t{k} * b) / (k + 1));
            };
            o.rect = {mix(o.rect.x, p.rect.x), mix(o.rect.y, p.rect.y), mix(o.rect.w, p.rect.w),
                      mix(o.rect.h, p.rect.h)};
            o.hold = imin(imax(p.hold + static_cast<int32_t>(EstimateCurve(T.hold, 5, ov)), 0), T.maxHold);
        } else {
            o.hold = 0;
        }
    }
    if (n > 1)
        for (int i = 1; i < n; ++i) {
            const Object v = next[i];
            int j = i - 1;
            while (j >= 0 && before(v.type, v.rect, next[j].type, next[j].rect, false)) {
                next[j + 1] = next[j];
                --j;
            }
            next[j + 1] = v;
        }
    for (int i = 0; i < n; ++i) {
        Object& o = next[i];
        const bool known = intent >= 0 && intent <= 2;
        const Tracking& T = known ? trackingOf(intent, o.type) : i == 0 ? kB : trackingOf(0, o.type);
        o.valid = o.rect.w >= 1 && o.rect.h >= 1 && o.hold >= T.minHold;
        o.excluded = !o.tracked;
    }
    memcpy(objects, next, sizeof objects);
}

void ROIManager::applyObjectSizeConstraint(const FocusTuning& t) {
    for (Object& o : objects) {
        if (o.type == 0) break;
        if (!o.valid || o.excluded) continue;
        const uint8_t kind = o.type & 0xF;
        if (kind > 3) continue;
        const FocusTuning::ObjectKind& K = t.kinds[kind];
        o.excluded = K.minArea == INT32_MAX;
        if (o.excluded || !K.sizeCheck) continue;
        Rect v = visible;
        resizeAxis(v.x, v.w, static_cast<int32_t>(int64_t{visible.w} * K.scale / 128));
        resizeAxis(v.y, v.h, static_cast<int32_t>(int64_t{visible.h} * K.scale / 128));
        if (!positive(v)) continue;
        const int32_t diag = static_cast<int32_t>(sqrt(double(v.w) * v.w + double(v.h) * v.h));
        const int32_t objDiag = static_cast<int32_t>(sqrt(double(o.rect.w) * o.rect.w + double(o.rect.h) * o.rect.h));
        const double dx = (o.rect.x + o.rect.w / 2) - (v.x + v.w / 2), dy = (o.rect.y + o.rect.h / 2) - (v.y + v.h / 2);
        const int32_t dist = static_cast<int32_t>(sqrt(dx * dx + dy * dy));
        if (diag < 1) continue;
        const int64_t size = int64_t{objDiag} * 1000 / diag;
        const int32_t m =
            imax(static_cast<int32_t>(EstimateCurve(K.sizeCurve, 4, static_cast<float>(int64_t{dist} * 2000 / diag))),
                 static_cast<int32_t>(K.sizeCurve[0].y));
        const int64_t seen = area(intersect(o.rect, v));
        const int64_t G = K.tolerance, F = K.areaFraction;
        o.excluded = size < (256 - G) * m / 256 || seen < ((area(o.rect) * F) / 256) * (256 - G) / 256;
    }
}

ROIManager::Roi ROIManager::getDefault(const Vector2& minSize, const Vector2& maxSize, const Rect& bounds) const {
    Roi r = defaultRoi;
    if (positive(defaultRoi.rect)) {
        Rect d = defaultRoi.rect;
        if (maxSize.x > 0 && d.w > maxSize.x) resizeAxis(d.x, d.w, maxSize.x);
        else if (d.w < minSize.x) resizeAxis(d.x, d.w, minSize.x);
        if (maxSize.y > 0 && d.h > maxSize.y) resizeAxis(d.y, d.h, maxSize.y);
        else if (d.h < minSize.y) resizeAxis(d.y, d.h, minSize.y);
        d = intersect(d, bounds);
        if (positive(d)) {
            r.rect = d;
            return r;
        }
    }
    r.rect = intersect({bounds.x + bounds.w / 2 - 512, bounds.y + bounds.h / 2 - 384, 1024, 768}, bounds);
    return r;
}

int ROIManager::get(const FocusTuning& t, unsigned window, const Rect& bounds, int maxRois, Roi* out,
                    Rect& clip) const {
    // Window indices past the two records have no limit.
    const FocusTuning::Window W = window <= 1 ? t.focusWindowMax[window] : FocusTuning::Window{0, 0, 0};
    int count = 0;
    Roi rois[kObjects + 1];
    const Rect user = intersect(userRoi.rect, bounds);
    if (positive(userRoi.rect) && positive(user)) {
        rois[0] = userRoi;
        rois[0].rect = user;
        count = 1;
    } else {
        int takenKind = -1;
        int64_t firstArea = 0;
        const int limit = maxRois < 0 ? 0 : maxRois > kObjects ? kObjects : maxRois;
        for (int i = 0; i < kObjects && count < limit; ++i) {
            const Object& o = objects[i];
            if (o.type == 0) break;
            const int kind = o.type & 0xF;
            if (kind >= 64 || !(enabledKinds >> kind & 1)) continue;
            if (takenKind >= 0 && kind != takenKind) break;
            if (!o.valid || o.excluded) continue;
            const Rect c = intersect(o.rect, bounds);
            const int64_t A = area(c);
            const int64_t minArea = kind <= 3 ? t.kinds[kind].minArea : 0;
            if (A <= 0 || A * 3 < area(o.rect) || A < minArea || (count > 0 && A * 100 < firstArea * 33)) continue;
            if (count == 0) firstArea = A;
            takenKind = kind;
            rois[count++] = {o.type, c, o.score, o.tracked};
        }
        const bool withDefault = takenKind >= 0 && takenKind <= 3 && t.kinds[takenKind].withDefault;
        if (maxRois < 1 || count == 0 || withDefault) {
            const Roi d = getDefault({t.values[2], t.values[3]}, {t.values[4], t.values[5]}, bounds);
            if (count >= (maxRois < 1 ? 1 : limit)) count = (maxRois < 1 ? 1 : limit) - 1;
            rois[count++] = d;
        }
        for (int i = 1; i < count; ++i) {
            const Roi v = rois[i];
            int j = i - 1;
            while (j >= 0 && before(v.type, v.rect, rois[j].type, rois[j].rect, true)) {
                rois[j + 1] = rois[j];
                --j;
            }
            rois[j + 1] = v;
        }
    }
    if (W.w == 0 && W.h == 0) {
        clip = bounds;
    } else {
        Rect win = {};
        count = fit(W, bounds, rois, count, win);
        clip = intersect(win, bounds);
    }
    for (int i = 0; i < count && out; ++i) out[i] = rois[i];
    return count;
}

int ROIManager::fit(const FocusTuning::Window& W, const Rect& bounds, Roi* rois, int count, Rect& win) const {
    const int32_t mx = W.w ? W.margin : 0, my = W.h ? W.margin : 0;
    const int32_t g = W.w - 2 * mx, f = W.h - 2 * my;
    if (count < 1) {
        win = {};
        return 0;
    }
    if (facesWithBodies)
        for (int i = 0; i < count; ++i) {
            Rect& face = rois[i].rect;
            if (rois[i].type != ROI_HUMAN_FACE) continue;
            for (const Object& b : objects) {
                if (b.type == 0) break;
                const Rect& body = b.rect;
                if (b.type != ROI_HUMAN || !b.valid || face.x < body.x || face.y < body.y ||
                    face.x + face.w > body.x + body.w || face.y + face.h > body.y + body.h)
                    continue;
                if (int64_t{body.w} * 133 < int64_t{body.h} * 100 && (W.h == 0 || face.h < f)) {
                    const int32_t lim = W.h ? f : INT32_MAX;
                    if ((face.y - body.y) * 5 <= body.h) face.h = imin(body.y + body.h - face.y, lim);
                    else if ((body.y + body.h - face.y - face.h) * 5 <= body.h) {
                        const int32_t bottom = face.y + face.h, h = imin(bottom - body.y, lim);
                        face.y = bottom - h;
                        face.h = h;
                    }
                } else if (int64_t{body.h} * 133 < int64_t{body.w} * 100 && (W.w == 0 || face.w < g)) {
                    const int32_t lim = W.w ? g : INT32_MAX;
                    if ((face.x - body.x) * 5 <= body.w) face.w = imin(body.x + body.w - face.x, lim);
                    else if ((body.x + body.w - face.x - face.w) * 5 <= body.w) {
                        const int32_t right = face.x + face.w, w = imin(right - body.x, lim);
                        face.x = right - w;
                        face.w = w;
                    }
                }
                break;
            }
        }
    const bool defaultFirst = rois[0].type == ROI_DEFAULT;
    const int start = count > 1 && defaultFirst ? 1 : 0;
    auto open = [&](Roi& r) {
        Rect& q = r.rect;
        const bool isDefault = r.type == ROI_DEFAULT;
        if (W.w && q.w > (isDefault ? W.w : g)) resizeAxis(q.x, q.w, isDefault ? W.w : g);
        if (W.h && q.h > (isDefault ? W.h : f)) resizeAxis(q.y, q.h, isDefault ? W.h : f);
        Rect w = widened(q, mx, my);
        if (isDefault) {
            w = q;
            if (W.w && q.w < W.w) resizeAxis(w.x, w.w, imin(W.w, q.w + 2 * mx));
            if (W.h && q.h < W.h) resizeAxis(w.y, w.h, imin(W.h, q.h + 2 * my));
        }
        return intersect(w, bounds);
    };
    win = open(rois[start]);
    int fitted = start + 1;
    for (int i = start + 1; i < count; ++i) {
        const Rect u = unite(win, widened(rois[i].rect, mx, my));
        if ((W.w && u.w > W.w) || (W.h && u.h > W.h)) break;
        win = intersect(u, bounds);
        ++fitted;
    }
    if (start == 1) {
        Rect& d = rois[0].rect;
        int32_t w = d.w, h = d.h;
        if (W.w != 2 * mx && W.w) w = imin(w, g);
        if (W.h != 2 * my && W.h) h = imin(h, f);
        d = intersect({win.x + (win.w - w) / 2, win.y + (win.h - h) / 2, w, h}, bounds);
        win = intersect(unite(win, widened(d, mx, my)), bounds);
    }
    return fitted;
}

}  // namespace PDAF
