// The tracker's face prediction and its outputs: the blended face
// brightness and weight, the counts, the display node and the body debug
// words.
#include <math.h>
#include <string.h>

#include "camera/algorithms/ae/ae_fd_tracker.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/frame/roi/roi_service.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

using Entry = ts_ZERXAE_TrackedObject;
// sendObjectsOnROIService copies sizeof displayNode bytes into node.bytes, so the two sizes must
// stay equal; changing the item layout without kBytes stops the build here.
static_assert(sizeof(sTrackerDisplayNode) == sROIDisplayNode::kBytes);

float Min(float a, float b) { return a < b ? a : b; }
float Max(float a, float b) { return a > b ? a : b; }
// Moves v to the nearest value within d of ref. With a target of 0.2, a previous value of 0.8 and
// d = 0.1 the result is 0.7, which is how fading is kept from jumping between frames.
float Within(float v, float ref, float d) { return v < ref - d ? ref - d : v > ref + d ? ref + d : v; }
double D(float v) { return static_cast<double>(v); }
// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The cast alone would drop the fraction.
int Round(float v) { return static_cast<int>(v < 0 ? v - 0.5f : v + 0.5f); }
// Truncated, negative values kept in two's complement.
uint32_t U(double v) { return static_cast<uint32_t>(static_cast<int64_t>(v)); }

}  // namespace

// Limits how far a face's brightness and surface may move from prev towards cand in one call. chg
// is the brightness change the caller expects since prev. clipFlags may be null; otherwise it
// receives which limits acted: 0x2 and 0x4 for the average held at its lower or upper bound, 0x10
// and 0x20 for shrinking or growth held back, and both together for a capped start.
ts_object_average CZERXAETracking::blendFaceAverageAndWeight(ts_object_average prev, ts_object_average cand, float chg,
                                                             uint8_t* clipFlags) const {
    uint8_t flags = 0;
    const float cells = static_cast<float>(mapSize.width) * static_cast<float>(mapSize.height);
    // Surfaces count map cells, so the smallest usable surface scales with the map: 64 x 48 = 3072
    // cells give 9 * 3072 / 65536 = 0.42.
    const float minW = 9 * cells / 65536;
    // The division is done in integers before the cast. 3072 cells give 12, while a map under 256
    // cells gives 0, and then the strict comparison below sends every surface through the ratio
    // limits.
    const float maxDelta = static_cast<float>((mapSize.width * mapSize.height) / 256);
    // The accepted range is the previous average moved by the scene change, with a factor of 1.1
    // on either side. For prev 100 and sceneAvChange 1.2 it runs from 109.1 to 132. It follows the
    // scene change even when chg is an exposure change.
    const float lo = prev.average * sceneAvChange / 1.1f, hi = prev.average * sceneAvChange * 1.1f;
    float p = prev.average * chg;
    if (prev.average > 0.01f && prev.surface > minW) p = p < lo ? lo : p > hi ? hi : p;
    ts_object_average r{};
    // Seven eighths of the expected value and one eighth of the measurement: p = 120 and cand =
    // 160 give 105 + 20 = 125. If either surface is under minW the blend is skipped and the
    // candidate's average is taken whole.
    r.average = cand.surface >= minW && prev.surface >= minW ? 0.875f * p + 0.125f * cand.average : cand.average;
    // The range is applied a second time because mixing in cand, or taking it whole, can leave it
    // again. Without a previous average both bounds would be about 0 and would force a new face to
    // black, so the check is skipped then.
    if (prev.average > 0.01f) {
        if (r.average < lo) {
            r.average = lo;
            flags |= 0x2;
        } else if (r.average > hi) {
            r.average = hi;
            flags |= 0x4;
        }
    }
    // Small surface changes pass unfiltered; the ratio limits below are for jumps of maxDelta
    // cells or more.
    if (fabsf(cand.surface - prev.surface) < maxDelta) {
        r.surface = cand.surface;
    } else if (prev.surface > minW) {
        // prev.surface is above minW here, so the division is defined. One call lets the surface
        // shrink to 0.9 or grow to 1.4375 of its old value: from 100, a candidate of 50 gives 90
        // and one of 200 gives 143.75.
        const float q = cand.surface / prev.surface;
        if (q < 0.9f) {
            r.surface = 0.9f * prev.surface;
            flags |= 0x10;
        } else if (q > 1.4375f) {
            r.surface = 1.4375f * prev.surface;
            flags |= 0x20;
        } else {
            r.surface = cand.surface;
        }
    } else if (cand.surface > minW) {
        // A face with almost no previous surface enters at no more than twice minW, 0.84 on a 64 x
        // 48 map, and grows from there in later calls. If neither surface exceeds minW, r.surface
        // keeps its initial value.
        r.surface = cand.surface;
        if (r.surface > 2 * minW) {
            r.surface = 2 * minW;
            flags |= 0x30;
        }
    }
    if (clipFlags) *clipFlags = flags;
    if (Flags() & 9)
        CLogger::Print(
            "FTrk[%d]: blendFaceAverageAndWeight: prev=(%.1f x %.2f) tgt=(%.1f x %.2f) cl=0x%x => (%.1f x %.3f)\n",
            channel, static_cast<double>(prev.average), static_cast<double>(prev.surface),
            static_cast<double>(cand.average), static_cast<double>(cand.surface), flags, static_cast<double>(r.average),
            static_cast<double>(r.surface));
    return r;
}

// Goes through the faces once, writes a new lastPred for those with a usable measurement or
// frontal history, and sums them into overall, ramping and nonFiltered. lastPred is both the input
// and the output of the filter, so a second call for the same frame would move the prediction one
// step further.
void CZERXAETracking::predictFacesAverageAndWeight() {
    double rawSum = 0, rawSurface = 0, predSum = 0, predSurface = 0, fadeSum = 0, rootSum = 0;
    uint32_t predicted = 0;
    // Reads e.lastPred and e.fading, so both must be updated before the call. Averages are
    // weighted by surface, fading by the square root of the surface, which lessens the pull of
    // large faces: surfaces 16 and 4 with fading 1 and 0.5 give (4 + 1) / 6 = 0.83. Max keeps a
    // negative surface out of sqrtf.
    const auto addPrediction = [&](const Entry& e) {
        predSum += static_cast<double>(e.lastPred.average) * e.lastPred.surface;
        predSurface += e.lastPred.surface;
        const float root = sqrtf(Max(e.lastPred.surface, 0));
        fadeSum += static_cast<double>(e.fading) * root;
        rootSum += root;
        ++predicted;
    };
    for (Entry& e : objects) {
        if (!e.objectId || e.type != 0) continue;
        uint8_t cl = 0;
        const bool trace = (Flags() & 9) != 0;
        // checkActiveObjects leaves disp at 0 for a measured frontal face. A face that is detected
        // but turned away has a growing disp and takes the disappeared path below.
        if (e.disp == 0) {
            // A measurement this small adds to neither the raw nor the predicted sums, and the
            // entry's prediction stays as it was.
            if (e.last.surface < kMinSurface) {
                if (trace)
                    CLogger::Print(
                        "FTrk[%d]: ZERX2: face[%d].Id=%u : assId=%u disp=%u %.2f,%.2f+%.2fx%.2f lastFr=%.1f x %.2f / "
                        "lastPred=%.1f x %.2f\n",
                        channel, static_cast<int>(&e - objects), e.objectId, e.assId, e.disp, D(e.window.x),
                        D(e.window.y), D(e.window.w), D(e.window.h), D(e.lastFrontal.average), D(e.lastFrontal.surface),
                        D(e.lastPred.average), D(e.lastPred.surface));
                continue;
            }
            rawSum += static_cast<double>(e.last.average) * e.last.surface;
            rawSurface += e.last.surface;
            ts_object_average cand = e.last;
            // With sameFrameCount set, the brightness is not taken from the measurement but
            // derived from the last frontal one and the exposure change, limited to 1023: 800 *
            // 1.5 = 1200 becomes 1023. The surface still comes from e.last.
            if (sameFrameCount && e.lastFrontal.surface > 0) {
                cand.average = Min(e.lastFrontal.average * expoChange, 1023.0f);
                if (trace)
                    CLogger::Print("FTrk[%d]:  not disp, same frame: use last=%.1f * expChg=%.2f=%.1f vs cur=%.1f\n",
                                   channel, D(e.lastFrontal.average), D(expoChange), D(cand.average),
                                   D(e.last.average));
            }
            ts_object_average pred;
            // During the first frames there is no settled history to ramp from, so the candidate
            // is used directly and the face has full fading at once.
            if (frameNbr <= 4) {
                pred = cand;
                e.fading = 1.0f;
                if (trace)
                    CLogger::Print("FTrk[%d]:  first frames (%u) => skip ramping => cur(%.1fx%.2f) => %.1f x%.2f\n",
                                   channel, frameNbr, D(cand.average), D(cand.surface), D(pred.average),
                                   D(pred.surface));
            } else {
                pred = blendFaceAverageAndWeight(e.lastPred, cand, eitChange, &cl);
                // lastFrontal still holds the previous call's value here. A prediction of 30
                // against a frontal surface of 40 asks for 0.75, but from a fading of 1.0 the step
                // limit allows 0.9 in this call.
                const float f = e.lastFrontal.surface > 0 ? Min(pred.surface / e.lastFrontal.surface, 1.0f) : 1.0f;
                e.fading = Within(f, e.fading, 0.1f);
                if (trace)
                    CLogger::Print(
                        "FTrk[%d]:  frontal => filt: prevPred=%.1fx=%.2f * frontal(%.1fx%.2f) => %.1f x%.2f\n", channel,
                        D(e.lastPred.average), D(e.lastPred.surface), D(cand.average), D(cand.surface), D(pred.average),
                        D(pred.surface));
            }
            e.lastPred = pred;
            addPrediction(e);
            // Must come after the candidate and the fading have been worked out from the older
            // lastFrontal.
            e.lastFrontal = e.last;
            // If the face is lost next, its fade starts from this surface. Limiting it to the
            // filtered one keeps the weight from jumping up: a measured 200 with a prediction of
            // 143.75 is stored as 143.75.
            if (e.lastFrontal.surface > pred.surface) e.lastFrontal.surface = pred.surface;
            continue;
        }
        // Without a usable frontal measurement there is nothing to extrapolate from, so such a
        // face takes no part in the prediction.
        if (e.lastFrontal.surface < kMinSurface) {
            if (trace)
                CLogger::Print(
                    "FTrk[%d]: Predict: disp. face[%d].Id=%u : never seen front or inv. ratio: last front=%.2f x %.1f, "
                    "ratio=%.2f / lastPred=%.1f x %.1f\n",
                    channel, static_cast<int>(&e - objects), e.objectId, D(e.lastFrontal.average),
                    D(e.lastFrontal.surface), D(e.fading), D(e.lastPred.average), D(e.lastPred.surface));
            continue;
        }
        PredictDisappeared(e, cl, trace);
        addPrediction(e);
    }
    // While the frame repeats, nonFiltered keeps the result of the last call that had
    // sameFrameCount at 0.
    if (sameFrameCount == 0)
        nonFiltered = {rawSurface > 0 ? static_cast<float>(rawSum / rawSurface) : 0, static_cast<float>(rawSurface)};
    // overall.weight is the plain sum of the predicted surfaces, in map cells;
    // getFaceAverageAndWeight does the scaling. With no surface the average is set to 0 instead of
    // dividing by it.
    overall = {predSurface > 0 ? static_cast<float>(predSum / predSurface) : 0, static_cast<float>(predSurface)};
    ramping = predicted && rootSum > 0 ? static_cast<float>(fadeSum / rootSum) : 0;
    if (Flags() & 9) {
        CLogger::Print("FTrk[%d]: GetPredict: nonfiltered: avg=%.1f x %.2f\n", channel, D(nonFiltered.average),
                       D(nonFiltered.weight));
        CLogger::Print("FTrk[%d]: Predict: nb predicted:%d (pred av:%.1f x pred w:%.2f)\n", channel,
                       static_cast<int>(predicted), D(overall.average), D(overall.weight));
    }
    if (Flags() & 9)
        CLogger::Print("FTrk[%d]: Overall %.1f x %.3f ramping=%.3f\n", channel, static_cast<double>(overall.average),
                       static_cast<double>(overall.weight), static_cast<double>(ramping));
}

// A face not seen frontal: its prediction fades over 400 ms, or 5000 ms
// while its body is seen, and follows the exposure or the scene.
void CZERXAETracking::PredictDisappeared(Entry& e, uint8_t& cl, bool trace) {
    uint32_t T = kFastRemovalMs;
    // The long time needs a linked body that is in the table, has disp 0 and was measured with
    // enough surface. This is tested again on each call, so losing the body switches the face back
    // to the fast fade.
    if (e.assId) {
        const Entry* b = FindBody(e.assId);
        if (b && b->disp == 0 && getObjectAverageById(e.assId).surface >= kMinSurface) T = kBodyRemovalMs;
    }
    if (T == kFastRemovalMs && trace)
        CLogger::Print("FTrk[%d]:   Predict: disp. face %u (%u): no body, use scene change and fast fading %u ms\n",
                       channel, e.objectId, e.assId, T);
    // The target falls in a straight line with the time lost and stops at 0, while the actual
    // fading moves by at most 0.1 a call. With disp = 100 and T = 400 the target is 0.75, but a
    // fading of 1.0 first goes to 0.9. A change of T therefore causes no jump.
    e.fading = Within(Max(1.0f - static_cast<float>(e.disp) / static_cast<float>(T), 0), e.fading, 0.1f);
    const float change = sameFrameCount ? expoChange : sceneAvChange;
    if (trace && sameFrameCount)
        CLogger::Print(
            "FTrk[%d]:   Predict: ZERX stuck: face %u: use expo change: prev=%.1f * chg=%.3f fading=1-%u/%u\n", channel,
            e.objectId, D(e.lastPred.average), D(change), e.disp, T);
    else if (trace)
        CLogger::Print("FTrk[%d]: Predict: disp. face %u: use scAv chg: prev=%.1f * chg=%.3f fading=1-%u/%u=%.3f\n",
                       channel, e.objectId, D(e.lastPred.average), D(change), e.disp, T, D(e.fading));
    float w = e.lastFrontal.surface * e.fading;
    // A lost face must not gain weight. With a frontal surface of 50, fading 0.9 and a last
    // prediction of 40, the extrapolated 45 is too large, so lastFrontal is lowered to 40 as well
    // and later calls fade from there.
    if (w > e.lastPred.surface) {
        if (trace)
            CLogger::Print("FTrk[%d]: F id=%d disp=%u extr size %.2f > last pred=%.2f /last frt=%.2f => clip last frt",
                           channel, static_cast<int>(e.objectId), e.disp, D(w), D(e.lastPred.surface),
                           D(e.lastFrontal.surface));
        e.lastFrontal.surface = e.lastPred.surface;
        w = e.lastPred.surface;
    }
    ts_object_average cand{e.lastPred.average * change, w, e.lastFrontal.coreAverage, e.lastFrontal.coreSurface};
    const ts_object_average blended = blendFaceAverageAndWeight(e.lastPred, cand, expoChange, &cl);
    if (cl && trace)
        CLogger::Print("FTrk[%d]: Face %u: Disappeared=%u : clipped to %.1f x %.2f\n", channel, e.objectId, e.disp,
                       D(blended.average), D(blended.surface));
    // Only the brightness limits of the blend are wanted for the average; the surface is taken
    // straight from the fading. Otherwise the 0.9 shrink limit could hold it up: with a frontal
    // surface of 100 and fading down from 0.4 to 0.3, the result is 30 and not 36.
    e.lastPred = {blended.average, e.fading * e.lastFrontal.surface, blended.coreAverage, blended.coreSurface};
}

// Reports the stored prediction with its weights scaled as if the map had 65536 cells, so they do
// not depend on the map size. Null outputs are skipped. Call it after
// predictFacesAverageAndWeight, which fills overall, nonFiltered and ramping.
int CZERXAETracking::getFaceAverageAndWeight(float* average, int* weight, float* ramp, int* rawAverage,
                                             int* rawWeight) const {
    const float cells = static_cast<float>(mapSize.width) * static_cast<float>(mapSize.height);
    // 3072 cells give a scale of 21.33, so a surface of 30 becomes a weight of 640. An empty map
    // gives scale 0 and thus zero weights instead of a division by zero.
    float scale = cells > 0 ? 65536.0f / cells : 0;
    const bool trace = (Flags() & 9) != 0;
    // A control region smaller than the map raises the weight, since the face fills more of it: 32
    // x 24 within 64 x 48 gives 2 * 2 = 4, and 640 becomes 2560. Max keeps a region larger than
    // the map from lowering the weight.
    if (cameraControlROI.width && cameraControlROI.height) {
        const float sx = Max(static_cast<float>(mapSize.width) / cameraControlROI.width, 1.0f);
        const float sy = Max(static_cast<float>(mapSize.height) / cameraControlROI.height, 1.0f);
        scale *= sx * sy;
        if (trace) {
            CLogger::Print("FTrk[%d]: cameraControlROI=%u,%u+%ux%u in stats:%ux%u\n", channel, cameraControlROI.x,
                           cameraControlROI.y, cameraControlROI.width, cameraControlROI.height, mapSize.width,
                           mapSize.height);
            CLogger::Print("FTrk[%d]:   => scale=%.2f x %.2f => boost weight by %.2f\n", channel, D(sx), D(sy),
                           D(sx * sy));
        }
    }
    const float w = overall.weight > 0 ? overall.weight : 0;
    const int filtered = Round(scale * w), raw = Round(nonFiltered.average), rawW = Round(scale * nonFiltered.weight);
    if (average) *average = overall.average;
    if (weight) *weight = filtered;
    if (ramp) *ramp = ramping;
    if (rawAverage) *rawAverage = raw;
    if (rawWeight) *rawWeight = rawW;
    if (trace) {
        CLogger::Print("FTrk[%d]: GetPredict: final/filtered: avg=%.1f x %d (x fad: %.2f)\n", channel,
                       D(overall.average), filtered, D(ramping));
        CLogger::Print("FTrk[%d]: GetPredict: final/nonfiltered: avg=%d x %d\n", channel, raw, rawW);
    }
    return 0;
}

// FindBody skips faces, so a face's identity is not resolved here. Identity 0 and an unknown one
// both give an empty average; callers judge the result by its surface.
ts_object_average CZERXAETracking::getObjectAverageById(uint32_t id) const {
    if (!id) return {};
    if (const Entry* b = FindBody(id)) return b->last;
    if (Flags() & 0xE) CLogger::Print("FTrk[%d]: TRACKER: Cannot find tracker for object id=%u\n", channel, id);
    return {};
}

// disp is not checked, so lost objects count until they leave the table. Entries of a type other
// than 0 or 1 are in neither count nor in the sum.
int CZERXAETracking::getFaceAndBodyCounts(int* faces, int* bodies) const {
    int f = 0, b = 0;
    for (const Entry& e : objects) {
        if (!e.objectId) continue;
        if (e.type == 0) ++f;
        else if (e.type == 1) ++b;
    }
    if (faces) *faces = f;
    if (bodies) *bodies = b;
    return f + b;
}

// A face's item is square on the preview: its width in preview fractions
// is its height times the preview's height over its width.
int CZERXAETracking::sendObjectsOnROIService() {
    if (!(Flags() & 0x1000)) return 0;
    // The whole node is cleared because all of its bytes are copied out later; items left from the
    // previous frame would go with them.
    displayNode = {};
    displayNode.timestamp = lastTimestamp;
    displayNode.frame = frameNbr;
    const CProcWindowService* pw = CProcWindowService::instance;
    CROIService* roi = CROIService::instance;
    if (!pw || !roi) return -1;
    CProcWindowService::sSize preview{};
    // A failed query leaves a zero size, which makes the face branch below use the same fraction
    // for width and height.
    if (pw->ProcWindowOutputSizeGet(static_cast<uint32_t>(channel), 2, &preview, frameNbr) != 0) preview = {};
    uint32_t n = 0, faces = 0, bodies = 0;
    for (const Entry& e : objects) {
        if (!e.objectId || e.type > 1) continue;
        // Objects beyond the node's capacity are dropped, but still counted by kind so that the
        // message shows how many were met so far.
        if (n >= sTrackerDisplayNode::kItems) {
            CLogger::Print(e.type == 0 ? "FTrk[%d]: Too many faces (%d) to be copied to sROIInfoNode\n"
                                       : "FTrk[%d]: Too many bodies (%d) to be copied to sROIInfoNode\n",
                           channel, static_cast<int>(e.type == 0 ? ++faces : ++bodies));
            continue;
        }
        sROIDisplayItem& it = displayNode.items[n++];
        if (e.type == 0) {
            // The centre comes from the window but the size from the predicted surface, so the
            // square shrinks as the face fades. A surface of 16 gives a side of 4 / 16 = 0.25; on
            // a 1920 x 1080 preview the width is then 0.25 * 1080 / 1920 = 0.14.
            const float side = sqrtf(Max(e.lastPred.surface, 0)) / 16;
            const float cx = e.window.x + e.window.w / 2, cy = e.window.y + e.window.h / 2;
            const float w = preview.width && preview.height
                                ? side * static_cast<float>(preview.height) / static_cast<float>(preview.width)
                                : side;
            it = {cx - w / 2, cy - side / 2, w, side, e.disp ? 45u : 38u};
            ++faces;
        } else {
            // bodyItem is null once checkActiveObjects has found the body inactive, and the
            // tracked window takes over. The box is drawn 5% smaller about its centre: x = 0.2
            // with w = 0.4 becomes 0.21 with 0.38.
            _sWindowtem r = e.bodyItem ? e.bodyItem->second : e.window;
            it = {r.x + 0.025f * r.w, r.y + 0.025f * r.h, r.w * 0.95f, r.h * 0.95f, e.disp ? 43u : 41u};
            ++bodies;
        }
    }
    displayNode.count = n;
    sROIDisplayNode node;
    memcpy(node.bytes, &displayNode, sizeof displayNode);
    roi->DisplaySetNode(channel, 4, node);
    return 0;
}

// Collects three groups: seen bodies, seen faces with their cores, and the seen bodies linked to
// lost faces. A word is written when its group has weight; otherwise it keeps its earlier content.
void CZERXAETracking::fillBodyDebugMetadata() {
    if (!bodyDebug) return;
    double bS = 0, bW = 0, fS = 0, fW = 0, cS = 0, cW = 0, pS = 0, pW = 0;
    bool box = false;
    float l = 0, t = 0, r = 0, b = 0;
    for (const Entry& e : objects) {
        if (!e.objectId) continue;
        if (e.type == 1 && e.disp == 0) {
            bS += static_cast<double>(e.last.average) * e.last.surface;
            bW += e.last.surface;
        } else if (e.type == 0 && e.disp == 0) {
            fS += static_cast<double>(e.last.average) * e.last.surface;
            fW += e.last.surface;
            cS += static_cast<double>(e.last.coreAverage) * e.last.coreSurface;
            cW += e.last.coreSurface;
        } else if (e.type == 0 && e.assId) {
            // The linked body stands in for the lost face, provided it is itself still seen.
            const Entry* body = FindBody(e.assId);
            if (!body || body->disp) continue;
            const _sWindowtem& w = body->window;
            // The first body sets the box and later ones extend it. Starting from the zeros
            // instead would stretch the box to the origin.
            if (!box) {
                l = w.x, t = w.y, r = w.x + w.w, b = w.y + w.h;
                box = true;
            } else {
                l = Min(l, w.x), t = Min(t, w.y), r = Max(r, w.x + w.w), b = Max(b, w.y + w.h);
            }
            pS += static_cast<double>(body->last.average) * body->last.surface;
            pW += body->last.surface;
        }
    }
    uint32_t* w = bodyDebug->w;
    if (fW > 0) {
        // Surfaces and box edges are stored in 1/1024 steps, so 2.5 cells become 2560; averages
        // are cut to whole numbers.
        w[2] = U(fW * 1024);
        w[4] = U(fS / fW);
    }
    if (bW > 0) {
        w[3] = U(bW * 1024);
        w[5] = U(bS / bW);
    }
    if (cW > 0) w[38] = U(cS / cW);
    // A positive pW means that at least one body was added, so the box edges are set. An edge may
    // lie outside the frame: -0.1 gives -102, stored as 0xFFFFFF9A.
    if (pW > 0) {
        w[27] = U(l * 1024);
        w[28] = U(t * 1024);
        w[29] = U(r * 1024);
        w[30] = U(b * 1024);
        w[39] = U(pS / pW);
    }
}

// The table dump: a warning for an entry without history, one line an
// entry with flag 0x100.
void CZERXAETracking::print() const {
    for (uint32_t i = 0; i < kObjects; ++i) {
        const Entry& e = objects[i];
        if (!e.objectId) continue;
        const char t = e.type == 0 ? 'f' : e.type == 1 ? 'B' : '?';
        // hist is raised by updateWithData, so it is 0 for an entry that has been created but not
        // yet updated.
        if (!e.hist)
            CLogger::Print("FTrk[%d]:WARNING at %s:%d:ERROR: INVALID HISTORY TRK:[%d]={ID=%4u %c}\n", channel, "print",
                           __LINE__, static_cast<int>(i), e.objectId, t);
        // faceItem is null for bodies and for faces found inactive, and their frt is printed as 0.
        if (Flags() & 0x100)
            CLogger::Print(
                "FTrk[%d]: TRK:[%d]={ID=%4u t=%c frt=%d hist=%4u ass=%3u last={avg:%.1f (%.1f) core:%.1f "
                "(%.1f) at %.1f,%.1f+%.2fx%.2f} disp=%ums\n",
                channel, static_cast<int>(i), e.objectId, t, e.faceItem ? e.faceItem->frt : 0, e.hist, e.assId,
                static_cast<double>(e.last.average), static_cast<double>(e.last.surface),
                static_cast<double>(e.last.coreAverage), static_cast<double>(e.last.coreSurface),
                static_cast<double>(e.window.x), static_cast<double>(e.window.y), static_cast<double>(e.window.w),
                static_cast<double>(e.window.h), e.disp);
    }
}

}  // namespace aecore
