// The tracker's per-frame step and its brightness measurement.
#include <math.h>
#include <string.h>

#include "camera/algorithms/ae/ae_fd_tracker.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

uint32_t gTraceFlags[CZERXAETracking::kChannels] = {}, gTraceOr = 0;

CZERXAETracking* Trackers() {
    static CZERXAETracking t[4];
    static bool made = false;
    if (!made) {
        const uint8_t ch[4] = {0, 1, 2, 4};
        for (int i = 0; i < 4; ++i) {
            t[i].channel = ch[i];
            t[i].reset();
        }
        made = true;
    }
    return t;
}

float Max(float a, float b) { return a > b ? a : b; }
float Min(float a, float b) { return a < b ? a : b; }

// The covered fraction of tile `i` of the range [first, end) for the edges
// lo..hi; a range of one tile takes the first tile's fraction.
float Coverage(uint32_t i, uint32_t first, uint32_t end, float lo, float hi) {
    if (i == first) return static_cast<float>(first + 1) - lo;
    if (i + 1 == end) return hi - static_cast<float>(end - 1);
    return 1.0f;
}

}  // namespace

CZERXAETracking* getZERXTrackerForChannel(int channel) {
    const auto c = static_cast<uint32_t>(channel);
    if (c > 4 || c == 3) return nullptr;
    return &Trackers()[c == 4 ? 3 : c];
}

void CZERXAETracking::SetTraceFlags(uint32_t ch, uint32_t flags) {
    if (ch >= kChannels) return;
    gTraceFlags[ch] = flags;
    gTraceOr = 0;
    for (uint32_t f : gTraceFlags) gTraceOr |= f;
}

uint32_t CZERXAETracking::TraceOr() { return gTraceOr; }

uint32_t CZERXAETracking::Flags() const { return channel < kChannels ? gTraceFlags[channel] : 0; }

float rectInclusionScore(const _sWindowtem& a, const _sWindowtem& b) {
    if (a.x > b.x + b.w || b.x > a.x + a.w || a.y > b.y + b.h || b.y > a.y + a.h) return 0;
    if (b.w <= 0 || b.h <= 0) return 0;
    const float sx = 1 - fabsf(a.x + a.w / 2 - (b.x + b.w / 2)) / b.w;
    const float sy = 1 - fabsf(a.y + a.h / 2 - (b.y + b.h / 2)) / b.h;
    return sx < 0 || sy < 0 ? 0 : sx * sy;
}

void CZERXAETracking::reset() {
    displayNode = {};
    memset(objects, 0, sizeof objects);
    deepShadow = {};
    nextId = 100;
    expoChange = eitChange = sceneAvChange = histYChange = 1.0f;
    overall = {0, -1.0f};
    nonFiltered = {0, 0};
    activeFaces = 0;
    frameNbr = 0xFFFFFFFF;
    frameDurationMs = 1;
    iteration = -1;
    lastTimestamp = 0;
    inStep = 0;
    bodyDebug = nullptr;
    sameFrameCount = 0;
    for (auto& row : catMap) {
        memset(row, ' ', kMaxGrid);
        row[kMaxGrid] = 0;
    }
}

void CZERXAETracking::setExpoChange(float eit, float scene, float histY) {
    eitChange = eit > 0 ? eit : 1.0f;
    sceneAvChange = scene;
    histYChange = histY;
    expoChange = eit;
    if (scene > 0) {
        const float r = Max(eitChange / scene, scene / eitChange);
        if (r > 1.1f) {
            expoChange = scene;
            return;
        }
        if (eit > 0) return;
    } else {
        sceneAvChange = 1.0f;
        if (eit > 0) return;
    }
    if (Flags() & 0x200)
        CLogger::Print("FTrk[%d]:WARNING at %s:%d:Init frame? EIT:x%.3f scA:x%.3f histY:x%.3f\n", channel,
                       "setExpoChange", __LINE__, static_cast<double>(eit), static_cast<double>(scene),
                       static_cast<double>(histY));
    expoChange = 1.0f;
}

int CZERXAETracking::Process(int ch, uint64_t timestamp, uint32_t frame, const uint32_t* stats, const uint16_t* weights,
                             s3AMapSize map, const _sROIItem* faces, int numFaces, const _sROIItemObject* objs,
                             int numObjects, sBTRect roi, bool noCoreCorrection, bool forceCore) {
    // Outside the limits nothing is touched: the maps are 32 x 32 at most.
    if (static_cast<uint32_t>(ch) >= kChannels || map.width > kMaxGrid || map.height > kMaxGrid ||
        map.stride < map.width || !stats || !weights) {
        ++refusedFrames;
        CLogger::Print("FTrk[%d]: frame %u refused: channel %d, map %ux%u (stride %u), at most %ux%u\n", channel, frame,
                       ch, map.width, map.height, map.stride, kMaxGrid, kMaxGrid);
        return 0;
    }
    if (channel != ch) {
        if (Flags() & 0x200)
            CLogger::Print(
                "FTrk[%d]:WARNING at %s:%d:It %d: Change channel %d for this face tracker %p, was channel %d\n",
                channel, "Process", __LINE__, iteration, ch, static_cast<void*>(this), channel);
        channel = static_cast<uint8_t>(ch);
    }
    if (numFaces < 0 || !faces) numFaces = 0;
    if (numObjects < 0 || !objs) numObjects = 0;
    // The caller hands microseconds.
    frameDurationMs = iteration < 2 ? 33 : static_cast<uint32_t>(timestamp - lastTimestamp) / 1000;
    mapSize = map;
    cameraControlROI = roi;
    lastTimestamp = timestamp;
    if (fabsf(eitChange) < 1.1f && fabsf(sceneAvChange) < 1.1f && frame >= 6 && frame == frameNbr && !forceCore) {
        ++sameFrameCount;
        if (Flags() & 0xE)
            CLogger::Print("FTrk[%d]:     => same DPM frame: %u for %u times\n", channel, frame, sameFrameCount);
    } else {
        sameFrameCount = 0;
    }
    frameNbr = frame;
    beginStep();
    float largest = -1;
    for (int i = 0; i < numFaces; ++i) {
        const _sROIItem& f = faces[i];
        const bool fm = f.frt && !f.unmatch;
        ts_object_average m = computeObjectAverage(stats, weights, map, f.window, 0, fm, false);
        if (bodyDebug && f.frt && m.surface > largest) {
            largest = m.surface;
            bodyDebug->w[17] = static_cast<uint32_t>(static_cast<int32_t>(f.roll));
        }
        if (map.width <= 31 && f.window.w * map.width >= 2.0f && f.window.h * map.height >= 2.0f) {
            const ts_object_average c = computeObjectAverage(stats, weights, map, f.window, 0, fm || forceCore, true);
            if (c.surface > 0) {
                m.coreAverage = c.average;
                m.coreSurface = c.surface;
                const float before = m.average;
                if (!noCoreCorrection && correctFaceAverageFromCore(&m) && (gTraceOr & 1))
                    CLogger::Print(
                        "FTrk[%d]:     Correct from core mismatch: corrected face=%.1f (%.2f) / core=%.1f (%.1f)\n",
                        channel, static_cast<double>(m.average), static_cast<double>(before),
                        static_cast<double>(m.coreAverage), static_cast<double>(m.coreSurface));
            }
        }
        updateFace(f.Id, &f, m);
    }
    for (int i = 0; i < numObjects; ++i) {
        const _sROIItemObject& o = objs[i];
        if (o.category == 1) {
            updateObject(o.Id, &o, computeObjectAverage(stats, weights, map, o.window, 1, false, false));
        } else if (o.category == 0) {
            if (Flags() & 0x200)
                CLogger::Print("FTrk[%d]:WARNING at %s:%d:Should not have faces here [%d].category=%d\n", channel,
                               "Process", __LINE__, i, static_cast<int>(o.category));
        } else if (Flags() & 0xE) {
            CLogger::Print("FTrk[%d]: Skip [%d].category=%d\n", channel, i, static_cast<int>(o.category));
        }
    }
    if (Flags() & 2) {
        double fs = 0, fw = 0, bs = 0, bw = 0;
        for (const auto& e : objects) {
            if (!e.objectId || !e.act) continue;
            (e.type == 0 ? fs : bs) += static_cast<double>(e.last.average) * e.last.surface;
            (e.type == 0 ? fw : bw) += e.last.surface;
        }
        CLogger::Print("FTrk[%d]:  Process: => raw averages: {face: %.2f (w:%.1f) body: %.2f (w:%.1f) pets: %.2f}\n",
                       channel, fw > 0 ? fs / fw : 0.0, fw, bw > 0 ? bs / bw : 0.0, bw, -1.0);
    }
    computeDeepShadow(numFaces, stats, map);
    endStep();
    if (Flags() & 2) print();
    publishDebugMaps(stats);
    return 0;
}

void CZERXAETracking::beginStep() {
    ++iteration;
    inStep = 1;
    // The items are this frame's: an entry holds one once a detection of
    // this frame claimed it.
    for (auto& e : objects) {
        e.act = 0;
        e.faceItem = nullptr;
        e.bodyItem = nullptr;
    }
    for (auto& row : catMap) {
        memset(row, ' ', kMaxGrid);
        row[kMaxGrid] = 0;
    }
    memset(weightMap, 0, sizeof weightMap);
    bodyBoxCount = faceBoxCount = 0;
    maxFaceArea = maxBodyArea = 0;
}

void CZERXAETracking::endStep() {
    inStep = 0;
    if (Flags() & 1) CLogger::Print("FTrk[%d]: endStep:    matchBodiesAndFaces();...\n", channel);
    matchBodiesAndFaces();
    if (Flags() & 1) CLogger::Print("FTrk[%d]: endStep:    correlateBodiesAndFaces();...\n", channel);
    correlateBodiesAndFaces();
    checkActiveObjects();
    predictFacesAverageAndWeight();
    removeDisappeared();
    sendObjectsOnROIService();
    fillBodyDebugMetadata();
}

ts_object_average CZERXAETracking::computeObjectAverage(const uint32_t* stats, const uint16_t* weights,
                                                        const s3AMapSize& map, const _sWindowtem& win,
                                                        uint32_t category, bool frontal, bool core) {
    ts_object_average r{};
    const float C = static_cast<float>(map.width), R = static_cast<float>(map.height);
    if (map.width == 0 || map.height == 0 || map.width > kMaxGrid || map.height > kMaxGrid) return r;
    const float k = core ? 0.25f : 0.5f;
    const float cx = (win.x + win.w / 2) * C, cy = (win.y + win.h / 2) * R;
    const float hx = k * Max(win.w * C, 2.0f), hy = k * Max(win.h * R, 2.0f);
    float l = cx - hx, rr = cx + hx, t = cy - hy, b = cy + hy;
    if (rr <= 0 || b <= 0 || l >= C || t >= R) return r;
    l = Max(l, 0);
    t = Max(t, 0);
    rr = Min(rr, C);
    b = Min(b, R);
    const uint32_t c0 = static_cast<uint32_t>(l), r0 = static_cast<uint32_t>(t);
    uint32_t c1 = static_cast<uint32_t>(ceilf(rr)), r1 = static_cast<uint32_t>(ceilf(b));
    if (c1 > map.width) c1 = map.width;
    if (r1 > map.height) r1 = map.height;
    if (c1 <= c0 || r1 <= r0) return r;
    if (category == 0 && frontal) {
        double sw = 0, sws = 0;
        for (uint32_t y = r0; y < r1; ++y)
            for (uint32_t x = c0; x < c1; ++x) {
                const float w = Coverage(x, c0, c1, l, rr) * Coverage(y, r0, r1, t, b) * weights[y * map.stride + x];
                sw += w;
                sws += static_cast<double>(w) * stats[y * map.stride + x];
                catMap[y][x] = 'f';
                if (!core) {
                    const uint32_t v = weightMap[y * kMaxGrid + x] + static_cast<uint32_t>(w);
                    weightMap[y * kMaxGrid + x] = static_cast<uint16_t>(v > 65535 ? 65535 : v);
                }
            }
        if (sw > 0) {
            r.average = static_cast<float>(sws / sw);
            r.surface = static_cast<float>(sw / 256);
        }
    } else {
        r.surface = (rr - l) * (b - t);
        if (category == 1)
            for (uint32_t y = r0; y < r1; ++y)
                for (uint32_t x = c0; x < c1; ++x)
                    if (catMap[y][x] < 'B') catMap[y][x] = 'B';
    }
    if (Flags() & 0x3) {
        static const char kLetters[] = "fBCcDdS";
        const char letter = category == 0 && !frontal ? 'H' : category < 7 ? kLetters[category] : '?';
        if (category == 0 && frontal)
            CLogger::Print(
                "FTrk[%d]:    computeObjectAv/%s: %.1f,%.1f+%.1fx%.1f (%c):(%d,%d..%d,%d): avg=%.2f (%.1f)\n", channel,
                core ? "core" : "full", static_cast<double>(win.x * C), static_cast<double>(win.y * R),
                static_cast<double>(win.w * C), static_cast<double>(win.h * R), letter, static_cast<int>(c0),
                static_cast<int>(r0), static_cast<int>(c1), static_cast<int>(r1), static_cast<double>(r.average),
                static_cast<double>(r.surface));
        else
            CLogger::Print("FTrk[%d]:    skipped average: %.1f,%.1f+%.1fx%.1f (%c): %.1f tiles\n", channel,
                           static_cast<double>(win.x * C), static_cast<double>(win.y * R),
                           static_cast<double>(win.w * C), static_cast<double>(win.h * R), letter,
                           static_cast<double>(r.surface));
    }
    if (!core && bodyDebug) {
        const auto sat = [](uint32_t v) { return v > 255 ? 255u : v; };
        const auto box = [&](uint32_t first, uint32_t slot) {
            const uint32_t v[4] = {c0, r0, sat(c1), sat(r1)};
            for (uint32_t w = 0; w < 4; ++w) bodyDebug->w[first + w] |= (v[w] & 0xFF) << (8 * slot);
        };
        const auto window = [&](uint32_t first) {
            const float v[4] = {win.x, win.y, win.w, win.h};
            for (uint32_t w = 0; w < 4; ++w)
                bodyDebug->w[first + w] = static_cast<uint32_t>(static_cast<int32_t>(v[w] * 1024));
        };
        const float area = win.w * win.h;
        if (category == 1) {
            ++bodyDebug->w[8];
            if (bodyBoxCount < 4) box(19, bodyBoxCount++);
            if (area > maxBodyArea) {
                maxBodyArea = area;
                window(9);
            }
        } else if (category == 0 && frontal) {
            if (faceBoxCount < 4) box(23, faceBoxCount++);
            if (area > maxFaceArea) {
                maxFaceArea = area;
                window(13);
            }
        }
    }
    return r;
}

int CZERXAETracking::correctFaceAverageFromCore(ts_object_average* m) const {
    if (!m || m->coreSurface <= 1.0f) return 0;
    const int face = static_cast<int>(m->average), core = static_cast<int>(m->coreAverage);
    if (core > 63) return 0;
    const float k = Max((core - 32) * 0.03125f, 0);
    const int combined = static_cast<int>(k * face + (1 - k) * core);
    const float m2 = Min((m->coreSurface - 1) * 0.0625f, 1.0f);
    m->average = (1 - m2) * m->average + m2 * combined;
    return 1;
}

void CZERXAETracking::computeDeepShadow(int numFaces, const uint32_t* stats, const s3AMapSize& map) {
    deepShadow = {};
    deepShadow.faceMin = 0xFFFF;
    uint32_t outMin = 1024;
    if (numFaces >= 1 && stats && map.width <= kMaxGrid && map.height <= kMaxGrid) {
        for (uint32_t y = 0; y < map.height; ++y)
            for (uint32_t x = 0; x < map.width; ++x) {
                const uint32_t v = stats[y * map.stride + x];
                if (catMap[y][x] == 'f') {
                    if (v > deepShadow.faceMax) deepShadow.faceMax = v;
                    if (v < deepShadow.faceMin) deepShadow.faceMin = v;
                } else {
                    if (v > deepShadow.outMax) deepShadow.outMax = v;
                    if (v < outMin) outMin = v;
                }
            }
        deepShadow.contrastIn = (deepShadow.faceMax + 0.0001f) / (deepShadow.faceMin + 0.0001f);
        deepShadow.contrastOut = (deepShadow.outMax + 0.0001f) / (deepShadow.faceMin + 0.0001f);
        deepShadow.deep = deepShadow.contrastIn >= 5.0f && deepShadow.contrastOut >= 8.0f;
        if (bodyDebug) {
            bodyDebug->w[40] = deepShadow.faceMin;
            bodyDebug->w[41] = deepShadow.faceMax;
            bodyDebug->w[31] = deepShadow.outMax;
            bodyDebug->w[32] = outMin;
        }
    }
    if (Flags() & 0xE)
        CLogger::Print(
            "FTrk[%d]: DeepShadow: in:{min=%u max=%u} out:{max=%u} => contrast:{in=%.1f out=%.1f}: deep=%u\n", channel,
            deepShadow.faceMin, deepShadow.faceMax, deepShadow.outMax, static_cast<double>(deepShadow.contrastIn),
            static_cast<double>(deepShadow.contrastOut), deepShadow.deep);
}

}  // namespace aecore
