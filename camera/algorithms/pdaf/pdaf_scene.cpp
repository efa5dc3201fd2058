/*
 * Control enters through update(), which shifts stored tiles and filtered histograms to the new
 * lens position, lets one region take in the result, and then runs updateInfo for the phase and
 * the correlation samples. updateInfo chains classHistograms, the weighted class mix,
 * TemporalFilter and summarize; the in-focus rectangles and the spot record come last. Filtered
 * histograms, object weight, size tracker and flare level carry over from one update to the next.
 * The shift must come before the merge and the filter, because defocus values can only be combined
 * when they refer to the same lens position.
 */
#include "camera/algorithms/pdaf/pdaf_scene.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/device/le_bytes.h"

namespace PDAF {
namespace {

namespace ctx = PixelEngine::ctx;
using camera_bytes::Arg;

// Scales the valid tile count in classHistograms: at coverage 25 the factor is 0.15, so 100 valid
// tiles count as 15.
constexpr CurvePoint kCoverageCurve[5] = {{0, 0}, {10, 0}, {15, 0.1f}, {25, 0.15f}, {33, 0.2f}};
// This curve and the next are multiplied in updateInfo, so too few object tiles or too little
// confidence is enough to hold the object evidence at 0.
constexpr CurvePoint kObjectCount[5] = {{0, 0}, {2, 0}, {4, 0.5f}, {6, 1}, {8, 1}};
constexpr CurvePoint kObjectConfidence[6] = {{0, 0}, {5000, 0}, {10000, 0.33f}, {20000, 0.66f}, {30000, 1}, {40000, 1}};

int32_t imin(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t imax(int32_t a, int32_t b) { return a > b ? a : b; }

// Rectangles that only touch count as disjoint. An empty result keeps a's origin with zero size.
Rect intersect(const Rect& a, const Rect& b) {
    const int32_t x0 = imax(a.x, b.x), y0 = imax(a.y, b.y);
    const int32_t x1 = imin(a.x + a.w, b.x + b.w), y1 = imin(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0) return {a.x, a.y, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

// Grows an interval about its centre and never shrinks it: length 100 grown to 320 moves the start
// back by 110. With an odd difference the far end takes the extra unit, as the halving truncates.
void growAbout(int32_t& pos, int32_t& len, int32_t to) {
    if (len >= to) return;
    pos -= (to - len) / 2;
    len = to;
}

bool sampleValid(const PixelEngine::TileResult& r, unsigned s) {
    return (s == 0 ? r.flags : r.corrFlags) & PixelEngine::VALID;
}

// Packs a tile into 16 bits: bit 0 valid, bits 1 to 3 the weight's magnitude, bits 4 to 15 the
// signed defocus in eighths. A valid tile with weight 12 and defocus -1.5 gives 1, 3 and -12,
// which is 0xFF47.
uint16_t packTile(const PixelEngine::TileResult& r) {
    uint32_t v = (r.flags & PixelEngine::VALID) ? 1 : 0;
    uint32_t w = (r.weight >> 1) & 0xFFFF, bits = 0;
    while (w) ++bits, w >>= 1;
    // The magnitude is the bit length of half the weight, held at 7 so that it can't spill into
    // the defocus bits.
    v |= (bits < 7 ? bits : 7) << 1;
    float d8 = r.defocus * 8.0f;
    // Clamped while still a float, since converting an out-of-range or non-finite float to an
    // integer is undefined. The second clamp below fits the rounded value into 12 signed bits.
    d8 = isfinite(d8) ? (d8 < -4096.0f ? -4096.0f : d8 > 4096.0f ? 4096.0f : d8) : 0.0f;
    int32_t d = static_cast<int32_t>(d8 >= 0 ? d8 + 0.5f : d8 - 0.5f);
    d = d < -2048 ? -2048 : d > 2047 ? 2047 : d;
    v |= (static_cast<uint32_t>(d) & 0xFFF) << 4;
    return static_cast<uint16_t>(v);
}

// Bins with count masses in (k, k + 4) on the side below and above zero.
void smallBins(const Histogram& h, bool has[2][4]) {
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 4; ++k) {
            has[side][k] = false;
            // The zero bin belongs to neither side.
            const int b0 = side == 0 ? 0 : Histogram::kZeroBin + 1, b1 = side == 0 ? Histogram::kZeroBin - 1 : 92;
            for (int b = b0; b <= b1; ++b) {
                const float c = h.bins[b].count;
                if (c > static_cast<float>(k) && c < static_cast<float>(k + 4)) has[side][k] = true;
            }
        }
}

// Picks the amount reduce() takes off small bins. A non-zero result B means that both sides of
// zero have a bin with a count above B and below B + 4. If the only small masses are 2.5 on each
// side, the ranges for 0, 1 and 2 match but not the one for 3, so the result is 2.
int reduction(const Histogram& filtered) {
    bool has[2][4];
    smallBins(filtered, has);
    if (!has[0][0] || !has[1][0] || !has[0][1] || !has[1][1]) return 0;
    if (!(has[0][2] && has[1][2])) return 1;
    return has[0][3] && has[1][3] ? 3 : 2;
}

// Lowers only counts below 4 and stops at 0; confidence and weighted mass stay. With B = 2 a count
// of 3.5 becomes 1.5 and 1.2 becomes 0, while 4 is untouched.
void reduce(Histogram& h, int B) {
    if (B <= 0) return;
    for (Histogram::Bin& b : h.bins)
        if (b.count > 0 && b.count < 4) b.count = b.count > static_cast<float>(B) ? b.count - static_cast<float>(B) : 0;
    h.refresh();
}

// Relative distance of the new counts from the filtered ones: the root of the summed squared
// differences over that of F's squares. Filtered counts 3 and 4 against new counts 3 and 1 give 3
// / 5 = 0.6. An empty F reports 1 and avoids the division by zero.
float change(const Histogram& F, const Histogram& N) {
    double num = 0, den = 0;
    for (int k = 0; k < Histogram::kBins; ++k) {
        const double d = double(F.bins[k].count) - N.bins[k].count;
        num += d * d;
        den += double(F.bins[k].count) * F.bins[k].count;
    }
    return den == 0 ? 1.0f : static_cast<float>(sqrt(num / den));
}

}  // namespace

// Blends N into F in place as (w * old + new) / (w + 1), so w = 15 gives the new frame one
// sixteenth. An o of 0 copies the frame, a positive o fixes w, and a negative o leaves w to a, or
// in adaptive mode to a weight worked out per bin.
void TemporalFilter(const Histogram& N, Histogram& F, float a, int32_t o, bool adaptive, const CurvePoint* curve) {
    if (o == 0) {
        for (int k = 0; k < Histogram::kBins; ++k) {
            F.bins[k].confidence = N.bins[k].confidence;
            F.bins[k].count = N.bins[k].count;
            F.bins[k].weighted = N.bins[k].weighted;
        }
    } else if (!adaptive) {
        const float w = o > 0 ? static_cast<float>(o) : a;
        for (int k = 0; k < Histogram::kBins; ++k) {
            Histogram::Bin& f = F.bins[k];
            const Histogram::Bin& n = N.bins[k];
            f.confidence = (w * f.confidence + n.confidence) / (w + 1);
            f.count = (w * f.count + n.count) / (w + 1);
            f.weighted = (w * f.weighted + n.weighted) / (w + 1);
        }
    } else {
        // Read before the loop, which changes the bins they are computed from. Bins strictly
        // between the two percentiles get double weight on their history, but only when the two
        // lie on opposite sides of zero.
        const float L60 = F.getLocationOfPercentile(60, nullptr, 0), L80 = F.getLocationOfPercentile(80, nullptr, 0);
        const bool band = L60 < 0 && 0 < L80;
        for (int k = 0; k < Histogram::kBins; ++k) {
            Histogram::Bin& f = F.bins[k];
            const Histogram::Bin& n = N.bins[k];
            const float sum = f.count + n.count;
            // Relative count difference, 0 when equal and 1 when one side is empty. It cuts the
            // history weight to between 1 and one third: counts 3 and 1 give r = 0.5 and kk = 2/3,
            // so a bin that changed follows the new frame faster.
            const float r = sum > 0 ? fabsf(f.count - n.count) / sum : 0.0f;
            const float kk = (1.5f - r) / 1.5f;
            const float m = band && L60 < f.location && f.location < L80 ? 2.0f : 1.0f;
            float w = EstimateCurve(curve, 4, n.confidence) * kk * m;
            w = w > a ? w : a;
            // The cap comes after the floor, so an a above 16 still ends at 16. A positive o then
            // replaces the result, whatever the limits were.
            w = w < 16 ? w : 16;
            if (o > 0) w = static_cast<float>(o);
            // Has to be taken before the blend below overwrites the three masses.
            const bool empty = f.count == 0 && f.confidence == 0 && f.weighted == 0;
            f.confidence = (n.confidence + w * f.confidence) / (w + 1);
            f.count = (n.count + w * f.count) / (w + 1);
            f.weighted = (n.weighted + w * f.weighted) / (w + 1);
            // With a floor of 0 the filter may jump: a bin without new confidence is cleared at
            // once, and a bin that was empty takes a new count above 3 in full instead of a
            // fraction of it.
            if (a == 0) {
                if (n.confidence == 0) f.confidence = f.count = f.weighted = 0;
                else if (empty && n.count > 3) f.confidence = n.confidence, f.count = n.count, f.weighted = n.weighted;
            }
        }
    }
    F.refresh();
    // Follows refresh() because it reads countTotal. The offered tiles are kept from falling below
    // the filtered count, so a summary's total is not less than its valid number.
    F.tileTotal = N.tileTotal > F.countTotal ? N.tileTotal : F.countTotal;
}

Scene::Scene() {
    for (int32_t i = 0; i < kRegions; ++i) regions[i].init(this, i);
    clear();
}

// Drops results and history but leaves the settings overrideWeight, location and debugFlags alone.
// A lensPosition of -1 tells the next update() that there is no earlier position to shift from.
void Scene::clear() {
    for (Region& r : regions) r.clearResults();
    for (SceneInfo& I : infos) {
        for (Histogram& h : I.cls) h.reset();
        for (Histogram& h : I.combined) h.reset();
        I.lensPosition = -1;
        I.objectWeight = 0;
        memset(I.summary, 0, sizeof I.summary);
    }
    tracker = {};
    spot = {};
    inFocus = {ROI_NOT_SET, -1, {{1024, 768, 2048, 1536}, {}, {}}};
}

void Scene::setRegion(int index, const Sensor& sensor, const FocusTuning& t, const Rect& clip, const Rect& roi,
                      uint8_t type, unsigned maxTiles, bool unsetFirst) {
    if (index < 0 || index >= kRegions) return;
    Region& r = regions[index];
    if (unsetFirst) r.unset();
    Rect q = roi;
    // Object regions are only widened to a minimum size. The other classes are rounded up to a
    // multiple of the tuning's sizes: with a multiple of 64 a width of 100 becomes 128 and x moves
    // back by 14. Sizes of zero or less skip the rounding and so the division.
    if (RoiClass(type) == 2) {
        growAbout(q.x, q.w, 320);
        growAbout(q.y, q.h, 320);
    } else {
        const int32_t mw = t.values[0], mh = t.values[1];
        if (mw > 0 && q.w % mw) growAbout(q.x, q.w, (q.w / mw + 1) * mw);
        if (mh > 0 && q.h % mh) growAbout(q.y, q.h, (q.h / mh + 1) * mh);
    }
    r.set(sensor, t, clip, q, type, maxTiles);
    // Only a region that was not enabled starts over. The highest possible age makes
    // getNextRegionToUpdate prefer it to regions that already have results.
    if (!r.enabled) {
        r.enabled = 1;
        r.age = 0xFFFFFFFFu;
        r.clearResults();
    }
}

void Scene::setRegions(const Sensor& sensor, const FocusTuning& t, unsigned window, const Rect& bounds,
                       const ROIManager& m, unsigned maxTiles, Rect& clip) {
    ROIManager::Roi rois[kRegions] = {};
    const int n = m.get(t, window, bounds, kRegions, rois, clip);
    for (int k = 0; k < kRegions; ++k) {
        Region& r = regions[k];
        if (k < n) {
            // Only a change from another type to tap unsets the region first. A region that is
            // already a tap keeps its state when the same request arrives again.
            const bool unsetFirst = r.enabled && rois[k].type == ROI_TAP && r.type != ROI_TAP;
            setRegion(k, sensor, t, clip, rois[k].rect, rois[k].type, maxTiles, unsetFirst);
        } else {
            r.unset();
            r.setSensorClipRect(sensor, t, clip, maxTiles);
        }
    }
}

// Returns the oldest enabled region whose tiled rectangle lies wholly inside area, or null when
// none does. Equal ages go to the lower index. The pointer refers to the scene's own array.
Region* Scene::getNextRegionToUpdate(const Rect& area) {
    Region* best = nullptr;
    for (Region& r : regions) {
        const Rect& t = r.tiled;
        if (!r.enabled || t.w <= 0 || t.h <= 0) continue;
        if (t.x < area.x || t.y < area.y || t.x + t.w > area.x + area.w || t.y + t.h > area.y + area.h) continue;
        if (!best || r.age > best->age) best = &r;
    }
    return best;
}

// Fills one histogram for each region class, from the phase results when s is 0 and otherwise from
// the correlation results. With activeOnly set, inactive tiles are left out of both the offered
// and the valid numbers.
void Scene::classHistograms(Histogram* set, unsigned s, bool activeOnly) const {
    for (int i = 0; i < 3; ++i) set[i].reset();
    for (const Region& r : regions) {
        if (!r.enabled) continue;
        const uint8_t cls = RoiClass(r.type);
        if (cls > 2) continue;
        Histogram& h = set[cls];
        const int32_t n = imin(imax(r.tileCount(), 0), Region::kMaxTiles);
        int32_t d = 0;
        for (int32_t t = 0; t < n; ++t)
            if ((!activeOnly || r.tile[t].active) && sampleValid(r.tile[t].result, s)) ++d;
        // Scale for the map weight, with a lower limit of 4 / 256. With coverage 25 and 100 valid
        // tiles it is (15 - 1) / 256, so a tile with mapWeight 128 enters the weighted mass with
        // 14 * 128 / 256 + 1 = 8. A mapWeight of 0 still counts as 1.
        float k = EstimateCurve(kCoverageCurve, 5, static_cast<float>(r.coverage)) * static_cast<float>(d);
        k = ((k > 5 ? k : 5) - 1) / 256.0f;
        for (int32_t t = 0; t < n; ++t) {
            const Region::Tile& tile = r.tile[t];
            if (activeOnly && !tile.active) continue;
            // Counted before the validity test, so invalid tiles lower the valid share that
            // updateInfo works out from these totals.
            h.tileTotal += 1;
            const PixelEngine::TileResult& x = tile.result;
            if (!sampleValid(x, s)) continue;
            const float defocus = s == 0 ? x.defocus : x.corrDefocus;
            if (!isfinite(defocus)) continue;
            const float m = static_cast<float>(s == 0 ? x.weight : x.corrTexture);
            int b;
            float f;
            h.GetBinsForLocation(defocus, &b, &f);
            // The tile is split linearly over two neighbouring bins: f = 0.25 puts 0.75 of a count
            // in bin b and 0.25 in b + 1. This keeps a small change in defocus from moving a whole
            // tile to another bin.
            const float wm = k * static_cast<float>(x.mapWeight) + 1.0f;
            h.bins[b].confidence += (1 - f) * m;
            h.bins[b + 1].confidence += f * m;
            h.bins[b].count += 1 - f;
            h.bins[b + 1].count += f;
            h.bins[b].weighted += wm * (1 - f);
            h.bins[b + 1].weighted += wm * f;
        }
    }
    for (int i = 0; i < 3; ++i) set[i].refresh();
}

// Reads one defocus from the filtered histograms in one of three ways: a configured mix of two
// percentiles, a truncated average when a.level is negative, or a percentile that may be adjusted.
// H covers all tiles and A only the active ones.
SceneDefocus Scene::summarize(SceneInfo& I, unsigned j, const InfoArgs& a, float P, float mix, float bias,
                              const SceneDefocus& previous) const {
    const Histogram& H = I.combined[SceneInfo::kAllFiltered];
    const Histogram& A = I.combined[SceneInfo::kActiveFiltered];
    const FocusTuning::Scene::Location& L = location.enable ? location : a.tuning->location;
    const uint8_t type = I.summary[2].type;
    float x;
    if (L.enable) {
        const float m = static_cast<float>(L.mixPercent) / 100.0f;
        // A mixPercent of 25 with the low percentile at -4 and the high one at 8 gives -1 before
        // the offset.
        x = (1 - m) * A.getLocationOfPercentile(static_cast<float>(L.lowPercentile), nullptr, j) +
            m * A.getLocationOfPercentile(static_cast<float>(L.highPercentile), nullptr, j) +
            static_cast<float>(L.offset);
    } else if (a.level < 0) {
        x = H.getLocationOfTruncatedAverage(0, 0);
    } else {
        const float level = static_cast<float>(a.level);
        // Finds where the active tiles' percentile P falls among all tiles. If that is above the
        // configured level, and no object leads, the level moves towards it: level 70, q 90 and
        // mix 0.5 read the 80th percentile.
        const float q = H.getPercentileForLocation(A.getLocationOfPercentile(P, nullptr, j), j);
        if (RoiClass(type) != 2 && mix > 0 && q > level) {
            x = H.getLocationOfPercentile((1 - mix) * level + mix * q, nullptr, j);
        } else {
            float v = 0;
            x = H.getLocationOfPercentile(level, &v, j);
            const float c = EstimateCurve(a.tuning->valueCurve, 4, v);
            // A curve value below 1 pulls the result towards the median: c = 0.25 keeps a quarter
            // of x and takes three quarters from the 50th percentile.
            if (c < 1) x = c * x + (1 - c) * H.getLocationOfPercentile(50, nullptr, 0);
        }
    }
    // Smooths the flare level with weights 12 and 4 of 16. Starting from 0, a steady flare16 of 16
    // gives g = 64, 112 and 148, so the limit below is passed on the third update; an input of 64
    // gives 256 and passes it at once.
    const uint32_t g = 12 * previous.level + 4 * static_cast<uint32_t>(a.flare16);
    SceneDefocus s = {};
    s.level = g >> 4;
    if (g > 127) x = a.weightedDefocus0;
    s.type = type;
    s.defocus = x - bias;
    s.total = static_cast<int32_t>(H.tileTotal + 0.5f);
    s.valid = static_cast<int32_t>(H.countTotal + 0.5f);
    s.confidence = static_cast<int32_t>(H.confidenceTotal);
    // Looked up after the bias is taken off, so updateInfo compares the two summaries by their
    // final defocus.
    s.percentile = H.getPercentileForLocation(s.defocus, 0);
    return s;
}

void Scene::updateInfo(SceneInfo& I, unsigned s, const InfoArgs& a) {
    const FocusTuning::Scene& T = *a.tuning;
    const FrameInfo& f = *a.frame;
    I.lensPosition = f.focusPos;
    classHistograms(I.cls, s, false);
    classHistograms(I.cls + 3, s, true);
    const uint8_t t = regions[0].type;
    float weights[3] = {0, 0, 0};
    switch (RoiClass(t)) {
        case 0: {
            const float c = I.cls[2].countTotal, conf = I.cls[2].confidenceTotal;
            // New evidence has ten of eleven parts: starting from 0, 8 object tiles with a
            // confidence of 30000 give 10 / 11, about 0.91. The ordinary class gets the remainder,
            // so the two weights add up to 1.
            I.objectWeight =
                (I.objectWeight + EstimateCurve(kObjectCount, 5, c) * EstimateCurve(kObjectConfidence, 6, conf) * 10) /
                11;
            weights[0] = 1 - I.objectWeight;
            weights[2] = I.objectWeight;
            break;
        }
        case 1:
            I.objectWeight = 0;
            weights[1] = 1;
            break;
        case 2:
            I.objectWeight = 1;
            weights[2] = 1;
            break;
        default: break;
    }
    uint8_t type = t;
    if (I.objectWeight > 0.5f)
        for (const Region& r : regions)
            if (r.enabled && RoiClass(r.type) == 2) {
                type = r.type;
                break;
            }
    // Must be set before summarize() runs, which takes the type from here and skips the shifted
    // percentile for object types.
    I.summary[2].type = type;
    const float gain = f.noise[2] * f.sensorGain * f.digitalGain;
    const bool shiftMap = f.shiftMap.cols >= 1 && f.shiftMap.rows >= 1;
    const float stability =
        EstimateCurve(T.stabilityCurve, 4, static_cast<float>(tracker.ratio) / 256.0f) * I.objectWeight;
    const float g = EstimateCurve(T.gainCurve, 6, gain);
    // The gain curve only counts without a shift map; with one, the object's stability alone sets
    // the base.
    const float base = shiftMap ? stability : (g > stability ? g : stability);
    int B = 0;
    for (int pair = 0; pair < 2; ++pair) {
        Histogram& N = I.combined[pair == 0 ? SceneInfo::kAllFrame : SceneInfo::kActiveFrame];
        Histogram& F = I.combined[pair == 0 ? SceneInfo::kAllFiltered : SceneInfo::kActiveFiltered];
        Histogram::WeightedSum(I.cls + 3 * pair, weights, 3, N);
        if (a.reduce) {
            // Chosen once, from the all-tiles history before this frame is blended in, and reused
            // for the active pair. The pair order therefore matters.
            if (pair == 0) B = reduction(F);
            reduce(N, B);
        }
        N.filter();
        N.refresh();
        float floor = 15;
        if (a.adaptive) {
            // Has to be measured before TemporalFilter changes F. Without the adaptive mode the
            // floor of 15 stands as the fixed weight, unless an override replaces it.
            const float ch = change(F, N);
            const bool sm = pair == 0 && shiftMap && gain > 10;
            const float c = sm ? EstimateCurve(T.changeCurveShiftMap, 2, ch) : EstimateCurve(T.changeCurve, 6, ch);
            floor = base > c ? base : c;
        }
        TemporalFilter(N, F, floor, overrideWeight, a.adaptive, T.filterCurve);
    }
    const Histogram& AN = I.combined[SceneInfo::kActiveFrame];
    const float G = AN.countTotal > 0 && AN.tileTotal > 0 ? AN.countTotal / AN.tileTotal : 0.0f;
    // With the switch off or lux below 16, mix stays 0 and summarize() never takes the branch that
    // depends on P.
    float P = 0.5f, mix = 0;
    if (T.percentileSwitch && f.lux >= 16) {
        P = static_cast<float>(static_cast<int32_t>(EstimateCurve(T.percentileCurve, 2, G) + 0.5f));
        mix = EstimateCurve(T.mixCurve, 2, G);
    }
    const float bias = a.bias ? EstimateCurve(T.biasCurve, 4, static_cast<float>(f.lux)) * a.biasScale : 0.0f;
    const SceneDefocus previous0 = I.summary[0], previous1 = I.summary[1];
    I.summary[0] = summarize(I, 0, a, P, mix, bias, previous0);
    I.summary[1] = a.weighted ? summarize(I, 1, a, P, mix, bias, previous1) : I.summary[0];
    // The count-based summary wins a tie.
    I.summary[2] = I.summary[1].percentile > I.summary[0].percentile ? I.summary[1] : I.summary[0];
}

void Scene::update(const FocusTuning::Scene& tuning, const Rect& spotRect, const uint8_t* u, bool weightedAllowed,
                   bool positionOnly) {
    if (!u) return;
    const uint8_t* c = u + update::kContext;
    FrameInfo F;
    memcpy(&F, u + update::kFrameInfo, sizeof F);
    const bool corr = Arg<uint32_t>(c, ctx::kCorrelationEnable) != 0;
    // Unless correlation is enabled and the focus method is NONE or PDAF, the correlation history
    // is emptied, so old data is not blended into this update.
    if (!(corr && (F.focusMethod == FocusingBehavior::NONE || F.focusMethod == FocusingBehavior::PDAF))) {
        for (int k = SceneInfo::kAllFiltered; k <= SceneInfo::kActiveFiltered; k += 2) {
            Histogram& h = infos[1].combined[k];
            for (Histogram::Bin& b : h.bins) b.confidence = b.count = b.weighted = 0;
            h.refresh();
        }
    }
    const int32_t q = F.focusPos;
    // Only the position is recorded: nothing is shifted or merged, and the next full update
    // measures lens movement from here.
    if (positionOnly) {
        infos[0].lensPosition = infos[1].lensPosition = q;
        return;
    }
    const int32_t p = infos[0].lensPosition;
    // The two calls take opposite signs: a lens move from 400 to 430 passes +30 to the regions and
    // -30 to the histograms. Only filtered histograms need it, as updateInfo rebuilds the others.
    if (p != -1 && p != q) {
        for (Region& r : regions)
            if (r.enabled) r.applyDefocus(static_cast<float>(q - p));
        for (SceneInfo& I : infos)
            for (int k = SceneInfo::kAllFiltered; k <= SceneInfo::kActiveFiltered; k += 2)
                I.combined[k].offset(static_cast<float>(p - q));
    }
    // The highest value marks a region without an update, so counting stops one below it and can't
    // reach the mark.
    for (Region& r : regions)
        if (r.enabled && r.age != 0xFFFFFFFFu && r.age != 0xFFFFFFFEu) ++r.age;
    const int32_t index = Arg<int32_t>(u, update::kRegion);
    // An index outside the range merges nothing, yet the histograms and summaries below are still
    // rebuilt.
    if (index >= 0 && index < kRegions) regions[index].update(u, static_cast<unsigned>(debugFlags));
    // The object-size tracker follows the largest object region.
    const Region* obj = nullptr;
    for (const Region& r : regions)
        if (r.enabled && RoiClass(r.type) == 2 && (!obj || r.tileCount() > obj->tileCount())) obj = &r;
    if (obj && obj->tiles.x > 0 && obj->tiles.y > 0) {
        tracker.nx = obj->tiles.x;
        tracker.ny = obj->tiles.y;
        tracker.sx = (8 * tracker.nx + 120 * tracker.sx) >> 7;
        tracker.sy = (8 * tracker.ny + 120 * tracker.sy) >> 7;
        const int32_t mx = imin(tracker.nx, tracker.sx), my = imin(tracker.ny, tracker.sy);
        // Overlap of the current and the smoothed size in 1/256: 10 by 8 tiles against 5 by 8
        // gives (40 * 256) / 80 = 128, and equal sizes give 256.
        const int32_t num = mx > 0 && my > 0 ? (mx * my) << 8 : 0;
        const int32_t den = imax(tracker.nx, tracker.sx) * imax(tracker.ny, tracker.sy);
        tracker.ratio = den == 0 ? 256 : num / den;
    } else {
        tracker = {};
    }
    const uint32_t mode = Arg<uint32_t>(c, ctx::kMode);
    const uint8_t flareLevel = c[ctx::kOutput + PixelEngine::out::kFlare + 544];
    const bool weightMap = c[ctx::kWeightMapEnable] != 0;
    for (unsigned i = 0; i < 2; ++i) {
        InfoArgs a = {};
        a.tuning = &tuning;
        a.frame = &F;
        a.biasScale = Arg<float>(u, update::kZeroDisparityDefocus);
        // A non-finite scale would spread into every biased defocus; 0 switches the bias off
        // instead.
        if (!isfinite(a.biasScale)) a.biasScale = 0;
        a.flare16 = static_cast<float>((flareLevel < 4 ? flareLevel : 4) * 16);
        a.weightedDefocus0 = regions[0].aggregate.defocus;
        if (mode == PixelEngine::kModeAFE || mode == PixelEngine::kModeAFEDual) {
            int row = 3;
            // The first row whose minLux is not above the scene's lux wins, so rows are expected
            // in descending order: with limits 1000, 300 and 50, a lux of 400 picks row 1. Row 3
            // is the fallback.
            for (int r = 0; r < 3; ++r)
                if (tuning.luxTable[r].minLux <= F.lux) {
                    row = r;
                    break;
                }
            a.level = tuning.luxTable[row].percentile;
            a.reduce = i == 1;
            a.adaptive = i == 0;
            a.bias = true;
        } else if (mode == PixelEngine::kModeShiftMap) {
            a.level = 70;
            a.reduce = i == 1;
            a.adaptive = true;
        } else {
            a.level = -1;
        }
        a.weighted = weightedAllowed && weightMap && tuning.weightedSummary;
        updateInfo(infos[i], i, a);
    }
    const Histogram& H = infos[1].combined[SceneInfo::kAllFiltered];
    float largest = 0;
    for (const Histogram::Bin& b : H.bins) largest = b.count > largest ? b.count : largest;
    int low = 0, high = 0;
    for (int k = 0; k < Histogram::kBins; ++k)
        if (H.bins[k].count > largest * 0.05f) (k <= 45 ? low : high)++;
    // Comes after updateInfo, which overwrites this summary. The mark is 0 for a flat histogram,
    // with no count of 2 or more and at least 11 bins on each side above 5 percent of the peak.
    infos[1].summary[2].corrHisto = largest < 2 && low >= 11 && high >= 11 ? 0 : 1;
    ++updates;
    updateInFocusROI();
    updateSpotDefocus(F, spotRect);
}

void Scene::updateInFocusROI() {
    inFocus = {ROI_NOT_SET, -1, {{}, {}, {}}};
    Region& r = regions[0];
    if (!r.enabled) return;
    inFocus.rects[0] = r.tiled;
    // Types up to tap report the tiles most in focus, objects the whole region. For other types
    // the inner rectangle stays empty.
    if (r.type > ROI_TAP) {
        if (RoiClass(r.type) == 2) inFocus.rects[1] = r.tiled;
    } else {
        Rect tiles = {};
        r.findMostInFocus(nullptr, nullptr, nullptr, &tiles);
        inFocus.rects[1] = r.getSensorRectForTiles(tiles);
    }
    inFocus.type = r.type;
    // The outer rectangle is clipped first, so the inner one ends up inside both it and the clip.
    inFocus.rects[0] = intersect(inFocus.rects[0], r.clip);
    inFocus.rects[1] = intersect(inFocus.rects[1], inFocus.rects[0]);
}

void Scene::updateSpotDefocus(const FrameInfo& f, const Rect& s) {
    const Vector2 centre = {s.x + s.w / 2, s.y + s.h / 2}, half = {s.w / 2, s.h / 2};
    const Region* best = nullptr;
    Vector2 first = {}, count = {};
    int64_t bestDistance = 0;
    for (const Region& r : regions) {
        if (!r.enabled) continue;
        Vector2 a, n;
        r.getTilesAtSpot(centre, half, {5, 5}, a, n);
        if (n.x < 1 || n.y < 1) continue;
        const Rect q = r.getSensorRectForTiles({a.x, a.y, n.x, n.y});
        // Distances are squared in 64 bits, as sensor coordinates squared could overflow 32.
        const int64_t dx = int64_t{q.x} + q.w / 2 - centre.x, dy = int64_t{q.y} + q.h / 2 - centre.y;
        const int64_t d = dx * dx + dy * dy;
        if (!best || d < bestDistance) best = &r, bestDistance = d, first = a, count = n;
    }
    spot = {};
    spot.lensPosition = static_cast<int16_t>(f.focusPos);
    spot.timestamp = f.timestamp;
    spot.timeOffset = f.timeOffset;
    spot.frame = static_cast<uint32_t>(f.frame);
    // Without a matching region the record keeps the requested spot and has zero columns and rows.
    if (!best) {
        spot.cx = centre.x;
        spot.cy = centre.y;
        spot.halfW = half.x;
        spot.halfH = half.y;
        return;
    }
    const Rect q = best->getSensorRectForTiles({first.x, first.y, count.x, count.y});
    spot.cx = q.x + q.w / 2;
    spot.cy = q.y + q.h / 2;
    spot.halfW = q.w / 2;
    spot.halfH = q.h / 2;
    spot.tileW = best->tileSize.x;
    spot.tileH = best->tileSize.y;
    spot.cols = static_cast<uint8_t>(count.x);
    spot.rows = static_cast<uint8_t>(count.y);
    int n = 0;
    for (int32_t r = 0; r < count.y; ++r)
        for (int32_t c = 0; c < count.x && n < 25; ++c) {
            // Tiles are stored row by row across the region's full width: with 10 columns and a
            // first tile at (2, 1), row 1 and column 3 of the spot read tile 25. The loop's limit
            // of 25 is the size of spot.tiles.
            const int32_t t = (first.y + r) * best->tiles.x + first.x + c;
            if (t >= 0 && t < Region::kMaxTiles) spot.tiles[n++] = packTile(best->tile[t].result);
        }
}

void Scene::info(unsigned long channel) const {
    for (const Region& r : regions)
        if (r.enabled) r.info(channel);
}

}  // namespace PDAF
