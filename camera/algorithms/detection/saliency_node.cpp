/*
 * Turns the quantised saliency map into an 8-bit image and, when asked, a single object box.
 * postProcessSaliency writes a plain image, lets the detection read it, then overwrites it with a
 * floor-adjusted one while counting bright pixels inside the box. The detection starts from the
 * last frame's object or from a labelled bright region and moves the box edges by the squared
 * brightness along them. The work area from init holds the integral image with the labelling
 * arrays behind it, and previous carries the object from frame to frame.
 */
#include "camera/algorithms/detection/saliency_node.h"

#include <math.h>
#include <string.h>

#include "framework/heap/ruz_heap.h"

namespace {

constexpr unsigned kRefineSteps = 50;

unsigned regionLabels(unsigned w, unsigned h) { return (w * h) / 4; }

uint8_t pixel(const BmBuffer& m, unsigned x, unsigned y) {
    return static_cast<const uint8_t*>(m.data)[y * m.stride + x];
}

struct Integral {
    const float* e;
    unsigned w, h;  // map size; e has h + 1 rows of w + 1
    // Clamping lets sum take a rectangle that reaches past the map; just the part inside counts.
    float at(int x, int y) const {
        x = x < 0 ? 0 : x > int(w) ? int(w) : x;
        y = y < 0 ? 0 : y > int(h) ? int(h) : y;
        return e[y * (w + 1) + x];
    }
    float sum(int x0, int y0, int x1, int y1) const { return at(x1, y1) + at(x0, y0) - at(x0, y1) - at(x1, y0); }
};

// Entry (x, y) is the sum over the pixels above and to the left of (x, y); the zero first row and
// column spare the lookups a border case. Squaring favours bright pixels: 255 adds 1, while 51
// adds 0.04.
void buildIntegral(const BmBuffer& m, float* e) {
    const unsigned w = m.width, h = m.rows;
    memset(e, 0, sizeof(float) * (w + 1));
    for (unsigned y = 0; y < h; ++y) {
        e[(y + 1) * (w + 1)] = 0.0f;
        float row = 0.0f;
        for (unsigned x = 0; x < w; ++x) {
            const double v = pixel(m, x, y) / 255.0;
            row += static_cast<float>(v * v);
            e[(y + 1) * (w + 1) + x + 1] = e[y * (w + 1) + x + 1] + row;
        }
    }
}

int step(float energy, double tolerance) {
    // The negated comparison makes a NaN energy give no movement as well.
    if (!(fabs(static_cast<double>(energy)) > tolerance)) return 0;
    return energy > 0.0f ? 1 : -1;
}

}  // namespace

// Room for the integral image with its extra row and column, a 16-bit label per pixel, and 24
// bytes per region label: a 4-byte count, a 16-byte box and a 4-byte parent. For 80 x 56 that is
// 18468 + 8960 + 26880 = 54308 bytes. getInitialPos splits the area by the same figures, so both
// must change together.
unsigned acSaliencyWorkSize(unsigned w, unsigned h) {
    return (4 * w + 4) * (h + 1) + 2 * w * h + 24 * regionLabels(w, h);
}

AcSaliencyNode::~AcSaliencyNode() { _ruzFree(work); }

int32_t AcSaliencyNode::init(const AcSaliencyNodeConfig* cfg, AcSaliencyNodeState& state) {
    if (state.version != kAcStateVersion) {
        acLogError("Incorrect det node state version (%u vs %u)\n", state.version, kAcStateVersion);
        return kAcErrVersion;
    }
    // A node that is already ready may be initialised again, which is why an earlier work area is
    // freed below.
    if (state.phase != kAcNodeCreated && state.phase != kAcNodeReady) return kAcErrArgument;
    if (!cfg) {
        if (kAcSaliencyNodeConfigDefaultRawData_len != sizeof(AcSaliencyNodeConfig)) {
            acLogError("Incorrect kAcSaliencyNodeConfigDefaultRawData_len (expected %d, actual %d)\n",
                       int(sizeof(AcSaliencyNodeConfig)), int(kAcSaliencyNodeConfigDefaultRawData_len));
            return kAcErrNotAllowed;
        }
        cfg = reinterpret_cast<const AcSaliencyNodeConfig*>(kAcSaliencyNodeConfigDefaultRawData);
    }
    // The map is written into the result's 80 x 56 image.
    if (!cfg->input.width || !cfg->input.height || cfg->output.width > kAcSaliencyMapStride ||
        cfg->output.height > kAcSaliencyMapRows)
        return kAcErrArgument;
    memcpy(&config, cfg, sizeof config);
    _ruzFree(work);
    workSize = acSaliencyWorkSize(config.output.width, config.output.height);
    work = static_cast<uint8_t*>(_ruzCalloc(1, workSize));
    if (!work) {
        workSize = 0;
        return kAcErrWorkArea;
    }
    // The state moves on only once the allocation has succeeded. Object detection starts switched
    // off, so it has to be turned on again after each init.
    state.phase = kAcNodeReady;
    state.frameCounter = kAcFirstFrame;
    previous = {};
    runObjectDetection = false;
    return kAcOk;
}

int32_t AcSaliencyNode::postProcessSaliency(const BmBuffer* outputs, unsigned count, AcSaliencyNodeState&,
                                            AcResult* result) {
    // Cleared ahead of the checks so that a rejected frame reports no object; previous keeps its
    // value on those returns.
    result->numSaliencyObjects = 0;
    if (!outputs || count == 0 || !outputs[0].data) {
        acLogError("Missing saliency map output!\n");
        result->saliencyMapValid = 0;
        return kAcErrArgument;
    }
    const BmBuffer& t = outputs[0];
    // The expected size comes from the result, so the caller has to fill in both fields before the
    // call.
    const unsigned w = result->saliencyMapWidth, h = result->saliencyMapHeight;
    if (t.width != w || t.rows != h || w > kAcSaliencyMapStride || h > kAcSaliencyMapRows || t.stride < w) {
        acLogError("Incorrectly sized saliency map output!\n");
        result->saliencyMapValid = 0;
        return kAcErrArgument;
    }
    const float q = config.outputScale;
    auto value = [&](unsigned x, unsigned y) {
        return q * static_cast<float>(static_cast<const int8_t*>(t.data)[y * t.stride + x]);
    };
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const float v = value(x, y);
            result->saliencyMap[kAcSaliencyMapStride * y + x] = v > 0.0f ? uint8_t(int(255.0f * v)) : 0;
        }
    result->saliencyMapStride = kAcSaliencyMapStride;
    result->saliencyMapValid = 1;
    // Detection reads the image just written and refuses to run unless saliencyMapValid is set, so
    // it belongs between the two passes. Its return code can be dropped: after a failure
    // numSaliencyObjects is still 0 and the object is cleared below.
    if (runObjectDetection) {
        const BmBuffer map{result->saliencyMap, h, w, kAcSaliencyMapStride, kBmU8};
        (void)convertSaliencyMapToBoundingBoxes(map, *result, work, workSize, config.regionThreshold, config.edgeFactor,
                                                config.edgeHysteresis, previous, kRefineSteps);
    }
    AcObject& o = result->saliencyObject;
    int32_t pixels = 0;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const float v = value(x, y);
            // Stretches the range from mapFloor to 1 over the whole image range. With a floor of
            // 0.2, a value of 0.6 becomes 0.5 and is stored as 127, and anything up to 0.2 becomes
            // 0.
            float u = (v - config.mapFloor) / (1.0f - config.mapFloor);
            u = u < 0.0f ? 0.0f : u > 1.0f ? 1.0f : u;
            result->saliencyMap[kAcSaliencyMapStride * y + x] = uint8_t(int(255.0f * u));
            const float fx = float(x), fy = float(y);
            if (o.x <= fx && fx < o.x + o.width && o.y <= fy && fy < o.y + o.height &&
                255.0f * v > config.countThreshold)
                ++pixels;
        }
    o.confidence = pixels;
    // When detection was off or found nothing, o may still hold what the caller passed in, so a
    // positive pixel count alone does not make it an object.
    if (pixels == 0 || result->numSaliencyObjects == 0) {
        result->numSaliencyObjects = 0;
        o = {};
    }
    previous = o;
    return kAcOk;
}

int32_t convertSaliencyMapToBoundingBoxes(const BmBuffer& map, AcResult& result, uint8_t* work, unsigned workSize,
                                          uint8_t regionThreshold, float edgeFactor, float edgeHysteresis,
                                          const AcObject& previous, unsigned iterations) {
    const unsigned w = result.saliencyMapWidth, h = result.saliencyMapHeight;
    const unsigned integralBytes = (4 * h + 4) * (w + 1);
    if (!work || integralBytes > workSize || !result.saliencyMapValid) return kAcErrArgument;
    memset(work, 0, workSize);
    AcRect box{};
    bool empty = false;
    const int32_t rc =
        getInitialPos(map, previous, work + integralBytes, workSize - integralBytes, regionThreshold, box, empty);
    if (rc != kAcOk) return rc;
    if (empty) return kAcOk;
    if (map.rows != h || map.width != w) return kAcErrArgument;
    float* e = reinterpret_cast<float*>(work);
    buildIntegral(map, e);
    const Integral in{e, w, h};
    int x = int(box.x), y = int(box.y), bw = int(box.width), bh = int(box.height);
    // Each round measures the one-pixel strips just inside the four edges of the same box and only
    // then moves the edges. A box shrunk to nothing ends the loop, which also keeps the divisors
    // above zero.
    for (unsigned i = 0; i < iterations && bw > 0 && bh > 0; ++i) {
        const float d = in.sum(x, y, x + bw, y + bh) / float(bw * bh);
        const float t = edgeFactor * d;
        // The dead band scales with the box's mean energy, so an edge near its target stays put.
        // With edgeFactor 0.5, edgeHysteresis 0.1 and d = 0.4, the target is 0.2 and the tolerance
        // 0.04: a strip mean of 0.25 moves the edge out, 0.23 leaves it and 0.15 pulls it in.
        const double tolerance = double(edgeHysteresis * d);
        const int sl = step(in.sum(x, y, x + 1, y + bh) / float(bh) - t, tolerance);
        const int st = step(in.sum(x, y, x + bw, y + 1) / float(bw) - t, tolerance);
        const int sr = step(in.sum(x + bw - 1, y, x + bw, y + bh) / float(bh) - t, tolerance);
        const int sb = step(in.sum(x, y + bh - 1, x + bw, y + bh) / float(bw) - t, tolerance);
        // A positive step pushes an edge outwards. With x = 10, bw = 5, sl = 1 and sr = -1, the
        // left edge goes to 9 and the right one to 14, so the width stays 5.
        int nx = sl ? x - sl : x;
        int ny = st ? y - st : y;
        nx = nx < 0 ? 0 : nx;
        ny = ny < 0 ? 0 : ny;
        int right = x + bw + sr, bottom = y + bh + sb;
        right = right > int(w) ? int(w) : right;
        bottom = bottom > int(h) ? int(h) : bottom;
        x = nx;
        y = ny;
        bw = right - nx;
        bh = bottom - ny;
    }
    if (bw <= 0 || bh <= 0) return kAcOk;
    AcObject& o = result.saliencyObject;
    o = {};
    o.x = float(x);
    o.y = float(y);
    o.width = float(bw);
    o.height = float(bh);
    // Holds only until postProcessSaliency replaces it with its pixel count.
    o.confidence = 1;
    o.classId = 6;
    result.numSaliencyObjects = 1;
    return kAcOk;
}

int32_t getInitialPos(const BmBuffer& map, const AcObject& previous, void* work, size_t workSize,
                      uint8_t regionThreshold, AcRect& box, bool& empty) {
    empty = false;
    if (map.rows == 0 || map.width == 0) {
        empty = true;
        return kAcOk;
    }
    unsigned M = 0, P = 0;
    for (unsigned y = 0; y < map.rows; ++y)
        for (unsigned x = 0; x < map.width; ++x) {
            const unsigned v = pixel(map, x, y);
            M = v > M ? v : M;
            const float fx = float(x), fy = float(y);
            if (previous.x <= fx && fx < previous.x + previous.width && previous.y <= fy &&
                fy < previous.y + previous.height)
                P = v > P ? v : P;
        }
    empty = M == 0;
    if (empty) return kAcOk;
    // The last box is reused if it holds a pixel brighter than half the map's maximum and does not
    // run past the right or bottom side. For M = 201 the bound is 100, so P = 101 passes. The
    // confidence test rules out the cleared object that stands for no detection.
    if (P > M / 2 && previous.confidence != 0 && previous.x + previous.width <= float(map.width) &&
        previous.y + previous.height <= float(map.rows)) {
        box = {previous.x, previous.y, previous.width, previous.height};
        return kAcOk;
    }
    const unsigned q = regionLabels(map.width, map.rows);
    if (workSize < size_t{2} * map.rows * map.width + size_t{24} * q) return kAcErrWorkArea;
    uint8_t* p = static_cast<uint8_t*>(work);
    int* counts = reinterpret_cast<int*>(p);
    AcRect* boxes = reinterpret_cast<AcRect*>(p + 4 * q);
    int* parents = reinterpret_cast<int*>(p + 20 * q);
    BmBuffer labels{p + 24 * q, map.rows, map.width, 2 * map.width, kBmLabel16};
    // Setting all bits makes each label 65535, which reads as unlabelled because it is not below
    // maxLabels. The size limit in init keeps the label count to 1120 at most.
    memset(labels.data, 0xFF, size_t{2} * map.rows * map.width);
    // The call below leaves box alone when it finds no region, so it must be zero beforehand for
    // the size test to report empty.
    box = {};
    getLargestConnectedRegion(map, labels, counts, boxes, parents, q, regionThreshold, box);
    if (box.width < kAcEpsilon || box.height < kAcEpsilon) empty = true;
    return kAcOk;
}

void getLargestConnectedRegion(const BmBuffer& map, BmBuffer& labels, int* counts, AcRect* boxes, int* parents,
                               unsigned maxLabels, uint8_t regionThreshold, AcRect& box) {
    auto label = [&](unsigned x, unsigned y) -> uint16_t& {
        return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(labels.data) + y * labels.stride)[x];
    };
    unsigned next = 0;
    for (unsigned y = 0; y < map.rows; ++y)
        for (unsigned x = 0; x < map.width; ++x) {
            if (pixel(map, x, y) <= regionThreshold) continue;
            // Only the upper and left neighbours are consulted, so pixels that touch just at a
            // corner are not joined. maxLabels stands for a missing neighbour.
            const unsigned up = y ? label(x, y - 1) : maxLabels;
            const unsigned left = x ? label(x - 1, y) : maxLabels;
            const unsigned upL = up < maxLabels ? up : maxLabels, leftL = left < maxLabels ? left : maxLabels;
            const unsigned m = upL < leftL ? upL : leftL;
            if (upL < maxLabels && upL > m && int(m) < parents[upL]) parents[upL] = int(m);
            if (leftL < maxLabels && leftL > upL && int(m) < parents[leftL]) parents[leftL] = int(m);
            if (m == maxLabels) {
                // Labels past the work area's room are not opened: such
                // pixels stay outside every region.
                if (next >= maxLabels) continue;
                // As a parent, maxLabels marks a label with no lower one to fold into, since it
                // fails the parents[L] < L test at the end.
                parents[next] = int(maxLabels);
                boxes[next] = {float(x), float(y), 1.0f, 1.0f};
                counts[next] = 1;
                label(x, y) = uint16_t(next++);
                continue;
            }
            // The pixel is next to one already inside this box, so an edge has to move by one at
            // most.
            AcRect& b = boxes[m];
            const float fx = float(x), fy = float(y);
            if (fx < b.x) {
                b.x -= 1.0f;
                b.width += 1.0f;
            } else if (fx >= b.x + b.width) {
                b.width += 1.0f;
            }
            if (fy < b.y) {
                b.y -= 1.0f;
                b.height += 1.0f;
            } else if (fy >= b.y + b.height) {
                b.height += 1.0f;
            }
            ++counts[m];
            label(x, y) = uint16_t(m);
        }
    int best = -1, bestCount = 0;
    // A parent's number is lower than its child's, so counting down folds a label into its parent
    // before the parent is weighed. In a U shape with pixels at x = 0 and 2 in row 0 and x = 0 to
    // 2 in row 1, label 1 holds one pixel and label 0 four; folding gives label 0 five pixels and
    // a 3 x 2 box.
    for (int L = int(next) - 1; L >= 0; --L) {
        if (parents[L] < L) {
            const int pa = parents[L];
            counts[pa] += counts[L];
            AcRect& P = boxes[pa];
            const AcRect& C = boxes[L];
            // The bounding box of both, whichever side each edge is on.
            const float x0 = fminf(P.x, C.x), y0 = fminf(P.y, C.y);
            const float x1 = fmaxf(P.x + P.width, C.x + C.width), y1 = fmaxf(P.y + P.height, C.y + C.height);
            P = {x0, y0, x1 - x0, y1 - y0};
            continue;
        }
        // The strict comparison means that of two equally large regions the one with the higher
        // label, met first here, is kept.
        if (counts[L] > bestCount) {
            bestCount = counts[L];
            best = L;
        }
    }
    if (bestCount > 0) box = boxes[best];
}
