/*
 * Decodes quantised detector outputs into boxes by searching an objectness pyramid from coarse to
 * fine, so that class and box tensors are read only where each level passed its threshold.
 * acDetBboxCoderDecodeAll seeds the caller's location stack with the coarsest cells, and each
 * passing cell pushes its four children until the finest level is reached. There classify picks a
 * class, the box is computed relative to its anchor, and angle adds head angles for some of them.
 * Results are in fractions of the network input size and end early once the output is full.
 */
#include "camera/algorithms/detection/box_decoder.h"

#include <math.h>

namespace {

// Element (channel c, row y, column x) of a planar view whose planes have
// `plane` rows; false when it lies outside the view.
bool readS8(const BmBuffer& v, unsigned plane, unsigned c, unsigned y, unsigned x, float scale, float& out) {
    // The row must be tested against the plane and not just the view: with planes of 8 rows, row 8
    // of channel 1 would silently read row 0 of channel 2. A plane height of 0 rejects every read.
    if (!v.data || y >= plane || x >= v.width) return false;
    const uint64_t row = uint64_t{plane} * c + y;
    if (row >= v.rows) return false;
    out = scale * static_cast<float>(static_cast<const int8_t*>(v.data)[row * v.stride + x]);
    return true;
}

bool pop(AcLocationStack& s, AcLocation& e) {
    if (s.top < 0) return false;
    e = s.entries[s.top--];
    return true;
}

// Softmax in place over the view's first `n` floats; index of the first maximum.
unsigned softmaxArgmax(float* v, unsigned n) {
    // Needs at least one element, which angle ensures. The strict comparison keeps the first of
    // equal maxima.
    float m = v[0];
    unsigned best = 0;
    for (unsigned i = 1; i < n; ++i)
        if (v[i] > m) {
            m = v[i];
            best = i;
        }
    float sum = 0.0f;
    for (unsigned i = 0; i < n; ++i) sum += v[i] = expf(v[i] - m);
    for (unsigned i = 0; i < n; ++i) v[i] /= sum;
    return best;
}

struct Scale {
    const AcDetNodeConfig& cfg;
    unsigned s;
    unsigned anchors;
    unsigned plane;
    bool split;
};

// Class decision of one cell: false when rejected, else class and probability.
bool classify(const Scale& sc, const BmBuffer* classViews, const float* classScales, const float* logitThresholds,
              const float* probThresholds, unsigned a, unsigned y, unsigned x, unsigned& id, float& p) {
    const AcDetNodeConfig& cfg = sc.cfg;
    const unsigned s = sc.s;
    const unsigned listed = cfg.listedClasses[s];
    // A scale with no listed classes, or more than the tables hold, yields no detections.
    if (listed == 0 || listed > kAcDetMaxListed) return false;
    // A split scale keeps its listed classes in one tensor and the competing channels in a second
    // one with its own scale.
    if (sc.split) {
        const BmBuffer& va = classViews[2 * s];
        const BmBuffer& vb = classViews[2 * s + 1];
        const float qa = classScales[2 * s], qb = classScales[2 * s + 1];
        float best = 0.0f, m = 0.0f, v = 0.0f;
        unsigned slot = 0;
        // Samples within one tensor share a scale, so the raw values are compared and the scale is
        // applied once afterwards.
        for (unsigned k = 0; k < listed; ++k) {
            if (!readS8(va, sc.plane, a * listed + k, y, x, 1.0f, v)) return false;
            if (k == 0 || v > best) {
                best = v;
                slot = k;
            }
        }
        for (unsigned k = 0; k < cfg.splitChannels; ++k) {
            if (!readS8(vb, sc.plane, a * cfg.splitChannels + k, y, x, 1.0f, v)) return false;
            if (k == 0 || v > m) m = v;
        }
        id = cfg.slotClass[slot];
        // The margin over the best competitor is tested first, which rejects most weak cells
        // before any exponential is computed.
        if (id >= kAcDetClasses || qa * best - qb * m < logitThresholds[id]) return false;
        // The second tensor enters the softmax only through its maximum, not channel by channel.
        // With one listed class at logit 2 and a competing maximum of 0, p = 7.39 / 8.39, about
        // 0.88.
        float sum = expf(qb * m);
        for (unsigned k = 0; k < listed; ++k) {
            // The result needs no check because the first loop already read these same cells.
            readS8(va, sc.plane, a * listed + k, y, x, 1.0f, v);
            sum += expf(qa * v);
        }
        p = expf(qa * best) / sum;
        return p > probThresholds[id];
    }
    // Split scales come first and take two views each, so later scales are shifted by their
    // number. With one split scale, scale 0 uses views 0 and 1 and scale 1 uses view 2.
    const unsigned ci = s + cfg.numSplitScales;
    const BmBuffer& view = classViews[ci];
    const float q = classScales[ci];
    float L = -INFINITY, O = -INFINITY;
    unsigned slot = 0, next = 0;
    float z[32];
    const unsigned classes = cfg.numClasses < 32 ? cfg.numClasses : 32;
    for (unsigned c = 0; c < classes; ++c) {
        if (!readS8(view, sc.plane, a * cfg.numClasses + c, y, x, q, z[c])) return false;
        // listedChannel must be in ascending order: `next` moves on only after a match, so an
        // entry out of order would never match and its channel would count as a competitor.
        if (next < listed && cfg.listedChannel[s][next] == c) {
            if (z[c] > L) {
                L = z[c];
                slot = next;
            }
            ++next;
        } else if (z[c] > O) {
            O = z[c];
        }
    }
    id = cfg.slotClass[slot];
    // If no listed channel was found, L is still minus infinity and the cell is rejected here.
    if (id >= kAcDetClasses || L - O < logitThresholds[id]) return false;
    float sum = 0.0f;
    for (unsigned c = 0; c < classes; ++c) sum += expf(z[c]);
    p = expf(L) / sum;
    return p > probThresholds[id];
}

// Roll or yaw: softmax over the group's bins, the first maximum's angle.
float angle(const BmBuffer& view, unsigned plane, float scale, unsigned group, unsigned bins, const int32_t* angles,
            unsigned y, unsigned x, BmBuffer& work) {
    // An angle that cannot be computed is reported as 0 and does not reject the box. The work view
    // must hold at least `bins` floats.
    if (bins == 0 || !work.data || work.width < bins) return 0.0f;
    float* v = static_cast<float*>(work.data);
    for (unsigned j = 0; j < bins; ++j)
        if (!readS8(view, plane, group * bins + j, y, x, scale, v[j])) return 0.0f;
    return static_cast<float>(angles[softmaxArgmax(v, bins)]);
}

}  // namespace

void acLocationPush(AcLocationStack& stack, AcLocation entry) {
    // A full stack drops the entry, which loses that branch of the search without writing past the
    // array. Each expansion replaces one entry by four, so a coarsest grid of 20 cells with 3
    // levels needs 20 + 2 * 3 = 26 entries.
    if (stack.top + 1 >= stack.capacity) return;
    stack.entries[++stack.top] = entry;
}

// The stack must be empty on entry, since leftover cells would be examined for the wrong anchor.
// capacity must be at least 1 because the limit is tested after a box is stored.
unsigned acDetBboxCoderDecodeAll(const AcDetNodeConfig& cfg, const float* logitThresholds, const BmBuffer* classViews,
                                 const BmBuffer* boxViews, const BmBuffer* rollViews, const BmBuffer* yawViews,
                                 const BmBuffer* objViews, const float* classScales, const float* boxScales,
                                 const float* rollScales, const float* yawScales, const float* objScales,
                                 const float* anchorWidths, const float* anchorHeights, unsigned, bool useLowThresholds,
                                 AcDetBboxCoderRect* out, unsigned capacity, BmBuffer& rollWork, BmBuffer& yawWork,
                                 AcLocationStack& stack) {
    // Only the probability test switches; the logit margins come from the caller and must suit the
    // chosen set.
    const float* probThresholds = useLowThresholds ? cfg.lowThreshold : cfg.threshold;
    const float win = static_cast<float>(cfg.input.width), hin = static_cast<float>(cfg.input.height);
    unsigned count = 0, g = 0;
    const unsigned scales = cfg.numScales < kAcDetMaxScales ? cfg.numScales : kAcDetMaxScales;
    for (unsigned s = 0; s < scales; ++s) {
        const unsigned A = cfg.anchorsPerCell[s];
        const bool split = s < cfg.numSplitScales;
        const unsigned perAnchor = split ? cfg.listedClasses[s] : cfg.numClasses;
        const BmBuffer& cls = classViews[split ? 2 * s : s + cfg.numSplitScales];
        // Grid height follows from the class tensor: 160 rows for 5 anchors of 4 channels give
        // planes of 8 rows. The box, roll and yaw tensors are read with the same height and must
        // share this grid.
        const unsigned plane = A * perAnchor != 0 ? cls.rows / (A * perAnchor) : 0;
        const Scale sc{cfg, s, A, plane, split};
        const unsigned first = cfg.objFirst[s];
        const unsigned levels = cfg.objCount[s];
        if (levels == 0 || first + levels > kAcDetObjTensors) {
            // g counts anchors across all scales, so a skipped scale still has to advance it or
            // later scales would use the wrong anchor sizes.
            g += A;
            continue;
        }
        const unsigned coarsest = first + levels - 1;
        for (unsigned a = 0; a < A; ++a, ++g) {
            const BmBuffer& top = objViews[coarsest];
            if (top.rows >= A && top.width != 0) {
                for (unsigned y = 0; y < top.rows / A; ++y)
                    for (unsigned x = 0; x < top.width; ++x) acLocationPush(stack, {coarsest, x, y});
            }
            AcLocation loc;
            while (pop(stack, loc)) {
                const BmBuffer& ov = objViews[loc.level];
                // Children can fall outside an odd-sized finer level: on a level 5 cells wide,
                // coarse cell 2 yields 4 and 5, and 5 is discarded here.
                if (A == 0 || loc.y >= ov.rows / A || loc.x >= ov.width) continue;
                float v = 0.0f;
                if (!readS8(ov, ov.rows / A, a, loc.y, loc.x, objScales[loc.level], v)) continue;
                if (!(v > cfg.objThreshold[s])) continue;
                if (loc.level != first) {
                    // Each finer level doubles the grid, so cell (3, 1) covers (6, 2), (7, 2), (6,
                    // 3) and (7, 3).
                    const unsigned l = loc.level - 1, x2 = 2 * loc.x, y2 = 2 * loc.y;
                    acLocationPush(stack, {l, x2, y2});
                    acLocationPush(stack, {l, x2 + 1, y2});
                    acLocationPush(stack, {l, x2, y2 + 1});
                    acLocationPush(stack, {l, x2 + 1, y2 + 1});
                    continue;
                }
                unsigned id = 0;
                float p = 0.0f;
                if (!classify(sc, classViews, classScales, logitThresholds, probThresholds, a, loc.y, loc.x, id, p))
                    continue;
                float d[4];
                bool ok = true;
                for (unsigned k = 0; k < 4; ++k)
                    ok = ok && readS8(boxViews[s], plane, 4 * a + k, loc.y, loc.x, 1.0f, d[k]);
                if (!ok) continue;
                const float q = boxScales[s];
                // Cell position in input pixels, then as a fraction of the input. An origin of 8,
                // a step of 16 and x = 3 give 56, or 0.175 of a 320-pixel width.
                const float cx = (cfg.anchorX0[s] + cfg.anchorStep[s] * loc.x) / win;
                const float cy = (cfg.anchorY0[s] + cfg.anchorStep[s] * loc.y) / hin;
                const float aw = anchorWidths[g] / win, ah = anchorHeights[g] / hin;
                const float w = aw * expf(q * d[2]), h = ah * expf(q * d[3]);
                AcDetBboxCoderRect& r = out[count];
                // Centre offsets are in anchor sizes and lengths are exponential factors. With cx
                // = 0.175, aw = 0.1, a scaled offset of 0.5 and w = 0.2, the centre moves to 0.225
                // and the box spans 0.125 to 0.325.
                r.x1 = cx + aw * q * d[0] - w / 2;
                r.x2 = r.x1 + w;
                r.y1 = cy + ah * q * d[1] - h / 2;
                r.y2 = r.y1 + h;
                r.classId = id;
                r.score = p;
                r.squareAnchor = fabsf(anchorWidths[g] - anchorHeights[g]) < kAcEpsilon;
                const float dx = ((r.x1 + r.x2) / 2 - cx) / aw, dy = ((r.y1 + r.y2) / 2 - cy) / ah;
                // Grows with lower probability and with the distance of the box centre from its
                // cell, in anchor sizes. p = 0.9 and a shift of half an anchor give 0.1 + 0.5 =
                // 0.6.
                r.sortKey = (1.0f - p) + sqrtf(dx * dx + dy * dy);
                r.roll = r.yaw = 0.0f;
                if (id == 1 && r.squareAnchor) {
                    // Five consecutive anchors share one set of angle bins, so anchor 7 uses group
                    // 1.
                    const unsigned group = a / 5;
                    r.roll = angle(rollViews[s], plane, rollScales[s], group,
                                   cfg.numRollBins < 12 ? cfg.numRollBins : 12, cfg.rollAngle, loc.y, loc.x, rollWork);
                    r.yaw = angle(yawViews[s], plane, yawScales[s], group, cfg.numYawBins < 8 ? cfg.numYawBins : 8,
                                  cfg.yawAngle, loc.y, loc.x, yawWork);
                }
                if (++count >= capacity) {
                    // Empties the shared stack so that the pending cells do not leak into the next
                    // call.
                    stack.top = -1;
                    return count;
                }
            }
        }
    }
    return count;
}
