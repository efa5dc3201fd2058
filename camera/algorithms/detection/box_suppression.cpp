#include "camera/algorithms/detection/box_suppression.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/maths/blaslite_lstm.h"

namespace {

const AcDetRect& rect(const void* p) { return *static_cast<const AcDetRect*>(p); }

float width(const AcDetRect& b) { return b.x2 - b.x1 > 0.0f ? b.x2 - b.x1 : 0.0f; }
float height(const AcDetRect& b) { return b.y2 - b.y1 > 0.0f ? b.y2 - b.y1 : 0.0f; }
float overlapX(const AcDetRect& a, const AcDetRect& b) {
    const float o = fminf(a.x2, b.x2) - fmaxf(a.x1, b.x1);
    return o > 0.0f ? o : 0.0f;
}
float overlapY(const AcDetRect& a, const AcDetRect& b) {
    const float o = fminf(a.y2, b.y2) - fmaxf(a.y1, b.y1);
    return o > 0.0f ? o : 0.0f;
}
float minAreaOverlap(const AcDetRect& a, const AcDetRect& b) {
    const float small = fminf(acDetRectArea(a), acDetRectArea(b));
    return small < kAcEpsilon ? 0.0f : acDetRectIntersection(a, b) / small;
}

// The scan every routine shares: the box at i against every later box;
// `drop(ref, other)` decides (and may fold the other into the reference).
template <typename Drop>
unsigned commonPass(AcDetRect* r, unsigned n, Drop drop) {
    for (unsigned i = 0; i < n; ++i) {
        unsigned out = i + 1;
        for (unsigned j = i + 1; j < n; ++j) {
            if (drop(r[i], r[j])) continue;
            r[out++] = r[j];
        }
        n = out;
    }
    return n;
}

}  // namespace

extern "C" {

int acDetRectScoreCompare(const void* a, const void* b) { return rect(a).score < rect(b).score; }
int acDetRectClassCompare(const void* a, const void* b) { return rect(a).classId < rect(b).classId; }
int acDetRectMergeCountCompare(const void* a, const void* b) { return rect(a).mergeCount < rect(b).mergeCount; }
int acDetBboxCoderRectKeyCompare(const void* a, const void* b) {
    return static_cast<const AcDetBboxCoderRect*>(a)->sortKey > static_cast<const AcDetBboxCoderRect*>(b)->sortKey;
}

unsigned acDetRectWeightedMerge(AcDetRect* r, unsigned n, float threshold, float distanceWeight) {
    for (unsigned i = 0; i < n; ++i) {
        AcDetRect& ref = r[i];
        const float rw = width(ref), rh = height(ref);
        float sx = ref.x1 * ref.score, sy = ref.y1 * ref.score, sw = rw * ref.score, sh = rh * ref.score;
        float s = ref.score;
        uint32_t count = 1;
        unsigned out = i + 1;
        for (unsigned j = i + 1; j < n; ++j) {
            const AcDetRect& o = r[j];
            const float dx = (ref.x1 + ref.x2) / 2 - (o.x1 + o.x2) / 2;
            const float dy = (ref.y1 + ref.y2) / 2 - (o.y1 + o.y2) / 2;
            const float dist = sqrtf(dx * dx + dy * dy);
            const float d = dist * distanceWeight / fminf(rw, rh) + (1.0f - sqrtf(acDetRectIou(ref, o)));
            const bool merge =
                d < threshold && overlapY(ref, o) >= rh * (1.0f - d) && overlapX(ref, o) >= rw * (1.0f - d);
            if (!merge) {
                r[out++] = o;
                continue;
            }
            sx += o.x1 * o.score;
            sy += o.y1 * o.score;
            sw += width(o) * o.score;
            sh += height(o) * o.score;
            s += o.score;
            ++count;
        }
        n = out;
        ref.x1 = sx / s;
        ref.y1 = sy / s;
        ref.x2 = ref.x1 + sw / s;
        ref.y2 = ref.y1 + sh / s;
        ref.mergeCount = count;
    }
    return n;
}

unsigned acNonMaxSuppression(AcDetRect* r, unsigned n, float iouThreshold) {
    acSortByScore(r, n);
    for (unsigned i = 0; i < n; ++i) {
        AcDetRect& ref = r[i];
        unsigned squares = 0;
        unsigned out = i + 1;
        for (unsigned j = i + 1; j < n; ++j) {
            const AcDetRect o = r[j];
            if (o.classId != ref.classId || !(acDetRectIou(ref, o) > iouThreshold)) {
                r[out++] = o;
                continue;
            }
            if (!ref.squareAnchor && o.squareAnchor) {
                ref.roll += o.roll;
                ref.yaw += o.yaw;
                ++squares;
            }
        }
        n = out;
        if (squares) {
            ref.roll /= static_cast<float>(squares);
            ref.yaw /= static_cast<float>(squares);
        }
    }
    return n;
}

unsigned acNonMaxSuppressionSmallbox(AcDetRect* r, unsigned n, float overlapThreshold) {
    acSortByScore(r, n);
    return commonPass(r, n, [&](const AcDetRect& ref, const AcDetRect& o) {
        return o.classId == ref.classId && minAreaOverlap(ref, o) > overlapThreshold;
    });
}

unsigned acCrossClassSuppression(AcDetRect* r, unsigned classA, unsigned classB, unsigned n, float iouThreshold) {
    // Lowest class first: the class-compare order reversed.
    bmHeapsort(r, n, sizeof *r, [](const void* a, const void* b) { return int(rect(a).classId > rect(b).classId); });
    return commonPass(r, n, [&](const AcDetRect& ref, const AcDetRect& o) {
        return ref.classId == classA && o.classId == classB && acDetRectIou(ref, o) > iouThreshold;
    });
}

unsigned acDetRectSmallRectSuppression(AcDetRect* r, unsigned n, float overlapThreshold, float areaRatio) {
    return commonPass(r, n, [&](const AcDetRect& ref, const AcDetRect& o) {
        const float area = acDetRectArea(o);
        if (o.classId != ref.classId || area <= 0.0f) return false;
        return area <= areaRatio * acDetRectArea(ref) && acDetRectIntersection(ref, o) / area > overlapThreshold;
    });
}

unsigned acDetRectLowMergeCountSuppression(AcDetRect* r, unsigned n, float iouThreshold, unsigned countMargin,
                                           unsigned countMinimum) {
    return commonPass(r, n, [&](const AcDetRect& ref, const AcDetRect& o) {
        if (ref.mergeCount <= countMinimum || o.classId != ref.classId) return false;
        return ref.mergeCount >= o.mergeCount && ref.mergeCount - o.mergeCount > countMargin &&
               acDetRectIou(ref, o) > iouThreshold;
    });
}

unsigned acRemoveOverlapBoxes(AcDetRect* r, unsigned n, float iouThreshold, uint8_t* flags, unsigned) {
    if (n == 0 || !r || !flags) return 0;
    memset(flags, 0, n);
    for (unsigned i = 0; i + 1 < n; ++i)
        for (unsigned j = i + 1; j < n; ++j) {
            if (!(acDetRectIou(r[i], r[j]) > iouThreshold)) continue;
            flags[r[j].score < r[i].score ? j : i] = 1;
        }
    unsigned out = 0;
    for (unsigned i = 0; i < n; ++i)
        if (!flags[i]) r[out++] = r[i];
    return out;
}

}  // extern "C"

void acSortByScore(AcDetRect* r, unsigned n) { bmHeapsort(r, n, sizeof *r, acDetRectScoreCompare); }
