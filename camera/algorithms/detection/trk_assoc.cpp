// Track-detection association: an overlap cost matrix solved for least
// total cost, a similarity gate, new objects from the unmatched detections,
// misses counted per class group, room made by dropping the oldest missed
// objects, and the order the node relies on: new objects, then the objects
// refreshed by a detection, then the rest.
#include <float.h>
#include <math.h>
#include <string.h>

#include "camera/algorithms/detection/box_suppression.h"
#include "camera/algorithms/detection/munkres.h"
#include "camera/algorithms/detection/trk_records.h"
#include "camera/foundation/maths/blaslite_lstm.h"

namespace {

constexpr float kDummyCost = 2.0f;

struct AgePair {
    uint32_t index;
    uint32_t age;
};

AcDetRect corners(const AcFace& f) {
    AcDetRect r{};
    r.x1 = f.x;
    r.y1 = f.y;
    r.x2 = f.x + f.width;
    r.y2 = f.y + f.height;
    return r;
}

float faceCost(const AcFace& t, const AcFace& d, float gate) {
    const AcDetRect a = corners(t), b = corners(d);
    if (t.classId == 0 && d.classId == 0) {
        const float small = fminf(acDetRectArea(a), acDetRectArea(b));
        return small < kAcEpsilon ? 1.0f : 1.0f - acDetRectIntersection(a, b) / small;
    }
    const float iou = acDetRectIou(a, b);
    const bool sameClass = t.classId != 0 && t.classId == d.classId;
    return sameClass || iou > gate ? 1.0f - iou : 1.0f;
}

struct Work {
    float* cost;
    float* copy;
    unsigned char* solver;
    unsigned solverSize;
    unsigned* assignment;
    AcFace* candidates;
    AcDetRect* rects;
    uint8_t* flags;
    AgePair* pairs;
    AcTrkObject* made;
    AcTrkObject* sorted;
};

size_t alignUp(size_t v) { return (v + 15) & ~size_t{15}; }

bool carve(unsigned char* base, unsigned size, unsigned n, Work& w) {
    if (!base) return false;
    size_t at = 0;
    auto take = [&](size_t bytes) {
        unsigned char* p = base + at;
        at = alignUp(at + bytes);
        return p;
    };
    w.cost = reinterpret_cast<float*>(take(sizeof(float) * n * n));
    w.copy = reinterpret_cast<float*>(take(sizeof(float) * n * n));
    w.solverSize = bmMunkresWorkSize(n);
    w.solver = take(w.solverSize);
    w.assignment = reinterpret_cast<unsigned*>(take(sizeof(unsigned) * n));
    w.candidates = reinterpret_cast<AcFace*>(take(sizeof(AcFace) * n));
    w.rects = reinterpret_cast<AcDetRect*>(take(sizeof(AcDetRect) * n));
    w.flags = take(n);
    w.pairs = reinterpret_cast<AgePair*>(take(sizeof(AgePair) * n));
    w.made = reinterpret_cast<AcTrkObject*>(take(sizeof(AcTrkObject) * n));
    w.sorted = reinterpret_cast<AcTrkObject*>(take(sizeof(AcTrkObject) * kAcTrkMaxObjects));
    if (at > size) return false;
    memset(base, 0, at);
    return true;
}

void missed(AcTrkObject& o, const AcTrkObjectAssocParams& p) {
    ++o.misses;
    o.status = o.misses < p.maxMisses[acTrkClassGroup(o.face.classId)] ? kAcTrkMissed : kAcTrkRemove;
}

void newObject(AcTrkObject& o, const AcFace& face, unsigned& nextId) {
    memset(&o, 0, sizeof o);
    o.maxPeak = -FLT_MAX;
    o.face = face;
    o.face.id = int32_t(nextId++);
}

void growAges(AcTrkObject* objects, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        if (objects[i].age != 0xFFFFFFFFu) ++objects[i].age;
}

}  // namespace

unsigned acTrkClassGroup(int32_t classId) { return classId == 0 ? 0 : classId == 1 ? 1 : 2; }

unsigned acTrkAssocWorkSize(unsigned n) {
    return unsigned(alignUp(4 * n * n) * 2 + alignUp(bmMunkresWorkSize(n)) + alignUp(4 * n) +
                    alignUp(sizeof(AcFace) * n) + alignUp(sizeof(AcDetRect) * n) + alignUp(n) +
                    alignUp(sizeof(AgePair) * n) + alignUp(sizeof(AcTrkObject) * n) +
                    alignUp(sizeof(AcTrkObject) * kAcTrkMaxObjects));
}

extern "C" int acTrkMissedObjectAgeCompare(const void* a, const void* b) {
    return static_cast<const AgePair*>(a)->age < static_cast<const AgePair*>(b)->age;
}

bool acTrkExemplarGeometry(AcTrkObject& o, const AcTrkObjectAssocParams& params, float maxCrop) {
    const float x = o.face.x, y = o.face.y, w = o.face.width, h = o.face.height;
    const float cx = x + w / 2, cy = y + h / 2;
    const float v = fminf(maxCrop, 2 * fminf(cx, cy));
    if (v < params.minCropRatio * fminf(w, h)) return false;
    const float s = w + h;
    float p = params.contextAmount * s;
    float side = sqrtf((w + p) * (h + p));
    if (side > v) {
        const float disc = s * s - 4 * (w * h - v * v);
        if (disc < -0.01f) return false;
        float e = (sqrtf(fmaxf(disc, 0.0f)) - s) / 2;
        if (!(e < p)) e = (-s - sqrtf(fmaxf(disc, 0.0f))) / 2;
        if (w + e < 0.01f || h + e < 0.01f) return false;
        p = e;
        side = sqrtf((w + e) * (h + e));
    }
    o.exemplarBox[0] = fmaxf(0.0f, cx - side / 2);
    o.exemplarBox[1] = fmaxf(0.0f, cy - side / 2);
    o.exemplarBox[2] = o.exemplarBox[3] = side;
    o.contextRatio = s > 0.0f ? p / s : 0.0f;
    return true;
}

unsigned acTrkObjectAssocTrkDet(AcTrkObject* objects, unsigned T, unsigned maxResults, const AcFace* detections,
                                unsigned D, const AcTrkObjectAssocParams& params, float maxCrop, unsigned& N,
                                unsigned& R, unsigned& nextId, unsigned char* work, unsigned workSize) {
    N = R = 0;
    maxResults = maxResults < kAcTrkMaxObjects ? maxResults : kAcTrkMaxObjects;
    T = T < maxResults ? T : maxResults;
    const unsigned L = T > D ? T : D;
    Work w{};
    if (L == 0) return 0;
    if (!carve(work, workSize, L, w)) {
        acLogError("Association work area too small (%u for %u)\n", workSize, acTrkAssocWorkSize(L));
        return T;
    }
    if (T == 0) {
        unsigned n = 0;
        for (unsigned d = 0; d < D && n < maxResults; ++d) {
            if (detections[d].confidence == 1) continue;
            AcTrkObject& o = objects[n];
            newObject(o, detections[d], nextId);
            if (!acTrkExemplarGeometry(o, params, maxCrop)) {
                --nextId;
                continue;
            }
            o.slot = int32_t(d);
            o.age = 1;
            ++n;
        }
        N = n;
        return n;
    }
    if (!detections || D == 0) {
        for (unsigned i = 0; i < T; ++i) {
            AcTrkObject& o = objects[i];
            o.face.isTracked = 1;
            if (detections) ++o.misses;
            o.status = o.misses < params.maxMisses[acTrkClassGroup(o.face.classId)] ? kAcTrkMissed : kAcTrkRemove;
        }
    }
    unsigned candidates = 0;
    if (detections && D) {
        for (unsigned r = 0; r < L; ++r)
            for (unsigned d = 0; d < L; ++d)
                w.cost[r * L + d] =
                    r < T && d < D ? faceCost(objects[r].face, detections[d], params.matchIouGate) : kDummyCost;
        for (unsigned r = 0; r < T; ++r) {
            if (objects[r].face.classId != 0) continue;
            unsigned faces = 0;
            bool strong = false;
            for (unsigned d = 0; d < D; ++d)
                if (detections[d].classId == 0) {
                    ++faces;
                    strong = strong || detections[d].confidence > 1;
                }
            if (faces <= 1 || !strong) continue;
            for (unsigned d = 0; d < D; ++d)
                if (detections[d].classId == 0 && detections[d].confidence < 2) w.cost[r * L + d] = 1.0f;
        }
        memcpy(w.copy, w.cost, sizeof(float) * L * L);
        if (bmMunkres(w.cost, L, w.solver, w.solverSize, w.assignment, 0, nullptr) != kAcOk) {
            acLogError("Track association found no assignment; tracks kept\n");
            return T;
        }
        for (unsigned i = 0; i < T; ++i) {
            objects[i].status = kAcTrkActive;
            objects[i].face.isTracked = 1;
        }
        for (unsigned d = 0; d < L; ++d) {
            const unsigned r = w.assignment[d];
            if (d >= D) {
                if (r < T) missed(objects[r], params);
                continue;
            }
            const AcFace& det = detections[d];
            if (r < T && 1.0f - w.copy[r * L + d] >= params.minMatchSimilarity) {
                AcTrkObject& o = objects[r];
                o.misses = 0;
                if (params.takeDetectionBox) {
                    const float k = params.sizeSmoothing;
                    const float nw = k * o.face.width + (1 - k) * det.width;
                    const float nh = k * o.face.height + (1 - k) * det.height;
                    const int32_t id = o.face.id;
                    o.face = det;
                    o.face.id = id;
                    o.face.isTracked = 1;
                    o.face.x = det.x + det.width / 2 - nw / 2;
                    o.face.y = det.y + det.height / 2 - nh / 2;
                    o.face.width = nw;
                    o.face.height = nh;
                }
                if (!acTrkExemplarGeometry(o, params, maxCrop)) o.status = kAcTrkRemove;
                continue;
            }
            if (r < T) missed(objects[r], params);
            AcTrkObject probe{};
            probe.face = det;
            if (acTrkExemplarGeometry(probe, params, maxCrop)) w.candidates[candidates++] = det;
        }
    }
    // New objects: confident, apart from every track and from each other.
    unsigned F = 0;
    for (unsigned c = 0; c < candidates; ++c) {
        const AcFace& f = w.candidates[c];
        if (f.confidence <= 1) continue;
        bool overlaps = false;
        for (unsigned i = 0; i < T && !overlaps; ++i)
            overlaps = acDetRectIou(corners(objects[i].face), corners(f)) > params.newObjectOverlap;
        if (overlaps) continue;
        AcDetRect r = corners(f);
        r.classId = uint32_t(f.classId + 1);
        r.mergeCount = c;
        r.score = float(f.confidence) / 1000.0f;
        r.roll = float(f.roll);
        r.yaw = float(f.yaw);
        w.rects[F++] = r;
    }
    F = acRemoveOverlapBoxes(w.rects, F, params.newObjectOverlap, w.flags, L);
    unsigned kept = 0;
    for (unsigned i = 0; i < T; ++i) kept += objects[i].status != kAcTrkRemove;
    if (kept + F > maxResults) {
        unsigned pairs = 0;
        for (unsigned i = 0; i < T; ++i)
            if (objects[i].status == kAcTrkMissed) w.pairs[pairs++] = {i, objects[i].age};
        bmHeapsort(w.pairs, pairs, sizeof *w.pairs, acTrkMissedObjectAgeCompare);
        for (unsigned k = 0; k < pairs && kept + F > maxResults; ++k, --kept)
            objects[w.pairs[k].index].status = kAcTrkRemove;
    }
    // Never more objects than the state holds, even with no missed object to drop.
    if (kept + F > maxResults) F = maxResults > kept ? maxResults - kept : 0;
    unsigned M = 0;
    uint8_t slotUsed[kAcTrkMaxObjects] = {};
    for (unsigned i = 0; i < T; ++i) {
        if (objects[i].status == kAcTrkRemove) continue;
        if (M != i) objects[M] = objects[i];
        if (objects[M].slot >= 0 && objects[M].slot < int32_t(kAcTrkMaxObjects)) slotUsed[objects[M].slot] = 1;
        ++M;
    }
    unsigned nextSlot = 0;
    for (unsigned k = 0; k < F; ++k) {
        AcTrkObject& o = w.made[k];
        newObject(o, w.candidates[w.rects[k].mergeCount], nextId);
        while (nextSlot < maxResults && slotUsed[nextSlot]) ++nextSlot;
        o.slot = nextSlot < maxResults ? int32_t(nextSlot++) : -1;
        if (!acTrkExemplarGeometry(o, params, maxCrop)) memset(o.exemplarBox, 0, sizeof o.exemplarBox);
    }
    N = F;
    const unsigned total = M + F;
    if (detections) {
        // New objects first, then the refreshed ones, then the others.
        unsigned at = 0;
        AcTrkObject* sorted = w.sorted;
        for (unsigned k = 0; k < F; ++k) sorted[at++] = w.made[k];
        for (unsigned i = 0; i < M; ++i)
            if (objects[i].misses == 0) sorted[at++] = objects[i];
        R = at - F;
        for (unsigned i = 0; i < M; ++i)
            if (objects[i].misses != 0) sorted[at++] = objects[i];
        memcpy(objects, sorted, sizeof(AcTrkObject) * total);
    } else {
        for (unsigned k = 0; k < F; ++k) objects[M + k] = w.made[k];
    }
    growAges(objects, total);
    return total;
}
