// Score-map evaluation: each tracked object's correlation map gives its
// peak confidence, a divergence against the reference map taken after the
// last detection frame, a motion prior from the cosine window and a
// sub-cell parabola fit of the new position; weak, lost, duplicate and
// overlapping objects go.
#include <math.h>
#include <string.h>

#include "camera/algorithms/detection/box_suppression.h"
#include "camera/algorithms/detection/trk_node.h"
#include "camera/foundation/maths/blaslite_lstm.h"

namespace {

// Turns the network's score maps into new boxes and decides which objects survive. For each
// object, postProcess copies the scores into the shared scratch map, takes the peak confidence,
// normalises the map and compares it with the reference stored in the object. Objects that pass
// the loss tests get the window prior blended in and a refined peak converted to frame
// coordinates. Removals are only marked in the loop; compaction and the two overlap passes follow,
// and then the state is made ready for the next pre-processing. The steps share one map that is
// changed in place, so their order matters.
constexpr int kDivergenceReach = 8;
constexpr float kMapFloor = 1e-6f;

float halfToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h >> 15) << 31;
    uint32_t exp = (h >> 10) & 0x1F, mant = h & 0x3FF;
    uint32_t bits;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {
            // A subnormal half is normalised by shifting its mantissa up to the implicit bit. For
            // h = 1 that takes ten shifts, so the exponent falls from 113 to 103 and the result is
            // 2^-24.
            exp = 127 - 15 + 1;
            while (!(mant & 0x400)) {
                mant <<= 1;
                --exp;
            }
            bits = sign | (exp << 23) | ((mant & 0x3FF) << 13);
        }
    } else if (exp == 31) {
        // Infinity keeps a zero mantissa and NaN keeps its payload bits.
        bits = sign | 0x7F800000u | (mant << 13);
    } else {
        bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
    }
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// First maximum in raster order.
void peak(const float* m, unsigned S, unsigned& row, unsigned& col) {
    row = col = 0;
    for (unsigned r = 0; r < S; ++r)
        for (unsigned c = 0; c < S; ++c)
            if (m[r * S + c] > m[row * S + col]) {
                row = r;
                col = c;
            }
}

// The least-squares parabola's vertex over positions 0..4. Positions
// outside the map take their mirror inside the window (the centre always
// exists); a fit without a maximum keeps the integer peak.
float subCell(const float* y5, const bool* have) {
    float y[5];
    // With the peak in column 0, positions 0 and 1 are missing and take the values of 4 and 3. The
    // samples are then symmetric and the vertex stays at the centre, so the border does not pull
    // the fit.
    for (int k = 0; k < 5; ++k) y[k] = have[k] ? y5[k] : have[4 - k] ? y5[4 - k] : y5[2];
    // q1 and q2 are the linear and quadratic coefficients. Samples 0, 4, 6, 6, 4 give q1 = 5 and
    // q2 = -1, so the vertex is 5 / 2 = 2.5, half a cell past the centre.
    const float q1 =
        -0.7714286f * y[0] + 0.18571429f * y[1] + 0.5714286f * y[2] + 0.3857143f * y[3] - 0.37142858f * y[4];
    const float q2 =
        0.14285715f * y[0] - 0.071428575f * y[1] - 0.14285715f * y[2] - 0.071428575f * y[3] + 0.14285715f * y[4];
    if (!(q2 < 0.0f)) return 2.0f;
    // These two limits hold the vertex inside the five samples: q1 <= 0 puts it at or before 0,
    // and q1 > -8 * q2 puts it beyond 4.
    if (q1 <= 0.0f) return 0.0f;
    if (q1 > -8.0f * q2) return 4.0f;
    return q1 / (-2.0f * q2);
}

// Kullback-Leibler sum over a 17 x 17 neighbourhood, with both maps aligned on their own peaks so
// that plain movement does not count as change. A cell with H = 0.2 and I = 0.1 adds 0.2 * ln 2,
// about 0.139.
float divergence(const AcTrkObject& o, const float* cur, unsigned S, unsigned row, unsigned col) {
    float kl = 0.0f;
    for (int dy = -kDivergenceReach; dy <= kDivergenceReach; ++dy)
        for (int dx = -kDivergenceReach; dx <= kDivergenceReach; ++dx) {
            const int hr = o.referencePeak[1] + dy, hc = o.referencePeak[0] + dx;
            const int ir = int(row) + dy, ic = int(col) + dx;
            if (hr < 0 || hc < 0 || ir < 0 || ic < 0 || hr >= int(S) || hc >= int(S) || ir >= int(S) || ic >= int(S))
                continue;
            const float H = o.referenceMap[hr * S + hc], I = cur[ir * S + ic];
            // Near-zero cells are skipped, which keeps the division and the logarithm finite.
            if (H < kMapFloor || I < kMapFloor) continue;
            kl += H * logf(H / I);
        }
    // Only part of each map is summed, so the total can fall below zero. Clamping it also keeps it
    // distinct from the -1 that marks a missing baseline.
    return fmaxf(kl, 0.0f);
}

float boxIou(const AcFace& a, const AcDetRect& b) {
    const AcDetRect r{a.x, a.y, a.x + a.width, a.y + a.height, 0, 0, 0, 0, 0, 0};
    return acDetRectIou(r, b);
}

AcDetRect faceRect(const AcFace& f) { return {f.x, f.y, f.x + f.width, f.y + f.height, 0, 0, 0, 0, 0, 0}; }

// Sorts by age, then lets each kept object drop the later ones that overlap it. A dropped object
// removes nothing itself: with ages 1, 5 and 9, where 5 overlaps 1 and 9 overlaps only 5, object 5
// goes and 9 stays.
template <typename Overlap>
unsigned removeOlder(AcTrkObject* objects, unsigned n, Overlap overlap) {
    bmHeapsort(objects, n, sizeof *objects, acTrkObjectAgeCompare);
    for (unsigned i = 0; i < n; ++i) {
        unsigned out = i + 1;
        for (unsigned j = i + 1; j < n; ++j) {
            if (overlap(objects[i], objects[j])) continue;
            if (out != j) objects[out] = objects[j];
            ++out;
        }
        n = out;
    }
    return n;
}

}  // namespace

extern "C" int acTrkObjectAgeCompare(const void* a, const void* b) {
    // Gives 1 or 0 and never a negative value, so it does not suit a sort that relies on negative
    // results.
    return static_cast<const AcTrkObject*>(a)->age > static_cast<const AcTrkObject*>(b)->age;
}

extern "C" unsigned acTrkObjectRemoveOldOverlapObjects(AcTrkObject* objects, unsigned n, float threshold) {
    return removeOlder(objects, n, [&](const AcTrkObject& r, const AcTrkObject& o) {
        if (r.face.classId != o.face.classId) return false;
        const AcDetRect a = faceRect(r.face), b = faceRect(o.face);
        // Divides by the smaller area, so containment counts in full: a 10 x 10 box inside a 20 x
        // 20 one gives 1.0, where intersection over union gives 0.25. The 1e-5 floor avoids
        // dividing by zero for empty boxes.
        return acDetRectIntersection(a, b) / fmaxf(fminf(acDetRectArea(a), acDetRectArea(b)), 1e-5f) > threshold;
    });
}

extern "C" unsigned acTrkObjectRemoveOldCrossClassOverlapObjects(AcTrkObject* objects, unsigned n, float threshold) {
    return removeOlder(objects, n, [&](const AcTrkObject& r, const AcTrkObject& o) {
        const AcDetRect a = faceRect(r.face), b = faceRect(o.face);
        const float inter = acDetRectIntersection(a, b);
        // Plain intersection over union without a class check, so pairs of the same class are
        // tested here as well.
        return inter / fmaxf(acDetRectArea(a) + acDetRectArea(b) - inter, 1e-5f) > threshold;
    });
}

int32_t AcTrkNode::postProcess(const BmBuffer* scoreViews, unsigned count, AcTrkNodeState& state, AcFace* out,
                               unsigned& outCount) {
    outCount = 0;
    if (const int32_t rc = acTrkCheckVersion(state)) return rc;
    if (state.phase != kAcTrkPreProcessed) {
        acLogError("Tracker post-process must follow successful pre-process\n");
        return kAcErrArgument;
    }
    // Views and objects are paired by index, so a different count would give objects the wrong
    // maps.
    if (count != state.numTracked || count > kAcTrkMaxObjects) {
        acLogError("Numbers of net outputs (%d) and tracked objects (%d) mismatch!\n", int(count),
                   int(state.numTracked));
        return kAcErrArgument;
    }
    const AcTrkNodeConfig& c = *config;
    const unsigned S = c.smScoreMapSize;
    const bool detectionFrame = state.detCountdown == 0;
    unsigned created = 0;
    if (detectionFrame)
        for (unsigned i = 0; i < count && created <= kAcTrkMaxObjects; ++i) {
            const AcTrkObject& o = state.objects[i];
            if (o.age != 1) continue;
            // Shifts the class by one and scales the confidence: class 0 becomes 1 and 870 becomes
            // 0.87.
            newObjects[created++] = {o.face.x,
                                     o.face.y,
                                     o.face.x + o.face.width,
                                     o.face.y + o.face.height,
                                     uint32_t(o.face.classId + 1),
                                     0,
                                     float(o.face.confidence) / 1000.0f,
                                     float(o.face.roll),
                                     float(o.face.yaw),
                                     0};
        }
    float* map = scores;
    unsigned reported = 0;
    for (unsigned i = 0; i < count; ++i) {
        AcTrkObject& o = state.objects[i];
        const bool valid = o.slot >= 0 && o.slot < int32_t(kAcTrkMaxObjects) && state.instanceValid[o.slot];
        if (!valid) {
            if (reported >= kAcTrkListSize) {
                acLogError("newObjects buffer too small!\n");
                return kAcErrArgument;
            }
            // Reported with the box it already has, which keeps the report in step with the
            // objects that stay.
            out[reported++] = o.face;
            continue;
        }
        const BmBuffer& v = scoreViews[i];
        const uint32_t esize = bmElementSize(v.dataType);
        if (!v.data || v.rows < S || v.width < S || (v.dataType != kBmF16 && v.dataType != kBmF32) ||
            v.stride < esize * S) {
            acLogError("Score map of object %d missing or mis-shaped\n", int(i));
            return kAcErrArgument;
        }
        for (unsigned r = 0; r < S; ++r) {
            const uint8_t* row = static_cast<const uint8_t*>(v.data) + size_t{r} * v.stride;
            for (unsigned k = 0; k < S; ++k) {
                float x;
                if (v.dataType == kBmF16) {
                    uint16_t h;
                    // memcpy reads the element without needing `row` to be aligned for its type.
                    memcpy(&h, row + 2 * k, 2);
                    x = halfToFloat(h);
                } else {
                    memcpy(&x, row + 4 * k, 4);
                }
                map[r * S + k] = x;
            }
        }
        unsigned pr, pc;
        peak(map, S, pr, pc);
        // Taken from the raw score, before normalising destroys its scale. A raw peak of 0 gives
        // 0.5, so a `peakFloor` of 0.5 means any negative peak is weak.
        const float F = 1.0f / (1.0f + expf(-map[pr * S + pc]));
        o.maxPeak = fmaxf(o.maxPeak, F);
        float lo = map[0], sum = 0.0f;
        for (unsigned k = 0; k < S * S; ++k) lo = fminf(lo, map[k]);
        // Subtracts the minimum and sums the result in one pass. Cells -2, 0, 1, 1 become 0, 2, 3,
        // 3 and, divided by 8, 0, 0.25, 0.375, 0.375. A flat map sums to 0 and stays all zero.
        for (unsigned k = 0; k < S * S; ++k) sum += map[k] -= lo;
        if (sum > 1e-7f)
            for (unsigned k = 0; k < S * S; ++k) map[k] /= sum;
        float kl;
        // First frame after a detection frame, for an object without misses: its map becomes the
        // new reference. Resetting `maxPeak` to F makes the drop 0, and the two -1 values make the
        // rise 0.
        if (state.detCountdown == 1 && o.misses == 0) {
            memcpy(o.referenceMap, map, sizeof(float) * S * S);
            o.referencePeak[0] = int32_t(pc);
            o.referencePeak[1] = int32_t(pr);
            o.referenceDivergence = -1.0f;
            o.maxPeak = F;
            o.peakFloor = 0.5f;
            kl = -1.0f;
        } else {
            kl = divergence(o, map, S, pr, pc);
            // The first comparison with a new reference sets the baseline, so later frames are
            // judged by how far they rise above it.
            if (o.referenceDivergence < 0.0f) o.referenceDivergence = kl;
        }
        const AcTrkLossThresholds& t = c.loss[acTrkClassGroup(o.face.classId)];
        const float klPlus = fmaxf(kl, 0.0f);
        const bool drop = o.maxPeak - F > t.peakDrop;
        const bool rise = kl - o.referenceDivergence > t.divergenceRise;
        // With `maxPeak` 0.9, F 0.5, `peakDrop` 0.3 and `goodPeak` 0.6, the drop alone makes the
        // object weak unless `requireBoth` also asks for a rise. Falling below `peakFloor` is
        // enough by itself.
        const bool weak = ((t.requireBoth ? drop && rise : drop || rise) && F < t.goodPeak) || F < o.peakFloor;
        if (weak) {
            // Counts weak frames in a row: with a limit of 3 the fourth one removes the object,
            // and one good frame starts the count again.
            if (++o.weakFrames > c.maxWeakFrames) {
                o.status = kAcTrkRemove;
                continue;
            }
        } else {
            o.weakFrames = 0;
        }
        // Strong evidence of loss removes the object at once, whatever its weak-frame count.
        if ((F < t.lowPeak && klPlus > t.minDivergence) || (klPlus > t.highDivergence && F < t.goodPeak)) {
            o.status = kAcTrkRemove;
            continue;
        }
        const float crop = o.instanceBox[2] > 0.0f ? o.instanceBox[2] : 1.0f;
        // Score cells per frame unit. A 128-wide crop scaled to 256 with stride 8 gives 0.25, so a
        // crop shifted by 12 moves the prior by -3 cells, back to where the object last was.
        const float k = (float(c.instanceSize) / crop) / float(c.scoreStride);
        const int sr = int(roundf(-k * o.instanceShift[1])), sc = int(roundf(-k * o.instanceShift[0]));
        const float wi = c.windowInfluence;
        for (unsigned r = 0; r < S; ++r)
            for (unsigned q = 0; q < S; ++q) {
                // Cells beyond the shifted window reuse its nearest edge value, which keeps the
                // index inside the table.
                int wr = int(r) - sr, wc = int(q) - sc;
                wr = wr < 0 ? 0 : wr >= int(S) ? int(S) - 1 : wr;
                wc = wc < 0 ? 0 : wc >= int(S) ? int(S) - 1 : wc;
                // Blended only after the loss tests and the reference copy, so both see the
                // network's response without the prior.
                map[r * S + q] = (1.0f - wi) * map[r * S + q] + wi * c.window[wr * S + wc];
            }
        unsigned b, cc;
        peak(map, S, b, cc);
        float rowVals[5], colVals[5];
        bool rowHave[5], colHave[5];
        for (int d = -2; d <= 2; ++d) {
            const int x = int(cc) + d, y = int(b) + d;
            rowHave[d + 2] = x >= 0 && x < int(S);
            colHave[d + 2] = y >= 0 && y < int(S);
            rowVals[d + 2] = rowHave[d + 2] ? map[b * S + x] : 0.0f;
            colVals[d + 2] = colHave[d + 2] ? map[y * S + cc] : 0.0f;
        }
        const float px = subCell(rowVals, rowHave), py = subCell(colVals, colHave);
        if (reported >= kAcTrkListSize) {
            acLogError("newObjects buffer too small!\n");
            return kAcErrArgument;
        }
        AcFace f = o.face;
        const float centre = float(S - 1) / 2.0f;
        // Frame units per score cell, the inverse of `k`. With S = 17 the centre is 8; at 4 units
        // per cell, cc = 10 and px = 2.5 move the box by (0.5 + 10 - 8) * 4 = 10, plus the crop
        // shift.
        const float toFrame = float(c.scoreStride) * crop / float(c.instanceSize);
        f.x += (px - 2.0f + float(cc) - centre) * toFrame + o.instanceShift[0];
        f.y += (py - 2.0f + float(b) - centre) * toFrame + o.instanceShift[1];
        const uint32_t loss = o.misses > o.weakFrames ? o.misses : o.weakFrames;
        f.lossCount = uint8_t(loss);
        // On detection frames a tracked box that overlaps a new object too much gives way to it.
        if (detectionFrame && !(state.flags & kAcTrkFlagInitWithDetResults)) {
            bool suppressed = false;
            for (unsigned n = 0; n < created && !suppressed; ++n)
                suppressed = boxIou(f, newObjects[n]) > c.newObjectSuppressIou;
            if (suppressed) {
                o.status = kAcTrkRemove;
                continue;
            }
        }
        out[reported++] = f;
    }
    unsigned m = 0;
    for (unsigned i = 0; i < count; ++i)
        if (state.objects[i].status != kAcTrkRemove) {
            if (m != i) state.objects[m] = state.objects[i];
            ++m;
        }
    // Each object must be either reported or marked for removal; otherwise `out[i]` would belong
    // to a different object below.
    if (m != reported) {
        acLogError("New tracked object count (%d) and report object count (%d) mismatch!\n", int(m), int(reported));
        return kAcErrVersion;
    }
    // The new boxes go into the objects first because the overlap passes compare and reorder
    // those. The report is then rebuilt from the survivors in their new order.
    for (unsigned i = 0; i < m; ++i) state.objects[i].face = out[i];
    m = acTrkObjectRemoveOldOverlapObjects(state.objects, m, c.removeOverlapIou);
    m = acTrkObjectRemoveOldCrossClassOverlapObjects(state.objects, m, c.removeCrossClassIou);
    for (unsigned i = 0; i < m; ++i) out[i] = state.objects[i].face;
    outCount = m;
    state.numTracked = m;
    // Counts upwards despite its name: an interval of 4 gives 0, 1, 2, 3, 0. While
    // `tooManyObjects` is set it stays 0, so the next frame is a detection frame again.
    state.detCountdown = state.tooManyObjects ? 0 : (state.detCountdown + 1) % c.detectionInterval;
    state.phase = kAcTrkReady;
    return kAcOk;
}
